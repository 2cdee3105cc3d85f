/*
 * Makes composition states and keeps a stack of current ones for each thread. Creating a state
 * looks its identifier up in a process-wide registry, which makes the context on first use, and
 * stores that context in the state, so later queries need no lookup. The registry is shared under
 * its mutex; the stacks are thread-local and need no lock.
 */
#include "platform/ZemCompositionState.h"

#include <cstdlib>
#include <cstring>

#include "platform/ZemCompositionState_internal.h"
#include "platform/ZemHeap.h"

namespace {

// Contexts live as long as the process: states made long ago, trigger workers still
// queued and library threads may hold their pointers. The registry itself is never
// destroyed either, so no thread can find it gone during exit.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, ZemCompositionContext *> contexts;
    // Counting starts at 1 because 0 is the answer for a null state.
    uint64_t nextUniqueIdentifier = 1;
};

Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

// The calling thread's stack of current states (borrowed pointers).
thread_local std::vector<const ZemCompositionState *> currentStates;

ZemCompositionState *makeState(void *runtimeState, const char *identifier, ZemCompositionContext *context)
{
    size_t length = std::strlen(identifier);
    // The block is the record, the text and its terminating zero: "Top" has length 3, so 4 bytes
    // follow the record. It must come from malloc, since callers may release it with plain `free`.
    auto *state = static_cast<ZemCompositionState *>(std::malloc(sizeof(ZemCompositionState) + length + 1));
    if (!state)
        std::abort();
    char *text = reinterpret_cast<char *>(state + 1);
    std::memcpy(text, identifier, length + 1);
    state->runtimeState = runtimeState;
    state->compositionIdentifier = text;
    state->context = context;
    return state;
}

}  // namespace

namespace zem::internal {

ZemCompositionContext *contextForIdentifier(const char *identifier)
{
    Registry &r = registry();
    // Held from the lookup to the insertion: otherwise two threads asking for the same new
    // identifier could each make a context, and their states would not share locks or events.
    std::lock_guard guard(r.mutex);
    auto found = r.contexts.find(identifier);
    if (found != r.contexts.end())
        return found->second;
    auto *context = new ZemCompositionContextImpl;
    context->uniqueIdentifier = r.nextUniqueIdentifier++;
    context->identifier = identifier;
    context->scheduler.triggerWorkers = ZemDispatchGroup_create();
    r.contexts.emplace(context->identifier, context);
    return context;
}

// The slow path of the inline `contextOf`. The context found is not written back to the const
// record, so such a record takes the registry's mutex at each call.
ZemCompositionContext *contextOfUnlinkedState(const ZemCompositionState *state)
{
    if (!state)
        return nullptr;
    if (state->context)
        return state->context;
    // A record filled in by hand (tests may do so) finds its context by identifier.
    return contextForIdentifier(state->compositionIdentifier ? state->compositionIdentifier : "");
}

}  // namespace zem::internal

extern "C" {

ZemCompositionState *zemCreateCompositionState(void *runtimeState, const char *compositionIdentifier)
{
    const char *identifier = compositionIdentifier ? compositionIdentifier : "";
    return makeState(runtimeState, identifier, zem::internal::contextForIdentifier(identifier));
}

void zemFreeCompositionState(ZemCompositionState *state)
{
    std::free(state);
}

void zemAddCompositionStateToThreadLocalStorage(const ZemCompositionState *state)
{
    if (!state) {
        ZemUserLog("A null composition state cannot become the thread's current state.");
        return;
    }
    currentStates.push_back(state);
}

void zemRemoveCompositionStateFromThreadLocalStorage(void)
{
    if (currentStates.empty()) {
        ZemUserLog("The thread has no current composition state to remove.");
        return;
    }
    // Takes no argument and cannot check what it pops, so pushes and removals must pair up, last
    // in first out, on the same thread.
    currentStates.pop_back();
}

const ZemCompositionState *zemGetCurrentCompositionState(void)
{
    return currentStates.empty() ? nullptr : currentStates.back();
}

// The copy has its own identifier text and stays valid after the original is popped and freed; the
// runtime state pointer is shared, not duplicated.
ZemCompositionState *zemCopyCompositionStateFromThreadLocalStorage(void)
{
    const ZemCompositionState *current = zemGetCurrentCompositionState();
    if (!current)
        return nullptr;
    return makeState(current->runtimeState, current->compositionIdentifier, zem::internal::contextOf(current));
}

uint64_t zemGetCompositionUniqueIdentifier(const ZemCompositionState *state)
{
    ZemCompositionContext *context = zem::internal::contextOf(state);
    return context ? context->uniqueIdentifier : 0;
}

ZemCompositionContext *zemGetCompositionContext(const ZemCompositionState *state)
{
    return zem::internal::contextOf(state);
}

}  // extern "C"
