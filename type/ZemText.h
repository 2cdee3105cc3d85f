/**
 * Texts: NUL-terminated UTF-8, registered with the reference-counting heap.
 *
 * Every text an operation makes is a new heap block registered with `free` as its
 * destructor and returned unretained (reference count zero): whoever keeps it retains it.
 * Null is a valid value meaning no text; null and "" are both empty but differ for
 * equality and in JSON. Texts are never changed once made.
 *
 * Lengths and positions count UTF-16 code units from 1 (a character outside the Basic
 * Multilingual Plane counts 2). Text that is not valid UTF-8 has length 0 everywhere.
 * Cuts never split a character: a position that falls inside a surrogate pair is moved to
 * a character boundary as each operation states.
 *
 * A few operations may answer one of their arguments instead of a copy (marked "may return
 * an argument"): a caller that retains and releases such a result must not also release
 * that argument.
 *
 * Thread safety: every function may be called from any thread at once with others.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "type/ZemTextCase.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef const char *ZemText;

struct ZemList_ZemText_struct;
typedef struct ZemList_ZemText_struct *ZemList_ZemText;
struct ZemList_ZemInteger_struct;
typedef struct ZemList_ZemInteger_struct *ZemList_ZemInteger;

/// How ZemText_compare matches (any other value matches nothing).
typedef int32_t ZemTextComparisonType;
enum {
    ZemTextComparison_Equals = 0,
    ZemTextComparison_Contains = 1,
    ZemTextComparison_BeginsWith = 2,
    ZemTextComparison_EndsWith = 3,
    ZemTextComparison_MatchesWildcard = 4,
    ZemTextComparison_MatchesRegEx = 5,
};

typedef struct {
    ZemTextComparisonType matchType;
    bool matchCase;  ///< true compares case-sensitively
} ZemTextMatch;

/// The module description (JSON text).
extern const char *ZemText__moduleDetails;

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemText_makeFromJson`: A JSON string gives a new text with its contents; anything else
///  (null included) null.
/// - `ZemText_getJson`: A new JSON string; a null text gives no object (json-c writes it as
///  null).
/// - `ZemText_getSummary`: "<code>...</code>" of the text cut to 1024 units with "…", "&" and
///  "<" escaped; null and "" give "<code>&#0;</code>". Plain heap text, the caller frees it.
/// - `ZemText_getString`: The JSON string literal, or "null". Plain heap text, the caller frees
///  it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemText)

// ---- makers (new unretained texts) ----

/// A copy; null gives "".
/// Ownership: a new text with no reference held; the bytes are copied.
ZemText ZemText_make(const char *unquotedString);
/// At most `maxLength` bytes, ending at the first NUL among them; null gives "". Reads no
/// byte beyond the first `maxLength`.
/// Ownership: a new text with no reference held; the bytes are copied.
ZemText ZemText_makeWithMaxLength(const void *data, const size_t maxLength);
/// The bytes (up to `size`, ending at a NUL) when they are valid UTF-8 or end inside an
/// unfinished sequence; null when they are not UTF-8, for null data or size 0.
/// Ownership: a new text with no reference held (or null); the bytes are copied.
ZemText ZemText_makeFromData(const unsigned char *data, const unsigned long size);
/// Code points given as little-endian 32-bit values; a value UTF-8 cannot carry becomes
/// "?". No values gives "".
/// Ownership: a new text with no reference held; the values are read during the call only.
ZemText ZemText_makeFromUtf32(const uint32_t *data, size_t size);
/// Text in the Mac OS Roman encoding; null gives null.
/// Ownership: a new text with no reference held (or null); the bytes are copied.
ZemText ZemText_makeFromMacRoman(const char *data);

// ---- queries ----

/// UTF-16 units; 0 for null and for text that is not valid UTF-8.
uint64_t ZemText_length(const ZemText string);
/// Bytes before the NUL; 0 for null.
uint64_t ZemText_byteCount(const ZemText string);
bool ZemText_isEmpty(const ZemText string);
bool ZemText_isPopulated(const ZemText string);
/// A plain heap array of the code points (the caller frees it) and their count; null with
/// count 0 when the text has no characters or is not UTF-8.
uint32_t *ZemText_getUtf32Values(const ZemText text, uint64_t *outUtf32Count);

// ---- editing (new texts; the arguments are never changed or released) ----

/// `length` units from position `start`. A part of the span before position 1 is cut off;
/// a span that touches half of a surrogate pair takes the whole character.
/// Ownership: a new text with no reference held; the argument is borrowed.
ZemText ZemText_substring(const ZemText string, int32_t startIndex, int32_t length);
/// The non-null texts joined; a count of 0 gives null.
/// Ownership: a new text with no reference held (or null); the texts are borrowed.
ZemText ZemText_append(ZemText *texts, unsigned long textsCount);
/// The items joined with `separator` between neighbours; without `includeEmptyParts`
/// null and "" items are skipped. An empty list, or nothing kept, gives null.
/// Ownership: a new text with no reference held (or null); the list and separator are borrowed.
ZemText ZemText_appendWithSeparator(ZemList_ZemText texts, ZemText separator, bool includeEmptyParts);
/// A plain heap array (the caller frees it) of new unretained texts, their number in
/// `partsCount`; null (count untouched) for a null or non-UTF-8 text or separator. An
/// empty separator splits into characters.
ZemText *ZemText_split(ZemText text, ZemText separator, bool includeEmptyParts, size_t *partsCount);
/// `newText` inserted so that it begins at `position` (<= 1 prepends, past the end
/// appends). May return an argument: a null side answers the other side itself.
/// Ownership: a new text with no reference held, or an argument itself (not retained).
ZemText ZemText_insert(const ZemText string, int32_t position, const ZemText newText);
/// `length` units removed from `startIndex`; a span that touches half of a surrogate pair
/// removes the whole character. Null gives "".
/// Ownership: a new text with no reference held; the argument is borrowed.
ZemText ZemText_removeAt(const ZemText string, int32_t startIndex, int32_t length);
/// Every occurrence of `stringToFind` (canonically equivalent sequences match, case
/// matters) replaced, left to right; a null replacement removes them. May return an
/// argument: a null or non-UTF-8 text to find, or a non-UTF-8 replacement, answer `string`.
/// Ownership: a new text with no reference held, or `string` itself (not retained).
ZemText ZemText_replace(const ZemText string, const ZemText stringToFind, const ZemText replacement);
/// ASCII white space removed from both ends; null gives null.
/// Ownership: a new text with no reference held (or null); the argument is borrowed.
ZemText ZemText_trim(const ZemText text);
/// At most `maxLength` units plus "…": `where` 1 keeps the beginning, 0 the end. May
/// return an argument: a text no longer than `maxLength` (or a negative maximum) answers
/// the text itself. A surrogate pair that does not fit whole is left out. Null gives "".
/// Ownership: a new text with no reference held, or `subject` itself (not retained).
ZemText ZemText_truncateWithEllipsis(const ZemText subject, int32_t maxLength, int32_t where);
/// The text in another case, mapped in the current locale; null gives null.
/// Ownership: a new text with no reference held (or null); the argument is borrowed.
ZemText ZemText_changeCase(const ZemText text, ZemTextCase textCase);
/// printf-style formatting into new plain heap memory (malloc, not registered with the
/// heap); the caller frees it. Null only when the format fails.
char *ZemText_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- search and comparison ----

/// The first position at or after `startIndex` where `keyword` occurs, 0 for none; a null
/// or empty keyword gives 1.
size_t ZemText_findFirstOccurrence(const ZemText string, const ZemText keyword, size_t startIndex);
/// The last position where `keyword` occurs, 0 for none; a null or empty keyword gives the
/// length + 1.
size_t ZemText_findLastOccurrence(const ZemText string, const ZemText keyword);
/// A new unretained list of every (overlapping) position, or null for a null or empty text
/// or keyword, or a keyword longer than the text.
ZemList_ZemInteger ZemText_findOccurrences(const ZemText string, const ZemText keyword);
/// Equal as Unicode strings: canonically equivalent and width-insensitive. Two nulls are
/// equal; null and "" are not; a non-UTF-8 text equals only itself (the same pointer).
bool ZemText_areEqual(const ZemText text1, const ZemText text2);
/// Unicode order of the folded texts; null sorts after every text.
bool ZemText_isLessThan(const ZemText text1, const ZemText text2);
bool ZemText_isLessThanCaseInsensitive(const ZemText text1, const ZemText text2);
/// Both read as reals (null as 0); false when either is NaN.
bool ZemText_isLessThanNumeric(const ZemText text1, const ZemText text2);
/// Whether `text` matches `comparison` (equals, contains, begins or ends with, a shell
/// wildcard or an extended regular expression). Leaves the thread's locale as it was.
bool ZemText_compare(const ZemText text, const ZemTextMatch comparison, const ZemText pattern);

#ifdef __cplusplus
}
#endif
