/**
 * What the composition's own files share: the runtime services they call, the generated
 * per-node operations, the trigger functions and workers, and the port-value callbacks.
 *
 * Names with two underscores are the generated composition's fixed names (they appear in
 * telemetry, in the node metadata and in the runtime's lookups).
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "composition/ZemCompositionGraph_internal.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"
#include "platform/ZemRuntimeServices.h"
#include "platform/ZemRuntimeState.h"

namespace zem::composition {

/// The node context and port contexts of one node during one step.
struct Step {
    ZemCompositionState *state;
    size_t node;
    ZemNodeContext *context;
    /// Output-event flags written by a door or list-making class, by port index.
    bool classEvents[24] = {};

    ZemPortContext *port(size_t index) const { return zemGetNodeContextPortContext(context, index); }
    void *slot(size_t index) const { return zemGetPortContextData(port(index)); }
    bool event(size_t index) const { return zemGetPortContextEvent(port(index)); }
    template <typename T>
    T in(size_t index) const
    {
        return *static_cast<const T *>(slot(index));
    }
    template <typename T>
    T *out(size_t index) const
    {
        return static_cast<T *>(slot(index));
    }
    /// The holder of the node's instance data (one pointer), or null.
    void **instance() const { return static_cast<void **>(zemGetNodeContextInstanceData(context)); }
};

/// Runs the node class of `step.node` on its current inputs (the state is already the
/// thread's current state). Nodes without class code (the spin-off nodes, the published
/// outputs, the unconnected select) do nothing.
void callNodeClass(Step &step);
/// The stateful classes' lifecycle calls (the state is already current on the thread).
/// Nodes without instance data make none (null).
void *initInstance(ZemCompositionState *state, size_t node);
void finiInstance(ZemCompositionState *state, size_t node);
enum class ReceiveCall { Start, Stop, Update };
/// The audio receive class's trigger start, stop or update with the trigger function stored
/// on "ReceiveLiveAudio:receivedChannels" (and, for update, the device in its device port).
void receiveTrigger(ZemCompositionState *state, ReceiveCall call);

/// How `carryOutput` carries a value.
struct Carry {
    bool event;         ///< the targets receive an event (else data only)
    bool reportOutput;  ///< the output itself is reported (published inputs' outputs are not)
    bool telemetry;     ///< reports are sent at all (set-up's data-only transmissions send none)
};
/// Carries the value of output (or trigger) port `port` of `node` along its cables, in cable
/// order: each data input stores it (an event-only input gets none), is given an event when
/// `carry.event`, and is reported with the value's summary where someone listens to that
/// input; the output is reported first, with the summary where anyone listens to it or to a
/// target. The caller holds the locks of the targets.
void carryOutput(ZemCompositionState *state, size_t node, size_t port, Carry carry);

/// The generated execute and transmit steps, by node index (see the per-node wrappers).
bool executeNode(ZemCompositionState *state, size_t node, uint64_t eventId);
void transmitNode(ZemCompositionState *state, size_t node, bool executed);

/// Runs a node's class as its execute step does but without execution telemetry and without
/// the any-event test (propagation and the data-only transmissions use it).
void runNodeClassForPropagation(ZemCompositionState *state, size_t node);
/// Marks a node's inputs `first`..`last` as having an event.
void markInputs(ZemCompositionState *state, size_t node, size_t first, size_t last);

/// The composition state every entry point and trigger makes for "Top".
ZemCompositionState *makeTopState();

}  // namespace zem::composition

extern "C" {

typedef struct ZemChainWorkerContext ZemChainWorkerContext;
void zemFreeChainWorkerContext(void *context);

// ---- graph callbacks registered with every node ----
void QuelloraD2Qpx2__compositionAddNodeMetadata(ZemCompositionState *state);
ZemNodeContext *QuelloraD2Qpx2__compositionCreateContextForNode(uint64_t nodeIndex);
void QuelloraD2Qpx2__compositionPerformDataOnlyTransmissions(ZemCompositionState *state);
void QuelloraD2Qpx2__compositionSetPortValue(ZemCompositionState *state, const char *portIdentifier,
                                             const char *valueText, int32_t threadSafe, int32_t propagate,
                                             int32_t sendTelemetry, int32_t releaseOld, int32_t parseNew);
char *QuelloraD2Qpx2__compositionGetPortValue(ZemCompositionState *state, const char *portIdentifier,
                                              int32_t serialization, int32_t threadSafe);
void QuelloraD2Qpx2__compositionFireTriggerPortEvent(ZemCompositionState *state, const char *portIdentifier);
void QuelloraD2Qpx2__compositionReleasePortData(void *portData, uint64_t typeIndex);
void QuelloraD2Qpx2__compositionSetPublishedInputPortValue(ZemCompositionState *state, const char *portName,
                                                           const char *valueText, bool isRunning);

// ---- lifecycle ----
void QuelloraD2Qpx2__nodeInstanceInit(ZemCompositionState *state);
void QuelloraD2Qpx2__nodeInstanceFini(ZemCompositionState *state, void *compositionInstanceData);
void QuelloraD2Qpx2__nodeInstanceTriggerStart(ZemCompositionState *state, void *compositionInstanceData);
void QuelloraD2Qpx2__nodeInstanceTriggerStop(ZemCompositionState *state, void *compositionInstanceData);

// ---- trigger functions (stored on the trigger ports) and trigger workers ----
struct ZemList_ZemAudioSamples_struct;
void Top__QuelloraD2Qpx2__ReceiveLiveAudio__receivedChannels(struct ZemList_ZemAudioSamples_struct *channels);
void Top__QuelloraD2Qpx2__PublishedInputsTrigger__spunOff(void);
void Top__QuelloraD2Qpx2__ManuallyFirableTrigger__spunOff(void);
void QuelloraD2Qpx2__ReceiveLiveAudio__receivedChannels(void *context);
void QuelloraD2Qpx2__PublishedInputsTrigger__spunOff(void *context);
void QuelloraD2Qpx2__ManuallyFirableTrigger__spunOff(void *context);

void zem_in__setWorker(void *context);
}
