// quellora-play: drives a composition for a while, as a player would. It sets the frame
// size, sets and fires the audio device, fires `time` at a steady frame rate, reads every
// frame back through its interprocess form, writes frames as PNG files and tells what it did.

#include "runner/ZemRunner.h"
#include "runner/ZemRunnerImage.h"
#include "runner/tools/play_window.h"

#include <json-c/json.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The bounds of the options. A frame side is at most what a shared surface holds (the
// renderer's limit); rates and durations are bounded so that a job ends within a day.
constexpr long maximumSide = 16384;
constexpr double maximumFps = 1000, maximumSeconds = 86400, maximumHueShift = 1e6;
constexpr long maximumDevice = INT_MAX, maximumEvery = 1000000000;
// How long the composition has for each request, and for each frame after its firing.
constexpr double requestSeconds = 30, frameSeconds = 5;

const char *usage =
    "usage: quellora-play [--width W] [--height H] [--fps F] [--seconds S] [--device N]\n"
    "                     [--hue-shift DEGREES] [--frames DIR] [--every K] [--window] EXECUTABLE\n"
    "Drives the composition EXECUTABLE: sets width and height (default 640, 360; 1 to 16384 each),\n"
    "sets and fires Device (default 2; 0 to 2147483647), sets HueShift when given (-1e6 to 1e6),\n"
    "then fires time F times a second (default 60; above 0, at most 1000) until S times F frames\n"
    "are fired (default S 3; above 0, at most 86400). S counts frames, not time: a composition\n"
    "slower than F frames a second takes longer than S seconds. Reads each frame and writes every\n"
    "K-th (default 1; 1 to 1e9) to DIR/frame-NNNNN.png (default: no files); DIR is made when\n"
    "missing, and the frame files an earlier run left in it are removed first (nothing else).\n"
    "Exit status: 0 done; 1 the job failed (a frame not written, the composition failing);\n"
    "2 a wrong option or frames folder; 130 or 143 stopped by SIGINT or SIGTERM.\n"
    "--window shows each frame in a window as it arrives (Ctrl+F full screen, Ctrl+Alt+E records\n"
    "a movie, again to stop and save it); the job then runs until the window is closed, or until\n"
    "S times F frames are fired when --seconds is given. Without a display it exits with 2.\n";

struct Options {
    long width = 640, height = 360, device = 2, every = 1;
    double fps = 60, seconds = 3, hueShift = NAN;
    std::string framesDir, executable;
    bool window = false, secondsGiven = false;
};

// A number option's text read as a number within [least, most] (a whole one when `whole`),
// with a clear error when it is not.
bool readNumber(const char *name, const char *text, bool whole, double least, double most, bool leastIncluded,
                double &out)
{
    char *end = nullptr;
    errno = 0;
    const double n = strtod(text, &end);
    const bool number = *text && end && !*end && std::isfinite(n);
    const bool inRange = number && (leastIncluded ? n >= least : n > least) && n <= most && (!whole || n == std::floor(n));
    if (inRange) {
        out = n;
        return true;
    }
    if (whole)
        fprintf(stderr, "quellora-play: %s takes a whole number from %.0f to %.0f, not '%s'\n", name, least, most, text);
    else
        fprintf(stderr, "quellora-play: %s takes a number %s %g and at most %g, not '%s'\n", name,
                leastIncluded ? "from" : "above", least, most, text);
    return false;
}

