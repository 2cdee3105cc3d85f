/*
 * Splits, escapes, decodes and normalises URL texts, working on C++ strings inside and handing
 * results out as new ZemText values. Normalising first turns a "file:" URL back into a plain path,
 * then chooses a base from how the text begins, resolves the path on disk and escapes it, with the
 * high bytes done last. Splitting tries the http_parser library first and falls back to cutting
 * the scheme off by hand; the parts are then copied out by offset. The file-part and bundle
 * functions get their path through the same "file:" decoding. Nothing is cached between calls, so
 * results follow the current environment, working directory and disk.
 */
#include "type/ZemUrl.h"

#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "type/ZemInteger.h"
#include "type/ZemTypeProtocol_internal.h"

#include <http_parser.h>
#include <json-c/json.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

const char *ZemUrl__moduleDetails =
    "{\"title\":\"URL\",\"description\":\"Uniform Resource Locator.\",\"keywords\":[\"link\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"CoreServices.framework\",\"ZemInteger\",\"ZemOsStatus\","
    "\"ZemText\",\"ZemUrlParser\"]}";

// "%" is in the table, so text that is already escaped gets escaped again ("%20" becomes "%2520"):
// pass decoded paths only. "/" is not, so folder separators survive.
const unsigned char ZemUrl_reservedCharacters[44] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 34, 36, 38, 43, 44, 58, 59, 61, 63, 64, 35, 32, 37,
};

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Null becomes an empty view, because building a string_view from a null pointer is undefined.
std::string_view view(const char *text)
{
    return text ? std::string_view(text) : std::string_view();
}

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Passes a bare C string without a length, so the text ends at the first zero byte.
ZemText makeText(const std::string &s)
{
    return ZemText_make(s.c_str());
}

// The byte must be unsigned so that the shift yields 0 to 15: 0xC3 gives digits 12 and 3, written
// "%C3".
void appendEscape(std::string &out, unsigned char byte)
{
    out += '%';
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 15];
}

bool isReserved(unsigned char byte)
{
    return memchr(ZemUrl_reservedCharacters, byte, sizeof ZemUrl_reservedCharacters) != nullptr;
}

// Bytes of 128 and above pass through unchanged; ZemUrl_normalize escapes them in a later step.
std::string escapePath(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (unsigned char byte : path) {
        if (byte != 0 && isReserved(byte))
            appendEscape(out, byte);
        else
            out += char(byte);
    }
    return out;
}

// "%" is left alone, so this can run over text that already holds escapes without escaping them
// twice.
std::string escapeHighBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char byte : text) {
        if (byte >= 128)
            appendEscape(out, byte);
        else
            out += char(byte);
    }
    return out;
}

/// Escapes decoded; a "%" without two bytes after it ends the text, a decoded zero byte too.
std::string decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 reaches
            // the size 3, so the result is "a".
            if (i + 2 >= text.size())
                break;
            char byte = char(ZemInteger_makeFromHexByte(text[i + 1]) * 16 + ZemInteger_makeFromHexByte(text[i + 2]));
            if (byte == 0)
                break;
            out += byte;
            // Skips the two digits; the loop's own increment moves past the second one.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

/// The length of the scheme with its ":" at the start of `s`, or 0: a letter, at least one
/// more letter, digit, "+", "." or "-", then ":".
size_t schemeLength(std::string_view s)
{
    // The cast matters: passing a negative char to the ctype functions is undefined.
    if (s.empty() || !isalpha((unsigned char)s[0]))
        return 0;
    size_t i = 1;
    while (i < s.size() && (isalnum((unsigned char)s[i]) || s[i] == '+' || s[i] == '.' || s[i] == '-'))
        ++i;
    // A single letter before the colon ("c:") is not a scheme. For "file:" i stops at 4 and the
    // result is 5, so the value can be used directly to cut off the prefix.
    if (i < 2 || i >= s.size() || s[i] != ':')
        return 0;
    return i + 1;
}

bool exists(const std::string &path)
{
    // access follows symbolic links, so a link whose target is gone counts as missing.
    return access(path.c_str(), F_OK) == 0;
}

