// Desktop services for window tests on the private X server of `runWindowTests`: a window
// manager (openbox, with a HOME of its own) and an XSETTINGS manager (xsettingsd) whose
// window scaling factor can change while the test runs. Each is a child process of the
// test, stopped by its pid (and killed with the test process if it dies).
#pragma once

#include <string>
#include <sys/types.h>

namespace zemtest {

/// Whether `program` is on PATH.
bool programPresent(const char *program);

/// Skips the test when `program` is missing, or fails it when CI is set.
#define ZEM_REQUIRE_PROGRAM(program)                                                                                   \
    do {                                                                                                               \
        if (!zemtest::programPresent(program)) {                                                                       \
            if (getenv("CI"))                                                                                          \
                FAIL() << (program) << " is not installed (CI is set)";                                                \
            GTEST_SKIP() << (program) << " is not installed";                                                          \
        }                                                                                                              \
    } while (0)

/// A child process with DISPLAY set to the window-test server and HOME set to a new
/// private folder (removed at stop).
class DesktopProcess {
public:
    DesktopProcess() = default;
    ~DesktopProcess() { stop(); }
    DesktopProcess(const DesktopProcess &) = delete;
    DesktopProcess &operator=(const DesktopProcess &) = delete;

    bool isRunning() const { return pid > 0; }
    pid_t processId() const { return pid; }
    const std::string &home() const { return homeFolder; }
    /// SIGTERM, waiting up to 5 s, then SIGKILL. Safe to call twice.
    void stop();

protected:
    bool spawn(const char *program, const char *argument1 = nullptr, const char *argument2 = nullptr);
    bool makeHome();

    pid_t pid = -1;
    std::string homeFolder;
};

/// openbox as the window manager: `start` answers once it manages the screen
/// (_NET_SUPPORTING_WM_CHECK is set on the root window), false after 20 s.
class WindowManager : public DesktopProcess {
public:
    bool start();
};

/// xsettingsd serving "Gdk/WindowScalingFactor": `start` with a scale, `setScale` rewrites
/// its settings and makes it reload them (SIGHUP).
class XSettingsServer : public DesktopProcess {
public:
    bool start(int scale);
    bool setScale(int scale);

private:
    bool writeSettings(int scale);
};

/// The root window's property as `xprop -root NAME` prints it ("" when it cannot run).
std::string rootProperty(const char *name);
/// A window's property as `xprop -id XID NAME` prints it.
std::string windowProperty(unsigned long xid, const char *name);

}  // namespace zemtest
