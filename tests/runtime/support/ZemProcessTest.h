// Helpers for tests that run the toy composition and the runner tool as real processes.
#pragma once

#include <string>
#include <vector>

namespace zemtest {

/// The toy composition executable and the runner tool of this build (ZEM_BINARY_DIR is
/// defined for test sources only, hence inline).
#ifdef ZEM_BINARY_DIR
inline std::string toyComposition()
{
    return std::string(ZEM_BINARY_DIR) + "/tests/runtime/zem_toy_composition";
}
inline std::string runnerTool()
{
    return std::string(ZEM_BINARY_DIR) + "/quellora-runner";
}
#endif

/// A new private folder (mode 0700), removed with everything in it by the destructor.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

struct ProcessResult {
    int status = -1;  ///< exit status, or 128 + signal number
    std::string out, err;
};

/// Runs `arguments` (the first is the program) to the end with the extra environment
/// entries ("NAME=value") and the standard input closed; collects both outputs.
ProcessResult runProcess(const std::vector<std::string> &arguments, const std::vector<std::string> &environment = {});

/// Starts `arguments` (the first is the program) with the extra environment entries; the
/// descriptor `keepOpen` (if not -1) stays open in it, and its standard output goes to
/// `standardOutput` when that is not -1. Answers the pid (-1 on failure).
int spawnProcess(const std::vector<std::string> &arguments, int keepOpen = -1,
                 const std::vector<std::string> &environment = {}, int standardOutput = -1);

/// Waits up to `seconds` for the child `pid` to end: its exit status (128 + signal number),
/// or -1 on time-out.
int waitForChild(int pid, double seconds);

/// Reads a whole file ("" when it cannot be read).
std::string readFile(const std::string &path);

}  // namespace zemtest
