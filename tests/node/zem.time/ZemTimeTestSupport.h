// Date-time test helpers: the time zone set for a test (TZ, restored afterwards), and the
// locales de_DE.UTF-8 and en_US.UTF-8 generated once with localedef into the build folder
// and used through LOCPATH. When CI is set a missing localedef fails instead of skipping.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace zemtest {

/// Sets TZ (and runs tzset) for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char *zone)
    {
        if (const char *old = getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        had_ ? (void)setenv("TZ", old_.c_str(), 1) : (void)unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

/// Sets or unsets one environment variable for the life of the object.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const char *value) : name_(name)
    {
        if (const char *old = getenv(name)) {
            had_ = true;
            old_ = old;
        }
        value ? (void)setenv(name, value, 1) : (void)unsetenv(name);
    }
    ~EnvironmentVariable() { had_ ? (void)setenv(name_.c_str(), old_.c_str(), 1) : (void)unsetenv(name_.c_str()); }

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

inline bool localeIsBuilt(const std::string &folder, const char *name)
{
    return access((folder + "/" + name + "/LC_TIME").c_str(), R_OK) == 0;
}

/// Generates the test locales into <build>/tests/locales (once, under a lock shared by
/// parallel test programs) and points LOCPATH at them. Answers the folder, or "" with
/// `error` set.
inline std::string prepareLocales(std::string &error)
{
    const std::string folder = std::string(ZEM_BINARY_DIR) + "/tests/locales";
    mkdir((std::string(ZEM_BINARY_DIR) + "/tests").c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    int lock = open((folder + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0) {
        error = "cannot open the locale lock";
        return "";
    }
    flock(lock, LOCK_EX);
    for (const char *name : {"de_DE", "en_US"}) {
        std::string full = std::string(name) + ".UTF-8";
        if (localeIsBuilt(folder, full.c_str()))
            continue;
        std::string command = "localedef --no-archive -c -i " + std::string(name) + " -f UTF-8 '" + folder + "/" +
                              full + "' >/dev/null 2>&1";
        int status = system(command.c_str());
        if (!localeIsBuilt(folder, full.c_str())) {
            error = "localedef failed for " + full + " (status " + std::to_string(status) + ")";
            close(lock);
            return "";
        }
    }
    close(lock);
    setenv("LOCPATH", folder.c_str(), 1);
    return folder;
}

}  // namespace zemtest

/// Makes the generated locales available, or skips (fails when CI is set).
#define ZEM_REQUIRE_TEST_LOCALES()                                                                                     \
    do {                                                                                                               \
        std::string zemLocaleError;                                                                                    \
        if (zemtest::prepareLocales(zemLocaleError).empty()) {                                                         \
            if (getenv("CI"))                                                                                          \
                FAIL() << "test locales: " << zemLocaleError;                                                          \
            GTEST_SKIP() << "test locales: " << zemLocaleError;                                                        \
        }                                                                                                              \
    } while (0)
