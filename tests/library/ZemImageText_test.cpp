// Text layout against the text system's own measurements, text images and their cache.

#include "library/ZemImageText.h"
#include "library/ZemImageTextCache.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include "support/ZemCapturedLog.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The null family name has to resolve to the same face as "Sans" in pangoWidths, or the comparison
// with the text system's widths would fail.
ZemFont fontOf(double pointSize, double characterSpacing = 1, double lineSpacing = 1,
               ZemHorizontalAlignment alignment = ZemHorizontalAlignment_Left)
{
    ZemColor white = {1, 1, 1, 1};
    return ZemFont_make(nullptr, pointSize, 0, white, alignment, characterSpacing, lineSpacing);
}

// Lays out a text on construction and keeps the resulting record for the test to inspect. It holds
// one reference, given up in the destructor; a copied Layout would release the same record twice,
// so instances are declared in place and not passed by value.
struct Layout {
    ZemImageTextData data;
    explicit Layout(const char *text, ZemFont font, bool trailing = false, float wrap = INFINITY, float scale = 1)
    {
        ZemText t = ZemText_make(text);
        ZemRetain(t);
        data = ZemImageTextData_make();
        ZemRetain(data);
        // The call fills the record as well as returning the lines. The tests read only the
        // record, so the lines are freed at once.
        ZemImageTextLines lines = ZemImageText_createCTLines(t, font, scale, 1, 0, wrap, trailing, data, nullptr);
        ZemImageTextLines_free(lines);
        ZemRelease(t);
    }
    ~Layout() { ZemRelease(data); }
    // Sums the advances of the UTF-16 units from `from` up to but not including `to`, so (0, 12)
    // covers all of a 12-unit text.
    double advances(unsigned from, unsigned to) const
    {
        double sum = 0;
        for (unsigned i = from; i < to; ++i)
            sum += data->charAdvance[i];
        return sum;
    }
};

// The text system's own logical and ink widths of a one-line text at `pixels` pixels.
void pangoWidths(const char *text, double pixels, double *logicalWidth, double *inkWidth)
{
    PangoFontMap *map = pango_cairo_font_map_new();
    PangoContext *context = pango_font_map_create_context(map);
    cairo_font_options_t *options = cairo_font_options_create();
    // Hinted metrics would round advances to whole pixels, and a sum over twelve characters could
    // then miss the 0.01 tolerance by far.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    PangoLayout *layout = pango_layout_new(context);
    PangoFontDescription *description = pango_font_description_from_string("Sans");
    // An absolute size is given in Pango units and doesn't depend on the screen's resolution: 40
    // pixels become 40 * 1024 = 40960 units. The extents come back in the same units and are
    // divided by the same scale.
    pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text, -1);
    // The logical rectangle spans the advances, including spaces; the ink rectangle spans only
    // what is drawn. The layout record keeps the two apart in charAdvance and lineImageWidths.
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    *logicalWidth = double(logical.width) / PANGO_SCALE;
    *inkWidth = double(ink.width) / PANGO_SCALE;
    pango_font_description_free(description);
    g_object_unref(layout);
    cairo_font_options_destroy(options);
    g_object_unref(context);
    g_object_unref(map);
}

TEST(TextLayout, OneLineMatchesTheTextSystem)
{
    // 20 points at a scale of 2 make 40 pixels, the size given to pangoWidths below.
    Layout layout("Hello, world", fontOf(20), false, INFINITY, 2);
    ASSERT_EQ(layout.data->lineCount, 1u);
    EXPECT_EQ(layout.data->charCount, 12u);
    EXPECT_EQ(layout.data->lineCharacterCounts[0], 12u);
    double logical = 0, ink = 0;
    pangoWidths("Hello, world", 40, &logical, &ink);
    EXPECT_NEAR(layout.advances(0, 12), logical, 0.01);
    EXPECT_NEAR(layout.data->lineImageWidths[0], ink, 0.01);
    // The bounds start at the line's origin and end at its ink's right edge.
    EXPECT_NEAR(layout.data->bounds.size.x, layout.data->lineImageOriginsX[0] + ink, 0.01);
    EXPECT_NEAR(layout.data->bounds.size.y, layout.data->lineHeight, 0.01);
    // The pixel size is the transformed bounds rounded up, plus 2: a width of 100.3 would give 101
    // + 2 = 103.
    EXPECT_EQ(layout.data->width, std::ceil(layout.data->transformedBounds.size.x) + 2);
    EXPECT_EQ(layout.data->height, std::ceil(layout.data->transformedBounds.size.y) + 2);
}

