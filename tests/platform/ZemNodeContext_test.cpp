/*
 * Drives the composition runtime with a small hand-made graph whose callbacks record how they are
 * called. The order matters: a state is created, each node is added with its ports right after it,
 * and init then makes the contexts and writes the initial texts through the set callback. Ports
 * can then be reached by identifier or by node and port index, until fini releases the values and
 * the state is freed. The callbacks share one global record, which the fixture clears before each
 * of its tests. The last tests work without the fixture, on a node that has no context and on the
 * live editing query.
 */
#include "platform/ZemNodeContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/support/RuntimeTestSupport.h"

namespace {

// A toy graph of three nodes, as a generated composition registers one:
//   0 "Trigger": refresh, fire (event only), spunOff (trigger port, event only)
//   1 "Numbers": refresh, a (real, "1.5"), b (real, ""), out (real, "-2")
//   2 "Held":    refresh, value (real, "7")
constexpr uint64_t eventOnly = 18, real = 1;

// The texts are copied into strings, since the callback's pointers need not outlive the call. The
// flags keep the order of the callback's parameters.
struct SetCall {
    std::string port, text;
    int threadSafe, propagate, sendTelemetry, releaseOld, parseNew;
};
struct GetCall {
    std::string port;
    int serialization, threadSafe;
};
// The slot is kept only to compare its address; it must not be read after fini.
struct ReleaseCall {
    void *slot;
    uint64_t typeIndex;
};

// The callbacks are plain functions with no user pointer, so their record has to be global.
struct Calls {
    std::vector<SetCall> sets;
    std::vector<GetCall> gets;
    std::vector<ReleaseCall> releases;
    std::vector<uint64_t> contextsMade;
} calls;

// A port with data starts with a zeroed double and so reads 0.0 until it is written; an event-only
// port gets null instead of a slot.
ZemPortContext *port(bool data, bool trigger = false, const char *queue = "")
{
    return zemCreatePortContext(data ? calloc(1, sizeof(double)) : nullptr, trigger, queue);
}

// One function serves all three nodes and tells them apart by index, which follows the order in
// which they were added.
ZemNodeContext *createContext(uint64_t node)
{
    calls.contextsMade.push_back(node);
    std::vector<ZemPortContext *> ports;
    switch (node) {
    // The order of ports here must match the order in SetUp, because the index ties a port's
    // metadata to its data. Numbers:b, for example, is port 2 of node 1 in both places.
    case 0: ports = {port(false), port(false), port(false, true, "org.zem.composition.Trigger:spunOff")}; break;
    case 1: ports = {port(false), port(true), port(true), port(true)}; break;
    case 2: ports = {port(false), port(true)}; break;
    default: return nullptr;
    }
    // Only node 2 has the first flag set; it is the node used by the instance data test.
    ZemNodeContext *context = zemCreateNodeContext(node == 2, false, 0);
    // The vector ends with this function, so the context gets an array of its own, which is not
    // freed here.
    auto *array = static_cast<ZemPortContext **>(malloc(sizeof(ZemPortContext *) * ports.size()));
    std::copy(ports.begin(), ports.end(), array);
    zemSetNodeContextPortContexts(context, array, ports.size());
    return context;
}

void setPortValue(ZemCompositionState *state, const char *portId, const char *text, int32_t threadSafe,
                  int32_t propagate, int32_t sendTelemetry, int32_t releaseOld, int32_t parseNew)
{
    // The call is recorded before the lookup, so a write to a port without data would show up in
    // the record too.
    calls.sets.push_back({portId, text, threadSafe, propagate, sendTelemetry, releaseOld, parseNew});
    // strtod gives 0 for an empty text, which is how Numbers:b comes to hold 0.0.
    if (auto *slot = static_cast<double *>(zemGetDataForPort(state, portId)))
        *slot = strtod(text, nullptr);
}

char *getPortValue(ZemCompositionState *state, const char *portId, int32_t serialization, int32_t threadSafe)
{
    calls.gets.push_back({portId, serialization, threadSafe});
    auto *slot = static_cast<double *>(zemGetDataForPort(state, portId));
    // to_string writes six decimals, so -2 becomes "-2.000000". The copy belongs to the caller,
    // and a port without data gives null.
    return slot ? strdup(std::to_string(*slot).c_str()) : nullptr;
}

// Does nothing when called; the trigger test needs only its address.
void fire(ZemCompositionState *, const char *) {}

void releasePortData(void *slot, uint64_t typeIndex)
{
    // Only notes the call; the slot's memory is not freed here.
    calls.releases.push_back({slot, typeIndex});
}

// Holds a state with its metadata registered but not yet built. Each test calls init itself, so a
// test can still add metadata before that.
class NodeContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what the previous test left, including the releases recorded by its TearDown.
        calls = Calls{};
        state = zemCreateCompositionState(nullptr, "contexts.toy");
        addNode("Trigger", {{"Trigger:refresh", "refresh", eventOnly, ""},
                            {"Trigger:fire", "fire", eventOnly, ""},
                            {"Trigger:spunOff", "spunOff", eventOnly, ""}});
        addNode("Numbers", {{"Numbers:refresh", "refresh", eventOnly, ""},
                            {"Numbers:a", "a", real, "1.5"},
                            {"Numbers:b", "b", real, ""},
                            {"Numbers:out", "out", real, "-2"}});
        addNode("Held", {{"Held:refresh", "refresh", eventOnly, ""}, {"Held:value", "value", real, "7"}});
    }
    void TearDown() override
    {
        // Fini comes before the free because it still needs the contexts and callbacks held by the
        // state.
        zemFiniContextForTopLevelComposition(state);
        zemFreeCompositionState(state);
    }

    struct PortRow {
        const char *identifier, *name;
        uint64_t type;
        const char *initial;
    };
    void addNode(const char *identifier, std::vector<PortRow> ports)
    {
        // Every node gets the same callbacks; the set and get callbacks tell ports apart by their
        // identifiers.
        zemAddNodeMetadata(state, identifier, createContext, setPortValue, getPortValue, fire, releasePortData);
        for (const PortRow &p : ports)
            zemAddPortMetadata(state, p.identifier, p.name, p.type, p.initial);
    }
    // There is no null check, so use this only for ports with data, between init and fini.
    double valueOf(const char *portId) { return *static_cast<double *>(zemGetDataForPort(state, portId)); }

    ZemCompositionState *state = nullptr;
};

