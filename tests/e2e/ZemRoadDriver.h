/**
 * Drives the real composition executable through the runner library, as a player would:
 * sets published inputs, fires `time` and waits for the published output to be updated,
 * reads each frame through its interprocess form. Also pixel statistics of frames, and the
 * composition process's resident memory. Shared by the end-to-end tests and the road
 * benchmark; header only.
 */
#pragma once

#include "runner/ZemRunner.h"
#include "runner/ZemRunnerImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace zem::road {

/// One frame as RGBA bytes, top row first.
struct Frame {
    uint64_t width = 0, height = 0;
    std::vector<unsigned char> rgba;
    bool empty() const { return rgba.empty(); }
    const unsigned char *at(uint64_t x, uint64_t y) const { return &rgba[4 * (y * width + x)]; }
};

/// Hue in degrees (0 to 360) and saturation (0 to 1, HSV) of an RGB colour in any scale.
inline void hueOf(double r, double g, double b, double *hue, double *saturation)
{
    const double top = std::max({r, g, b}), bottom = std::min({r, g, b}), range = top - bottom;
    *saturation = top > 0 ? range / top : 0;
    double h = 0;
    if (range > 0) {
        if (top == r)
            h = 60 * std::fmod((g - b) / range, 6.0);
        else if (top == g)
            h = 60 * ((b - r) / range + 2);
        else
            h = 60 * ((r - g) / range + 4);
    }
    *hue = h < 0 ? h + 360 : h;
}

/// Shortest distance between two hues in degrees (0 to 180).
inline double hueDistance(double a, double b)
{
    double d = std::fabs(std::fmod(a - b, 360.0));
    return d > 180 ? 360 - d : d;
}

/// Resident memory of a process in kilobytes (VmRSS), or -1.
inline long residentKilobytes(long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The telemetry the road counts: the composition builds no other.
inline const char *const kCountedKinds[] = {"eventFinished", "eventDropped", "publishedOutputPortsUpdated"};

class Road {
public:
    explicit Road(const std::string &executable, double timeoutSeconds = 60)
    {
        ZemRunnerOptions options{};
        options.timeoutSeconds = timeoutSeconds;
        options.telemetryKinds = kCountedKinds;
        options.telemetryKindCount = int(std::size(kCountedKinds));
        runner = ZemRunner_start(executable.c_str(), &options);
    }
    ~Road()
    {
        if (runner) {
            ZemRunner_stop(runner, nullptr);
            ZemRunner_free(runner);
        }
        free(pixels_);
    }
    Road(const Road &) = delete;
    Road &operator=(const Road &) = delete;

    bool started() const { return runner != nullptr; }
    ZemRunner *get() const { return runner; }
    long pid() const { return runner ? long(ZemRunner_getPid(runner)) : -1; }

    bool set(const char *name, const std::string &value)
    {
        return runner && ZemRunner_setPublishedInputPortValue(runner, name, value.c_str());
    }
    bool set(const char *name, double value)
    {
        char text[64];
        snprintf(text, sizeof text, "%.17g", value);
        return set(name, std::string(text));
    }

    /// Fires the published inputs `names` and waits (up to `waitSeconds`) until the
    /// published output has been updated. Counts the telemetry seen on the way.
    bool fire(const std::vector<const char *> &names, double waitSeconds = 30)
    {
        if (!runner || !ZemRunner_firePublishedInputPortEvent(runner, names.data(), unsigned(names.size())))
            return false;
        return waitForOutput(waitSeconds);
    }

    /// Sets `time` to `t`, fires it (set and fire in one round trip) and waits for the output.
    bool fireTime(double t, double waitSeconds = 30)
    {
        char text[64];
        snprintf(text, sizeof text, "%.17g", t);
        const char *names[] = {"time"};
        return runner && ZemRunner_setPublishedInputPortValueAndFire(runner, "time", text, names, 1) &&
               waitForOutput(waitSeconds);
    }

    /// The published output's interprocess form, or "" when it is null or no answer came.
    std::string outputJson()
    {
        char *json = runner ? ZemRunner_getPublishedOutputPortValue(runner, "outputImage", 2) : nullptr;
        std::string text = json && strcmp(json, "null") != 0 ? json : "";
        free(json);
        return text;
    }

    /// The published output as pixels; an empty frame when it is null or unreadable.
    Frame readFrame()
    {
        Frame f;
        std::string json = outputJson();
        if (json.empty())
            return f;
        unsigned char *pixels = ZemRunnerImage_readInterprocessJson(json.c_str(), &f.width, &f.height);
        if (!pixels)
            return Frame{};
        f.rgba.assign(pixels, pixels + 4 * f.width * f.height);
        free(pixels);
        return f;
    }

    /// The published output's pixels read into a buffer kept from frame to frame (valid until
    /// the next read), as a reader that shows every frame would; null when it is null or
    /// unreadable.
    const unsigned char *readFramePixels(uint64_t *width, uint64_t *height)
    {
        std::string json = outputJson();
        if (json.empty() || !ZemRunnerImage_readInterprocessJsonInto(json.c_str(), &pixels_, &capacity_, width, height))
            return nullptr;
        return pixels_;
    }

    /// Reads the frame of the event fired last and, in the same batch of requests, sets `time`
    /// to `t` and fires it, then copies the frame's pixels while the next one renders and waits
    /// for the next frame's output, as a player that shows every frame reads. The pixels are in
    /// a buffer kept from frame to frame (valid until the next read); null when the frame is
    /// null or unreadable. `fired` says whether the next frame was fired and its output
    /// updated within `waitSeconds`.
    const unsigned char *readFramePixelsThenFireTime(double t, uint64_t *width, uint64_t *height, bool *fired,
                                                     double waitSeconds = 30)
    {
        *fired = false;
        if (!runner)
            return nullptr;
        char text[64];
        snprintf(text, sizeof text, "%.17g", t);
        const char *names[] = {"time"};
        bool sent = false;
        char *json = ZemRunner_getPublishedOutputPortValueThenSetAndFire(runner, "outputImage", 2, "time", text, names,
                                                                         1, &sent);
        const bool read = json && strcmp(json, "null") != 0 &&
                          ZemRunnerImage_readInterprocessJsonInto(json, &pixels_, &capacity_, width, height);
        free(json);
        *fired = sent && waitForOutput(waitSeconds);
        return read ? pixels_ : nullptr;
    }

    /// Takes telemetry for up to `seconds`, counting it.
    void drain(double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (runner) {
            double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || take(left) < 0)
                return;
        }
    }

    long eventsFinished = 0, eventsDropped = 0, outputsUpdated = 0;

private:
    // One telemetry message: 1 for an output update, 0 for another, -1 for none in time.
    int take(double seconds)
    {
        char *kind = nullptr, *body = nullptr;
        if (!ZemRunner_receiveTelemetry(runner, seconds, &kind, &body))
            return -1;
        int output = 0;
        if (strcmp(kind, "eventFinished") == 0)
            ++eventsFinished;
        else if (strcmp(kind, "eventDropped") == 0)
            ++eventsDropped;
        else if (strcmp(kind, "publishedOutputPortsUpdated") == 0)
            ++outputsUpdated, output = 1;
        free(kind);
        free(body);
        return output;
    }

    bool waitForOutput(double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            int got = take(left > 0 ? left : 0);
            if (got < 0)
                return false;
            if (got == 1)
                return true;
        }
    }

    ZemRunner *runner = nullptr;
    unsigned char *pixels_ = nullptr;
    size_t capacity_ = 0;
};

}  // namespace zem::road
