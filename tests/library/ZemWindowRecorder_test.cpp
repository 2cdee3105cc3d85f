// The window recorder on real movie files, checked with ffprobe and by decoding with ffmpeg:
// the container, brand, track and size (odd sizes padded), presentation times, keyframes,
// colours and orientation of decoded frames; frames from GL surfaces (copied, or resized to
// fit), the backlog that drops frames, every accepted frame kept at finish; and moving the
// finished file into place.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/ZemWindowRecorder.h"
#include "library/support/ZemMovieTestSupport.h"
#include "platform/ZemFileMove.h"
#include "platform/ZemGlContext.h"
#include "platform/ZemGlPool.h"

using zemtest::decode;
using zemtest::haveTool;
using zemtest::halfFrame;
using zemtest::movieColours;
using zemtest::pixelAt;
using zemtest::probe;
using zemtest::Probe;
using zemtest::Rgb;
using zemtest::runCommand;

namespace {

// The reference keeps the array's length of six in its type, and the first recorder test draws one
// frame from each entry.
const Rgb (&colours)[6] = movieColours;
const Rgb black = {0, 0, 0};

class Recorder : public testing::Test {
protected:
    // Each test works in a fresh directory, so a movie left by an earlier run cannot satisfy a
    // later check. `path` is only a name inside it; nothing exists there until a recorder creates
    // it.
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zem-recorder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        path = directory + "/movie";
    }
    void TearDown() override { runCommand("rm -rf '" + directory + "'"); }

    std::string directory, path;
};

// The recorder's clock, set by the test.
double fakeNow = 0;
// The context is ignored, because the time lives in a global that the test changes between frames.
// Times are in seconds.
double fakeClock(void *)
{
    return fakeNow;
}

