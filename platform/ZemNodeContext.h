/**
 * The graph of a composition as the runtime keeps it: node and port metadata, node
 * contexts and port contexts, and lookups by index and by port identifier.
 *
 * At set-up the composition registers each node (`zemAddNodeMetadata`, with the five
 * callbacks through which the runtime reaches its port values) and then each of that
 * node's ports (`zemAddPortMetadata`); the order of registration gives node indices and
 * port indices. `zemInitContextForTopLevelComposition` then builds one node context per
 * node through the node's create-context callback and writes every data port's initial
 * text into its slot through the node's set-port-value callback (not thread-safe, no
 * propagation, no telemetry). `zemFiniContextForTopLevelComposition` releases every
 * data port's value through the release callback, frees all contexts and forgets the
 * metadata, so that the composition can be set up again.
 *
 * A port context holds the port's value slot (null for an event-only port), its event
 * flag and, for a trigger port, its trigger function, a serial dispatch queue labelled as
 * the composition asked and a semaphore starting at 1. A node context holds its port
 * contexts and, for a stateful node, the holder of its instance data.
 *
 * Ownership: a node context owns its port-context array, the port contexts, their value
 * slots (freed with `free`), their queues and semaphores, and the instance-data holder
 * (freed with `free`; the data in it is the composition's to release).
 *
 * Thread safety: registration, init and fini run on one thread at set-up and clean-up, while
 * no event runs. The getters may be called from any thread; the event flags and value slots
 * are guarded by the node locks (ZemNodeLocks.h), not here.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "platform/ZemCompositionState.h"
#include "platform/ZemDispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef struct ZemNodeContextImpl ZemNodeContext;
typedef struct ZemPortContextImpl ZemPortContext;

/// Answered by the lookups by port identifier for an identifier the graph does not have.
#define ZEM_UNKNOWN_INDEX UINT64_MAX

// ---- callbacks of a node ----

/// Makes the context of node `nodeIndex` (null when there is no such node).
typedef ZemNodeContext *(*ZemCreateContextForNodeFunction)(uint64_t nodeIndex);
/// Writes a port's value from text; the flags are read as booleans.
typedef void (*ZemSetPortValueFunction)(ZemCompositionState *state, const char *portIdentifier, const char *valueText,
                                        int32_t threadSafe, int32_t propagate, int32_t sendTelemetry,
                                        int32_t releaseOld, int32_t parseNew);
/// Reads a port's value as new heap text (the caller frees it), or null.
typedef char *(*ZemGetPortValueFunction)(ZemCompositionState *state, const char *portIdentifier, int32_t serialization,
                                         int32_t threadSafe);
/// Fires a trigger port.
typedef void (*ZemFireTriggerPortEventFunction)(ZemCompositionState *state, const char *portIdentifier);
/// Releases the value held in a value slot of the given type index.
typedef void (*ZemReleasePortDataFunction)(void *portData, uint64_t typeIndex);

// ---- metadata ----

/// Registers the next node (its index is the number of nodes registered before it). The
/// identifier is copied. Any callback may be null (that part of the node is then not reached).
/// The callbacks are kept until `zemFiniContextForTopLevelComposition`.
void zemAddNodeMetadata(ZemCompositionState *state, const char *nodeIdentifier,
                        ZemCreateContextForNodeFunction createContextForNode, ZemSetPortValueFunction setPortValue,
                        ZemGetPortValueFunction getPortValue, ZemFireTriggerPortEventFunction fireTriggerPortEvent,
                        ZemReleasePortDataFunction releasePortData);

/// Registers the next port of the node registered last. The texts are copied; a null
/// initial value counts as "". A port before any node, or a duplicate identifier, is
/// logged and ignored.
void zemAddPortMetadata(ZemCompositionState *state, const char *portIdentifier, const char *portName,
                        uint64_t typeIndex, const char *initialValue);

// ---- building and tearing down the contexts ----

/// Builds every node's context through its create-context callback, in node order, then
/// writes the initial text of every port that has a value slot and a non-empty initial
/// text (in node order, then port order) through the node's set-port-value callback with
/// only parse-new set. Ports with an empty initial text keep their slot's zero bytes, so
/// value slots must be zero-filled when made (calloc). The two numbers are not read by this
/// runtime. Calling it again before fini is logged and ignored.
void zemInitContextForTopLevelComposition(ZemCompositionState *state, int32_t isInterprocess, uint64_t serialNumber);

/// Releases every value slot through its node's release callback, frees every context and
/// forgets the metadata. The composition can then be set up again.
void zemFiniContextForTopLevelComposition(ZemCompositionState *state);

// ---- making contexts (the composition's create-context callback uses these) ----

/// Makes a node context with no ports yet. The last two arguments are not read (pass 0).
/// Returns a new context, owned by the runtime once the callback returns it.
ZemNodeContext *zemCreateNodeContext(bool hasInstanceData, bool isComposition, uint64_t outputEventCount);

/// Makes a port context around `data` (a zero-filled malloc/calloc buffer, or null for an
/// event-only port), taking ownership of it. A trigger port gets a serial queue labelled
/// `triggerQueueName` and a semaphore with count 1. Returns a new context.
ZemPortContext *zemCreatePortContext(void *data, bool isTrigger, const char *triggerQueueName);

/// Gives the node its ports. Takes ownership of the malloc'ed array and of every port
/// context in it. Calling it twice on one node frees the earlier ports.
void zemSetNodeContextPortContexts(ZemNodeContext *nodeContext, ZemPortContext **portContexts, uint64_t portCount);

// ---- getters by index ----

/// Borrowed; null for an index past the last node or before init.
ZemNodeContext *zemGetNodeContext(const ZemCompositionState *state, uint64_t nodeIndex);
/// Borrowed; null for an index past the node's last port. Null-tolerant.
ZemPortContext *zemGetNodeContextPortContext(const ZemNodeContext *nodeContext, uint64_t portIndex);
/// The number of ports of the node. Null-tolerant (0).
uint64_t zemGetNodeContextPortCount(const ZemNodeContext *nodeContext);
/// The holder of the node's instance data (a malloc'ed cell of one pointer), or null.
/// Borrowed: the context's own, valid until it is replaced or the context is freed.
void *zemGetNodeContextInstanceData(const ZemNodeContext *nodeContext);
/// Stores the holder; takes ownership of it (freed with `free` with the context, or when
/// another holder replaces it). Null-tolerant.
void zemSetNodeContextInstanceData(ZemNodeContext *nodeContext, void *instanceDataHolder);
/// Clears the event flag of every port of the node. Null-tolerant.
void zemResetNodeContextEvents(ZemNodeContext *nodeContext);

/// The port's value slot, or null for an event-only port. Null-tolerant.
void *zemGetPortContextData(const ZemPortContext *portContext);
/// Whether the port has an event. Null-tolerant (false).
bool zemGetPortContextEvent(const ZemPortContext *portContext);
void zemSetPortContextEvent(ZemPortContext *portContext, bool event);
/// The trigger function stored on the port, or null.
void *zemGetPortContextTriggerFunction(const ZemPortContext *portContext);
/// Stores the function pointer (not owned).
void zemSetPortContextTriggerFunction(ZemPortContext *portContext, void *triggerFunction);
/// A trigger port's queue and semaphore, borrowed (they live as long as the context), or null.
ZemDispatchQueue zemGetPortContextTriggerQueue(const ZemPortContext *portContext);
ZemDispatchSemaphore zemGetPortContextTriggerSemaphore(const ZemPortContext *portContext);

// ---- lookups by port identifier ----

/// The value slot of the port, or null for an event-only port and for an unknown identifier.
void *zemGetDataForPort(const ZemCompositionState *state, const char *portIdentifier);
/// The type index registered for the port, or ZEM_UNKNOWN_INDEX.
uint64_t zemGetTypeIndexForPort(const ZemCompositionState *state, const char *portIdentifier);
/// The index of the port's node, or ZEM_UNKNOWN_INDEX.
uint64_t zemGetNodeIndexForPort(const ZemCompositionState *state, const char *portIdentifier);
/// The port's value as new heap text in the given serialization (0 summary, 1 text form,
/// other: interprocess form where the type has one), read through the node's get-port-value
/// callback as a thread-safe read (it takes the node's lock). Null for an unknown port.
/// The caller frees the text.
char *zemGetInputPortString(ZemCompositionState *state, const char *portIdentifier, int32_t serialization);

// ---- live editing ----

/// Whether the node is being added (or replaced) as the composition starts. Without live
/// editing this always answers true, unless a query was installed (below). `previousState`
/// may be null; otherwise it is set to the JSON state kept for the node (always null here),
/// which the caller puts back with `json_object_put`.
bool zemIsNodeBeingAddedOrReplaced(ZemCompositionState *state, const char *nodeIdentifier,
                                   struct json_object **previousState);
/// Whether the node is being removed (or replaced) as the composition stops; as above.
bool zemIsNodeBeingRemovedOrReplaced(ZemCompositionState *state, const char *nodeIdentifier,
                                     struct json_object **previousState);

/// For tests: answers the two questions above instead of "true" (null restores the default).
/// `removing` tells which question is asked.
typedef bool (*ZemLiveEditingQuery)(const char *nodeIdentifier, bool removing);
void zemSetLiveEditingQuery(ZemLiveEditingQuery query);

#ifdef __cplusplus
}
#endif
