/*
 * Stores a box as center and size, and works on its edges where two boxes are combined. JSON,
 * equality and order are built from the ZemPoint2d functions applied to the center and then the
 * size, and the text forms go through the JSON forms. Intersection and union turn both boxes into
 * edges, pick the inner or outer ones, and convert the result back to center and size.
 */
#include "type/ZemRectangle.h"

#include <algorithm>

#include "type/ZemText.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/ZemValueForms_internal.h"

using namespace zem::internal;

namespace {

struct Edges {
    float left, right, bottom, top;
};

/// Each edge computed in double precision (center plus or minus half the size), narrowed.
Edges edgesOf(ZemRectangle r)
{
    // The constant 0.5 is a double, which makes the whole expression double until the cast. Center
    // x 3 with width 4 gives left 1 and right 5.
    return {(float)(r.center.x - r.size.x * 0.5), (float)(r.center.x + r.size.x * 0.5),
            (float)(r.center.y - r.size.y * 0.5), (float)(r.center.y + r.size.y * 0.5)};
}

}  // namespace

extern "C" {

const char *ZemRectangle__moduleDetails =
    "{\"title\":\"Rectangle\",\"description\":\"A 2-dimensional axis-aligned box.\","
    "\"keywords\":[\"coordinate\",\"point\",\"size\",\"box\",\"square\",],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemPoint2d\",\"ZemReal\",\"ZemText\",]}";

ZemRectangle ZemRectangle_makeFromJson(json_object *js)
{
    // Starting from zeros means that a missing "center" or "size" leaves that part 0 while the
    // other is still read.
    ZemRectangle r = ZemRectangle_make(0, 0, 0, 0);
    if (hasMember(js, "center"))
        r.center = ZemPoint2d_makeFromJson(member(js, "center"));
    if (hasMember(js, "size"))
        r.size = ZemPoint2d_makeFromJson(member(js, "size"));
    return r;
}

json_object *ZemRectangle_getJson(ZemRectangle r)
{
    json_object *js = json_object_new_object();
    json_object_object_add(js, "center", ZemPoint2d_getJson(r.center));
    json_object_object_add(js, "size", ZemPoint2d_getJson(r.size));
    return js;
}

char *ZemRectangle_getSummary(ZemRectangle r)
{
    return ZemText_format("%g\u00d7%g @ %g,%g", (double)r.size.x, (double)r.size.y, (double)r.center.x,
                          (double)r.center.y);
}

ZemRectangle ZemRectangle_makeFromString(const char *text)
{
    return makeFromJsonText<ZemRectangle>(text, ZemRectangle_makeFromJson);
}

char *ZemRectangle_getString(ZemRectangle r)
{
    return jsonText(r, ZemRectangle_getJson);
}

void ZemRectangle_retain(ZemRectangle r) {}
void ZemRectangle_release(ZemRectangle r) {}

bool ZemRectangle_areEqual(ZemRectangle a, ZemRectangle b)
{
    return ZemPoint2d_areEqual(a.center, b.center) && ZemPoint2d_areEqual(a.size, b.size);
}

bool ZemRectangle_isLessThan(ZemRectangle a, ZemRectangle b)
{
    if (ZemPoint2d_isLessThan(a.center, b.center))
        return true;
    // Needed to tell a greater center from a tied one; only tied centers let the sizes decide.
    if (ZemPoint2d_isLessThan(b.center, a.center))
        return false;
    return ZemPoint2d_isLessThan(a.size, b.size);
}

bool ZemRectangle_isPointInside(ZemRectangle r, ZemPoint2d p)
{
    // Both bounds are inclusive: center 0 with width 2 accepts x from -1 to 1. A negative width or
    // height puts the lower bound above the upper, so no point is inside.
    float halfWidth = 0.5f * r.size.x, halfHeight = 0.5f * r.size.y;
    return r.center.x - halfWidth <= p.x && p.x <= r.center.x + halfWidth && r.center.y - halfHeight <= p.y &&
           p.y <= r.center.y + halfHeight;
}

ZemRectangle ZemRectangle_intersection(ZemRectangle a, ZemRectangle b)
{
    const float tolerance = 0.00001f;
    Edges ea = edgesOf(a), eb = edgesOf(b);
    // Boxes spanning 0..2 and 2..4 in x stop here, because 2 + 0.00001 exceeds 2. A zero-width box
    // well inside the other passes and comes back with width 0 at its own place.
    if (eb.left + tolerance > ea.right || ea.left + tolerance > eb.right || eb.bottom + tolerance > ea.top ||
        ea.bottom + tolerance > eb.top)
        return ZemRectangle_make(0, 0, 0, 0);
    // The inner edges bound the overlap: spans 0..2 and 1..4 give left 1 and right 2, so center
    // 1.5 and width 1.
    float left = ea.left > eb.left ? ea.left : eb.left;
    float right = ea.right < eb.right ? ea.right : eb.right;
    float bottom = ea.bottom > eb.bottom ? ea.bottom : eb.bottom;
    float top = ea.top < eb.top ? ea.top : eb.top;
    return ZemRectangle_make((left + right) * 0.5f, (bottom + top) * 0.5f, right - left, top - bottom);
}

ZemRectangle ZemRectangle_union(ZemRectangle a, ZemRectangle b)
{
    // `side` is -1 for the left or bottom edge and 1 for the right or top. Everything stays double
    // until the final casts, so each result is narrowed once. Centers 0 and 10, both of width 2,
    // give edges -1 and 11, so center 5 and width 12.
    auto edge = [](double center, double size, double side) { return center + side * size * 0.5; };
    double left = std::min(edge(a.center.x, a.size.x, -1), edge(b.center.x, b.size.x, -1));
    double right = std::max(edge(a.center.x, a.size.x, 1), edge(b.center.x, b.size.x, 1));
    double bottom = std::min(edge(a.center.y, a.size.y, -1), edge(b.center.y, b.size.y, -1));
    double top = std::max(edge(a.center.y, a.size.y, 1), edge(b.center.y, b.size.y, 1));
    return ZemRectangle_make((float)((right + left) * 0.5), (float)((top + bottom) * 0.5), (float)(right - left),
                             (float)(top - bottom));
}
}
