#include "platform/ZemSurface.h"

#include "platform/ZemHeap.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint64_t surfaceMagic = 0x5A454D5355524631ull;  // "ZEMSURF1"
constexpr uint32_t maximumSide = 16384;
constexpr ZemSurfaceId maximumId = 0x7FFFFFFF;

// Writing is 0, the value a freshly sized object is filled with, so a surface is unpublished even
// before its header is written.
enum : uint32_t { stateWriting = 0, statePublished = 1 };

// The header at the start of every surface. Both processes run the same build, so the
// layout is fixed by this struct; the magic guards against anything else.
struct alignas(64) SurfaceHeader {
    // Written last by the maker: a reader that sees it also sees the fields that describe the
    // surface.
    uint64_t magic;
    uint64_t totalSize;
    uint32_t id;
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerRow;
    uint32_t format;
    // Lets other processes find out whether the maker still runs; if not, the surface is an
    // orphan.
    int32_t ownerPid;
    uint32_t state;      // atomic
    // Number of reader handles open on the surface, over all processes; the owner's handle is not
    // counted.
    uint32_t useCount;   // atomic
    uint32_t signalled;  // atomic
};
// The fields take 52 bytes and the alignment pads them to 64. Pixels start right after, so a
// change of size moves them.
static_assert(sizeof(SurfaceHeader) == 64);

uint32_t atomicLoad(const uint32_t *p)
{
    // Pairs with the release in atomicStore: a reader that sees the published state also sees the
    // pixels written before it.
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
void atomicStore(uint32_t *p, uint32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

std::string surfaceName(ZemSurfaceId id)
{
    char name[64];
    // User 1000 and id 0x2a give "/zem-surface-1000-0000002a". ZemSurface_reclaimOrphans builds
    // the same prefix, so the two have to change together.
    snprintf(name, sizeof name, "/zem-surface-%u-%08x", static_cast<unsigned>(getuid()), id);
    return name;
}

bool processIsAlive(pid_t pid)
{
    // Signal 0 delivers nothing and only tests that the process exists; EPERM means it does, under
    // another user. Values of 0 and below are refused first, since kill takes them for process
    // groups.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// A reader's mappings stay after the handle is released, so that the next lookup of the
// same shared-memory object (the owner reuses its surfaces) finds its pages mapped already
// instead of faulting them in afresh. A mapping keeps its object alive, so an object with
// the same device and inode as a cached mapping is the very object mapped. Only a few idle
// mappings are kept; the oldest goes first.
class ReaderMappings {
public:
    // The mapping of the object `fd` names (of `size` bytes), made if need be; null if mmap fails.
    void *use(int fd, const struct stat &st, size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Mapping &m : mappings_)
            if (m.device == st.st_dev && m.inode == st.st_ino && m.size == size) {
                // Handles on the same object share one mapping, which can't be unmapped while
                // `holders` is above 0.
                ++m.holders;
                m.lastUse = ++clock_;
                return m.address;
            }
        void *address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED)
            return nullptr;
        mappings_.push_back({st.st_dev, st.st_ino, size, address, 1, ++clock_});
        return address;
    }

    // Gives a mapping back; `forget` unmaps it as soon as nobody holds it.
    void giveBack(void *address, bool forget)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < mappings_.size(); ++i) {
            Mapping &m = mappings_[i];
            if (m.address != address)
                continue;
            --m.holders;
            // If others still hold the mapping, it stays and becomes an ordinary idle one after
            // the last of them gives it back.
            if (forget && m.holders == 0) {
                munmap(m.address, m.size);
                mappings_.erase(mappings_.begin() + static_cast<long>(i));
            }
            break;
        }
        // Mappings become idle only in this method, so this is the one place where the limits need
        // enforcing.
        trim();
    }

private:
    struct Mapping {
        dev_t device;
        ino_t inode;
        size_t size;
        void *address;
        int holders;
        // Value of `clock_` at the last use() of the mapping; giving it back doesn't change it.
        uint64_t lastUse;
    };

    void trim()
    {
        for (;;) {
            // `oldest` equal to the vector's size means no idle mapping was found. In that case
            // both totals are 0 and the loop returns before indexing with it.
            size_t idle = 0, idleBytes = 0, oldest = mappings_.size();
            for (size_t i = 0; i < mappings_.size(); ++i) {
                if (mappings_[i].holders != 0)
                    continue;
                ++idle;
                idleBytes += mappings_[i].size;
                if (oldest == mappings_.size() || mappings_[i].lastUse < mappings_[oldest].lastUse)
                    oldest = i;
            }
            if (idle <= maximumIdle && idleBytes <= maximumIdleBytes)
                return;
            // One mapping goes per round and the totals are then taken afresh, since the erase
            // shifts the indices.
            munmap(mappings_[oldest].address, mappings_[oldest].size);
            mappings_.erase(mappings_.begin() + static_cast<long>(oldest));
        }
    }

    static constexpr size_t maximumIdle = 6;
    // 128 MiB: four idle 3840x2160 surfaces of about 33 MB each fit, a fifth pushes out the
    // oldest. A single mapping above the limit is unmapped as soon as it is idle.
    static constexpr size_t maximumIdleBytes = size_t(128) << 20;
    std::mutex mutex_;
    std::vector<Mapping> mappings_;
    uint64_t clock_ = 0;
};

