/*
 * Runs one worker cycle in a fixed order: classify the state, publish it, advance the timed
 * effects, retry the restores, then dispatch the queued requests. A stage's label is set before
 * its work begins, so the latest label tells where the cycle stands. The optional hooks run
 * between these steps and are skipped when empty.
 */
#include "core/cycle_stages.hpp"

#include <memory>

#include "link/connector.hpp"
#include "overlay/overlay_model.hpp"

namespace core {
namespace {

void Enter(const CycleStages& cycle, const char* stage) {
  if (cycle.flags != nullptr) cycle.flags->EnterStage(stage);
}

// The requests taken from the link, in id order; the engine answers each one
// (the link's expiry only those it never got to apply).
void HandleRequests(CycleStages& cycle) {
  service::Connector* connector = cycle.connector;
  if (connector == nullptr || !cycle.link.IsConnected()) return;
  // The queue is counted afresh on each turn, after beforeTake, so a request that arrives during
  // the loop is still taken this cycle, up to mostTaken.
  for (std::size_t taken = 0; taken < cycle.mostTaken; ++taken) {
    if (cycle.beforeTake) cycle.beforeTake();
    if (connector->QueuedCount() <= 0) break;
    std::shared_ptr<service::Command> command = connector->PopCommand();
    if (!command) break;
    if (cycle.taken) cycle.taken(command->id);
    connector->HandleTaken(command, [&](const std::shared_ptr<service::Command>& request) {
      if (request->type == service::kRequestStop) {
        cycle.engine.DispatchStop(*request, cycle.answers);
      } else {
        (void)cycle.engine.DispatchStart(*request, cycle.answers);
      }
    });
  }
}

}  // namespace

GameState RunCycleStages(CycleStages& cycle) {
  Enter(cycle, stage::kGameState);
  const GameState state = cycle.classifier.Classify();
  if (cycle.classified) cycle.classified(state);
  Enter(cycle, stage::kPublishState);
  ModelStateOverlay stateOverlay(cycle.overlay);
  cycle.publisher.Publish(state, cycle.link, stateOverlay);
  Enter(cycle, stage::kUndoJournal);
  if (cycle.published) cycle.published(state);

  Enter(cycle, stage::kTimedEffects);
  // Without a Connector the engine gets a null pointer for the answers, while the timed effects
  // still have their pass.
  cycle.engine.AdvanceTimedEffects(state, cycle.connector != nullptr ? &cycle.answers : nullptr);
  Enter(cycle, stage::kPendingRestores);
  cycle.engine.RetryPendingRestores();
  Enter(cycle, stage::kFrameTick);
  if (cycle.beforeRequests) cycle.beforeRequests();

  Enter(cycle, stage::kCommands);
  HandleRequests(cycle);
  return state;
}

}  // namespace core
