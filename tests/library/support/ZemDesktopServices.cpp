/*
 * Runs desktop programs as child processes on the test X server and reads window properties back
 * through xprop. A start method has spawn fork the program into a private home folder, and stop
 * ends the process before it removes that folder. The process id and the folder path are the state
 * they share: a positive id means a child not yet reaped, a non-empty path a folder still to be
 * removed. The settings manager needs its configuration file before it runs, so it makes the
 * folder itself and spawn then keeps it.
 */
#include "library/support/ZemDesktopServices.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "library/support/ZemWindowTestSupport.h"

namespace zemtest {

bool programPresent(const char *program)
{
    const char *path = getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound includes the size so that a trailing colon is handled: for "/bin:" the second pass
    // starts at 5, gets an empty folder, skips it and ends.
    while (start <= paths.size()) {
        const size_t end = paths.find(':', start);
        const std::string folder = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

bool DesktopProcess::makeHome()
{
    char pattern[] = "/tmp/zem-desktop-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array.
    if (!mkdtemp(pattern))
        return false;
    homeFolder = pattern;
    return true;
}

// True means only that the fork worked; a program that cannot be executed shows up later as a
// child that exited with 127. Call it only when no child is held, since pid is overwritten.
bool DesktopProcess::spawn(const char *program, const char *argument1, const char *argument2)
{
    ZemXServer *server = windowTestServer();
    if (!server || (homeFolder.empty() && !makeHome()))
        return false;
    const std::string display = server->displayName();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Dies with the test process.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that.
        if (getppid() != parent)
            _exit(127);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("HOME", homeFolder.c_str(), 1);
        // Inherited XDG folders would take precedence over HOME and let the user's own
        // configuration into the test.
        setenv("XDG_CONFIG_HOME", (homeFolder + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (homeFolder + "/.cache").c_str(), 1);
        unsetenv("DESKTOP_STARTUP_ID");
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        // The first null argument ends the list, so unused arguments are simply absent.
        execlp(program, program, argument1, argument2, static_cast<char *>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    pid = child;
    return true;
}

void DesktopProcess::stop()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        bool ended = false;
        // 500 turns of 10 ms make the 5 seconds. A child that has already exited is reaped on the
        // first turn.
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                usleep(10000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
    }
    if (!homeFolder.empty()) {
        // The overload with an error code does not throw for file system errors, which matters as
        // the destructor calls stop.
        std::error_code ignored;
        std::filesystem::remove_all(homeFolder, ignored);
        homeFolder.clear();
    }
}

bool WindowManager::start()
{
    if (!spawn("openbox", "--sm-disable"))
        return false;
    return waitFor([] { return rootProperty("_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; });
}

bool XSettingsServer::writeSettings(int scale)
{
    std::ofstream file(homeFolder + "/xsettingsd.conf", std::ios::trunc);
    file << "Gdk/WindowScalingFactor " << scale << "\n";
    // The flush comes before the check so that a failed write is noticed and the program finds the
    // whole file.
    return static_cast<bool>(file.flush());
}

bool XSettingsServer::start(int scale)
{
    if ((homeFolder.empty() && !makeHome()) || !writeSettings(scale))
        return false;
    const std::string config = homeFolder + "/xsettingsd.conf";
    return spawn("xsettingsd", "-c", config.c_str());
}

bool XSettingsServer::setScale(int scale)
{
    if (pid <= 0 || !writeSettings(scale))
        return false;
    // True means that the signal was sent, not that the new scale is in force, so a test has to
    // wait for the effect.
    return kill(pid, SIGHUP) == 0;
}

std::string rootProperty(const char *name)
{
    ZemXServer *server = windowTestServer();
    std::string output;
    if (server)
        server->run({"xprop", "-root", name}, &output);
    return output;
}

std::string windowProperty(unsigned long xid, const char *name)
{
    ZemXServer *server = windowTestServer();
    std::string output;
    if (server)
        server->run({"xprop", "-id", std::to_string(xid), name}, &output);
    return output;
}

}  // namespace zemtest
