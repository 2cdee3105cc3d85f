/*
 * Looks up an integer preference and remembers the outcome per key. A first request goes through
 * read, which picks the environment or the file, and parseInteger checks the text; later requests
 * are served from the map. The lock covers both the map and the lookup that fills it.
 */
#include "platform/ZemPreferences.h"

#include "platform/ZemHeap.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::mutex lock;
// An empty optional records that a lookup gave nothing, so a missing or malformed preference is
// not read or logged again.
std::map<std::string, std::optional<int64_t>> answers;  // guarded by lock

std::string trim(const std::string &text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::optional<int64_t> parseInteger(const std::string &text, const char *key, const char *where)
{
    std::string value = trim(text);
    // strtoll reports overflow through errno but does not clear it beforehand. Leftover text fails
    // too: "12abc" stops at the a. An empty value is tested first because end is then still null.
    errno = 0;
    char *end = nullptr;
    long long parsed = value.empty() ? 0 : std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || errno || *end) {
        ZemUserLog("Preference \"%s\" in %s is not an integer (\"%s\"); ignored.", key, where, value.c_str());
        return std::nullopt;
    }
    return int64_t(parsed);
}

std::string preferencesPath()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return std::string(config) + "/quellora/preferences";
    const char *home = std::getenv("HOME");
    if (!home || !*home)
        return "";
    return std::string(home) + "/.config/quellora/preferences";
}

std::optional<int64_t> readFromFile(const std::string &key)
{
    std::string path = preferencesPath();
    if (path.empty())
        return std::nullopt;
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::string line;
    std::optional<int64_t> found;
    while (std::getline(file, line)) {
        size_t hash = line.find('#');
        // Comments are cut first, so "depth = 3 # note" gives the key depth and the value 3.
        if (hash != std::string::npos)
            line.erase(hash);
        size_t equals = line.find('=');
        if (equals == std::string::npos || trim(line.substr(0, equals)) != key)
            continue;
        // The last line naming the key wins, as in most configuration files.
        found = parseInteger(line.substr(equals + 1), key.c_str(), path.c_str());
    }
    return found;
}

std::optional<int64_t> read(const std::string &key)
{
    std::string variable = "QUELLORA_" + key;
    // A set variable settles the lookup: even when its text is malformed, the file is not
    // consulted.
    if (const char *value = std::getenv(variable.c_str()))
        return parseInteger(value, key.c_str(), variable.c_str());
    return readFromFile(key);
}

}  // namespace

extern "C" int64_t ZemPreferences_getInteger(const char *key, int64_t defaultValue, bool *exists)
{
    if (exists)
        *exists = false;
    if (!key || !*key)
        return defaultValue;
    std::optional<int64_t> answer;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto known = answers.find(key);
        // The default is not stored, so callers with different defaults each get their own.
        if (known == answers.end())
            known = answers.emplace(key, read(key)).first;
        answer = known->second;
    }
    if (!answer)
        return defaultValue;
    if (exists)
        *exists = true;
    return *answer;
}

extern "C" void ZemPreferences_forgetForTesting(void)
{
    std::lock_guard<std::mutex> guard(lock);
    answers.clear();
}
