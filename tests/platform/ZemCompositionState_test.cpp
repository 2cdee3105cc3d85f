/*
 * Checks the record that pairs a runtime pointer with a composition identifier, and the per-thread
 * stack that makes one such record current. Adding a state makes that same pointer current rather
 * than a copy, so the tests remove a state from the stack before freeing it. Unique identifier and
 * context follow the name alone, whatever the runtime pointer.
 */
#include "platform/ZemCompositionState.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/ZemHeap.h"
#include "platform/support/RuntimeTestSupport.h"

namespace {

TEST(CompositionState, IsOneAllocationHoldingItsIdentifier)
{
    // Only the address of this local matters: the state is expected to hand back the same pointer.
    int runtime = 0;
    ZemCompositionState *state = zemCreateCompositionState(&runtime, "Top");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->runtimeState, &runtime);
    EXPECT_STREQ(state->compositionIdentifier, "Top");
    // The text lies inside the record's own block, so one `free` frees both.
    auto *begin = reinterpret_cast<const char *>(state);
    EXPECT_GE(state->compositionIdentifier, begin + sizeof(ZemCompositionState));
    // The name "Top" takes 4 bytes with its terminator, so its end must lie within the usable size
    // of the block.
    EXPECT_LE(state->compositionIdentifier + 4, begin + malloc_usable_size(state));

    // Trigger functions register a state with `free` as its destructor.
    ZemRegisterF(state, free, nullptr, 0, nullptr, nullptr);
    // One retain and one release leave the object unregistered, so the registration itself counts
    // as no reference. The release runs `free`; after it only the address may be used, as a lookup
    // key.
    ZemRetain(state);
    ZemRelease(state);
    EXPECT_FALSE(ZemHeap_isRegistered(state));
}

// Passes null for the runtime, the identifier and the state to free. A null identifier must be
// stored as an empty string, so readers can use the field without a null check.
TEST(CompositionState, NullIdentifierIsEmpty)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, nullptr);
    EXPECT_STREQ(state->compositionIdentifier, "");
    zemFreeCompositionState(state);
    zemFreeCompositionState(nullptr);
}

TEST(CompositionState, UniqueIdentifierAndContextFollowTheCompositionIdentifier)
{
    ZemCompositionState *a = zemCreateCompositionState(nullptr, "state.same");
    // The address 8 is just a runtime pointer unlike the null one in `a`; this test never
    // dereferences it.
    ZemCompositionState *b = zemCreateCompositionState(reinterpret_cast<void *>(8), "state.same");
    ZemCompositionState *c = zemCreateCompositionState(nullptr, "state.other");
    // Zero is the answer for a null state, so a real state must not produce it.
    EXPECT_NE(zemGetCompositionUniqueIdentifier(a), 0u);
    EXPECT_EQ(zemGetCompositionUniqueIdentifier(a), zemGetCompositionUniqueIdentifier(b));
    EXPECT_NE(zemGetCompositionUniqueIdentifier(a), zemGetCompositionUniqueIdentifier(c));
    EXPECT_EQ(zemGetCompositionContext(a), zemGetCompositionContext(b));
    EXPECT_NE(zemGetCompositionContext(a), zemGetCompositionContext(c));
    EXPECT_EQ(zemGetCompositionUniqueIdentifier(nullptr), 0u);
    EXPECT_EQ(zemGetCompositionContext(nullptr), nullptr);

    // A record filled in by hand finds the same context through its identifier.
    ZemCompositionState byHand{nullptr, "state.same", nullptr};
    // The record's third field is null, so the lookup has to go by the name "state.same". The
    // record lives on the stack and is therefore left out of the freeing loop below.
    EXPECT_EQ(zemGetCompositionContext(&byHand), zemGetCompositionContext(a));
    for (auto *s : {a, b, c})
        zemFreeCompositionState(s);
}

TEST(CompositionState, CurrentStateIsAPerThreadStack)
{
    // Captures from the start, so the check for an empty log further down covers the balanced adds
    // and removes.
    zemtest::CapturedLog log;
    ZemCompositionState *outer = zemCreateCompositionState(nullptr, "Top");
    ZemCompositionState *inner = zemCreateCompositionState(nullptr, "Inner");
    EXPECT_EQ(zemGetCurrentCompositionState(), nullptr);
    EXPECT_EQ(zemCopyCompositionStateFromThreadLocalStorage(), nullptr);

    zemAddCompositionStateToThreadLocalStorage(outer);
    EXPECT_EQ(zemGetCurrentCompositionState(), outer);
    zemAddCompositionStateToThreadLocalStorage(inner);
    EXPECT_EQ(zemGetCurrentCompositionState(), inner);

    // Another thread has a current state of its own (none).
    const ZemCompositionState *seenElsewhere = outer;
    // The variable starts as `outer`, so a null afterwards proves that the thread really stored
    // its own answer.
    std::thread([&] { seenElsewhere = zemGetCurrentCompositionState(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr);

    zemRemoveCompositionStateFromThreadLocalStorage();
    EXPECT_EQ(zemGetCurrentCompositionState(), outer);
    zemRemoveCompositionStateFromThreadLocalStorage();
    EXPECT_EQ(zemGetCurrentCompositionState(), nullptr);

    EXPECT_TRUE(log.lines().empty());
    zemRemoveCompositionStateFromThreadLocalStorage();  // nothing to remove: logged, harmless
    zemAddCompositionStateToThreadLocalStorage(nullptr);
    // One line comes from the surplus remove and one from adding null.
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(zemGetCurrentCompositionState(), nullptr);
    zemFreeCompositionState(outer);
    zemFreeCompositionState(inner);
}

TEST(CompositionState, CopyTakenOnOneThreadServesAnother)
{
    int runtime = 0;
    ZemCompositionState *state = zemCreateCompositionState(&runtime, "Top");
    zemAddCompositionStateToThreadLocalStorage(state);
    // The copy must be taken while the state is still current; with an empty stack the call
    // returns null.
    ZemCompositionState *copy = zemCopyCompositionStateFromThreadLocalStorage();
    zemRemoveCompositionStateFromThreadLocalStorage();
    zemFreeCompositionState(state);  // the copy does not depend on the original

    ASSERT_NE(copy, nullptr);
    uint64_t seenIdentifier = 0;
    std::string seenName;
    void *seenRuntime = nullptr;
    // The thread only stores what it sees. The checks run after the join, which makes those writes
    // visible here.
    std::thread([&] {
        zemAddCompositionStateToThreadLocalStorage(copy);
        const ZemCompositionState *current = zemGetCurrentCompositionState();
        seenIdentifier = zemGetCompositionUniqueIdentifier(current);
        seenName = current->compositionIdentifier;
        seenRuntime = current->runtimeState;
        zemRemoveCompositionStateFromThreadLocalStorage();
    }).join();
    EXPECT_EQ(seenName, "Top");
    EXPECT_EQ(seenRuntime, &runtime);
    // The original is already freed, so a new state of the same name supplies the identifier to
    // compare with.
    ZemCompositionState *fresh = zemCreateCompositionState(nullptr, "Top");
    EXPECT_EQ(seenIdentifier, zemGetCompositionUniqueIdentifier(fresh));
    free(copy);  // a copy is freed with the C library's free
    zemFreeCompositionState(fresh);
}

}  // namespace