ReaderMappings &readerMappings()
{
    static ReaderMappings *mappings = new ReaderMappings();  // immortal: used until the last release
    return *mappings;
}

}  // namespace

struct ZemSurfaceImpl {
    SurfaceHeader *header;
    size_t mappedSize;
    bool owner;
    bool counted;          // a reader that raised the use count
    bool unlinked = false;  // the owner's name is gone already (it may name another surface now)
};

extern "C" {

ZemSurfaceRef ZemSurface_create(uint32_t pixelsWide, uint32_t pixelsHigh)
{
    if (pixelsWide == 0 || pixelsHigh == 0 || pixelsWide > maximumSide || pixelsHigh > maximumSide) {
        ZemUserLog("Error: can't make a %ux%u surface.", pixelsWide, pixelsHigh);
        return nullptr;
    }
    const uint32_t bytesPerRow = pixelsWide * 4;
    const size_t totalSize = sizeof(SurfaceHeader) + static_cast<size_t>(bytesPerRow) * pixelsHigh;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Ids go out as 32-bit signed integers: 1 to 2^31 - 1.
        ZemSurfaceId id = 0;
        if (getrandom(&id, sizeof id, 0) != sizeof id)
            continue;
        id &= maximumId;
        if (id == 0)
            continue;
        std::string name = surfaceName(id);
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            ZemUserLog("Error: shm_open(%s) failed: %s", name.c_str(), strerror(errno));
            return nullptr;
        }
        fchmod(fd, 0600);  // whatever the umask says
        // The space is reserved now, not when a page is first touched: a sparse object larger
        // than the file system's free space would raise SIGBUS at the first write past it.
        if (int error = posix_fallocate(fd, 0, static_cast<off_t>(totalSize)); error != 0) {
            ZemUserLog("Error: couldn't reserve %zu bytes of shared memory for a %ux%u surface: %s", totalSize,
                       pixelsWide, pixelsHigh, strerror(error));
            close(fd);
            shm_unlink(name.c_str());
            return nullptr;
        }
        void *map = mmap(nullptr, totalSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (map == MAP_FAILED) {
            ZemUserLog("Error: mmap of a %zu-byte surface failed: %s", totalSize, strerror(errno));
            shm_unlink(name.c_str());
            return nullptr;
        }
        auto *header = static_cast<SurfaceHeader *>(map);
        header->totalSize = totalSize;
        header->id = id;
        header->width = pixelsWide;
        header->height = pixelsHigh;
        header->bytesPerRow = bytesPerRow;
        header->format = ZEM_SURFACE_FORMAT_BGRA8;
        header->ownerPid = getpid();
        atomicStore(&header->state, stateWriting);
        atomicStore(&header->useCount, 0);
        atomicStore(&header->signalled, 0);
        __atomic_store_n(&header->magic, surfaceMagic, __ATOMIC_RELEASE);
        return new ZemSurfaceImpl{header, totalSize, true, false, false};
    }
    ZemUserLog("Error: couldn't find a free surface id.");
    return nullptr;
}

void ZemSurface_publish(ZemSurfaceRef surface)
{
    if (!surface || !surface->owner)
        return;
    // Cleared before publishing: a reader could signal as soon as the state changes, and clearing
    // afterwards would wipe that out.
    atomicStore(&surface->header->signalled, 0);
    atomicStore(&surface->header->state, statePublished);
}

void ZemSurface_unpublish(ZemSurfaceRef surface)
{
    if (!surface || !surface->owner)
        return;
    // Turns away later lookups only. Readers that already have a handle keep their mapping and
    // stay in the use count.
    atomicStore(&surface->header->state, stateWriting);
}

bool ZemSurface_isSignalled(ZemSurfaceRef surface)
{
    return surface && atomicLoad(&surface->header->signalled) != 0;
}

