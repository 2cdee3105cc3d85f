#include "platform/ZemSurface.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ZemCapturedLog.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Must give the same name the surface code uses, since the tests open objects directly with it.
// For user 1000, id 0x0BADF00D gives /zem-surface-1000-0badf00d.
std::string nameOf(ZemSurfaceId id)
{
    char name[64];
    snprintf(name, sizeof name, "/zem-surface-%u-%08x", static_cast<unsigned>(getuid()), id);
    return name;
}

constexpr int noPrivateMount = 77;  // the process may not mount a file system of its own

int sharedMemoryObjectCount()
{
    int count = 0;
    if (DIR *dir = opendir("/dev/shm")) {
        while (dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// Run in a process of its own: mounts a 4 MiB shared-memory folder in a private mount
// namespace, then makes and holds surfaces in turn. Answers 0 when each step went as its row
// says, noPrivateMount, or the failing row's number.
int makeSurfacesInASmallSharedMemory()
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("zem-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=1777") != 0)
        return noPrivateMount;
    struct Step {
        uint32_t width, height;  // 0 x 0: release the newest surface held
        bool made;
    } steps[] = {
        {512, 512, true},     // 1 MiB of 4
        {2048, 1024, false},  // 8 MiB: more than the whole folder
        {1024, 512, true},    // 2 MiB: 3 of 4 used
        {1024, 512, false},   // 2 MiB more than the room left
        {0, 0, true},         // give the 2 MiB back
        {1024, 512, true},    // then it fits
    };
    std::vector<ZemSurfaceRef> held;
    zemtest::ScopedCapturedLog log;
    int row = 0;
    for (const Step &step : steps) {
        ++row;
        if (step.width == 0) {
            ZemSurface_release(held.back());
            held.pop_back();
            continue;
        }
        log.clear();
        ZemSurfaceRef surface = ZemSurface_create(step.width, step.height);
        if ((surface != nullptr) != step.made)
            return row;
        if (!surface) {
            // Refused with a line that says why, and nothing left behind in the folder.
            if (!log.contains("couldn't reserve") || !log.contains("shared memory") ||
                sharedMemoryObjectCount() != static_cast<int>(held.size()))
                return row;
            continue;
        }
        // Every byte of a surface made can be written.
        memset(ZemSurface_getBaseAddress(surface), 0x3C, size_t(ZemSurface_getBytesPerRow(surface)) * step.height);
        held.push_back(surface);
    }
    for (ZemSurfaceRef surface : held)
        ZemSurface_release(surface);
    return sharedMemoryObjectCount() == 0 ? 0 : row + 1;
}

}  // namespace