bool parse(int argc, char **argv, Options &o)
{
    struct Whole {
        const char *name;
        long Options::*field;
        long least, most;
    };
    static const Whole wholes[] = {{"--width", &Options::width, 1, maximumSide},
                                   {"--height", &Options::height, 1, maximumSide},
                                   {"--device", &Options::device, 0, maximumDevice},
                                   {"--every", &Options::every, 1, maximumEvery}};
    struct Real {
        const char *name;
        double Options::*field;
        double least, most;
        bool leastIncluded;
    };
    static const Real reals[] = {{"--fps", &Options::fps, 0, maximumFps, false},
                                 {"--seconds", &Options::seconds, 0, maximumSeconds, false},
                                 {"--hue-shift", &Options::hueShift, -maximumHueShift, maximumHueShift, true}};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "quellora-play: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        const Whole *whole = nullptr;
        for (const Whole &w : wholes)
            whole = a == w.name ? &w : whole;
        const Real *real = nullptr;
        for (const Real &r : reals)
            real = a == r.name ? &r : real;
        if (whole || real) {
            const char *v = value(a.c_str());
            double n = 0;
            if (!v || !(whole ? readNumber(whole->name, v, true, double(whole->least), double(whole->most), true, n)
                              : readNumber(real->name, v, false, real->least, real->most, real->leastIncluded, n)))
                return false;
            if (whole)
                o.*(whole->field) = long(n);
            else
                o.*(real->field) = n;
            o.secondsGiven = o.secondsGiven || a == "--seconds";
        } else if (a == "--window") {
            o.window = true;
        } else if (a == "--frames") {
            const char *v = value("--frames");
            if (!v)
                return false;
            if (!*v)
                return fprintf(stderr, "quellora-play: --frames takes a folder, not ''\n"), false;
            o.framesDir = v;
        } else if (a == "--help" || a == "-h") {
            fputs(usage, stdout);
            exit(0);
        } else if (!a.empty() && a[0] == '-') {
            return fprintf(stderr, "quellora-play: unknown option %s\n", a.c_str()), false;
        } else if (o.executable.empty()) {
            o.executable = a;
        } else {
            return fprintf(stderr, "quellora-play: one executable only\n"), false;
        }
    }
    if (o.executable.empty())
        return fputs(usage, stderr), false;
    return true;
}

// ---- the frames folder ----

// Whether `name` is a frame file of this player's, or the temporary file of one that was
// being written ("frame-NNNNN.png", ".frame-NNNNN.png.XXXXXX").
bool isFrameFileName(const char *name)
{
    const bool temporary = name[0] == '.';
    const char *p = name + (temporary ? 1 : 0);
    if (strncmp(p, "frame-", 6) != 0)
        return false;
    p += 6;
    const char *digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p - digits < 5 || strncmp(p, ".png", 4) != 0)
        return false;
    p += 4;
    if (!temporary)
        return *p == '\0';
    return *p == '.' && strlen(p + 1) == 6;
}

// Makes the frames folder when it is missing and checks that frames can be made in it; then
// removes the frame files an earlier run left there (and nothing else), so that the folder
// holds this run's frames only. Answers false, having said why.
bool prepareFramesFolder(const std::string &dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    struct stat info;
    if (stat(dir.c_str(), &info) != 0) {
        fprintf(stderr, "quellora-play: the frames folder %s cannot be made: %s\n", dir.c_str(),
                (error ? error.message() : std::string(strerror(errno))).c_str());
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        fprintf(stderr, "quellora-play: the frames folder %s is not a folder\n", dir.c_str());
        return false;
    }
    std::string probe = dir + "/.quellora-play-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        fprintf(stderr, "quellora-play: no file can be made in the frames folder %s: %s\n", dir.c_str(),
                strerror(errno));
        return false;
    }
    close(fd);
    unlink(probe.c_str());

    DIR *folder = opendir(dir.c_str());
    if (!folder) {
        fprintf(stderr, "quellora-play: the frames folder %s cannot be read: %s\n", dir.c_str(), strerror(errno));
        return false;
    }
    bool ok = true;
    while (struct dirent *entry = readdir(folder)) {
        if (!isFrameFileName(entry->d_name))
            continue;
        const std::string path = dir + "/" + entry->d_name;
        // Only files: a folder or a link of that name is someone else's.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (unlink(path.c_str()) != 0) {
            fprintf(stderr, "quellora-play: the earlier frame %s cannot be removed: %s\n", path.c_str(),
                    strerror(errno));
            ok = false;
            break;
        }
    }
    closedir(folder);
    return ok;
}

// ---- stop signals ----

volatile sig_atomic_t stopSignal = 0;

