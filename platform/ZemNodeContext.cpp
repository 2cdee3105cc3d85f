/*
 * Keeps the graph of a composition: first the registered metadata of nodes and ports, then the
 * runtime contexts that own the port data. Nodes and their ports are registered in order,
 * initialisation builds the contexts and then feeds in the initial texts, and teardown frees them
 * and empties the graph for a new registration. Metadata and contexts share the node index, and
 * the port map turns an identifier into that index plus the port's place within its node. The
 * live-editing query stands apart, as one function for the whole process.
 */
#include "platform/ZemNodeContext.h"

#include <cinttypes>
#include <cstdlib>

#include "platform/ZemCompositionState_internal.h"
#include "platform/ZemHeap.h"

// The data block is owned and goes through std::free, so it must come from the malloc family.
// Queue and semaphore are owned too and exist for trigger ports only; the trigger function is
// merely stored and is not freed here.
struct ZemPortContextImpl {
    void *data = nullptr;
    bool event = false;
    void *triggerFunction = nullptr;
    ZemDispatchQueue triggerQueue = nullptr;
    ZemDispatchSemaphore triggerSemaphore = nullptr;
};

// Owns the instance data holder, the ports array and each port context in it. Holder and array are
// released with std::free, so callers must allocate them with the malloc family.
struct ZemNodeContextImpl {
    bool hasInstanceData = false;
    void *instanceDataHolder = nullptr;
    ZemPortContext **ports = nullptr;
    uint64_t portCount = 0;
};

namespace {

using zem::internal::Graph;
using zem::internal::NodeMetadata;
using zem::internal::PortLocation;

std::atomic<ZemLiveEditingQuery> liveEditingQuery{nullptr};

Graph *graphOf(const ZemCompositionState *state)
{
    ZemCompositionContext *context = zem::internal::contextOf(state);
    return context ? &context->graph : nullptr;
}

// Answers null for an unknown port, a null identifier or a state without a graph, so callers need
// one test. Locations date from registration, so a port is found even before the contexts exist.
const PortLocation *findPort(const ZemCompositionState *state, const char *portIdentifier)
{
    Graph *graph = graphOf(state);
    if (!graph || !portIdentifier)
        return nullptr;
    auto found = graph->ports.find(portIdentifier);
    return found == graph->ports.end() ? nullptr : &found->second;
}

void freePortContext(ZemPortContext *port)
{
    if (!port)
        return;
    std::free(port->data);
    if (port->triggerQueue)
        ZemDispatchQueue_release(port->triggerQueue);
    if (port->triggerSemaphore)
        ZemDispatchSemaphore_release(port->triggerSemaphore);
    delete port;
}

void freePorts(ZemNodeContext *node)
{
    for (uint64_t i = 0; i < node->portCount; ++i)
        freePortContext(node->ports[i]);
    std::free(node->ports);
    node->ports = nullptr;
    node->portCount = 0;
}

void freeNodeContext(ZemNodeContext *node)
{
    if (!node)
        return;
    freePorts(node);
    std::free(node->instanceDataHolder);
    delete node;
}

// Without a query the answer is true, so a node then counts as being added or removed whenever it
// asks. The previous state is set to null in either case, and the query is not given it.
bool askLiveEditing(const char *nodeIdentifier, bool removing, json_object **previousState)
{
    if (previousState)
        *previousState = nullptr;
    // Loaded once, so the pointer tested is the pointer called even if another thread stores null
    // in between.
    ZemLiveEditingQuery query = liveEditingQuery.load();
    return query ? query(nodeIdentifier ? nodeIdentifier : "", removing) : true;
}

}  // namespace

