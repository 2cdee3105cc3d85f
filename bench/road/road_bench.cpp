// The whole road, measured: the real composition executable driven through the runner
// library, listening to a private audio server playing a 440 Hz tone, its frames rendered
// at 640x360, 1280x720 and 1920x1080 in 32-bit float (the composition's own colour depth)
// with `time` events fired back to back, each waited for until the published output is
// updated; once without reading the frame and once reading every frame through its
// interprocess form (8-bit BGRA, as another process shows it) the way the player does: a
// frame is asked for in the batch of requests that fires the next one and copied while that
// one renders. The audio buffers the drop rule drops
// are counted in each run, in a run with the composition idle (2 `time` events a second)
// and in a run at 60 frames a second at 1280x720 (as long as the idle run). In the same
// run the reference programs do the same draws as separate processes: reference_gl
// (bench/reference, built with this benchmark) and, when the folder ../shared/bench is
// beside the checkout, its limit_gl and the projectM peer; the table compares them. The runs of
// each size, ours and the references, are repeated in rounds (3 by default; the references then
// run once per round), and the table gives each round and the medians, the ratios as the
// medians of each round's ratios: the machines this runs on change speed from one minute to the
// next, and a round's programs run within minutes of each other. Then
// the cost of an event that only changes the hue shift, and a long run (10,000 frames at
// 640x360 by default) with the composition's resident memory traced and the audio server
// killed and started again.
//
//   road_bench [--limit-gl PATH] [--projectm PATH] [--reference PATH] [--soak-frames N]
//              [--frames N] [--rounds N] [--idle-seconds S] [benchmark options]
//
// Without --limit-gl and --projectm the shared programs are built (with the build script
// beside their sources) into a new temporary folder.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e/ZemRoadDriver.h"
#include "support/ZemAudioServerFixture.h"

