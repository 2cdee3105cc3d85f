#include "node/zem.math/zem.math.multiply.ZemReal.h"

const char *zem_math_multiply_ZemReal__moduleDetails =
    "{\"title\":\"Multiply\",\"keywords\":[\"product\",\"times\",\"*\",\"•\",\"×\",\"x\",\"arithmetic\",\"calculate\","
    "\"component-wise\",\"element-wise\",\"entrywise\",\"Hadamard product\",\"Schur product\",\"array\",\"vector\"],"
    "\"version\":\"2.1.0\",\"genericTypes\":{\"ZemReal\":{\"defaultType\":\"ZemReal\",\"compatibleTypes\":"
    "[\"ZemInteger\",\"ZemReal\",\"ZemPoint2d\",\"ZemPoint3d\",\"ZemPoint4d\"]}},"
    "\"node\":{\"exampleCompositions\":[]}}";

void zem_math_multiply_ZemReal__nodeEvent(ZemList_ZemReal values, ZemReal *product)
{
    // A zero factor makes the product 0 whatever the others are, infinities and NaN
    // included (IEEE arithmetic would answer NaN for inf x 0).
    ZemReal result = 1;
    uint64_t count = ZemListGetCount_ZemReal(values);
    for (uint64_t position = 1; position <= count; ++position) {
        ZemReal factor = ZemListGetValue_ZemReal(values, position);
        if (factor == 0) {
            *product = 0;
            return;
        }
        result *= factor;
    }
    *product = result;
}