TEST_F(NodeContextTest, InitBuildsEveryContextThenWritesEveryDataPortsInitialText)
{
    zemInitContextForTopLevelComposition(state, 1, 1);
    EXPECT_EQ(calls.contextsMade, (std::vector<uint64_t>{0, 1, 2}));
    // Every port with data, the empty text included (the type's reader decides what it
    // gives); event-only ports have nothing to write.
    struct Write {
        // Writes go node by node and, within a node, port by port in the order of registration.
        const char *port, *text;
    } expected[] = {{"Numbers:a", "1.5"}, {"Numbers:b", ""}, {"Numbers:out", "-2"}, {"Held:value", "7"}};
    // Stops the test when the count differs, since the loop below indexes calls.sets by the
    // expected length.
    ASSERT_EQ(calls.sets.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const SetCall &set = calls.sets[i];
        EXPECT_EQ(set.port, expected[i].port) << "write " << i;
        EXPECT_EQ(set.text, expected[i].text) << "write " << i;
        // Not thread-safe, no propagation, no telemetry, nothing to release: parse only.
        EXPECT_EQ(std::vector<int>({set.threadSafe, set.propagate, set.sendTelemetry, set.releaseOld, set.parseNew}),
                  std::vector<int>({0, 0, 0, 0, 1}))
            << set.port;
    }
    EXPECT_EQ(valueOf("Numbers:a"), 1.5);
    EXPECT_EQ(valueOf("Numbers:b"), 0.0);  // empty text: the zero value
    EXPECT_EQ(valueOf("Numbers:out"), -2.0);
    EXPECT_EQ(valueOf("Held:value"), 7.0);
}

