// What the fuzz targets share: a check that stops the run with a message (the fuzzer keeps
// the input that failed it), and helpers for reading an input as text.
#pragma once

#include "platform/ZemHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define ZEM_FUZZ_CHECK(condition, ...)                                                                                 \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition);                        \
            std::fprintf(stderr, __VA_ARGS__);                                                                         \
            std::fprintf(stderr, "\n");                                                                                \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace zemfuzz {

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool isValidUtf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        unsigned c = *p;
        int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (more < 0 || end - p <= more)
            return false;
        unsigned value = more ? c & (0x3F >> more) : c;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (p[i] & 0x3F);
        }
        static const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        if (value < least[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

/// Keeps the log quiet: bad input is refused with a line in the log by design, and writing
/// each would slow the run down. ZEM_FUZZ_LOG=1 in the environment keeps the log.
inline void quietLog()
{
    if (!std::getenv("ZEM_FUZZ_LOG"))
        ZemLog_setHandler([](const char *, unsigned int, const char *, const char *, void *) {}, nullptr);
}

/// The text an owned C string holds ("" for null), freeing it.
inline std::string take(char *text)
{
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

}  // namespace zemfuzz
