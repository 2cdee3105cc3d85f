/*
 * Runs a private PulseAudio server and its helper programs as child processes, and measures
 * recorded samples. `start` makes a fresh folder and passes control to `launch`, which `restart`
 * also uses, so a restarted server is found at the same socket path. Children are created in
 * `spawn` with the variables from `environment`, and their pids are kept in fields where -1 means
 * none. `stopProcess` ends a child, reaps it and resets its field, which lets the stop methods be
 * repeated. The free functions at the end work on plain sample vectors and need no server.
 */
#include "support/ZemAudioServerFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ZemHeap.h"

// The process's own environment, a list of "NAME=value" strings that ends with a null pointer.
extern char **environ;

namespace {

// The "=" belongs to each prefix: "HOME=" must not match a variable such as "HOMEPAGE=x". The
// first four get new values in `environment`; JACK_DEFAULT_SERVER is just left out.
const char *const overriddenVariables[] = {
    "HOME=", "XDG_RUNTIME_DIR=", "PULSE_SERVER=", "PULSE_CLIENTCONFIG=", "JACK_DEFAULT_SERVER="};

bool onPath(const char *tool)
{
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// True means there is nothing left to wait for: the child was reaped, or waitpid failed, in which
// case `status` is not written. False means the time ran out and the child still runs, so the
// caller has to kill and reap it.
bool waitForExit(pid_t pid, double seconds, int *status)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || r < 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// mkdtemp replaces the X's of the pattern in place, so it needs a writable copy that ends in a
// null. An empty answer means the folder could not be made.
std::string makeFolder(const char *pattern)
{
    std::string path = (std::filesystem::temp_directory_path() / pattern).string();
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return "";
    return buffer.data();
}

void writeFile(const std::string &path, const std::string &contents)
{
    std::ofstream(path) << contents;
}

}  // namespace

bool ZemAudioServer::toolsPresent()
{
    return onPath("pulseaudio") && onPath("pactl") && onPath("parec") && onPath("sox");
}

// Inherited values are dropped before the new ones are added. With two HOME entries in the list, a
// child could pick up the inherited one and reach the user's own audio setup.
std::vector<std::string> ZemAudioServer::environment() const
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        bool overridden = false;
        for (const char *prefix : overriddenVariables)
            overridden = overridden || strncmp(*e, prefix, strlen(prefix)) == 0;
        if (!overridden)
            env.emplace_back(*e);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("PULSE_SERVER=unix:" + runtime + "/pulse/native");
    env.push_back("PULSE_CLIENTCONFIG=" + clientConfig);
    return env;
}