void onStopSignal(int signalNumber)
{
    if (!stopSignal)
        stopSignal = signalNumber;
}

void onQuietSignal(int) {}

// SIGINT, SIGTERM and SIGHUP end the job as its last frame would: the frame loop stops, the
// writers finish the frames they took, the composition is stopped, the summary is printed and
// the runner folder removed. A write past the file-size limit, and standard output closed
// early, are errors of the calls that meet them (SIGXFSZ and SIGPIPE are caught and do
// nothing). Handlers, not ignored signals: the composition started later gets the default
// actions back.
void installSignalHandlers()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onStopSignal;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
    action.sa_handler = onQuietSignal;
    for (int signalNumber : {SIGXFSZ, SIGPIPE})
        sigaction(signalNumber, &action, nullptr);
}

std::chrono::steady_clock::duration toDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Sleeps until `when`, or until a stop signal came.
void sleepUntil(std::chrono::steady_clock::time_point when)
{
    while (!stopSignal && std::chrono::steady_clock::now() < when)
        std::this_thread::sleep_until(std::min(when, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
}

// ---- the composition ----

// Telemetry counts: audio events end without updating the published output.
struct Counts {
    long eventsFinished = 0, eventsDropped = 0, outputsUpdated = 0;
};

// Takes telemetry, counting it, until `wanted` answers true for a message (kind, body), a
// stop signal came or `waitSeconds` have passed; answers whether `wanted` did.
template <typename Wanted>
bool takeTelemetry(ZemRunner *runner, Counts &counts, double waitSeconds, Wanted wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + toDuration(waitSeconds);
    for (;;) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (stopSignal || left <= 0)
            return false;
        char *kind = nullptr, *body = nullptr;
        if (!ZemRunner_receiveTelemetry(runner, std::min(left, 0.1), &kind, &body))
            continue;
        if (strcmp(kind, "eventFinished") == 0)
            ++counts.eventsFinished;
        else if (strcmp(kind, "eventDropped") == 0)
            ++counts.eventsDropped;
        else if (strcmp(kind, "publishedOutputPortsUpdated") == 0)
            ++counts.outputsUpdated;
        const bool done = wanted(kind, body);
        free(kind);
        free(body);
        if (done)
            return true;
    }
}

// Takes telemetry until the published output has been updated; answers whether it was.
bool drain(ZemRunner *runner, Counts &counts, double waitSeconds)
{
    return takeTelemetry(runner, counts, waitSeconds,
                         [](const char *kind, const char *) { return strcmp(kind, "publishedOutputPortsUpdated") == 0; });
}

// Whether process `pid` is stopped (by SIGSTOP or a debugger), from /proc.
bool isStopped(pid_t pid)
{
    char path[64], text[512] = {};
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *file = fopen(path, "r");
    if (!file)
        return false;
    const size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[n] = '\0';
    const char *close = strrchr(text, ')');  // the command name may hold anything
    return close && close[1] == ' ' && (close[2] == 'T' || close[2] == 't');
}

// The composition as the job drives it, and what became of it when it failed.
struct Composition {
    ZemRunner *runner;
    std::string executable;
    bool unanswered = false;  // it stopped answering: it is killed, not asked to stop

    std::string name() const
    {
        return "the composition " + executable + " (pid " + std::to_string(int(ZemRunner_getPid(runner))) + ")";
    }

    // Whether it has ended; says so, with its status, when it has.
    bool saidEnded(const std::string &before) const
    {
        int status = 0;
        if (!ZemRunner_waitForExit(runner, 0, &status))
            return false;
        fprintf(stderr, "quellora-play: %s ended with status %d before %s\n", name().c_str(), status, before.c_str());
        return true;
    }

    // Runs the request `call` (answering whether the composition replied {"ok":true}) and, when
    // it fails, says what happened: the process ended, it did not answer within the time a
    // request has (noting when its process is stopped: it is then killed), or it refused.
    template <typename Call>
    bool request(const std::string &what, Call call)
    {
        const auto asked = std::chrono::steady_clock::now();
        if (call())
            return true;
        if (stopSignal || saidEnded("it answered " + what))
            return false;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        const bool stopped = isStopped(ZemRunner_getPid(runner));
        if (waited >= requestSeconds || stopped) {
            fprintf(stderr, "quellora-play: %s did not answer %s within %g s%s; it is killed\n", name().c_str(),
                    what.c_str(), requestSeconds, stopped ? " (its process is stopped)" : "");
            unanswered = true;
        } else {
            fprintf(stderr, "quellora-play: %s refused %s\n", name().c_str(), what.c_str());
        }
        return false;
    }

    // Says that frame `frame` did not finish in time, and why when it can tell; a stopped
    // process is killed.
    void frameUnfinished(long frame)
    {
        if (stopSignal || saidEnded("it finished frame " + std::to_string(frame)))
            return;
        const bool stopped = isStopped(ZemRunner_getPid(runner));
        fprintf(stderr, "quellora-play: %s did not finish frame %ld within %g s%s\n", name().c_str(), frame,
                frameSeconds, stopped ? " (its process is stopped; it is killed)" : "");
        unanswered = stopped;
    }
};

bool set(Composition &c, const char *name, const std::string &value)
{
    return c.request(std::string("the set of ") + name + " = " + value,
                     [&] { return ZemRunner_setPublishedInputPortValue(c.runner, name, value.c_str()); });
}

// The receive node's device input, whose port data names the device the composition uses.
constexpr const char deviceInputPort[] = "ReceiveLiveAudio:device";

// Sets `Device` and fires it: a set alone changes only the value, which reaches the receive
// node with the next event that passes there, and no event of the frames does. Gives the
// composition's own description of the device it now uses (the summary of the receive node's
// device input), or "" when that did not come. Answers false when the firing failed (said).
bool useDevice(Composition &c, long device, Counts &counts, std::string &described)
{
    ZemRunner *runner = c.runner;
    const char *names[] = {"Device"};
    const bool asked = ZemRunner_subscribePortData(runner, deviceInputPort, true);
    const std::string value = std::to_string(device);
    if (!c.request("the set and firing of Device = " + value, [&] {
            return ZemRunner_setPublishedInputPortValueAndFire(runner, "Device", value.c_str(), names, 1);
        }))
        return false;
    if (asked) {
        takeTelemetry(runner, counts, frameSeconds, [&](const char *kind, const char *body) {
            if (strcmp(kind, "inputPortsUpdated") != 0)
                return false;
            json_object *parsed = json_tokener_parse(body);
            json_object *port = nullptr, *summary = nullptr;
            const bool mine = parsed && json_object_object_get_ex(parsed, "port", &port) &&
                              strcmp(json_object_get_string(port), deviceInputPort) == 0 &&
                              json_object_object_get_ex(parsed, "summary", &summary) &&
                              json_object_is_type(summary, json_type_string);
            if (mine)
                described = json_object_get_string(summary);
            json_object_put(parsed);
            return mine;
        });
        ZemRunner_subscribePortData(runner, deviceInputPort, false);
    }
    // The port updates were wanted for that one summary only.
    ZemRunner_stopReceivingTelemetry(runner, "inputPortsUpdated");
    // A realised device's summary spans lines ("<br>"): one line here.
    for (size_t at; (at = described.find("<br>")) != std::string::npos;)
        described.replace(at, 4, "; ");
    return true;
}

// ---- writing frames ----

// Writes `size` bytes to `path` through a temporary file beside it, renamed onto `path` once
// whole: `path` is either absent or the whole file. Answers "" or what went wrong.
std::string writeWholeFile(const std::string &path, const void *data, size_t size)
{
    const size_t slash = path.rfind('/');
    std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return strerror(errno);
    fchmod(fd, 0644);
    const char *p = static_cast<const char *>(data);
    std::string error;
    for (size_t left = size; left > 0 && error.empty();) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? strerror(errno) : "nothing was written";
        else
            p += n, left -= size_t(n);
    }
    if (close(fd) != 0 && error.empty())
        error = strerror(errno);
    if (error.empty() && rename(temporary.c_str(), path.c_str()) != 0)
        error = strerror(errno);
    if (!error.empty())
        unlink(temporary.c_str());
    return error;
}

