/**
 * What the 2D, 3D and 4D point modules share: component access by index, the JSON forms,
 * the summary, the lexicographic order and the list helpers, each written once over the
 * point type. Internal to type/.
 */
#pragma once

#include <json-c/json.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "type/ZemNumberList_internal.h"
#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemPoint4d.h"
#include "type/ZemReal.h"
#include "type/ZemText.h"
#include "type/ZemValueForms_internal.h"

namespace zem::internal {

// Declared without a general body, so a point type other than the three specialised below cannot
// be used in a constant expression here and fails to compile. Being constexpr also lets the `if
// constexpr` chains in this header discard the branches that name z or w for a type of lower
// dimension.
template <typename P>
constexpr int dimensionOf();
template <>
constexpr int dimensionOf<ZemPoint2d>()
{
    return 2;
}
template <>
constexpr int dimensionOf<ZemPoint3d>()
{
    return 3;
}
template <>
constexpr int dimensionOf<ZemPoint4d>()
{
    return 4;
}

/// Component `i` (x, y, z, w) of a point.
template <typename P>
float &component(P &p, int i)
{
    // The index is not checked: anything past the last component falls through to it, so i = 3 on
    // a 3D point gives z. Callers therefore loop strictly below dimensionOf<P>(). The result is a
    // reference into `p`, which is how the loops in this header write components.
    if constexpr (dimensionOf<P>() == 4)
        return i == 0 ? p.x : i == 1 ? p.y : i == 2 ? p.z : p.w;
    else if constexpr (dimensionOf<P>() == 3)
        return i == 0 ? p.x : i == 1 ? p.y : p.z;
    else
        return i == 0 ? p.x : p.y;
}

// Const counterpart, built on the overload above so that the index mapping exists once. The cast
// is what selects the non-const overload; without it the call would resolve to this function again
// and recurse. Returning by value means no caller can write through the cast.
template <typename P>
float component(const P &p, int i)
{
    return component(const_cast<P &>(p), i);
}

/// A point with every component `value`.
template <typename P>
P filledPoint(float value)
{
    P p{};
    for (int i = 0; i < dimensionOf<P>(); ++i)
        component(p, i) = value;
    return p;
}

/// Reads any of the three JSON forms; components not given are 0. `readMember` reads an
/// object member's value (null when absent) as a real.
template <typename P, typename ReadMember>
P pointFromJson(json_object *js, ReadMember readMember)
{
    constexpr int n = dimensionOf<P>();
    // Starting from the zero point is what makes an object member that is not found read as 0.
    P p = filledPoint<P>(0);
    // A null `js` is neither an array nor a string, so it reaches the last branch, where each
    // lookup fails and the zero point comes back. A JSON number or boolean takes the same path.
    if (json_object_is_type(js, json_type_array)) {
        // Four slots fit the widest point whatever `n` is. The zeros remain wherever
        // readFloatArray writes nothing.
        float v[4] = {0, 0, 0, 0};
        readFloatArray(js, v, n);
        for (int i = 0; i < n; ++i)
            component(p, i) = v[i];
    } else if (json_object_is_type(js, json_type_string)) {
        // Indexed directly by the dimension, so the first two entries are only fillers. A blank in
        // the format matches any run of white space, even none, but the comma must follow its
        // number at once: for a 2D point "1,2" gives (1, 2), while "1 ,2" stops after the first
        // number and gives (1, 0). Each number may use at most 20 characters.
        static const char *const formats[] = {"", "", "%20g, %20g", "%20g, %20g, %20g", "%20g, %20g, %20g, %20g"};
        float v[4] = {0, 0, 0, 0};
        // All four addresses are passed for every dimension, since sscanf ignores arguments its
        // format does not use. Reading stops at the first mismatch and the rest stay 0, so "5, ?"
        // gives (5, 0). The result count is not needed for that reason.
        sscanf(json_object_get_string(js), formats[n], &v[0], &v[1], &v[2], &v[3]);
        for (int i = 0; i < n; ++i)
            component(p, i) = v[i];
    } else {
        static const char *const lower[] = {"x", "y", "z", "w"};
        static const char *const upper[] = {"X", "Y", "Z", "W"};
        for (int i = 0; i < n; ++i) {
            json_object *value = nullptr;
            // The lower-case key wins, and the upper-case one is looked up only when it is
            // missing. A key that is present with a JSON null counts as found, so {"x": null, "X":
            // 3} hands readMember a null pointer and never looks at "X". The value stays owned by
            // `js` and must not be released here.
            if (json_object_object_get_ex(js, lower[i], &value) || json_object_object_get_ex(js, upper[i], &value))
                component(p, i) = (float)readMember(value);
        }
    }
    return p;
}

/// The object {"x", "y"[, "z"[, "w"]]}, each component written by `writeComponent`.
template <typename P, typename WriteComponent>
json_object *pointToJson(const P &p, WriteComponent writeComponent)
{
    static const char *const names[] = {"x", "y", "z", "w"};
    // The new object belongs to the caller. Adding a member passes ownership of the value made by
    // `writeComponent` to it, so releasing the object releases the components too.
    json_object *js = json_object_new_object();
    for (int i = 0; i < dimensionOf<P>(); ++i)
        json_object_object_add(js, names[i], writeComponent(component(p, i)));
    return js;
}

// "%g" keeps six significant digits and drops trailing zeros, so (1.5, 2) reads "1.5, 2" and a
// component of 1234567 reads "1.23457e+06". The text is for display; pointToJson is the form meant
// for reading back.
template <typename P>
char *pointSummary(const P &p)
{
    if constexpr (dimensionOf<P>() == 2)
        return ZemText_format("%g, %g", (double)p.x, (double)p.y);
    else if constexpr (dimensionOf<P>() == 3)
        return ZemText_format("%g, %g, %g", (double)p.x, (double)p.y, (double)p.z);
    else
        return ZemText_format("%g, %g, %g, %g", (double)p.x, (double)p.y, (double)p.z, (double)p.w);
}

/// Lexicographic over x, y, z, w with the reals' order.
template <typename P>
bool pointIsLessThan(const P &a, const P &b)
{
    // The first component that differs decides: (1, 7) is less than (2, 0), and (1, 5) is less
    // than (1, 7) because x ties. The comparison is exact, so points that pointsAreEqualAsReals
    // accepts may still be ordered. A NaN component compares false both ways and is passed over
    // like a tie.
    for (int i = 0; i < dimensionOf<P>(); ++i) {
        if (ZemReal_isLessThan(component(a, i), component(b, i)))
            return true;
        // The reverse test separates "greater" from "tied". Without it (2, 1) would go on to y and
        // wrongly count as less than (1, 5).
        if (ZemReal_isLessThan(component(b, i), component(a, i)))
            return false;
    }
    // Points that tie throughout are not less than each other, which keeps the order strict.
    return false;
}

/// Every component equal as reals (within 0.00001; NaN never equal).
template <typename P>
bool pointsAreEqualAsReals(const P &a, const P &b)
{
    // The tolerance applies to each component by itself, not to the distance between the points.
    // Equality is therefore not transitive: with x at 0, 0.000008 and 0.000016, neighbours are
    // equal but the outer two are not, so it cannot serve as a key for grouping or sorting.
    for (int i = 0; i < dimensionOf<P>(); ++i)
        if (!ZemReal_areEqual(component(a, i), component(b, i)))
            return false;
    return true;
}

// An inclusive box test. The limits are taken as given, so a minimum above its maximum in one
// component admits no point. Writing the test as a negated "inside" makes a NaN in the point or in
// either limit count as outside.
template <typename P>
bool pointIsWithinRange(const P &p, const P &minimum, const P &maximum)
{
    for (int i = 0; i < dimensionOf<P>(); ++i)
        if (!(component(minimum, i) <= component(p, i) && component(p, i) <= component(maximum, i)))
            return false;
    return true;
}

/// Whether, for every component, the spread of the items (maximum minus minimum, ignoring
/// NaN) is at most the tolerance's component. Fewer than two items are always within.
template <typename P>
bool pointsWithinTolerance(const P *items, uint64_t count, const P &tolerance)
{
    // Besides giving the answer for short lists, this return keeps items[0] below from being read
    // when the list is empty.
    if (count < 2)
        return true;
    P low = items[0], high = items[0];
    for (uint64_t k = 1; k < count; ++k)
        for (int i = 0; i < dimensionOf<P>(); ++i) {
            // fmin and fmax return the other argument when one is NaN, so a NaN taken from the
            // first item is replaced by the first number that follows. For x values 1, NaN, 1.5
            // this ends with low 1 and high 1.5.
            component(low, i) = std::fmin(component(low, i), component(items[k], i));
            component(high, i) = std::fmax(component(high, i), component(items[k], i));
        }
    // A spread of 0.5 passes a tolerance of 0.5 and fails one of 0.4. The negated >= also answers
    // false when the spread is NaN, which happens if a component is NaN in every item or if both
    // extremes are the same infinity, and when the tolerance itself is NaN.
    for (int i = 0; i < dimensionOf<P>(); ++i)
        if (!(component(tolerance, i) >= component(high, i) - component(low, i)))
            return false;
    return true;
}

/// The first smallest item and its 1-based position (0 and the zero point for no items).
/// The answer is always an item of the list: the walk starts from the first item rather
/// than from a largest-float sentinel, which an item of infinite components never beats.
template <typename P>
P pointMin(const P *items, uint64_t count, uint64_t *position)
{
    // A whole item is chosen, never a mix of components: of (1, 9) and (2, 0) the answer is (1,
    // 9), because x decides, and not (1, 0).
    return pickItem(items, count, position, filledPoint<P>(0), pointIsLessThan<P>);
}

// The same walk as pointMin with the comparison's arguments swapped, so "smaller" becomes "larger"
// and ties are settled in the same way.
template <typename P>
P pointMax(const P *items, uint64_t count, uint64_t *position)
{
    return pickItem(items, count, position, filledPoint<P>(0),
                    [](const P &a, const P &b) { return pointIsLessThan(b, a); });
}

/// Per-component sums in single precision divided by the count; the zero point for none.
template <typename P>
P pointAverage(const P *items, uint64_t count)
{
    P sum = filledPoint<P>(0);
    // Returning before the division keeps an empty list from turning into 0 / 0, which is NaN.
    if (count == 0)
        return sum;
    for (uint64_t k = 0; k < count; ++k)
        for (int i = 0; i < dimensionOf<P>(); ++i)
            component(sum, i) += component(items[k], i);
    // Dividing once, after all items are added, gives for (1, 2) and (3, 6) the sum (4, 8) and the
    // mean (2, 4). A NaN in one component spoils only that component's mean.
    for (int i = 0; i < dimensionOf<P>(); ++i)
        component(sum, i) /= (float)count;
    return sum;
}

/// Each component drawn by `draw(minimum, maximum)`, in the order x, y, z, w.
template <typename P, typename Draw>
P pointRandom(const P &minimum, const P &maximum, Draw draw)
{
    // Every component takes a draw of its own, so points spread over the whole box and not just
    // along its diagonal. Drawing in a loop fixes the order of the calls, so the same generator
    // state gives the same point; changing the order would change seeded results. The limits are
    // widened to double for `draw` and the result is narrowed to float.
    P p = filledPoint<P>(0);
    for (int i = 0; i < dimensionOf<P>(); ++i)
        component(p, i) = (float)draw(component(minimum, i), component(maximum, i));
    return p;
}

}  // namespace zem::internal

