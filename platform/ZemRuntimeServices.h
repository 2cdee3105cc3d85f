/**
 * The in-process services of the composition runtime, in one include: composition states,
 * the graph's node and port contexts, node locks, event ids and executing events, and the
 * scheduling of trigger and chain workers.
 */
#pragma once

#include "platform/ZemCompositionState.h"
#include "platform/ZemEvents.h"
#include "platform/ZemNodeContext.h"
#include "platform/ZemNodeLocks.h"
#include "platform/ZemScheduling.h"