TEST(TextLayout, LinesNewlinesAndSurrogates)
{
    {
        Layout layout("ab\ncd", fontOf(20));
        ASSERT_EQ(layout.data->lineCount, 2u);
        // The counts of all lines add up to the whole text, here 3 + 2 = 5, which is what lets a
        // character index be mapped to its line.
        EXPECT_EQ(layout.data->lineCharacterCounts[0], 3u);  // the newline belongs to its line
        EXPECT_EQ(layout.data->lineCharacterCounts[1], 2u);
    }
    {
        // A final newline gives one more, empty line.
        Layout layout("ab\n", fontOf(20));
        ASSERT_EQ(layout.data->lineCount, 2u);
        EXPECT_EQ(layout.data->lineCharacterCounts[1], 0u);
        EXPECT_EQ(layout.data->lineImageWidths[1], 0);
    }
    {
        // Outside the basic plane: two UTF-16 units, the advance on the second.
        Layout layout("a\xF0\x9F\x98\x80"
                      "b",
                      fontOf(20));
        // One unit for a, two for the surrogate pair and one for b. The literal is split before
        // the b because a hex escape takes in every hex digit that follows, and b is one.
        ASSERT_EQ(layout.data->charCount, 4u);
        EXPECT_EQ(layout.data->lineCharacterCounts[0], 4u);
        EXPECT_EQ(layout.data->charAdvance[1], 0);
        EXPECT_GT(layout.data->charAdvance[2], 0);
        EXPECT_GT(layout.data->charAdvance[3], 0);
    }
    {
        Layout layout("one\ntwo\nthree", fontOf(20, 1, 2));
        ASSERT_EQ(layout.data->lineCount, 3u);
        // The spacing of 2 stretches the two steps between lines but not the block's ends: 2 * 2 +
        // 1 = 5 line heights, not 6.
        EXPECT_NEAR(layout.data->bounds.size.y, layout.data->lineHeight * 5, 0.01);
    }
}

TEST(TextLayout, TrailingWhitespaceSpacingAndWrapping)
{
    Layout without("ab  ", fontOf(20), false), with("ab  ", fontOf(20), true);
    EXPECT_GT(with.data->bounds.size.x, without.data->bounds.size.x + 5);

    // Character spacing 1.5 at 10 points and backing scale 2 adds 10 pixels per character.
    Layout normal("abcd", fontOf(10, 1), false, INFINITY, 2), spaced("abcd", fontOf(10, 1.5), false, INFINITY, 2);
    // The extra space follows every character, the last included: 4 * 10 = 40 pixels, where
    // spacing only between characters would give 30.
    EXPECT_NEAR(spaced.advances(0, 4) - normal.advances(0, 4), 40, 0.5);

    // A wrap width of 0 still wraps at a 1-pixel frame: one word per line.
    Layout wrapped("one two three", fontOf(20), false, 0);
    // Words that are wider than the frame overflow it and are not broken into letters, so eleven
    // letters still make three lines.
    EXPECT_EQ(wrapped.data->lineCount, 3u);
}

