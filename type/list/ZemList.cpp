// What every list module shares beyond the template: failure logs, the random draw of
// Shuffle and the HTML summary.
#include "type/list/ZemList_internal.h"

#include "type/ZemInteger.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace zem::list {

void abortOutOfMemory(const char *source, const char *function)
{
    ZemLog(source, __LINE__, function, "Out of memory while making a list.");
    std::abort();
}

void logCannotGrow(const char *source, const char *function, uint64_t wanted)
{
    ZemLog(source, __LINE__, function, "Couldn't make room for %llu items; the list is left unchanged.",
           static_cast<unsigned long long>(wanted));
}

uint64_t randomSlot(uint64_t first, uint64_t last)
{
    if (first >= last)
        return first;
    const uint64_t span = last - first + 1;  // last - first < 2^64 - 1 for any list
    // The integers' uniform draw covers spans below 2^32 (it keeps only a span's low 32
    // bits). Longer lists get a 64-bit draw, rejecting the short last stretch so that every
    // slot stays equally likely.
    if (span <= UINT32_MAX) {
        return static_cast<uint64_t>(ZemInteger_random(static_cast<ZemInteger>(first), static_cast<ZemInteger>(last)));
    }
    const uint64_t reject = (0 - span) % span;  // 2^64 mod span
    uint64_t r;
    do {
        arc4random_buf(&r, sizeof r);
    } while (r < reject);
    return first + r % span;
}

namespace {

// Only U+0020 counts as blank; a tab or any other white space is visible.
bool isBlank(const std::string &s)
{
    return s.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

char *summarize(uint64_t count, char *(*itemSummary)(const void *list, uint64_t slot), const void *list)
{
    if (count == 0)
        return strdup("Empty list");
    try {
        std::string text = "List containing " + std::to_string(count) + " item" + (count == 1 ? "" : "s") + ": <ul>";
        // Show items until 20 are shown or their summaries (counted whole, before the blank
        // ones become &nbsp;) reach 401 bytes; the item that reaches it is still shown.
        uint64_t shown = 0;
        size_t bytes = 0;
        while (shown < count) {
            char *raw = itemSummary(list, shown);
            std::string item = raw ? raw : "";
            std::free(raw);
            ++shown;
            bytes += item.size();
            text += isBlank(item) ? "<li>&nbsp;</li>" : "<li>" + item + "</li>";
            if (shown == 20 || bytes >= 401)
                break;
        }
        if (shown < count)
            text += "<li>\u2026</li>";
        text += "</ul>";
        char *result = strdup(text.c_str());
        if (!result)
            throw std::bad_alloc();
        return result;
    } catch (const std::exception &) {
        abortOutOfMemory("type/list/ZemList", "getSummary");
    }
}

}  // namespace zem::list
