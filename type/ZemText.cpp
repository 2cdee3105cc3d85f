/*
 * Makes, measures, cuts, joins, searches, compares and re-cases NUL-terminated UTF-8 strings.
 * Positions in the editing and search functions are 1-based and count UTF-16 units, so these
 * functions decode the bytes into units, work on those, and encode the result through makeText,
 * which registers a new block. Cuts that would split a surrogate pair are moved to one end of it.
 * Search and equality compare normalised forms, while splitting compares raw units. Some functions
 * hand back an argument itself instead of a new text, so a caller must compare pointers before
 * discarding a result.
 */
#include "type/ZemText.h"

#include "platform/ZemHeap.h"
#include "type/ZemReal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemInteger.h"
#include "type/list/ZemList_ZemText.h"

#include <json-c/json.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <fnmatch.h>
#include <locale.h>
#include <regex.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

const char *ZemText__moduleDetails =
    "{\"title\":\"Text\",\"description\":\"A Unicode (UTF-8) text string.\","
    "\"keywords\":[\"char *\",\"character\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"Carbon.framework\",\"ZemInteger\",\"ZemReal\",\"ZemTextCase\","
    "\"ZemList_ZemInteger\",\"ZemList_ZemText\",]}";

namespace {

// ---- UTF-8 validation ----

// Bjoern Hoehrmann's flexible and economical UTF-8 decoder: 256 byte classes, then the
// transitions, 16 per state; state 0 accepts, state 1 rejects.
// clang-format off
const uint8_t utf8d[] = {
    // byte classes
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, // 00..1f
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, // 20..3f
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, // 40..5f
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, // 60..7f
    1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9, // 80..9f
    7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7, // a0..bf
    8,8,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2, // c0..df
    0xa,0x3,0x3,0x3,0x3,0x3,0x3,0x3,0x3,0x3,0x3,0x3,0x3,0x4,0x3,0x3, // e0..ef
    0xb,0x6,0x6,0x6,0x5,0x8,0x8,0x8,0x8,0x8,0x8,0x8,0x8,0x8,0x8,0x8, // f0..ff
    // transitions
    0x0,0x1,0x2,0x3,0x5,0x8,0x7,0x1,0x1,0x1,0x4,0x6,0x1,0x1,0x1,0x1, // s0
    1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,                                 // s1
    1,0,1,1,1,1,1,0,1,0,1,1,1,1,1,1,                                 // s2
    1,2,1,1,1,1,1,2,1,2,1,1,1,1,1,1,                                 // s3
    1,1,1,1,1,1,1,2,1,1,1,1,1,1,1,1,                                 // s4
    1,2,1,1,1,1,1,1,1,2,1,1,1,1,1,1,                                 // s5
    1,1,1,1,1,1,1,3,1,3,1,1,1,1,1,1,                                 // s6
    1,3,1,1,1,1,1,3,1,3,1,1,1,1,1,1,                                 // s7
    1,3,1,1,1,1,1,1,1,1,1,1,1,1,1,1,                                 // s8
};
// clang-format on

constexpr uint32_t kAccept = 0;
// The transition row of this state holds only 1s, so a rejected sequence can never become accepted
// again; callers stop at the first reject.
constexpr uint32_t kReject = 1;

// Feeds one byte to the decoder. The code point is complete only when the returned state is
// kAccept; before that it holds just the bits gathered so far. Start with both values at 0 and
// keep them between calls.
inline uint32_t decodeStep(uint32_t &state, uint32_t &codePoint, uint8_t byte)
{
    uint32_t type = utf8d[byte];
    // A lead byte keeps only its payload bits, and each continuation byte shifts in six more. For
    // the bytes C3 A9 the lead leaves 3, then (3 << 6) | 0x29 gives 0xE9, which is é.
    codePoint = state != kAccept ? (byte & 0x3fu) | (codePoint << 6) : (0xffu >> type) & byte;
    state = utf8d[256 + state * 16 + type];
    return state;
}

// True for empty input as well, so callers take their ASCII shortcut for an empty text.
bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decodes UTF-8 into UTF-16 units; false for text that is not valid UTF-8 (an unfinished
// sequence at the end included).
bool toUtf16(std::string_view s, std::u16string &out)
{
    out.clear();
    // The byte count is an upper bound for the units: sequences of one to three bytes give one
    // unit and those of four bytes give two.
    out.reserve(s.size());
    uint32_t state = kAccept, codePoint = 0;
    for (unsigned char byte : s) {
        // On failure `out` keeps the units decoded so far, so callers must look at the result
        // before using them.
        if (decodeStep(state, codePoint, byte) == kReject)
            return false;
        if (state != kAccept)
            continue;
        // Code points from 0x10000 up do not fit one unit and are stored as a lead and trail
        // surrogate, which is why lengths count them as 2.
        if (codePoint < 0x10000) {
            out.push_back(static_cast<char16_t>(codePoint));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(codePoint)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(codePoint)));
        }
    }
    return state == kAccept;
}