// The search resumes one character after each hit, so overlapping matches count as well: "aaa"
// holds "aa" twice.
size_t count(const std::string &haystack, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(Recorder, writesAQuickTimeH264MovieWithTicksOfASixtiethAndTheFramesAsDrawn)
{
    ZEM_REQUIRE_FFMPEG_TOOLS();
    const int width = 65, height = 33;  // odd: the movie is padded to 66 x 34
    ZemWindowRecorder *recorder = ZemWindowRecorder_make(path.c_str(), width, height);
    ASSERT_NE(recorder, nullptr);
    // The clock has to be in place before the first frame, since that frame's time becomes zero
    // for the whole movie.
    ZemWindowRecorder_setClock(recorder, fakeClock, nullptr);
    // 0 whatever the clock; 0.5 s later 30/60; 0.01 s apart consecutive ticks; after more
    // than 10 s a keyframe.
    const double times[] = {1000.0, 1000.5, 1000.51, 1000.52, 1012.0, 1012.01};
    // The pixel buffer dies at the end of each pass, so the loop also requires that the recorder
    // no longer needs it once appendBuffer has returned.
    for (int k = 0; k < 6; ++k) {
        fakeNow = times[k];
        const std::vector<uint8_t> pixels = halfFrame(width, height, colours[k]);
        ZemWindowRecorder_appendBuffer(recorder, pixels.data(), width, height);
    }
    // The file is examined only after finish has returned, and the recorder pointer is not used
    // after that.
    EXPECT_TRUE(ZemWindowRecorder_finish(recorder));

    const Probe movie = probe(path);
    EXPECT_EQ(movie.brand, "qt  ");
    EXPECT_EQ(movie.streams, 1);
    EXPECT_EQ(movie.codec, "h264");
    EXPECT_EQ(movie.timeBase, "1/60");
    EXPECT_EQ(movie.width, 66);
    EXPECT_EQ(movie.height, 34);
    // Counted from the first frame, 0.51 s is 30.6 ticks and 0.52 s is 31.2. Rounding would put
    // both at 31, so the expected 32 also demands that each frame get a later tick than the one
    // before. The last two are 12 * 60 = 720 and 720.6, which becomes 721.
    const std::vector<long long> expectedPts = {0, 30, 31, 32, 720, 721};
    EXPECT_EQ(movie.pts, expectedPts);
    // An ASSERT, because the next lines index the vector and must not run past its end.
    ASSERT_EQ(movie.key.size(), 6u);
    EXPECT_TRUE(movie.key[0]);
    // Frame 4 comes 11.48 s after frame 3 (1000.52 to 1012.0), so the 10 s limit forces a keyframe
    // there. The other frames are left unchecked, as an encoder may add keyframes of its own.
    EXPECT_TRUE(movie.key[4]) << "no keyframe within 10 s";

    const auto frames = decode(path, 66, 34);
    ASSERT_EQ(frames.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        // Rows 6 and 28 lie well inside the coloured and the black half, away from the edge where
        // compression blends them. A picture turned upside down would fail both checks, and frames
        // in the wrong order would show the wrong colour. The tolerance leaves room for lossy
        // encoding.
        EXPECT_COLOUR_NEAR(pixelAt(frames[k], 66, 32, 6), colours[k], 4, "top of frame " << k);
        EXPECT_COLOUR_NEAR(pixelAt(frames[k], 66, 32, 28), black, 4, "bottom of frame " << k);
        // The padding repeats the last column.
        EXPECT_COLOUR_NEAR(pixelAt(frames[k], 66, 65, 6), colours[k], 6, "padding of frame " << k);
    }
}

TEST_F(Recorder, refusesAPlaceItCannotWriteAndFramesOfAnotherSize)
{
    // gtest allows one stderr capture at a time, so this one is collected before the next begins
    // further down.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZemWindowRecorder_make((directory + "/missing/movie").c_str(), 64, 48), nullptr);
    EXPECT_EQ(ZemWindowRecorder_make(path.c_str(), 0, 48), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "Error starting writing: "), 2u) << log;

    ZemWindowRecorder *recorder = ZemWindowRecorder_make(path.c_str(), 64, 48);
    ASSERT_NE(recorder, nullptr);
    testing::internal::CaptureStderr();
    ZemWindowRecorder_saveImage(recorder, nullptr);
    // Only the width differs from the movie's 64 x 48. A raw buffer of another size is not fitted,
    // unlike a surface, which the recorder scales.
    const std::vector<uint8_t> wrong = zemtest::solidPixels(32, 48, colours[0]);
    ZemWindowRecorder_appendBuffer(recorder, wrong.data(), 32, 48);
    const std::string frameLog = testing::internal::GetCapturedStderr();
    EXPECT_NE(frameLog.find("Error: NULL IOSurface. Skipping frame."), std::string::npos) << frameLog;
    EXPECT_NE(frameLog.find("Skipping frame"), std::string::npos) << frameLog;
    // Nothing recorded: a movie without frames.
    ZemWindowRecorder_finish(recorder);
    // Only this check needs ffprobe, so the refusals above are tested on machines without it too.
    if (haveTool("ffprobe")) {
        EXPECT_TRUE(probe(path).pts.empty());
    }
}

namespace {

// A pool surface holding `pixels` (B, G, R, A, rows bottom-up); null on failure.
ZemIoSurface makeSurface(int width, int height, const std::vector<uint8_t> &pixels)
{
    // The callback fills this variable by reference, which relies on glPerform having run it
    // before it returns.
    ZemIoSurface surface = nullptr;
    zem::glPerform([&](ZemGlContextObj context) {
        unsigned int texture = 0;
        surface = ZemIoSurfacePool_use(context, static_cast<unsigned short>(width), static_cast<unsigned short>(height),
                                       &texture);
        // This leaves only the callback; makeSurface then returns the null, and the callers assert
        // on it.
        if (!surface)
            return;
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
        // A row is width * 4 bytes and so a multiple of 4 at any width. With this alignment GL
        // expects no padding between rows, which matches the tightly packed vector.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // This writes into the storage the texture already has. glTexImage2D would give the
        // texture new storage instead.
        glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        // The surface goes to the recorder next, so the upload must be complete by then and not
        // just queued.
        glFinish();
    });
    return surface;
}

// Pairs with the ZemIoSurfacePool_use in makeSurface: a surface made there is given back here
// once.
void giveBack(ZemIoSurface surface)
{
    ZemIoSurfacePool_disuse(surface, false);
}

}  // namespace