namespace {

using namespace zem::road;

const std::string kExecutable = std::string(ZEM_BINARY_DIR) + "/quellora";

const char kUsage[] =
    "usage: road_bench [options] [benchmark options]\n"
    "  --limit-gl PATH     the shared limit_gl program (built from ../shared/bench when absent)\n"
    "  --projectm PATH     the projectM peer (built from ../shared/bench when absent)\n"
    "  --reference PATH    the reference program (default: reference_gl of this build)\n"
    "  --frames N          frames per run (default 300, at least 10)\n"
    "  --rounds N          rounds of the per-size runs (default 3)\n"
    "  --idle-seconds S    length of the idle run and of the run at 60 frames a second (default 10)\n"
    "  --soak-frames N     frames of the long run (default 10000, 0 to skip)\n"
    "  --help              this text\n"
    "Any other option goes to the benchmark library (--benchmark_filter=REGEX, ...).\n";

// A temporary folder of this run, removed with everything in it when the run ends.
struct TemporaryFolder {
    std::string path;
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    ~TemporaryFolder()
    {
        if (!path.empty()) {
            std::error_code e;
            std::filesystem::remove_all(path, e);
        }
    }
    // Makes a new folder in the temporary folder (TMPDIR) from a mkdtemp name; false when it
    // cannot.
    bool make(const char *name)
    {
        std::error_code e;
        std::string pattern = (std::filesystem::temp_directory_path(e) / name).string();
        if (e || !mkdtemp(pattern.data()))
            return false;
        path = pattern;
        return true;
    }
};
int framesPerRun = 300;

struct Size {
    int width, height;
};
const Size kSizes[] = {{640, 360}, {1280, 720}, {1920, 1080}};

std::string sizeName(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// The per-size runs (ours without and with the read, then the references) are repeated in
// rounds, one after the other, so that each round compares programs measured minutes apart at
// most; the table gives every round and the medians.
int rounds = 3;

// Results by round, then "size/what": frames (or events) per second; the runs made once (idle,
// at 60 fps, HueShift only) are in round 0.
std::map<int, std::map<std::string, double>> resultsByRound;
// Share of the audio buffers dropped, by round, then "size/what", "idle" and "at60".
std::map<int, std::map<std::string, double>> dropRatesByRound;
int idleSeconds = 10;

bool startRoad(Road &road, benchmark::State &state, int w, int h)
{
    if (!road.started() || !road.set("width", std::to_string(w)) || !road.set("height", std::to_string(h)) ||
        !road.set("Device", "2")) {
        state.SkipWithError("the composition did not start");
        return false;
    }
    // Warm-up: the pools fill and the audio stream starts (at least 60 frames, and until
    // audio events come, for at most 10 seconds).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 60 || (road.eventsFinished - i < 10 && std::chrono::steady_clock::now() < deadline); ++i)
        if (!road.fireTime(i / 60.0)) {
            state.SkipWithError("a warm-up frame was not finished");
            return false;
        }
    return true;
}

// The audio events finished and dropped since the counts given (the frames' own `time` events
// left out), as the run's counters and its drop rate under `key`.
void countAudio(benchmark::State &state, const Road &road, long audioBefore, long droppedBefore, long frames,
                const std::string &key, int round = 0)
{
    const long audio = road.eventsFinished - audioBefore - frames, dropped = road.eventsDropped - droppedBefore;
    state.counters["audio_events"] = double(audio);
    state.counters["audio_dropped"] = double(dropped);
    dropRatesByRound[round][key] = audio + dropped > 0 ? double(dropped) / double(audio + dropped) : 0;
}

void BM_RoadTime(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool read = state.range(2) != 0;
    const int round = int(state.range(3));
    Road road(kExecutable);
    if (!startRoad(road, state, w, h))
        return;
    double t = 1;
    const long audioBefore = road.eventsFinished, droppedBefore = road.eventsDropped;
    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    uint64_t fw = 0, fh = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        if (!read) {
            if (!road.fireTime(t)) {
                state.SkipWithError("a frame was not finished");
                break;
            }
            ++frames;
            continue;
        }
        // As the player reads: the frame fired before (the last warm-up frame first) is read
        // in the same batch of requests that fires this one, and copied while this one renders.
        bool fired = false;
        const unsigned char *pixels = road.readFramePixelsThenFireTime(t, &fw, &fh, &fired);
        if (!pixels || fw != uint64_t(w) || fh != uint64_t(h)) {
            state.SkipWithError("a frame could not be read");
            break;
        }
        if (!fired) {
            state.SkipWithError("a frame was not finished");
            break;
        }
        ++frames;
    }
    // The last frame is read too: every frame rendered in the run is read.
    if (read && frames == long(state.iterations()) &&
        (!road.readFramePixels(&fw, &fh) || fw != uint64_t(w) || fh != uint64_t(h)))
        state.SkipWithError("the last frame could not be read");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    const std::string key = sizeName(w, h) + (read ? "/read" : "/none");
    countAudio(state, road, audioBefore, droppedBefore, frames, key, round);
    resultsByRound[round][key] = seconds > 0 ? frames / seconds : 0;
}

// The composition idle: 2 `time` events a second, the audio buffers arriving as they come.
void BM_RoadIdle(benchmark::State &state)
{
    Road road(kExecutable);
    if (!startRoad(road, state, 640, 360))
        return;
    const long audioBefore = road.eventsFinished, droppedBefore = road.eventsDropped;
    long frames = 0;
    double t = 1;
    for (auto _ : state) {
        t += 0.5;
        if (!road.fireTime(t)) {
            state.SkipWithError("a frame was not finished");
            break;
        }
        ++frames;
        road.drain(0.5);
    }
    countAudio(state, road, audioBefore, droppedBefore, frames, "idle");
}

// Frames at 60 a second at 1280x720, as a player shows them (each frame waited for, the next
// fired at its time, or at once when the frame took longer): the audio buffers dropped then.
void BM_RoadAt60(benchmark::State &state)
{
    Road road(kExecutable);
    if (!startRoad(road, state, 1280, 720))
        return;
    const long audioBefore = road.eventsFinished, droppedBefore = road.eventsDropped;
    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 * frames / 60));
        if (!road.fireTime(1 + frames / 60.0)) {
            state.SkipWithError("a frame was not finished");
            break;
        }
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    countAudio(state, road, audioBefore, droppedBefore, frames, "at60");
    resultsByRound[0]["at60"] = seconds > 0 ? frames / seconds : 0;
}

