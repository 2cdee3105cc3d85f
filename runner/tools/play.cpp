// quellora-play: drives a composition for a while, as a player would. It sets the frame
// size and the audio device, fires `time` at a steady frame rate, reads every frame back
// through its interprocess form, writes frames as PNG files and tells what it did.

#include "runner/ZemRunner.h"
#include "runner/ZemRunnerImage.h"
#include "runner/tools/play_window.h"

#include <json-c/json.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const char *usage = "usage: quellora-play [--width W] [--height H] [--fps F] [--seconds S] [--device N]\n"
                    "                     [--hue-shift DEGREES] [--frames DIR] [--every K] [--window] EXECUTABLE\n"
                    "Drives the composition EXECUTABLE: sets width, height and Device (default 640, 360, 2),\n"
                    "fires time F times a second for S seconds (default 60, 3), reads each frame and writes\n"
                    "every K-th (default 1) to DIR/frame-NNNNN.png (default: no files).\n"
                    "--window shows each frame in a window as it arrives (Ctrl+F full screen, Ctrl+Alt+E records\n"
                    "a movie, again to stop and save it); the job then runs until the window is closed, or for\n"
                    "S seconds when --seconds is given.\n";

struct Options {
    long width = 640, height = 360, device = 2, every = 1;
    double fps = 60, seconds = 3, hueShift = NAN;
    std::string framesDir, executable;
    bool window = false, secondsGiven = false;
};

bool parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "quellora-play: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        auto number = [&](const char *name, double &out) {
            const char *v = value(name);
            if (!v)
                return false;
            char *end = nullptr;
            out = strtod(v, &end);
            if (!end || *end || !std::isfinite(out)) {
                fprintf(stderr, "quellora-play: %s takes a number, not '%s'\n", name, v);
                return false;
            }
            return true;
        };
        double n = 0;
        if (a == "--width" || a == "--height" || a == "--device" || a == "--every") {
            if (!number(a.c_str(), n) || n != std::floor(n) || n < (a == "--device" ? 0 : 1))
                return fprintf(stderr, "quellora-play: %s takes a whole number%s\n", a.c_str(),
                               a == "--device" ? "" : " of at least 1"),
                       false;
            (a == "--width" ? o.width : a == "--height" ? o.height : a == "--device" ? o.device : o.every) = long(n);
        } else if (a == "--fps" || a == "--seconds") {
            if (!number(a.c_str(), n) || !(n > 0))
                return fprintf(stderr, "quellora-play: %s takes a number above 0\n", a.c_str()), false;
            (a == "--fps" ? o.fps : o.seconds) = n;
            o.secondsGiven = o.secondsGiven || a == "--seconds";
        } else if (a == "--window") {
            o.window = true;
        } else if (a == "--hue-shift") {
            if (!number(a.c_str(), o.hueShift))
                return false;
        } else if (a == "--frames") {
            const char *v = value("--frames");
            if (!v)
                return false;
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

bool set(ZemRunner *runner, const char *name, const std::string &value)
{
    if (ZemRunner_setPublishedInputPortValue(runner, name, value.c_str()))
        return true;
    fprintf(stderr, "quellora-play: the composition refused %s = %s\n", name, value.c_str());
    return false;
}

// Telemetry counts: audio events end without updating the published output.
struct Counts {
    long eventsFinished = 0, eventsDropped = 0, outputsUpdated = 0;
};

// Takes telemetry until the published output has been updated or `waitSeconds` have
// passed; answers whether the update came.
bool drain(ZemRunner *runner, Counts &counts, double waitSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    for (;;) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        char *kind = nullptr, *body = nullptr;
        if (!ZemRunner_receiveTelemetry(runner, left > 0 ? left : 0, &kind, &body))
            return false;
        bool output = false;
        if (strcmp(kind, "eventFinished") == 0)
            ++counts.eventsFinished;
        else if (strcmp(kind, "eventDropped") == 0)
            ++counts.eventsDropped;
        else if (strcmp(kind, "publishedOutputPortsUpdated") == 0)
            ++counts.outputsUpdated, output = true;
        free(kind);
        free(body);
        if (output)
            return true;
    }
}

// Writes frames as PNG files on worker threads, so that encoding does not hold up the
// frame loop. Frames are encoded in any order but their files are written in the order
// they were handed over; at most `limit` frames wait or are being encoded at once, and the
// frame loop waits when that many are (nothing is dropped). Pixel buffers go back to a free
// list for the next frames.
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
            lock.unlock();
            void *png = nullptr;
            png_alloc_size_t size = 0;
            const bool encoded = encode(job, &png, &size);
            lock.lock();
            free_.emplace_back(job.rgba, job.capacity);
            // The files are written in the order the frames came.
            turn_.wait(lock, [&] { return nextToWrite_ == job.ticket; });
            lock.unlock();
            bool ok = encoded && writeFile(job.path, png, size);
            free(png);
            if (!ok)
                fprintf(stderr, "quellora-play: frame %ld could not be written to %s\n", job.frame, job.path.c_str());
            lock.lock();
            written_ += ok ? 1 : 0;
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

    static bool writeFile(const std::string &path, const void *data, size_t size)
    {
        FILE *file = fopen(path.c_str(), "wb");
        if (!file)
            return false;
        const bool ok = fwrite(data, 1, size, file) == size;
        return fclose(file) == 0 && ok;
    }

    const long limit_;
    std::mutex mutex_;
    std::condition_variable work_, room_, turn_;
    std::deque<Job> jobs_;
    std::vector<std::pair<unsigned char *, size_t>> free_;
    std::vector<std::thread> workers_;
    long pending_ = 0, written_ = 0;
    uint64_t nextTicket_ = 0, nextToWrite_ = 0;
    bool stopping_ = false;
};

}  // namespace

