// Test stand-in of the waveform node class: an image as wide as the shorter of the previous
// and current buffers and as high as asked (at least 3), without drawing.
#pragma once

#include "type/ZemAudioSamples.h"
#include "type/ZemBoolean.h"
#include "type/ZemColor.h"
#include "type/ZemImage.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"

#ifdef __cplusplus
extern "C" {
#endif

void *zem_audio_image_waveform2__nodeInstanceInit(void);
void zem_audio_image_waveform2__nodeInstanceEvent(void **instance, ZemAudioSamples samples, ZemColor fillColor,
                                                  ZemColor lineColor, ZemInteger height, ZemReal syncAmplitude,
                                                  ZemReal syncCenter, ZemBoolean attenuateEnds, ZemImage *image);
void zem_audio_image_waveform2__nodeInstanceFini(void **instance);

#ifdef __cplusplus
}
#endif
