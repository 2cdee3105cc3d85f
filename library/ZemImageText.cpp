/*
 * Lays out UTF-8 text with Pango, measures it, draws it with cairo into a caller's pixel buffer
 * and answers caret, highlight and hit-test questions about it. Layout fills a data value with
 * sizes, line counts and advances, and returns a line object that keeps the Pango layout alive for
 * drawing. The queries read just the data value, so they need neither the layout nor the lock.
 * Drawing takes its buffer size from the data value in pixels, so it has to come before the
 * in-place conversion to composition coordinates. Pango work shares one context behind one
 * non-recursive mutex.
 */
#include "library/ZemImageText.h"

#include "library/ZemImageTextCache.h"
#include "library/ZemImageText_internal.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

const char *ZemImageText__moduleDetails =
    "{\"title\":\"ZemImageText\",\"dependencies\":[\"ZemFont\",\"ZemText\",\"ZemRectangle\",\"ZemPoint2d\"]}";

// Owns the Pango layout and font description until `ZemImageTextLines_free`. The numbers are in
// pixels before rotation and vertical scale, as `ZemImageTextLines_draw` applies the transform
// itself.
struct ZemImageTextLinesImpl {
    PangoLayout *layout = nullptr;
    PangoFontDescription *fontDescription = nullptr;
    double boundsX = 0, boundsY = 0, boundsWidth = 0;
    double lineHeight = 0, lineSpacing = 1;
    // One entry a line: the width of the painted ink and its left edge, which drawing needs to
    // align the line.
    std::vector<double> imageWidths, imageOriginsX;
};

namespace {

// The text system's font map and context are shared; every use is under this lock.
std::mutex &pangoMutex()
{
    // Allocated and never deleted, so code that still runs during process exit finds a live mutex.
    static auto *m = new std::mutex();
    return *m;
}

PangoContext *pangoContext()
{
    // Made once, at the first call, and kept for the life of the process. Callers hold
    // `pangoMutex` because the context itself is changed later, by `pango_cairo_update_context`
    // when drawing.
    static PangoContext *context = [] {
        PangoFontMap *fontMap = pango_cairo_font_map_new();
        PangoContext *c = pango_font_map_create_context(fontMap);
        cairo_font_options_t *options = cairo_font_options_create();
        // Unhinted metrics: advances scale with the size, as measurements need.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        // Pango copies the options, so they can be destroyed right after.
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        return c;
    }();
    return context;
}

struct Point {
    double x, y;
};

// The vector (a, b) is where the x axis goes and (c, d) where the y axis goes. This is the
// argument order of `cairo_matrix_init`, so measuring here and drawing there agree.
Point apply(const ZemImageTextTransform &t, double x, double y)
{
    return {t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty};
}

// The bounding box of a rectangle (origin, size) through the transform.
void transformRect(const ZemImageTextTransform &t, double x, double y, double w, double h, double out[4])
{
    // All four corners are needed, since a rotation can make any of them the extreme one. With
    // a=0, b=1, c=-1, d=0, a 10 by 4 rectangle at the origin gives corners (0,0), (0,10), (-4,10),
    // (-4,0), so `out` is -4, 0, 4, 10.
    Point corners[4] = {apply(t, x, y), apply(t, x + w, y), apply(t, x + w, y + h), apply(t, x, y + h)};
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Point &p : corners) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    out[0] = minX, out[1] = minY, out[2] = maxX - minX, out[3] = maxY - minY;
}

ZemRectangle rectangleFromOrigin(double x, double y, double w, double h)
{
    // `ZemRectangle` holds a centre and a size: an origin of 10 with width 4 becomes centre 12.
    return ZemRectangle_make(float(x + w / 2), float(y + h / 2), float(w), float(h));
}

// The text system makes no font of this many pixels or more (its scaled fonts fail and it
// warns); the layout's sizes in its units would overflow well above it too.
constexpr double largestFontPixels = 65535;

// For a size `textSizeCanBeLaidOut` accepted.
PangoFontDescription *fontDescription(ZemFont font, double layoutScale)
{
    // A null or empty font name falls back to the generic sans family.
    const char *name = font.fontName && *font.fontName ? font.fontName : "Sans";
    PangoFontDescription *description = pango_font_description_from_string(name);
    // An absolute size is in device units, so the font map's resolution does not scale it again:
    // 12 points at layout scale 2 is 24 pixels. It replaces a size that the name string may carry.
    pango_font_description_set_absolute_size(description, font.pointSize * layoutScale * PANGO_SCALE);
    return description;
}

