/**
 * URLs: texts (registered with the heap like `ZemText`, null a valid value) with the URL
 * vocabulary: splitting into parts, converting between URLs and POSIX paths, escaping, and
 * normalising whatever a user or a drop hands over into one absolute, escaped form.
 *
 * Normalised form: a URL with a scheme in which spaces are written "%20", or "file:"
 * followed directly by an absolute POSIX path with its special bytes escaped
 * ("file:/home/me/My%20Movie.mov", no "//"). In both, every byte of 128 or above is
 * escaped and a single trailing "/" is dropped. Escapes are "%" and two upper-case
 * hexadecimal digits. A colon is an ordinary file-name character: it is escaped as %3A and
 * decodes back to ":".
 *
 * Every text an operation returns is new and unretained. No operation retains, releases or
 * changes a URL passed in. Every function may run on any thread; `ZemUrl_normalize` reads
 * the environment, the file system and the working directory at each call.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemText.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef const char *ZemUrl;

struct ZemList_ZemUrl_struct;
typedef struct ZemList_ZemUrl_struct *ZemList_ZemUrl;

/// The flag set of ZemUrl_normalize.
typedef uint32_t ZemUrlNormalizeOptions;
enum {
    /// The URL names a file to be written: a missing path under "/tmp/" stays as it is, and
    /// a relative path of an application without a working directory goes to the Desktop.
    ZemUrlNormalize_toWrite = 1,
    /// A text without a scheme that is not an absolute or home path becomes "http://" + text.
    ZemUrlNormalize_webDefault = 2,
    /// A missing application path is looked for in the application folders.
    ZemUrlNormalize_findApplication = 4,
};

/// The module description (JSON text).
extern const char *ZemUrl__moduleDetails;

/// The 44 bytes that ZemUrl_escapePosixPath escapes: 1 to 31, then " $ & + , : ; = ? @ # space %.
extern const unsigned char ZemUrl_reservedCharacters[44];

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemUrl_makeFromJson`: a JSON string gives a new unretained text with its contents;
///  anything else a new "". Never null; `js` is borrowed.
/// - `ZemUrl_getJson`: a new JSON string the caller puts; null gives "".
/// - `ZemUrl_getSummary`: the URL cut to 1024 UTF-16 units with "…", no markup; null gives
///  "". Plain heap text, the caller frees it.
/// - `ZemUrl_getString`: the JSON string literal; plain heap text, the caller frees it.
/// - `ZemUrl_retain`, `ZemUrl_release`: a reference on the text; null-tolerant.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemUrl)
/// As ZemText_areEqual and ZemText_isLessThan.
bool ZemUrl_areEqual(const ZemUrl a, const ZemUrl b);
bool ZemUrl_isLessThan(const ZemUrl a, const ZemUrl b);

// ---- URL operations ----

/// Splits the URL; every out argument may be null. A part the URL lacks gives null; the
/// port is the URL's, else 80 for "http" and 443 for "https", else 0. A scheme with no
/// authority ("file:/x", "file:///x") splits into the scheme and the path; "data:..." gives
/// the scheme alone. False (nothing written) for null, "", and text that is not a URL.
/// Ownership: each text written is new with no reference held; whoever keeps one retains it.
bool ZemUrl_getParts(ZemUrl url, ZemText *scheme, ZemText *user, ZemText *host, int64_t *port, ZemText *path,
                     ZemText *query, ZemText *fragment);
/// The decoded path of a "file:" URL, its folder (ending in "/"), its file name without the
/// extension and the extension. False for null, "" and URLs that are not local files.
/// Ownership as `ZemUrl_getParts`.
bool ZemUrl_getFileParts(ZemUrl url, ZemText *path, ZemText *folder, ZemText *fileName, ZemText *extension);
/// The POSIX path of a "file:" URL with escapes decoded, or null.
/// Ownership (this and the makers below): a new text with no reference held; the arguments are
/// borrowed.
ZemText ZemUrl_getPosixPath(ZemUrl url);
/// True for a non-empty text without a scheme that begins neither with "~" nor "/".
bool ZemUrl_isRelativePath(ZemUrl url);
/// True when the text begins with a scheme: a letter, at least one more letter, digit, "+",
/// "." or "-", then ":".
bool ZemUrl_urlContainsScheme(ZemUrl url);
/// Every byte of ZemUrl_reservedCharacters escaped; null gives null.
ZemText ZemUrl_escapePosixPath(const char *path);
/// Every byte of 128 or above escaped; null gives null.
ZemText ZemUrl_escapeUTF8(const char *text);
/// Escapes decoded; a "%" without two bytes after it ends the text. Null gives null.
ZemText ZemUrl_decodeRFC3986(const char *text);
/// The normalised URL (see above), or null for null.
ZemUrl ZemUrl_normalize(ZemUrl url, ZemUrlNormalizeOptions options);
/// True for a local folder that stands for one document or program: named "*.app",
/// "*.bundle", "*.framework" or "*.plugin", or holding "Contents/Info.plist". A path that
/// cannot be checked is logged and answers false.
bool ZemUrl_isBundle(ZemUrl url);
/// The URL when its extension (after its last ".", lower-cased) is one of the strings of
/// the JSON array `extensions`, else the URL with "." and the array's first string
/// appended; a copy when the array is empty. An argument that is not an array is logged
/// and gives a copy. Null gives null.
/// `extensions` is borrowed.
ZemUrl ZemUrl_appendFileExtension(ZemUrl url, struct json_object *extensions);

#ifdef __cplusplus
}
#endif
