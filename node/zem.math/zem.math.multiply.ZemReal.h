/**
 * Node class "zem.math.multiply.ZemReal" (Multiply): the product of a list of reals.
 * Stateless.
 */
#pragma once

#include "type/list/ZemList_ZemReal.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_math_multiply_ZemReal__moduleDetails;

/// *product := 1 multiplied by each item in position order; an empty or null list gives 1.
void zem_math_multiply_ZemReal__nodeEvent(ZemList_ZemReal values, ZemReal *product);

#ifdef __cplusplus
}
#endif