struct FontMetrics {
    double ascent, descent, leading;
};

// Answers pixels; the caller holds `pangoMutex`. Leading is what the font's line height has beyond
// ascent and descent: 19, 5 and a height of 27 give 3. It is 0 when the height is unknown or
// smaller, so it never shrinks a line.
FontMetrics metricsFor(PangoFontDescription *description)
{
    PangoFontMetrics *metrics = pango_context_get_metrics(pangoContext(), description, nullptr);
    FontMetrics m;
    m.ascent = double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
    m.descent = double(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    double height = double(pango_font_metrics_get_height(metrics)) / PANGO_SCALE;
    m.leading = height > m.ascent + m.descent ? height - m.ascent - m.descent : 0;
    pango_font_metrics_unref(metrics);
    return m;
}

// Byte offsets of each UTF-16 unit of a UTF-8 text, plus one past the end (invalid bytes
// count as one unit each, as the text module counts them).
std::vector<size_t> utf16ToByte(const char *text, size_t length)
{
    // A text of one two-byte and one four-byte character gives 0, 2, 2, 6: three units and the
    // end. The result always has one entry more than there are units, also for an empty text.
    std::vector<size_t> offsets;
    size_t i = 0;
    while (i < length) {
        unsigned char c = (unsigned char)text[i];
        // The top bits of the lead byte tell the sequence length: 110 is two bytes, 1110 three,
        // 11110 four. A stray continuation byte counts as one.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is counted byte by byte, so no offset passes
        // `length`.
        if (i + n > length)
            n = 1;
        offsets.push_back(i);
        if (n == 4)
            offsets.push_back(i);  // the low surrogate shares its code point's bytes
        i += n;
    }
    offsets.push_back(length);
    return offsets;
}

// Answers the x of a byte's leading edge in pixels. The index is held within the line's own bytes
// because a line's delimiter lies outside them; such a byte gets the line's end.
double clampedX(PangoLayoutLine *line, size_t byteIndex)
{
    size_t end = size_t(line->start_index + line->length);
    if (byteIndex > end)
        byteIndex = end;
    if (byteIndex < size_t(line->start_index))
        byteIndex = size_t(line->start_index);
    int x = 0;
    pango_layout_line_index_to_x(line, int(byteIndex), 0, &x);
    return double(x) / PANGO_SCALE;
}

// Where the character at each cluster's first byte is drawn, less where the text system puts
// the cluster's edge: letter spacing is laid out as half before and half after each glyph
// (trimmed at the line's ends), while a character's advance carries all of its spacing after
// it. Keyed by byte index.
std::map<size_t, double> clusterGlyphOffsets(PangoLayoutLine *line)
{
    std::map<size_t, double> offsets;
    for (GSList *run = line->runs; run; run = run->next) {
        auto *item = static_cast<PangoGlyphItem *>(run->data);
        PangoGlyphString *glyphs = item->glyphs;
        for (int g = 0; g < glyphs->num_glyphs; ++g) {
            if (!glyphs->glyphs[g].attr.is_cluster_start)
                continue;
            // `log_clusters` counts from the start of its run, so the run's offset is added to get
            // an index into the whole text.
            const size_t byte = size_t(item->item->offset + glyphs->log_clusters[g]);
            offsets.emplace(byte, double(glyphs->glyphs[g].geometry.x_offset) / PANGO_SCALE);
        }
    }
    return offsets;
}

// Clears the pointers after freeing, so the same data value can be laid out again or freed
// afterwards. The counts are left as they were.
void freeArrays(ZemImageTextData d)
{
    free(d->lineCharacterCounts);
    free(d->lineBounds);
    free(d->lineImageWidths);
    free(d->lineImageOriginsX);
    free(d->charAdvance);
    d->lineCharacterCounts = nullptr;
    d->lineBounds = nullptr;
    d->lineImageWidths = nullptr;
    d->lineImageOriginsX = nullptr;
    d->charAdvance = nullptr;
}

}  // namespace

namespace zem::internal {

// Zero, negative, infinite and NaN factors become 1, so later products stay finite.
double textLayoutScale(double backingScaleFactor)
{
    return backingScaleFactor > 0 && std::isfinite(backingScaleFactor) ? backingScaleFactor : 1;
}

bool textSizeCanBeLaidOut(double pointSize, double layoutScale, const char *caller)
{
    // Tiny sizes are refused without a log line. Negative, NaN and too large sizes fall through to
    // the logged error: 40000 points at scale 2 is 80000 pixels, above the limit.
    if (pointSize >= 0 && pointSize < 0.00001)
        return false;  // no text, as a font of size 0 draws none
    const double pixels = pointSize * layoutScale;
    if (pointSize > 0 && pixels <= largestFontPixels)
        return true;
    ZemLog(__FILE__, __LINE__, caller,
           "Error: a font of %g points at %g pixels a point can't be laid out (fonts hold up to %g pixels); no text "
           "is made.",
           pointSize, layoutScale, largestFontPixels);
    return false;
}

}  // namespace zem::internal