/// The resolved path, or the path itself when it cannot be resolved (it does not exist).
std::string resolved(const std::string &path)
{
    // With a null buffer realpath allocates the result, which has to be freed here after copying.
    char *r = realpath(path.c_str(), nullptr);
    if (!r)
        return path;
    std::string out = r;
    free(r);
    return out;
}

std::string homeFolder()
{
    if (const char *home = getenv("HOME"))
        return home;
    // sysconf answers -1 when the system gives no limit; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry, *found = nullptr;
    // A return of 0 with `found` null means there is no entry for this user. pw_dir points into
    // `buffer`, so it is copied into the returned string before the buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

/// The user's private temporary folder without its trailing "/": $TMPDIR when it is set
/// and is not /tmp; else "".
std::string userTemporaryFolder()
{
    const char *tmp = getenv("TMPDIR");
    std::string folder = tmp ? tmp : "";
    // Trimming comes before the comparison so that "/tmp/" is recognised as "/tmp". The size test
    // keeps a lone "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/tmp" || folder == "/" || folder.empty())
        return "";
    return folder;
}

std::string executablePath()
{
    char *r = realpath("/proc/self/exe", nullptr);
    if (!r)
        return "";
    std::string out = r;
    free(r);
    return out;
}

/// `<folder of the executable>/../share/<executable name>`, resolved, or "" when it does
/// not exist.
std::string resourcesFolder()
{
    std::string exe = executablePath();
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return "";
    // For /opt/zem/bin/tool this gives /opt/zem/bin/../share/tool, which realpath turns into
    // /opt/zem/share/tool.
    std::string candidate = exe.substr(0, slash) + "/../share/" + exe.substr(slash + 1);
    char *r = realpath(candidate.c_str(), nullptr);
    if (!r)
        return "";
    std::string out = r;
    free(r);
    return out;
}

std::string workingDirectory()
{
    char *wd = ZemGetWorkingDirectory();
    std::string out = wd ? wd : "";
    free(wd);
    return out;
}

/// "file:" and the escaped, resolved path. A path that begins with "//" (a base of "/"
/// joined with "/" and a name) keeps one "/", so that no name reads as a host.
std::string fileUrl(const std::string &path)
{
    // Resolving already collapses leading slashes for paths that exist; the trimming below matters
    // for those that do not.
    std::string p = resolved(path);
    size_t slashes = p.find_first_not_of('/');
    if (slashes == std::string::npos)
        slashes = p.size();
    // "//name" has 2 slashes, so 1 is erased and "/name" remains. A path of slashes alone shrinks
    // to "/".
    if (slashes > 1)
        p.erase(0, slashes - 1);
    return "file:" + escapePath(p);
}

std::string normalized(std::string_view input, ZemUrlNormalizeOptions options)
{
    // A text with a scheme counts as a URL already, so only its spaces are rewritten and existing
    // escapes stay as they are. "file:" URLs arrive here with their prefix removed and normally
    // take the path branches below.
    if (schemeLength(input)) {
        std::string out;
        for (char c : input) {
            if (c == ' ')
                out += "%20";
            else
                out += c;
        }
        return out;
    }
    if (startsWith(input, "~"))
        return fileUrl(homeFolder() + std::string(input.substr(1)));
    if (startsWith(input, "/")) {
        std::string path(input);
        // A missing "/tmp/a.txt" is redirected to the user's own temporary folder: substr(4) keeps
        // the slash, so with TMPDIR=/run/me it becomes "/run/me/a.txt". The new path is not
        // checked for existence.
        if (!(options & ZemUrlNormalize_toWrite) && startsWith(path, "/tmp/") && !exists(path)) {
            std::string folder = userTemporaryFolder();
            if (!folder.empty())
                path = folder + path.substr(4);
        }
        // The "/System" variant is taken only when it exists; otherwise the path stays as given.
        if ((options & ZemUrlNormalize_findApplication) && startsWith(path, "/Applications/") && !exists(path)) {
            std::string system = "/System" + path;
            if (exists(system))
                path = system;
        }
        return fileUrl(path);
    }
    if (options & ZemUrlNormalize_webDefault)
        return "http://" + std::string(input);

    std::string relative(input);
    std::string wd = workingDirectory();
    std::string candidate;
    // In these working directories a relative name is looked up in the program's resources, or
    // placed on the Desktop when writing. Without a resources folder the candidate stays empty and
    // the working directory is used after all.
    if (wd == "/" || wd.find("/Library/Containers/") != std::string::npos) {
        std::string resources = resourcesFolder();
        if (!resources.empty())
            candidate = (options & ZemUrlNormalize_toWrite) ? homeFolder() + "/Desktop/" + relative
                                                            : resources + "/" + relative;
    }
    // A working directory of "/" gives "//name" here; fileUrl reduces that to one slash.
    if (candidate.empty())
        candidate = wd + "/" + relative;
    if ((options & ZemUrlNormalize_findApplication) && !exists(candidate)) {
        // The loop does not stop at a match, so when several of these exist the last one in the
        // list wins.
        for (const std::string &c : {homeFolder() + "/Applications/" + relative, "/Applications/" + relative,
                                     "/System/Applications/" + relative})
            if (exists(c))
                candidate = c;
    }
    return fileUrl(candidate);
}

/// What the parser found, as offsets into the parsed text.
struct Parts {
    // A view into the caller's URL, so Parts must not outlive it. The offsets in `fields` count
    // from the start of this view, which is not always the start of the URL.
    std::string_view text;
    http_parser_url fields;
    std::string scheme;  ///< the scheme when it was taken from a prefix
    // When true, `fields` and `text` hold nothing usable; field() checks this first.
    bool schemeOnly = false;
};

bool parse(std::string_view url, Parts &parts)
{
    // The parser's offsets are 16 bits wide.
    if (url.size() > UINT16_MAX)
        return false;
    http_parser_url_init(&parts.fields);
    if (http_parser_parse_url(url.data(), url.size(), 0, &parts.fields) == 0) {
        parts.text = url;
        return true;
    }
    if (startsWith(url, "data:")) {
        parts.scheme = "data";
        parts.schemeOnly = true;
        return true;
    }
    // A scheme with no authority ("file:/x/y", "file:///x/y"): the scheme from the prefix,
    // the rest parsed as a bare path.
    size_t n = schemeLength(url);
    if (!n)
        return false;
    std::string_view rest = url.substr(n);
    if (startsWith(rest, "///"))
        rest.remove_prefix(2);
    else if (!startsWith(rest, "/") || startsWith(rest, "//"))
        return false;
    // The failed first attempt may have left some fields set, so they are cleared before parsing
    // again.
    http_parser_url_init(&parts.fields);
    if (http_parser_parse_url(rest.data(), rest.size(), 0, &parts.fields) != 0)
        return false;
    parts.text = rest;
    // n counts the colon, so n - 1 stores "file" for "file:".
    parts.scheme = std::string(url.substr(0, n - 1));
    return true;
}

ZemText field(const Parts &parts, http_parser_url_fields which)
{
    // field_set holds one bit per part found; a missing part becomes null, not an empty text.
    if (parts.schemeOnly || !(parts.fields.field_set & (1 << which)))
        return nullptr;
    return makeText(
        std::string(parts.text.substr(parts.fields.field_data[which].off, parts.fields.field_data[which].len)));
}

}  // namespace

