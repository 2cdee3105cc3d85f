#include "platform/ZemFileMove.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setError(char **error, const std::string &what, int number)
{
    if (error)
        *error = strdup((what + ": " + strerror(number)).c_str());
}

// Copies the file `from` into a new file `to` (O_EXCL: fails with EEXIST when `to` exists).
// Answers 0 or an errno; a partial copy is removed.
int copyFile(const char *from, const char *to)
{
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat info {};
    if (fstat(in, &info) != 0) {
        const int number = errno;
        close(in);
        return number;
    }
    const int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        const int number = errno;
        close(in);
        return number;
    }
    int number = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            number = errno;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                number = errno;
                break;
            }
            done += put;
        }
        if (number)
            break;
    }
    if (!number && fsync(out) != 0)
        number = errno;
    if (close(out) != 0 && !number)
        number = errno;
    close(in);
    if (number)
        unlink(to);
    return number;
}

// A rename that never replaces: EEXIST when `to` exists.
int renameNoReplace(const char *from, const char *to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link fails atomically when `to` exists.
    if (link(from, to) == 0) {
        unlink(from);
        return 0;
    }
    return errno;
}

}  // namespace

extern "C" {

ZemFileMoveResult ZemFileMove_move(const char *from, const char *to, char **error)
{
    if (!from || !to || !*from || !*to) {
        setError(error, "no file to move", EINVAL);
        return ZemFileMove_failed;
    }
    int number = renameNoReplace(from, to);
    if (number == EXDEV) {
        // Another file system: copy (refusing to replace), then remove the source.
        number = copyFile(from, to);
        if (!number)
            unlink(from);  // the file is in place; a leftover source would be harmless
    }
    if (!number)
        return ZemFileMove_moved;
    if (number == EEXIST)
        return ZemFileMove_exists;
    setError(error, std::string("cannot move \"") + from + "\" to \"" + to + "\"", number);
    return ZemFileMove_failed;
}

bool ZemFileMove_replace(const char *from, const char *to, char **error)
{
    if (!from || !to || !*from || !*to) {
        setError(error, "no file to move", EINVAL);
        return false;
    }
    struct stat target {};
    if (stat(to, &target) == 0 && S_ISDIR(target.st_mode)) {
        setError(error, std::string("cannot replace \"") + to + "\"", EISDIR);
        return false;
    }
    if (rename(from, to) == 0)
        return true;
    int number = errno;
    if (number == EXDEV) {
        // Another file system: copy beside the target, then rename it over the target.
        const std::string beside = std::string(to) + ".partial-" + std::to_string(getpid());
        number = copyFile(from, beside.c_str());
        if (!number) {
            if (rename(beside.c_str(), to) == 0) {
                unlink(from);
                return true;
            }
            number = errno;
            unlink(beside.c_str());
        }
    }
    setError(error, std::string("cannot replace \"") + to + "\" with \"" + from + "\"", number);
    return false;
}

char *ZemFileMove_copyTemporaryDirectory(void)
{
    const char *directory = getenv("TMPDIR");
    return strdup(directory && *directory ? directory : "/tmp");
}

}  // extern "C"
