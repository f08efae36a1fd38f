#include "testbed/game/game_world.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "testbed/game/world_layout.hpp"

namespace testbed {
namespace {

using at::Get;
using at::Put;
using at::PutPointer;


enum class Type { I32, U32, U8, F32 };
enum class Object { GameDataManager, PlayerGameData, OnlineState, ChrInstance, ChrData, Movement, Extra, Credits };

struct Key {
  const char* name;
  Object object;
  std::size_t offset;
  Type type;
};

const Key kKeys[] = {
    {"hp", Object::ChrData, at::kHp, Type::I32},
    {"maxhp", Object::ChrData, at::kMaxHp, Type::I32},
    {"basemaxhp", Object::ChrData, at::kBaseMaxHp, Type::I32},
    {"fp", Object::ChrData, at::kFp, Type::I32},
    {"maxfp", Object::ChrData, at::kMaxFp, Type::I32},
    {"stamina", Object::ChrData, at::kStamina, Type::I32},
    {"maxstamina", Object::ChrData, at::kMaxStamina, Type::I32},
    {"souls", Object::PlayerGameData, at::kSouls, Type::I32},
    {"playthrough", Object::GameDataManager, at::kPlaythrough, Type::I32},
    {"str", Object::PlayerGameData, at::kStrength, Type::I32},
    {"dex", Object::PlayerGameData, at::kDexterity, Type::I32},
    {"speed", Object::Movement, at::kMoveSpeed, Type::F32},
    {"head", Object::PlayerGameData, at::kHeadSize, Type::F32},
    {"body0", Object::PlayerGameData, at::kBodySizes + 0, Type::F32},
    {"body1", Object::PlayerGameData, at::kBodySizes + 4, Type::F32},
    {"body2", Object::PlayerGameData, at::kBodySizes + 8, Type::F32},
    {"body3", Object::PlayerGameData, at::kBodySizes + 12, Type::F32},
    {"body4", Object::PlayerGameData, at::kBodySizes + 16, Type::F32},
    {"body5", Object::PlayerGameData, at::kBodySizes + 20, Type::F32},
    {"slot0", Object::PlayerGameData, at::kSlots + 0, Type::I32},
    {"slot1", Object::PlayerGameData, at::kSlots + 4, Type::I32},
    {"slot2", Object::PlayerGameData, at::kSlots + 8, Type::I32},
    {"slot3", Object::PlayerGameData, at::kSlots + 12, Type::I32},
    {"slot4", Object::PlayerGameData, at::kSlots + 16, Type::I32},
    {"slot5", Object::PlayerGameData, at::kSlots + 20, Type::I32},
    {"gender", Object::PlayerGameData, at::kGender, Type::U8},
    {"credits", Object::Credits, at::kCreditsFlag, Type::U8},
    {"invis", Object::Extra, at::kInvisibility, Type::U32},
    {"pflags", Object::ChrData, at::kPlayerFlags, Type::U8},
    {"noattack", Object::ChrInstance, at::kNoAttack, Type::U8},
    {"inventory", Object::ChrInstance, at::kInventory, Type::U8},
    {"invuln", Object::ChrInstance, at::kInvulnerable, Type::U8},
    {"online", Object::OnlineState, at::kOnlineMode, Type::U8},
    {"map", Object::ChrInstance, at::kMapId, Type::U32},
};

constexpr const char* kPlayerKey = "player";


std::uint8_t* ObjectOf(const GameWorld::Objects& o, Object which) {
  switch (which) {
    case Object::GameDataManager: return o.gameDataManager;
    case Object::PlayerGameData: return o.playerGameData;
    case Object::OnlineState: return o.onlineState;
    case Object::ChrInstance: return o.chrInstance;
    case Object::ChrData: return o.chrData;
    case Object::Movement: return o.movement;
    case Object::Extra: return o.extra;
    case Object::Credits: return o.credits;
  }
  return nullptr;
}

// Up to three decimals, without trailing zeros but with at least one decimal.
std::string FormatFloat(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
  std::string s = text;
  while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
}

std::string FormatValue(const std::uint8_t* object, const Key& key) {
  switch (key.type) {
    case Type::I32: return std::to_string(Get<std::int32_t>(object, key.offset));
    case Type::U32: return std::to_string(Get<std::uint32_t>(object, key.offset));
    case Type::U8: return std::to_string(Get<std::uint8_t>(object, key.offset));
    case Type::F32: return FormatFloat(Get<float>(object, key.offset));
  }
  return "?";
}

// A whole integer, decimal or 0x-prefixed hexadecimal, within [low, high].
bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(hex ? text.c_str() + 2 : text.c_str(), &end, hex ? 16 : 10);
  return errno == 0 && end != nullptr && *end == '\0' && end != text.c_str() && value >= low && value <= high;
}

bool ParseFloat(const std::string& text, float& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

}  // namespace

MillisecondClock SteadyMilliseconds() {
  return [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
}

std::uint8_t* GameWorld::NewObject(std::size_t size) {
  storage_.emplace_back((size + 7) / 8, 0);
  return reinterpret_cast<std::uint8_t*>(storage_.back().data());
}

GameWorld::GameWorld(StaticPointers pointers, MillisecondClock clock)
    : pointers_(pointers), clock_(std::move(clock)) {
  Objects& o = objects_;
  o.gameDataManager = NewObject(0x100);
  o.playerGameData = NewObject(0x400);
  o.onlineState = NewObject(0x40);
  o.worldChrManager = NewObject(0x3100);
  o.chrInstance = NewObject(0x2000);
  o.chrModules = NewObject(0x620);  // room for the character array's pointers up to 0x5F8
  o.chrData = NewObject(0x200);
  o.movement = NewObject(0xB00);
  o.extra = NewObject(0x2100);
  o.gameState = NewObject(0x10);
  o.credits = NewObject(0x10);
  o.spawnBlock = NewObject(0x200);
  o.characterArray = NewObject(kCharacterSlots * 8);
  o.chrTypeTable = NewObject(0x40);
  o.npcTypeTable = NewObject(0x40);

  // The links that always hold. The player's own two are made when the player appears.
  PutPointer(o.gameDataManager, at::kOnlineState, o.onlineState);
  arrayOffset_ = at::kCharacterArrayHome;
  PutPointer(o.characterArray, 0, o.chrData);  // the player's own character comes first
  characters_.push_back(Character{o.chrData});
  WriteArrayPointersLocked();
  PutPointer(o.worldChrManager, at::kSpawnBlock, o.spawnBlock);
  PutPointer(o.chrInstance, at::kChrModules, o.chrModules);
  PutPointer(o.chrModules, at::kChrData, o.chrData);
  PutPointer(o.chrModules, at::kMovement, o.movement);
  PutPointer(o.chrData, at::kTypeTable, o.chrTypeTable);
  PutPointer(o.chrData, at::kExtra, o.extra);
  PutPointer(o.gameState, at::kCreditsBlock, o.credits);

  // A fresh character.
  Put<std::int32_t>(o.chrData, at::kHp, 500);
  Put<std::int32_t>(o.chrData, at::kMaxHp, 500);
  Put<std::int32_t>(o.chrData, at::kBaseMaxHp, 500);
  Put<std::int32_t>(o.chrData, at::kFp, 100);
  Put<std::int32_t>(o.chrData, at::kMaxFp, 100);
  Put<std::int32_t>(o.chrData, at::kStamina, 120);
  Put<std::int32_t>(o.chrData, at::kMaxStamina, 120);
  Put<std::uint8_t>(o.chrData, at::kTeam, 1);
  Put<float>(o.chrData, at::kPosition + 0, 120.5f);
  Put<float>(o.chrData, at::kPosition + 4, -33.25f);
  Put<float>(o.chrData, at::kPosition + 8, 7.0f);
  Put<std::int32_t>(o.playerGameData, at::kSouls, 1000);
  Put<std::int32_t>(o.playerGameData, at::kStrength, 20);
  Put<std::int32_t>(o.playerGameData, at::kDexterity, 15);
  for (std::size_t i = 0; i < 6; ++i) {
    Put<std::int32_t>(o.playerGameData, at::kSlots + 4 * i, static_cast<std::int32_t>(20000 + 1000 * i));
  }
  Put<float>(o.movement, at::kMoveSpeed, 1.0f);
  Put<std::uint32_t>(o.extra, at::kInvisibility, 1);
  Put<std::uint32_t>(o.chrInstance, at::kMapId, kStartMap);

  *pointers_.gameDataManager = o.gameDataManager;
  *pointers_.worldChrManager = o.worldChrManager;
  *pointers_.gameState = o.gameState;
  if (pointers_.npcContext != nullptr && pointers_.npcHandler != nullptr) {
    *pointers_.npcContext = this;
    *pointers_.npcHandler = reinterpret_cast<void*>(&GameWorld::CreateNpcEntry);
  }
  if (pointers_.npcFault != nullptr) *pointers_.npcFault = nullptr;

  lastUpdate_ = clock_();
  relinkAt_ = lastUpdate_ + kPlayerAppearsAfterMs;
}

GameWorld::~GameWorld() {
  // The game's code must not call into a world that is gone.
  if (pointers_.npcContext != nullptr && *pointers_.npcContext == this) *pointers_.npcContext = nullptr;
}

void GameWorld::LinkPlayerLocked(bool linked) {
  linked_ = linked;
  PutPointer(objects_.gameDataManager, at::kPlayerGameData, linked ? objects_.playerGameData : nullptr);
  PutPointer(objects_.worldChrManager, at::kPlayerChrInstance, linked ? objects_.chrInstance : nullptr);
}

void GameWorld::RegenerateLocked(double seconds) {
  std::uint8_t* data = objects_.chrData;
  if (Get<std::int32_t>(data, at::kHp) < 1) return;
  auto regenerate = [&](std::size_t valueAt, std::size_t maxAt, double perSecond, double& carry) {
    std::int32_t value = Get<std::int32_t>(data, valueAt);
    std::int32_t max = Get<std::int32_t>(data, maxAt);
    if (value >= max) {
      carry = 0;
      return;
    }
    carry += perSecond * seconds;
    auto whole = static_cast<std::int32_t>(carry);
    if (whole < 1) return;
    carry -= whole;
    Put<std::int32_t>(data, valueAt, value > max - whole ? max : value + whole);
  };
  regenerate(at::kStamina, at::kMaxStamina, kStaminaPerSecond, staminaCarry_);
  regenerate(at::kFp, at::kMaxFp, kFpPerSecond, fpCarry_);
}

void GameWorld::Update() {
  std::lock_guard lock(mutex_);
  std::uint64_t now = clock_();
  if (relinkAt_ && now >= *relinkAt_) {
    relinkAt_.reset();
    LinkPlayerLocked(true);
    if (reviveOnRelink_ && Get<std::int32_t>(objects_.chrData, at::kHp) < 1) {
      Put<std::int32_t>(objects_.chrData, at::kHp, Get<std::int32_t>(objects_.chrData, at::kMaxHp));
    }
    reviveOnRelink_ = false;
  }
  double seconds = now > lastUpdate_ ? static_cast<double>(now - lastUpdate_) / 1000.0 : 0.0;
  lastUpdate_ = now;
  if (linked_) RegenerateLocked(seconds);
}

std::string GameWorld::State() const {
  std::lock_guard lock(mutex_);
  std::string line;
  for (const Key& key : kKeys) {
    if (!line.empty()) line += ' ';
    line += key.name;
    line += '=';
    line += FormatValue(ObjectOf(objects_, key.object), key);
  }
  line += std::string(" ") + kPlayerKey + "=" + (linked_ ? "1" : "0");
  return line;
}

bool GameWorld::Set(const std::string& key, const std::string& value, std::string& error) {
  if (key == kPlayerKey) {
    if (value == "0") {
      Unlink();
    } else if (value == "1") {
      Relink();
    } else {
      error = "player is 0 or 1";
      return false;
    }
    return true;
  }
  for (const Key& k : kKeys) {
    if (key != k.name) continue;
    std::lock_guard lock(mutex_);
    std::uint8_t* object = ObjectOf(objects_, k.object);
    long long n = 0;
    switch (k.type) {
      case Type::I32:
        if (!ParseInteger(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), n)) {
          error = key + " needs a whole number (32-bit signed)";
          return false;
        }
        Put(object, k.offset, static_cast<std::int32_t>(n));
        return true;
      case Type::U32:
        if (!ParseInteger(value, 0, std::numeric_limits<std::uint32_t>::max(), n)) {
          error = key + " needs a whole number from 0 to 4294967295";
          return false;
        }
        Put(object, k.offset, static_cast<std::uint32_t>(n));
        return true;
      case Type::U8:
        if (!ParseInteger(value, 0, 255, n)) {
          error = key + " needs a whole number from 0 to 255";
          return false;
        }
        Put(object, k.offset, static_cast<std::uint8_t>(n));
        return true;
      case Type::F32: {
        float f = 0;
        if (!ParseFloat(value, f)) {
          error = key + " needs a number";
          return false;
        }
        Put(object, k.offset, f);
        return true;
      }
    }
  }
  error = "unknown key '" + key + "'";
  return false;
}

void GameWorld::Load(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  LinkPlayerLocked(false);
  relinkAt_ = clock_() + ms;
  reviveOnRelink_ = true;
}

void GameWorld::Die() {
  std::lock_guard lock(mutex_);
  Put<std::int32_t>(objects_.chrData, at::kHp, 0);
}

void GameWorld::Revive() {
  std::lock_guard lock(mutex_);
  Put<std::int32_t>(objects_.chrData, at::kHp, Get<std::int32_t>(objects_.chrData, at::kMaxHp));
}

void GameWorld::SetOnline(std::uint8_t value) {
  std::lock_guard lock(mutex_);
  Put<std::uint8_t>(objects_.onlineState, at::kOnlineMode, value);
}

void GameWorld::Unlink() {
  std::lock_guard lock(mutex_);
  relinkAt_.reset();
  reviveOnRelink_ = false;
  LinkPlayerLocked(false);
}

void GameWorld::Relink() {
  std::lock_guard lock(mutex_);
  relinkAt_.reset();
  reviveOnRelink_ = false;
  LinkPlayerLocked(true);
}

bool GameWorld::PlayerReachable() const {
  std::lock_guard lock(mutex_);
  return linked_;
}

const std::vector<std::string>& GameWorld::Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (const Key& k : kKeys) all.emplace_back(k.name);
    all.emplace_back(kPlayerKey);
    return all;
  }();
  return keys;
}

}  // namespace testbed