// Appends one code point in one to four bytes, without checking it: callers must first replace
// surrogates and values above 0x10FFFF. For U+20AC the three-byte branch writes E2 82 AC.
void appendUtf8(std::string &out, UChar32 c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

// Encodes UTF-16 units as UTF-8. A lone surrogate (which no cut of this module leaves)
// becomes U+FFFD, so the result is always valid UTF-8.
std::string toUtf8(const char16_t *units, size_t count)
{
    std::string out;
    // Only a starting size: non-ASCII units need more bytes than this, and the string then grows
    // by itself.
    out.reserve(count);
    for (size_t i = 0; i < count;) {
        UChar32 c;
        U16_NEXT(units, i, count, c);
        appendUtf8(out, U_IS_SURROGATE(c) ? 0xfffd : c);
    }
    return out;
}

std::string toUtf8(const icu::UnicodeString &s)
{
    return toUtf8(reinterpret_cast<const char16_t *>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// Treats null as empty, so functions that must tell the two apart test the pointer before calling
// this. The view ends at the first zero byte and borrows the text's memory.
std::string_view view(ZemText t)
{
    return t ? std::string_view(t) : std::string_view();
}

// ---- making texts ----

ZemText registered(char *block)
{
    // `free` is handed over with the block, so only memory from malloc may be passed in here.
    ZemRegisterF(block, free, "type/ZemText", __LINE__, "ZemText_make", "text");
    return block;
}

// Copies the bytes into a new registered text without checking that they are UTF-8. It never
// returns null, because running out of memory ends the process; callers rely on that and do not
// test the result.
ZemText makeText(std::string_view bytes)
{
    char *block = static_cast<char *>(malloc(bytes.size() + 1));
    if (!block) {
        ZemLog("type/ZemText", __LINE__, __func__, "Out of memory for a text of %zu bytes", bytes.size());
        abort();
    }
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        memcpy(block, bytes.data(), bytes.size());
    block[bytes.size()] = '\0';
    return registered(block);
}

// Takes the 0-based range from `begin` up to but not including `end`. Callers snap both offsets
// first, since half a surrogate pair would be encoded as U+FFFD.
ZemText makeText(const std::u16string &units, size_t begin, size_t end)
{
    return makeText(toUtf8(units.data() + begin, end - begin));
}

// Frees a temporary text of this module (one that nobody else holds).
void discard(ZemText t)
{
    ZemRetain(t);
    ZemRelease(t);
}

// ---- cuts at character boundaries ----

// Moves a cut at `offset` (0-based, in units) that falls between the two halves of a
// surrogate pair to the start of that pair.
size_t snapDown(const std::u16string &u, size_t offset)
{
    // Offsets at either end of the text have no pair around them, and testing them first keeps
    // both index reads in range. In "a😀b" the units are a, lead, trail, b: offset 2 becomes 1 here
    // and 3 in snapUp.
    if (offset > 0 && offset < u.size() && U16_IS_TRAIL(u[offset]) && U16_IS_LEAD(u[offset - 1]))
        return offset - 1;
    return offset;
}

// The same, to the end of the pair.
size_t snapUp(const std::u16string &u, size_t offset)
{
    if (offset > 0 && offset < u.size() && U16_IS_TRAIL(u[offset]) && U16_IS_LEAD(u[offset - 1]))
        return offset + 1;
    return offset;
}

// ---- comparison ----

const icu::Normalizer2 *nfd()
{
    // ICU owns the returned instance, so it must not be deleted.
    UErrorCode status = U_ZERO_ERROR;
    return icu::Normalizer2::getNFDInstance(status);
}

const icu::Normalizer2 *nfkd()
{
    UErrorCode status = U_ZERO_ERROR;
    return icu::Normalizer2::getNFKDInstance(status);
}

// The form in which texts compare: full-width and half-width forms replaced by their
// ordinary characters, then canonically decomposed, so that equivalent texts are equal.
icu::UnicodeString comparisonForm(const char16_t *units, size_t count, bool foldCase)
{
    // Passing `false` makes the string a read-only alias of the caller's units instead of a copy,
    // so the units must outlive this object.
    icu::UnicodeString source(false, reinterpret_cast<const UChar *>(units), static_cast<int32_t>(count));
    icu::UnicodeString widthFolded;
    for (int32_t i = 0; i < source.length();) {
        UChar32 c = source.char32At(i);
        int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        // Only width variants take the compatibility mapping. Full-width "Ａ" therefore equals "A",
        // while other compatibility characters, such as the ligature "ﬁ", stay different from
        // their plain spelling.
        if (type == U_DT_WIDE || type == U_DT_NARROW) {
            UErrorCode status = U_ZERO_ERROR;
            widthFolded.append(nfkd()->normalize(icu::UnicodeString(c), status));
        } else {
            widthFolded.append(c);
        }
        i += U16_LENGTH(c);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = nfd()->normalize(widthFolded, status);
    if (foldCase) {
        result.foldCase();
        // Case folding can leave text that is no longer fully decomposed, so it is normalised once
        // more; otherwise equivalent texts could differ here.
        result = nfd()->normalize(result, status);
    }
    return result;
}

// Compares two valid texts in their comparison forms: <0, 0 or >0.
int compareUnits(const char16_t *a, size_t aCount, const char16_t *b, size_t bCount, bool foldCase)
{
    // The order is that of the UTF-16 code units in the normalised forms, not a language's
    // dictionary order: "Z" sorts before "a" unless case is folded.
    return comparisonForm(a, aCount, foldCase).compare(comparisonForm(b, bCount, foldCase));
}

// A decoded text with its verdict. When `valid` is false, `units` may hold the part before the bad
// byte and must not be taken for the text.
struct Converted {
    bool valid;
    std::u16string units;
};

// A null text converts like an empty one, giving a valid result without units.
Converted convert(ZemText t)
{
    Converted c;
    c.valid = toUtf16(view(t), c.units);
    return c;
}

// The three-way comparison of two non-null texts; `comparable` is false when either is not
// valid UTF-8.
int compareTexts(ZemText a, ZemText b, bool foldCase, bool &comparable)
{
    std::string_view va = view(a), vb = view(b);
    // ASCII text is its own comparison form, so comparing the bytes gives the same order without
    // decoding or normalising. Folding case would change the letters, so it always takes the long
    // way.
    if (!foldCase && isAscii(va) && isAscii(vb)) {
        comparable = true;
        return va.compare(vb);
    }
    Converted ca = convert(a), cb = convert(b);
    comparable = ca.valid && cb.valid;
    if (!comparable)
        return 0;
    return compareUnits(ca.units.data(), ca.units.size(), cb.units.data(), cb.units.size(), foldCase);
}

// ---- search ----

// Finds the needle at every candidate position in ascending order, calling `found` with
// each 1-based position until it answers false. Candidates compare as ZemText_areEqual does.
template <typename Found>
void forEachOccurrence(const std::u16string &text, const std::u16string &needle, size_t first, Found found)
{
    // Each candidate is exactly as many units long as the needle. A one-unit "é" is therefore
    // compared with single units only, and does not match an "e" followed by a separate accent.
    size_t m = needle.size();
    if (m == 0 || m > text.size())
        return;
    // When both sides are plain ASCII, no candidate needs normalising and a direct unit comparison
    // is enough. One non-ASCII unit in either text switches this off for the whole search.
    bool literal = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }) &&
                   std::all_of(needle.begin(), needle.end(), [](char16_t c) { return c < 0x80; });
    icu::UnicodeString needleForm;
    if (!literal)
        needleForm = comparisonForm(needle.data(), m, false);
    auto isAsciiRun = [](const char16_t *units, size_t count) {
        return std::all_of(units, units + count, [](char16_t c) { return c < 0x80; });
    };
    // A `first` of 0 counts as 1. The last candidate ends on the last unit: with 5 units of text
    // and a needle of 2, p runs up to 4. Since p moves by one, overlapping matches are all
    // reported.
    for (size_t p = std::max<size_t>(first, 1); p + m - 1 <= text.size(); ++p) {
        const char16_t *candidate = text.data() + p - 1;
        bool match;
        if (literal) {
            match = text.compare(p - 1, m, needle) == 0;
        } else if (isAsciiRun(candidate, m)) {
            // An ASCII run is its own comparison form.
            match = needleForm.compare(0, needleForm.length(), candidate, 0, static_cast<int32_t>(m)) == 0;
        } else {
            match = comparisonForm(candidate, m, false) == needleForm;
        }
        if (match && !found(p))
            return;
    }
}

// ---- locale for wildcard matching ----

// The UTF-8 locale that wildcard matching runs in, made once and never freed.
locale_t wildcardLocale()
{
    // The initialiser runs once even when several threads arrive together. Names are tried in
    // order and the first that the system has is kept; if there is none the result is null, and
    // ThreadLocaleScope then leaves the thread's locale alone.
    static locale_t locale = [] {
        for (const char *name : {"en_US.UTF-8", "C.UTF-8"}) {
            locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
            if (l)
                return l;
        }
        return static_cast<locale_t>(nullptr);
    }();
    return locale;
}

// Switches the calling thread's locale for its lifetime and restores the previous one.
class ThreadLocaleScope {
public:
    // uselocale affects the calling thread only and returns the locale that was in force, which
    // the destructor puts back. A null `previous_` means that nothing was switched and nothing
    // needs restoring.
    explicit ThreadLocaleScope(locale_t locale) : previous_(locale ? uselocale(locale) : static_cast<locale_t>(nullptr))
    {
    }
    ~ThreadLocaleScope()
    {
        if (previous_)
            uselocale(previous_);
    }
    // A copy would restore the previous locale a second time, possibly after someone else has
    // changed it.
    ThreadLocaleScope(const ThreadLocaleScope &) = delete;
    ThreadLocaleScope &operator=(const ThreadLocaleScope &) = delete;

private:
    locale_t previous_;
};

// Does not depend on the locale and accepts ASCII bytes only. Bytes of multi-byte characters are
// all 0x80 or higher, so a caller that strips single bytes cannot cut into such a character.
bool isAsciiSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// ---- protocol ----

ZemText ZemText_makeFromJson(json_object *js)
{
    // A null `js` also fails this test, since json-c treats a null pointer as the JSON null.
    if (!json_object_is_type(js, json_type_string))
        return nullptr;
    // The string returned by json-c belongs to `js`, so the text has to be a copy that can outlive
    // it.
    return ZemText_make(json_object_get_string(js));
}

// A null text gives a null pointer, which json-c uses for the JSON null. Otherwise the new object
// holds its own copy of the string, and the caller owns the reference.
json_object *ZemText_getJson(const ZemText value)
{
    return value ? json_object_new_string(value) : nullptr;
}

// Builds a short HTML rendering. Both return paths give a plain malloc block that is not
// registered, so the caller releases it with free and not with ZemText_release.
char *ZemText_getSummary(const ZemText value)
{
    if (ZemText_isEmpty(value))
        return strdup("<code>&#0;</code>");
    // Shortening comes before escaping; the other way round, the cut could fall inside an entity
    // such as "&amp;". The non-zero last argument keeps the start of the text.
    ZemText truncated = ZemText_truncateWithEllipsis(value, 1024, 1);
    std::string escaped;
    for (char c : view(truncated)) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else
            escaped += c;
    }
    // A text that is short enough comes back as `value` itself, which belongs to the caller and
    // must not be discarded here.
    if (truncated != value)
        discard(truncated);
    return ZemText_format("<code>%s</code>", escaped.c_str());
}

ZemText ZemText_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemText>(str, ZemText_makeFromJson);
}

