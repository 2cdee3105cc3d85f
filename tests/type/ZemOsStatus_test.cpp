/*
 * Checks the text produced for an operating-system status code by running one table of codes
 * through a small helper. Table entries yield a message; other codes fall back to four quoted
 * characters or to signed decimal.
 */
#include "type/ZemOsStatus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Copies the returned buffer before freeing it. The result must not be null, because std::string
// cannot be built from a null pointer.
std::string text(int32_t status)
{
    char *t = ZemOsStatus_getText(status);
    std::string s = t;
    free(t);
    return s;
}

struct Case {
    const char *id;
    int32_t status;
    const char *expected;
};

TEST(ZemOsStatus, TextsOfKnownAndUnknownCodes)
{
    // The quoted form needs four printable bytes: 0x41424344 gives 'ABCD', while the 0x01 byte in
    // 0x41420143 forces decimal 1094844739.
    const Case cases[] = {
        {"no error", 0, "(no error)"},
        {"file not found", -43, "File not found"},
        {"graphics", 1011, "None available."},
        {"gap in graphics codes", 1005, "1005"},
        {"minus one", -1, "-1"},
        {"four characters in table", 0x77686174,
         "The function call failed while doing something that doesn't provide any error messages."},
        {"four characters not in table", 0x41424344, "'ABCD'"},
        {"negative outside table", -12345, "-12345"},
        {"high byte 128 or more", static_cast<int32_t>(0x80414243u), "-2143206845"},
        {"a non-printable byte", 0x41420143, "1094844739"},
        {"kept slip", 1684369017, "The function call failed because because access been suspended by the system."},
        {"kept trailing space", -67012, ".DS_Store files cannot be a symlink "},
        {"gap in code signing", -67038, "-67038"},
        {"smallest", INT32_MIN, "-2147483648"},
        {"launch services", -10660, "The app cannot be run when inside a Trash folder"},
        {"corevideo", -6661,
         "At least one of the arguments passed in is not valid. Either out of range or the wrong type."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(c.status), c.expected) << c.id;
}

}  // namespace
