// Display maker names: the telling rows, the ignored top bit, letters for unknown codes,
// and a table whose codes are unique and sorted.
#include "library/ZemPnpId.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string nameOf(unsigned short id)
{
    char *text = ZemPnpId_getString(id);
    std::string name = text ? text : "(null)";
    free(text);
    return name;
}

unsigned short idOf(const char *code)
{
    return (unsigned short)(((code[0] - 0x40) << 10) | ((code[1] - 0x40) << 5) | (code[2] - 0x40));
}

TEST(ZemPnpId, NamesAndLetters)
{
    struct Case {
        unsigned short id;
        const char *expected;
    } cases[] = {
        {0x10AC, "Dell Inc."},
        {0x0421, "Avolites Ltd"},
        {0x8421, "Avolites Ltd"},  // bit 15 ignored
        {0x90AC, "Dell Inc."},
        {0x6B5A, "Boca Research Inc"},
        {idOf("APP"), "Apple Computer Inc"},
        {idOf("PNP"), "Microsoft"},
        {idOf("AUO"), "DO NOT USE - AUO"},
        {idOf("ZZY"), "ZZY"},
        {0x0000, "@@@"},
        {0x8000, "@@@"},
        {0x7FFF, "___"},
        {(unsigned short)((27 << 10) | (28 << 5) | 29), "[\\]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nameOf(c.id), c.expected) << std::hex << c.id;
}

/// The C string at the start of `text` (up to its closing quote), escapes resolved.
std::string unescaped(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\') {
            out += text[i];
        } else if (isdigit((unsigned char)text[i + 1])) {
            out += (char)strtol(text.substr(i + 1, 3).c_str(), nullptr, 8);
            i += 3;
        } else {
            out += text[++i];
        }
    }
    return out;
}

TEST(ZemPnpId, TheCommittedTableHasUniqueSortedCodes)
{
    std::ifstream in(ZEM_SOURCE_DIR "/library/ZemPnpId_table.inc");
    ASSERT_TRUE(in.good());
    std::string line;
    std::set<std::string> codes;
    long previous = -1;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.rfind("{0x", 0) != 0)
            continue;
        long id = strtol(line.c_str() + 1, nullptr, 16);
        std::string code = line.substr(line.find('"') + 1, 3);
        EXPECT_GT(id, previous) << line;
        EXPECT_EQ(id, idOf(code.c_str())) << line;
        EXPECT_TRUE(codes.insert(code).second) << "repeated " << code;
        // Every row is found by its own id.
        EXPECT_EQ(nameOf((unsigned short)id), unescaped(line.substr(line.find('"', line.find('"') + 5) + 1))) << line;
        previous = id;
        ++rows;
    }
    EXPECT_GT(rows, 2000);
}

}  // namespace