char *ZemText_getString(const ZemText value)
{
    return zem::internal::jsonText(value, ZemText_getJson);
}

void ZemText_retain(ZemText value)
{
    ZemRetain(value);
}

void ZemText_release(ZemText value)
{
    ZemRelease(value);
}

// ---- makers ----

ZemText ZemText_make(const char *unquotedString)
{
    return makeText(view(unquotedString));
}

// The limit counts bytes, not characters. Reading stops at the first zero byte or at the limit, so
// the data need not be terminated. Missing data gives an empty text.
ZemText ZemText_makeWithMaxLength(const void *data, const size_t maxLength)
{
    if (!data || maxLength == 0)
        return makeText({});
    const char *bytes = static_cast<const char *>(data);
    return makeText(std::string_view(bytes, strnlen(bytes, maxLength)));
}

// Unlike ZemText_makeWithMaxLength, this answers null for missing data and for bytes the decoder
// rejects. Checking ends at the first zero byte, where the copy ends too, so bytes after it have
// no influence.
ZemText ZemText_makeFromData(const unsigned char *data, const unsigned long size)
{
    if (!data || size == 0)
        return nullptr;
    uint32_t state = kAccept, codePoint = 0;
    for (unsigned long i = 0; i < size && data[i] != 0; ++i)
        if (decodeStep(state, codePoint, data[i]) == kReject)
            return nullptr;
    return ZemText_makeWithMaxLength(data, size);
}

