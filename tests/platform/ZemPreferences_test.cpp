// Preferences: the environment first, then the user's configuration file, then the default;
// each key read once until forgotten.
#include "platform/ZemPreferences.h"

#include "platform/ZemHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Gives each test an empty configuration folder of its own, so the user's real preferences are
// neither read nor changed. Values are remembered after the first read, so both SetUp and TearDown
// forget them; otherwise one test's values would show up in the next.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/zem-preferences-XXXXXX";
        folder = mkdtemp(pattern);
        const char *config = std::getenv("XDG_CONFIG_HOME");
        // Copied, because the setenv below may invalidate the pointer from getenv. The optional
        // keeps "unset" apart from "set but empty", so that TearDown can restore either.
        savedConfig = config ? std::optional<std::string>(config) : std::nullopt;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        unsetenv("QUELLORA_testKey");
        // Counts messages without looking at them; the context pointer leads to logged.
        ZemLog_setHandler(
            [](const char *, unsigned, const char *, const char *, void *context) { ++*static_cast<int *>(context); },
            &logged);
        ZemPreferences_forgetForTesting();
    }
    void TearDown() override
    {
        // The handler points into this fixture and has to go before it does.
        ZemLog_setHandler(nullptr, nullptr);
        unsetenv("QUELLORA_testKey");
        if (savedConfig)
            setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(folder);
        ZemPreferences_forgetForTesting();
    }
    void writeFile(const std::string &text)
    {
        std::filesystem::create_directories(folder + "/quellora");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be read straight after. An earlier file is replaced.
        std::ofstream(folder + "/quellora/preferences") << text;
    }
    std::string folder;
    std::optional<std::string> savedConfig;
    int logged = 0;
};

}  // namespace

// The fallback passed in is 7, so a row expecting 7 with exists false got nothing usable. A
// malformed value such as "12abc" isn't cut to 12: it counts as absent and is logged, whereas a
// missing key is silent.
TEST_F(PreferencesTest, SourcesInOrder)
{
    struct Case {
        const char *id;
        const char *environment;  // null: unset
        const char *file;         // null: no file
        bool exists;
        int64_t value;
        bool logs;
    } cases[] = {
        {"nothing set", nullptr, nullptr, false, 7, false},
        {"environment", "3", nullptr, true, 3, false},
        {"environment over file", "-2", "testKey = 5\n", true, -2, false},
        {"file", nullptr, "# settings\nother = 1\ntestKey=5 # trailing\n", true, 5, false},
        {"last line wins", nullptr, "testKey = 1\ntestKey = 0\n", true, 0, false},
        {"a longer key is another key", nullptr, "testKeyX = 4\n", false, 7, false},
        {"not an integer", "yes", nullptr, false, 7, true},
        {"trailing junk", nullptr, "testKey = 12abc\n", false, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Without this the first row's answer would be remembered and returned for the rows after
        // it. The file goes too, so that a row without one doesn't see its predecessor's.
        ZemPreferences_forgetForTesting();
        std::filesystem::remove_all(folder + "/quellora");
        if (c.file)
            writeFile(c.file);
        if (c.environment)
            setenv("QUELLORA_testKey", c.environment, 1);
        else
            unsetenv("QUELLORA_testKey");
        logged = 0;
        // Starts as the opposite of what is expected, so a call that fails to write it is caught.
        bool exists = !c.exists;
        EXPECT_EQ(ZemPreferences_getInteger("testKey", 7, &exists), c.value);
        EXPECT_EQ(exists, c.exists);
        EXPECT_EQ(logged > 0, c.logs);
    }
}

TEST_F(PreferencesTest, ReadOncePerProcess)
{
    setenv("QUELLORA_testKey", "1", 1);
    EXPECT_EQ(ZemPreferences_getInteger("testKey", 0, nullptr), 1);
    setenv("QUELLORA_testKey", "2", 1);
    // The environment says 2 by now, but the remembered 1 wins until the values are forgotten.
    EXPECT_EQ(ZemPreferences_getInteger("testKey", 0, nullptr), 1);
    ZemPreferences_forgetForTesting();
    EXPECT_EQ(ZemPreferences_getInteger("testKey", 0, nullptr), 2);
}

TEST_F(PreferencesTest, HomeFolderWhenNoConfigurationFolderIsSet)
{
    const char *home = std::getenv("HOME");
    std::string savedHome = home ? home : "";
    setenv("HOME", folder.c_str(), 1);
    // An empty XDG_CONFIG_HOME has to count as unset, which leads the search to .config under
    // HOME.
    setenv("XDG_CONFIG_HOME", "", 1);
    std::filesystem::create_directories(folder + "/.config/quellora");
    // Written directly, since writeFile puts its file straight under the folder, without .config.
    std::ofstream(folder + "/.config/quellora/preferences") << "testKey = 9\n";
    EXPECT_EQ(ZemPreferences_getInteger("testKey", 0, nullptr), 9);
    // A null or empty key gives the fallback, although the file present holds a value for testKey.
    EXPECT_EQ(ZemPreferences_getInteger(nullptr, 4, nullptr), 4);
    EXPECT_EQ(ZemPreferences_getInteger("", 4, nullptr), 4);
    // TearDown restores XDG_CONFIG_HOME but not HOME, so the test puts that back itself.
    setenv("HOME", savedHome.c_str(), 1);
}