TEST_F(Recorder, framesFromSurfacesAreCopiedOrFittedIntoTheMovieSize)
{
    ZEM_REQUIRE_FFMPEG_TOOLS();
    ZemWindowRecorder *recorder = ZemWindowRecorder_make(path.c_str(), 64, 48);
    ASSERT_NE(recorder, nullptr);
    // The drawing thread: a frame of the movie's size, then one twice as wide (the window
    // was resized), which is fitted inside with empty bands above and below.
    std::thread drawing([&] {
        ZemIoSurface same = makeSurface(64, 48, halfFrame(64, 48, colours[0]));
        // A failed ASSERT returns from this lambda only. The test would still join the thread and
        // finish the recorder before it ends.
        ASSERT_NE(same, nullptr);
        ZemWindowRecorder_saveImage(recorder, same);
        // The surface goes back to the pool while its frame may still be waiting to be encoded, so
        // the recorder has to hold on to it by itself.
        giveBack(same);
        // No clock is set in this test, so the frames carry real times. The second time therefore
        // varies from run to run, and only the first one and the number of frames are checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ZemIoSurface wider = makeSurface(128, 48, zemtest::solidPixels(128, 48, colours[1]));
        ASSERT_NE(wider, nullptr);
        ZemWindowRecorder_saveImage(recorder, wider);
        giveBack(wider);
    });
    drawing.join();
    EXPECT_TRUE(ZemWindowRecorder_finish(recorder));

    const Probe movie = probe(path);
    EXPECT_EQ(movie.width, 64);
    EXPECT_EQ(movie.height, 48);
    ASSERT_EQ(movie.pts.size(), 2u);
    EXPECT_EQ(movie.pts[0], 0);
    const auto frames = decode(path, 64, 48);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_COLOUR_NEAR(pixelAt(frames[0], 64, 32, 8), colours[0], 4, "top of the copied frame");
    EXPECT_COLOUR_NEAR(pixelAt(frames[0], 64, 32, 40), black, 4, "bottom of the copied frame");
    // 128 x 48 fitted into 64 x 48 is 64 x 24, centred: rows 12 to 35.
    EXPECT_COLOUR_NEAR(pixelAt(frames[1], 64, 32, 24), colours[1], 4, "middle of the fitted frame");
    // The scale is the smaller of 64/128 and 48/48, so 0.5, and (48 - 24) / 2 = 12 rows stay empty
    // at each end. Row 3 was coloured in the first frame, so black here also shows that nothing of
    // that frame is left in the band.
    EXPECT_COLOUR_NEAR(pixelAt(frames[1], 64, 32, 3), black, 4, "band above the fitted frame");
    EXPECT_COLOUR_NEAR(pixelAt(frames[1], 64, 32, 44), black, 4, "band below the fitted frame");
}

