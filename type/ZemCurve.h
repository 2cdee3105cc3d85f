/**
 * Curves and easing: the shape of an animation from a start to an end position over a
 * duration. `ZemCurve` is a keyword enumeration (0 linear, 1 quadratic, 2 cubic,
 * 3 circular, 4 exponential; an unknown keyword reads as linear, a value outside the table
 * writes linear). See type/ZemEnumeration.h for the shared contract. All functions are
 * pure and thread-safe.
 */
#pragma once

#include "type/ZemCurveEasing.h"
#include "type/ZemEnumeration.h"
#include "type/ZemLoopType.h"
#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemCurve;
enum {
    ZemCurve_Linear = 0,
    ZemCurve_Quadratic = 1,
    ZemCurve_Cubic = 2,
    ZemCurve_Circular = 3,
    ZemCurve_Exponential = 4,
};

extern const char *ZemCurve__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemCurve)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemCurve)

/// The eased position at `time` between `startPosition` (time 0) and `endPosition`
/// (time `duration`), in double precision. The loop type decides what happens past the
/// duration: loop starts again, mirror runs back, none holds the end (and the start before
/// time 0). A duration of 0 gives NaN with loop and mirror.
double ZemReal_curve(double time, double startPosition, double endPosition, double duration, ZemCurve curve,
                     ZemCurveEasing easing, ZemLoopType loop);

/// `ZemReal_curve` for each component, widened to double and narrowed back.
ZemPoint2d ZemPoint2d_curve(double time, ZemPoint2d startPosition, ZemPoint2d endPosition, double duration,
                            ZemCurve curve, ZemCurveEasing easing, ZemLoopType loop);
ZemPoint3d ZemPoint3d_curve(double time, ZemPoint3d startPosition, ZemPoint3d endPosition, double duration,
                            ZemCurve curve, ZemCurveEasing easing, ZemLoopType loop);

#ifdef __cplusplus
}
#endif
