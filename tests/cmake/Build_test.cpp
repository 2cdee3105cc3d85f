// The build itself, configured and built from this checkout into folders of the test's own:
// a second configure changes no command line (else every object is built again), and a
// user's own flags that ask for a sanitizer build the whole tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "runtime/support/ZemProcessTest.h"

namespace {

namespace fs = std::filesystem;

// A shell command's exit status and its output, both streams together.
zemtest::ProcessResult run(const std::string &command)
{
    return zemtest::runProcess({"/bin/sh", "-c", command + " 2>&1"});
}

bool have(const char *tool)
{
    return run(std::string("command -v ") + tool).status == 0;
}

// Every target's compile flags and link command, by file below the build folder.
std::map<std::string, std::string> commandLines(const std::string &folder)
{
    std::map<std::string, std::string> lines;
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(folder) / "CMakeFiles")) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && (name == "flags.make" || name == "link.txt"))
            lines[fs::relative(entry.path(), folder).string()] = zemtest::readFile(entry.path().string());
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
    zemtest::TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string configure = "cmake -S '" ZEM_SOURCE_DIR "' -B '" + folder.path() +
                                  "' -DCMAKE_BUILD_TYPE=Release -DQUELLORA_BENCH=OFF -DQUELLORA_TESTS=OFF";
    const auto first = run(configure);
    ASSERT_EQ(first.status, 0) << first.out;
    const auto before = commandLines(folder.path());
    ASSERT_FALSE(before.empty());
    const auto second = run(configure);
    ASSERT_EQ(second.status, 0) << second.out;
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
    zemtest::TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string flags = "-fsanitize=address,undefined";
    const auto configure = run("CC=clang CXX=clang++ cmake -S '" ZEM_SOURCE_DIR "' -B '" + folder.path() +
                               "' -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=" + flags + " -DCMAKE_CXX_FLAGS=" + flags +
                               " -DQUELLORA_BENCH=OFF -DQUELLORA_TESTS=OFF");
    ASSERT_EQ(configure.status, 0) << configure.out;
    const auto build = run("cmake --build '" + folder.path() + "' -j " + jobs());
    ASSERT_EQ(build.status, 0) << build.out.substr(build.out.size() > 8000 ? build.out.size() - 8000 : 0);
    // The program the user built starts and answers.
    const auto help = run("ASAN_OPTIONS=detect_leaks=0 '" + folder.path() + "/quellora' --help");
    EXPECT_EQ(help.status, 0) << help.out;
    EXPECT_NE(help.out.find("--help"), std::string::npos) << help.out;
}

}  // namespace
