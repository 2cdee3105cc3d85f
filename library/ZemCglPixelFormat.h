/**
 * Readable texts for pixel-format attributes and GPU renderer ids, for log messages: the
 * scene renderer names the renderer it draws with, and two pixel formats can be compared
 * attribute by attribute.
 *
 * Attribute values and renderer ids keep their platform numbering (the attribute constants
 * of the pixel-format interface and the renderer-id families). Pixel formats here are the
 * shared GL layer's own descriptions (platform/ZemGlContext.h); the attributes it does not
 * describe read as 0 in every format.
 *
 * Every function may be called from any thread; every returned text is new heap memory that
 * the caller frees.
 */
#pragma once

#include "platform/ZemGlContext.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemCglPixelFormat__moduleDetails;

/// The attribute constant's name ("kCGLPFADepthSize" for 12), or "unknown (%d)".
/// New heap text the caller frees.
char *ZemCglPixelFormat_getAttributeText(int attribute);

/// Reads one attribute of a pixel format; false (with `*value` untouched) for a null format.
bool ZemCglPixelFormat_describe(ZemGlPixelFormatObj pixelFormat, int attribute, int *value);

/// Logs "CGLPixelFormat differences:", then one line per attribute whose values differ
/// ("\t%30s: %d vs %d"), or "\t(none)". An attribute that cannot be read is logged as an
/// error and counts as neither equal nor different.
void ZemCglPixelFormat_logDiff(ZemGlPixelFormatObj a, ZemGlPixelFormatObj b);

/// The renderer family of an id (masked with 0xFE7F00), or "unknown (0x%x)" of the masked id.
/// New heap text the caller frees.
char *ZemCglRenderer_getText(int rendererId);

#ifdef __cplusplus
}
#endif