// Character spacing grows every character's advance by the same amount, the line's last
// character included, and carets and highlights follow. (The advances once grew by half the
// spacing on a line's first character and by one and a half on its last, so carets and
// highlight rectangles sat half the spacing off.)
TEST(TextLayout, CharacterSpacingGrowsEveryAdvanceAlike)
{
    struct Row {
        const char *id;
        const char *text;
        double spacing;
        double perCharacter;  // pixels, at 10 points and backing scale 2
    };
    const Row rows[] = {
        {"one line, spacing 1.5", "abcd", 1.5, 10},
        {"two lines, spacing 1.5", "ab\ncde", 1.5, 10},
        {"one line, spacing 0.75", "Wave", 0.75, -5},
        {"a blank inside, spacing 2", "a b", 2, 20},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        Layout normal(row.text, fontOf(10, 1), false, INFINITY, 2);
        Layout spaced(row.text, fontOf(10, row.spacing), false, INFINITY, 2);
        ZemImageTextData n = normal.data, d = spaced.data;
        ASSERT_EQ(d->charCount, n->charCount);
        ASSERT_EQ(d->lineCount, n->lineCount);
        for (unsigned j = 0; j < d->charCount; ++j) {
            const double expected = row.text[j] == '\n' ? 0 : row.perCharacter;
            EXPECT_NEAR(d->charAdvance[j] - n->charAdvance[j], expected, 0.01) << "character " << j;
        }

        // Carets and highlights, in composition units at a 1024-pixel viewport.
        const double f = 2.0 / (2 * ZemGraphicsWindowDefaultWidth);
        ZemImageTextData_convertToZemCoordinates(n, 1024, 2);
        ZemImageTextData_convertToZemCoordinates(d, 1024, 2);
        unsigned lineStart = 0;
        for (unsigned j = 0; j <= d->charCount; ++j) {
            const unsigned line = ZemImageTextData_getLineWithCharIndex(d, j, &lineStart);
            const double lineX = ZemImageTextData_getPositionForLineIndex(d, line).x -
                                 ZemImageTextData_getPositionForLineIndex(n, line).x;
            const double caret = ZemImageTextData_getPositionForCharIndex(d, j, nullptr).x -
                                 ZemImageTextData_getPositionForCharIndex(n, j, nullptr).x - lineX;
            EXPECT_NEAR(caret, (j - lineStart) * row.perCharacter * f, 1e-4) << "caret before " << j;
        }
        unsigned count = 0, normalCount = 0;
        ZemRectangle *rects = ZemImageTextData_getRectsForHighlight(d, 0, 2, &count);
        ZemRectangle *normalRects = ZemImageTextData_getRectsForHighlight(n, 0, 2, &normalCount);
        ASSERT_EQ(count, 1u);
        ASSERT_EQ(normalCount, 1u);
        const double left = rects[0].center.x - rects[0].size.x / 2,
                     normalLeft = normalRects[0].center.x - normalRects[0].size.x / 2;
        EXPECT_NEAR(left - normalLeft, ZemImageTextData_getPositionForLineIndex(d, 0).x -
                                           ZemImageTextData_getPositionForLineIndex(n, 0).x,
                    1e-4)
            << "the highlight starts at the line's start";
        EXPECT_NEAR(rects[0].size.x - normalRects[0].size.x, 2 * row.perCharacter * f, 1e-4);
        free(rects);
        free(normalRects);
    }
}

