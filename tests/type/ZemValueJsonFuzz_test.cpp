// Every value type's makeFromJson fed JSON of every wrong kind and extreme numbers answers
// a value (its default or a reading of it) without crashing, and that value can be written
// again. The inputs are outside input: a runner can set any of these types on a port.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/ZemHeap.h"
#include "type/ZemAnchor.h"
#include "type/ZemBlendMode.h"
#include "type/ZemColor.h"
#include "type/ZemCoordinateUnit.h"
#include "type/ZemCurve.h"
#include "type/ZemFont.h"
#include "type/ZemLoopType.h"
#include "type/ZemMultisample.h"
#include "type/ZemOrientation.h"
#include "type/ZemRectangle.h"
#include "type/ZemTransform.h"
#include "type/ZemTransform2d.h"
#include "node/zem.time/ZemTime.h"
#include "type/ZemUrl.h"
#include "type/ZemUuid.h"
#include "type/ZemCursor.h"
#include "type/ZemDragEvent.h"
#include "type/ZemInteraction.h"
#include "type/ZemModifierKey.h"
#include "type/ZemMouseButton.h"
#include "type/ZemScreen.h"
#include "type/ZemWindowProperty.h"
#include "type/ZemWindowReference.h"

namespace {

/// Reads a text with one type and writes what it read (JSON text and summary), freeing both.
struct Reader {
    // Filled by the macro with the type's own spelling, which the first test joins with the input
    // to label each read.
    const char *name;
    // Hides the type behind one signature, so enumerations, plain records and heap-backed values
    // can share a single vector and loop.
    std::function<void(const char *)> readAndWrite;
};

// The five pointers fix the exact shapes a type must offer: parse from C text, two writers that
// take the value and return text, and a retain and release that take the value. A type that
// differs in one parameter fails to compile here.
template <typename T>
Reader reader(const char *name, T (*fromString)(const char *), char *(*getString)(T), char *(*getSummary)(T),
              void (*retain)(T), void (*release)(T))
{
    // The pointers are captured by copy because the closure outlives this call's parameters.
    return {name, [=](const char *text) {
                T value = fromString(text);
                // The reference is taken before writing and dropped after it, so a type with heap
                // storage stays alive through both writers and leaves the live count as it found
                // it.
                retain(value);
                // The writers hand over malloc'd text that the caller frees. A null result is fine
                // too, because free ignores null.
                free(getString(value));
                free(getSummary(value));
                release(value);
            }};
}

// Pastes the type's name onto five suffixes, so a new type needs functions with exactly these
// names before it can join the table.
#define ZEM_READER(T) reader<T>(#T, T##_makeFromString, T##_getString, T##_getSummary, T##_retain, T##_release)

const std::vector<Reader> &readers()
{
    // Built on the first call and shared by both tests. A type added here is covered by the fixed
    // inputs and the random ones alike.
    static const std::vector<Reader> all = {
        ZEM_READER(ZemPoint2d),
        ZEM_READER(ZemPoint3d),
        ZEM_READER(ZemPoint4d),
        ZEM_READER(ZemRectangle),
        ZEM_READER(ZemTransform),
        ZEM_READER(ZemTransform2d),
        ZEM_READER(ZemColor),
        ZEM_READER(ZemFont),
        ZEM_READER(ZemAnchor),
        ZEM_READER(ZemBlendMode),
        ZEM_READER(ZemCurve),
        ZEM_READER(ZemCurveEasing),
        ZEM_READER(ZemLoopType),
        ZEM_READER(ZemMultisample),
        ZEM_READER(ZemOrientation),
        ZEM_READER(ZemCoordinateUnit),
        ZEM_READER(ZemHorizontalAlignment),
        ZEM_READER(ZemVerticalAlignment),
        ZEM_READER(ZemUrl),
        ZEM_READER(ZemUuid),
        ZEM_READER(ZemTime),
        ZEM_READER(ZemTimeUnit),
        ZEM_READER(ZemCursor),
        ZEM_READER(ZemMouseButton),
        ZEM_READER(ZemModifierKey),
        ZEM_READER(ZemInteractionType),
        ZEM_READER(ZemInteraction),
        ZEM_READER(ZemScreen),
        ZEM_READER(ZemWindowProperty),
        ZEM_READER(ZemWindowReference),
        ZEM_READER(ZemDragEvent),
    };
    return all;
}

/// Values of every JSON kind, extreme numbers and near-miss strings.
const std::vector<std::string> &leaves()
{
    // Each entry is JSON text, so string values carry their own escaped quotes. The numbers sit at
    // edges: 18446744073709551616 is 2^64, one past the unsigned 64-bit range, 1e400 is beyond the
    // largest double and 1e-320 is subnormal. The entry with %s and %n would upset a writer that
    // used a value's text as a printf format.
    static const std::vector<std::string> all = {
        "null",
        "true",
        "false",
        "0",
        "-0",
        "1",
        "-1",
        "9223372036854775807",
        "-9223372036854775808",
        "18446744073709551616",
        "1e308",
        "-1e308",
        "1e-320",
        "1e400",
        "-1e400",
        "3.5",
        "\"\"",
        "\"nan\"",
        "\"inf\"",
        "\"-inf\"",
        "\"#\"",
        "\"#ffffffffff\"",
        "\"#zzzzzz\"",
        "\"1e400, -1e400, nan, 7\"",
        "\"%s%n%x\"",
        "\"identity\"",
        "\"left-\"",
        "\"-bottom\"",
        "\"\\u0000\"",
        "[]",
        "[[]]",
        "[{}]",
        "[null,null,null,null]",
        "{}",
        "{\"x\":{}}",
    };
    return all;
}

// This must stay an array, since the random test takes the number of keys from its sizeof. Keys
// are case-sensitive in JSON, so "x" and "X" are separate cases.
const char *const members[] = {
    "x",
    "X",
    "y",
    "z",
    "w",
    "r",
    "g",
    "b",
    "a",
    "center",
    "size",
    "translation",
    "rotation",
    "scale",
    "target",
    "upDirection",
    "quaternionRotation",
    "eulerRotation",
    "fontName",
    "pointSize",
    "underline",
    "color",
    "alignment",
    "characterSpacing",
    "lineSpacing",
    "horizontalAlignment",
    "verticalAlignment",
    // screens, interactions, window properties and references, drags ("title" and "screen"
    // are left out: a window property holds its texts unretained, by design)
    "type",
    "id",
    "name",
    "uuid",
    "position",
    "isPressed",
    "origin",
    "timestamp",
    "clickCount",
    "fullScreen",
    "left",
    "width",
    "aspectRatio",
    "aspectRatioReset",
    "resizable",
    "cursor",
    "interaction",
    "level",
    "unit",
    "pointer",
    "urls",
};

TEST(ValueJsonFuzz, EveryTypeReadsEveryKindOfWrongJsonWithoutCrashing)
{
    // Taken before the first read, so the comparison at the end covers only what the readers
    // allocate and keep.
    size_t live = ZemHeap_getLiveCount();
    // A copy, because the loop below walks leaves() itself while it appends to this vector.
    std::vector<std::string> inputs = leaves();
    for (const std::string &leaf : leaves()) {
        // Repeating the leaf puts the same wrong kind in every position an array reader may look
        // at: "true" becomes [true,true,true,true,true].
        inputs.push_back("[" + leaf + "," + leaf + "," + leaf + "," + leaf + "," + leaf + "]");
        // One key per object, so a reader also meets each member with the others absent: "null"
        // under "x" becomes {"x":null}.
        for (const char *member : members)
            inputs.push_back(std::string("{\"") + member + "\":" + leaf + "}");
    }
    inputs.push_back("{\"translation\":5}");
    // The leaves never mix kinds within one array, so this adds an overflowing number, a text and
    // a null side by side. The zero up direction has no length to divide by.
    inputs.push_back("{\"target\":[1e400,\"a\",null],\"upDirection\":[0,0,0]}");
    inputs.push_back("not json at all");
    inputs.push_back("");
    for (const Reader &r : readers())
        for (const std::string &input : inputs) {
            SCOPED_TRACE(std::string(r.name) + " " + input);
            r.readAndWrite(input.c_str());
        }
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(ValueJsonFuzz, RandomNestedDocuments)
{
    // The fixed seed makes a build generate the same documents on each run, so a failure can be
    // repeated.
    std::mt19937 random(4);
    // Declared as std::function and captured by reference so that the lambda can call itself by
    // name.
    std::function<std::string(int)> document = [&](int depth) -> std::string {
        // Below depth 4 all four kinds are possible. From depth 4 on the remainder is 0 or 1, a
        // leaf or a number, so the recursion ends.
        int kind = (int)(random() % (depth > 3 ? 2u : 4u));
        if (kind == 0)
            return leaves()[random() % leaves().size()];
        // Reinterpreting the 32 bits as signed gives both signs, from about -2147483.648 to
        // 2147483.647: the draw 4294967295 becomes -1 and is written as -0.001000.
        if (kind == 1)
            return std::to_string((double)(int32_t)random() * 1e-3);
        if (kind == 2) {
            std::string s = "[";
            // The length is drawn once, from 0 to 4, so empty arrays occur and the comma precedes
            // every element but the first.
            for (unsigned i = 0, n = random() % 5; i < n; ++i)
                s += (i ? "," : "") + document(depth + 1);
            return s + "]";
        }
        std::string s = "{";
        // Keys are drawn independently, so one object can repeat a key with values of different
        // kinds.
        for (unsigned i = 0, n = random() % 5; i < n; ++i)
            s += std::string(i ? "," : "") + "\"" + members[random() % (sizeof members / sizeof *members)] +
                 "\":" + document(depth + 1);
        return s + "}";
    };
    size_t live = ZemHeap_getLiveCount();
    for (int i = 0; i < 3000; ++i) {
        // Generated once per round and given to all the readers, so each type sees the same
        // document.
        std::string input = document(0);
        for (const Reader &r : readers())
            r.readAndWrite(input.c_str());
    }
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

}  // namespace