TEST_F(Recorder, everyFrameAcceptedBeforeFinishIsInTheMovieAndLaterOnesAreIgnored)
{
    ZEM_REQUIRE_FFMPEG_TOOLS();
    ZemWindowRecorder *recorder = ZemWindowRecorder_make(path.c_str(), 32, 32);
    ASSERT_NE(recorder, nullptr);
    // Far above the twenty frames queued below, so that none is dropped for backlog.
    ZemWindowRecorder_setBacklogLimit(recorder, 1000);
    ZemIoSurface surface = makeSurface(32, 32, zemtest::solidPixels(32, 32, colours[2]));
    ASSERT_NE(surface, nullptr);
    // The encoder is held busy, so all frames wait in the queue when finish begins.
    std::mutex lock;
    std::condition_variable changed;
    // Read and written under `lock`. The wait tests it as its condition, so a release that comes
    // before the wait begins is not missed.
    bool release = false;
    // runOnQueue takes a plain function and one pointer, so the lambda cannot capture and gets its
    // three locals through this struct. They must outlive the queued job, which the join of
    // `finishing` below ensures.
    struct Hold {
        std::mutex *lock;
        std::condition_variable *changed;
        bool *release;
    } hold{&lock, &changed, &release};
    ZemWindowRecorder_runOnQueue(
        recorder,
        [](void *context) {
            auto *h = static_cast<Hold *>(context);
            std::unique_lock<std::mutex> guard(*h->lock);
            h->changed->wait(guard, [&] { return *h->release; });
        },
        &hold);
    for (int i = 0; i < 20; ++i)
        ZemWindowRecorder_saveImage(recorder, surface);
    // finish waits for the queue, and the queue waits for `release`, which is set further down.
    // Called on this thread, finish would never return.
    std::thread finishing([&] { EXPECT_TRUE(ZemWindowRecorder_finish(recorder)); });
    // Nothing signals that finish has begun, so the pause gives its thread time to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // finish has begun: a frame handed over now is ignored.
    ZemWindowRecorder_saveImage(recorder, surface);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    finishing.join();
    giveBack(surface);
    // Fewer than 20 would mean that finish cut the queue short; 21 would mean that the late frame
    // was taken.
    EXPECT_EQ(probe(path).pts.size(), 20u);
}

