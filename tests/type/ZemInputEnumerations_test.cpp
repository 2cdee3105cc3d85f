// Cursors, mouse buttons and modifier keys: keyword round trips, the defaults of unknown
// input, allowed values, the event-flag match, and the X modifier state as event flags.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "type/ZemCursor.h"
#include "type/ZemModifierKey.h"
#include "type/ZemMouseButton.h"
#include "type/list/ZemList_ZemCursor.h"
#include "type/list/ZemList_ZemModifierKey.h"
#include "type/list/ZemList_ZemMouseButton.h"

namespace {

// Runs make, copies the C string it returns into a std::string and frees the original, so callers
// can compare texts without handling ownership. A null result becomes "(null)", because building a
// std::string from a null pointer is undefined; the comparison then fails with a readable message.
template <typename F>
std::string taken(F make)
{
    char *text = make();
    std::string s = text ? text : "(null)";
    // The copy is complete by now, and free accepts null, so both outcomes of make pass through
    // here.
    free(text);
    return s;
}

struct Row {
    // Held as int32_t so that one Row type serves all three enumerations, including numbers
    // outside their tables such as 9 or -1.
    int32_t value;
    // Includes the JSON quotes: an unknown button is expected as two quote characters, not as an
    // empty C string.
    const char *json;     // getString
    const char *summary;  // getSummary
};

// Compares both texts of each row with what the two getters return. The type name and value are
// streamed into the message because every row fails at the same source line.
template <typename T>
void checkRows(const char *type, const std::vector<Row> &rows, char *(*getString)(T), char *(*getSummary)(T),
               T (*makeFromString)(const char *))
{
    // EXPECT rather than ASSERT is used inside the loop, so one wrong row does not hide the rows
    // after it.
    for (const Row &r : rows) {
        EXPECT_EQ(taken([&] { return getString(r.value); }), r.json) << type << " " << r.value;
        EXPECT_EQ(taken([&] { return getSummary(r.value); }), r.summary) << type << " " << r.value;
    }
}

TEST(ZemInputEnumerations, KeywordsAndSummaries)
{
    // Numbers outside 0 to 6 get the texts of cursor 0, so 9 and -1 cannot be told from "none"
    // once written.
    checkRows<ZemCursor>("cursor",
                         {{0, "\"none\"", "No cursor"},
                          {1, "\"pointer\"", "Pointer"},
                          {2, "\"crosshair\"", "Crosshair"},
                          {3, "\"hand-open\"", "Hand (open)"},
                          {4, "\"hand-closed\"", "Hand (closed)"},
                          {5, "\"i-beam\"", "I-beam"},
                          {6, "\"circle\"", "Circle"},
                          {9, "\"none\"", "No cursor"},
                          {-1, "\"none\"", "No cursor"}},
                         ZemCursor_getString, ZemCursor_getSummary, ZemCursor_makeFromString);
    // An unknown button is written as an empty keyword with an empty summary. It does not borrow
    // the texts of button 0, as unknown cursors do.
    checkRows<ZemMouseButton>("button",
                              {{0, "\"left\"", "Left"},
                               {1, "\"middle\"", "Middle"},
                               {2, "\"right\"", "Right"},
                               {3, "\"any\"", "Any"},
                               {9, "\"\"", ""}},
                              ZemMouseButton_getString, ZemMouseButton_getSummary, ZemMouseButton_makeFromString);
    // Modifier values are not consecutive: the four keys are the powers of two from 2 to 16, with
    // 0 for none and 0xFFFF for any. The neighbouring powers 1 and 32 belong to no key and give
    // empty texts.
    checkRows<ZemModifierKey>("modifier",
                              {{0xFFFF, "\"any\"", "Any"},
                               {16, "\"command\"", "Command"},
                               {8, "\"option\"", "Option"},
                               {4, "\"control\"", "Control"},
                               {2, "\"shift\"", "Shift"},
                               {0, "\"none\"", "None"},
                               {1, "\"\"", ""},
                               {32, "\"\"", ""}},
                              ZemModifierKey_getString, ZemModifierKey_getSummary, ZemModifierKey_makeFromString);
}

// Text that is no keyword of a type gives that type's default: cursor 0 (none), button 0 (left)
// and modifier 0xFFFF (any). The modifier default is therefore not zero, and for buttons a result
// of 0 does not tell "left" from unreadable input.
TEST(ZemInputEnumerations, ReadingKeywordsAndTheirDefaults)
{
    // One text is read as all three types, so a keyword of one type also serves as unknown input
    // for the others. "right" gives button 2 but cursor 0 and modifier 0xFFFF, while "any" is
    // known to buttons and modifiers alike. Matching is case-sensitive, and neither the bare
    // number 1 nor a keyword inside an array is accepted.
    struct Case {
        const char *text;
        int32_t cursor, button, modifier;
    } cases[] = {
        {"\"pointer\"", 1, 0, 0xFFFF},   {"\"Pointer\"", 0, 0, 0xFFFF},   {"1", 0, 0, 0xFFFF},
        {"null", 0, 0, 0xFFFF},          {"\"circle\"", 6, 0, 0xFFFF},    {"\"right\"", 0, 2, 0xFFFF},
        {"\"any\"", 0, 3, 0xFFFF},       {"\"none\"", 0, 0, 0},           {"\"command\"", 0, 0, 16},
        {"\"shift\"", 0, 0, 2},          {"\"hand-open\"", 3, 0, 0xFFFF}, {"not json", 0, 0, 0xFFFF},
        {"[\"pointer\"]", 0, 0, 0xFFFF},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZemCursor_makeFromString(c.text), c.cursor) << c.text;
        EXPECT_EQ(ZemMouseButton_makeFromString(c.text), c.button) << c.text;
        EXPECT_EQ(ZemModifierKey_makeFromString(c.text), c.modifier) << c.text;
    }
    // A null pointer, as text or as JSON object, gives the same defaults as an unknown keyword.
    EXPECT_EQ(ZemCursor_makeFromString(nullptr), 0);
    EXPECT_EQ(ZemModifierKey_makeFromJson(nullptr), 0xFFFF);
    EXPECT_EQ(ZemMouseButton_makeFromJson(nullptr), 0);
    // Every value of each table reads back from its own keyword.
    for (int32_t v = 0; v <= 6; ++v)
        EXPECT_EQ(ZemCursor_makeFromString(taken([&] { return ZemCursor_getString(v); }).c_str()), v);
    // Populated means different from 0, not present in the table: 9 has no keyword of its own and
    // still counts.
    EXPECT_FALSE(ZemCursor_isPopulated(0));
    EXPECT_TRUE(ZemCursor_isPopulated(1));
    EXPECT_TRUE(ZemCursor_isPopulated(9));
}