// Null data gives an empty text. Every value that is not a character becomes a question mark, so
// one bad value does not lose the rest.
ZemText ZemText_makeFromUtf32(const uint32_t *data, size_t size)
{
    std::string out;
    for (size_t i = 0; data && i < size; ++i) {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(data + i);
        // The bytes are put together in little-endian order whatever the machine's own order: 41
        // 00 00 00 is "A". The top byte is widened to unsigned first, because shifting it by 24 as
        // an int could overflow.
        UChar32 c = static_cast<UChar32>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24));
        // Values with the top bit set turn negative in UChar32, hence the test below zero.
        // appendUtf8 does no checking of its own.
        appendUtf8(out, (c < 0 || c > 0x10ffff || U_IS_SURROGATE(c)) ? '?' : c);
    }
    return makeText(out);
}

ZemText ZemText_makeFromMacRoman(const char *data)
{
    if (!data)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // The smart pointer closes the converter on every return below.
    std::unique_ptr<UConverter, void (*)(UConverter *)> converter(ucnv_open("macintosh", &status), ucnv_close);
    if (U_FAILURE(status))
        return nullptr;
    icu::UnicodeString s(data, static_cast<int32_t>(strlen(data)), converter.get(), status);
    if (U_FAILURE(status))
        return nullptr;
    return makeText(toUtf8(s));
}

// ---- queries ----

uint64_t ZemText_length(const ZemText string)
{
    std::string_view s = view(string);
    if (isAscii(s))
        return s.size();
    uint32_t state = kAccept, codePoint = 0;
    uint64_t units = 0;
    for (unsigned char byte : s) {
        if (decodeStep(state, codePoint, byte) == kReject)
            return 0;
        if (state == kAccept)
            units += codePoint < 0x10000 ? 1 : 2;
    }
    return state == kAccept ? units : 0;
}

// Leaves out the terminating zero and, unlike ZemText_length, does not depend on the bytes being
// valid UTF-8.
uint64_t ZemText_byteCount(const ZemText string)
{
    return view(string).size();
}

bool ZemText_isEmpty(const ZemText string)
{
    return !string || !*string;
}

bool ZemText_isPopulated(const ZemText string)
{
    return !ZemText_isEmpty(string);
}

// Returns one value per code point, so "a😀" gives two although its length is 3. The count is set
// to 0 first and stays so whenever null is returned: for empty, null or invalid text and when
// memory runs out. The array is a plain malloc block for the caller to free.
uint32_t *ZemText_getUtf32Values(const ZemText text, uint64_t *outUtf32Count)
{
    *outUtf32Count = 0;
    Converted c = convert(text);
    if (!c.valid || c.units.empty())
        return nullptr;
    std::vector<uint32_t> values;
    for (size_t i = 0; i < c.units.size();) {
        UChar32 cp;
        U16_NEXT(c.units.data(), i, c.units.size(), cp);
        values.push_back(static_cast<uint32_t>(cp));
    }
    uint32_t *array = static_cast<uint32_t *>(malloc(values.size() * sizeof(uint32_t)));
    if (!array)
        return nullptr;
    std::copy(values.begin(), values.end(), array);
    *outUtf32Count = values.size();
    return array;
}

// ---- editing ----

ZemText ZemText_substring(const ZemText string, int32_t startIndex, int32_t length)
{
    if (!string)
        return makeText({});
    Converted c = convert(string);
    int64_t total = c.valid ? static_cast<int64_t>(c.units.size()) : 0;
    // The sums below are done in 64 bits, since a start and a length near the int32_t limits would
    // overflow when added.
    int64_t start = startIndex, count = length;
    if (start > total)
        return makeText({});
    if (start < 1) {
        // Positions before the text use up length without giving characters. For "Hello" with
        // start -1 and length 4, the count becomes 4 - 1 - 1 = 2 from position 1, giving "He".
        count = count + start - 1;
        start = 1;
    }
    if (count <= 0)
        return makeText({});
    // Limits the range to the end of the text: "Hello" from 4 with length 10 keeps 5 - 4 + 1 = 2
    // units, "lo".
    if (start + count - 1 > total)
        count = total - start + 1;
    // The two ends snap outwards, so a range that touches half a surrogate pair takes in the whole
    // character and the result can be longer than asked for.
    size_t begin = snapDown(c.units, static_cast<size_t>(start - 1));
    size_t end = snapUp(c.units, static_cast<size_t>(start - 1 + count));
    return makeText(c.units, begin, end);
}

// Null only for a count of 0. Null and invalid texts in the array are skipped, and if all are
// skipped the result is an empty text.
ZemText ZemText_append(ZemText *texts, unsigned long textsCount)
{
    if (textsCount == 0)
        return nullptr;
    std::string joined;
    // Serves only as the target of the validity check; the joined result is made of the original
    // bytes.
    std::u16string scratch;
    for (unsigned long i = 0; i < textsCount; ++i)
        if (texts[i] && toUtf16(texts[i], scratch))
            joined += texts[i];
    return makeText(joined);
}

