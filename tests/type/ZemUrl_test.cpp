// URLs: splitting (with the rescue for schemes that have no authority), POSIX paths and
// escaping, normalising real files in a private HOME and TMPDIR, bundles, extensions, the
// list of URLs, and random bytes through every reader.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "platform/ZemHeap.h"
#include "support/ZemCapturedLog.h"
#include "type/ZemUrl.h"
#include "type/ZemUuid.h"
#include "type/list/ZemList_ZemUuid.h"
#include "type/list/ZemList_ZemUrl.h"

namespace {

/// The text, freed (a fresh heap text, retained and released); "(null)" for null.
std::string take(ZemText text)
{
    // Copied first, because the release below may free the text. A fresh text has a count of 0, so
    // it is raised to 1 and dropped again to free it. Null passes through both calls.
    std::string s = text ? text : "(null)";
    ZemRetain(text);
    ZemRelease(text);
    return s;
}

std::string takePlain(char *text)
{
    // For results that are plain C strings, such as those of ZemUrl_getString and
    // ZemUrl_getSummary. They go back with free, not with a release, and free ignores null.
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

std::string normalize(const char *url, ZemUrlNormalizeOptions options = 0)
{
    ZemUrl u = ZemText_make(url);
    // The argument keeps a reference of its own until the result has been copied out by take.
    ZemRetain(u);
    std::string s = take(ZemUrl_normalize(u, options));
    ZemRelease(u);
    return s;
}

// ---- splitting ----

struct PartsRow {
    // Rows that expect failure give only the first two fields; the rest are then null or 0. In the
    // other rows a null part means the URL has no such part, which differs from an empty one.
    const char *url;
    bool ok;
    const char *scheme, *user, *host;
    int64_t port;
    const char *path, *query, *fragment;
};

std::string orNull(const char *s)
{
    // Uses the same marker as take, so a missing part and an empty part compare as different.
    // Building a std::string from a null pointer would be undefined.
    return s ? s : "(null)";
}

TEST(Url, GetPartsSplitsEveryKindOfUrl)
{
    // Without a written port, https gives 443 and http gives 80, while the upper-case HTTP keeps
    // its spelling and gives 0. The brackets of an IPv6 host are dropped. A space, a port above
    // 65535, or an unlisted scheme without an authority, such as mailto, makes the whole split
    // fail.
    const PartsRow rows[] = {
        {"file:///x/y", true, "file", nullptr, nullptr, 0, "/x/y", nullptr, nullptr},
        {"file:/x/y", true, "file", nullptr, nullptr, 0, "/x/y", nullptr, nullptr},
        {"file:/x/y?q#f", true, "file", nullptr, nullptr, 0, "/x/y", "q", "f"},
        {"file://localhost/x/y", true, "file", nullptr, "localhost", 0, "/x/y", nullptr, nullptr},
        {"https://u:p@h:8443/p?q#f", true, "https", "u:p", "h", 8443, "/p", "q", "f"},
        {"https://u:p@h/p?q#f", true, "https", "u:p", "h", 443, "/p", "q", "f"},
        {"http://example.com", true, "http", nullptr, "example.com", 80, nullptr, nullptr, nullptr},
        {"HTTP://example.com/", true, "HTTP", nullptr, "example.com", 0, "/", nullptr, nullptr},
        {"http://[::1]:81/x", true, "http", nullptr, "::1", 81, "/x", nullptr, nullptr},
        {"data:text/plain,hi", true, "data", nullptr, nullptr, 0, nullptr, nullptr, nullptr},
        {"/just/a/path?x#y", true, nullptr, nullptr, nullptr, 0, "/just/a/path", "x", "y"},
        {"http://ho st/", false},
        {"http://h:99999/", false},
        {"file:/x y", false},
        {"mailto:a@b.c", false},
        {"x:/a", false},
        {"", false},
        {nullptr, false},
    };
    for (const PartsRow &row : rows) {
        SCOPED_TRACE(orNull(row.url));
        // Reset for every row, so a text written by a failed split would show and no pointer from
        // the row before can be freed twice.
        ZemText scheme = nullptr, user = nullptr, host = nullptr, path = nullptr, query = nullptr, fragment = nullptr;
        // No port can be -7, so the value shows whether the function touched its out argument.
        int64_t port = -7;
        bool ok = ZemUrl_getParts(row.url, &scheme, &user, &host, &port, &path, &query, &fragment);
        EXPECT_EQ(ok, row.ok);
        if (!ok) {
            EXPECT_EQ(port, -7);  // nothing written
            EXPECT_EQ(scheme, nullptr);
            continue;
        }
        // Each part is a separate text that the caller must free, which take does while comparing.
        EXPECT_EQ(take(scheme), orNull(row.scheme));
        // User and password stay together as one part: "u:p" is not split at its colon.
        EXPECT_EQ(take(user), orNull(row.user));
        EXPECT_EQ(take(host), orNull(row.host));
        EXPECT_EQ(port, row.port);
        EXPECT_EQ(take(path), orNull(row.path));
        EXPECT_EQ(take(query), orNull(row.query));
        EXPECT_EQ(take(fragment), orNull(row.fragment));
    }
    // Every out argument may be left out.
    EXPECT_TRUE(ZemUrl_getParts("https://h:1/p", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(Url, FilePartsAndPosixPaths)
{
    // The folder keeps its closing slash, and the name is split at its last dot: "My File
    // é.tar.gz" gives "My File é.tar" and "gz". So ".profile" has an empty name and the extension
    // "profile", while a path ending in a slash has an empty name and no extension at all.
    const struct {
        const char *url;
        bool ok;
        const char *path, *folder, *name, *extension;
    } rows[] = {
        {"file:/x/y/photo.JPG", true, "/x/y/photo.JPG", "/x/y/", "photo", "JPG"},
        {"file:///x/y/", true, "/x/y/", "/x/y/", "", nullptr},
        {"file:/x/.profile", true, "/x/.profile", "/x/", "", "profile"},
        {"file:/x/My%20File%20%C3%A9.tar.gz", true, "/x/My File \xc3\xa9.tar.gz", "/x/", "My File \xc3\xa9.tar", "gz"},
        {"file:name", true, "name", nullptr, "name", nullptr},
        {"http://h/x.png", false, nullptr, nullptr, nullptr, nullptr},
        {"", false, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.url);
        ZemText path = nullptr, folder = nullptr, name = nullptr, extension = nullptr;
        EXPECT_EQ(ZemUrl_getFileParts(row.url, &path, &folder, &name, &extension), row.ok);
        // A rejected URL leaves all four texts null, so the same comparisons serve the rows that
        // fail.
        EXPECT_EQ(take(path), orNull(row.path));
        EXPECT_EQ(take(folder), orNull(row.folder));
        EXPECT_EQ(take(name), orNull(row.name));
        EXPECT_EQ(take(extension), orNull(row.extension));
    }
    // A colon is an ordinary file-name character: escaped as %3A, decoded back to ":".
    EXPECT_EQ(take(ZemUrl_escapePosixPath("/x/a:b")), "/x/a%3Ab");
    EXPECT_EQ(take(ZemUrl_getPosixPath("file:/x/a%3Ab")), "/x/a:b");
    EXPECT_EQ(take(ZemUrl_getPosixPath("file:/x/a:b")), "/x/a:b");
    // An escape cut off at the end is dropped: %41 becomes "A" and the lone "%2" disappears.
    EXPECT_EQ(take(ZemUrl_getPosixPath("file:///x/%41%2")), "/x/A");
    EXPECT_EQ(take(ZemUrl_getPosixPath("http://h/x")), "(null)");
    EXPECT_EQ(take(ZemUrl_getPosixPath(nullptr)), "(null)");
}

TEST(Url, SchemesAndRelativePaths)
{
    // A scheme needs a letter first and then letters, digits, "+", "-" or "." up to the colon, so
    // "1ab:x" and "a,b:x" have none. A single letter, as in "c:/x", is not enough. Relative means
    // no scheme and no leading "/" or "~"; empty and null texts are neither.
    const struct {
        const char *text;
        bool scheme, relative;
    } rows[] = {
        {"images/a.png", false, true},
        {"photos/a:b.png", false, true},
        {"~/a.png", false, false},
        {"/a.png", false, false},
        {"http://h/x", true, false},
        {"c:/x", false, true},
        {"git+ssh://h", true, false},
        {"a.b-c:", true, false},
        {"1ab:x", false, true},
        {"a,b:x", false, true},
        {"", false, false},
        {nullptr, false, false},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(ZemUrl_urlContainsScheme(row.text), row.scheme) << orNull(row.text);
        EXPECT_EQ(ZemUrl_isRelativePath(row.text), row.relative) << orNull(row.text);
    }
}

// ---- escaping ----

TEST(Url, EscapingOverEveryByteFollowsTheReservedTable)
{
    // The codes that a POSIX path must escape besides the control bytes below 32. Bytes from 128
    // up are not among them.
    const std::set<int> reserved = {34, 36, 38, 43, 44, 58, 59, 61, 63, 64, 35, 32, 37};
    // Starts at 1 because a 0 byte would end the text.
    for (int b = 1; b < 256; ++b) {
        char text[2] = {char(b), 0};
        // Exactly "%", two hex digits and the closing NUL. Byte 58, for example, becomes "%3A".
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", b);
        bool escaped = b < 32 || reserved.count(b);
        EXPECT_EQ(take(ZemUrl_escapePosixPath(text)), escaped ? std::string(hex) : std::string(text)) << b;
        // The two functions divide the work: byte 58 is escaped for a path but stays ":" here,
        // while byte 200 stays as it is in a path and becomes "%C8" here.
        EXPECT_EQ(take(ZemUrl_escapeUTF8(text)), b >= 128 ? std::string(hex) : std::string(text)) << b;
        EXPECT_EQ(take(ZemUrl_decodeRFC3986(hex)), std::string(text)) << b;
    }
    // The 31 control bytes from 1 to 31 and the 13 codes in the set above make 44.
    EXPECT_EQ(sizeof ZemUrl_reservedCharacters, 44u);
    // The first entry after 31 others, and below it the last one, match the first and last codes
    // written in the set.
    EXPECT_EQ(ZemUrl_reservedCharacters[31], 34);
    EXPECT_EQ(ZemUrl_reservedCharacters[43], 37);

    // Decoding stops at an incomplete escape, so "100%" gives "100", and the NUL from "%00" ends
    // the text, so "a%00b" gives "a".
    const struct {
        const char *in, *out;
    } decodings[] = {
        {"a%2", "a"},   {"a%41b", "aAb"}, {"a%", "a"},        {"%e2%80%a6", "\xe2\x80\xa6"},
        {"a%00b", "a"}, {"100%", "100"},  {"plain", "plain"}, {"", ""},
    };
    for (const auto &d : decodings)
        EXPECT_EQ(take(ZemUrl_decodeRFC3986(d.in)), d.out) << d.in;
    EXPECT_EQ(take(ZemUrl_decodeRFC3986(nullptr)), "(null)");
    EXPECT_EQ(take(ZemUrl_escapePosixPath(nullptr)), "(null)");
}

// ---- normalising ----

/// A private HOME (with a Desktop), a private TMPDIR and a folder of files, all removed
/// afterwards; the environment and working directory are restored.
class UrlNormalize : public ::testing::Test {
protected:
    std::string root, home, tmpdir, files;
    std::string savedHome, savedTmp, savedCwd;
    // Kept apart from the saved values, because a variable that was set to an empty string must
    // not come back as unset.
    bool hadHome = false, hadTmp = false;

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/zem-url-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // ZemUrl_normalize resolves symbolic links. If /tmp is itself a link, expected URLs built
        // from the unresolved name would not match.
        char *r = realpath(pattern, nullptr);
        root = r;
        free(r);
        home = root + "/home";
        tmpdir = root + "/usertmp";
        files = root + "/files";
        // mkdir makes one level at a time, so home must come before its Desktop.
        for (const std::string &d : {home, home + "/Desktop", tmpdir, files})
            ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // test looks for it.
        std::ofstream(files + "/My File \xc3\xa9.txt") << "x";
        ASSERT_EQ(symlink(files.c_str(), (root + "/link").c_str()), 0);
        if (const char *h = getenv("HOME")) {
            hadHome = true;
            // Copied now, because the string getenv returns may change once setenv is called
            // below.
            savedHome = h;
        }
        if (const char *t = getenv("TMPDIR")) {
            hadTmp = true;
            savedTmp = t;
        }
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
        // Set last, when the old values have been saved.
        setenv("HOME", home.c_str(), 1);
        setenv("TMPDIR", tmpdir.c_str(), 1);
    }

    void TearDown() override
    {
        // A variable that was missing before is removed, not left empty.
        hadHome ? (void)setenv("HOME", savedHome.c_str(), 1) : (void)unsetenv("HOME");
        hadTmp ? (void)setenv("TMPDIR", savedTmp.c_str(), 1) : (void)unsetenv("TMPDIR");
        // TearDown also runs when SetUp stopped at a failed assertion, so an empty string here
        // means the directory was never saved.
        if (!savedCwd.empty()) {
            // Leaves the private folder before it is deleted; otherwise the process would stay in
            // a directory that no longer exists.
            EXPECT_EQ(chdir(savedCwd.c_str()), 0);
        }
        // An empty root means no folder was made, so there is nothing to remove.
        if (!root.empty()) {
            EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
        }
    }

    std::string fileUrl(const std::string &path) { return take(ZemUrl_normalize(path.c_str(), 0)); }
};

TEST_F(UrlNormalize, HomeLinksEscapesAndTrailingSlashes)
{
    // The expected file name: the two spaces become %20 and the two UTF-8 bytes of é become
    // %C3%A9.
    const std::string escapedFile = "My%20File%20%C3%A9.txt";
    EXPECT_EQ(normalize("~/Desktop"), "file:" + home + "/Desktop");
    EXPECT_EQ(normalize("~/Desktop/"), "file:" + home + "/Desktop");
    // A path that does not exist is still expanded and escaped.
    EXPECT_EQ(normalize("~/nothing here"), "file:" + home + "/nothing%20here");
    // A symbolic link is resolved; an existing file URL loses its "//".
    EXPECT_EQ(normalize((root + "/link/My File \xc3\xa9.txt").c_str()), "file:" + files + "/" + escapedFile);
    // The input is already escaped, so it must be decoded before it is looked up and escaped once
    // at the end. A second escape would turn %20 into %2520.
    EXPECT_EQ(normalize(("file://" + root + "/link/My%20File%20%C3%A9.txt").c_str()),
              "file:" + files + "/" + escapedFile);
    // (missing, so written: a missing path under /tmp would move to the temporary folder)
    EXPECT_EQ(normalize(("file:" + files + "/a:b&c").c_str(), ZemUrlNormalize_toWrite), "file:" + files + "/a%3Ab%26c");
    // The root's only slash counts as a trailing one and is dropped, which leaves the bare scheme.
    EXPECT_EQ(normalize("/"), "file:");
    // Web URLs: spaces and bytes above 127 escaped, one trailing "/" dropped, nothing else.
    EXPECT_EQ(normalize("https://example.com/a b/\xc3\xa9/"), "https://example.com/a%20b/%C3%A9");
    // An existing escape is left alone, and so is the query.
    EXPECT_EQ(normalize("https://example.com/a%20b?x=1"), "https://example.com/a%20b?x=1");
    // With this option a text without a scheme becomes a web address. The next line shows that "~"
    // still means the home folder.
    EXPECT_EQ(normalize("example.com/x", ZemUrlNormalize_webDefault), "http://example.com/x");
    EXPECT_EQ(normalize("~/x", ZemUrlNormalize_webDefault), "file:" + home + "/x");
    EXPECT_EQ(take(ZemUrl_normalize(nullptr, 0)), "(null)");
}

TEST_F(UrlNormalize, MissingTmpPathsGoToTheUsersTemporaryFolderUnlessWritten)
{
    // The process id keeps test runs at the same time from using the same name.
    std::string name = "zem-url-missing-" + std::to_string(getpid());
    std::string missing = "/tmp/" + name;
    // The move to the temporary folder applies to missing paths, so the test means nothing if this
    // one exists.
    ASSERT_NE(access(missing.c_str(), F_OK), 0);
    EXPECT_EQ(normalize(missing.c_str()), "file:" + tmpdir + "/" + name);
    // The option for writing keeps the path where the caller put it, since a file about to be
    // created is expected to be missing.
    EXPECT_EQ(normalize(missing.c_str(), ZemUrlNormalize_toWrite), "file:" + missing);
    // An existing path under /tmp stays where it is.
    EXPECT_EQ(normalize((root + "/files").c_str()), "file:" + files);
    // Without a private temporary folder (unset, or /tmp itself) the path stays.
    for (const char *value : {"/tmp", "/tmp/", ""}) {
        // A trailing slash does not make "/tmp/" a different folder, and an empty value counts as
        // unset.
        setenv("TMPDIR", value, 1);
        EXPECT_EQ(normalize(missing.c_str()), "file:" + missing) << value;
    }
    unsetenv("TMPDIR");
    EXPECT_EQ(normalize(missing.c_str()), "file:" + missing);
}

TEST_F(UrlNormalize, RelativePathsResolveAgainstTheWorkingDirectory)
{
    // TearDown returns to the saved directory.
    ASSERT_EQ(chdir(files.c_str()), 0);
    EXPECT_EQ(normalize("My File \xc3\xa9.txt"), "file:" + files + "/My%20File%20%C3%A9.txt");
    // The colon follows a slash, so it does not end a scheme; the text is a relative path and its
    // colon is escaped. The file need not exist.
    EXPECT_EQ(normalize("photos/a:b.png"), "file:" + files + "/photos/a%3Ab.png");
    // Without the web option, a text that looks like a host is an ordinary file name.
    EXPECT_EQ(normalize("example.com"), "file:" + files + "/example.com");
    // Goes up from files to root and through the link, which leads back to files.
    EXPECT_EQ(normalize("../link/"), "file:" + files);
}

TEST_F(UrlNormalize, AProgramStartedFromTheRootResolvesAgainstItsResources)
{
    // A separate program is run because the folder it resolves against depends on where its own
    // binary lies and what it is called.
    const std::string helper = std::string(ZEM_BINARY_DIR) + "/tests/type/zem_url_normalize";
    ASSERT_EQ(access(helper.c_str(), X_OK), 0) << helper;
    for (const std::string &d : {root + "/bin", root + "/share", root + "/share/quellora-probe"})
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
    std::ofstream(root + "/share/quellora-probe/a.txt") << "x";
    // The copy gets the same name as the folder under share, which is how the two are matched.
    ASSERT_EQ(system(("cp '" + helper + "' '" + root + "/bin/quellora-probe'").c_str()), 0);
    auto run = [&](const char *arg, int options) {
        std::string command = "'" + root + "/bin/quellora-probe' '" + arg + "' " + std::to_string(options);
        // The child inherits the private HOME from SetUp, so the Desktop expected below is the one
        // in the test folder.
        FILE *p = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        while (p && fgets(buffer, sizeof buffer, p))
            out += buffer;
        // A failed popen gives -1 here, so it is reported without calling pclose on a null
        // pointer.
        EXPECT_EQ(p ? pclose(p) : -1, 0) << command;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    EXPECT_EQ(run("a.txt", 0), "file:" + root + "/share/quellora-probe/a.txt");
    // The resources folder is the base even for a file that is not in it.
    EXPECT_EQ(run("new.txt", 0), "file:" + root + "/share/quellora-probe/new.txt");
    // For writing, the base is the Desktop, although a file of that name exists among the
    // resources.
    EXPECT_EQ(run("a.txt", ZemUrlNormalize_toWrite), "file:" + home + "/Desktop/a.txt");
    // Without a resources folder the root itself is the base.
    ASSERT_EQ(system(("rm -rf '" + root + "/share'").c_str()), 0);
    EXPECT_EQ(run("a.txt", 0), "file:/a.txt");  // one "/": "file://a.txt" would name a host
}

TEST_F(UrlNormalize, AnUnsetHomeFallsBackToThePasswordDatabase)
{
    unsetenv("HOME");
    std::string url = normalize("~/x");
    // Only the start and the end are checked, because the home folder in the password database
    // differs from machine to machine.
    EXPECT_EQ(url.rfind("file:", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 2), "/x") << url;
}

TEST_F(UrlNormalize, ArgumentsStayWithTheirCallerAndNothingLeaks)
{
    // Counted before the first text is made, so the last check covers everything the loop creates.
    size_t live = ZemHeap_getLiveCount();
    const std::string longText(2000, 'x');
    for (const char *text : {"~/Desktop", "file:///tmp/x%20y", "http://a b", "rel", longText.c_str()}) {
        ZemUrl fresh = ZemText_make(text);
        ZemText normalized = ZemUrl_normalize(fresh, ZemUrlNormalize_webDefault);
        // The text was never retained, so a callee that retained and released it would have freed
        // it. Being still registered shows that it was left alone.
        EXPECT_TRUE(ZemHeap_isRegistered(fresh)) << text;
        take(normalized);
        char *summary = ZemUrl_getSummary(fresh);
        EXPECT_TRUE(ZemHeap_isRegistered(fresh)) << text;
        // Still 0, so neither call kept a reference to its argument.
        EXPECT_EQ(ZemHeap_getReferenceCount(fresh), 0) << text;
        // A summary keeps at most 1024 bytes and adds an ellipsis of 3 bytes when it cuts, so the
        // text of 2000 characters gives 1027.
        EXPECT_LE(strlen(summary), 1024u + 3);
        free(summary);
        take(fresh);
    }
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

// ---- bundles and extensions ----

TEST_F(UrlNormalize, BundlesAreNamedFoldersOrHoldAnInfoList)
{
    // Doc comes before Doc/Contents because each mkdir makes one level. The mixed case of
    // ".PlugIn" checks that the extension is compared without regard to case.
    for (const char *d : {"/Tool.app", "/Ext.PlugIn", "/Plain", "/Doc", "/Doc/Contents"})
        ASSERT_EQ(mkdir((root + d).c_str(), 0700), 0) << d;
    // Doc has no bundle extension, so this file alone makes it a bundle.
    std::ofstream(root + "/Doc/Contents/Info.plist") << "x";
    // A regular file with a bundle's extension, which must not count: a bundle has to be a folder.
    std::ofstream(root + "/file.app") << "x";
    zemtest::CapturedLog log;
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    const struct {
        std::string url;
        bool bundle;
    } rows[] = {
        {"file:" + root + "/Tool.app", true},
        {"file://" + root + "/Tool.app/", true},
        {"file:" + root + "/Ext.PlugIn", true},
        {"file:" + root + "/Doc", true},
        {"file:" + root + "/Plain", false},
        {"file:" + root + "/file.app", false},
        {"http://h/x.app", false},
        {"", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ZemUrl_isBundle(row.url.c_str()), row.bundle) << row.url;
    // An ordinary "no" is silent, even for a web URL or an empty text. Checked here, before the
    // two calls below that do log.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(ZemUrl_isBundle(("file:" + root + "/missing.app").c_str()));
    EXPECT_FALSE(ZemUrl_isBundle("file:/a b.app"));
    // The handler holds a pointer to the local log, so it must be removed before the log goes out
    // of scope.
    ZemLog_setHandler(nullptr, nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Error: Couldn't check 'file:" + root + "/missing.app': No such file or directory");
    EXPECT_EQ(log.lines[1], "Error: Couldn't check 'file:/a b.app': Invalid URL.");
    EXPECT_FALSE(ZemUrl_isBundle(nullptr));
}

TEST(Url, AppendFileExtension)
{
    json_object *movies = json_tokener_parse("[\"mov\",\"mp4\"]");
    json_object *none = json_tokener_parse("[]");
    json_object *notAList = json_tokener_parse("{\"mov\":1}");
    // An extension that matches any entry, in any case, leaves the URL alone; otherwise the first
    // entry is appended, so "movie.avi" becomes "movie.avi.mov". A dot in a folder name is no
    // extension, as "a.b/movie" shows. With no usable list the URL comes back unchanged.
    const struct {
        const char *url;
        json_object *extensions;
        const char *out;
    } rows[] = {
        {"movie.MOV", movies, "movie.MOV"},
        {"movie.mp4", movies, "movie.mp4"},
        {"movie", movies, "movie.mov"},
        {"a.b/movie", movies, "a.b/movie.mov"},
        {"movie.avi", movies, "movie.avi.mov"},
        {"movie", none, "movie"},
        {"movie", nullptr, "movie"},
        {"movie", notAList, "movie"},
    };
    zemtest::CapturedLog log;
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    for (const auto &row : rows)
        EXPECT_EQ(take(ZemUrl_appendFileExtension(row.url, row.extensions)), row.out) << row.url;
    EXPECT_EQ(take(ZemUrl_appendFileExtension(nullptr, movies)), "(null)");
    ZemLog_setHandler(nullptr, nullptr);
    // The null list and the object each log once. The empty array is a valid list and logs
    // nothing, nor does a null URL.
    EXPECT_EQ(log.lines.size(), 2u);  // the two arguments that are not lists
    json_object_put(movies);
    json_object_put(none);
    json_object_put(notAList);
}

// ---- protocol and list ----

TEST(Url, ProtocolForms)
{
    // Only a JSON string gives a text; everything else gives an empty one, not null. The URL
    // itself is not checked, so "file:/x y" is kept with its space.
    const struct {
        const char *json, *value;
    } rows[] = {
        {"\"file:/x y\"", "file:/x y"}, {"null", ""}, {"3", ""}, {"[\"a\"]", ""}, {"not json", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(take(ZemUrl_makeFromString(row.json)), row.value) << row.json;
    // Null is written as an empty JSON string, so it reads back as an empty text.
    EXPECT_EQ(takePlain(ZemUrl_getString(nullptr)), "\"\"");
    // The written form is JSON with each slash escaped; the reader takes slashes with or without
    // the backslash.
    EXPECT_EQ(takePlain(ZemUrl_getString("http://h/a")), "\"http:\\/\\/h\\/a\"");
    EXPECT_EQ(takePlain(ZemUrl_getSummary(nullptr)), "");
    EXPECT_EQ(takePlain(ZemUrl_getSummary("a<b>&")), "a<b>&");
    std::string longUrl(1500, 'u');
    // Cut after 1024 bytes, followed by the three UTF-8 bytes of an ellipsis.
    EXPECT_EQ(takePlain(ZemUrl_getSummary(longUrl.c_str())), std::string(1024, 'u') + "\xe2\x80\xa6");
    // One side has é as a single character, the other as e with a combining accent. They are equal
    // as text although their bytes differ.
    EXPECT_TRUE(ZemUrl_areEqual("file:/caf\xc3\xa9", "file:/cafe\xcc\x81"));
    EXPECT_TRUE(ZemUrl_isLessThan("a", "b"));
    json_object *module = json_tokener_parse(ZemUrl__moduleDetails);
    ASSERT_NE(module, nullptr);
    json_object_put(module);
}

TEST(Url, ListHoldsOneReferencePerStoredUrlAndSorts)
{
    size_t live = ZemHeap_getLiveCount();
    ZemUrl b = ZemText_make("file:/b"), a = ZemText_make("file:/a");
    // The test keeps one reference to each URL, so the counts can still be read after the lists
    // are gone.
    ZemRetain(a);
    ZemRetain(b);
    ZemList_ZemUrl list = ZemListCreate_ZemUrl();
    ZemList_ZemUrl_retain(list);
    ZemListAppendValue_ZemUrl(list, b);
    ZemListAppendValue_ZemUrl(list, a);
    ZemListAppendValue_ZemUrl(list, b);
    // One reference from the test and one for each of the two places in the list. The other URL is
    // stored once and has 2.
    EXPECT_EQ(ZemHeap_getReferenceCount(b), 3);
    EXPECT_EQ(ZemHeap_getReferenceCount(a), 2);
    ZemListSort_ZemUrl(list);
    // Positions start at 1: the sorted list is a, b, b. Sorting changes the list itself.
    EXPECT_STREQ(ZemListGetValue_ZemUrl(list, 1), "file:/a");
    // The result is a list of its own, released separately from the first.
    ZemList_ZemUrl unique = ZemListRemoveDuplicates_ZemUrl(list);
    ZemList_ZemUrl_retain(unique);
    EXPECT_EQ(ZemListGetCount_ZemUrl(unique), 2u);
    EXPECT_EQ(takePlain(ZemList_ZemUrl_getString(unique)), "[\"file:\\/a\",\"file:\\/b\"]");
    ZemList_ZemUrl back = ZemList_ZemUrl_makeFromString("[\"file:/a\",\"file:/b\"]");
    ZemList_ZemUrl_retain(back);
    EXPECT_TRUE(ZemList_ZemUrl_areEqual(unique, back));
    ZemList_ZemUrl_release(back);
    ZemList_ZemUrl_release(unique);
    ZemList_ZemUrl_release(list);
    // With both lists gone, only the test's own reference is left.
    EXPECT_EQ(ZemHeap_getReferenceCount(b), 1);
    EXPECT_EQ(ZemHeap_getReferenceCount(a), 1);
    ZemRelease(a);
    ZemRelease(b);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST_F(UrlNormalize, RandomBytesThroughEveryReader)
{
    // Relative texts resolve against the private folder, whatever directory the tests were started
    // from.
    ASSERT_EQ(chdir(files.c_str()), 0);
    std::mt19937 random(18);
    // The digits are a separate literal because a hex escape takes every hex digit that follows,
    // so they would become part of \xff.
    const std::string alphabet = std::string("%/:~.@?#[]-+ afile:htp\x01\x7f\xc3\xa9\xff") + "0123456789";
    size_t live = ZemHeap_getLiveCount();
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        // About three characters in four come from the alphabet above, the rest from all bytes 1
        // to 255. A 0 is left out because it would end the text early.
        for (unsigned n = random() % 40; n; --n)
            text += (random() % 4) ? alphabet[random() % alphabet.size()] : char(1 + random() % 255);
        if (i % 3 == 0)
            text = (i % 2 ? "file:" : "http://") + text;
        ZemUrl u = ZemText_make(text.c_str());
        ZemText s = nullptr, user = nullptr, host = nullptr, path = nullptr, q = nullptr, f = nullptr;
        int64_t port = 0;
        if (ZemUrl_getParts(u, &s, &user, &host, &port, &path, &q, &f)) {
            // Holds for every accepted URL, with 0 where no port is known.
            EXPECT_GE(port, 0);
            EXPECT_LE(port, 65535);
            for (ZemText part : {s, user, host, path, q, f})
                take(part);
        }
        ZemText fp[4] = {};
        if (ZemUrl_getFileParts(u, &fp[0], &fp[1], &fp[2], &fp[3]))
            for (ZemText part : fp)
                take(part);
        // No option, two single ones, and the three lowest bits together.
        for (ZemUrlNormalizeOptions o : {0u, 1u, 2u, 7u})
            take(ZemUrl_normalize(u, o));
        take(ZemUrl_decodeRFC3986(u));
        take(ZemUrl_makeFromString(text.c_str()));
        // Quoting lets the random bytes reach the reader as the content of a JSON string; the bare
        // text above mainly tries what happens when parsing fails.
        take(ZemUrl_makeFromString(("\"" + text + "\"").c_str()));
        free(ZemUuid_getSummary(ZemUuid_makeFromString(text.c_str())));
        // An array of bare text, an array of one string, and no array at all.
        for (const std::string &list : {"[" + text + "]", "[\"" + text + "\"]", text}) {
            ZemList_ZemUrl urls = ZemList_ZemUrl_makeFromString(list.c_str());
            // Retained and released even when the text could not be read, so that whatever the
            // reader returned is freed.
            ZemList_ZemUrl_retain(urls);
            free(ZemList_ZemUrl_getSummary(urls));
            ZemList_ZemUrl_release(urls);
            ZemList_ZemUuid uuids = ZemList_ZemUuid_makeFromString(list.c_str());
            ZemList_ZemUuid_retain(uuids);
            free(ZemList_ZemUuid_getString(uuids));
            ZemList_ZemUuid_release(uuids);
        }
        // Freed last, because every reader above only borrowed it.
        take(u);
    }
    // One check for all 4000 rounds: a single text or list left behind by any reader makes it
    // fail.
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

}  // namespace
