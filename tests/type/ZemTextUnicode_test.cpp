// Text lengths, positions and cuts checked against ICU on random and adversarial UTF-8:
// invalid bytes, overlong forms, surrogates, characters outside the Basic Multilingual
// Plane and combining marks.
#include "type/ZemText.h"

#include "type/support/ScalarTestSupport.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <vector>

namespace {

class ZemTextUnicodeTest : public zemtest::HeapCheckedTest {};

// ICU's strict reading of NUL-terminated UTF-8: the UTF-16 units, or false when the bytes
// are not UTF-8.
bool icuUtf16(const std::string &s, std::u16string &out)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With no buffer this call just measures. ICU reports U_BUFFER_OVERFLOW_ERROR for any
    // non-empty valid text, so that code is expected here and other failures mean bad bytes. On
    // that early return out keeps its old contents, so callers must test the result before reading
    // it.
    u_strFromUTF8(nullptr, 0, &length, s.c_str(), -1, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    out.assign(static_cast<size_t>(length), u'\0');
    // ICU functions do nothing when handed a failed status, so the overflow left by the measuring
    // call has to be cleared before the real conversion.
    status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar *>(out.data()), length, nullptr, s.c_str(), -1, &status);
    // The buffer is exactly length units long, with no room for a terminator, so the
    // not-terminated warning is the normal ending.
    return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

bool icuValid(const std::string &s)
{
    std::u16string ignored;
    return icuUtf16(s, ignored);
}

// Whether the bytes are valid UTF-8 up to an unfinished last sequence.
bool icuValidPrefix(const std::string &s)
{
    if (icuValid(s))
        return true;
    // A UTF-8 sequence has at most four bytes, so three more can finish any started one. The
    // values for b1 include one that each lead byte accepts: 0xE0 needs at least 0xA0 next, 0xF0
    // at least 0x90, while 0xED and 0xF4 take 0x80. For example, a lone 0xF0 is completed by 90 80
    // 80, but 0xC0 by nothing.
    for (int tail = 1; tail <= 3; ++tail)
        for (unsigned char b1 : {0x80, 0x90, 0xA0, 0xBF})
            for (unsigned char b2 : {0x80, 0xBF})
                for (unsigned char b3 : {0x80, 0xBF}) {
                    std::string completed = s;
                    unsigned char bytes[] = {b1, b2, b3};
                    completed.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(tail));
                    if (icuValid(completed))
                        return true;
                }
    return false;
}