// With parts "a", "", "b" and separator "-", the result is "a--b" when empty parts are included
// and "a-b" when not. A null part counts as empty. If the list is empty or no part is left, the
// result is null.
ZemText ZemText_appendWithSeparator(ZemList_ZemText texts, ZemText separator, bool includeEmptyParts)
{
    uint64_t count = ZemListGetCount_ZemText(texts);
    if (count == 0)
        return nullptr;
    const ZemText *items = ZemListGetData_ZemText(texts);
    std::vector<ZemText> pieces;
    for (uint64_t i = 0; i < count; ++i) {
        if (!includeEmptyParts && ZemText_isEmpty(items[i]))
            continue;
        // The separator goes in front of every kept part but the first, so dropped parts leave
        // neither doubled nor dangling separators.
        if (!pieces.empty())
            pieces.push_back(separator);
        pieces.push_back(items[i]);
    }
    return ZemText_append(pieces.data(), pieces.size());
}

// Returns a malloc array of newly made texts, or null for null or invalid input. `partsCount` is
// written only along with a non-null result, so do not read it otherwise.
ZemText *ZemText_split(ZemText text, ZemText separator, bool includeEmptyParts, size_t *partsCount)
{
    if (!text || !separator)
        return nullptr;
    Converted t = convert(text), sep = convert(separator);
    if (!t.valid || !sep.valid)
        return nullptr;
    std::vector<ZemText> parts;
    const std::u16string &u = t.units;
    size_t total = u.size(), m = sep.units.size();
    if (m == 0) {
        // One part per character: a surrogate pair stays whole.
        for (size_t i = 0; i < total;) {
            size_t next = snapUp(u, i + 1);
            parts.push_back(makeText(u, i, next));
            i = next;
        }
    } else if (total > 0) {
        size_t b = 0;  // 0-based start of the current part
        bool endsWithSeparator = false;
        while (b < total) {
            // Compares raw units without normalising, so an equivalent but differently composed
            // separator is not found, unlike in ZemText_replace.
            size_t d = u.find(sep.units, b);
            bool found = d != std::u16string::npos;
            if (!found)
                d = total;
            if (d > b || includeEmptyParts)
                parts.push_back(makeText(u, b, d));
            // Remembers that the text stopped exactly at a separator, where the loop ends before
            // it can add the empty part behind it. For "a,b," the second comma is at 3 and 3 + 1
            // == 4, so a third, empty part follows if such parts are wanted.
            endsWithSeparator = found && d + m == total;
            // Without a further separator d equals `total`, so this moves past the end and
            // finishes the loop.
            b = d + m;
        }
        if (includeEmptyParts && endsWithSeparator)
            parts.push_back(makeText({}));
    }
    // At least one slot is allocated because malloc(0) may return null, which would make a result
    // with no parts look like a failure.
    ZemText *array = static_cast<ZemText *>(malloc(std::max<size_t>(parts.size(), 1) * sizeof(ZemText)));
    if (!array) {
        for (ZemText p : parts)
            discard(p);
        return nullptr;
    }
    std::copy(parts.begin(), parts.end(), array);
    *partsCount = parts.size();
    return array;
}

// Puts the new text in front of the character at the 1-based position. If one argument is null the
// other is returned itself, not as a copy; otherwise the result is a new text.
ZemText ZemText_insert(const ZemText string, int32_t position, const ZemText newText)
{
    if (!newText)
        return string;
    if (!string)
        return newText;
    Converted c = convert(string);
    int64_t total = c.valid ? static_cast<int64_t>(c.units.size()) : 0;
    // An invalid string has a total of 0, so it is caught by this test or the next and its bytes
    // are joined whole; the partly decoded units are never used.
    if (position > total)
        return makeText(std::string(string) + newText);
    if (position <= 1)
        return makeText(std::string(newText) + string);
    // For "abc" and position 2 the cut is 1, giving "a" + new + "bc". A position inside a
    // surrogate pair moves the insertion in front of that character.
    size_t cut = snapDown(c.units, static_cast<size_t>(position - 1));
    return makeText(toUtf8(c.units.data(), cut) + newText + toUtf8(c.units.data() + cut, c.units.size() - cut));
}

// Limits the range as ZemText_substring does, then joins what lies on both sides: "Hello" with
// start 2 and length 3 cuts at 1 and 4 and gives "Ho".
ZemText ZemText_removeAt(const ZemText string, int32_t startIndex, int32_t length)
{
    Converted c = convert(string);
    int64_t total = c.valid ? static_cast<int64_t>(c.units.size()) : 0;
    int64_t start = startIndex, count = length;
    if (start < 1) {
        count = count + start - 1;
        start = 1;
    }
    // With nothing to remove the result is still a new text. An invalid string has a total of 0
    // and always ends here, copied unchanged.
    if (start > total || count <= 0)
        return makeText(view(string));
    size_t begin = snapDown(c.units, static_cast<size_t>(start - 1));
    size_t end = snapUp(c.units, static_cast<size_t>(std::min(start - 1 + count, total)));
    return makeText(toUtf8(c.units.data(), begin) + toUtf8(c.units.data() + end, c.units.size() - end));
}

