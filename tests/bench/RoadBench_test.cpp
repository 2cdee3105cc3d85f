// The road benchmark and its reference program as a user runs them: each answers --help
// with its own options, a run leaves nothing in the temporary folder, and the table's
// columns are the ones bench/README.md reports.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kRoadBench = std::string(ZEM_BINARY_DIR) + "/road_bench";
const std::string kReference = std::string(ZEM_BINARY_DIR) + "/reference_gl";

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

// A temporary folder of the test's own, given to the programs as TMPDIR.
struct OwnTemporaryFolder {
    std::string path;
    OwnTemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "quellora-bench-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~OwnTemporaryFolder()
    {
        std::error_code e;
        if (!path.empty())
            fs::remove_all(path, e);
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// Words separated by single spaces, with the table's "|" separators left out.
std::string words(const std::string &line)
{
    std::istringstream in(line);
    std::string out;
    for (std::string word; in >> word;)
        if (word != "|")
            out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST(RoadBench, HelpListsItsOwnOptionsAndLeavesNothing)
{
    ASSERT_EQ(access(kRoadBench.c_str(), X_OK), 0) << kRoadBench;
    OwnTemporaryFolder tmp;
    ASSERT_FALSE(tmp.path.empty());
    const Ran help = run("TMPDIR='" + tmp.path + "' '" + kRoadBench + "' --help");
    EXPECT_EQ(help.status, 0) << help.output;
    for (const char *option :
         {"--limit-gl", "--projectm", "--reference", "--frames", "--rounds", "--idle-seconds", "--soak-frames"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option << " missing from:\n" << help.output;
    EXPECT_TRUE(tmp.entries().empty());

    const Ran reference = run("'" + kReference + "' --help");
    EXPECT_EQ(reference.status, 0) << reference.output;
    for (const char *option : {"--sizes", "--targets", "--readback", "--frames", "--runs", "--warmup"})
        EXPECT_NE(reference.output.find(option), std::string::npos) << option << " missing from:\n"
                                                                     << reference.output;
}

TEST(RoadBench, ARunLeavesNothingAndItsTableHasTheReportsColumns)
{
    ASSERT_EQ(access(kRoadBench.c_str(), X_OK), 0) << kRoadBench;
    OwnTemporaryFolder tmp;
    ASSERT_FALSE(tmp.path.empty());
    // Nothing measured: the shared programs are still built and the table still printed.
    const Ran ran = run("TMPDIR='" + tmp.path + "' '" + kRoadBench +
                        "' --soak-frames 0 --rounds 1 --benchmark_filter=NoBenchmarkHasThisName");
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_TRUE(tmp.entries().empty()) << "left behind: " << (tmp.entries().empty() ? "" : tmp.entries()[0]);

    std::string printed;
    std::istringstream lines(ran.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("size ", 0) == 0 && line.find("round") != std::string::npos)
            printed = words(line);
    ASSERT_FALSE(printed.empty()) << ran.output;

    std::ifstream readme(std::string(ZEM_SOURCE_DIR) + "/bench/README.md");
    std::string reported;
    for (std::string line; reported.empty() && std::getline(readme, line);)
        if (line.rfind("| size | round |", 0) == 0) {
            std::string cells;
            std::istringstream in(line);
            for (std::string cell; std::getline(in, cell, '|');)
                if (!words(cell).empty())
                    cells += (cells.empty() ? "" : " ") + words(cell);
            reported = cells;
        }
    ASSERT_FALSE(reported.empty()) << "bench/README.md has no road table";
    EXPECT_EQ(printed, reported);
}

}  // namespace
