#include "effects/dispatch.hpp"

#include "core/bridge_state.hpp"
#include "link/connector.hpp"

namespace effects {

// No effect can be applied yet: the worker answers every start as not applicable.
bool DispatchStart(const std::shared_ptr<service::Command>&) { return false; }

bool DispatchStop(const std::shared_ptr<service::Command>& command) {
  if (service::Connector* connector = core::Bridge().connector.load()) {
    connector->Respond(command->id, 0, "");
    connector->MarkAnswered(command->id);
  }
  return true;
}

}  // namespace effects
