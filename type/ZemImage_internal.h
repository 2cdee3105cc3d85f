// Shared by the image module's source files (record, forms, copies).
#pragma once

#include "platform/ZemGlContext.h"
#include "type/ZemImage.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zem::internal {

/// A new list (unretained) of an enumeration's values in the order of its rows.
template <class List, class T, class Row, size_t N>
List allowedValuesOf(const Row (&rows)[N], List (*create)(), void (*append)(List, T))
{
    List list = create();
    for (const Row &row : rows)
        append(list, static_cast<T>(row.value));
    return list;
}

/// Makes the record (registered with the heap, live in the registry) and takes one texture
/// reference. No checks: callers check names and sizes.
ZemImage makeImageRecord(unsigned int glTextureName, unsigned int glInternalFormat, unsigned long long target,
                         unsigned long long pixelsWide, unsigned long long pixelsHigh, void (*freeCallback)(ZemImage),
                         void *freeCallbackContext);

/// Whether the size fits a texture of this GL (logs when it does not).
bool imageSizeIsValid(ZemGlContextObj cgl_ctx, unsigned long long pixelsWide, unsigned long long pixelsHigh,
                      const char *what);

/// The image's pixels as 8-bit BGRA bytes the way a shader samples them (a luminance image
/// gives L, L, L; an image without alpha gives alpha 255). Empty on failure.
std::vector<unsigned char> sampledBgraPixels(ZemImage image);

/// The solid-colour image of the read-only form {"pixelsWide", "pixelsHigh", "color"}.
ZemImage makeColorImageFromJson(struct json_object *color, unsigned long long pixelsWide,
                                unsigned long long pixelsHigh);

/// A name of the GL constant, as a std::string.
std::string glName(unsigned int value);

/// Two framebuffers of the shared context (read, draw), made once. Call inside perform.
void copyFramebuffers(unsigned int *readFramebuffer, unsigned int *drawFramebuffer);

}  // namespace zem::internal