TEST_F(NodeContextTest, LookupsByIdentifier)
{
    zemInitContextForTopLevelComposition(state, 1, 1);
    // An event-only port has no data but still a type and a node, so null data alone does not mean
    // that a port is unknown; ZEM_UNKNOWN_INDEX does.
    struct Row {
        const char *port;
        bool hasData;
        uint64_t type, node;
    } rows[] = {
        {"Trigger:spunOff", false, eventOnly, 0},
        {"Numbers:refresh", false, eventOnly, 1},
        {"Numbers:b", true, real, 1},
        {"Held:value", true, real, 2},
        {"Held:Value", false, ZEM_UNKNOWN_INDEX, ZEM_UNKNOWN_INDEX},  // names are exact
        {"nothing", false, ZEM_UNKNOWN_INDEX, ZEM_UNKNOWN_INDEX},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(zemGetDataForPort(state, row.port) != nullptr, row.hasData) << row.port;
        EXPECT_EQ(zemGetTypeIndexForPort(state, row.port), row.type) << row.port;
        EXPECT_EQ(zemGetNodeIndexForPort(state, row.port), row.node) << row.port;
    }
    // The pointers must be equal, not just the values: the name and the indices 1 and 2 lead to
    // the same slot.
    EXPECT_EQ(zemGetDataForPort(state, "Numbers:b"),
              zemGetPortContextData(zemGetNodeContextPortContext(zemGetNodeContext(state, 1), 2)));
    EXPECT_EQ(zemGetDataForPort(state, nullptr), nullptr);
    EXPECT_EQ(zemGetDataForPort(nullptr, "Numbers:b"), nullptr);
}

TEST_F(NodeContextTest, GettersByIndexAndEventFlags)
{
    zemInitContextForTopLevelComposition(state, 1, 1);
    ZemNodeContext *numbers = zemGetNodeContext(state, 1);
    ASSERT_NE(numbers, nullptr);
    // The nodes are 0 to 2, so 3 is the first index past the end, as 4 is for the four ports
    // below.
    EXPECT_EQ(zemGetNodeContext(state, 3), nullptr);
    EXPECT_EQ(zemGetNodeContextPortCount(numbers), 4u);
    EXPECT_EQ(zemGetNodeContextPortContext(numbers, 4), nullptr);
    EXPECT_EQ(zemGetNodeContextPortContext(nullptr, 0), nullptr);

    ZemPortContext *a = zemGetNodeContextPortContext(numbers, 1);
    ZemPortContext *refresh = zemGetNodeContextPortContext(numbers, 0);
    EXPECT_FALSE(zemGetPortContextEvent(a));
    zemSetPortContextEvent(a, true);
    // An event-only port carries the flag just like a port with data.
    zemSetPortContextEvent(refresh, true);
    EXPECT_TRUE(zemGetPortContextEvent(a));
    // Port b was not touched, so setting the flag of one port must leave its neighbours alone.
    EXPECT_FALSE(zemGetPortContextEvent(zemGetNodeContextPortContext(numbers, 2)));
    // One call clears the flags of the whole node, here ports 0 and 1.
    zemResetNodeContextEvents(numbers);
    EXPECT_FALSE(zemGetPortContextEvent(a));
    EXPECT_FALSE(zemGetPortContextEvent(refresh));
    // A null context is accepted and ignored.
    zemResetNodeContextEvents(nullptr);

    // Only trigger ports have a queue and a semaphore.
    EXPECT_EQ(zemGetPortContextTriggerQueue(a), nullptr);
    EXPECT_EQ(zemGetPortContextTriggerSemaphore(a), nullptr);
}