// Writes frames as PNG files on worker threads, so that encoding does not hold up the
// frame loop. Frames are encoded in any order but their files are written in the order
// they were handed over; at most `limit` frames wait or are being encoded at once, and the
// frame loop waits when that many are (nothing is dropped). Pixel buffers go back to a free
// list for the next frames. The first frame that cannot be written ends the writing: it is
// said once, and no later frame is written (the folder then holds the frames before it).
class PngWriters {
public:
    explicit PngWriters(unsigned threads) : limit_(threads * 2)
    {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { run(); });
    }
    ~PngWriters() { finish(); }

    // A buffer for the next frame's pixels (from the free list when one is there).
    void takeBuffer(unsigned char **rgba, size_t *capacity)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            *rgba = free_.back().first;
            *capacity = free_.back().second;
            free_.pop_back();
        } else {
            *rgba = nullptr;
            *capacity = 0;
        }
    }

    // Hands a frame over; the writers own the buffer from now on.
    void write(long frame, std::string path, unsigned char *rgba, size_t capacity, uint64_t w, uint64_t h)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return pending_ < limit_; });
        ++pending_;
        jobs_.push_back({frame, nextTicket_++, std::move(path), rgba, capacity, w, h});
        work_.notify_one();
    }

    void giveBack(unsigned char *rgba, size_t capacity)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.emplace_back(rgba, capacity);
    }

    // Whether a frame could not be written.
    bool failed() const { return failed_.load(std::memory_order_acquire); }

    // Waits for every frame handed over to be written; answers how many were.
    long finish()
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            stopping_ = true;
            work_.notify_all();
        }
        for (std::thread &t : workers_)
            if (t.joinable())
                t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &[rgba, capacity] : free_)
            free(rgba);
        free_.clear();
        return written_;
    }