ZemSurfaceRef ZemSurface_lookup(ZemSurfaceId id)
{
    if (id == 0 || id > maximumId)
        return nullptr;
    std::string name = surfaceName(id);
    int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // Only an object this user made owner-only, large enough for a header, is looked at.
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 077) != 0 ||
        st.st_size < static_cast<off_t>(sizeof(SurfaceHeader))) {
        close(fd);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void *map = readerMappings().use(fd, st, size);
    close(fd);
    if (!map)
        return nullptr;
    auto *header = static_cast<SurfaceHeader *>(map);
    const bool valid =
        __atomic_load_n(&header->magic, __ATOMIC_ACQUIRE) == surfaceMagic && header->id == id &&
        header->format == ZEM_SURFACE_FORMAT_BGRA8 && header->width > 0 && header->height > 0 &&
        header->width <= maximumSide && header->height <= maximumSide && header->bytesPerRow == header->width * 4 &&
        header->totalSize == sizeof(SurfaceHeader) + static_cast<size_t>(header->bytesPerRow) * header->height &&
        header->totalSize == size;
    if (!valid || !processIsAlive(header->ownerPid) || atomicLoad(&header->state) != statePublished) {
        const bool orphan = valid && !processIsAlive(header->ownerPid);
        if (orphan)
            shm_unlink(name.c_str());  // its owner is gone: nobody holds it any more
        readerMappings().giveBack(map, !valid || orphan);
        return nullptr;
    }
    __atomic_add_fetch(&header->useCount, 1, __ATOMIC_ACQ_REL);
    return new ZemSurfaceImpl{header, size, false, true, false};
}

void ZemSurface_signal(ZemSurfaceRef surface)
{
    if (surface)
        atomicStore(&surface->header->signalled, 1);
}

void ZemSurface_release(ZemSurfaceRef surface)
{
    if (!surface)
        return;
    if (surface->owner) {
        atomicStore(&surface->header->state, stateWriting);
        if (!surface->unlinked)
            shm_unlink(surfaceName(surface->header->id).c_str());
        munmap(surface->header, surface->mappedSize);
    } else {
        if (surface->counted)
            __atomic_sub_fetch(&surface->header->useCount, 1, __ATOMIC_ACQ_REL);
        readerMappings().giveBack(surface->header, false);
    }
    delete surface;
}

void ZemSurface_unlinkName(ZemSurfaceRef surface)
{
    if (!surface || !surface->owner || surface->unlinked)
        return;
    surface->unlinked = true;
    shm_unlink(surfaceName(surface->header->id).c_str());
}

ZemSurfaceId ZemSurface_getId(ZemSurfaceRef surface)
{
    return surface ? surface->header->id : 0;
}
uint32_t ZemSurface_getWidth(ZemSurfaceRef surface)
{
    return surface ? surface->header->width : 0;
}
uint32_t ZemSurface_getHeight(ZemSurfaceRef surface)
{
    return surface ? surface->header->height : 0;
}
uint32_t ZemSurface_getBytesPerRow(ZemSurfaceRef surface)
{
    return surface ? surface->header->bytesPerRow : 0;
}
void *ZemSurface_getBaseAddress(ZemSurfaceRef surface)
{
    // The first pixel row follows the header directly; the address is good until the handle is
    // released.
    return surface ? reinterpret_cast<unsigned char *>(surface->header) + sizeof(SurfaceHeader) : nullptr;
}
uint32_t ZemSurface_getUseCount(ZemSurfaceRef surface)
{
    return surface ? atomicLoad(&surface->header->useCount) : 0;
}
bool ZemSurface_isOwner(ZemSurfaceRef surface)
{
    return surface && surface->owner;
}

int ZemSurface_reclaimOrphans(void)
{
    DIR *dir = opendir("/dev/shm");
    if (!dir)
        return 0;
    char prefix[48];
    // The dash after the user id matters: without it, user 100 would also match the surfaces of
    // user 1000.
    snprintf(prefix, sizeof prefix, "zem-surface-%u-", static_cast<unsigned>(getuid()));
    const size_t prefixLength = strlen(prefix);
    int removed = 0;
    while (struct dirent *entry = readdir(dir)) {
        if (strncmp(entry->d_name, prefix, prefixLength) != 0)
            continue;
        std::string name = std::string("/") + entry->d_name;
        int fd = shm_open(name.c_str(), O_RDONLY, 0);
        if (fd < 0)
            continue;
        struct stat st;
        SurfaceHeader header{};
        bool orphan = false;
        // An object that can't be examined, or that belongs to another user, is left in place.
        if (fstat(fd, &st) == 0 && st.st_uid == getuid()) {
            // A surface without a header is either being made right now or was left half made
            // by a maker that died: only an old one is taken for an orphan.
            const bool old = st.st_ctime < time(nullptr) - 10;
            // Age decides only where there is no complete header: with no magic, an object changed
            // 3 seconds ago stays and one changed 11 seconds ago goes. Once the magic is there,
            // the owner's process alone decides, whatever the age.
            if (st.st_size < static_cast<off_t>(sizeof header))
                orphan = old;
            else if (pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header))
                orphan = header.magic != surfaceMagic ? old : !processIsAlive(header.ownerPid);
        }
        close(fd);
        // Counts only names this call removed, so one that another process unlinked first isn't
        // included.
        if (orphan && shm_unlink(name.c_str()) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

}  // extern "C"
