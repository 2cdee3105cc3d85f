/*
 * Turns GLSL source text into GL shader and program names, doing the GL work once per distinct
 * input and answering repeats from process-wide maps. A source is first flattened by expandInto;
 * the flattened text and its stage type form the key in ZemGlShader_use, and the resulting shader
 * names form the key in ZemGlProgram_use. Failures are stored too, with their logs, so a repeat
 * reports the problem again without another attempt. One mutex guards the maps but is not held
 * while GL compiles or links, so both functions must settle a race when they insert.
 */
#include "platform/ZemGlProgramCache.h"

#include "platform/ZemHeap.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

// The embedded include files, generated at build time from platform/glsl/*.glsl.
namespace zem::internal {
struct GlslIncludeFile {
    const char *name;
    const char *text;
};
extern const GlslIncludeFile glslIncludeFiles[];
extern const size_t glslIncludeFileCount;
}  // namespace zem::internal

// ---- issues ----

struct ZemShaderIssuesImpl {
    struct Issue {
        ZemShaderFile_Stage stage;
        int line;
        std::string message;
    };
    std::vector<Issue> issues;
};

struct ZemShaderFileImpl {
    std::string name, vertex, geometry, fragment;
};

namespace {

const char *stageName(ZemShaderFile_Stage stage)
{
    switch (stage) {
    case ZemShaderFile_Vertex: return "vertex";
    case ZemShaderFile_Geometry: return "geometry";
    case ZemShaderFile_Fragment: return "fragment";
    case ZemShaderFile_Program: return "program";
    }
    return "?";
}

// Any type other than vertex or geometry counts as fragment. The result only labels issues; the GL
// call and the cache key use the type as given.
ZemShaderFile_Stage stageForType(unsigned int type)
{
    switch (type) {
    case ZEM_GL_VERTEX_SHADER: return ZemShaderFile_Vertex;
    case ZEM_GL_GEOMETRY_SHADER_EXT: return ZemShaderFile_Geometry;
    default: return ZemShaderFile_Fragment;
    }
}

// Splits a GL info log into issues. Mesa writes "0:12(7): error: ..." per problem.
void addInfoLog(ZemShaderIssues *issues, ZemShaderFile_Stage stage, const std::string &log)
{
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        int lineNumber = ZemShaderIssues_NoLine;
        int file = 0, number = 0;
        // For "0:12(7): error" the scan sets file to 0 and number to 12, and 12 becomes the line.
        // A log line that does not start with two such numbers is still added, with no line
        // number.
        if (sscanf(line.c_str(), "%d:%d(", &file, &number) == 2)
            lineNumber = number;
        ZemShaderIssues_addIssue(issues, stage, lineNumber, line.c_str());
    }
}

struct CompiledStage {
    // 0 when the stage did not compile.
    GLuint name;
    std::string log;  // kept so that a cached failure reports its problems again
};

// Made for each program that links and reached through the untyped uniformLocations pointer. The
// instance stored in the cache is never deleted, so copies of ZemGlProgram can keep pointing at
// it. Its own mutex keeps uniform lookups from waiting on the main cache.
struct LocationCache {
    std::mutex mutex;
    std::unordered_map<std::string, GLint> locations;
    GLuint program;
};

struct Cache {
    std::mutex mutex;
    std::map<std::pair<unsigned int, std::string>, CompiledStage> stages;
    // The key holds the vertex, geometry and fragment names, with 0 for an absent stage. Shaders
    // in the stages map stay alive, so GL cannot reuse one of their names for a different shader
    // and make an old key match it. A failed link is stored as 0 with a null location cache.
    std::map<std::tuple<GLuint, GLuint, GLuint>, std::pair<GLuint, LocationCache *>> programs;
    // Filled only for keys whose link failed.
    std::map<std::tuple<GLuint, GLuint, GLuint>, std::string> programLogs;
};

Cache &cache()
{
    static Cache *c = new Cache();  // immortal: GL objects live for the process
    return *c;
}

std::atomic<uint64_t> compileCount{0}, linkCount{0};

