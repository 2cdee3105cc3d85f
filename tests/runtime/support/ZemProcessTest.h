// Helpers for tests that run the toy composition and the runner tool as real processes.
#pragma once

#include <string>
#include <vector>

namespace zemtest {

/// The toy composition executable and the runner tool of this build (ZEM_BINARY_DIR is
/// defined for test sources only, hence inline).
#ifdef ZEM_BINARY_DIR
inline std::string toyComposition() { return std::string(ZEM_BINARY_DIR) + "/tests/runtime/zem_toy_composition"; }
inline std::string runnerTool() { return std::string(ZEM_BINARY_DIR) + "/quellora-runner"; }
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

/// Reads a whole file ("" when it cannot be read).
std::string readFile(const std::string &path);

}  // namespace zemtest