extern "C" {

// ---- metadata ----

void zemAddNodeMetadata(ZemCompositionState *state, const char *nodeIdentifier,
                        ZemCreateContextForNodeFunction createContextForNode, ZemSetPortValueFunction setPortValue,
                        ZemGetPortValueFunction getPortValue, ZemFireTriggerPortEventFunction fireTriggerPortEvent,
                        ZemReleasePortDataFunction releasePortData)
{
    Graph *graph = graphOf(state);
    if (!graph) {
        ZemUserLog("No composition state: node \"%s\" is not registered.", nodeIdentifier ? nodeIdentifier : "");
        return;
    }
    // The context list has been sized to the node list by then; a node added later would have no
    // slot in it.
    if (graph->initialised) {
        ZemUserLog("The contexts of \"%s\" are built already: node \"%s\" is not registered.",
                   state->compositionIdentifier, nodeIdentifier ? nodeIdentifier : "");
        return;
    }
    graph->nodes.push_back({nodeIdentifier ? nodeIdentifier : "",
                            createContextForNode,
                            setPortValue,
                            getPortValue,
                            fireTriggerPortEvent,
                            releasePortData,
                            {}});
}

// The port goes to the node registered last, so this call must follow that node's registration and
// come before the next node's.
void zemAddPortMetadata(ZemCompositionState *state, const char *portIdentifier, const char *portName,
                        uint64_t typeIndex, const char *initialValue)
{
    Graph *graph = graphOf(state);
    if (!graph || graph->nodes.empty() || graph->initialised || !portIdentifier) {
        ZemUserLog("Port \"%s\" has no node to belong to (or the contexts are built already): not registered.",
                   portIdentifier ? portIdentifier : "");
        return;
    }
    NodeMetadata &node = graph->nodes.back();
    // The sizes before insertion serve as indices: the third port of the second node gets node
    // index 1 and port index 2.
    PortLocation location{graph->nodes.size() - 1, node.ports.size(), typeIndex};
    // The map is tried first, so a duplicate identifier changes neither the map nor the node's
    // list, and each recorded port index stays equal to the port's place in that list.
    if (!graph->ports.emplace(portIdentifier, location).second) {
        ZemUserLog("Port \"%s\" is registered already: not registered again.", portIdentifier);
        return;
    }
    node.ports.push_back({portIdentifier, portName ? portName : "", typeIndex, initialValue ? initialValue : ""});
}

// ---- building and tearing down ----

void zemInitContextForTopLevelComposition(ZemCompositionState *state, int32_t, uint64_t)
{
    Graph *graph = graphOf(state);
    if (!graph) {
        ZemUserLog("No composition state: no contexts built.");
        return;
    }
    if (graph->initialised) {
        ZemUserLog("The contexts of \"%s\" are built already.", state->compositionIdentifier);
        return;
    }
    // Set before the callbacks run: one that tries to register nodes or ports is refused, so the
    // node list cannot change under the loops below.
    graph->initialised = true;
    graph->contexts.assign(graph->nodes.size(), nullptr);
    for (uint64_t i = 0; i < graph->nodes.size(); ++i) {
        NodeMetadata &node = graph->nodes[i];
        if (node.createContextForNode)
            graph->contexts[i] = node.createContextForNode(i);
        if (!graph->contexts[i])
            ZemUserLog("Node %" PRIu64 " (\"%s\") has no context.", i, node.identifier.c_str());
    }
    // Initial values go in only once every context exists: a set-port-value callback may
    // look at any node. Every data port gets its text, the empty one included: the type's
    // reader makes the port's starting value from it, which need not be all zero bytes.
    for (uint64_t i = 0; i < graph->nodes.size(); ++i) {
        NodeMetadata &node = graph->nodes[i];
        ZemNodeContext *context = graph->contexts[i];
        if (!context || !node.setPortValue)
            continue;
        for (uint64_t p = 0; p < node.ports.size(); ++p) {
            const auto &port = node.ports[p];
            // Skips ports without a data block, such as triggers made with null data, and
            // registered ports beyond the context's port count, for which the getter answers null.
            if (!zemGetPortContextData(zemGetNodeContextPortContext(context, p)))
                continue;
            node.setPortValue(state, port.identifier.c_str(), port.initialValue.c_str(), 0, 0, 0, 0, 1);
        }
    }
}

void zemFiniContextForTopLevelComposition(ZemCompositionState *state)
{
    Graph *graph = graphOf(state);
    if (!graph)
        return;
    for (uint64_t i = 0; i < graph->contexts.size(); ++i) {
        ZemNodeContext *context = graph->contexts[i];
        if (!context)
            continue;
        const NodeMetadata &node = graph->nodes[i];
        if (node.releasePortData) {
            // The callback gets the block while it is still allocated; freeNodeContext then frees
            // the block itself, so the callback must not. The double bound allows for a context
            // with more or fewer ports than were registered.
            for (uint64_t p = 0; p < context->portCount && p < node.ports.size(); ++p)
                if (void *data = zemGetPortContextData(context->ports[p]))
                    node.releasePortData(data, node.ports[p].typeIndex);
        }
        freeNodeContext(context);
    }
    graph->contexts.clear();
    graph->nodes.clear();
    graph->ports.clear();
    graph->initialised = false;
}

// ---- making contexts ----

ZemNodeContext *zemCreateNodeContext(bool hasInstanceData, bool, uint64_t)
{
    auto *node = new ZemNodeContextImpl;
    node->hasInstanceData = hasInstanceData;
    return node;
}

ZemPortContext *zemCreatePortContext(void *data, bool isTrigger, const char *triggerQueueName)
{
    auto *port = new ZemPortContextImpl;
    port->data = data;
    if (isTrigger) {
        port->triggerQueue = ZemDispatchQueue_create(triggerQueueName, ZemDispatchQueueAttribute_Serial);
        port->triggerSemaphore = ZemDispatchSemaphore_create(1);
    }
    return port;
}

// Takes over the array and its port contexts, even when the node context is null. The node's
// earlier ports are freed first, so the array passed must not be the one it already holds.
void zemSetNodeContextPortContexts(ZemNodeContext *nodeContext, ZemPortContext **portContexts, uint64_t portCount)
{
    if (!nodeContext) {
        ZemUserLog("No node context: the port contexts are freed.");
        for (uint64_t i = 0; portContexts && i < portCount; ++i)
            freePortContext(portContexts[i]);
        std::free(portContexts);
        return;
    }
    freePorts(nodeContext);
    nodeContext->ports = portContexts;
    nodeContext->portCount = portContexts ? portCount : 0;
}

// ---- getters by index ----

ZemNodeContext *zemGetNodeContext(const ZemCompositionState *state, uint64_t nodeIndex)
{
    Graph *graph = graphOf(state);
    if (!graph || nodeIndex >= graph->contexts.size())
        return nullptr;
    return graph->contexts[nodeIndex];
}

ZemPortContext *zemGetNodeContextPortContext(const ZemNodeContext *nodeContext, uint64_t portIndex)
{
    if (!nodeContext || portIndex >= nodeContext->portCount)
        return nullptr;
    return nodeContext->ports[portIndex];
}

uint64_t zemGetNodeContextPortCount(const ZemNodeContext *nodeContext)
{
    return nodeContext ? nodeContext->portCount : 0;
}

void *zemGetNodeContextInstanceData(const ZemNodeContext *nodeContext)
{
    return nodeContext ? nodeContext->instanceDataHolder : nullptr;
}

void zemSetNodeContextInstanceData(ZemNodeContext *nodeContext, void *instanceDataHolder)
{
    if (!nodeContext)
        return;
    // Setting the holder already in place keeps it; a different one frees the old, and pointers to
    // that go stale.
    if (nodeContext->instanceDataHolder != instanceDataHolder)
        std::free(nodeContext->instanceDataHolder);
    nodeContext->instanceDataHolder = instanceDataHolder;
}

void zemResetNodeContextEvents(ZemNodeContext *nodeContext)
{
    if (!nodeContext)
        return;
    for (uint64_t i = 0; i < nodeContext->portCount; ++i)
        if (nodeContext->ports[i])
            nodeContext->ports[i]->event = false;
}

void *zemGetPortContextData(const ZemPortContext *portContext)
{
    return portContext ? portContext->data : nullptr;
}

bool zemGetPortContextEvent(const ZemPortContext *portContext)
{
    return portContext && portContext->event;
}

void zemSetPortContextEvent(ZemPortContext *portContext, bool event)
{
    if (portContext)
        portContext->event = event;
}

void *zemGetPortContextTriggerFunction(const ZemPortContext *portContext)
{
    return portContext ? portContext->triggerFunction : nullptr;
}

void zemSetPortContextTriggerFunction(ZemPortContext *portContext, void *triggerFunction)
{
    if (portContext)
        portContext->triggerFunction = triggerFunction;
}

ZemDispatchQueue zemGetPortContextTriggerQueue(const ZemPortContext *portContext)
{
    return portContext ? portContext->triggerQueue : nullptr;
}

ZemDispatchSemaphore zemGetPortContextTriggerSemaphore(const ZemPortContext *portContext)
{
    return portContext ? portContext->triggerSemaphore : nullptr;
}

// ---- lookups by port identifier ----

void *zemGetDataForPort(const ZemCompositionState *state, const char *portIdentifier)
{
    const PortLocation *port = findPort(state, portIdentifier);
    if (!port)
        return nullptr;
    // Each getter passes null on, so a port whose contexts are not built yet, or whose node has
    // none, ends as null.
    return zemGetPortContextData(
        zemGetNodeContextPortContext(zemGetNodeContext(state, port->nodeIndex), port->portIndex));
}

// Answered from the registration, so it works before the contexts are built. An unknown port gives
// ZEM_UNKNOWN_INDEX, since 0 is a valid index.
uint64_t zemGetTypeIndexForPort(const ZemCompositionState *state, const char *portIdentifier)
{
    const PortLocation *port = findPort(state, portIdentifier);
    return port ? port->typeIndex : ZEM_UNKNOWN_INDEX;
}

uint64_t zemGetNodeIndexForPort(const ZemCompositionState *state, const char *portIdentifier)
{
    const PortLocation *port = findPort(state, portIdentifier);
    return port ? port->nodeIndex : ZEM_UNKNOWN_INDEX;
}

char *zemGetInputPortString(ZemCompositionState *state, const char *portIdentifier, int32_t serialization)
{
    const PortLocation *port = findPort(state, portIdentifier);
    if (!port)
        return nullptr;
    // graphOf cannot answer null here, as findPort has just gone through the same graph. The
    // function comes from the metadata, so this lookup needs no node context.
    ZemGetPortValueFunction get = graphOf(state)->nodes[port->nodeIndex].getPortValue;
    return get ? get(state, portIdentifier, serialization, 1) : nullptr;
}

// ---- live editing ----

bool zemIsNodeBeingAddedOrReplaced(ZemCompositionState *, const char *nodeIdentifier, json_object **previousState)
{
    return askLiveEditing(nodeIdentifier, false, previousState);
}

bool zemIsNodeBeingRemovedOrReplaced(ZemCompositionState *, const char *nodeIdentifier, json_object **previousState)
{
    return askLiveEditing(nodeIdentifier, true, previousState);
}

// Null takes the query away, which brings back the plain true answer.
void zemSetLiveEditingQuery(ZemLiveEditingQuery query)
{
    liveEditingQuery.store(query);
}

}  // extern "C"