static int play(Options &o, zem::play::Window *window)
{
    if (!o.framesDir.empty() && mkdir(o.framesDir.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "quellora-play: cannot make %s: %s\n", o.framesDir.c_str(), strerror(errno));
        return 1;
    }

    // Only the telemetry that `drain` counts: the composition builds no other.
    static const char *const countedKinds[] = {"eventFinished", "eventDropped", "publishedOutputPortsUpdated"};
    ZemRunnerOptions options{};
    options.telemetryKinds = countedKinds;
    options.telemetryKindCount = int(std::size(countedKinds));
    ZemRunner *runner = ZemRunner_start(o.executable.c_str(), &options);
    if (!runner) {
        fprintf(stderr, "quellora-play: %s did not start\n", o.executable.c_str());
        return 1;
    }
    bool ok = set(runner, "width", std::to_string(o.width)) && set(runner, "height", std::to_string(o.height)) &&
              set(runner, "Device", std::to_string(o.device));
    if (ok && std::isfinite(o.hueShift)) {
        char text[64];
        snprintf(text, sizeof text, "%.17g", o.hueShift);
        ok = set(runner, "HueShift", text);
    }

    // Encoding a 1280x720 frame takes a few frames' time on one core: several writers share it.
    std::unique_ptr<PngWriters> writers;
    if (!o.framesDir.empty())
        writers = std::make_unique<PngWriters>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u));
    unsigned char *shown = nullptr;  // frames read but not written
    size_t shownCapacity = 0;

    Counts counts;
    long framesFired = 0, framesRendered = 0, framesWritten = 0, nullFrames = 0;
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
            ++nullFrames;
            free(json);
        } else {
            ++framesRendered;
            pending = json;
            pendingFrame = frame;
        }
    };
    for (long frame = 0; ok && frame < frameCount && !(window && window->closeRequested()); ++frame) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * double(frame)));
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char text[64];
        snprintf(text, sizeof text, "%.17g", t);
        const char *names[] = {"time"};
        bool fired = false;
        if (frame == 0) {
            fired = ZemRunner_setPublishedInputPortValueAndFire(runner, "time", text, names, 1);
        } else {
            take(ZemRunner_getPublishedOutputPortValueThenSetAndFire(runner, "outputImage", 2, "time", text, names, 1,
                                                                     &fired),
                 frame - 1);
        }
        if (!fired) {
            fprintf(stderr, "quellora-play: the composition refused time = %s or its firing\n", text);
            ok = false;
            break;
        }
        ++framesFired;
        readPending();
        if (!drain(runner, counts, 5.0)) {
            fprintf(stderr, "quellora-play: frame %ld was not finished within 5 seconds\n", frame);
            ok = false;
            break;
        }
    }
    // The last frame finished is read alone.
    if (ok && framesFired > 0)
        take(ZemRunner_getPublishedOutputPortValue(runner, "outputImage", 2), framesFired - 1);
    readPending();
    if (writers)
        framesWritten = writers->finish();
    free(shown);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    drain(runner, counts, 0.2);

    int status = 1;
    bool stopped = ZemRunner_stop(runner, &status);
    ZemRunner_free(runner);

    // Every event finishes once: the frames fired, and the audio events.
    long audioEvents = counts.eventsFinished - framesFired;
    printf("frames fired:     %ld\n", framesFired);
    printf("frames rendered:  %ld (%ld without an image)\n", framesRendered, nullFrames);
    printf("frames written:   %ld%s%s\n", framesWritten, o.framesDir.empty() ? "" : " in ", o.framesDir.c_str());
    printf("frames per second: %.1f (asked %.1f) over %.2f s\n", elapsed > 0 ? double(framesFired) / elapsed : 0.0,
           o.fps, elapsed);
    printf("audio events received: %ld, dropped: %ld\n", audioEvents > 0 ? audioEvents : 0, counts.eventsDropped);
    printf("composition exit status: %d\n", stopped ? status : -1);
    return ok && stopped && status == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, o))
        return 2;
    // The window's toolkit keeps the main thread: the job then runs beside it.
    if (o.window)
        return zem::play::runWithWindow(o.width, o.height, [&](zem::play::Window &window) { return play(o, &window); });
    return play(o, nullptr);
}
