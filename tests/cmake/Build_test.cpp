// The build itself, configured and built from this checkout into folders of the test's own:
// a second configure changes no command line (else every object is built again), and a
// user's own flags that ask for a sanitizer build the whole tree.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The output and exit status of a shell command.
struct Ran {
    int status = -1;
    std::string output;
};

Ran run(const std::string &command)
{
    Ran ran;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return ran;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        ran.output.append(buffer, n);
    const int status = pclose(p);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

bool have(const char *tool)
{
    return run(std::string("command -v ") + tool).status == 0;
}

// A new folder for one build, removed with the test.
class BuildFolder {
  public:
    BuildFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "quellora-build-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~BuildFolder()
    {
        std::error_code e;
        if (!path_.empty())
            fs::remove_all(path_, e);
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

std::string readFile(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every target's compile flags and link command, by file below the build folder.
std::map<std::string, std::string> commandLines(const std::string &folder)
{
    std::map<std::string, std::string> lines;
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(folder) / "CMakeFiles")) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && (name == "flags.make" || name == "link.txt"))
            lines[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
    return lines;
}

void requireTools(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools)
        if (!have(tool)) {
            if (std::getenv("CI"))
                FAIL() << tool << " is missing";
            GTEST_SKIP() << tool << " is missing";
        }
}

std::string jobs()
{
    return std::to_string(std::max(2u, std::thread::hardware_concurrency()));
}

TEST(Build, ASecondConfigureChangesNoCommandLine)
{
    requireTools({"cmake"});
    BuildFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string configure = "cmake -S '" ZEM_SOURCE_DIR "' -B '" + folder.path() +
                                  "' -DCMAKE_BUILD_TYPE=Release -DQUELLORA_BENCH=OFF -DQUELLORA_TESTS=OFF";
    const Ran first = run(configure);
    ASSERT_EQ(first.status, 0) << first.output;
    const auto before = commandLines(folder.path());
    ASSERT_FALSE(before.empty());
    const Ran second = run(configure);
    ASSERT_EQ(second.status, 0) << second.output;
    const auto after = commandLines(folder.path());
    ASSERT_EQ(before.size(), after.size());
    for (const auto &[file, text] : before) {
        auto it = after.find(file);
        ASSERT_NE(it, after.end()) << file;
        EXPECT_EQ(text, it->second) << file << " changed on the second configure";
    }
}

TEST(Build, AUsersOwnSanitizerFlagsBuildTheTree)
{
    requireTools({"cmake", "clang", "clang++"});
    BuildFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string flags = "-fsanitize=address,undefined";
    const Ran configure = run("CC=clang CXX=clang++ cmake -S '" ZEM_SOURCE_DIR "' -B '" + folder.path() +
                              "' -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=" + flags + " -DCMAKE_CXX_FLAGS=" + flags +
                              " -DQUELLORA_BENCH=OFF -DQUELLORA_TESTS=OFF");
    ASSERT_EQ(configure.status, 0) << configure.output;
    const Ran build = run("cmake --build '" + folder.path() + "' -j " + jobs());
    ASSERT_EQ(build.status, 0) << build.output.substr(build.output.size() > 8000 ? build.output.size() - 8000 : 0);
    // The program the user built starts and answers.
    const Ran help = run("ASAN_OPTIONS=detect_leaks=0 '" + folder.path() + "/quellora' --help");
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_NE(help.output.find("--help"), std::string::npos) << help.output;
}

}  // namespace