// ---- protocol ----

ZemUrl ZemUrl_makeFromJson(json_object *js)
{
    // The type is checked first because json_object_get_string would also turn numbers and objects
    // into text.
    const char *text = json_object_is_type(js, json_type_string) ? json_object_get_string(js) : nullptr;
    return ZemText_make(text ? text : "");
}

json_object *ZemUrl_getJson(const ZemUrl value)
{
    return json_object_new_string(value ? value : "");
}

char *ZemUrl_getSummary(const ZemUrl value)
{
    if (!value)
        return strdup("");
    ZemText truncated = ZemText_truncateWithEllipsis(value, 1024, 1);
    char *summary = strdup(truncated ? truncated : "");
    // Compared by pointer: when the same text comes back it belongs to the caller and must not be
    // released. The summary is copied before this point because the release frees its source.
    if (truncated != value) {
        // A new text of our own: free it.
        ZemRetain(truncated);
        ZemRelease(truncated);
    }
    return summary;
}

// Expects a quoted JSON literal, as ZemUrl_getString writes it. A bare URL is not JSON and gives
// "".
ZemUrl ZemUrl_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemUrl>(str, ZemUrl_makeFromJson);
}

char *ZemUrl_getString(const ZemUrl value)
{
    return zem::internal::jsonText(value, ZemUrl_getJson);
}