extern "C" {

ZemImageTextData ZemImageTextData_make(void)
{
    // Zeroed memory gives null arrays and zero counts, which `freeArrays` and the queries accept
    // before any layout has been made.
    auto *d = static_cast<ZemImageTextData>(calloc(1, sizeof(struct _ZemImageTextData)));
    if (!d)
        return nullptr;
    ZemRegisterF(d, ZemImageTextData_free, __FILE__, __LINE__, __func__, "textData");
    return d;
}

void ZemImageTextData_free(void *object)
{
    auto d = static_cast<ZemImageTextData>(object);
    freeArrays(d);
    free(d);
}

// Fills `d` and returns lines the caller frees with `ZemImageTextLines_free`. A null `d` or a
// refused size returns null with `d` and `outTransform` untouched. An infinite or NaN `wrapWidth`
// means no wrapping. Lengths written to `d` are in pixels.
ZemImageTextLines ZemImageText_createCTLines(ZemText text, ZemFont font, float backingScaleFactor, float verticalScale,
                                             float rotation, float wrapWidth, bool includeTrailingWhiteSpace,
                                             ZemImageTextData d, ZemImageTextTransform *outTransform)
{
    if (!d)
        return nullptr;
    double s = zem::internal::textLayoutScale(backingScaleFactor);
    if (!zem::internal::textSizeCanBeLaidOut(font.pointSize, s, __func__))
        return nullptr;
    const char *utf8 = text ? text : "";
    size_t byteLength = strlen(utf8);
    // A rotation or vertical scale that is not finite is replaced here, as one NaN would spread
    // through the transform to every bound.
    double r = std::isfinite(rotation) ? rotation : 0;
    double vs = std::isfinite(verticalScale) ? verticalScale : 1;

    // Scale first, then rotate by −rotation.
    ZemImageTextTransform t;
    double cr = std::cos(-r), sr = std::sin(-r);
    // The vertical scale multiplies just the y column. For a rotation of a quarter turn and scale
    // 1 this is a=0, b=-1, c=1, d=0, so (x, y) goes to (y, -x).
    t.a = cr, t.b = sr, t.c = -sr * vs, t.d = cr * vs, t.tx = 0, t.ty = 0;
    if (outTransform)
        *outTransform = t;

    // Held to the end of the function. The mutex is not recursive, so nothing below may call a
    // function that locks it, such as `ZemImageText_getLineHeight`.
    std::lock_guard<std::mutex> lock(pangoMutex());
    auto *lines = new ZemImageTextLinesImpl();
    lines->fontDescription = fontDescription(font, s);
    lines->layout = pango_layout_new(pangoContext());
    pango_layout_set_font_description(lines->layout, lines->fontDescription);
    pango_layout_set_text(lines->layout, utf8, int(byteLength));
    PangoAttrList *attributes = pango_attr_list_new();
    if (font.underline)
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    // A spacing of 1 is the font's own. At 20 points, scale 1 and spacing 0.9 this is -2 pixels a
    // character.
    double kerning = (font.characterSpacing - 1) * font.pointSize * s;
    if (std::isfinite(kerning) && kerning != 0)
        pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(int(std::lround(kerning * PANGO_SCALE))));
    pango_layout_set_attributes(lines->layout, attributes);
    // The layout holds its own reference to the list.
    pango_attr_list_unref(attributes);
    if (std::isfinite(wrapWidth)) {
        // A wrap width of 2 spans the default window width, hence the half. The result is at least
        // one pixel, and the cap of a million keeps the product with `PANGO_SCALE` (1024) within
        // an int. Wrapping is at words, so a word longer than the width sticks out.
        double widthPixels = std::max(1.0, double(wrapWidth) * ZemGraphicsWindowDefaultWidth * 0.5 * s);
        pango_layout_set_width(lines->layout, int(std::min(widthPixels, 1e6) * PANGO_SCALE));
        pango_layout_set_wrap(lines->layout, PANGO_WRAP_WORD);
    }

    FontMetrics m = metricsFor(lines->fontDescription);
    double lineHeight = m.ascent + m.descent + m.leading;
    double lineSpacing = std::isfinite(font.lineSpacing) ? font.lineSpacing : 1;

    // The text system already counts the empty line after a final newline.
    unsigned int lineCount = unsigned(pango_layout_get_line_count(lines->layout));
    std::vector<size_t> offsets = utf16ToByte(utf8, byteLength);
    // Counts UTF-16 units, not code points: a character outside the basic plane counts twice.
    // Character indices in the queries use the same count.
    unsigned int charCount = unsigned(offsets.size() - 1);

    // Releases arrays from an earlier layout before the pointers are overwritten.
    freeArrays(d);
    d->lineCount = lineCount;
    d->charCount = charCount;
    // Room for at least one element is asked for, so a zero count does not depend on what `calloc`
    // answers for size 0.
    d->lineCharacterCounts = static_cast<unsigned int *>(calloc(std::max(lineCount, 1u), sizeof(unsigned int)));
    d->lineBounds = static_cast<ZemRectangle *>(calloc(std::max(lineCount, 1u), sizeof(ZemRectangle)));
    d->lineImageWidths = static_cast<double *>(calloc(std::max(lineCount, 1u), sizeof(double)));
    d->lineImageOriginsX = static_cast<double *>(calloc(std::max(lineCount, 1u), sizeof(double)));
    d->charAdvance = static_cast<double *>(calloc(std::max(charCount, 1u), sizeof(double)));
    d->lineHeight = lineHeight;
    // Kept in the data value because the queries are given no font.
    d->horizontalAlignment = int(font.alignment);

    double bx = 0, by = 0, bw = 0, bh = 0;
    std::vector<double> lineRects(size_t(lineCount) * 4);
    size_t unit = 0;  // the first UTF-16 unit of the current line
    for (unsigned int i = 0; i < lineCount; ++i) {
        PangoLayoutLine *line = pango_layout_get_line_readonly(lines->layout, int(i));
        size_t startByte = size_t(line->start_index);
        size_t endByte = byteLength;
        if (i + 1 < lineCount)
            endByte = size_t(pango_layout_get_line_readonly(lines->layout, int(i + 1))->start_index);
        // UTF-16 units of the range; a line's delimiter belongs to it.
        size_t firstUnit = unit;
        while (unit < charCount && offsets[unit] < endByte)
            ++unit;
        size_t lastUnit = unit;  // one past
        d->lineCharacterCounts[i] = unsigned(lastUnit - firstUnit);
        // A character's position is where its glyph is drawn. With character spacing k every
        // character advances by its own width plus k, the line's last one included: at 10
        // points, backing scale 2 and spacing 1.5, each advance grows by 10 pixels.
        const bool spaced = kerning != 0 && std::isfinite(kerning);
        const std::map<size_t, double> glyphOffsets = spaced ? clusterGlyphOffsets(line) : std::map<size_t, double>{};
        const size_t glyphsEnd = size_t(line->start_index + line->length);
        auto position = [&](size_t byte) {
            byte = std::max(byte, startByte);
            const double x = clampedX(line, byte);
            if (!spaced)
                return x;
            if (byte >= glyphsEnd)
                return x + kerning;  // past the last glyph, its spacing after it
            // The last cluster starting at or before the byte is the one that holds it: with
            // clusters at 0 and 3, byte 1 takes the offset of cluster 0.
            auto cluster = glyphOffsets.upper_bound(byte);
            return cluster == glyphOffsets.begin() ? x : x + std::prev(cluster)->second;
        };
        // Advances are differences of positions, so their sum from a line's start gives the
        // position again. The two units of a surrogate pair share an offset: the first advances 0
        // and the second carries the whole width. A newline advances 0.
        for (size_t j = firstUnit; j < lastUnit; ++j)
            d->charAdvance[j] = position(offsets[std::min(j + 1, lastUnit)]) - position(offsets[j]);

        PangoRectangle ink, logical;
        pango_layout_line_get_extents(line, &ink, &logical);
        double inkX = double(ink.x) / PANGO_SCALE, inkWidth = double(ink.width) / PANGO_SCALE;
        d->lineImageWidths[i] = inkWidth;
        d->lineImageOriginsX[i] = inkX;
        double width = inkWidth;
        if (includeTrailingWhiteSpace) {
            // Ends one past the last byte that is not white space. Ink excludes trailing spaces,
            // so their width is added from the logical extent: with a logical end at 50 and the
            // last visible character ending at 42, 8 is added. A line of nothing but spaces takes
            // its whole logical width.
            size_t lastVisible = startByte;
            for (size_t b = startByte; b < size_t(line->start_index + line->length); ++b)
                if (!isspace((unsigned char)utf8[b]))
                    lastVisible = b + 1;
            double logicalEnd = double(logical.x + logical.width) / PANGO_SCALE;
            double trailing = logicalEnd - clampedX(line, lastVisible);
            if (lastVisible == startByte)
                trailing = double(logical.width) / PANGO_SCALE;
            width += std::max(0.0, trailing);
        }
        double lx = inkX, ly = lineHeight * i - m.ascent;
        lineRects[i * 4 + 0] = lx, lineRects[i * 4 + 1] = ly, lineRects[i * 4 + 2] = width,
                          lineRects[i * 4 + 3] = lineHeight;
        if (width == 0 && inkWidth == 0)
            lx = bx;  // an empty line does not move the left edge
        bx = std::min(bx, lx);
        by = std::min(by, ly);
        bw = std::max(bw, lx + width - bx);
        // The first line counts at its plain height and later ones with the line spacing: three
        // lines of 20 at spacing 1.5 make 20 + 30 + 30 = 80.
        bh += i == 0 ? lineHeight : lineHeight * lineSpacing;
    }

    d->bounds = rectangleFromOrigin(bx, by, bw, bh);
    double tb[4];
    transformRect(t, bx, by, bw, bh, tb);
    d->transformedBounds = rectangleFromOrigin(tb[0], tb[1], tb[2], tb[3]);
    Point corners[4] = {apply(t, bx, by), apply(t, bx + bw, by), apply(t, bx + bw, by + bh), apply(t, bx, by + bh)};
    // Corners are taken relative to the transformed box. Corner 0, the untransformed top left,
    // tells drawing where to start: for bounds (0, -20, 100, 25) turned a quarter, the box is
    // (-20, -100, 25, 100) and corner 0 is (0, 100).
    for (int k = 0; k < 4; ++k)
        d->transformedCorners[k] = ZemPoint2d_make(float(corners[k].x - tb[0]), float(corners[k].y - tb[1]));
    // Rounded up to whole pixels with two to spare, which leaves room for the shift of up to one
    // pixel in `ZemImageTextLines_draw`: 40.3 becomes 43.
    d->width = std::ceil(tb[2]) + 2;
    d->height = std::ceil(tb[3]) + 2;
    for (unsigned int i = 0; i < lineCount; ++i) {
        double lb[4];
        transformRect(t, lineRects[i * 4], lineRects[i * 4 + 1], lineRects[i * 4 + 2], lineRects[i * 4 + 3], lb);
        d->lineBounds[i] = rectangleFromOrigin(lb[0], lb[1], lb[2], lb[3]);
    }

    lines->boundsX = bx, lines->boundsY = by, lines->boundsWidth = bw;
    lines->lineHeight = lineHeight, lines->lineSpacing = lineSpacing;
    lines->imageWidths.assign(d->lineImageWidths, d->lineImageWidths + lineCount);
    lines->imageOriginsX.assign(d->lineImageOriginsX, d->lineImageOriginsX + lineCount);
    return lines;
}