TEST(TextLayout, QueriesOnConvertedRecords)
{
    Layout layout("ab\ncd", fontOf(20));
    ZemImageTextData d = layout.data;
    // Converts the record in place; the queries below all run on the converted values.
    ZemImageTextData_convertToZemCoordinates(d, 1024, 1);
    // A value no query should return, so a result that was never written would show up in the
    // check of `start`.
    unsigned start = 99;
    EXPECT_EQ(ZemImageTextData_getLineWithCharIndex(d, 2, &start), 0u);
    EXPECT_EQ(ZemImageTextData_getLineWithCharIndex(d, 3, &start), 1u);  // just past line 0
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(ZemImageTextData_getLineWithCharIndex(d, 100, &start), 1u);  // beyond the text
    EXPECT_EQ(ZemImageTextData_getCharIndexForLine(d, 1), 3u);
    // A line number past the end gives the character count, 3 + 2 = 5, not a failure.
    EXPECT_EQ(ZemImageTextData_getCharIndexForLine(d, 9), 5u);

    unsigned count = 99;
    ZemRectangle *rects = ZemImageTextData_getRectsForHighlight(d, 1, 3, &count);
    EXPECT_EQ(count, 2u);
    free(rects);
    rects = ZemImageTextData_getRectsForHighlight(d, 1, 0, &count);
    // An empty range gives a null array as well as a count of 0, so there is nothing to free.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(rects, nullptr);

    unsigned remaining = 0;
    ZemImageTextData_layoutRowAtIndex(d, 1, &remaining);
    EXPECT_EQ(remaining, 2u);

    // A point at the left of the top line is its first character; right of the last line,
    // past the end.
    d->anchor = ZemAnchor(1 | (1 << 2));  // centred
    ZemPoint2d top = ZemImageTextData_getPositionForLineIndex(d, 0);
    EXPECT_EQ(ZemImageTextData_getNearestCharToPoint(d, ZemPoint2d_make(top.x - 1, top.y + 0.001f)), 0u);
    ZemPoint2d bottom = ZemImageTextData_getPositionForLineIndex(d, 1);
    // 5 is the character count, one past the index 4 of the final d, so a caller must not use the
    // result as an index without checking it.
    EXPECT_EQ(ZemImageTextData_getNearestCharToPoint(d, ZemPoint2d_make(bottom.x + 10, bottom.y - 1)), 5u);
}

TEST(TextLayout, EmptyTextHasNoLayout)
{
    // Null and empty texts give the same null result, so callers have to check before they read
    // the record.
    EXPECT_EQ(ZemImage_getTextImageData(nullptr, false, 1, 1, 0, fontOf(20)), nullptr);
    ZemText empty = ZemText_make("");
    ZemRetain(empty);
    EXPECT_EQ(ZemImage_getTextImageData(empty, false, 1, 1, 0, fontOf(20)), nullptr);
    ZemRelease(empty);
}

// Every message the text system logs itself (warnings and criticals about fonts it can't
// make), counted by the process's one log writer, which passes everything on as usual.
std::atomic<int> textSystemMessages{0};
GLogWriterOutput countTextSystemMessages(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer data)
{
    for (gsize i = 0; i < count; ++i)
        if (!strcmp(fields[i].key, "GLIB_DOMAIN") && fields[i].length < 0 &&
            !strcmp(static_cast<const char *>(fields[i].value), "Pango"))
            ++textSystemMessages;
    return g_log_writer_default(level, fields, count, data);
}