void BM_RoadHueShiftOnly(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    Road road(kExecutable);
    if (!startRoad(road, state, w, h) || !road.set("HueShift", "180"))
        return;
    long events = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!road.fire({"HueShift"})) {
            state.SkipWithError("a hue-shift event was not finished");
            break;
        }
        ++events;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["events_per_s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
    resultsByRound[0][sizeName(w, h) + "/hueshift"] = seconds > 0 ? events / seconds : 0;
}

// The reference programs, by path ("" when missing), and their figures by round.
std::string referencePath, limitPath, projectMPath;
std::map<int, std::map<std::string, double>> ours, shared, peer;

std::map<std::string, double> runLimit(const std::string &program, const std::string &size);
std::map<std::string, double> runProjectM(const std::string &program, const std::string &size);

// The reference programs at one size, run between the road's runs at that size.
void BM_References(benchmark::State &state)
{
    const std::string n = sizeName(int(state.range(0)), int(state.range(1)));
    const int round = int(state.range(2));
    for (auto _ : state) {
        if (!referencePath.empty())
            ours[round].merge(runLimit(referencePath, n));
        if (!limitPath.empty())
            shared[round].merge(runLimit(limitPath, n));
        if (!projectMPath.empty())
            peer[round].merge(runProjectM(projectMPath, n));
    }
}

void registerBenchmarks()
{
    // Interleaved by size, round after round: the road without and with the read, then the
    // references (the last argument is the round).
    for (int round = 0; round < rounds; ++round)
        for (const Size &s : kSizes) {
            for (int read = 0; read <= 1; ++read)
                benchmark::RegisterBenchmark(read ? "BM_RoadTime/read" : "BM_RoadTime/none", BM_RoadTime)
                    ->Args({s.width, s.height, read, round})
                    ->Iterations(framesPerRun)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            benchmark::RegisterBenchmark("BM_References", BM_References)
                ->Args({s.width, s.height, round})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::RegisterBenchmark("BM_RoadIdle", BM_RoadIdle)
        ->Iterations(std::max(2, idleSeconds * 2))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_RoadAt60", BM_RoadAt60)
        ->Iterations(std::max(2, idleSeconds * 60))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Size &s : kSizes)
        benchmark::RegisterBenchmark("BM_RoadHueShiftOnly", BM_RoadHueShiftOnly)
            ->Args({s.width, s.height})
            ->Iterations(framesPerRun)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

// ---- the reference programs ----

// Builds the shared reference programs (limit_gl, and the projectM peer where its library is
// installed) from ../shared/bench beside the checkout into `folder`, made for them; false when
// there is none.
bool buildShared(TemporaryFolder &folder)
{
    // Beside the checkout; for a worktree in a folder of worktrees, one level further up.
    std::string dir;
    for (const char *relative : {"/../shared/bench", "/../../shared/bench"})
        if (dir.empty() && access((std::string(ZEM_SOURCE_DIR) + relative + "/build.sh").c_str(), R_OK) == 0)
            dir = std::string(ZEM_SOURCE_DIR) + relative;
    if (dir.empty() || !folder.make("quellora-shared-bench-XXXXXX"))
        return false;
    const std::string command = "bash '" + dir + "/build.sh' '" + folder.path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A limit_gl-like program's medians by "size/readback" (its RGBA32F target).
std::map<std::string, double> runLimit(const std::string &program, const std::string &size)
{
    std::map<std::string, double> fps;
    std::string command = "'" + program + "' --sizes " + size +
                          " --targets f32 --readback none,u8,f32 "
                          "--frames " +
                          std::to_string(framesPerRun) + " --runs " + (rounds > 1 ? "1" : "3") + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return fps;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        fputs(line, stdout);
        std::istringstream fields(line);
        std::string size, target, readback, fused;
        double median = 0;
        if (line[0] != '#' && (fields >> size >> target >> readback >> fused >> median) && target == "f32")
            fps[size + "/" + readback] = median;
    }
    pclose(p);
    return fps;
}

// The projectM peer's medians by size (its built-in idle preset).
std::map<std::string, double> runProjectM(const std::string &program, const std::string &size)
{
    std::map<std::string, double> fps;
    std::string command = "'" + program + "' --sizes " + size + " --presets '' --frames " +
                          std::to_string(framesPerRun) + " --runs " + (rounds > 1 ? "1" : "3") + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return fps;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        fputs(line, stdout);
        if (line[0] == '#')
            continue;
        // size, preset name (may hold spaces), then fps_med fps_min fps_max ms_med mean_luma.
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (words.size() >= 6 && words[0].find('x') != std::string::npos && words[0] != "size")
            fps[words[0]] = std::atof(words[words.size() - 5].c_str());
    }
    pclose(p);
    return fps;
}

