/**
 * The published-output node class of the composition (node PublishedOutputs). Its event
 * function does nothing: the composition's published-output step reports the event and the
 * image. Stateless.
 */
#pragma once

#include <stdbool.h>

#include "type/ZemImage.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_out_1_outputImage_ZemImage__moduleDetails;

/// Does nothing.
void zem_out_1_outputImage_ZemImage__nodeEvent(ZemImage outputImage, bool outputImageEvent, bool gatherEvent);

#ifdef __cplusplus
}
#endif
