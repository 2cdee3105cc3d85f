/*
 * Converts colours between JSON, text, hex, HTML and HSL forms, and compares, measures and
 * averages them. JSON and text input share one reader that starts from opaque black and overwrites
 * what it finds, so partial input keeps the defaults. Components are stored unclamped; limits are
 * applied where a form needs them, as in the 8-bit values behind the hex text and swatches. The
 * functions share no state, and only the brightness measures and the average weight the channels
 * by alpha.
 */
#include "type/ZemColor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "type/ZemInteger.h"
#include "type/ZemReal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/ZemValueForms_internal.h"
#include "type/list/ZemList_ZemColor.h"

using namespace zem::internal;

namespace {

ZemColor rgba(float r, float g, float b, float a)
{
    return ZemColor{r, g, b, a};
}

/// The 8-bit form of a component: 255 from 1 up, 0 for 0 and below and for NaN.
int eightBit(float c)
{
    if (c >= 1)
        return 255;
    // Truncates instead of rounding: 0.5 gives 127.5 and so 127.
    if (c > 0)
        return (int)(255.0 * c);
    return 0;
}

/// Reads "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" into `c`; other lengths change nothing.
void readHex(const char *text, ZemColor &c)
{
    size_t length = strlen(text);
    auto digit = [text](size_t i) { return (float)ZemInteger_makeFromHexByte(text[i]); };
    auto pair = [&](size_t i) { return 16 * digit(i) + digit(i + 1); };
    // The length includes the '#', so 4 is "#rgb". A single digit is divided by 15, which equals
    // doubling it: the 8 in "#f80" gives 8/15, the same as 88 hex, 136/255.
    switch (length) {
    case 4: c = rgba(digit(1) / 15.f, digit(2) / 15.f, digit(3) / 15.f, 1); break;
    case 5: c = rgba(digit(1) / 15.f, digit(2) / 15.f, digit(3) / 15.f, digit(4) / 15.f); break;
    case 7: c = rgba(pair(1) / 255.f, pair(3) / 255.f, pair(5) / 255.f, 1); break;
    case 9: c = rgba(pair(1) / 255.f, pair(3) / 255.f, pair(5) / 255.f, pair(7) / 255.f); break;
    default: break;
    }
}

/// One channel of the HSL conversion, all in single precision.
float hueChannel(float p, float q, float t)
{
    // One step either way is enough, because callers pass a hue within 0 to 1 shifted by at most a
    // third.
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    // Over one turn the channel climbs from p to q in the first sixth, holds q up to a half, falls
    // back to p by two thirds and stays there.
    if (t < 1.f / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.f / 2)
        return q;
    if (t < 2.f / 3)
        return p + (q - p) * (2.f / 3 - t) * 6;
    return p;
}

float clampUnit(double v)
{
    if (!(v > 0))  // NaN included
        return 0;
    return v < 1 ? (float)v : 1.f;
}

}  // namespace