// ---- the long run ----

bool pointAt(const std::string &link, const ZemAudioServer &server)
{
    const std::string next = link + ".next";
    std::error_code e;
    std::filesystem::remove(next, e);
    std::filesystem::create_symlink(server.folder() + "/xdg/pulse/native", next, e);
    if (e)
        return false;
    std::filesystem::rename(next, link, e);
    return !e;
}

void soak(int frames, ZemAudioServer &first, const std::string &link)
{
    ZemAudioServer second;
    Road road(kExecutable);
    if (!road.started() || !road.set("width", "640") || !road.set("height", "360") || !road.set("Device", "2")) {
        std::printf("long run: the composition did not start\n");
        return;
    }
    const int warm = frames / 5, killAt = frames / 2, restartAt = frames / 2 + frames / 10;
    long rssWarmPoint = -1, rssEndPoint = -1, rssWarmMax = 0, rssEndMax = 0, audioBeforeKill = 0;
    // The resident size over frames warm..2*warm-1 (2,000-3,999 of 10,000) against the last
    // fifth: the largest and the mean of each window.
    double rssWarmSum = 0, rssEndSum = 0;
    long rssWarmCount = 0, rssEndCount = 0;
    long finishedAtRestart = 0;
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (int i = 0; i < frames; ++i, ++done) {
        if (i == killAt) {
            audioBeforeKill = road.eventsFinished - i;
            first.killServer();
            std::printf("long run: frame %d, audio server killed\n", i);
        }
        if (i == restartAt) {
            if (second.start()) {
                second.playTone(440, 3600, 0.5);
                pointAt(link, second);
            }
            finishedAtRestart = road.eventsFinished - i;
            std::printf("long run: frame %d, audio server started again\n", i);
        }
        // Each frame is read as the player reads it: in the batch that fires the next one.
        uint64_t fw = 0, fh = 0;
        bool fired = false, readable = true;
        if (i == 0)
            fired = road.fireTime(0);
        else
            readable = road.readFramePixelsThenFireTime(i / 60.0, &fw, &fh, &fired) && fw == 640 && fh == 360;
        if (!fired) {
            std::printf("long run: frame %d was not finished: the composition hangs\n", i);
            break;
        }
        if (!readable) {
            std::printf("long run: frame %d could not be read\n", i - 1);
            break;
        }
        const long rss = residentKilobytes(road.pid());
        if (i % (frames / 20) == 0)
            std::printf("long run: frame %d, resident %ld kB\n", i, rss);
        if (i == warm)
            rssWarmPoint = rss;
        if (i >= warm && i < warm + frames / 5) {
            rssWarmMax = std::max(rssWarmMax, rss);
            rssWarmSum += double(rss), ++rssWarmCount;
        }
        if (i >= frames - frames / 5) {
            rssEndMax = std::max(rssEndMax, rss);
            rssEndSum += double(rss), ++rssEndCount;
        }
        rssEndPoint = rss;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    road.drain(0.5);
    int status = -1;
    const bool stopped = ZemRunner_stop(road.get(), &status);
    std::printf("long run: %d of %d frames at 640x360 in %.1f s (%.1f fps), composition exit status %d\n", done, frames,
                seconds, done / seconds, stopped ? status : -1);
    const double warmMean = rssWarmCount ? rssWarmSum / double(rssWarmCount) : 0;
    const double endMean = rssEndCount ? rssEndSum / double(rssEndCount) : 0;
    const bool flat =
        rssWarmCount > 0 && rssEndCount > 0 && rssEndMax - rssWarmMax <= 2048 && endMean - warmMean <= 2048;
    std::printf("long run: resident memory at frame %d %ld kB, at the end %ld kB (growth %ld kB)\n", warm, rssWarmPoint,
                rssEndPoint, rssEndPoint - rssWarmPoint);
    std::printf("long run: frames %d-%d largest %ld kB mean %.0f kB; last %d frames largest %ld kB mean %.0f kB; "
                "growth %ld kB largest, %.0f kB mean (bound 2048 kB: %s)\n",
                warm, warm + frames / 5 - 1, rssWarmMax, warmMean, frames / 5, rssEndMax, endMean,
                rssEndMax - rssWarmMax, endMean - warmMean, flat ? "flat" : "GROWS");
    std::printf("long run: audio events %ld before the kill, %ld after the restart, %ld dropped\n", audioBeforeKill,
                road.eventsFinished - done - finishedAtRestart, road.eventsDropped);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string limit, projectM, reference = std::string(ZEM_BINARY_DIR) + "/reference_gl";
    int soakFrames = 10000;
    std::vector<char *> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            std::printf("%s", kUsage);
            return 0;
        }
        if (!strcmp(argv[i], "--limit-gl") && i + 1 < argc)
            limit = argv[++i];
        else if (!strcmp(argv[i], "--projectm") && i + 1 < argc)
            projectM = argv[++i];
        else if (!strcmp(argv[i], "--reference") && i + 1 < argc)
            reference = argv[++i];
        else if (!strcmp(argv[i], "--idle-seconds") && i + 1 < argc)
            idleSeconds = std::max(1, std::atoi(argv[++i]));
        else if (!strcmp(argv[i], "--soak-frames") && i + 1 < argc)
            soakFrames = std::atoi(argv[++i]);
        else if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            framesPerRun = std::max(10, std::atoi(argv[++i]));
        else if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    if (access(kExecutable.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "road_bench: %s is missing\n", kExecutable.c_str());
        return 1;
    }

    // The audio: a private server; the composition reaches it through a link that the long
    // run points at the restarted server.
    ZemAudioServer server;
    if (!ZemAudioServer::toolsPresent() || !server.start()) {
        std::fprintf(stderr, "road_bench: no private audio server (%s)\n", server.error().c_str());
        return 1;
    }
    server.useInThisProcess();
    server.playTone(440, 3600, 0.5);
    TemporaryFolder linkDir;
    if (!linkDir.make("zem-road-bench-XXXXXX"))
        return 1;
    const std::string link = linkDir.path + "/native";
    pointAt(link, server);
    setenv("PULSE_SERVER", ("unix:" + link).c_str(), 1);

    TemporaryFolder sharedPrograms;
    if ((limit.empty() || projectM.empty()) && buildShared(sharedPrograms)) {
        if (limit.empty())
            limit = sharedPrograms.path + "/limit_gl";
        if (projectM.empty())
            projectM = sharedPrograms.path + "/peer_projectm";
    }
    referencePath = access(reference.c_str(), X_OK) == 0 ? reference : "";
    limitPath = !limit.empty() && access(limit.c_str(), X_OK) == 0 ? limit : "";
    projectMPath = !projectM.empty() && access(projectM.c_str(), X_OK) == 0 ? projectM : "";
    std::printf("reference program: %s\n",
                referencePath.empty() ? "missing (--reference PATH)" : referencePath.c_str());
    std::printf("shared limit_gl: %s\n", limitPath.empty()
                                             ? "none (../shared/bench beside the checkout, or --limit-gl PATH)"
                                             : limitPath.c_str());
    std::printf("projectM peer: %s\n", projectMPath.empty()
                                           ? "none (../shared/bench with libprojectm-dev, or --projectm PATH)"
                                           : projectMPath.c_str());
    std::fflush(stdout);

    registerBenchmarks();
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();

    auto get = [](const std::map<std::string, double> &m, const std::string &key) {
        auto it = m.find(key);
        return it == m.end() ? 0.0 : it->second;
    };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    // The median of the figures taken (0 when there is none).
    auto median = [](std::vector<double> v) {
        v.erase(std::remove(v.begin(), v.end(), 0.0), v.end());
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::map<std::string, double> &results = resultsByRound[0], &dropRates = dropRatesByRound[0];
    std::printf("\nframes per second, RGBA32F, time events back to back (%d frames each, %d round%s); "
                "ref = bench/reference, limit = shared limit_gl; the ratios of a size's median row are the "
                "medians of the rounds' ratios\n",
                framesPerRun, rounds, rounds == 1 ? "" : "s");
    std::printf("%-10s %-6s %7s %7s %7s %7s %7s %7s %7s %7s %8s | %7s %7s %7s | %9s %10s %10s | %6s %7s\n", "size",
                "round", "road", "ref", "limit", "projM", "road+rd", "ref u8", "lim u8", "ref f32", "lim f32", "r/ref",
                "r/limit", "r/projM", "rd/lim u8", "rd/ref f32", "rd/lim f32", "drop", "drop+rd");
    constexpr int kColumns = 17, kFirstDropColumn = kColumns - 2;  // the drops come last
    auto printRow = [](const std::string &size, const std::string &label, const double *v) {
        std::printf("%-10s %-6s %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %8.1f | %7.2f %7.2f %7.2f | %9.2f "
                    "%10.2f %10.2f | %5.1f%% %6.1f%%\n",
                    size.c_str(), label.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                    v[11], v[12], v[13], v[14], v[15], v[16]);
    };
    for (const Size &s : kSizes) {
        const std::string n = sizeName(s.width, s.height);
        std::vector<std::vector<double>> columns(kColumns);
        for (int round = 0; round < rounds; ++round) {
            const auto &res = resultsByRound[round], &drops = dropRatesByRound[round];
            const auto &o = ours[round], &sh = shared[round], &pe = peer[round];
            const double road = get(res, n + "/none"), roadRead = get(res, n + "/read");
            const double refNone = get(o, n + "/none"), refU8 = get(o, n + "/u8"), refF32 = get(o, n + "/f32");
            const double limNone = get(sh, n + "/none"), limU8 = get(sh, n + "/u8"), limF32 = get(sh, n + "/f32"),
                         pm = get(pe, n);
            const double row[kColumns] = {road,
                                          refNone,
                                          limNone,
                                          pm,
                                          roadRead,
                                          refU8,
                                          limU8,
                                          refF32,
                                          limF32,
                                          ratio(road, refNone),
                                          ratio(road, limNone),
                                          ratio(road, pm),
                                          ratio(roadRead, limU8 > 0 ? limU8 : refU8),
                                          ratio(roadRead, refF32),
                                          ratio(roadRead, limF32),
                                          100 * get(drops, n + "/none"),
                                          100 * get(drops, n + "/read")};
            for (int c = 0; c < kColumns; ++c)
                columns[size_t(c)].push_back(row[c]);
            printRow(n, std::to_string(round + 1), row);
        }
        if (rounds > 1) {
            double m[kColumns];
            for (int c = 0; c < kColumns; ++c)
                m[c] = median(columns[size_t(c)]);
            // Drops: the largest of the rounds.
            for (int c = kFirstDropColumn; c < kColumns; ++c)
                m[c] = *std::max_element(columns[size_t(c)].begin(), columns[size_t(c)].end());
            printRow(n, "median", m);
        }
    }
    std::printf("audio buffers dropped with the composition idle (2 time events a second, %d s): %.1f%%\n", idleSeconds,
                100 * get(dropRates, "idle"));
    std::printf("audio buffers dropped at 60 frames a second at 1280x720 (%d s; %.1f fps reached): %.1f%%\n",
                idleSeconds, get(results, "at60"), 100 * get(dropRates, "at60"));
    std::printf("\nper-event cost (ms): time event (no read) and HueShift-only event\n");
    for (const Size &s : kSizes) {
        const std::string n = sizeName(s.width, s.height);
        const double time = get(results, n + "/none"), hue = get(results, n + "/hueshift");
        std::printf("%-10s time %7.2f ms   HueShift only %7.2f ms\n", n.c_str(), time > 0 ? 1000 / time : 0,
                    hue > 0 ? 1000 / hue : 0);
    }
    std::fflush(stdout);

    if (soakFrames > 0) {
        std::printf("\n");
        soak(soakFrames, server, link);
    }
    benchmark::Shutdown();
    return 0;
}
