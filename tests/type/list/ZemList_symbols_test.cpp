// Every exported C name of the instantiated list modules can be found by name in the
// process (the composition and other modules look them up that way); list types without
// an element order export none of the four order operations.
#include "type/list/ZemList_ZemReal.h"
#include "type/list/ZemList_ZemTime.h"
#include "type/list/ZemList_ZemTimeUnit.h"
#include "type/list/ZemList_ZemUrl.h"
#include "type/list/ZemList_ZemUuid.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The operations every list type has, with "%" standing for the element type.
const char *const kOperations[] = {
    "ZemListCreate_%",           "ZemListCreateWithCount_%", "ZemListCopy_%",
    "ZemListDestroy_%",          "ZemList_%_retain",         "ZemList_%_release",
    "ZemListGetCount_%",         "ZemListGetData_%",         "ZemListForeach_%",
    "ZemListRemoveFirstValue_%", "ZemListRemoveLastValue_%", "ZemListRemoveAll_%",
    "ZemListRemoveValue_%",      "ZemListGetValue_%",        "ZemListSetValue_%",
    "ZemListInsertValue_%",      "ZemListAppendValue_%",     "ZemListPrependValue_%",
    "ZemListExchangeValues_%",   "ZemListReverse_%",         "ZemListShuffle_%",
    "ZemListSubset_%",           "ZemList_%_makeFromJson",   "ZemList_%_getJson",
    "ZemList_%_makeFromString",  "ZemList_%_getString",      "ZemList_%_getSummary",
    "ZemList_%__moduleDetails",
};
// These names stand apart from kOperations because their presence depends on the element type: the
// test wants them found for an ordered type and not found for the others.
const char *const kOrderOperations[] = {"ZemListSort_%", "ZemListRemoveDuplicates_%", "ZemList_%_areEqual",
                                        "ZemList_%_isLessThan"};

struct ListType {
    const char *element;
    // Selects the expected result for the four names in kOrderOperations; the names in kOperations
    // must be found whatever this says.
    bool ordered;
};
const ListType kListTypes[] = {
    {"ZemBoolean", true},      {"ZemInteger", true},      {"ZemReal", true},        {"ZemText", true},
    {"ZemTextCase", false},    {"ZemUrl", true},          {"ZemUuid", false},       {"ZemTime", true},
    {"ZemTimeUnit", true},     {"ZemCursor", false},      {"ZemInteraction", true}, {"ZemInteractionType", false},
    {"ZemModifierKey", false}, {"ZemMouseButton", false}, {"ZemScreen", true},      {"ZemWindowProperty", false},
};

// Fills in the one placeholder: "ZemListSort_%" with "ZemUrl" gives "ZemListSort_ZemUrl". A
// pattern without "%" makes find return npos, and replace then throws std::out_of_range.
std::string nameOf(const char *pattern, const char *element)
{
    std::string name = pattern;
    name.replace(name.find('%'), 1, element);
    return name;
}

TEST(ListSymbols, EveryOperationOfEveryInstantiatedListIsExported)
{
    // One direct call keeps the library among the executable's needed libraries.
    ASSERT_EQ(ZemListGetCount_ZemReal(nullptr) + ZemListGetCount_ZemUrl(nullptr) + ZemListGetCount_ZemUuid(nullptr) +
                  ZemListGetCount_ZemTime(nullptr) + ZemListGetCount_ZemTimeUnit(nullptr),
              0u);
    // A null path gives a handle for the running program, so dlsym searches the executable and the
    // libraries loaded with it. No library file has to be named here.
    void *self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr) << dlerror();
    int checked = 0;
    for (const ListType &type : kListTypes) {
        for (const char *op : kOperations) {
            const std::string name = nameOf(op, type.element);
            // EXPECT instead of ASSERT lets the loop go on, so one run reports each missing name.
            EXPECT_NE(dlsym(self, name.c_str()), nullptr) << name;
            ++checked;
        }
        for (const char *op : kOrderOperations) {
            const std::string name = nameOf(op, type.element);
            // Checks both directions: a missing name fails for an ordered type, and a present one
            // fails for an unordered type.
            EXPECT_EQ(dlsym(self, name.c_str()) != nullptr, type.ordered) << name;
            ++checked;
        }
    }
    // 32 is the 28 entries of kOperations plus the 4 of kOrderOperations, so 16 types give 512
    // checks. A new operation in either table needs this number raised.
    EXPECT_EQ(checked, int(sizeof kListTypes / sizeof *kListTypes) * 32);
    dlclose(self);
}

TEST(ListSymbols, ModuleDescriptionIsAPointerToText)
{
    void *self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    // dlsym returns the address of the variable, and the variable itself holds a pointer to the
    // text. Hence the extra level of indirection and the dereference below.
    auto details = static_cast<const char *const *>(dlsym(self, "ZemList_ZemReal__moduleDetails"));
    ASSERT_NE(details, nullptr);
    // rfind with start 0 can match only at index 0, which makes this a prefix test. The rest of
    // the description may change freely.
    EXPECT_EQ(std::string(*details).rfind("{\"title\":\"List of ZemReal elements\"", 0), 0u);
    dlclose(self);
}

}  // namespace