// Finds canonically equivalent spellings but, unlike the search functions, does not fold widths. A
// null replacement deletes the matches. When there is nothing to find or a text is invalid,
// `string` itself is returned, not a copy.
ZemText ZemText_replace(const ZemText string, const ZemText stringToFind, const ZemText replacement)
{
    if (!string)
        return nullptr;
    if (!stringToFind)
        return string;
    Converted text = convert(string), find = convert(stringToFind), with = convert(replacement);
    if (!text.valid || !find.valid || (replacement && !with.valid))
        return string;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString needle =
        nfd()->normalize(icu::UnicodeString(false, reinterpret_cast<const UChar *>(find.units.data()),
                                            static_cast<int32_t>(find.units.size())),
                         status);
    if (needle.isEmpty())
        return makeText(view(string));

    // Cut the text into normalisation segments (no character of one segment interacts with
    // another under decomposition), so that the decomposed text is the concatenation of
    // the decomposed segments and a match that begins and ends at segment starts maps back
    // to a range of the original text.
    const std::u16string &u = text.units;
    std::vector<size_t> starts;      // segment starts in the original units, then the end
    std::vector<int32_t> nfdStarts;  // the same in the decomposed text
    icu::UnicodeString decomposed;
    for (size_t i = 0; i < u.size();) {
        size_t segmentEnd = i;
        UChar32 c;
        U16_NEXT(u.data(), segmentEnd, u.size(), c);
        // Extends the segment over the characters that attach to the one before, such as combining
        // accents, until one that can begin a segment of its own.
        while (segmentEnd < u.size()) {
            size_t next = segmentEnd;
            U16_NEXT(u.data(), next, u.size(), c);
            if (nfd()->hasBoundaryBefore(c))
                break;
            segmentEnd = next;
        }
        starts.push_back(i);
        nfdStarts.push_back(decomposed.length());
        decomposed.append(nfd()->normalize(icu::UnicodeString(false, reinterpret_cast<const UChar *>(u.data() + i),
                                                              static_cast<int32_t>(segmentEnd - i)),
                                           status));
        i = segmentEnd;
    }
    // The extra entry marks the end in both lists, so a match that reaches the end of the text
    // finds its boundary and every segment has a successor to measure against.
    starts.push_back(u.size());
    nfdStarts.push_back(decomposed.length());

    std::string out;
    size_t segments = starts.size() - 1;
    for (size_t s = 0; s < segments;) {
        int32_t at = nfdStarts[s];
        if (decomposed.compare(at, needle.length(), needle) == 0) {
            // Binary search works because the decomposed starts ascend. For "caf" + "e" + accent
            // the starts are 0, 1, 2, 3, 5: a decomposed "é" matched at 3 needs a boundary at 5
            // and finds it at index 4.
            auto end =
                std::lower_bound(nfdStarts.begin() + static_cast<long>(s), nfdStarts.end(), at + needle.length());
            // The match must also end between segments. Searching for "e" matches the first unit
            // of a decomposed "é" but ends inside its segment, so the accented letter is kept.
            if (end != nfdStarts.end() && *end == at + needle.length()) {
                if (replacement)
                    out += replacement;
                // Continues behind the match, so matches do not overlap and inserted text is not
                // searched again: replacing "aa" in "aaa" happens once and leaves the last "a".
                s = static_cast<size_t>(end - nfdStarts.begin());
                continue;
            }
        }
        // Copies from the original units, so the parts that do not match keep their own
        // composition.
        out += toUtf8(u.data() + starts[s], starts[s + 1] - starts[s]);
        ++s;
    }
    return makeText(out);
}

// Works on bytes without decoding, so the text need not be valid UTF-8. Spaces outside ASCII, such
// as the no-break space, stay. A null text stays null.
ZemText ZemText_trim(const ZemText text)
{
    if (!text)
        return nullptr;
    std::string_view s = text;
    size_t begin = 0, end = s.size();
    while (begin < end && isAsciiSpace(static_cast<unsigned char>(s[begin])))
        ++begin;
    while (end > begin && isAsciiSpace(static_cast<unsigned char>(s[end - 1])))
        --end;
    return makeText(s.substr(begin, end - begin));
}

// Keeps at most `maxLength` units and adds the ellipsis on top of them: "Hello" cut to 3 gives
// "…llo" when `where` is 0 and "Hel…" otherwise. A text that fits is returned itself, as it is for
// a negative limit.
ZemText ZemText_truncateWithEllipsis(const ZemText subject, int32_t maxLength, int32_t where)
{
    if (!subject)
        return makeText({});
    // Invalid UTF-8 has length 0 and so returns here, which means that the units used below are
    // from a valid text.
    if (maxLength < 0 || ZemText_length(subject) <= static_cast<uint64_t>(maxLength))
        return subject;
    Converted c = convert(subject);
    size_t keep = static_cast<size_t>(maxLength);
    const char *ellipsis = "\u2026";
    if (where == 0) {
        // Both cuts snap inwards, dropping a character that straddles the limit instead of going
        // over it.
        size_t begin = snapUp(c.units, c.units.size() - keep);
        return makeText(ellipsis + toUtf8(c.units.data() + begin, c.units.size() - begin));
    }
    size_t end = snapDown(c.units, keep);
    return makeText(toUtf8(c.units.data(), end) + ellipsis);
}

// Returns a plain malloc block that is not registered as a text, for the caller to free, or null
// when formatting or allocation fails.
char *ZemText_format(const char *format, ...)
{
    va_list args, measure;
    va_start(args, format);
    // The measuring pass uses up its argument list, so the writing pass needs a list of its own.
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char *text = length >= 0 ? static_cast<char *>(malloc(static_cast<size_t>(length) + 1)) : nullptr;
    if (text)
        vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    return text;
}

// ---- search and comparison ----

size_t ZemText_findFirstOccurrence(const ZemText string, const ZemText keyword, size_t startIndex)
{
    if (ZemText_isEmpty(keyword))
        return 1;
    if (!string)
        return 0;
    Converted t = convert(string), k = convert(keyword);
    if (!t.valid || !k.valid)
        return 0;
    size_t position = 0;
    forEachOccurrence(t.units, k.units, startIndex, [&](size_t p) {
        position = p;
        return false;
    });
    return position;
}