TEST_F(NodeContextTest, TriggerPortHasItsQueueSemaphoreAndFunction)
{
    zemInitContextForTopLevelComposition(state, 1, 1);
    // Port 2 of node 0 is the one port that createContext makes with the trigger flag and a queue
    // name.
    ZemPortContext *spunOff = zemGetNodeContextPortContext(zemGetNodeContext(state, 0), 2);
    ZemDispatchQueue queue = zemGetPortContextTriggerQueue(spunOff);
    ASSERT_NE(queue, nullptr);
    EXPECT_STREQ(ZemDispatchQueue_getLabel(queue), "org.zem.composition.Trigger:spunOff");

    // The semaphore admits one event at a time.
    ZemDispatchSemaphore semaphore = zemGetPortContextTriggerSemaphore(spunOff);
    ASSERT_NE(semaphore, nullptr);
    // The count starts at 1: the first wait takes it and returns 0, and the second finds nothing
    // and, told not to wait, returns non-zero.
    EXPECT_EQ(ZemDispatchSemaphore_wait(semaphore, ZEM_DISPATCH_TIME_NOW), 0);
    EXPECT_NE(ZemDispatchSemaphore_wait(semaphore, ZEM_DISPATCH_TIME_NOW), 0);
    // Gives back the unit taken above, so the count is 1 again, as at the start.
    ZemDispatchSemaphore_signal(semaphore);

    EXPECT_EQ(zemGetPortContextTriggerFunction(spunOff), nullptr);
    // The function is kept as an untyped pointer and only compared here, not called.
    zemSetPortContextTriggerFunction(spunOff, reinterpret_cast<void *>(&fire));
    EXPECT_EQ(zemGetPortContextTriggerFunction(spunOff), reinterpret_cast<void *>(&fire));
}

TEST_F(NodeContextTest, InstanceDataHolderBelongsToTheNodeContext)
{
    zemInitContextForTopLevelComposition(state, 1, 1);
    ZemNodeContext *held = zemGetNodeContext(state, 2);
    EXPECT_EQ(zemGetNodeContextInstanceData(held), nullptr);
    // Both holders come from malloc because the context takes them over and frees them; the test
    // must not free either one.
    auto *first = static_cast<void **>(malloc(sizeof(void *)));
    auto *second = static_cast<void **>(malloc(sizeof(void *)));
    zemSetNodeContextInstanceData(held, first);
    EXPECT_EQ(zemGetNodeContextInstanceData(held), first);
    zemSetNodeContextInstanceData(held, second);  // the first holder is freed
    EXPECT_EQ(zemGetNodeContextInstanceData(held), second);
    // The second is freed with the context at fini (the sanitizer build checks both).
}

TEST_F(NodeContextTest, InputPortStringReadsThroughTheGetCallbackThreadSafely)
{
    zemInitContextForTopLevelComposition(state, 1, 1);
    // The 2 must arrive unchanged as the serialization, while the thread-safe flag of 1 is added
    // by the runtime, as the caller does not pass one.
    char *text = zemGetInputPortString(state, "Numbers:out", 2);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "-2.000000");
    free(text);
    ASSERT_EQ(calls.gets.size(), 1u);
    EXPECT_EQ(calls.gets[0].port, "Numbers:out");
    EXPECT_EQ(calls.gets[0].serialization, 2);
    EXPECT_EQ(calls.gets[0].threadSafe, 1);
    // An unknown port is turned away before the callback, so the number of recorded calls stays at
    // 1.
    EXPECT_EQ(zemGetInputPortString(state, "Numbers:nothing", 1), nullptr);
    EXPECT_EQ(calls.gets.size(), 1u);
}

TEST_F(NodeContextTest, FiniReleasesEveryValueSlotAndTheGraphCanBeBuiltAgain)
{
    zemInitContextForTopLevelComposition(state, 1, 1);
    // Taken before fini, because lookups give null afterwards.
    void *a = zemGetDataForPort(state, "Numbers:a");
    void *value = zemGetDataForPort(state, "Held:value");
    zemFiniContextForTopLevelComposition(state);
    ASSERT_EQ(calls.releases.size(), 4u);  // a, b, out, value; no event-only port
    // Releases follow the order of the nodes and their ports, so Numbers:a is first and Held:value
    // is last.
    EXPECT_EQ(calls.releases[0].slot, a);
    EXPECT_EQ(calls.releases[3].slot, value);
    for (const ReleaseCall &release : calls.releases)
        EXPECT_EQ(release.typeIndex, real);
    EXPECT_EQ(zemGetNodeContext(state, 0), nullptr);
    EXPECT_EQ(zemGetDataForPort(state, "Numbers:a"), nullptr);

    // Set-up again, as a composition that is started a second time does.
    zemFreeCompositionState(state);
    // Clears the record and puts a new state into the member, so TearDown frees this second state
    // and not the one freed above.
    SetUp();
    zemInitContextForTopLevelComposition(state, 1, 1);
    EXPECT_EQ(valueOf("Held:value"), 7.0);
    EXPECT_EQ(zemGetNodeIndexForPort(state, "Held:value"), 2u);
}