/// Defines the functions that the three point modules share for the point type `P`:
/// the JSON forms (object members read by `READ_MEMBER`, components written by
/// `WRITE_COMPONENT`), text forms, summary, order, range, list helpers and random points.
#define ZEM_POINT_COMMON(P, READ_MEMBER, WRITE_COMPONENT)                                                              \
    P P##_makeFromJson(json_object *js)                                                                                \
    {                                                                                                                  \
        return zem::internal::pointFromJson<P>(js, READ_MEMBER);                                                       \
    }                                                                                                                  \
    json_object *P##_getJson(P point)                                                                                  \
    {                                                                                                                  \
        return zem::internal::pointToJson(point, WRITE_COMPONENT);                                                     \
    }                                                                                                                  \
    P P##_makeFromString(const char *text)                                                                             \
    {                                                                                                                  \
        return zem::internal::makeFromJsonText<P>(text, P##_makeFromJson);                                             \
    }                                                                                                                  \
    char *P##_getString(P point)                                                                                       \
    {                                                                                                                  \
        return zem::internal::jsonText(point, P##_getJson);                                                            \
    }                                                                                                                  \
    char *P##_getSummary(P point)                                                                                      \
    {                                                                                                                  \
        return zem::internal::pointSummary(point);                                                                     \
    }                                                                                                                  \
    void P##_retain(P point) {}                                                                                        \
    void P##_release(P point) {}                                                                                       \
    bool P##_isLessThan(P a, P b)                                                                                      \
    {                                                                                                                  \
        return zem::internal::pointIsLessThan(a, b);                                                                   \
    }                                                                                                                  \
    bool P##_isWithinRange(P point, P minimum, P maximum)                                                              \
    {                                                                                                                  \
        return zem::internal::pointIsWithinRange(point, minimum, maximum);                                             \
    }                                                                                                                  \
    bool P##_areEqualListWithinTolerance(ZemList_##P list, P tolerance)                                                \
    {                                                                                                                  \
        return zem::internal::pointsWithinTolerance(ZemListGetData_##P(list), ZemListGetCount_##P(list), tolerance);   \
    }                                                                                                                  \
    P P##_minList(ZemList_##P list, uint64_t *position)                                                                \
    {                                                                                                                  \
        return zem::internal::pointMin(ZemListGetData_##P(list), ZemListGetCount_##P(list), position);                 \
    }                                                                                                                  \
    P P##_maxList(ZemList_##P list, uint64_t *position)                                                                \
    {                                                                                                                  \
        return zem::internal::pointMax(ZemListGetData_##P(list), ZemListGetCount_##P(list), position);                 \
    }                                                                                                                  \
    P P##_average(ZemList_##P list)                                                                                    \
    {                                                                                                                  \
        return zem::internal::pointAverage(ZemListGetData_##P(list), ZemListGetCount_##P(list));                       \
    }                                                                                                                  \
    P P##_random(P minimum, P maximum)                                                                                 \
    {                                                                                                                  \
        return zem::internal::pointRandom(minimum, maximum, ZemReal_random);                                           \
    }                                                                                                                  \
    P P##_randomWithState(unsigned short state[3], P minimum, P maximum)                                               \
    {                                                                                                                  \
        return zem::internal::pointRandom(                                                                             \
            minimum, maximum, [state](double a, double b) { return ZemReal_randomWithState(state, a, b); });           \
    }
