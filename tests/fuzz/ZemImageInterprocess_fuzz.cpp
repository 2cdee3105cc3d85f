// The image's interprocess form (and the other forms its reader takes): the input's first
// byte asks a size (low four bits wide, high four high; 0 is the form's own), the rest is
// JSON text naming the known surfaces as "@1", "@2", ... An image read comes at the asked
// size; one read from a known surface at its own size holds its pixels, and its own
// interprocess form reads back as the same pixels. Nothing is left held afterwards: heap
// values, pool textures and surfaces are back to where they were.
#include "fuzz/ZemFuzz.h"
#include "fuzz/ZemFuzzSurfaces.h"

#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "runner/ZemRunnerImage.h"
#include "type/ZemImage.h"

#include <json-c/json.h>

#include <cstring>

namespace {

// Sizes asked in the form itself are kept small: a large image is no fault, only slow.
bool sizesAreSmall(json_object *js)
{
    for (const char *key : {"pixelsWide", "pixelsHigh"}) {
        json_object *member = nullptr;
        if (json_object_object_get_ex(js, key, &member) && json_object_get_int64(member) > 512)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zemfuzz::quietLog();
    zemfuzz::knownSurfaces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint64_t askedWide = data[0] & 15, askedHigh = data[0] >> 4;
    const std::string text = zemfuzz::substitute(data + 1, size - 1);
    json_tokener *tokener = json_tokener_new();
    json_object *js = json_tokener_parse_ex(tokener, text.data(), int(text.size()));
    json_tokener_free(tokener);
    if (!sizesAreSmall(js)) {
        json_object_put(js);
        return 0;
    }
    const size_t live = ZemHeap_getLiveCount();
    ZemGlPoolStatistics before{};
    ZemGlPool_getStatistics(&before);

    ZemImage image = ZemImage_makeFromJsonWithDimensions(js, askedWide, askedHigh);
    ZemImage_retain(image);
    if (image) {
        json_object *member = nullptr;
        const bool fromSurface = json_object_object_get_ex(js, "ioSurface", &member) &&
                                 !json_object_object_get_ex(js, "pointer", nullptr) &&
                                 !json_object_object_get_ex(js, "color", nullptr);
        const zemfuzz::KnownSurface *known =
            fromSurface ? zemfuzz::knownSurfaceWithId(json_object_get_int64(member)) : nullptr;
        ZEM_FUZZ_CHECK(!fromSurface || known, "%s read an image from no known surface", text.c_str());
        // A colour form is made at its own size; the others at the asked one.
        const bool color = !json_object_object_get_ex(js, "pointer", nullptr) &&
                           json_object_object_get_ex(js, "color", nullptr);
        const uint64_t wide = askedWide && !color ? askedWide : known ? known->width : image->pixelsWide;
        const uint64_t high = askedHigh && !color ? askedHigh : known ? known->height : image->pixelsHigh;
        ZEM_FUZZ_CHECK(image->pixelsWide == wide && image->pixelsHigh == high, "%s at %llux%llu read as %llux%llu",
                       text.c_str(), (unsigned long long)askedWide, (unsigned long long)askedHigh,
                       (unsigned long long)image->pixelsWide, (unsigned long long)image->pixelsHigh);

        // Its own interprocess form, read by the runner's reader.
        char *form = ZemImage_getInterprocessString(image);
        uint64_t w = 0, h = 0;
        unsigned char *rgba = ZemRunnerImage_readInterprocessJson(form, &w, &h);
        ZEM_FUZZ_CHECK(rgba && w == wide && h == high, "%s: its form %s reads as %llux%llu", text.c_str(), form,
                       (unsigned long long)w, (unsigned long long)h);
        if (known && w == known->width && h == known->height)
            ZEM_FUZZ_CHECK(memcmp(rgba, known->rgba.data(), known->rgba.size()) == 0, "%s: other pixels", text.c_str());
        free(rgba);
        free(form);
        zemfuzz::take(ZemImage_getSummary(image));
    }
    ZemImage_release(image);
    json_object_put(js);

    // Published forms wait for their reader's signal; once read they go back to the pool.
    ZemGlPool_drain();
    ZemGlPoolStatistics after{};
    ZemGlPool_getStatistics(&after);
    ZEM_FUZZ_CHECK(ZemHeap_getLiveCount() == live, "%s: %zu heap values before, %zu after", text.c_str(), live,
                   ZemHeap_getLiveCount());
    ZEM_FUZZ_CHECK(after.texturesOutstanding == before.texturesOutstanding &&
                       after.texturesReferenced == before.texturesReferenced &&
                       after.surfacesOutstanding == before.surfacesOutstanding,
                   "%s: pool textures or surfaces left held", text.c_str());
    return 0;
}