TEST(SurfaceDeathTest, ASurfaceTheSharedMemoryHasNoRoomForIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new single-threaded process
    int status = -1;
    EXPECT_EXIT(_exit(makeSurfacesInASmallSharedMemory()),
                [&status](int exitStatus) {
                    status = exitStatus;
                    return true;
                },
                "");
    if (WIFEXITED(status) && WEXITSTATUS(status) == noPrivateMount) {
        if (getenv("CI"))
            FAIL() << "CI must allow a private mount namespace with a tmpfs (run as root)";
        GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "the step that went otherwise";
}

TEST(Surface, PublishedSurfacesAreFoundByIdWithTheirPixels)
{
    ZemSurfaceRef owner = ZemSurface_create(3, 2);
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(ZemSurface_isOwner(owner));
    // Four bytes a pixel: 3 wide gives 12 bytes a row, and 2 rows give the 24 bytes filled below.
    // Byte 23, checked through the reader, is the last one.
    EXPECT_EQ(ZemSurface_getBytesPerRow(owner), 12u);
    memset(ZemSurface_getBaseAddress(owner), 0x5A, 24);
    const ZemSurfaceId id = ZemSurface_getId(owner);
    EXPECT_EQ(ZemSurface_lookup(id), nullptr) << "not readable before it is published";

    struct stat st;
    // The shared object exists from creation on; publishing only decides whether lookup hands it
    // out.
    int fd = shm_open(nameOf(id).c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner-only";

    ZemSurface_publish(owner);
    ZemSurfaceRef reader = ZemSurface_lookup(id);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(ZemSurface_isOwner(reader));
    EXPECT_EQ(ZemSurface_getWidth(reader), 3u);
    EXPECT_EQ(ZemSurface_getHeight(reader), 2u);
    EXPECT_EQ(static_cast<unsigned char *>(ZemSurface_getBaseAddress(reader))[23], 0x5A);
    // Counts the reader and not the owner, so it falls back to 0 when the reader lets go.
    EXPECT_EQ(ZemSurface_getUseCount(owner), 1u);
    EXPECT_FALSE(ZemSurface_isSignalled(owner));
    ZemSurface_signal(reader);
    ZemSurface_release(reader);
    // The signal must outlast the reader that gave it.
    EXPECT_TRUE(ZemSurface_isSignalled(owner));
    EXPECT_EQ(ZemSurface_getUseCount(owner), 0u);

    ZemSurface_release(owner);
    EXPECT_EQ(ZemSurface_lookup(id), nullptr) << "a released surface is gone";
}

TEST(Surface, UnknownStaleAndForgedIdsReadAsNull)
{
    EXPECT_EQ(ZemSurface_lookup(0), nullptr);
    EXPECT_EQ(ZemSurface_lookup(0xFFFFFFF0u), nullptr);

    // An object under a surface name whose header does not match its size.
    const ZemSurfaceId forged = 0x0BADF00Du;
    // O_CREAT with O_TRUNC also copes with an object left by an earlier run. Growing it to 4096
    // bytes does not move the write position, so the junk lands at the start, where a header would
    // be.
    int fd = shm_open(nameOf(forged).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    char junk[64];
    memset(junk, 0x41, sizeof junk);
    ASSERT_EQ(write(fd, junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
    close(fd);
    EXPECT_EQ(ZemSurface_lookup(forged), nullptr);
    shm_unlink(nameOf(forged).c_str());

    // A surface whose maker died without cleaning up.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    // The child sends its id through the pipe and leaves with _exit, which runs no exit handlers
    // or destructors of the copied test process.
    if (child == 0) {
        ZemSurfaceRef s = ZemSurface_create(4, 4);
        ZemSurface_publish(s);
        ZemSurfaceId id = ZemSurface_getId(s);
        (void)!write(pipeFds[1], &id, sizeof id);
        _exit(0);  // no release: the object stays behind
    }
    ZemSurfaceId orphan = 0;
    ASSERT_EQ(read(pipeFds[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
    close(pipeFds[0]);
    close(pipeFds[1]);
    int status = 0;
    // The child has to be gone before the lookup, or its surface would still have a living owner.
    waitpid(child, &status, 0);
    EXPECT_EQ(ZemSurface_lookup(orphan), nullptr) << "its owner is gone";
    // Opened by name rather than looked up, to tell a removed object from one that is merely
    // refused.
    int still = shm_open(nameOf(orphan).c_str(), O_RDONLY, 0);
    EXPECT_LT(still, 0) << "an orphan found by lookup is reclaimed";
    if (still >= 0) {
        close(still);
        shm_unlink(nameOf(orphan).c_str());
    }
}

// The child does not publish, so reclaiming must find unpublished surfaces too. The first call may
// also collect orphans of other processes, hence at least 1; the second must find none left.
TEST(Surface, OrphansOfDeadProcessesAreReclaimed)
{
    pid_t child = fork();
    if (child == 0) {
        ZemSurface_create(2, 2);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_GE(ZemSurface_reclaimOrphans(), 1);
    EXPECT_EQ(ZemSurface_reclaimOrphans(), 0);
}

TEST(Surface, IdsAreSignedThirtyTwoBitIntegersAboveZero)
{
    // Made at random: 64 surfaces all below 2^31 by chance would be one case in 2^64.
    std::vector<ZemSurfaceRef> surfaces;
    for (int i = 0; i < 64; ++i) {
        surfaces.push_back(ZemSurface_create(1, 1));
        ASSERT_NE(surfaces.back(), nullptr);
        const ZemSurfaceId id = ZemSurface_getId(surfaces.back());
        EXPECT_GE(id, 1u);
        EXPECT_LE(id, 0x7FFFFFFFu) << id;
    }
    for (ZemSurfaceRef surface : surfaces)
        ZemSurface_release(surface);
}

TEST(Surface, SizesOutsideTheLimitsAreRefused)
{
    EXPECT_EQ(ZemSurface_create(0, 4), nullptr);
    EXPECT_EQ(ZemSurface_create(4, 20000), nullptr);
}

TEST(Surface, ALookupAfterAReleaseSeesTheOwnersLatestPixels)
{
    // A reader that looks the same surface up frame after frame reads what the owner wrote
    // last, and nothing once the owner has released it, however its mappings are kept.
    ZemSurfaceRef owner = ZemSurface_create(4, 4);
    ASSERT_NE(owner, nullptr);
    const ZemSurfaceId id = ZemSurface_getId(owner);
    // Pixels change only between unpublish and publish, so a reader cannot look up a half-written
    // frame. A 4 by 4 surface has 64 bytes, and byte 63 is the last one written. The first round
    // unpublishes a surface that was not yet published, which must do no harm.
    for (unsigned char value : {0x11, 0x22, 0x33, 0x44}) {
        ZemSurface_unpublish(owner);
        memset(ZemSurface_getBaseAddress(owner), value, 64);
        ZemSurface_publish(owner);
        ZemSurfaceRef reader = ZemSurface_lookup(id);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(static_cast<unsigned char *>(ZemSurface_getBaseAddress(reader))[63], value);
        EXPECT_EQ(ZemSurface_getUseCount(owner), 1u);
        ZemSurface_signal(reader);
        ZemSurface_release(reader);
        EXPECT_EQ(ZemSurface_getUseCount(owner), 0u);
        EXPECT_TRUE(ZemSurface_isSignalled(owner));
    }
    ZemSurface_unpublish(owner);
    EXPECT_EQ(ZemSurface_lookup(id), nullptr) << "a surface being written is not readable";
    ZemSurface_publish(owner);
    ZemSurface_release(owner);
    EXPECT_EQ(ZemSurface_lookup(id), nullptr) << "a released surface is gone";

    // Many surfaces looked up in turn, more than are kept mapped: each reads its own pixels.
    std::vector<ZemSurfaceRef> owners;
    // Fills the 16 bytes of surface i with i + 1, so the values run from 1 to 12: all differ, and
    // none matches zeroed memory.
    for (int i = 0; i < 12; ++i) {
        owners.push_back(ZemSurface_create(2, 2));
        ASSERT_NE(owners.back(), nullptr);
        memset(ZemSurface_getBaseAddress(owners.back()), i + 1, 16);
        ZemSurface_publish(owners.back());
    }
    // Each surface comes round again after the 11 others, so a mapping kept for one id and wrongly
    // used for another would show a different value.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 12; ++i) {
            ZemSurfaceRef reader = ZemSurface_lookup(ZemSurface_getId(owners[i]));
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(static_cast<unsigned char *>(ZemSurface_getBaseAddress(reader))[15], i + 1);
            ZemSurface_release(reader);
        }
    for (ZemSurfaceRef o : owners)
        ZemSurface_release(o);
}