TEST_F(NodeContextTest, MisuseIsLoggedAndHarmless)
{
    zemtest::CapturedLog log;
    zemAddPortMetadata(state, "Held:value", "value", real, "8");  // a duplicate identifier
    EXPECT_TRUE(log.contains("registered already"));
    zemInitContextForTopLevelComposition(state, 1, 1);
    zemInitContextForTopLevelComposition(state, 1, 1);  // a second init
    EXPECT_TRUE(log.contains("built already"));
    // Three nodes give three contexts, so the second init made none.
    EXPECT_EQ(calls.contextsMade.size(), 3u);
    // A node added after init gets no context, so index 3 stays empty.
    zemAddNodeMetadata(state, "Late", createContext, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(zemGetNodeContext(state, 3), nullptr);

    // TearDown knows only the fixture's state, so this one is finished and freed by hand.
    ZemCompositionState *empty = zemCreateCompositionState(nullptr, "contexts.none");
    zemAddPortMetadata(empty, "Orphan:port", "port", real, "");  // no node yet
    zemInitContextForTopLevelComposition(empty, 1, 1);
    EXPECT_EQ(zemGetDataForPort(empty, "Orphan:port"), nullptr);
    zemFiniContextForTopLevelComposition(empty);
    zemFreeCompositionState(empty);
}

TEST(NodeContextMissing, NodeWithoutAContextIsLogged)
{
    zemtest::CapturedLog log;
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "contexts.missing");
    // The lambda captures nothing, so it can be passed as a plain function pointer. It returns
    // null in place of a context.
    zemAddNodeMetadata(
        state, "Ghost", [](uint64_t) -> ZemNodeContext * { return nullptr; }, setPortValue, getPortValue, fire,
        releasePortData);
    // The port has an initial text but no slot to hold it, so init must get past the write and the
    // lookup must give null.
    zemAddPortMetadata(state, "Ghost:x", "x", real, "3");
    zemInitContextForTopLevelComposition(state, 1, 1);
    EXPECT_TRUE(log.contains("has no context"));
    EXPECT_EQ(zemGetNodeContext(state, 0), nullptr);
    EXPECT_EQ(zemGetDataForPort(state, "Ghost:x"), nullptr);
    // Fini must also cope with a node that has no context.
    zemFiniContextForTopLevelComposition(state);
    zemFreeCompositionState(state);
}

// Answers false whatever the name and flag, so any true below would not come from this query.
bool keepEverything(const char *, bool)
{
    return false;
}

TEST(LiveEditing, AnswersTrueUnlessATestQueryIsInstalled)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
    // A non-null address that is only compared, never followed: finding null afterwards proves
    // that the call wrote to previous.
    auto *sentinel = reinterpret_cast<json_object *>(1);
    json_object *previous = sentinel;
    EXPECT_TRUE(zemIsNodeBeingAddedOrReplaced(state, "HoldValue2", &previous));
    EXPECT_EQ(previous, nullptr);
    EXPECT_TRUE(zemIsNodeBeingRemovedOrReplaced(state, "HoldValue2", nullptr));
    // The query is set without naming a state, so it outlasts this one and has to be removed
    // before the test ends, or later tests would get its answers.
    zemSetLiveEditingQuery(keepEverything);
    // The last argument may be null when the caller does not want the previous value.
    EXPECT_FALSE(zemIsNodeBeingAddedOrReplaced(state, "HoldValue2", nullptr));
    EXPECT_FALSE(zemIsNodeBeingRemovedOrReplaced(state, "HoldValue2", nullptr));
    zemSetLiveEditingQuery(nullptr);
    EXPECT_TRUE(zemIsNodeBeingAddedOrReplaced(state, "HoldValue2", nullptr));
    zemFreeCompositionState(state);
}

}  // namespace