// A font size the layout can't honour never reaches the text system: every text function
// answers null or zero with one log line of its own. (Sizes from 1e5 points once made the
// text system warn, from about 3e6 log criticals, and a layout was answered at 1e9 points
// and for a negative size.)
TEST(TextLayout, SizesTheLayoutCannotHonourAreRefusedWithOneLine)
{
    struct Row {
        const char *id;
        double pointSize;
        float backingScaleFactor;
        bool laidOut;
        bool logged;
    };
    const Row rows[] = {
        {"1e5 points", 1e5, 1, false, true},
        {"3e6 points", 3e6, 1, false, true},
        {"1e9 points", 1e9, 1, false, true},
        {"40000 points at backing scale 2", 40000, 2, false, true},
        {"a negative size", -12, 1, false, true},
        {"an infinite size", std::numeric_limits<double>::infinity(), 1, false, true},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1, false, true},
        {"size 0: no text, nothing to say", 0, 1, false, false},
        {"the largest font, 32767.5 points at backing scale 2", 32767.5, 2, true, false},
    };
    static const bool writerSet = (g_log_set_writer_func(countTextSystemMessages, nullptr, nullptr), true);
    ASSERT_TRUE(writerSet);
    ZemText text = ZemText_make("Hello");
    ZemRetain(text);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        zemtest::ScopedCapturedLog log;
        textSystemMessages = 0;
        const ZemFont font = fontOf(row.pointSize);
        const int linesPerRefusal = row.logged ? 1 : 0;

        ZemImageTextData data = ZemImage_getTextImageData(text, false, row.backingScaleFactor, 1, 0, font);
        EXPECT_EQ(data != nullptr, row.laidOut);
        if (data) {
            ZemRetain(data);
            EXPECT_GT(data->lineHeight, row.pointSize * row.backingScaleFactor);
            ZemRelease(data);
        }
        EXPECT_EQ(int(log.copy().size()), row.laidOut ? 0 : linesPerRefusal);

        ZemImageTextData filled = ZemImageTextData_make();
        ZemRetain(filled);
        ZemImageTextLines lines =
            ZemImageText_createCTLines(text, font, row.backingScaleFactor, 1, 0, INFINITY, false, filled, nullptr);
        EXPECT_EQ(lines != nullptr, row.laidOut);
        ZemImageTextLines_free(lines);
        ZemRelease(filled);
        EXPECT_EQ(int(log.copy().size()), row.laidOut ? 0 : 2 * linesPerRefusal);

        const double lineHeight = ZemImageText_getLineHeight(font, 1024, row.backingScaleFactor);
        EXPECT_EQ(lineHeight > 0, row.laidOut);
        EXPECT_EQ(int(log.copy().size()), row.laidOut ? 0 : 3 * linesPerRefusal);

        if (!row.laidOut) {
            ZemPoint2d corners[4];
            EXPECT_EQ(ZemImage_makeText(text, font, row.backingScaleFactor, 1, 0, INFINITY, corners), nullptr);
            EXPECT_EQ(int(log.copy().size()), 4 * linesPerRefusal);
            const ZemPoint2d size = ZemImageText_getTextSize(text, font, 1024, row.backingScaleFactor);
            EXPECT_EQ(size.x, 0);
            EXPECT_EQ(size.y, 0);
            EXPECT_EQ(int(log.copy().size()), 5 * linesPerRefusal);
        }
        EXPECT_EQ(textSystemMessages.load(), 0) << "the text system had nothing to say";
    }
    ZemRelease(text);
}

// The rendered image has ink where the layout says, and stands upright in GL (rows count
// from the bottom): a "T" has its bar in its upper rows.
TEST(TextImage, InkWhereTheLayoutSaysAndUpright)
{
    ZemText text = ZemText_make("T");
    ZemRetain(text);
    ZemPoint2d corners[4];
    ZemImage image = ZemImage_makeText(text, fontOf(60), 1, 1, 0, INFINITY, corners);
    ASSERT_NE(image, nullptr);
    ZemRetain(image);
    int w = int(image->pixelsWide), h = int(image->pixelsHigh);
    const unsigned char *rgba = ZemImage_getBuffer(image, GL_RGBA);
    ASSERT_NE(rgba, nullptr);
    // widestRow starts at -1 so that an image without ink fails the position check as well.
    int inkRows = 0, widestRow = -1, widest = 0, total = 0;
    for (int y = 0; y < h; ++y) {
        // Pixels count as ink above an alpha of 128, about half covered, which leaves out the
        // faint edges of antialiasing.
        int ink = 0;
        for (int x = 0; x < w; ++x)
            if (rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] > 128)
                ++ink;
        total += ink;
        if (ink)
            ++inkRows;
        // The strict comparison keeps the lowest of equally wide rows, so even the bottom edge of
        // the bar must lie above the middle.
        if (ink > widest)
            widest = ink, widestRow = y;
    }
    EXPECT_GT(total, 50);
    // The bar alone would fill only a few rows; the stem has to be drawn too for ink in more than
    // a third of them.
    EXPECT_GT(inkRows, h / 3);
    EXPECT_GT(widestRow, h / 2) << "the bar of the T should be in the upper rows";
    // The corners span the text bounds, inside the image.
    for (const ZemPoint2d &c : corners) {
        EXPECT_GE(c.x, 0);
        EXPECT_LE(c.x, w);
        EXPECT_GE(c.y, 0);
        EXPECT_LE(c.y, h);
    }
    ZemRelease(image);
    ZemRelease(text);
}

