/**
 * A private PulseAudio server for audio tests.
 *
 * `ZemAudioServer::start` runs `pulseaudio` with its own HOME and XDG_RUNTIME_DIR under a
 * fresh temporary folder, one null sink "zemsink" (described as "ZemNullSink", 48000 Hz,
 * two channels, unless `restartWithFormat` gives it another format) and a keeper stream (`parec` on the sink's monitor, which keeps the idle
 * sink from stalling new capture streams). The monitor is the default source. Tones are
 * played into the sink with sox. Every process it starts is stopped by its pid, never by
 * name, and the folder is removed on `stop`.
 *
 * `useInThisProcess` points this process's own audio clients at the server (environment
 * variables read by libpulse and RtAudio); call it before the first audio call.
 * `ZemAudioServer_useNone` points the process at no server at all.
 */
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/ZemCapturedLog.h"

class ZemAudioServer {
public:
    ZemAudioServer() = default;
    ~ZemAudioServer() { stop(); }
    ZemAudioServer(const ZemAudioServer &) = delete;
    ZemAudioServer &operator=(const ZemAudioServer &) = delete;

    /// Whether pulseaudio, pactl, parec and sox are installed.
    static bool toolsPresent();

    /// Starts the server, waits until it answers and starts the keeper. False (with
    /// `error()` saying why) when it cannot; nothing is left running then.
    bool start();
    /// Stops the tone, the keeper and the server by their pids; removes the folder.
    void stop();
    /// Sends SIGKILL to the server alone (the keeper and tone are stopped too).
    void killServer();
    /// Starts the server again in the same folder (so at the same socket path, with the same
    /// sink), killing it first when it runs, and waits as `start` does. No tone plays then.
    bool restart();
    /// The same, with the sink (and so its monitor) at `rate` with `channels` channels from
    /// now on: the same device, named and described as before, in another format.
    bool restartWithFormat(unsigned rate, unsigned channels);
    bool isRunning() const { return serverPid > 0; }
    const std::string &error() const { return errorText; }

    /// Sets HOME, XDG_RUNTIME_DIR, PULSE_SERVER and PULSE_CLIENTCONFIG of this process.
    void useInThisProcess() const;

    /// Plays a sine of `hertz` into the sink on both channels for `seconds` (sox).
    /// Stops a tone already playing first.
    bool playTone(double hertz, double seconds, double volume);
    void stopTone();

    /// Runs pactl with the server's environment; answers its exit status, its standard
    /// output in `output` when given.
    int pactl(const std::vector<std::string> &arguments, std::string *output = nullptr) const;

    const std::string &folder() const { return dir; }

private:
    std::vector<std::string> environment() const;
    pid_t spawn(const std::vector<std::string> &arguments, const char *stdoutPath) const;
    static void stopProcess(pid_t &pid);
    bool launch();

    std::string dir, home, runtime, clientConfig, errorText;
    unsigned sinkRate = 48000, sinkChannels = 2;
    pid_t serverPid = -1, keeperPid = -1, tonePid = -1;
};

/// Points this process at no audio server: empty private folders, a server address
/// nobody listens on, no autospawn, a JACK server name nobody uses.
void ZemAudioServer_useNone();

// ---- log and waiting ----

/// Captures every log line (through `ZemLog_setHandler`) while it lives: the tests' one
/// captured log (support/ZemCapturedLog.h) under the name the audio tests use.
class ZemAudioLogCapture : public zemtest::ScopedCapturedLog {
public:
    bool has(const std::string &text) const { return count(text) > 0; }
    std::vector<std::string> lines() const { return copy(); }
};

/// Polls `done` every 10 ms until it answers true (then true) or `seconds` pass (false).
bool ZemAudioTest_waitFor(const std::function<bool()> &done, double seconds = 20);

// ---- measuring ----

/// Frequency of a sampled sine from the median period between its rising zero crossings
/// (interpolated), in hertz.
double ZemAudioMeasure_frequency(const std::vector<double> &samples, double sampleRate);
/// Root mean square and largest magnitude.
double ZemAudioMeasure_rms(const std::vector<double> &samples);
double ZemAudioMeasure_peak(const std::vector<double> &samples);
/// Amplitude of the `hertz` component (single-bin DFT over the whole buffer).
double ZemAudioMeasure_amplitudeAt(const std::vector<double> &samples, double sampleRate, double hertz);

/// Skips the test when the audio tools are missing, or fails it when CI is set (a broken
/// setup must not pass silently).
#define ZEM_SKIP_WITHOUT_AUDIO_TOOLS(present)                                                                          \
    do {                                                                                                               \
        if (!(present)) {                                                                                              \
            if (getenv("CI"))                                                                                          \
                FAIL() << "pulseaudio, pactl, parec or sox is not installed (CI is set)";                              \
            GTEST_SKIP() << "pulseaudio, pactl, parec or sox is not installed";                                        \
        }                                                                                                              \
    } while (0)
