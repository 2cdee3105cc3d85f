// Shared surfaces for the targets that read the interprocess image form: a few published
// surfaces of known sizes and pixels, named in an input as "@1", "@2", ... (the ids differ
// from run to run; `substitute` writes the real ones in).
#pragma once

#include "platform/ZemSurface.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zemfuzz {

struct KnownSurface {
    uint32_t width, height;
    ZemSurfaceRef surface = nullptr;
    ZemSurfaceId id = 0;
    std::vector<unsigned char> rgba;  // as a reader sees them: the top row first, RGBA
};

/// Made and published once, kept for the process (never destroyed).
inline std::vector<KnownSurface> &knownSurfaces()
{
    static std::vector<KnownSurface> &surfaces = *[] {
        std::vector<KnownSurface> made = {{3, 2}, {1, 1}, {17, 5}};
        unsigned char seed = 1;
        for (KnownSurface &k : made) {
            k.surface = ZemSurface_create(k.width, k.height);
            if (!k.surface)
                continue;
            k.id = ZemSurface_getId(k.surface);
            auto *base = static_cast<unsigned char *>(ZemSurface_getBaseAddress(k.surface));
            const uint32_t stride = ZemSurface_getBytesPerRow(k.surface);
            k.rgba.resize(size_t(k.width) * k.height * 4);
            for (uint32_t row = 0; row < k.height; ++row) {  // row 0 is the bottom row
                for (uint32_t x = 0; x < k.width; ++x) {
                    unsigned char *bgra = base + size_t(row) * stride + x * 4;
                    for (int c = 0; c < 4; ++c)
                        bgra[c] = static_cast<unsigned char>(seed + x * 7 + row * 13 + c * 61);
                    unsigned char *rgba = k.rgba.data() + (size_t(k.height - 1 - row) * k.width + x) * 4;
                    rgba[0] = bgra[2], rgba[1] = bgra[1], rgba[2] = bgra[0], rgba[3] = bgra[3];
                }
            }
            ZemSurface_publish(k.surface);
            seed = static_cast<unsigned char>(seed + 101);
        }
        return new std::vector<KnownSurface>(std::move(made));
    }();
    return surfaces;
}

/// The input's text with "@1", "@2", ... replaced by the known surfaces' ids.
inline std::string substitute(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const auto &surfaces = knownSurfaces();
    for (size_t i = 0; i < surfaces.size(); ++i) {
        const std::string mark = "@" + std::to_string(i + 1), id = std::to_string(surfaces[i].id);
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + id.size()))
            text.replace(at, mark.size(), id);
    }
    return text;
}

/// The known surface that a form names by id (null for none of them).
inline const KnownSurface *knownSurfaceWithId(int64_t id)
{
    for (const KnownSurface &k : knownSurfaces())
        if (k.surface && k.id == id)
            return &k;
    return nullptr;
}

}  // namespace zemfuzz