TEST_F(Recorder, aBacklogBeyondItsLimitDropsFramesWithAWarning)
{
    ZEM_REQUIRE_FFMPEG_TOOLS();
    ZemWindowRecorder *recorder = ZemWindowRecorder_make(path.c_str(), 32, 32);
    ASSERT_NE(recorder, nullptr);
    ZemWindowRecorder_setBacklogLimit(recorder, 2);
    ZemIoSurface surface = makeSurface(32, 32, zemtest::solidPixels(32, 32, colours[3]));
    ASSERT_NE(surface, nullptr);
    // Polled by the job below, which keeps the queue busy until all six frames are waiting behind
    // it.
    std::atomic<bool> release{false};
    ZemWindowRecorder_runOnQueue(
        recorder,
        [](void *context) {
            auto *flag = static_cast<std::atomic<bool> *>(context);
            while (!flag->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        &release);
    for (int i = 0; i < 6; ++i)
        ZemWindowRecorder_saveImage(recorder, surface);
    // Capturing starts before the release, because the warnings are written while the queue works
    // through the frames.
    testing::internal::CaptureStderr();
    release = true;
    // Wait until the queue has drained, then finish.
    std::atomic<bool> drained{false};
    // Queued behind the six frames, so by the time this job runs each of them has been encoded or
    // dropped.
    ZemWindowRecorder_runOnQueue(
        recorder, [](void *context) { static_cast<std::atomic<bool> *>(context)->store(true); }, &drained);
    // Waits at most 2000 * 10 ms = 20 s. A stuck queue then goes on to the checks instead of
    // looping here for good.
    for (int i = 0; i < 2000 && !drained; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ZemWindowRecorder_finish(recorder));
    giveBack(surface);
    // With six waiting and room for two, the first four find too many behind them.
    EXPECT_EQ(count(log, "Warning: AVFoundation video encoder isn't keeping up. Dropping this frame."), 4u) << log;
    // The limit is applied when a frame's turn comes. Counting itself, the first four find 6, 5, 4
    // and 3 waiting, more than 2, and are dropped; the last two find 2 and 1 and are kept.
    EXPECT_EQ(probe(path).pts.size(), 2u);
}

namespace {

// A file that cannot be opened reads as an empty string, so tests that care about absence ask
// `exists` as well.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// text is in the file when the function returns.
void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

TEST_F(Recorder, movesRefuseToReplaceThenReplaceAndWorkAcrossFileSystems)
{
    const std::string from = directory + "/from", to = directory + "/to.mov";
    writeFile(from, "movie one");
    // A failing call leaves its message here. The test frees it and sets the pointer back to null
    // before the next call.
    char *error = nullptr;
    EXPECT_EQ(ZemFileMove_move(from.c_str(), to.c_str(), &error), ZemFileMove_moved);
    EXPECT_EQ(readFile(to), "movie one");
    EXPECT_FALSE(exists(from));

    // Something is there: the move answers "exists" and changes nothing; a replace does.
    writeFile(from, "movie two");
    EXPECT_EQ(ZemFileMove_move(from.c_str(), to.c_str(), &error), ZemFileMove_exists);
    EXPECT_EQ(readFile(to), "movie one");
    EXPECT_EQ(readFile(from), "movie two");
    EXPECT_TRUE(ZemFileMove_replace(from.c_str(), to.c_str(), &error));
    EXPECT_EQ(readFile(to), "movie two");
    EXPECT_FALSE(exists(from));

    // A place that cannot be written: failed, with the reason, and the file stays.
    writeFile(from, "movie three");
    EXPECT_EQ(ZemFileMove_move(from.c_str(), (directory + "/no/such/dir/x.mov").c_str(), &error), ZemFileMove_failed);
    // Building a std::string from null is undefined, so the test must stop here if no message was
    // set.
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("No such file or directory"), std::string::npos) << error;
    free(error);
    error = nullptr;
    EXPECT_FALSE(ZemFileMove_replace(from.c_str(), directory.c_str(), &error));  // a directory is not replaced
    free(error);
    error = nullptr;
    EXPECT_EQ(readFile(from), "movie three");

    // Across file systems (when /dev/shm is another one): a copy, then the source goes.
    struct stat here {
    }, shm{};
    // rename cannot cross file systems, so a move between two devices has to copy. Differing
    // st_dev values tell that the two directories really are on separate ones.
    if (stat(directory.c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
        access("/dev/shm", W_OK) == 0) {
        const std::string other = "/dev/shm/zem-recorder-move-" + std::to_string(getpid());
        // Removes a leftover from an earlier process with the same id; with it in place the first
        // move would answer "exists".
        unlink(other.c_str());
        EXPECT_EQ(ZemFileMove_move(from.c_str(), other.c_str(), &error), ZemFileMove_moved);
        EXPECT_EQ(readFile(other), "movie three");
        EXPECT_FALSE(exists(from));
        writeFile(from, "movie four");
        EXPECT_EQ(ZemFileMove_move(from.c_str(), other.c_str(), &error), ZemFileMove_exists);
        EXPECT_TRUE(ZemFileMove_replace(from.c_str(), other.c_str(), &error));
        EXPECT_EQ(readFile(other), "movie four");
        EXPECT_FALSE(exists(from));
        // TearDown deletes only the test's own directory, so this file has to be removed here.
        unlink(other.c_str());
    } else {
        std::printf("note: /dev/shm is on the same file system here; the cross-device copy was not exercised\n");
    }
}

TEST_F(Recorder, temporaryMoviesGoToTheTemporaryDirectoryUnderAUuid)
{
    const char *saved = getenv("TMPDIR");
    // Copied at once, because setenv may invalidate the text getenv returned. From here on `saved`
    // only tells whether the variable was set.
    const std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", directory.c_str(), 1);
    char *first = ZemWindowRecorder_makeTemporaryPath();
    char *second = ZemWindowRecorder_makeTemporaryPath();
    if (saved)
        setenv("TMPDIR", savedValue.c_str(), 1);
    else
        unsetenv("TMPDIR");
    const std::string a = first, b = second;
    free(first);
    free(second);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    ASSERT_EQ(a.rfind(directory + "/", 0), 0u) << a;
    const std::string name = a.substr(directory.size() + 1);
    // A UUID in text form is 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12, with 4 hyphens
    // between them: 36 characters.
    EXPECT_EQ(name.size(), 36u) << name;
    EXPECT_EQ(name.find('.'), std::string::npos) << name;
    EXPECT_EQ(std::count(name.begin(), name.end(), '-'), 4) << name;
    EXPECT_NE(a, b);

    unsetenv("TMPDIR");
    char *fallback = ZemWindowRecorder_makeTemporaryPath();
    EXPECT_EQ(std::string(fallback).rfind("/tmp/", 0), 0u) << fallback;
    free(fallback);
    // If the variable was not set at the start, it stays unset, as the test found it.
    if (saved)
        setenv("TMPDIR", savedValue.c_str(), 1);
}

namespace {

// A scripted save dialog: answers in turn (an empty answer cancels), and the alerts shown.
struct Dialog {
    std::vector<std::string> answers;
    size_t asked = 0;
    std::vector<std::string> alerts;
};

// Running out of answers counts as a cancel, so a caller that keeps asking comes to an end. An
// empty answer also cancels but still adds to `asked`. A path is handed out as a strdup copy,
// separate from the script's own strings.
char *askScripted(void *context)
{
    auto *dialog = static_cast<Dialog *>(context);
    if (dialog->asked >= dialog->answers.size())
        return nullptr;
    const std::string &answer = dialog->answers[dialog->asked++];
    return answer.empty() ? nullptr : strdup(answer.c_str());
}

void alertScripted(void *context, const char *message)
{
    static_cast<Dialog *>(context)->alerts.push_back(message);
}

}  // namespace

TEST_F(Recorder, savingMovesReplacesKeepsOnCancelAndAsksAgainAfterAFailure)
{
    const std::string temporary = directory + "/0A1B2C3D-temporary", chosen = directory + "/saved.mov";
    // A new place: moved.
    writeFile(temporary, "take one");
    Dialog first{{chosen}};
    EXPECT_TRUE(ZemWindowRecorder_saveMovie(temporary.c_str(), askScripted, alertScripted, &first));
    EXPECT_EQ(readFile(chosen), "take one");
    EXPECT_FALSE(exists(temporary));
    EXPECT_TRUE(first.alerts.empty());

    // An existing file: replaced.
    writeFile(temporary, "take two");
    Dialog replace{{chosen}};
    EXPECT_TRUE(ZemWindowRecorder_saveMovie(temporary.c_str(), askScripted, alertScripted, &replace));
    EXPECT_EQ(readFile(chosen), "take two");
    EXPECT_FALSE(exists(temporary));

    // Cancel: the temporary file stays.
    writeFile(temporary, "take three");
    Dialog cancel{{""}};
    EXPECT_FALSE(ZemWindowRecorder_saveMovie(temporary.c_str(), askScripted, alertScripted, &cancel));
    EXPECT_EQ(readFile(temporary), "take three");
    EXPECT_EQ(readFile(chosen), "take two");

    // A place that cannot be written, then one that can: an alert, then the dialog again.
    testing::internal::CaptureStderr();
    // The first two answers fail, one in a missing directory and one naming a directory, and each
    // brings an alert. The third succeeds, hence three questions and two alerts.
    Dialog retry{{directory + "/no/such/dir/x.mov", directory, directory + "/second.mov"}};
    EXPECT_TRUE(ZemWindowRecorder_saveMovie(temporary.c_str(), askScripted, alertScripted, &retry));
    // The text is thrown away; capturing only keeps the expected failure messages out of the test
    // output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(retry.asked, 3u);
    EXPECT_EQ(retry.alerts.size(), 2u);
    EXPECT_EQ(readFile(directory + "/second.mov"), "take three");
    EXPECT_FALSE(exists(temporary));
}