extern "C" {

const char *ZemColor__moduleDetails =
    "{\"title\":\"Color\",\"description\":\"A color, with component values specifying red, green, blue, and alpha "
    "(opacity).\","
    "\"keywords\":[\"rgba\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemColor\",\"ZemReal\",\"ZemText\"]}";

ZemColor ZemColor_makeFromJson(json_object *js)
{
    ZemColor c = rgba(0, 0, 0, 1);
    if (json_object_is_type(js, json_type_array)) {
        float v[4] = {c.r, c.g, c.b, c.a};
        readFloatArray(js, v, 4);
        return rgba(v[0], v[1], v[2], v[3]);
    }
    if (json_object_is_type(js, json_type_string)) {
        const char *text = json_object_get_string(js);
        if (text[0] == '#') {
            readHex(text, c);
        } else {
            // Scanning stops at the first part that does not match, and the components after it
            // keep their defaults: "1, 0.5" gives (1, 0.5, 0, 1), and a word such as "red" gives
            // opaque black.
            sscanf(text, "%20g, %20g, %20g, %20g", &c.r, &c.g, &c.b, &c.a);
        }
        return c;
    }
    float *components[4] = {&c.r, &c.g, &c.b, &c.a};
    const char *names[4] = {"r", "g", "b", "a"};
    // Absent members leave the default in place, so {"r": 1} reads as opaque red.
    for (int i = 0; i < 4; ++i)
        if (hasMember(js, names[i]))
            *components[i] = (float)ZemReal_makeFromJson(member(js, names[i]));
    return c;
}

json_object *ZemColor_getJson(ZemColor c)
{
    json_object *js = json_object_new_object();
    json_object_object_add(js, "r", ZemReal_getJson(c.r));
    json_object_object_add(js, "g", ZemReal_getJson(c.g));
    json_object_object_add(js, "b", ZemReal_getJson(c.b));
    json_object_object_add(js, "a", ZemReal_getJson(c.a));
    return js;
}

char *ZemColor_getShortSummary(ZemColor c)
{
    return ZemText_format("<span style='background-color:#%02x%02x%02x;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> %4.02f, "
                          "%4.02f, %4.02f, %4.02f",
                          eightBit(c.r), eightBit(c.g), eightBit(c.b), (double)c.r, (double)c.g, (double)c.b,
                          (double)c.a);
}

char *ZemColor_getSummary(ZemColor c)
{
    // The hex text arrives without a reference, so it is retained for the two uses in the format
    // and released afterwards. It leaves out alpha, which the table shows in its other rows.
    ZemText hex = ZemColor_getHex(c, false);
    ZemText_retain(hex);
    char *summary = ZemText_format(
        "<style> th,td { text-align: right; } td { font-weight: normal; } .left { text-align: left; } </style> "
        "<table cellspacing=6> <tr> <td class='left'><span "
        "style='background-color:%s;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span></td> "
        "<th>Red</th> <th>Green</th> <th>Blue</th> <th>Alpha</th> </tr> "
        "<tr> <th>Normalized:</th> <td>%4.03f</td> <td>%4.03f</td> <td>%4.03f</td> <td>%4.03f</td> </tr> "
        "<tr> <th>8-bit:</th> <td>%d</td> <td>%d</td> <td>%d</td> <td>%d</td> </tr> "
        "<tr> <th>Hex:</th> <td class='left' colspan=4>&nbsp;%s</td> </tr> </table>",
        hex, (double)c.r, (double)c.g, (double)c.b, (double)c.a, eightBit(c.r), eightBit(c.g), eightBit(c.b),
        eightBit(c.a), hex);
    ZemText_release(hex);
    return summary;
}

ZemColor ZemColor_makeFromString(const char *text)
{
    return makeFromJsonText<ZemColor>(text, ZemColor_makeFromJson);
}

char *ZemColor_getString(ZemColor c)
{
    return jsonText(c, ZemColor_getJson);
}

void ZemColor_retain(ZemColor c) {}
void ZemColor_release(ZemColor c) {}

bool ZemColor_areEqual(ZemColor a, ZemColor b)
{
    return ZemReal_areEqual(a.r, b.r) && ZemReal_areEqual(a.g, b.g) && ZemReal_areEqual(a.b, b.b) &&
           ZemReal_areEqual(a.a, b.a);
}

bool ZemColor_isLessThan(ZemColor a, ZemColor b)
{
    // Compares exactly, unlike the tolerant equality above, so two colours that count as equal can
    // still be ordered. A NaN is neither below nor above, and the decision passes to the next
    // component.
    if (a.r < b.r)
        return true;
    if (a.r > b.r)
        return false;
    if (a.g < b.g)
        return true;
    if (a.g > b.g)
        return false;
    if (a.b < b.b)
        return true;
    if (a.b > b.b)
        return false;
    return a.a < b.a;
}

bool ZemColor_areEqualWithinTolerance(ZemColor a, ZemColor b, float tolerance)
{
    // NaN fails this at any tolerance, and so do two equal infinities, whose difference is NaN.
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
           std::fabs(a.b - b.b) <= tolerance && std::fabs(a.a - b.a) <= tolerance;
}

ZemText ZemColor_getHex(ZemColor c, bool includeAlpha)
{
    char *text = includeAlpha
                     ? ZemText_format("#%02x%02x%02x%02x", eightBit(c.r), eightBit(c.g), eightBit(c.b), eightBit(c.a))
                     : ZemText_format("#%02x%02x%02x", eightBit(c.r), eightBit(c.g), eightBit(c.b));
    ZemText hex = ZemText_make(text);
    free(text);
    return hex;
}

ZemColor ZemColor_makeWithHSLA(double hue, double saturation, double lightness, double alpha)
{
    // Without saturation the hue has no effect. Lightness is passed on before the clamping below,
    // so 1.5 stays 1.5 in all three channels.
    if (saturation < 0.00001)
        return rgba((float)lightness, (float)lightness, (float)lightness, (float)alpha);

    // Hues wrap around the colour circle: -0.9 is the same hue as 0.1. (Without the wrap a
    // negative hue gives channels outside 0..1.)
    float h = (float)std::fmod(hue, 1.0);
    // fmod keeps the sign of its argument: a hue of -1.25 becomes -0.25 and, after this step,
    // 0.75.
    if (h < 0)
        h += 1;
    float L = clampUnit(lightness), S = clampUnit(saturation);
    // q and p are the highest and lowest channel values. Lightness 0.5 at full saturation gives q
    // = 1 and p = 0, so hue 0 comes out as about (1, 0, 0).
    float q = lightness < 0.5 ? L * (1 + S) : L + S - L * S;
    float p = 2 * L - q;
    const float third = 1.f / 3;
    return rgba(hueChannel(p, q, h + third), hueChannel(p, q, h), hueChannel(p, q, h - third), (float)alpha);
}

void ZemColor_getHSLA(ZemColor c, double *hue, double *saturation, double *lightness, double *alpha)
{
    float max = (float)std::fmax(std::fmax((double)c.r, (double)c.g), (double)c.b);
    float min = (float)std::fmin(std::fmin((double)c.r, (double)c.g), (double)c.b);
    double h = 0, s = 0, l = 0.5 * (max + min);
    // In a grey all channels match, and dividing by their difference would fail; hue and
    // saturation stay 0.
    if (max != min) {
        double d = max - min;
        s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
        // max is an unchanged copy of one component, so exact comparison finds it. The hue is
        // first counted in sixths; adding 6 keeps the red case from going negative: (1, 0, 0.5)
        // gives -0.5 + 6 = 5.5, then 5.5 / 6, about 0.917.
        if (max == c.r)
            h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
        else if (max == c.g)
            h = (c.b - c.r) / d + 2;
        else
            h = (c.r - c.g) / d + 4;
        h /= 6;
    }
    // Each result pointer may be null when the caller does not need that value.
    if (hue)
        *hue = h;
    if (saturation)
        *saturation = s;
    if (lightness)
        *lightness = l;
    if (alpha)
        *alpha = c.a;
}

double ZemColor_getLightness(ZemColor c)
{
    double max = std::fmax(std::fmax((double)c.r, (double)c.g), (double)c.b);
    double min = std::fmin(std::fmin((double)c.r, (double)c.g), (double)c.b);
    return (max + min) / 2;
}

double ZemColor_brightness(ZemColor c, int64_t kind)
{
    double r = c.r * (double)c.a, g = c.g * (double)c.a, b = c.b * (double)c.a;
    switch (kind) {
    case 0: return 0.299 * r + 0.587 * g + 0.114 * b;
    case 1:
        // The powers of 2.2 make the channels linear before weighting, and the last exponent, 1 /
        // 2.2, turns the sum back, so opaque white still measures 1.
        return std::pow(0.2126 * std::pow(r, 2.2) + 0.7152 * std::pow(g, 2.2) + 0.0722 * std::pow(b, 2.2),
                        0.45454545454545453);
    case 2: return (std::fmax(std::fmax(r, g), b) + std::fmin(std::fmin(r, g), b)) / 2;
    case 3: return (r + g + b) / 3;
    case 4: return std::fmax(std::fmax(r, g), b);
    case 5: return std::fmin(std::fmin(r, g), b);
    case 6: return r;
    case 7: return g;
    case 8: return b;
    default: return c.a;
    }
}

ZemColor ZemColor_average(ZemList_ZemColor colors)
{
    const ZemColor *items = ZemListGetData_ZemColor(colors);
    uint64_t count = ZemListGetCount_ZemColor(colors);
    float alphaSum = 0, r = 0, g = 0, b = 0;
    for (uint64_t i = 0; i < count; ++i) {
        alphaSum += items[i].a;
        r += items[i].r * items[i].a;
        g += items[i].g * items[i].a;
        b += items[i].b * items[i].a;
    }
    // Prevents a division by zero, which an empty list or fully transparent colours would cause;
    // written negated so that a NaN sum ends here too.
    if (!(alphaSum >= 0.00001f))
        return rgba(0, 0, 0, 0);
    // Opaque red averaged with fully transparent green gives (1, 0, 0, 0.5): the green has no
    // weight in the hue but halves the alpha.
    return rgba(r / alphaSum, g / alphaSum, b / alphaSum, alphaSum / (float)count);
}

bool ZemColor_areAllOpaque(ZemList_ZemColor colors)
{
    const ZemColor *items = ZemListGetData_ZemColor(colors);
    uint64_t count = ZemListGetCount_ZemColor(colors);
    if (count == 0)
        return false;
    // The negated test makes a NaN alpha count as not opaque.
    for (uint64_t i = 0; i < count; ++i)
        if (!(items[i].a >= 1))
            return false;
    return true;
}
}
