/**
 * Text layout: a text in a font, at a backing scale factor, vertical scale, rotation and
 * wrap width, laid out into lines (Pango on fontconfig), measured into a `ZemImageTextData`
 * record: the size of the image the text needs, its line and character metrics, and the
 * corners of the rotated text. Text images draw from it; scene text and rendered layers
 * measure and place anchors with it; text-editing clients place carets and selections with
 * its queries.
 *
 * Units: layout runs in pixels at the backing scale factor, in a y-up plane; the queries
 * work on a record converted to composition units (`ZemImageTextData_convertToZemCoordinates`),
 * in which the default window width spans 2. Lengths, character counts and indices count
 * UTF-16 units (indices from 0).
 *
 * Threads: any thread; layout is serialised internally (the text system's font map is shared).
 */
#pragma once

#include "type/ZemAnchor.h"
#include "type/ZemFont.h"
#include "type/ZemPoint2d.h"
#include "type/ZemRectangle.h"
#include "type/ZemText.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemImageText__moduleDetails;

/// The layout of one text. A heap value (destructor `ZemImageTextData_free`).
typedef struct _ZemImageTextData {
    double width;                      ///< ⌈transformed bounds width⌉ + 2
    double height;                     ///< ⌈transformed bounds height⌉ + 2
    double lineHeight;                 ///< ascent + descent + leading
    ZemRectangle bounds;               ///< before rotation and vertical scale
    ZemRectangle transformedBounds;    ///< after the transform
    ZemPoint2d transformedCorners[4];  ///< min-min, max-min, max-max, min-max corners, after the
                                       ///< transform, less the transformed bounds' origin
    unsigned int lineCount;
    unsigned int *lineCharacterCounts;
    ZemRectangle *lineBounds;
    double *lineImageWidths;
    double *lineImageOriginsX;
    double *charAdvance;
    unsigned int charCount;
    int horizontalAlignment;  ///< 0 left, 1 centre, 2 right
    ZemAnchor anchor;         ///< set by the caller before point queries
} *ZemImageTextData;

/// The lines of a layout, with what drawing them needs (an opaque record owned by the caller).
typedef struct ZemImageTextLinesImpl *ZemImageTextLines;

/// A 2-D affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
typedef struct {
    double a, b, c, d, tx, ty;
} ZemImageTextTransform;

/// A new empty record (reference count 0) with its arrays null.
/// Ownership: registered with the heap with no reference held; whoever keeps it retains it
/// (`ZemRetain`) and releases it.
ZemImageTextData ZemImageTextData_make(void);
/// The heap's destructor (frees the arrays too); users release the record instead.
void ZemImageTextData_free(void *textData);

/// Lays `text` out and fills `textData`. Answers the lines (free them with
/// `ZemImageTextLines_free`); `transform` (may be null) receives the rotation and vertical
/// scale. `wrapWidth` is in composition units; +∞ (or NaN) does not wrap. A font size the
/// layout can't honour (below 0.00001 points, negative, not finite, or 65536 pixels or more at
/// the backing scale factor) answers null and leaves `textData` as it was; every such size but
/// a tiny or zero one is logged in one line.
/// `text` and `font` are borrowed; `textData` is filled in place (its old arrays freed).
ZemImageTextLines ZemImageText_createCTLines(ZemText text, ZemFont font, float backingScaleFactor, float verticalScale,
                                             float rotation, float wrapWidth, bool includeTrailingWhiteSpace,
                                             ZemImageTextData textData, ZemImageTextTransform *transform);
void ZemImageTextLines_free(ZemImageTextLines lines);

/// Draws the laid-out lines into a premultiplied BGRA 8-bit buffer of
/// `textData->width` × `textData->height` pixels (rows from the bottom, so the text stands
/// upright in GL). For the text-image library.
void ZemImageTextLines_draw(ZemImageTextLines lines, ZemImageTextData textData, ZemFont font, float rotation,
                            ZemImageTextTransform transform, unsigned char *pixels);

/// A new record laid out without wrapping; null for an empty text or a font size the layout
/// can't honour (as `ZemImageText_createCTLines`).
/// Ownership as `ZemImageTextData_make`; `text` and `font` are borrowed.
ZemImageTextData ZemImage_getTextImageData(ZemText text, bool includeTrailingWhiteSpace, float backingScaleFactor,
                                           float verticalScale, float rotation, ZemFont font);

/// Converts the record in place from pixels to composition units.
void ZemImageTextData_convertToZemCoordinates(ZemImageTextData textData, double viewportWidth,
                                              double backingScaleFactor);

/// The text's size in composition units (no rotation, no wrapping, vertical scale 1).
ZemPoint2d ZemImageText_getTextSize(ZemText text, ZemFont font, double viewportWidth, double backingScaleFactor);
/// The font's line height in composition units; 0 for a font size the layout can't honour.
double ZemImageText_getLineHeight(ZemFont font, double viewportWidth, double backingScaleFactor);
/// viewportWidth ÷ backingScaleFactor ÷ the default window width.
double ZemImageText_getVerticalScale(double viewportWidth, double backingScaleFactor);

// ---- queries on a converted record (coordinates relative to the text's centre) ----

ZemPoint2d ZemImageTextData_getPositionForLineIndex(ZemImageTextData textData, unsigned int line);
unsigned int ZemImageTextData_getLineWithCharIndex(ZemImageTextData textData, unsigned int charIndex,
                                                   unsigned int *lineStart);
ZemPoint2d ZemImageTextData_getPositionForCharIndex(ZemImageTextData textData, unsigned int charIndex,
                                                    unsigned int *line);
/// A new heap array (caller frees) of `*count` rectangles; null when there are none.
ZemRectangle *ZemImageTextData_getRectsForHighlight(ZemImageTextData textData, unsigned int start, unsigned int length,
                                                    unsigned int *count);
unsigned int ZemImageTextData_getCharIndexForLine(ZemImageTextData textData, unsigned int line);
/// `remaining` receives the characters from `charIndex` to the end of its line; the
/// rectangle is the rest of that line from the character on.
ZemRectangle ZemImageTextData_layoutRowAtIndex(ZemImageTextData textData, unsigned int charIndex,
                                               unsigned int *remaining);
unsigned int ZemImageTextData_getNearestCharToPoint(ZemImageTextData textData, ZemPoint2d point);

#ifdef __cplusplus
}
#endif