private:
    struct Job {
        long frame;
        uint64_t ticket;
        std::string path;
        unsigned char *rgba;
        size_t capacity;
        uint64_t width, height;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty())
                return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            const bool skip = failed();
            lock.unlock();
            void *png = nullptr;
            png_alloc_size_t size = 0;
            const bool encoded = !skip && encode(job, &png, &size);
            lock.lock();
            free_.emplace_back(job.rgba, job.capacity);
            // The files are written in the order the frames came.
            turn_.wait(lock, [&] { return nextToWrite_ == job.ticket; });
            lock.unlock();
            std::string error;
            if (!failed())
                error = encoded ? writeWholeFile(job.path, png, size) : std::string("it could not be encoded");
            free(png);
            lock.lock();
            if (!error.empty() && !failed()) {
                failed_.store(true, std::memory_order_release);
                fprintf(stderr, "quellora-play: frame %ld could not be written to %s: %s; no more frames are written\n",
                        job.frame, job.path.c_str(), error.c_str());
            }
            written_ += error.empty() && !failed() ? 1 : 0;
            ++nextToWrite_;
            --pending_;
            turn_.notify_all();
            room_.notify_one();
        }
    }

    static bool encode(const Job &job, void **png, png_alloc_size_t *size)
    {
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(job.width);
        image.height = png_uint_32(job.height);
        image.format = PNG_FORMAT_RGBA;
        // Speed over size: the frames are written as fast as they come; the pixels are the same.
        image.flags = PNG_IMAGE_FLAG_FAST;
        // First the size the encoding needs, then the encoding.
        if (!png_image_write_to_memory(&image, nullptr, size, 0, job.rgba, 0, nullptr) || !*size) {
            png_image_free(&image);
            return false;
        }
        *png = malloc(*size);
        if (!*png || !png_image_write_to_memory(&image, *png, size, 0, job.rgba, 0, nullptr)) {
            png_image_free(&image);
            return false;
        }
        return true;
    }

    const long limit_;
    std::mutex mutex_;
    std::condition_variable work_, room_, turn_;
    std::deque<Job> jobs_;
    std::vector<std::pair<unsigned char *, size_t>> free_;
    std::vector<std::thread> workers_;
    long pending_ = 0, written_ = 0;
    uint64_t nextTicket_ = 0, nextToWrite_ = 0;
    std::atomic<bool> failed_{false};
    bool stopping_ = false;
};