// An empty keyword is found just behind the last unit, so "abc" gives 4.
size_t ZemText_findLastOccurrence(const ZemText string, const ZemText keyword)
{
    if (ZemText_isEmpty(keyword))
        return ZemText_length(string) + 1;
    if (!string)
        return 0;
    Converted t = convert(string), k = convert(keyword);
    if (!t.valid || !k.valid)
        return 0;
    size_t position = 0;
    // Scans forwards through all matches and lets each overwrite the one before, so the last
    // remains.
    forEachOccurrence(t.units, k.units, 1, [&](size_t p) {
        position = p;
        return true;
    });
    return position;
}

// Null means that no search took place, because a text was empty or invalid or the keyword was
// longer than the text. A search without matches gives an empty list. Overlapping matches count:
// "aa" in "aaaa" is at 1, 2 and 3.
ZemList_ZemInteger ZemText_findOccurrences(const ZemText string, const ZemText keyword)
{
    if (ZemText_isEmpty(string) || ZemText_isEmpty(keyword))
        return nullptr;
    Converted t = convert(string), k = convert(keyword);
    if (!t.valid || !k.valid || k.units.size() > t.units.size())
        return nullptr;
    ZemList_ZemInteger positions = ZemListCreate_ZemInteger();
    forEachOccurrence(t.units, k.units, 1, [&](size_t p) {
        ZemListAppendValue_ZemInteger(positions, static_cast<ZemInteger>(p));
        return true;
    });
    return positions;
}

// Two nulls are equal, but null and an empty text are not. Different bytes can be equal when their
// comparison forms agree, as with composed and decomposed accents or full-width letters.
bool ZemText_areEqual(const ZemText text1, const ZemText text2)
{
    if (text1 == text2)
        return true;
    if (!text1 || !text2)
        return false;
    // Identical bytes are equal when they are UTF-8 at all, without normalising them.
    if (strcmp(text1, text2) == 0)
        return isAscii(text1) || ZemText_length(text1) > 0;
    bool comparable;
    int order = compareTexts(text1, text2, false, comparable);
    return comparable && order == 0;
}

namespace {

// A null text sorts behind every other, and two nulls are not less than each other. If either text
// is invalid the answer is false in both directions, so a false result does not prove the opposite
// order.
bool isLessThan(ZemText a, ZemText b, bool foldCase)
{
    if (!a || !b)
        return a && !b;
    bool comparable;
    int order = compareTexts(a, b, foldCase, comparable);
    return comparable && order < 0;
}

}  // namespace

bool ZemText_isLessThan(const ZemText text1, const ZemText text2)
{
    return isLessThan(text1, text2, false);
}

bool ZemText_isLessThanCaseInsensitive(const ZemText text1, const ZemText text2)
{
    return isLessThan(text1, text2, true);
}

bool ZemText_isLessThanNumeric(const ZemText text1, const ZemText text2)
{
    return ZemReal_makeFromString(text1) < ZemReal_makeFromString(text2);
}

namespace {

// A null text matches as an empty one. No flags are set, so "*" and "?" match a slash as well.
bool matchesWildcard(ZemText text, ZemText pattern)
{
    // The scope has to cover the fnmatch call: a UTF-8 locale is what lets "?" stand for one
    // multi-byte character instead of one byte.
    ThreadLocaleScope scope(wildcardLocale());
    return fnmatch(pattern, text ? text : "", 0) != FNM_NOMATCH;
}

// The expression may match anywhere in the text, so "b+" matches "abbc"; use ^ and $ to cover all
// of it. A pattern that does not compile is logged and counts as no match.
bool matchesRegularExpression(ZemText text, ZemText pattern)
{
    regex_t regex;
    // The pattern is compiled anew on every call. After a failed compilation there is nothing to
    // free, while every path after a successful one goes through regfree.
    int error = regcomp(&regex, pattern, REG_EXTENDED);
    if (error != 0) {
        char message[256];
        regerror(error, &regex, message, sizeof message);
        ZemLog("type/ZemText", __LINE__, __func__, "Error compiling regular expression: %s", message);
        return false;
    }
    error = regexec(&regex, text ? text : "", 0, nullptr, 0);
    bool matched = error == 0;
    if (error != 0 && error != REG_NOMATCH) {
        char message[256];
        regerror(error, &regex, message, sizeof message);
        ZemLog("type/ZemText", __LINE__, __func__, "Error executing regular expression: %s", message);
    }
    regfree(&regex);
    return matched;
}

// The pattern helpers receive a non-empty pattern only: an empty one is answered here and matches
// just an empty text. For Contains, an empty pattern matches everything.
bool compareAs(ZemText text, ZemTextComparisonType type, ZemText pattern)
{
    switch (type) {
    case ZemTextComparison_Equals: return ZemText_areEqual(text, pattern);
    case ZemTextComparison_Contains:
        return ZemText_isEmpty(pattern) || ZemText_findFirstOccurrence(text, pattern, 1) != 0;
    case ZemTextComparison_BeginsWith:
    case ZemTextComparison_EndsWith: {
        uint64_t m = ZemText_length(pattern);
        if (m == 0)
            return true;
        // A pattern longer than the text compares with the whole text (which may still be
        // equivalent: a precomposed letter against its decomposed form).
        int64_t total = static_cast<int64_t>(ZemText_length(text));
        // The last m units start at total - m + 1: for "Hello" and a pattern of 2 units that is 4.
        // With a longer pattern the start drops to 0 or below, and ZemText_substring shortens the
        // range to the whole text.
        int64_t start = type == ZemTextComparison_BeginsWith ? 1 : total - static_cast<int64_t>(m) + 1;
        // Keeps the start within int32_t before it is narrowed for the call.
        start = std::max<int64_t>(start, INT32_MIN);
        ZemText part = ZemText_substring(text, static_cast<int32_t>(start),
                                         static_cast<int32_t>(std::min<uint64_t>(m, INT32_MAX)));
        bool equal = ZemText_areEqual(part, pattern);
        discard(part);
        return equal;
    }
    case ZemTextComparison_MatchesWildcard:
    case ZemTextComparison_MatchesRegEx:
        if (ZemText_isEmpty(pattern))
            return ZemText_isEmpty(text);
        return type == ZemTextComparison_MatchesWildcard ? matchesWildcard(text, pattern)
                                                         : matchesRegularExpression(text, pattern);
    }
    return false;
}

}  // namespace