void ZemUrl_retain(ZemUrl value)
{
    ZemRetain(value);
}

void ZemUrl_release(ZemUrl value)
{
    ZemRelease(value);
}

// Compares the texts as they stand; neither is normalised first.
bool ZemUrl_areEqual(const ZemUrl a, const ZemUrl b)
{
    return ZemText_areEqual(a, b);
}

bool ZemUrl_isLessThan(const ZemUrl a, const ZemUrl b)
{
    return ZemText_isLessThan(a, b);
}

// ---- URL operations ----

bool ZemUrl_getParts(ZemUrl url, ZemText *scheme, ZemText *user, ZemText *host, int64_t *port, ZemText *path,
                     ZemText *query, ZemText *fragment)
{
    if (!url || !*url)
        return false;
    Parts parts;
    if (!parse(url, parts))
        return false;
    // The fallback in parse() stores the scheme itself, because its offsets cover only the rest;
    // otherwise the scheme is read from the parser's fields.
    std::string schemeText = parts.scheme;
    if (schemeText.empty() && (parts.fields.field_set & (1 << UF_SCHEMA)))
        schemeText = std::string(
            parts.text.substr(parts.fields.field_data[UF_SCHEMA].off, parts.fields.field_data[UF_SCHEMA].len));
    if (scheme)
        *scheme = schemeText.empty() ? nullptr : makeText(schemeText);
    if (user)
        *user = field(parts, UF_USERINFO);
    if (host)
        *host = field(parts, UF_HOST);
    if (path)
        *path = field(parts, UF_PATH);
    if (query)
        *query = field(parts, UF_QUERY);
    if (fragment)
        *fragment = field(parts, UF_FRAGMENT);
    if (port) {
        if (!parts.schemeOnly && (parts.fields.field_set & (1 << UF_PORT)))
            *port = parts.fields.port;
        else if (schemeText == "http")
            *port = 80;
        else if (schemeText == "https")
            *port = 443;
        else
            *port = 0;
    }
    return true;
}

ZemText ZemUrl_getPosixPath(ZemUrl url)
{
    std::string_view s = view(url);
    if (!startsWith(s, "file:"))
        return nullptr;
    s.remove_prefix(startsWith(s, "file://") ? 7 : 5);
    return makeText(decode(s));
}

bool ZemUrl_getFileParts(ZemUrl url, ZemText *path, ZemText *folder, ZemText *fileName, ZemText *extension)
{
    if (!url || !*url)
        return false;
    ZemText posix = ZemUrl_getPosixPath(url);
    if (!posix) {
        // Here the out arguments are cleared, whereas a null or empty URL leaves them untouched.
        for (ZemText *out : {path, folder, fileName, extension})
            if (out)
                *out = nullptr;
        return false;
    }
    // Copied first, because `posix` is either handed to the caller or freed just below.
    std::string p = posix;
    if (path)
        *path = posix;
    else {
        // A new text carries no reference, so taking one and dropping it is what frees it.
        ZemRetain(posix);
        ZemRelease(posix);
    }
    size_t slash = p.rfind('/');
    bool hasName = true;
    std::string name;
    if (slash != std::string::npos) {
        if (folder)
            *folder = makeText(p.substr(0, slash + 1));
        // A path ending in "/" has no name: the folder is the whole path, the file name "" and the
        // extension null.
        hasName = slash + 1 < p.size();
        name = hasName ? p.substr(slash + 1) : "";
    } else {
        if (folder)
            *folder = nullptr;
        name = p;
    }
    // Searched in the name only, so a dot in a folder is ignored. "a.tar.gz" gives "a.tar" and
    // "gz"; ".profile" gives "" and "profile".
    size_t dot = hasName ? name.rfind('.') : std::string::npos;
    if (dot != std::string::npos) {
        if (fileName)
            *fileName = makeText(name.substr(0, dot));
        if (extension)
            *extension = makeText(name.substr(dot + 1));
    } else {
        if (fileName)
            *fileName = makeText(name);
        if (extension)
            *extension = nullptr;
    }
    return true;
}

