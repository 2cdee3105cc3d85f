// The road benchmark and its reference program as a user runs them: each answers --help
// with its own options, a run leaves nothing in the temporary folder, and the table's
// columns are the ones bench/README.md reports.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/support/ZemProcessTest.h"

namespace {

namespace fs = std::filesystem;

const std::string kRoadBench = std::string(ZEM_BINARY_DIR) + "/road_bench";
const std::string kReference = std::string(ZEM_BINARY_DIR) + "/reference_gl";

// A shell command's exit status and its output, both streams together.
zemtest::ProcessResult run(const std::string &command)
{
    return zemtest::runProcess({"/bin/sh", "-c", command + " 2>&1"});
}

// What a temporary folder holds.
std::vector<std::string> entries(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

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
    zemtest::TemporaryFolder tmp;
    ASSERT_FALSE(tmp.path().empty());
    const auto help = run("TMPDIR='" + tmp.path() + "' '" + kRoadBench + "' --help");
    EXPECT_EQ(help.status, 0) << help.out;
    for (const char *option :
         {"--limit-gl", "--projectm", "--reference", "--frames", "--rounds", "--idle-seconds", "--soak-frames"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << " missing from:\n" << help.out;
    EXPECT_TRUE(entries(tmp.path()).empty());

    const auto reference = run("'" + kReference + "' --help");
    EXPECT_EQ(reference.status, 0) << reference.out;
    for (const char *option : {"--sizes", "--targets", "--readback", "--frames", "--runs", "--warmup"})
        EXPECT_NE(reference.out.find(option), std::string::npos) << option << " missing from:\n" << reference.out;
}

TEST(RoadBench, ARunLeavesNothingAndItsTableHasTheReportsColumns)
{
    ASSERT_EQ(access(kRoadBench.c_str(), X_OK), 0) << kRoadBench;
    zemtest::TemporaryFolder tmp;
    ASSERT_FALSE(tmp.path().empty());
    // Nothing measured: the shared programs are still built and the table still printed.
    const auto ran = run("TMPDIR='" + tmp.path() + "' '" + kRoadBench +
                         "' --soak-frames 0 --rounds 1 --benchmark_filter=NoBenchmarkHasThisName");
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_TRUE(entries(tmp.path()).empty())
        << "left behind: " << (entries(tmp.path()).empty() ? "" : entries(tmp.path())[0]);

    std::string printed;
    std::istringstream lines(ran.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("size ", 0) == 0 && line.find("round") != std::string::npos)
            printed = words(line);
    ASSERT_FALSE(printed.empty()) << ran.out;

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
