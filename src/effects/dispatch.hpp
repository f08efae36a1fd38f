#pragma once
// Dispatch of start and stop requests, as the worker calls them (worker only).
// They run the process's EffectEngine (live_sides.cpp).
#include <memory>

#include "link/command.hpp"

namespace effects {

// True when the request was answered; false when a start could not be applied
// now and still needs its answer.
bool DispatchStart(const std::shared_ptr<service::Command>& command);
// Always answers the request.
bool DispatchStop(const std::shared_ptr<service::Command>& command);

}  // namespace effects
