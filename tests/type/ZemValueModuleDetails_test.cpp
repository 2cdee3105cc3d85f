// Every value module's description is JSON (trailing commas included, as some texts have
// them) with the right title, version and first dependency.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>

#include "type/ZemAnchor.h"
#include "type/ZemBlendMode.h"
#include "type/ZemColor.h"
#include "type/ZemCoordinateUnit.h"
#include "type/ZemCurve.h"
#include "type/ZemFont.h"
#include "type/ZemMultisample.h"
#include "type/ZemOrientation.h"
#include "type/ZemRectangle.h"
#include "type/ZemTransform.h"
#include "node/zem.time/ZemTime.h"
#include "type/ZemUrl.h"
#include "type/ZemUuid.h"

namespace {

TEST(ValueModuleDetails, ParseWithTheirTitlesAndDependencies)
{
    // Each row pairs a module's description text with what it must contain. The rows hold only
    // pointers, and the version is not among them because one value is expected of all modules.
    const struct {
        const char *text, *title, *firstDependency;
        // An exact count, so adding or dropping a dependency in a module means changing its row
        // here too.
        int dependencyCount;
    } rows[] = {
        {ZemPoint2d__moduleDetails, "2D Point", "ZemList_ZemPoint2d", 3},
        {ZemPoint3d__moduleDetails, "3D Point", "ZemList_ZemPoint3d", 4},
        {ZemPoint4d__moduleDetails, "4D Point", "ZemList_ZemPoint4d", 3},
        {ZemRectangle__moduleDetails, "Rectangle", "ZemPoint2d", 3},
        {ZemTransform__moduleDetails, "3D Transform", "ZemInteger", 5},
        {ZemTransform2d__moduleDetails, "2D Transform", "ZemPoint2d", 4},
        {ZemColor__moduleDetails, "Color", "ZemList_ZemColor", 3},
        {ZemFont__moduleDetails, "Font", "ZemBoolean", 6},
        {ZemCurve__moduleDetails, "Curve", "ZemList_ZemCurve", 6},
        {ZemCurveEasing__moduleDetails, "Curve Easing", "ZemList_ZemCurveEasing", 1},
        {ZemHorizontalAlignment__moduleDetails, "Horizontal Alignment", "ZemList_ZemHorizontalAlignment", 1},
        {ZemVerticalAlignment__moduleDetails, "Vertical Alignment", "ZemList_ZemVerticalAlignment", 1},
        {ZemAnchor__moduleDetails, "Anchor", "ZemList_ZemAnchor", 4},
        {ZemOrientation__moduleDetails, "Orientation", "ZemList_ZemOrientation", 1},
        {ZemCoordinateUnit__moduleDetails, "Coordinate Unit", "ZemList_ZemCoordinateUnit", 1},
        {ZemLoopType__moduleDetails, "Loop Type", "ZemList_ZemLoopType", 1},
        {ZemMultisample__moduleDetails, "Multisampling", "ZemList_ZemMultisample", 1},
        {ZemBlendMode__moduleDetails, "Blend Mode", "ZemList_ZemBlendMode", 1},
        {ZemUrl__moduleDetails, "URL", "CoreServices.framework", 5},
        {ZemUuid__moduleDetails, "UUID", "ZemText", 2},
        {ZemTime__moduleDetails, "Date-Time", "ZemText", 3},
        {ZemTimeUnit__moduleDetails, "Time Unit", "ZemList_ZemTimeUnit", 1},
    };
    for (auto &row : rows) {
        // The default parser of json-c is lenient and accepts a comma before a closing bracket. A
        // strict parser would refuse the texts that have one. Null means the text could not be
        // parsed.
        json_object *js = json_tokener_parse(row.text);
        ASSERT_NE(js, nullptr) << row.text;
        // These are borrowed from the parsed tree, not owned, so they may be used only until the
        // tree is released at the end of the loop body.
        json_object *title, *version, *dependencies, *keywords;
        ASSERT_TRUE(json_object_object_get_ex(js, "title", &title));
        EXPECT_STREQ(json_object_get_string(title), row.title);
        ASSERT_TRUE(json_object_object_get_ex(js, "version", &version));
        EXPECT_STREQ(json_object_get_string(version), "1.0.0");
        // Only the presence of the key is checked, and its content is free to change.
        EXPECT_TRUE(json_object_object_get_ex(js, "keywords", &keywords)) << row.title;
        ASSERT_TRUE(json_object_object_get_ex(js, "dependencies", &dependencies));
        // The cast matches the signed count in the row, as the library returns a size_t. Checking
        // the length before reading index 0 ensures that there is a first element, since each row
        // expects at least one.
        ASSERT_EQ((int)json_object_array_length(dependencies), row.dependencyCount) << row.title;
        // Only the first entry is compared by name, so the others may be reordered freely while
        // the first must stay in place.
        EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(dependencies, 0)), row.firstDependency);
        // Drops the only reference to the root, which frees its members as well.
        json_object_put(js);
    }
}

}  // namespace