// ---- the summary ----

struct Summary {
    long framesFired = 0, framesRendered = 0, framesWritten = 0, nullFrames = 0, deviceEvents = 0;
    double elapsed = 0;
    std::string device;
    Counts counts;
    bool stopped = false;
    int status = -1;
};

void printSummary(const Options &o, const Summary &s)
{
    // Every event finishes once: the frames fired, the device's, and the audio events.
    const long audioEvents = std::max(0L, s.counts.eventsFinished - s.framesFired - s.deviceEvents);
    printf("frames fired:     %ld\n", s.framesFired);
    printf("frames rendered:  %ld (%ld without an image)\n", s.framesRendered, s.nullFrames);
    printf("frames written:   %ld%s%s\n", s.framesWritten, o.framesDir.empty() ? "" : " in ", o.framesDir.c_str());
    printf("frames per second: %.1f (asked %.1f) over %.2f s\n",
           s.elapsed > 0 ? double(s.framesFired) / s.elapsed : 0.0, o.fps, s.elapsed);
    printf("audio device:     Device %ld, %s%s\n", o.device,
           s.device.empty() ? "(the composition did not describe it)" : s.device.c_str(),
           audioEvents == 0 && s.framesFired > 0 ? " (no audio came from it)" : "");
    printf("audio events received: %ld, dropped: %ld\n", audioEvents, s.counts.eventsDropped);
    if (stopSignal)
        printf("stopped by:       %s\n", strsignal(stopSignal));
    printf("composition exit status: %d\n", s.stopped ? s.status : -1);
    fflush(stdout);
}

