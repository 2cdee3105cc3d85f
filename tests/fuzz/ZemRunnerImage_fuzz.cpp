// The runner's frame reader: any text read as an image's interprocess form, by both the
// one-frame reader and the reader into a kept buffer. A text that reads names one of the
// known surfaces, at its size, and gives its pixels; both readers agree.
#include "fuzz/ZemFuzz.h"
#include "fuzz/ZemFuzzSurfaces.h"

#include "runner/ZemRunnerImage.h"

#include <json-c/json.h>

#include <cstring>

namespace {

// The buffer kept from input to input, as a runner keeps it from frame to frame.
unsigned char *kept = nullptr;
size_t keptCapacity = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zemfuzz::quietLog();
    zemfuzz::knownSurfaces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = zemfuzz::substitute(data, size);
    uint64_t w = 99, h = 99;
    unsigned char *rgba = ZemRunnerImage_readInterprocessJson(text.c_str(), &w, &h);
    uint64_t w2 = 99, h2 = 99;
    const bool read = ZemRunnerImage_readInterprocessJsonInto(text.c_str(), &kept, &keptCapacity, &w2, &h2);
    ZEM_FUZZ_CHECK(read == (rgba != nullptr), "the two readers disagree on %s", text.c_str());
    if (!rgba) {
        ZEM_FUZZ_CHECK(w == 0 && h == 0, "a text that reads no image gives a size of %llux%llu",
                       (unsigned long long)w, (unsigned long long)h);
        return 0;
    }
    // The form read must name a known surface at its size.
    json_object *js = json_tokener_parse(text.c_str());
    json_object *id = nullptr;
    const bool named = json_object_object_get_ex(js, "ioSurface", &id);
    const zemfuzz::KnownSurface *known = named ? zemfuzz::knownSurfaceWithId(json_object_get_int64(id)) : nullptr;
    json_object_put(js);
    ZEM_FUZZ_CHECK(known, "%s read as an image but names no known surface", text.c_str());
    ZEM_FUZZ_CHECK(w == known->width && h == known->height && w2 == w && h2 == h, "%s read as %llux%llu",
                   text.c_str(), (unsigned long long)w, (unsigned long long)h);
    ZEM_FUZZ_CHECK(memcmp(rgba, known->rgba.data(), known->rgba.size()) == 0, "%s: other pixels", text.c_str());
    ZEM_FUZZ_CHECK(keptCapacity >= known->rgba.size() && memcmp(kept, known->rgba.data(), known->rgba.size()) == 0,
                   "%s: other pixels in the kept buffer", text.c_str());
    free(rgba);
    return 0;
}
