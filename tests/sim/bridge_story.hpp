#pragma once
// One story of the bridge's simulation, from one seed: a game with several
// characters (the stand-in game's world in this process) played through
// several starts of the bridge (its real effect actions, undo journal and
// effect engine, driven cycle by cycle as the worker drives them, on a clock
// of the story's). Viewers start and stop effects (running, ended and unknown
// ids, reused ids, good and malformed durations, stop-all); the game acts too:
// loading screens, another character behind one, deaths, level-ups while an
// effect holds strength, a maximum HP the game restores under "ohko". Faults
// hit every seam: journal writes that fail (a full disk, a file held by another
// program), a journal held by another game process or that cannot be read,
// a player out of reach while an undo is due, an unload at any step (within
// reach or not), a crash between any two steps and a restart with the same
// character or another one.
//
// After every story it holds the bridge to its promise:
// - once every effect has ended and a character is in the world (the first
//   Ready cycle of a start, every quiet moment, right after an unload, and a
//   last look at every character), each value an effect touched is that
//   character's own, with the game's own changes (a level-up counts);
// - so no other character was changed either;
// - every request got exactly one answer;
// - a value that is not its character's own was told to the player in a line
//   of this story's log naming that value.
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memory_journal.hpp"

namespace testing_support {
class LogCapture;
class StandInGame;
}

namespace sim {

struct StoryTotals {
  int starts = 0;      // starts of the bridge
  int events = 0;      // viewers' requests and the game's acts
  int told = 0;        // values left to the player with word of what to set
  int parked = 0;      // times effects' values waited for their character
};

class Story {
 public:
  // trace: the journal's text goes into the events at every start.
  Story(testing_support::StandInGame& world, std::uint32_t seed, bool trace = false);
  ~Story();
  Story(const Story&) = delete;
  Story& operator=(const Story&) = delete;

  // Runs the story; empty, or what broke the promise (with the seed and the
  // story's events).
  std::string Run();
  [[nodiscard]] const StoryTotals& totals() const { return totals_; }

 private:
  struct Character {
    std::map<std::string, std::string> save;  // what its save holds
    std::map<std::string, std::string> own;   // its own values of the checked ones
  };
  struct Bridge;

  std::uint32_t Pick(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
  void StartGame(std::size_t character);
  void SaveGame();
  void PutCharacter(std::size_t character);
  void StartBridge();
  void Cycle();
  void Cycles(std::uint32_t n);
  void Dispatch(bool stop);
  void LevelUp();
  void GameRestoresMax();
  void Load(bool another);
  void Die();
  void JournalFault();
  void PlaySession(bool last);
  void QuietCheck();
  // Skipped, unless always, in a start whose journal could not be taken.
  void Check(const std::string& when, bool always = false);
  [[nodiscard]] bool Told(const std::string& key) const;
  void Fail(const std::string& what);
  void Note(const std::string& what);

  testing_support::StandInGame& world_;
  std::uint32_t seed_;
  bool trace_;
  std::mt19937 random_;
  MemoryJournal journal_;
  std::vector<Character> characters_;
  std::size_t current_ = 0;
  bool reachable_ = true;
  bool dead_ = false;
  bool alive_ = true;
  int levelUps_ = 0;
  std::unique_ptr<Bridge> bridge_;
  bool checkedThisStart_ = false;
  bool journalUsable_ = true;
  std::unique_ptr<testing_support::LogCapture> log_;  // the story's own log
  StoryTotals totals_;
  std::string trail_;
  std::string failure_;
};

}  // namespace sim