// The job: the composition started, driven and stopped, its frames read, written and shown
// in `window` (null for none); answers the exit status.
int play(const Options &o, zem::play::Window *window)
{
    if (!o.framesDir.empty() && !prepareFramesFolder(o.framesDir))
        return 2;

    // Only the telemetry that `takeTelemetry` counts, and the port updates that describe the
    // device (until it is described): the composition builds no other.
    static const char *const countedKinds[] = {"eventFinished", "eventDropped", "publishedOutputPortsUpdated",
                                               "inputPortsUpdated"};
    ZemRunnerOptions options{};
    options.telemetryKinds = countedKinds;
    options.telemetryKindCount = int(std::size(countedKinds));
    options.timeoutSeconds = requestSeconds;
    ZemRunner *runner = ZemRunner_start(o.executable.c_str(), &options);
    if (!runner) {
        fprintf(stderr, "quellora-play: %s did not start\n", o.executable.c_str());
        return stopSignal ? 128 + stopSignal : 1;
    }
    Composition composition{runner, o.executable};
    Summary summary;
    bool ok = set(composition, "width", std::to_string(o.width)) && set(composition, "height", std::to_string(o.height));
    if (ok && std::isfinite(o.hueShift)) {
        char text[64];
        snprintf(text, sizeof text, "%.17g", o.hueShift);
        ok = set(composition, "HueShift", text);
    }
    if (ok) {
        ok = useDevice(composition, o.device, summary.counts, summary.device);
        summary.deviceEvents = ok ? 1 : 0;
    }

    // Encoding a 1280x720 frame takes a few frames' time on one core: several writers share it.
    std::unique_ptr<PngWriters> writers;
    if (!o.framesDir.empty())
        writers = std::make_unique<PngWriters>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u));
    unsigned char *shown = nullptr;  // frames read but not written
    size_t shownCapacity = 0;

    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration<double>(1.0 / o.fps);
    // A window without --seconds: until the window is closed.
    const long frameCount = window && !o.secondsGiven ? LONG_MAX : long(std::ceil(o.seconds * o.fps));
    // A frame's pixels are read (and handed to a writer) while the composition renders the
    // next one: its interprocess form is asked for in the same batch of requests that sets and
    // fires the next `time` (they are answered in order, so it is still this frame's), and its
    // surface stays published until this reader has signalled it.
    char *pending = nullptr;  // the interprocess form of the frame before, not read yet
    long pendingFrame = -1;
    auto readPending = [&] {
        if (!pending)
            return;
        const bool keep = writers && pendingFrame % o.every == 0;
        unsigned char *rgba = shown;
        size_t capacity = shownCapacity;
        if (keep)
            writers->takeBuffer(&rgba, &capacity);
        uint64_t w = 0, h = 0;
        const bool read = ZemRunnerImage_readInterprocessJsonInto(pending, &rgba, &capacity, &w, &h);
        if (window && read)
            window->show(rgba, w, h);
        if (keep && read) {
            char path[4096];
            snprintf(path, sizeof path, "%s/frame-%05ld.png", o.framesDir.c_str(), pendingFrame);
            writers->write(pendingFrame, path, rgba, capacity, w, h);
        } else if (keep) {
            fprintf(stderr, "quellora-play: frame %ld could not be read\n", pendingFrame);
            writers->giveBack(rgba, capacity);
        } else {
            shown = rgba, shownCapacity = capacity;
        }
        free(pending);
        pending = nullptr;
    };
    // The interprocess form of frame `frame` (finished, not asked for yet), as the frame to read.
    auto take = [&](char *json, long frame) {
        if (!json || strcmp(json, "null") == 0) {
            ++summary.nullFrames;
            free(json);
        } else {
            ++summary.framesRendered;
            pending = json;
            pendingFrame = frame;
        }
    };
    for (long frame = 0; ok && frame < frameCount && !stopSignal && !(window && window->closeRequested()); ++frame) {
        sleepUntil(start + toDuration(period.count() * double(frame)));
        if (stopSignal)
            break;
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char text[64];
        snprintf(text, sizeof text, "%.17g", t);
        const char *names[] = {"time"};
        const bool fired = composition.request(std::string("the set and firing of time = ") + text, [&] {
            if (frame == 0)
                return ZemRunner_setPublishedInputPortValueAndFire(runner, "time", text, names, 1);
            bool done = false;
            take(ZemRunner_getPublishedOutputPortValueThenSetAndFire(runner, "outputImage", 2, "time", text, names, 1,
                                                                     &done),
                 frame - 1);
            return done;
        });
        if (!fired) {
            ok = false;
            break;
        }
        ++summary.framesFired;
        readPending();
        if (writers && writers->failed()) {
            ok = false;
            break;
        }
        if (!drain(runner, summary.counts, frameSeconds)) {
            composition.frameUnfinished(frame);
            ok = ok && stopSignal;
            break;
        }
    }
    // The last frame finished is read alone.
    if (ok && !stopSignal && summary.framesFired > 0)
        take(ZemRunner_getPublishedOutputPortValue(runner, "outputImage", 2), summary.framesFired - 1);
    readPending();
    if (writers) {
        summary.framesWritten = writers->finish();
        ok = ok && !writers->failed();
    }
    free(shown);
    summary.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!composition.unanswered && !stopSignal)
        drain(runner, summary.counts, 0.2);

    if (composition.unanswered)
        kill(ZemRunner_getPid(runner), SIGKILL);
    summary.stopped = ZemRunner_stop(runner, &summary.status);
    ZemRunner_free(runner);  // removes the runner folder
    printSummary(o, summary);
    if (stopSignal)
        return 128 + stopSignal;
    return ok && summary.stopped && summary.status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, o))
        return 2;
    installSignalHandlers();
    // The window's toolkit keeps the main thread: the job then runs beside it.
    if (o.window)
        return zem::play::runWithWindow(o.width, o.height, [&](zem::play::Window &window) { return play(o, &window); });
    return play(o, nullptr);
}