std::string utf8Of(const std::u16string &u)
{
    // A single UTF-16 unit needs at most three bytes and a surrogate pair four for its two units,
    // so three per unit is always enough. One CJK character and one pair make 3 units: 10 bytes
    // reserved, 7 kept by the resize below.
    std::string out(u.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar *>(u.data()),
                static_cast<int32_t>(u.size()), &status);
    // An unpaired surrogate would fail here, so callers must pass whole pairs, as randomUnits
    // builds them.
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string takeText(ZemText t)
{
    // The bytes are copied before the reference is given up, since t must not be read afterwards.
    // Null becomes an empty string, so a caller that cares about the difference has to test the
    // pointer first.
    std::string s = t ? t : "";
    ZemRetain(t);
    ZemRelease(t);
    return s;
}

// Random bytes drawn mostly from the places where decoders go wrong.
std::string randomBytes(std::mt19937 &random)
{
    static const unsigned char interesting[] = {'a',  'Z',  ' ',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                                0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                                0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFE, 0xFF};
    std::string s;
    size_t n = random() % 12;
    for (size_t i = 0; i < n; ++i) {
        // Two draws in three come from the table, the rest from 1 to 255. Zero never appears: ICU
        // and ZemText_length stop at the first NUL, while makeFromData is given the full size, and
        // the two would then see different input.
        unsigned char b =
            random() % 3 ? interesting[random() % sizeof interesting] : static_cast<unsigned char>(1 + random() % 255);
        s.push_back(static_cast<char>(b));
    }
    return s;
}

// Random valid text of ASCII, accented letters, combining marks, CJK and characters
// outside the Basic Multilingual Plane.
std::u16string randomUnits(std::mt19937 &random, size_t characters)
{
    static const UChar32 pool[] = {'a',    'b',    ',',     ' ',     0xE9,    0x301, 0x308, 0x4E2D,
                                   0xFF21, 0xFF76, 0x1F600, 0x10400, 0x1D11E, 0xDF,  0x130, 0xFB01};
    std::u16string u;
    for (size_t i = 0; i < characters; ++i) {
        UChar32 c = pool[random() % (sizeof pool / sizeof pool[0])];
        // Such a character takes two units, so the result can be longer than the characters
        // argument. U+1F600 is stored as D83D DE00.
        if (c > 0xFFFF) {
            u.push_back(static_cast<char16_t>(U16_LEAD(c)));
            u.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            u.push_back(static_cast<char16_t>(c));
        }
    }
    return u;
}

TEST_F(ZemTextUnicodeTest, AdversarialVectors)
{
    const char *vectors[] = {
        "\xC0\xAF",
        "\xE0\x80\xAF",
        "\xF0\x80\x80\xAF",
        "\xC1\xBF",  // overlong
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xED\xA0\xBD\xED\xB8\x80",  // surrogates, CESU-8
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80",  // beyond U+10FFFF
        "\xFE",
        "\xFF",
        "\x80",
        "\xBF\x80",  // stray bytes
        "\xE2\x82",
        "\xF0\x9F\x98",
        "a\xC3",  // unfinished
        "\xF4\x8F\xBF\xBF",
        "\xEF\xBF\xBF",
        "\xEF\xBB\xBF",
        "\xED\x9F\xBF",  // valid edges
        "\xEE\x80\x80",
        "\xC2\x80",
        "\xDF\xBF",
        "\xE0\xA0\x80",
        "\xF0\x90\x80\x80",
        "e\xCC\x81\xCC\x88",
        "\xE1\x84\x80\xE1\x85\xA1",  // combining, jamo
    };
    for (const char *v : vectors) {
        std::string s = v;
        std::u16string u;
        bool valid = icuUtf16(s, u);
        // Length counts UTF-16 units and is 0 for the whole text once any part is invalid: "a\xC3"
        // measures 0, not 1, and U+10FFFF measures 2.
        EXPECT_EQ(ZemText_length(v), valid ? u.size() : 0u) << zemtest::jsonTextOf(json_object_new_string(v));
        ZemText fromData = ZemText_makeFromData(reinterpret_cast<const unsigned char *>(v), s.size());
        // Construction is more lenient than measuring, as it accepts a sequence cut off at the
        // end. "\xE2\x82" has length 0 yet makes a text, while the overlong "\xC0\xAF" gives null.
        EXPECT_EQ(fromData != nullptr, icuValidPrefix(s)) << zemtest::jsonTextOf(json_object_new_string(v));
        takeText(fromData);
    }
}

TEST_F(ZemTextUnicodeTest, EveryShortByteSequenceMeasuresAsIcu)
{
    // Every one- and two-byte sequence, and every three-byte sequence that begins with a
    // lead byte.
    std::u16string u;
    std::string s;
    auto check = [&](const std::string &bytes) {
        bool valid = icuUtf16(bytes, u);
        uint64_t expected = valid ? u.size() : 0;
        // The message is built on a mismatch alone, because this runs for millions of sequences.
        // The false result lets ASSERT_TRUE in the test body stop at the first one.
        if (ZemText_length(bytes.c_str()) != expected) {
            ADD_FAILURE() << "length of " << zemtest::jsonTextOf(json_object_new_string(bytes.c_str()));
            return false;
        }
        return true;
    };
    for (int a = 1; a < 256; ++a) {
        s.assign(1, static_cast<char>(a));
        ASSERT_TRUE(check(s));
        for (int b = 1; b < 256; ++b) {
            s.assign({static_cast<char>(a), static_cast<char>(b)});
            ASSERT_TRUE(check(s));
            // Below 0xC0 the first byte is either a complete character or an error by itself, so a
            // third byte would add nothing new.
            if (a < 0xC0)
                continue;
            for (int c = 1; c < 256; ++c) {
                s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                ASSERT_TRUE(check(s));
            }
        }
    }
    // Four-byte sequences around every boundary of the four-byte forms.
    const int edges[] = {0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0};
    // The edges straddle the limits on the second byte: F0 8F is overlong and F0 90 is not, F4 8F
    // stays within U+10FFFF and F4 90 exceeds it.
    for (int a = 0xF0; a <= 0xF8; ++a)
        for (int b : edges)
            for (int c : edges)
                for (int d : edges) {
                    s.assign({char(a), char(b), char(c), char(d)});
                    ASSERT_TRUE(check(s));
                }
}

TEST_F(ZemTextUnicodeTest, RandomBytesMeasureAndValidateAsIcu)
{
    // The fixed seed yields the same sequence on every run, so the index printed on failure
    // identifies the input.
    std::mt19937 random(1234);
    std::u16string u;
    for (int i = 0; i < 100000; ++i) {
        std::string s = randomBytes(random);
        bool valid = icuUtf16(s, u);
        ASSERT_EQ(ZemText_length(s.c_str()), valid ? u.size() : 0u) << i;
        ZemText t = ZemText_makeFromData(reinterpret_cast<const unsigned char *>(s.data()), s.size());
        // Empty input must give null even though icuValidPrefix accepts it, hence the extra
        // condition.
        ASSERT_EQ(t != nullptr, !s.empty() && icuValidPrefix(s))
            << i << " " << zemtest::jsonTextOf(json_object_new_string(s.c_str())) << " " << s.size();
        if (t) {
            // An unfinished tail has to be kept byte for byte, neither dropped nor replaced.
            ASSERT_EQ(std::string(t), s);
        }
        takeText(t);
        uint64_t count = 0;
        uint32_t *values = ZemText_getUtf32Values(s.c_str(), &count);
        // Decoding is strict again: a text that makeFromData accepted with an unfinished tail
        // still yields null here, as does an empty one.
        if (valid && !u.empty()) {
            // Code points never outnumber UTF-16 units, so u.size() entries are enough. A pair
            // fills one entry, which is why count is compared with n and not with u.size().
            std::vector<UChar32> expected(u.size());
            int32_t n = 0;
            UErrorCode status = U_ZERO_ERROR;
            u_strToUTF32(expected.data(), static_cast<int32_t>(expected.size()), &n,
                         reinterpret_cast<const UChar *>(u.data()), static_cast<int32_t>(u.size()), &status);
            ASSERT_EQ(count, static_cast<uint64_t>(n));
            for (int32_t k = 0; k < n; ++k)
                ASSERT_EQ(values[k], static_cast<uint32_t>(expected[static_cast<size_t>(k)]));
        } else {
            ASSERT_EQ(values, nullptr);
        }
        // The caller owns the array. In the null case free does nothing.
        free(values);
    }
}

TEST_F(ZemTextUnicodeTest, PositionsAreUtf16PositionsFromOne)
{
    std::mt19937 random(99);
    for (int i = 0; i < 3000; ++i) {
        std::u16string before = randomUnits(random, random() % 8);
        std::u16string after = randomUnits(random, random() % 8);
        // The pool of randomUnits has no "#", so this is the sole occurrence and the first and
        // last searches must agree.
        std::string text = utf8Of(before) + "#" + utf8Of(after);
        // Positions count units, not bytes. After U+1F600 and U+00E9, "#" is at position 2 + 1 + 1
        // = 4, although six bytes precede it.
        uint64_t position = before.size() + 1;
        ASSERT_EQ(ZemText_length(text.c_str()), before.size() + 1 + after.size());
        ASSERT_EQ(ZemText_findFirstOccurrence(text.c_str(), "#", 1), position) << text;
        ASSERT_EQ(ZemText_findLastOccurrence(text.c_str(), "#"), position) << text;
        // The text after "#" may begin with a combining mark, and the cut must still return "#"
        // without it.
        ASSERT_EQ(takeText(ZemText_substring(text.c_str(), static_cast<int32_t>(position), 1)), "#");
        ASSERT_EQ(takeText(ZemText_removeAt(text.c_str(), static_cast<int32_t>(position), 1)),
                  utf8Of(before) + utf8Of(after));
        ASSERT_EQ(takeText(ZemText_insert(text.c_str(), static_cast<int32_t>(position), "@")),
                  utf8Of(before) + "@#" + utf8Of(after));
    }
}

// A cut result must be valid UTF-8 and a contiguous run of the source's units that covers
// the clamped request, widened by at most the other half of a pair at either end.
void expectRun(const std::u16string &source, const std::string &result, size_t begin, size_t end, const char *what)
{
    std::u16string got;
    ASSERT_TRUE(icuUtf16(result, got)) << what << ": invalid UTF-8";
    if (begin >= end) {
        ASSERT_TRUE(got.size() <= 1) << what;
        return;
    }
    // Begin and end are zero-based, end exclusive. For the units D83D DE00 0061, a request for 1
    // to 2 starts on a trail unit and widens to 0 to 2, and so does a request for 0 to 1, which
    // ends inside the pair.
    size_t from = begin > 0 && U16_IS_TRAIL(source[begin]) ? begin - 1 : begin;
    size_t to = end < source.size() && U16_IS_TRAIL(source[end]) ? end + 1 : end;
    ASSERT_EQ(got, source.substr(from, to - from)) << what;
}

TEST_F(ZemTextUnicodeTest, CutsNeverBreakSurrogatePairs)
{
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::u16string u = randomUnits(random, 1 + random() % 10);
        std::string text = utf8Of(u);
        int32_t total = static_cast<int32_t>(u.size());
        // Start and length both run from 0 to one past the unit count, so positions before and
        // after the text and empty requests all occur.
        int32_t start = static_cast<int32_t>(random() % (u.size() + 2));
        int32_t length = static_cast<int32_t>(random() % (u.size() + 2));

        std::string sub = takeText(ZemText_substring(text.c_str(), start, length));
        // Contents are compared just for a start inside the text and a positive length, since
        // start 0 would wrap around when start - 1 becomes a size_t. The end is clamped: 3 units,
        // start 3 and length 4 give the range 2 to 3.
        if (start >= 1 && start <= total && length > 0)
            expectRun(u, sub, static_cast<size_t>(start - 1),
                      std::min<size_t>(static_cast<size_t>(start - 1 + length), u.size()), "substring");

        std::string removed = takeText(ZemText_removeAt(text.c_str(), start, length));
        ASSERT_TRUE(icuValid(removed)) << "removeAt";

        std::string inserted = takeText(ZemText_insert(text.c_str(), start, "|"));
        ASSERT_TRUE(icuValid(inserted)) << "insert";
        // Exactly one unit is added whatever the start, so a position outside the text must still
        // insert, and one inside a pair must move off it to keep the result valid.
        ASSERT_EQ(ZemText_length(inserted.c_str()), u.size() + 1);

        ZemText source = ZemText_make(text.c_str());
        for (int32_t where : {0, 1}) {
            ZemText cut = ZemText_truncateWithEllipsis(source, length, where);
            std::u16string got;
            ASSERT_TRUE(icuUtf16(cut, got)) << "truncate";
            ASSERT_LE(got.size(), static_cast<size_t>(std::max(length, total)) + 1);
            // The call may return source itself, which the next round still needs and which is
            // given up after the loop. A distinct result is given up here.
            if (cut != source)
                takeText(cut);
        }
        takeText(source);

        size_t count = 0;
        ZemText *parts = ZemText_split(text.c_str(), "", true, &count);
        std::string joined;
        for (size_t k = 0; k < count; ++k) {
            ASSERT_TRUE(icuValid(parts[k])) << "split";
            // Each part is validated before takeText gives it up, and the array itself is freed
            // separately. An empty separator must lose nothing, so the joined parts equal the
            // text.
            joined += takeText(parts[k]);
        }
        free(parts);
        ASSERT_EQ(joined, text);
    }
}

}  // namespace