bool ZemUrl_urlContainsScheme(ZemUrl url)
{
    return schemeLength(view(url)) != 0;
}

bool ZemUrl_isRelativePath(ZemUrl url)
{
    std::string_view s = view(url);
    if (s.empty() || schemeLength(s))
        return false;
    return s[0] != '~' && s[0] != '/';
}

ZemText ZemUrl_escapePosixPath(const char *path)
{
    return path ? makeText(escapePath(path)) : nullptr;
}

ZemText ZemUrl_escapeUTF8(const char *text)
{
    return text ? makeText(escapeHighBytes(text)) : nullptr;
}

ZemText ZemUrl_decodeRFC3986(const char *text)
{
    return text ? makeText(decode(text)) : nullptr;
}

ZemUrl ZemUrl_normalize(ZemUrl url, ZemUrlNormalizeOptions options)
{
    if (!url)
        return nullptr;
    std::string_view s = url;
    std::string input;
    // Decoded because a path is escaped again later; otherwise "%20" would end up as "%2520", and
    // the disk lookups need the real names.
    if (startsWith(s, "file:"))
        input = decode(s.substr(startsWith(s, "file://") ? 7 : 5));
    else
        input = std::string(s);
    std::string result = normalized(input, options);
    if (!result.empty() && result.back() == '/')
        result.pop_back();
    // Done last so that it covers every branch, URLs with a scheme included.
    return makeText(escapeHighBytes(result));
}

bool ZemUrl_isBundle(ZemUrl url)
{
    if (!url || !*url)
        return false;
    ZemText posix = ZemUrl_getPosixPath(url);
    if (!posix)
        return false;
    std::string path = posix;
    ZemRetain(posix);
    ZemRelease(posix);
    // Called with no out arguments, purely to test whether the URL can be split.
    if (!ZemUrl_getParts(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) || path.empty()) {
        ZemLog("type/ZemUrl", __LINE__, __func__, "Error: Couldn't check '%s': Invalid URL.", url);
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        char buffer[256];
        // Uses the form of strerror_r that returns the message, which need not be stored in
        // `buffer`.
        const char *reason = strerror_r(errno, buffer, sizeof buffer);
        ZemLog("type/ZemUrl", __LINE__, __func__, "Error: Couldn't check '%s': %s", url, reason);
        return false;
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    // Without this "/a/My.app/" would have its last slash after the dot and its extension would be
    // missed.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // The dot must follow the last slash: in "/x.app/data" the dot is at 2 and the slash at 6, so
    // the folder is not taken for an app.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = path.substr(dot + 1);
        for (char &c : ext)
            c = char(tolower((unsigned char)c));
        for (const char *bundle : {"app", "bundle", "framework", "plugin"})
            if (ext == bundle)
                return true;
    }
    return exists(path + "/Contents/Info.plist");
}

ZemUrl ZemUrl_appendFileExtension(ZemUrl url, json_object *extensions)
{
    if (!url)
        return nullptr;
    if (!json_object_is_type(extensions, json_type_array)) {
        ZemLog("type/ZemUrl", __LINE__, __func__, "Error: The file extensions for '%s' are not a list.", url);
        return ZemText_make(url);
    }
    std::string_view s = url;
    size_t dot = s.rfind('.');
    size_t count = json_object_array_length(extensions);
    if (dot != std::string_view::npos) {
        // Only the URL's extension is lower-cased, so the list must hold lower-case entries:
        // "clip.MOV" matches "mov".
        std::string ext(s.substr(dot + 1));
        for (char &c : ext)
            c = char(tolower((unsigned char)c));
        for (size_t i = 0; i < count; ++i) {
            json_object *e = json_object_array_get_idx(extensions, i);
            if (json_object_is_type(e, json_type_string) && ext == json_object_get_string(e))
                return ZemText_make(url);
        }
    }
    // An empty list leaves this null, which fails the type test below and gives a copy. With
    // ["mov","mp4"], "file:/a/clip" becomes "file:/a/clip.mov".
    json_object *first = count ? json_object_array_get_idx(extensions, 0) : nullptr;
    if (!json_object_is_type(first, json_type_string))
        return ZemText_make(url);
    return makeText(std::string(s) + "." + json_object_get_string(first));
}