void ZemImageTextLines_free(ZemImageTextLines lines)
{
    if (!lines)
        return;
    // Releasing the layout also touches the shared context, so it needs the lock too.
    std::lock_guard<std::mutex> lock(pangoMutex());
    if (lines->layout)
        g_object_unref(lines->layout);
    if (lines->fontDescription)
        pango_font_description_free(lines->fontDescription);
    delete lines;
}

// `lines`, `d` and `t` must come from the same layout call, with `d` still in pixels. `pixels`
// holds at least width × height × 4 bytes, stays the caller's, and is drawn over without being
// cleared first.
void ZemImageTextLines_draw(ZemImageTextLines lines, ZemImageTextData d, ZemFont font, float rotation,
                            ZemImageTextTransform t, unsigned char *pixels)
{
    if (!lines || !d || !pixels)
        return;
    int width = int(d->width), height = int(d->height);
    std::lock_guard<std::mutex> lock(pangoMutex());
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t *cr = cairo_create(surface);
    // Buffer row k is GL row k (from the bottom); draw in a y-up plane whose y is
    // height − row, so that glyphs drawn by the text system (which grow towards −y) stand
    // upright once the buffer is a GL texture, and line 0 is at the top.
    cairo_matrix_t flip;
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
    cairo_set_matrix(cr, &flip);
    double r = std::isfinite(rotation) ? rotation : 0;
    // Cairo applies the matrix added last first: a glyph point goes through the text transform,
    // then the two shifts, then the flip. Changing the order would rotate the shifts as well.
    cairo_translate(cr, d->transformedCorners[0].x, d->transformedCorners[0].y);
    // Moves the text into the spare margin, by (1, 0) without rotation and (0, 1) at a quarter
    // turn.
    cairo_translate(cr, std::fabs(std::cos(r)), std::fabs(std::sin(r)));
    cairo_matrix_t transform;
    cairo_matrix_init(&transform, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &transform);
    cairo_set_source_rgba(cr, font.color.r, font.color.g, font.color.b, font.color.a);
    // Comes before the lines are fetched, because a changed context can make the layout rebuild
    // its lines and so invalidate older line pointers.
    pango_cairo_update_context(cr, pangoContext());
    for (unsigned int i = 0; i < d->lineCount; ++i) {
        PangoLayoutLine *line = pango_layout_get_line_readonly(lines->layout, int(i));
        if (!line)
            break;
        double x = -lines->boundsX;
        // The room to the right of the ink. With bounds 100 wide, ink 60 wide and starting at 2,
        // it is 38: right alignment shifts by 38 so the ink ends at 100, and centring shifts by
        // 19.
        double spare = lines->boundsWidth - lines->imageWidths[i] - lines->imageOriginsX[i];
        if (font.alignment == ZemHorizontalAlignment_Right)
            x += spare;
        else if (font.alignment == ZemHorizontalAlignment_Center)
            x += spare / 2;
        double y = -lines->boundsY + i * lines->lineHeight * lines->lineSpacing;
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout_line(cr, line);
    }
    cairo_destroy(cr);
    // Finishes pending drawing, so `pixels` is complete when the function returns.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

ZemImageTextData ZemImage_getTextImageData(ZemText text, bool includeTrailingWhiteSpace, float backingScaleFactor,
                                           float verticalScale, float rotation, ZemFont font)
{
    // Tested before the data value is made, so an empty text or a refused size answers null
    // instead of a zeroed value.
    if (ZemText_length(text) == 0 ||
        !zem::internal::textSizeCanBeLaidOut(font.pointSize, zem::internal::textLayoutScale(backingScaleFactor),
                                             __func__))
        return nullptr;
    ZemImageTextData d = ZemImageTextData_make();
    // Measures without wrapping. The line object is freed at once, as the data value is all that
    // is returned; both calls accept null should the allocation have failed.
    ZemImageTextLines lines = ZemImageText_createCTLines(text, font, backingScaleFactor, verticalScale, rotation,
                                                         INFINITY, includeTrailingWhiteSpace, d, nullptr);
    ZemImageTextLines_free(lines);
    return d;
}

// Converts in place, so calling it twice scales twice. The transformed bounds and corners stay in
// pixels. Viewport width and scale factor must not be zero, as both are divided by.
void ZemImageTextData_convertToZemCoordinates(ZemImageTextData d, double viewportWidth, double backingScaleFactor)
{
    if (!d)
        return;
    auto f = [&](double v) {
        // The viewport width cancels out, leaving 2v / (scale × default width): at scale 2, twice
        // the default width in pixels becomes 2.
        return (viewportWidth / backingScaleFactor / ZemGraphicsWindowDefaultWidth) * v / viewportWidth * 2;
    };
    auto fr = [&](ZemRectangle &rect) {
        rect.center = ZemPoint2d_make(float(f(rect.center.x)), float(f(rect.center.y)));
        rect.size = ZemPoint2d_make(float(f(rect.size.x)), float(f(rect.size.y)));
    };
    d->width = f(d->width);
    d->height = f(d->height);
    d->lineHeight = f(d->lineHeight);
    fr(d->bounds);
    for (unsigned int i = 0; i < d->lineCount; ++i)
        fr(d->lineBounds[i]);
    for (unsigned int i = 0; i < d->charCount; ++i)
        d->charAdvance[i] = f(d->charAdvance[i]);
}

ZemPoint2d ZemImageText_getTextSize(ZemText text, ZemFont font, double viewportWidth, double backingScaleFactor)
{
    ZemRectangle r = ZemImage_getTextRectangle(text, font, float(backingScaleFactor), 1, 0, INFINITY);
    // The same factor as in `ZemImageTextData_convertToZemCoordinates`, so sizes from both can be
    // compared.
    double k = 2 / (backingScaleFactor * ZemGraphicsWindowDefaultWidth);
    return ZemPoint2d_make(float(r.size.x * k), float(r.size.y * k));
}

// Needs no text: it uses the same font metrics as the layout, without the font's line spacing. A
// size that can't be laid out answers 0.
double ZemImageText_getLineHeight(ZemFont font, double viewportWidth, double backingScaleFactor)
{
    const double s = zem::internal::textLayoutScale(backingScaleFactor);
    if (!zem::internal::textSizeCanBeLaidOut(font.pointSize, s, __func__))
        return 0;
    std::lock_guard<std::mutex> lock(pangoMutex());
    PangoFontDescription *description = fontDescription(font, s);
    FontMetrics m = metricsFor(description);
    pango_font_description_free(description);
    return (m.ascent + m.descent + m.leading) * 2 / (backingScaleFactor * ZemGraphicsWindowDefaultWidth);
}

double ZemImageText_getVerticalScale(double viewportWidth, double backingScaleFactor)
{
    return viewportWidth / backingScaleFactor / ZemGraphicsWindowDefaultWidth;
}

// ---- queries ----

ZemPoint2d ZemImageTextData_getPositionForLineIndex(ZemImageTextData d, unsigned int line)
{
    if (!d || d->lineCount == 0)
        return ZemPoint2d_make(0, 0);
    // An index past the end means the last line.
    line = std::min(line, d->lineCount - 1);
    double lineWidth = d->lineBounds[line].size.x;
    // The point is the line's lower left corner, with the origin at the centre of the text and y
    // up. Alignment 0 starts at the left edge, 1 centres the line, and other values end it at the
    // right edge.
    double x = d->horizontalAlignment == 0   ? -d->width / 2
               : d->horizontalAlignment == 1 ? -lineWidth / 2
                                             : d->width / 2 - lineWidth;
    double y = d->lineHeight * (d->lineCount - line - 1) - d->height / 2;
    return ZemPoint2d_make(float(x), float(y));
}

unsigned int ZemImageTextData_getLineWithCharIndex(ZemImageTextData d, unsigned int charIndex, unsigned int *lineStart)
{
    unsigned int start = 0;
    if (!d || d->lineCount == 0) {
        if (lineStart)
            *lineStart = 0;
        return 0;
    }
    for (unsigned int i = 0; i < d->lineCount; ++i) {
        if (start + d->lineCharacterCounts[i] > charIndex || i == d->lineCount - 1) {
            if (lineStart)
                *lineStart = start;
            return i;
        }
        start += d->lineCharacterCounts[i];
    }
    return d->lineCount - 1;
}

ZemPoint2d ZemImageTextData_getPositionForCharIndex(ZemImageTextData d, unsigned int charIndex, unsigned int *line)
{
    if (!d)
        return ZemPoint2d_make(0, 0);
    // An index equal to `charCount` is allowed and gives the place after the last character.
    charIndex = std::min(charIndex, d->charCount);
    unsigned int start = 0;
    unsigned int l = ZemImageTextData_getLineWithCharIndex(d, charIndex, &start);
    if (line)
        *line = l;
    ZemPoint2d p = ZemImageTextData_getPositionForLineIndex(d, l);
    double x = p.x;
    for (unsigned int j = start; j < charIndex && j < d->charCount; ++j)
        x += d->charAdvance[j];
    return ZemPoint2d_make(float(x), p.y);
}

// Answers one rectangle for each line the range touches, in memory the caller frees. With counts 3
// and 2, start 1 and length 3, the first rectangle covers characters 1 and 2 and the second
// character 3.
ZemRectangle *ZemImageTextData_getRectsForHighlight(ZemImageTextData d, unsigned int start, unsigned int length,
                                                    unsigned int *count)
{
    if (count)
        *count = 0;
    if (!d || length == 0 || d->lineCount == 0)
        return nullptr;
    std::vector<ZemRectangle> rects;
    unsigned int end = std::min(start + length, d->charCount);
    start = std::min(start, d->charCount);
    unsigned int line = 0;
    ZemPoint2d position = ZemImageTextData_getPositionForCharIndex(d, start, &line);
    unsigned int index = start;
    for (;;) {
        unsigned int lineStart = ZemImageTextData_getCharIndexForLine(d, line);
        unsigned int lineEnd = lineStart + d->lineCharacterCounts[line];
        double sum = 0;
        for (; index < lineEnd && index < end; ++index)
            sum += d->charAdvance[index];
        // A minimum width keeps the highlight visible on an empty line or a lone newline, whose
        // advances sum to 0.
        double w = std::max(0.01, sum);
        rects.push_back(ZemRectangle_make(float(position.x + w / 2), float(position.y + d->lineHeight / 2), float(w),
                                          float(d->lineHeight)));
        // A range that ends exactly at a line's end stops here, so the next line gets no sliver of
        // a rectangle.
        if (index >= end || line + 1 >= d->lineCount)
            break;
        ++line;
        index = lineEnd;
        // Lines after the first are highlighted from their own left edge.
        position = ZemImageTextData_getPositionForLineIndex(d, line);
    }
    auto *out = static_cast<ZemRectangle *>(malloc(sizeof(ZemRectangle) * rects.size()));
    if (!out)
        return nullptr;
    std::copy(rects.begin(), rects.end(), out);
    if (count)
        *count = unsigned(rects.size());
    return out;
}

// Adds up the counts of the lines before `line`; a line past the last gives the total.
unsigned int ZemImageTextData_getCharIndexForLine(ZemImageTextData d, unsigned int line)
{
    if (!d)
        return 0;
    unsigned int sum = 0;
    for (unsigned int i = 0; i < std::min(line, d->lineCount); ++i)
        sum += d->lineCharacterCounts[i];
    return sum;
}

ZemRectangle ZemImageTextData_layoutRowAtIndex(ZemImageTextData d, unsigned int charIndex, unsigned int *remaining)
{
    if (remaining)
        *remaining = 0;
    if (!d || d->lineCount == 0)
        return ZemRectangle_make(0, 0, 0, 0);
    unsigned int start = 0;
    unsigned int line = ZemImageTextData_getLineWithCharIndex(d, charIndex, &start);
    unsigned int end = start + d->lineCharacterCounts[line];
    // With counts 3 and 2, index 1 leaves 2 characters in its row. An index past the text leaves
    // 0.
    if (remaining)
        *remaining = charIndex < end ? end - charIndex : 0;
    // The rest of the row from the character on: from its position to the line's right end.
    ZemPoint2d position = ZemImageTextData_getPositionForCharIndex(d, charIndex, nullptr);
    ZemPoint2d lineStart = ZemImageTextData_getPositionForLineIndex(d, line);
    double right = lineStart.x + d->lineBounds[line].size.x;
    double w = std::max(0.0, right - position.x);
    return ZemRectangle_make(float(position.x + w / 2), float(position.y + d->lineHeight / 2), float(w),
                             float(d->lineHeight));
}

unsigned int ZemImageTextData_getNearestCharToPoint(ZemImageTextData d, ZemPoint2d point)
{
    if (!d)
        return 0;
    double px = point.x, py = point.y;
    // The anchor packs horizontal placement in its low two bits and vertical in the next two. The
    // point is moved into the centred coordinates of `ZemImageTextData_getPositionForLineIndex`; a
    // value of 1 needs no move. The layout does not write the anchor, so a caller sets it
    // beforehand.
    int horizontal = int(d->anchor) & 3, vertical = (int(d->anchor) >> 2) & 3;
    if (horizontal == 0)
        px -= d->width / 2;
    else if (horizontal == 2)
        px += d->width / 2;
    if (vertical == 0)
        py += d->height / 2;
    else if (vertical == 2)
        py -= d->height / 2;
    if (d->lineCount == 0)
        return d->charCount;
    unsigned int first = 0, line = 0;
    for (; line < d->lineCount; ++line) {
        ZemPoint2d p = ZemImageTextData_getPositionForLineIndex(d, line);
        if (p.y < py || line == d->lineCount - 1)
            break;
        first += d->lineCharacterCounts[line];
    }
    bool last = line == d->lineCount - 1;
    unsigned int count = d->lineCharacterCounts[line];
    double x0 = ZemImageTextData_getPositionForLineIndex(d, line).x;
    if (px < x0)
        return first;
    // Right of a line that is not the last, the answer is the line's final character, often its
    // newline, so the caret stays on that line instead of jumping to the next. On the last line it
    // is the place after the text.
    if (px > x0 + d->lineBounds[line].size.x)
        return last ? first + count : (count ? first + count - 1 : first);
    double x = x0;
    for (unsigned int j = 0; j < count; ++j) {
        double advance = d->charAdvance[first + j];
        // Each character is split at its middle: with advances 10 and 10, a point 4 from the
        // line's start gives character 0 and one at 12 gives character 1.
        if (x + advance / 2 > px)
            return first + j;
        x += advance;
    }
    return first + count + (last ? 1 : 0);
}

}  // extern "C"