pid_t ZemAudioServer::spawn(const std::vector<std::string> &arguments, const char *stdoutPath) const
{
    // Everything the child needs is made before the fork: after it, the child only makes
    // system calls until it runs the program.
    std::vector<std::string> env = environment();
    // These pointers lead into `arguments` and `env`, so neither may change until the program has
    // been started. Both lists need the closing null that execvpe looks for.
    std::vector<char *> argv, envp;
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    std::string errPath = dir + "/tools.log";
    const char *outPath = stdoutPath ? stdoutPath : "/dev/null";
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();

    pid_t pid = fork();
    if (pid != 0)
        return pid;  // the parent (or -1)
    // A server, keeper or tone never outlives the test process, even one that crashed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between the fork and the prctl call, no death signal would ever come; a
    // changed parent pid reveals that. Linux ties the signal to the thread that forked, so a child
    // started from a short-lived thread is killed when that thread ends.
    if (getppid() != parent)
        _exit(127);
    int in = open("/dev/null", O_RDONLY);
    // The output file is emptied for each program, while the error log is appended to because
    // several tools share it.
    int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(127);
    // Looks the program up in PATH and returns only on failure. `_exit` then leaves without
    // running the exit handlers or flushing the buffers copied from the parent. The parent sees
    // this as exit status 127, not as a failed `spawn`.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Answers -1 when pactl cannot be forked, takes longer than 20 seconds or is ended by a signal.
// Every call writes to the same pactl.out, so calls on one server must not overlap.
int ZemAudioServer::pactl(const std::vector<std::string> &arguments, std::string *output) const
{
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string outPath = dir + "/pactl.out";
    pid_t pid = spawn(argv, outPath.c_str());
    if (pid < 0)
        return -1;
    int status = 0;
    if (!waitForExit(pid, 20, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    if (output) {
        std::ifstream in(outPath);
        std::stringstream s;
        s << in.rdbuf();
        *output = s.str();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ZemAudioServer::start()
{
    // Ends an earlier run first, so its children and folder are not lost when the fields below are
    // overwritten. The format goes back to the default even after `restartWithFormat`.
    stop();
    sinkRate = 48000;
    sinkChannels = 2;
    dir = makeFolder("zem-audio-XXXXXX");
    if (dir.empty()) {
        errorText = "cannot make a temporary folder";
        return false;
    }
    home = dir + "/home";
    runtime = dir + "/xdg";
    clientConfig = dir + "/client.conf";
    mkdir(home.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    // No shared memory with the server: sanitizers cannot follow the server's writes into it.
    writeFile(clientConfig, "autospawn = no\nenable-shm = no\n");
    return launch();
}

bool ZemAudioServer::restart()
{
    // `stop` clears `dir`, so this also refuses a restart after a stop or after a failed launch.
    if (dir.empty()) {
        errorText = "the server was never started";
        return false;
    }
    killServer();
    return launch();
}

// The new format stays for later restarts, until `start` resets it.
bool ZemAudioServer::restartWithFormat(unsigned rate, unsigned channels)
{
    sinkRate = rate;
    sinkChannels = channels;
    return restart();
}

bool ZemAudioServer::launch()
{
    // "-n" skips the default start-up script, so the modules named here are the ones loaded at
    // start. Without "--daemonize=no" the server would move to another process and `serverPid`
    // would no longer be the one to wait for and kill.
    serverPid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--realtime=no",
                       "--high-priority=no", "--log-target=file:" + dir + "/pulseaudio.log", "-L",
                       "module-native-protocol-unix", "-L",
                       "module-null-sink sink_name=zemsink rate=" + std::to_string(sinkRate) +
                           " channels=" + std::to_string(sinkChannels) +
                           " sink_properties=device.description=ZemNullSink",
                       "-L", "module-always-sink"},
                      nullptr);
    if (serverPid < 0) {
        errorText = "cannot start pulseaudio";
        stop();
        return false;
    }
    bool answered = false;
    // Up to 200 attempts with 50 ms between them, so about 10 seconds when pactl fails at once,
    // and longer when it is slow.
    for (int i = 0; i < 200 && !answered; ++i) {
        int status;
        if (waitpid(serverPid, &status, WNOHANG) == serverPid) {
            // waitpid has just reaped the server, so its pid may be given to another process;
            // forgetting it keeps `stop` from signalling a stranger.
            serverPid = -1;
            break;
        }
        answered = pactl({"info"}) == 0;
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!answered) {
        errorText = "pulseaudio did not answer (see " + dir + "/pulseaudio.log)";
        stop();
        return false;
    }
    pactl({"set-default-source", "zemsink.monitor"});
    pactl({"set-default-sink", "zemsink"});
    keeperPid = spawn({"parec", "--latency-msec=10", "-d", "zemsink.monitor"}, nullptr);
    return true;
}

void ZemAudioServer::stopProcess(pid_t &pid)
{
    // This guard matters: kill with 0 would signal the whole process group, and with -1 every
    // process this user may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status;
    // Five seconds to end in good order, then SIGKILL, which cannot be ignored, so the second wait
    // needs no time limit.
    if (!waitForExit(pid, 5, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

void ZemAudioServer::stopTone()
{
    stopProcess(tonePid);
}

void ZemAudioServer::killServer()
{
    stopProcess(tonePid);
    stopProcess(keeperPid);
    // No SIGTERM here: the server gets no chance to say goodbye to its clients, as in a crash. The
    // folder stays for `restart`.
    if (serverPid > 0) {
        kill(serverPid, SIGKILL);
        int status;
        waitpid(serverPid, &status, 0);
        serverPid = -1;
    }
}

void ZemAudioServer::stop()
{
    stopProcess(tonePid);
    stopProcess(keeperPid);
    stopProcess(serverPid);
    if (!dir.empty()) {
        // The form with an error code does not throw on a failed removal, which matters because
        // the destructor calls this. The folder goes last, when no child is left to write into it.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        dir.clear();
    }
}

bool ZemAudioServer::playTone(double hertz, double seconds, double volume)
{
    stopTone();
    char f[32], s[32], v[32];
    snprintf(f, sizeof f, "%g", hertz);
    snprintf(s, sizeof s, "%g", seconds);
    snprintf(v, sizeof v, "%g", volume);
    tonePid = spawn(
        {"sox", "-q", "-n", "-r", "48000", "-c", "2", "-t", "pulseaudio", "zemsink", "synth", s, "sine", f, "vol", v},
        nullptr);
    // True means the fork worked, not that sound is already in the sink. A tone that has ended is
    // reaped by the next `stopTone`.
    return tonePid > 0;
}

void ZemAudioServer::useInThisProcess() const
{
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", clientConfig.c_str(), 1);
    // The pid makes this a name that no JACK server is expected to have. These settings stay in
    // force after `stop`.
    setenv("JACK_DEFAULT_SERVER", ("zem-none-" + std::to_string(getpid())).c_str(), 1);
}

void ZemAudioServer_useNone()
{
    // One folder per process, removed when the process ends.
    static struct Folder {
        std::string path = makeFolder("zem-noaudio-XXXXXX");
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    const std::string &dir = folder.path;
    std::string home = dir + "/home", runtime = dir + "/xdg", config = dir + "/client.conf";
    mkdir(home.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    writeFile(config, "autospawn = no\n");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", config.c_str(), 1);
    setenv("JACK_DEFAULT_SERVER", ("zem-none-" + std::to_string(getpid())).c_str(), 1);
}

double ZemAudioMeasure_frequency(const std::vector<double> &x, double sampleRate)
{
    // The median period between rising zero crossings: a gap in the sound (a stalled
    // producer on a loaded machine) makes a few long periods, which the median ignores.
    std::vector<double> crossings, periods;
    // The crossing is placed between two samples by a straight line: from -1 to 3 it lies a
    // quarter of a sample after the first. Testing "< 0" and then ">= 0" counts a sample of
    // exactly 0 once.
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            crossings.push_back(double(i - 1) + -x[i - 1] / (x[i] - x[i - 1]));
    for (size_t k = 1; k < crossings.size(); ++k)
        periods.push_back(crossings[k] - crossings[k - 1]);
    if (periods.empty())
        return 0;
    // Puts just the middle element in its place, which is cheaper than a full sort. Periods of
    // 100, 900 and 100 samples give 100, so 480 Hz at a rate of 48000.
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return sampleRate / periods[periods.size() / 2];
}

double ZemAudioMeasure_rms(const std::vector<double> &x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    // Empty input gives 0 and avoids a division by zero. A sine of amplitude 1 over whole periods
    // gives about 0.707.
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

double ZemAudioMeasure_peak(const std::vector<double> &x)
{
    double peak = 0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

double ZemAudioMeasure_amplitudeAt(const std::vector<double> &x, double sampleRate, double hertz)
{
    std::complex<double> sum = 0;
    // The phase step per sample, in radians. A real sine splits evenly between the positive and
    // negative frequency, hence the factor 2 below: amplitude 0.5 over whole periods sums to 0.25
    // per sample and comes out as 0.5.
    double w = 2 * M_PI * hertz / sampleRate;
    for (size_t i = 0; i < x.size(); ++i)
        sum += x[i] * std::polar(1.0, -w * double(i));
    return x.empty() ? 0 : 2 * std::abs(sum) / double(x.size());
}

bool ZemAudioTest_waitFor(const std::function<bool()> &done, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is asked before the clock, so it is tried at least once even with `seconds` 0,
    // and once more after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