// Appends `name`'s text to `out`, expanding its own includes; each file at most once.
void expandInto(std::string &out, std::string &extensions, std::string_view source, ZemShaderFile_Stage stage,
                ZemShaderIssues *issues, std::set<std::string> &included, bool &sawVersion, std::string &version)
{
    // The loop also runs with pos equal to the size, so the empty piece after a final newline
    // counts as a line: "a\n" comes out as "a\n\n". A text without a final newline gains one,
    // which keeps the last line of an included file apart from the text after it.
    size_t pos = 0;
    while (pos <= source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string_view::npos)
            end = source.size();
        std::string_view line = source.substr(pos, end - pos);
        size_t first = line.find_first_not_of(" \t");
        std::string_view trimmed = first == std::string_view::npos ? std::string_view() : line.substr(first);
        if (trimmed.rfind("#version", 0) == 0) {
            // The first #version met while walking wins, and later ones, including those in
            // included files, are dropped. It is handed back separately because GLSL allows only
            // comments and white space before it.
            if (!sawVersion) {
                sawVersion = true;
                version = std::string(trimmed);
            }
        } else if (trimmed.rfind("#extension", 0) == 0) {
            // Gathered apart from the body because GLSL wants these directives ahead of ordinary
            // code, while an include that carries one may sit further down.
            std::string ext(trimmed);
            if (extensions.find(ext) == std::string::npos)
                extensions += ext + "\n";
            out += "\n";  // keeps the line count of the file the same
        } else if (trimmed.rfind("#include", 0) == 0) {
            // The name is the text between the first two double quotes. With one quote or none, q2
            // ends up as npos and the line is reported as malformed.
            size_t q1 = trimmed.find('"');
            size_t q2 = q1 == std::string_view::npos ? q1 : trimmed.find('"', q1 + 1);
            if (q2 == std::string_view::npos) {
                std::string message = "Malformed include: " + std::string(trimmed);
                ZemShaderIssues_addIssue(issues, stage, ZemShaderIssues_NoLine, message.c_str());
            } else {
                std::string name(trimmed.substr(q1 + 1, q2 - q1 - 1));
                const char *text = ZemGlsl_getIncludeFile(name.c_str());
                if (!text) {
                    std::string message = "Unknown include file \"" + name + "\".";
                    ZemShaderIssues_addIssue(issues, stage, ZemShaderIssues_NoLine, message.c_str());
                } else if (included.insert(name).second) {
                    // The name entered the set before this call, so a file that includes itself,
                    // directly or through another file, is skipped the second time and the
                    // recursion ends. The set is shared by the whole expansion of one source.
                    expandInto(out, extensions, text, stage, issues, included, sawVersion, version);
                }
            }
            out += "\n";
        } else {
            out.append(line);
            out += "\n";
        }
        if (end == source.size())
            break;
        pos = end + 1;
    }
}

}  // namespace

