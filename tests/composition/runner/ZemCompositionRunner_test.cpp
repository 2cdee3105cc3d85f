// The real executable driven over the runner's sockets: the published ports' names, types
// and details byte for byte, set, get, fire and the telemetry of the event, pause, stop.

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "runner/ZemRunner.h"

namespace {

// Takes ownership of a malloc'd answer: copies it, then frees it. A missing answer becomes
// "(null)", so a comparison fails readably instead of building a string from null; free() accepts
// null.
std::string take(char *text)
{
    std::string result = text ? text : "(null)";
    std::free(text);
    return result;
}

const std::string kExecutable = std::string(ZEM_BINARY_DIR) + "/quellora";

// Runs as one session against a single child process, so the steps depend on their order: the
// defaults must be read before anything is set, and the width and height set here still hold when
// the time event is fired.
TEST(CompositionOverTheRunner, PublishedPortsSetFireGetAndStop)
{
    ASSERT_EQ(access(kExecutable.c_str(), X_OK), 0) << kExecutable;
    ZemRunner *runner = ZemRunner_start(kExecutable.c_str(), nullptr);
    ASSERT_NE(runner, nullptr);

    // Names, types and details as the composition's tables hold them.
    json_object *ports = json_tokener_parse(take(ZemRunner_getPublishedPorts(runner)).c_str());
    // A null answer reaches the parser as "(null)", which is not JSON, so it also ends here.
    ASSERT_NE(ports, nullptr);
    json_object *inputs = nullptr, *outputs = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(ports, "inputs", &inputs));
    ASSERT_TRUE(json_object_object_get_ex(ports, "outputs", &outputs));
    // Compared index by index, so the order of the rows is part of the check. Details are compared
    // as text, so key order and digits count too: X lists its default first, HueShift last.
    struct Port {
        const char *name, *type, *details;
    } expected[] = {
        {"time", "ZemReal", "{}"},
        {"width", "ZemInteger", "{\"suggestedMin\":1,\"suggestedMax\":4096,\"suggestedStep\":256}"},
        {"height", "ZemInteger", "{\"suggestedMin\":1,\"suggestedMax\":4096,\"suggestedStep\":256}"},
        {"FillColor", "ZemColor",
         "{\"default\":{\"r\":0.9862515926361084,\"g\":0.00712596345692873,\"b\":0.027435721829533577,\"a\":1}}"},
        {"SizeFeedback", "ZemReal",
         "{\"suggestedMin\":0,\"suggestedStep\":0.10000000000000001,\"default\":1.98,\"suggestedMax\":11}"},
        {"X", "ZemReal", "{\"default\":0,\"suggestedMin\":0,\"suggestedMax\":1,\"suggestedStep\":0.01}"},
        {"Y", "ZemReal", "{\"default\":0,\"suggestedMin\":0,\"suggestedMax\":1,\"suggestedStep\":0.01}"},
        {"SizeLine", "ZemReal",
         "{\"suggestedMin\":0.20000000000000001,\"suggestedStep\":0.10000000000000001,\"default\":0.45200000000000001,"
         "\"suggestedMax\":3}"},
        {"HueShift", "ZemReal", "{\"suggestedMin\":-180,\"suggestedMax\":180,\"suggestedStep\":1,\"default\":0}"},
        {"Device", "ZemInteger", "{\"suggestedMin\":1,\"suggestedMax\":2,\"default\":1}"},
    };
    // Must stop the test on a mismatch, since the loop below indexes exactly ten entries in both
    // the array and the table.
    ASSERT_EQ(json_object_array_length(inputs), 10u);
    for (size_t i = 0; i < 10; ++i) {
        json_object *port = json_object_array_get_idx(inputs, i), *member = nullptr;
        ASSERT_TRUE(json_object_object_get_ex(port, "name", &member));
        EXPECT_STREQ(json_object_get_string(member), expected[i].name);
        ASSERT_TRUE(json_object_object_get_ex(port, "type", &member));
        EXPECT_STREQ(json_object_get_string(member), expected[i].type);
        ASSERT_TRUE(json_object_object_get_ex(port, "details", &member));
        EXPECT_STREQ(json_object_get_string(member), expected[i].details);
    }
    ASSERT_EQ(json_object_array_length(outputs), 1u);
    json_object *member = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(json_object_array_get_idx(outputs, 0), "name", &member));
    EXPECT_STREQ(json_object_get_string(member), "outputImage");
    // Drops the one reference the test owns. The inputs, outputs and member pointers are borrowed
    // from this tree, so none may be used afterwards.
    json_object_put(ports);

    // Defaults, then a set, read back through the published port.
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "SizeFeedback", 1)), "1.98");
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "Device", 1)), "1");
    ASSERT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "width", "32"));
    ASSERT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "height", "16"));
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "width", 1)), "32");
    // Names match by exact case: "Width" finds no port although "width" has just answered 32.
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "Width", 1)), "(null)");

    // A fired time event runs through the graph and is reported finished.
    ASSERT_TRUE(ZemRunner_subscribePortData(runner, "RenderLayersToImage:width", true));
    const char *time[] = {"time"};
    ASSERT_TRUE(ZemRunner_firePublishedInputPortEvent(runner, time, 1));
    // Reused for each wait, so the text must be freed before the next call overwrites the pointer.
    char *body = nullptr;
    ASSERT_TRUE(ZemRunner_waitForTelemetry(runner, "eventFinished", 30, &body));
    std::free(body);
    ASSERT_TRUE(ZemRunner_waitForTelemetry(runner, "publishedOutputPortsUpdated", 30, &body));
    // A null body is searched as an empty string and fails the check. The quotes are part of the
    // search, so a longer name that merely contains outputImage does not match.
    EXPECT_NE(std::string(body ? body : "").find("\"outputImage\""), std::string::npos);
    std::free(body);

    // Any port by identifier, with propagation.
    ASSERT_TRUE(ZemRunner_setInputPortValue(runner, "PublishedInputs:time", "3.5"));
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "time", 1)), "3.5");

    // Paused: an event is reported finished at once.
    ASSERT_TRUE(ZemRunner_pause(runner));
    ASSERT_TRUE(ZemRunner_firePublishedInputPortEvent(runner, time, 1));
    // Waits before unpausing, so the report cannot depend on the composition resuming.
    ASSERT_TRUE(ZemRunner_waitForTelemetry(runner, "eventFinished", 30, &body));
    std::free(body);
    ASSERT_TRUE(ZemRunner_unpause(runner));

    // Starts at a value other than 0, so a stop that never fills it in cannot pass for a normal
    // exit.
    int status = -1;
    EXPECT_TRUE(ZemRunner_stop(runner, &status));
    EXPECT_EQ(status, 0);
    ZemRunner_free(runner);
}

}  // namespace
