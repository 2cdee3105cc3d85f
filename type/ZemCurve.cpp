/*
 * Turns a time into an eased position in three steps: the loop type folds time into a fraction x,
 * the easing maps x to the curve's input, and the curve's output is mapped back to a fraction of
 * the distance. The point versions run this once per component. The keyword functions of the
 * enumeration come from the table.
 */
#include "type/ZemCurve.h"

#include <cmath>

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemCurve.h"

using namespace zem::internal;

namespace {
const EnumerationRow rows[] = {
    {0, "linear", "Linear"},     {1, "quadratic", "Quadratic"},     {2, "cubic", "Cubic"},
    {3, "circular", "Circular"}, {4, "exponential", "Exponential"},
};
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::FirstRow};

/// The position in [0, 1] of normalised time `t` under the loop type.
double loopPosition(double time, double t, ZemLoopType loop)
{
    // fmod keeps the sign of t, so times before 0 are shifted up: t = 1.25 gives 0.25, and t =
    // -0.25 gives 0.75.
    if (loop == ZemLoopType_Loop) {
        double x = std::fmod(t, 1.0);
        return time < 0 ? x + 1 : x;
    }
    // One period is two durations, out and back: t = 1.25 folds to 0.75, while t = -0.25 becomes
    // 1.75 and then 0.25.
    if (loop == ZemLoopType_Mirror) {
        double x = std::fmod(t, 2.0);
        if (time < 0)
            x += 2;
        return x > 1 ? 2 - x : x;
    }
    // With a duration of 0, time 0 gives NaN and lands here at the start, while a positive time
    // gives infinity and holds the end.
    if (!(t > 0))  // NaN included
        return 0;
    return t < 1 ? t : 1;
}
}  // namespace

extern "C" {

const char *ZemCurve__moduleDetails =
    "{\"title\":\"Curve\",\"description\":\"Type of curve.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemList_ZemCurve\",\"ZemCurveEasing\",\"ZemLoopType\",\"ZemPoint2d\",\"ZemPoint3d\","
    "\"ZemReal\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemCurve, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemCurve, table)

double ZemReal_curve(double time, double startPosition, double endPosition, double duration, ZemCurve curve,
                     ZemCurveEasing easing, ZemLoopType loop)
{
    double x = loopPosition(time, time / duration, loop);

    // The easing maps x to the curve's input u, and the curve's output v back to r.
    double u;
    // Out and the later half of in+out give u from -1 to 0, which works because the named curves
    // are symmetric about 0.
    switch (easing) {
    case ZemCurveEasing_Out: u = x - 1; break;
    case ZemCurveEasing_InOut: u = x < 0.5 ? 2 * x : 2 * (x - 1); break;
    case ZemCurveEasing_Middle: u = 2 * (x - 0.5); break;
    default: u = x; break;
    }

    double v;
    switch (curve) {
    case ZemCurve_Linear: v = std::fabs(u); break;
    case ZemCurve_Quadratic: v = u * u; break;
    case ZemCurve_Cubic: v = std::pow(std::fabs(u), 3.0); break;
    // The root is real only while u stays within -1 to 1.
    case ZemCurve_Circular: v = 1 - std::sqrt(1 - u * u); break;
    case ZemCurve_Exponential: v = std::exp2(10 * (std::fabs(u) - 1)); break;
    default: v = u; break;
    }

    double r;
    // Undoes the mapping above, so both switches must change together. Quadratic in+out at x =
    // 0.75: u = -0.5, v = 0.25, r = 0.875.
    switch (easing) {
    case ZemCurveEasing_Out: r = 1 - v; break;
    case ZemCurveEasing_InOut: r = x < 0.5 ? v / 2 : 1 - v / 2; break;
    case ZemCurveEasing_Middle: r = x < 0.5 ? (1 - v) / 2 : (v + 1) / 2; break;
    default: r = v; break;
    }

    return (endPosition - startPosition) * r + startPosition;
}

ZemPoint2d ZemPoint2d_curve(double time, ZemPoint2d startPosition, ZemPoint2d endPosition, double duration,
                            ZemCurve curve, ZemCurveEasing easing, ZemLoopType loop)
{
    // Both components share the same fraction, so the point moves along a straight line.
    return ZemPoint2d_make((float)ZemReal_curve(time, startPosition.x, endPosition.x, duration, curve, easing, loop),
                           (float)ZemReal_curve(time, startPosition.y, endPosition.y, duration, curve, easing, loop));
}

ZemPoint3d ZemPoint3d_curve(double time, ZemPoint3d startPosition, ZemPoint3d endPosition, double duration,
                            ZemCurve curve, ZemCurveEasing easing, ZemLoopType loop)
{
    return ZemPoint3d_make((float)ZemReal_curve(time, startPosition.x, endPosition.x, duration, curve, easing, loop),
                           (float)ZemReal_curve(time, startPosition.y, endPosition.y, duration, curve, easing, loop),
                           (float)ZemReal_curve(time, startPosition.z, endPosition.z, duration, curve, easing, loop));
}
}