extern "C" {

ZemShaderIssues *ZemShaderIssues_make(void)
{
    return new ZemShaderIssuesImpl();
}

void ZemShaderIssues_free(ZemShaderIssues *issues)
{
    delete issues;
}

void ZemShaderIssues_addIssue(ZemShaderIssues *issues, ZemShaderFile_Stage stage, int line, const char *message)
{
    if (!issues) {
        if (line == ZemShaderIssues_NoLine)
            ZemUserLog("%s: %s", stageName(stage), message ? message : "");
        else
            ZemUserLog("%s, line %d: %s", stageName(stage), line, message ? message : "");
        return;
    }
    // A null message has to become "" here, since a std::string cannot be built from a null
    // pointer.
    issues->issues.push_back({stage, line, message ? message : ""});
}

size_t ZemShaderIssues_getCount(const ZemShaderIssues *issues)
{
    return issues ? issues->issues.size() : 0;
}

const char *ZemShaderIssues_getMessage(const ZemShaderIssues *issues, size_t index)
{
    return issues && index < issues->issues.size() ? issues->issues[index].message.c_str() : nullptr;
}

int ZemShaderIssues_getLine(const ZemShaderIssues *issues, size_t index)
{
    return issues && index < issues->issues.size() ? issues->issues[index].line : ZemShaderIssues_NoLine;
}

// A null list or an index past the end gives the Program stage, which real issues use as well.
// Compare the index with ZemShaderIssues_getCount to tell them apart; the same goes for NoLine
// from ZemShaderIssues_getLine.
ZemShaderFile_Stage ZemShaderIssues_getStage(const ZemShaderIssues *issues, size_t index)
{
    return issues && index < issues->issues.size() ? issues->issues[index].stage : ZemShaderFile_Program;
}

// An absent stage is stored as "", for which ZemGlShader_use returns 0 without an issue, so the
// stage texts can be passed on without a check.
ZemShaderFile *ZemShaderFile_make(const char *name, const char *vertexSource, const char *geometrySource,
                                  const char *fragmentSource)
{
    auto *f = new ZemShaderFileImpl();
    f->name = name ? name : "";
    f->vertex = vertexSource ? vertexSource : "";
    f->geometry = geometrySource ? geometrySource : "";
    f->fragment = fragmentSource ? fragmentSource : "";
    return f;
}

void ZemShaderFile_free(ZemShaderFile *file)
{
    delete file;
}

const char *ZemShaderFile_name(const ZemShaderFile *file)
{
    return file ? file->name.c_str() : "";
}

const char *ZemShaderFile_expandedVertexSource(const ZemShaderFile *file)
{
    return file ? file->vertex.c_str() : "";
}

const char *ZemShaderFile_expandedGeometrySource(const ZemShaderFile *file)
{
    return file ? file->geometry.c_str() : "";
}

const char *ZemShaderFile_expandedFragmentSource(const ZemShaderFile *file)
{
    return file ? file->fragment.c_str() : "";
}

const char *ZemGlsl_getIncludeFile(const char *name)
{
    if (!name)
        return nullptr;
    // The match is exact and case-sensitive, on the name as written between the quotes.
    for (size_t i = 0; i < zem::internal::glslIncludeFileCount; ++i)
        if (strcmp(zem::internal::glslIncludeFiles[i].name, name) == 0)
            return zem::internal::glslIncludeFiles[i].text;
    return nullptr;
}

char *ZemGlsl_expandIncludes(const char *source, ZemShaderFile_Stage stage, ZemShaderIssues *issues)
{
    if (!source)
        return strdup("");
    // The parts are collected separately and joined in the order GLSL needs. For example "#version
    // 120\n#extension X\nvoid main(){}" gives version "#version 120", extensions "#extension X\n"
    // and body "\nvoid main(){}\n"; the line directive goes between the extensions and the body.
    std::string body, extensions, version;
    std::set<std::string> included;
    bool sawVersion = false;
    expandInto(body, extensions, source, stage, issues, included, sawVersion, version);
    std::string out;
    if (sawVersion)
        out = version + "\n";
    out += extensions;
    // Line numbers in compile logs then count from the first line of the body.
    if (sawVersion || !extensions.empty())
        out += "#line 1\n";
    out += body;
    return strdup(out.c_str());
}

unsigned int ZemGlShader_use(ZemGlContextObj cgl_ctx, unsigned int type, const char *source, ZemShaderIssues *issues)
{
    if (!source || !*source)
        return 0;
    ZemShaderFile_Stage stage = stageForType(type);
    // Expansion runs before the lookup because the key needs the full text. Include problems are
    // therefore reported on every call, even when the stage is already cached.
    char *expanded = ZemGlsl_expandIncludes(source, stage, issues);
    std::pair<unsigned int, std::string> key(type, expanded);
    free(expanded);

    Cache &c = cache();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.stages.find(key);
        if (it != c.stages.end()) {
            if (!it->second.name)
                addInfoLog(issues, stage, it->second.log);
            return it->second.name;
        }
    }

    // Counted before the outcome is known, so failed compiles and those that lose the race below
    // are included.
    ++compileCount;
    GLuint shader = glCreateShader(type);
    const char *text = key.second.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = 0, length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log;
    // The length GL reports includes the terminating null, so 1 means an empty log. The second
    // resize cuts that null off the string again.
    if (length > 1) {
        log.resize(size_t(length));
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        log.resize(strlen(log.c_str()));
    }
    // A failed stage is kept as 0 and needs a non-empty log, because addInfoLog reports nothing
    // for an empty text. When the compile succeeds, its log is stored but not reported.
    if (!status) {
        glDeleteShader(shader);
        shader = 0;
        if (log.empty())
            log = "The shader did not compile.";
        addInfoLog(issues, stage, log);
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    // An existing entry is left untouched by emplace. If another thread stored shader 7 while this
    // one compiled 9, then 9 is deleted and 7 returned; equal input must give a single name, or
    // program keys built from it would not match.
    auto [it, inserted] = c.stages.emplace(key, CompiledStage{shader, log});
    if (!inserted && shader) {
        glDeleteShader(shader);  // another thread compiled the same stage meanwhile
        shader = it->second.name;
    }
    return it->second.name;
}

ZemGlProgram ZemGlProgram_use(ZemGlContextObj cgl_ctx, const char *description, unsigned int vertexShader,
                              unsigned int geometryShader, unsigned int fragmentShader,
                              unsigned int elementAssemblyMethod, unsigned int expectedOutputPrimitiveCount,
                              ZemShaderIssues *issues)
{
    ZemGlProgram result{0, nullptr};
    // Without a vertex shader nothing is linked, cached or reported. A geometry or fragment name
    // of 0 is taken as an absent stage, whatever the reason for the 0.
    if (!vertexShader)
        return result;
    auto key = std::make_tuple(vertexShader, geometryShader, fragmentShader);
    Cache &c = cache();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.programs.find(key);
        if (it != c.programs.end()) {
            if (!it->second.first) {
                // The description is not part of the key, so the repeated text names the program
                // as the caller that first linked it did.
                addInfoLog(issues, ZemShaderFile_Program, c.programLogs[key]);
                return result;
            }
            return {it->second.first, it->second.second};
        }
    }

    ++linkCount;
    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    if (geometryShader)
        glAttachShader(program, geometryShader);
    if (fragmentShader)
        glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint status = 0, length = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log;
    if (length > 1) {
        log.resize(size_t(length));
        glGetProgramInfoLog(program, length, nullptr, log.data());
        log.resize(strlen(log.c_str()));
    }
    LocationCache *locations = nullptr;
    if (!status) {
        glDeleteProgram(program);
        program = 0;
        // With the description "blur" and an empty log this reads "'blur' did not link: no log". A
        // log of several lines is split by addInfoLog, so only its first issue carries the
        // description.
        std::string message =
            std::string("'") + (description ? description : "") + "' did not link: " + (log.empty() ? "no log" : log);
        log = message;
        addInfoLog(issues, ZemShaderFile_Program, log);
    } else {
        locations = new LocationCache();
        locations->program = program;
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    auto [it, inserted] = c.programs.emplace(key, std::make_pair(program, locations));
    // A thread that lost the race drops its own program and location cache and returns the stored
    // pair. The log of a failed link is stored under the same lock as its entry, so whoever finds
    // the 0 also finds the text.
    if (!inserted) {
        if (program)
            glDeleteProgram(program);
        delete locations;
    } else if (!program) {
        c.programLogs[key] = log;
    }
    return {it->second.first, it->second.second};
}

int ZemGlProgram_getUniformLocation(ZemGlProgram program, const char *uniformName)
{
    if (!program.programName || !program.uniformLocations || !uniformName)
        return -1;
    auto *cacheEntry = static_cast<LocationCache *>(program.uniformLocations);
    std::lock_guard<std::mutex> lock(cacheEntry->mutex);
    auto it = cacheEntry->locations.find(uniformName);
    if (it != cacheEntry->locations.end())
        return it->second;
    // The lock stays held during the query, so threads asking for the same name query GL once. An
    // answer of -1 is stored like any other, and a missing uniform costs a single query.
    GLint location = glGetUniformLocation(program.programName, uniformName);
    cacheEntry->locations.emplace(uniformName, location);
    return location;
}

uint64_t ZemGlProgramCache_getCompileCount(void)
{
    return compileCount.load();
}

uint64_t ZemGlProgramCache_getLinkCount(void)
{
    return linkCount.load();
}

}  // extern "C"
