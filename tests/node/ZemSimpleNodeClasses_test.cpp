// The stateless node classes of the composition, one table per class.

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "node/zem.data/zem.data.hold.list2.ZemAudioSamples.h"
#include "node/zem.data/zem.data.hold2.ZemImage.h"
#include "node/zem.event/zem.event.spinOffEvent2.h"
#include "node/zem.image/zem.image.get.width.h"
#include "node/zem.in/zem.in.10.h"
#include "node/zem.list/zem.list.get.first.ZemAudioSamples.h"
#include "node/zem.list/zem.list.make.2.ZemReal.h"
#include "node/zem.math/zem.math.multiply.ZemReal.h"
#include "node/zem.out/zem.out.1.outputImage.ZemImage.h"
#include "node/quv.point/quv.point.circle.h"
#include "node/zem.point/zem.point.make.ZemPoint2d.h"
#include "node/zem.select/zem.select.in.2.ZemAudioInputDevice.h"
#include "node/zem.select/zem.select.in.8.ZemInteger.h"
#include "node/zem.transform/zem.transform.get.translation.2d.h"
#include "node/zem.transform/zem.transform.make.2d.h"
#include "platform/ZemHeap.h"

namespace {

// Calls the event function of each stateless node directly with literal inputs and checks what it
// writes through its output pointers. Outputs are mostly preset to a value the node should not
// produce, so an output left alone can be told from one written. Lists and images are reference
// counted: a newly made one is retained before use and released at the end of the test. The list
// helper hands back a list that is already retained, so its caller owes one release. The last test
// looks only at the description texts of the node classes and parses them as JSON.
ZemList_ZemReal reals(std::vector<double> items)
{
    ZemList_ZemReal list = ZemListCreate_ZemReal();
    for (double item : items)
        ZemListAppendValue_ZemReal(list, item);
    ZemList_ZemReal_retain(list);
    return list;
}

// A zero item decides the product wherever it stands. Plain floating-point multiplication would
// give NaN for infinity times 0 or NaN times 0, yet those cases expect 0: 1e300 × 1e300 overflows
// to infinity, and the 0 after it still makes the result 0. Without a zero, NaN and infinity come
// through as usual.
TEST(MultiplyNode, ProductOfTheItemsInOrder)
{
    struct Case {
        const char *id;
        std::vector<double> items;
        double product;  // NaN: the product is NaN
    } cases[] = {
        {"empty", {}, 1},
        {"t and 0", {5, 0}, 0},
        {"negative t and 0", {-3, 0}, 0},
        {"two factors", {2, 3}, 6},
        {"one factor", {0.5}, 0.5},
        {"overflow", {1e300, 1e300}, INFINITY},
        {"infinite t and 0", {INFINITY, 0}, 0},
        {"negative infinite t and 0", {-INFINITY, 0}, 0},
        {"NaN t and 0", {NAN, 0}, 0},
        {"0 first, then NaN", {0, NAN}, 0},
        {"overflow, then 0", {1e300, 1e300, 0}, 0},
        {"NaN without a zero", {NAN, 2}, NAN},
        {"inf without a zero", {INFINITY, 2}, INFINITY},
    };
    for (const Case &c : cases) {
        ZemList_ZemReal list = reals(c.items);
        // No case expects -1, so a node that fails to write its output is caught in each of them.
        ZemReal product = -1;
        zem_math_multiply_ZemReal__nodeEvent(list, &product);
        // NaN is unequal to itself, so an equality check could not pass for it.
        if (std::isnan(c.product))
            EXPECT_TRUE(std::isnan(product)) << c.id << ": " << product;
        else
            EXPECT_EQ(product, c.product) << c.id;
        ZemList_ZemReal_release(list);
    }
    // A null list counts as an empty one and gives the empty product, 1.
    ZemReal product = -1;
    zem_math_multiply_ZemReal__nodeEvent(nullptr, &product);
    EXPECT_EQ(product, 1);
}

// The selector counts from 1, and a value outside the options takes the nearest end: of two
// options, -5 and 0 pick the first and 100 picks the second.
TEST(SelectNodes, WhichPicksAnOptionClampedToTheEnds)
{
    struct Case {
        ZemInteger which;
        int option;  // 1-based
    } two[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {100, 2}};
    // Only the second option comes with its event set, so the event output shows that the flag is
    // taken from the same option as the value.
    for (const Case &c : two) {
        ZemAudioInputDevice a{}, b{};
        a.id = 11;
        b.id = 22;
        ZemAudioInputDevice out{};
        bool event = false;
        zem_select_in_2_ZemAudioInputDevice__nodeEvent(c.which, a, false, b, true, &out, &event);
        EXPECT_EQ(out.id, c.option == 1 ? 11 : 22) << c.which;
        EXPECT_EQ(event, c.option == 2) << c.which;
    }
    // Option n has the value 10n and an event only when n is even. A selector of 9 is clamped to
    // 8, so it must give 80 with the event set.
    Case eight[] = {{-1, 1}, {1, 1}, {2, 2}, {5, 5}, {7, 7}, {8, 8}, {9, 8}, {1000, 8}};
    for (const Case &c : eight) {
        ZemInteger out = 0;
        bool event = false;
        zem_select_in_8_ZemInteger__nodeEvent(c.which, 10, false, 20, true, 30, false, 40, true, 50, false, 60, true,
                                              70, false, 80, true, &out, &event);
        EXPECT_EQ(out, c.option * 10) << c.which;
        EXPECT_EQ(event, c.option % 2 == 0) << c.which;
    }
}

// The first argument alone decides whether the held value changes. The flag after the new value
// has no say: set without an update it changes nothing, and cleared with an update the value is
// still taken.
TEST(HoldNodes, OnlyAnUpdateChangesTheHeldValue)
{
    // These addresses point at no image, so the node may only copy the pointers and must not look
    // behind them.
    ZemImage a = reinterpret_cast<ZemImage>(0x10), b = reinterpret_cast<ZemImage>(0x20);
    ZemImage held = a;
    zem_data_hold2_ZemImage__nodeEvent(false, b, true, &held);
    EXPECT_EQ(held, a);
    zem_data_hold2_ZemImage__nodeEvent(true, b, false, &held);
    EXPECT_EQ(held, b);

    ZemList_ZemAudioSamples first = ZemListCreate_ZemAudioSamples(), second = ZemListCreate_ZemAudioSamples();
    ZemList_ZemAudioSamples heldList = first;
    zem_data_hold_list2_ZemAudioSamples__nodeEvent(false, second, true, &heldList);
    EXPECT_EQ(heldList, first);
    zem_data_hold_list2_ZemAudioSamples__nodeEvent(true, second, true, &heldList);
    EXPECT_EQ(heldList, second);
    // The new lists have no reference yet, so taking one and dropping it is what frees them.
    ZemList_ZemAudioSamples_retain(first);
    ZemList_ZemAudioSamples_release(first);
    ZemList_ZemAudioSamples_retain(second);
    ZemList_ZemAudioSamples_release(second);
}

TEST(ListNodes, FirstItemAndListOfTwo)
{
    ZemAudioSamples first{};
    first.sampleCount = 9;
    // A null list must clear the output, which is why the count starts at 9 and not at 0.
    zem_list_get_first_ZemAudioSamples__nodeEvent(nullptr, &first);
    EXPECT_EQ(first.sampleCount, 0);
    EXPECT_EQ(first.samples, nullptr);

    ZemList_ZemAudioSamples list = ZemListCreate_ZemAudioSamples();
    ZemList_ZemAudioSamples_retain(list);
    ZemAudioSamples samples = ZemAudioSamples_alloc(4);
    samples.samplesPerSecond = 48000;
    ZemListAppendValue_ZemAudioSamples(list, samples);
    zem_list_get_first_ZemAudioSamples__nodeEvent(list, &first);
    EXPECT_EQ(first.sampleCount, 4);
    // The node hands out the list's own sample array and not a copy. The test holds no reference
    // to that array, so these checks come before the list is released.
    EXPECT_EQ(first.samples, samples.samples);
    ZemList_ZemAudioSamples_release(list);

    ZemList_ZemReal made = nullptr;
    bool event = false;
    zem_list_make_2_ZemReal__nodeEvent(2.5, true, -1, false, &made, &event);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(event);  // the class does not write its out event
    ZemList_ZemReal_retain(made);
    char *text = ZemList_ZemReal_getString(made);
    EXPECT_STREQ(text, "[2.5,-1.0]");
    // The text belongs to the caller and is freed apart from the list.
    std::free(text);
    ZemList_ZemReal_release(made);
}

TEST(PointAndTransformNodes, MakeAndTakeApart)
{
    ZemPoint2d point{};
    zem_point_make_ZemPoint2d__nodeEvent(0.1, -2, &point);
    // The point stores floats, so the result is compared with 0.1f; the double 0.1 would differ.
    EXPECT_EQ(point.x, 0.1f);
    EXPECT_EQ(point.y, -2.0f);

    ZemTransform2d transform{};
    zem_transform_make_2d__nodeEvent(ZemPoint2d_make(3, 4), 90, ZemPoint2d_make(2, 2), &transform);
    // The angle goes in as degrees and is stored in radians: 90 becomes π/2.
    EXPECT_EQ(transform.rotation, 3.141592653589793 / 2);
    EXPECT_EQ(transform.scale.x, 2.0f);
    ZemPoint2d translation{};
    zem_transform_get_translation_2d__nodeEvent(transform, &translation);
    EXPECT_EQ(translation.x, 3.0f);
    EXPECT_EQ(translation.y, 4.0f);
}

// With no image the output is not written, so the 42 stays; a real image then replaces it with its
// width, 17.
TEST(ImageWidthNode, ANullImageKeepsThePreviousWidth)
{
    ZemInteger width = 42;
    zem_image_get_width__nodeEvent(nullptr, &width);
    EXPECT_EQ(width, 42);
    ZemImage image = ZemImage_makeClientOwned(
        0x7200001, 0x1908, 17, 5, [](ZemImage) {}, nullptr);
    ZemImage_retain(image);
    zem_image_get_width__nodeEvent(image, &width);
    EXPECT_EQ(width, 17);
    ZemImage_release(image);
    zem_out_1_outputImage_ZemImage__nodeEvent(nullptr, true, true);  // does nothing
}

// There is one point for each side, and closing adds one more: 10 sides give 11 points closed and
// 10 open. No sides but closed still gives 1 point, and a negative number of sides counts as none.
TEST(CircleNode, PointsAlongTheCircle)
{
    struct Case {
        ZemInteger sides;
        ZemBoolean close;
        uint64_t count;
    } cases[] = {{10, 1, 11}, {10, 0, 10}, {1, 1, 2}, {0, 1, 1}, {-3, 0, 0}};
    for (const Case &c : cases) {
        ZemList_ZemPoint2d positions = nullptr;
        quv_point_circle__nodeEvent(1.6, c.sides, c.close, &positions);
        ZemList_ZemPoint2d_retain(positions);
        // Stops the test on a wrong count, because the reads below rely on that many points.
        ASSERT_EQ(ZemListGetCount_ZemPoint2d(positions), c.count) << c.sides;
        if (c.sides > 0) {
            // List positions start at 1, so point i of the circle is item i + 1.
            ZemPoint2d first = ZemListGetValue_ZemPoint2d(positions, 1);
            EXPECT_EQ(first.x, 1.6f);
            EXPECT_EQ(first.y, 0.0f);
            for (ZemInteger i = 0; i < c.sides; ++i) {
                ZemPoint2d p = ZemListGetValue_ZemPoint2d(positions, i + 1);
                double angle = 2.0 * i * 3.141592653589793 / c.sides;
                // Worked out in double and rounded to float only at the end; exact equality
                // depends on the node doing the same.
                EXPECT_EQ(p.x, (float)(1.6 * std::cos(angle)));
                EXPECT_EQ(p.y, (float)(1.6 * std::sin(angle)));
            }
            if (c.close) {
                // The closing point must equal the first exactly. Taking the sine of a full turn
                // would leave a tiny nonzero y, which is not equal to 0.
                ZemPoint2d last = ZemListGetValue_ZemPoint2d(positions, c.count);
                EXPECT_EQ(last.x, first.x);
                EXPECT_EQ(last.y, first.y);
            }
        }
        ZemList_ZemPoint2d_release(positions);
    }
}

// Values and their event flags alternate in the call, first the ten inputs and then the ten output
// pointers in the same order. Only the first and last inputs have an event, so the outputs between
// them must keep their presets.
TEST(PublishedInputClass, CopiesOnlyTheInputsWithEvents)
{
    ZemReal timeOut = -1, sizeFeedbackOut = -1, xOut = -1, yOut = -1, sizeLineOut = -1, hueOut = -1;
    ZemInteger widthOut = -1, heightOut = -1, deviceOut = -1;
    ZemColor colorOut{};
    bool e[10] = {};
    ZemColor color{0.5f, 0.25f, 1, 1};
    zem_in_10_time_width_height_FillColor_SizeFeedback_X_Y_SizeLine_HueShift_Device_ZemReal_ZemInteger_ZemInteger_ZemColor_ZemReal_ZemReal_ZemReal_ZemReal_ZemReal_ZemInteger__nodeEvent(
        2.5, true, 640, false, 480, false, color, false, 1.98, false, 0.1, false, 0.2, false, 0.45, false, 90, false, 2,
        true, &timeOut, &e[0], &widthOut, &e[1], &heightOut, &e[2], &colorOut, &e[3], &sizeFeedbackOut, &e[4], &xOut,
        &e[5], &yOut, &e[6], &sizeLineOut, &e[7], &hueOut, &e[8], &deviceOut, &e[9]);
    EXPECT_EQ(timeOut, 2.5);
    EXPECT_EQ(deviceOut, 2);
    EXPECT_EQ(widthOut, -1);
    EXPECT_EQ(hueOut, -1);
    // The input's red is 0.5, so 0 here means the colour was not copied.
    EXPECT_EQ(colorOut.r, 0.0f);
    bool expected[10] = {true, false, false, false, false, false, false, false, false, true};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(e[i], expected[i]) << i;
}

TEST(SpinOffNode, CallsItsTriggerWhateverTheEvent)
{
    // Static, so that the lambdas need no capture and can be passed as plain function pointers.
    static int calls;
    // The static outlives one run of the test, so a repeated run must start again from 0.
    calls = 0;
    zem_event_spinOffEvent2__nodeEvent(false, [] { ++calls; });
    zem_event_spinOffEvent2__nodeEvent(true, [] { ++calls; });
    zem_event_spinOffEvent2__nodeEvent(true, nullptr);
    // Two calls came with a trigger, one without the event and one with it; the null trigger is
    // skipped.
    EXPECT_EQ(calls, 2);
}

TEST(SimpleNodeClasses, ModuleDescriptionsAreJson)
{
    struct Case {
        const char *details;
        const char *title;  // null for the empty description
    } cases[] = {
        {zem_data_hold2_ZemImage__moduleDetails, "Hold Value"},
        {zem_data_hold_list2_ZemAudioSamples__moduleDetails, "Hold List"},
        {zem_list_get_first_ZemAudioSamples__moduleDetails, "Get First Item in List"},
        {zem_math_multiply_ZemReal__moduleDetails, "Multiply"},
        {zem_point_make_ZemPoint2d__moduleDetails, "Make 2D Point"},
        {zem_transform_make_2d__moduleDetails, "Make 2D Transform"},
        {zem_transform_get_translation_2d__moduleDetails, "Get 2D Transform Translation"},
        {zem_image_get_width__moduleDetails, "Get Image Width"},
        {quv_point_circle__moduleDetails, "Make Points along Circle"},
        {zem_select_in_2_ZemAudioInputDevice__moduleDetails, "Select Input (2)"},
        {zem_select_in_8_ZemInteger__moduleDetails, "Select Input (8)"},
        {zem_event_spinOffEvent2__moduleDetails, "Spin Off Event"},
        {zem_list_make_2_ZemReal__moduleDetails, nullptr},
        {zem_out_1_outputImage_ZemImage__moduleDetails, nullptr},
    };
    for (const Case &c : cases) {
        json_object *js = json_tokener_parse(c.details);
        // The parser answers null for text that is not JSON, so this is checked before the title
        // is looked up.
        ASSERT_TRUE(js && json_object_is_type(js, json_type_object)) << c.details;
        json_object *title = nullptr;
        if (c.title) {
            ASSERT_TRUE(json_object_object_get_ex(js, "title", &title)) << c.details;
            // The title belongs to the parsed object, so it is read before that object is released
            // and is not released itself.
            EXPECT_STREQ(json_object_get_string(title), c.title);
        } else {
            EXPECT_STREQ(c.details, "{}");
        }
        json_object_put(js);
    }
}

}  // namespace