// Copies a typed list into a vector so that contents and order can be compared in one expectation.
// The list functions come in as parameters because each list type has its own set of C functions.
template <typename L, typename T>
std::vector<int64_t> valuesOf(L list, uint64_t (*count)(L), T (*get)(L, uint64_t), void (*retain)(L),
                              void (*release)(L))
{
    // Holds the list while it is read; the release below balances this call and must come after
    // the last get.
    retain(list);
    std::vector<int64_t> values;
    // List positions start at 1, so the loop runs up to and including count.
    for (uint64_t i = 1; i <= count(list); ++i)
        values.push_back(get(list, i));
    release(list);
    return values;
}

// Order matters here, not just membership. Cursors and buttons ascend from 0, while modifiers
// start with any (0xFFFF), descend through the keys and end with none (0).
TEST(ZemInputEnumerations, AllowedValuesInTheirOrder)
{
    EXPECT_EQ(valuesOf(ZemCursor_getAllowedValues(), ZemListGetCount_ZemCursor, ZemListGetValue_ZemCursor,
                       ZemList_ZemCursor_retain, ZemList_ZemCursor_release),
              (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(valuesOf(ZemMouseButton_getAllowedValues(), ZemListGetCount_ZemMouseButton,
                       ZemListGetValue_ZemMouseButton, ZemList_ZemMouseButton_retain, ZemList_ZemMouseButton_release),
              (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(valuesOf(ZemModifierKey_getAllowedValues(), ZemListGetCount_ZemModifierKey,
                       ZemListGetValue_ZemModifierKey, ZemList_ZemModifierKey_retain, ZemList_ZemModifierKey_release),
              (std::vector<int64_t>{0xFFFF, 16, 8, 4, 2, 0}));
}

// A key matches when its flag is among those set, so shift matches even while command is also
// held. None is stricter: it needs all four key flags to be clear. Any matches whatever the flags
// are, even 0.
TEST(ZemInputEnumerations, EventFlagsMatchModifierKeys)
{
    // Two keys held together show that each matches by itself and that neither counts as none.
    const uint64_t shiftControl = ZemEventFlag_Shift | ZemEventFlag_Control;
    struct Case {
        const char *id;
        uint64_t flags;
        ZemModifierKey key;
        // The row for bits 21 and up sets everything except bits 16 to 20 and still expects none
        // to match, so unrelated bits must be masked away before the test. Caps lock is ignored in
        // the same way. Keys 1 and 32 fail even with all flags set, since they name no modifier.
        bool matches;
    } cases[] = {
        {"shift+control, shift", shiftControl, ZemModifierKey_Shift, true},
        {"shift+control, control", shiftControl, ZemModifierKey_Control, true},
        {"shift+control, option", shiftControl, ZemModifierKey_Option, false},
        {"shift+control, command", shiftControl, ZemModifierKey_Command, false},
        {"shift+control, none", shiftControl, ZemModifierKey_None, false},
        {"shift+control, any", shiftControl, ZemModifierKey_Any, true},
        {"nothing, none", 0, ZemModifierKey_None, true},
        {"caps lock, none", ZemEventFlag_CapsLock, ZemModifierKey_None, true},
        {"bits 21 and up, none", 0xFFFFFFFFFFE00000ull | 0xFFFF, ZemModifierKey_None, true},
        {"command, none", ZemEventFlag_Command, ZemModifierKey_None, false},
        {"shift+command, shift", ZemEventFlag_Shift | ZemEventFlag_Command, ZemModifierKey_Shift, true},
        {"option, option", ZemEventFlag_Option, ZemModifierKey_Option, true},
        {"command, command", ZemEventFlag_Command, ZemModifierKey_Command, true},
        {"nothing, any", 0, ZemModifierKey_Any, true},
        {"all, unknown key 1", ~0ull, 1, false},
        {"all, unknown key 32", ~0ull, 32, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZemModifierKey_doMacEventFlagsMatch(c.flags, c.key), c.matches) << c.id;
}

// Shift, lock, control, Mod1 and Mod4 each map to one event flag. Mod2, Mod3, Mod5 and the button
// bits map to nothing and must not leak into the result.
TEST(ZemInputEnumerations, XModifierStateBecomesEventFlags)
{
    // X.h: ShiftMask 1, LockMask 2, ControlMask 4, Mod1Mask 8, Mod2Mask 16 (number lock),
    // Mod3Mask 32, Mod4Mask 64, Mod5Mask 128, Button1Mask 256.
    struct Case {
        unsigned state;
        // The last row sets all eight modifier bits and five button bits, 0x1FFF in total, and
        // still expects just the five mapped flags.
        uint64_t flags;
    } cases[] = {
        {0, 0},
        {1, ZemEventFlag_Shift},
        {2, ZemEventFlag_CapsLock},
        {4, ZemEventFlag_Control},
        {8, ZemEventFlag_Option},
        {64, ZemEventFlag_Command},
        {16, 0},
        {32, 0},
        {128, 0},
        {256, 0},
        {1 | 4, ZemEventFlag_Shift | ZemEventFlag_Control},
        {0xFF | 0x1F00, ZemEventFlag_Shift | ZemEventFlag_CapsLock | ZemEventFlag_Control | ZemEventFlag_Option |
                            ZemEventFlag_Command},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZemModifierKey_getEventFlagsFromXState(c.state), c.flags) << c.state;
    // Alt with number lock on still matches option, and nothing else held matches none.
    EXPECT_TRUE(
        ZemModifierKey_doMacEventFlagsMatch(ZemModifierKey_getEventFlagsFromXState(8 | 16), ZemModifierKey_Option));
    // State 18 is caps lock plus number lock. The first becomes a flag that none ignores and the
    // second becomes no flag, so none still matches.
    EXPECT_TRUE(
        ZemModifierKey_doMacEventFlagsMatch(ZemModifierKey_getEventFlagsFromXState(2 | 16), ZemModifierKey_None));
}

}  // namespace
