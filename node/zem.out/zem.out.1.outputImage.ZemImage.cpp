/*
 * Pairs an event function that ignores its arguments with empty JSON details.
 */
#include "node/zem.out/zem.out.1.outputImage.ZemImage.h"

const char *zem_out_1_outputImage_ZemImage__moduleDetails = "{}";

void zem_out_1_outputImage_ZemImage__nodeEvent(ZemImage outputImage, bool outputImageEvent, bool gatherEvent) {}