TEST(TextImage, CacheServesTheSameImageAndSweepsUnused)
{
    ZemText text = ZemText_make("cached text");
    ZemRetain(text);
    ZemFont font = fontOf(24);
    ZemPoint2d c1[4], c2[4];
    ZemImage first = ZemImage_makeText(text, font, 1, 1, 0, INFINITY, c1);
    ZemImage second = ZemImage_makeText(text, font, 1, 1, 0, INFINITY, c2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // A cache hit must fill in the corners as well as return the image, and with the very same
    // bits.
    EXPECT_EQ(memcmp(c1, c2, sizeof c1), 0);
    EXPECT_NE(ZemImage_makeText(text, font, 1, 1, 0.5f, INFINITY, nullptr), first);  // rotation changes the pixels

    // Differs from the white font only in green and blue, so a new entry shows that colour is part
    // of the key.
    ZemFont red = font;
    red.color.g = red.color.b = 0;
    // Counts are compared with an earlier count, not with fixed numbers, because other tests may
    // have left entries in the cache.
    size_t before = ZemImageTextCache_getCount();
    ZemImage redImage = ZemImage_makeText(text, red, 1, 1, 0, INFINITY, nullptr);
    EXPECT_NE(redImage, first);
    EXPECT_EQ(ZemImageTextCache_getCount(), before + 1);

    // NaN wrap widths are one key, not a new entry each time.
    ZemImage_makeText(text, font, 1, 1, 0, NAN, nullptr);
    // NaN is unequal to itself, so a key matched by plain float equality would miss on each call
    // and the cache would keep growing.
    size_t withNan = ZemImageTextCache_getCount();
    ZemImage_makeText(text, font, 1, 1, 0, NAN, nullptr);
    EXPECT_EQ(ZemImageTextCache_getCount(), withNan);

    // Nothing to draw: null, nothing cached.
    size_t count = ZemImageTextCache_getCount();
    EXPECT_EQ(ZemImage_makeText(text, fontOf(0), 1, 1, 0, INFINITY, nullptr), nullptr);
    EXPECT_EQ(ZemImage_makeText(text, font, 1, 0, 0, INFINITY, nullptr), nullptr);
    EXPECT_EQ(ZemImage_makeText(text, fontOf(NAN), 1, 1, 0, INFINITY, nullptr), nullptr);
    EXPECT_EQ(ZemImage_makeText(text, font, 1, 1, NAN, INFINITY, nullptr), nullptr);
    EXPECT_EQ(ZemImageTextCache_getCount(), count);

    // Unused entries go, and the cache lets go of their images.
    ZemRetain(first);
    // One reference is the cache's and one is the test's, taken just above. Until then the cache
    // alone kept this image alive, so the retain has to come before the sweep.
    EXPECT_EQ(ZemHeap_getReferenceCount(first), 2);
    // An age limit of -1 makes even entries used a moment ago count as unused, so the cache ends
    // up empty whatever earlier tests put in it.
    ZemImageTextCache_sweep(-1);
    EXPECT_EQ(ZemImageTextCache_getCount(), 0u);
    EXPECT_EQ(ZemHeap_getReferenceCount(first), 1);
    ZemRelease(first);
    ZemRelease(text);
}

TEST(TextImage, RectangleOfUnrotatedTextIsItsBounds)
{
    ZemText text = ZemText_make("Bounds");
    ZemRetain(text);
    ZemFont font = fontOf(30);
    ZemRectangle r = ZemImage_getTextRectangle(text, font, 1, 1, 0, INFINITY);
    // Uses the same scales and rotation as the rectangle call, so both sizes are in the same unit
    // and can be compared directly.
    ZemImageTextData d = ZemImage_getTextImageData(text, false, 1, 1, 0, font);
    ASSERT_NE(d, nullptr);
    ZemRetain(d);
    EXPECT_NEAR(r.size.x, d->bounds.size.x, 0.01);
    EXPECT_NEAR(r.size.y, d->bounds.size.y, 0.01);
    EXPECT_EQ(r.center.x, 0);
    ZemRelease(d);
    ZemRelease(text);
}

}  // namespace
