// Shared by the port-value callbacks and the published-port interface.
#pragma once

#include <cstdint>

#include "platform/ZemRuntimeServices.h"

namespace zem::composition {

/// Fires an event into the published inputs: the firing lock set (nodes 0, 1, 21) is taken
/// under a new event id, the event registered as executing, the named published inputs
/// marked (unknown names skipped) and the published-input trigger called, all as one step
/// on the published-input queue.
void firePublishedInputs(ZemCompositionState *state, const char *const *names, uint32_t count);

}  // namespace zem::composition