// Ignoring case means lower-casing copies of both sides and then comparing as usual.
// ZemText_changeCase returns a new text for every non-null argument, so discarding the copies does
// not touch the caller's texts.
bool ZemText_compare(const ZemText text, const ZemTextMatch comparison, const ZemText pattern)
{
    if (comparison.matchCase)
        return compareAs(text, comparison.matchType, pattern);
    ZemText lowerText = ZemText_changeCase(text, ZemTextCase_LowercaseAll);
    ZemText lowerPattern = ZemText_changeCase(pattern, ZemTextCase_LowercaseAll);
    bool result = compareAs(lowerText, comparison.matchType, lowerPattern);
    discard(lowerText);
    discard(lowerPattern);
    return result;
}

// ---- case ----

namespace {

// Copies the units instead of aliasing them, so the string can be changed by the case mappings.
icu::UnicodeString fromUnits(const std::u16string &u)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(u.data()), static_cast<int32_t>(u.size()));
}

// Upper-cases each code point on its own, so that every offset in the copy is the same
// character's offset in the original (full upper-casing changes lengths: "ß" becomes
// "SS"). A lower-case letter without a capital of its own width (ß) is replaced by a
// capital letter of that width, since the copy serves only to find sentence starts.
icu::UnicodeString upperCasedInPlace(const icu::UnicodeString &s)
{
    icu::UnicodeString upper;
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        UChar32 u = u_toupper(c);
        if (U16_LENGTH(u) != U16_LENGTH(c) || (u == c && u_islower(c)))
            u = U16_LENGTH(c) == 1 ? U'A' : U'\U00010400';
        upper.append(u);
        i += U16_LENGTH(c);
    }
    return upper;
}

// Lower-cases the text, then capitalises the first character of each sentence. Sentences
// are found in an upper-cased copy, since the sentence rules do not break before a lower-
// case letter ("hello. how" would be one sentence).
icu::UnicodeString sentenceCased(const icu::UnicodeString &source, const icu::Locale &locale)
{
    icu::UnicodeString lower(source);
    lower.toLower(locale);
    // Positions found in this copy are used as indices into `lower`, which works only because both
    // have the same length. The iterator reads the copy while it runs, so it must stay alive and
    // unchanged until the loop ends.
    icu::UnicodeString upper = upperCasedInPlace(lower);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> sentences(icu::BreakIterator::createSentenceInstance(locale, status));
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(locale, status));
    // Without break iterators the text is still returned, lower-cased but with no capitals added.
    if (U_FAILURE(status))
        return lower;
    sentences->setText(upper);
    icu::UnicodeString result;
    int32_t copied = 0;
    for (int32_t b = sentences->first(); b != icu::BreakIterator::DONE && b < lower.length(); b = sentences->next()) {
        // Passes over a boundary that lies inside the character copied last, which would make the
        // next append length negative.
        if (b < copied)
            continue;
        result.append(lower, copied, b - copied);
        UChar32 c = lower.char32At(b);
        icu::UnicodeString first(c);
        // Title case is used because some characters have a form distinct from their capital. The
        // result may be longer than the original, as "ß" becomes "Ss", without disturbing the
        // offsets, which refer to `lower` and not to `result`.
        first.toTitle(words.get(), locale, U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        result.append(first);
        copied = b + U16_LENGTH(c);
    }
    // Adds what follows the last capitalised character. For "HELLO. HOW" the breaks are at 0 and
    // 7, and this adds "ow" to complete "Hello. How".
    result.append(lower, copied, lower.length() - copied);
    return result;
}

}  // namespace

// Null stays null and invalid UTF-8 gives an empty text; every other path makes a new text, even
// if no letter changes.
ZemText ZemText_changeCase(const ZemText text, ZemTextCase textCase)
{
    if (!text)
        return nullptr;
    std::string_view s = text;
    // Plain ASCII can be lower-cased byte by byte, which spares the usual case the decoding and
    // the ICU mapping.
    if (textCase == ZemTextCase_LowercaseAll && isAscii(s)) {
        std::string lower(s);
        for (char &c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return makeText(lower);
    }
    Converted c = convert(text);
    if (!c.valid)
        return makeText({});
    icu::UnicodeString string = fromUnits(c.units);
    const icu::Locale &locale = icu::Locale::getDefault();
    switch (textCase) {
    case ZemTextCase_LowercaseAll: string.toLower(locale); break;
    case ZemTextCase_UppercaseAll: string.toUpper(locale); break;
    // Without a break iterator ICU makes its own for the locale's words. The rest of each word is
    // lower-cased too, so "hELLO wORLD" becomes "Hello World".
    case ZemTextCase_UppercaseFirstLetterWord: string.toTitle(nullptr, locale); break;
    case ZemTextCase_UppercaseFirstLetterSentence: string = sentenceCased(string, locale); break;
    }
    return makeText(toUtf8(string));
}
