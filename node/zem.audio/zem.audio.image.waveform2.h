/**
 * "Make Waveform Image": one channel of audio drawn as an oscilloscope-like image, a filled
 * band from the centre line to each sample with a bright anti-aliased line over it. The node
 * keeps the previous buffer so that it can start its window at a rising crossing of a
 * threshold ("sync"), which keeps a periodic wave standing still from frame to frame.
 *
 * The drawing itself is `zem_audio_image_waveform2_draw`, a pure function of the two
 * buffers and the settings.
 *
 * Threads: the node's event runs under its node lock.
 */
#pragma once

#include "type/ZemAudioSamples.h"
#include "type/ZemBoolean.h"
#include "type/ZemColor.h"
#include "type/ZemImage.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_audio_image_waveform2__moduleDetails;

/// Draws the window of samples into a new zero-filled buffer (from `malloc`; the caller
/// owns it) of `*width` × `*height` pixels, 4 bytes each (blue, green, red, alpha,
/// premultiplied), row 0 first. `previous` and `current` are read as one run of samples.
/// The width is the smaller of the two counts; the height is `height`, at least 3 and at
/// most `maximumHeight` (when that is above 0). Answers null (and sizes 0) when either
/// buffer has no samples.
unsigned char *zem_audio_image_waveform2_draw(const double *previous, int64_t previousCount, const double *current,
                                              int64_t currentCount, ZemColor fillColor, ZemColor lineColor,
                                              int64_t height, double syncAmplitude, double syncCenter,
                                              bool attenuateEnds, int64_t maximumHeight, int64_t *width,
                                              int64_t *outHeight);

// ---- node class ----

/// New instance data: 512 samples of silence.
/// Ownership: registered with the heap with no reference held; the composition retains it and
/// releases it after fini.
void *zem_audio_image_waveform2__nodeInstanceInit(void);
/// Draws the image from the previous and the current samples into `*image` (no reference
/// held for the caller), then keeps the current samples as the previous ones. A drawing from
/// the same sample arrays with the same settings as the last one answers the image already
/// made (the node keeps a reference on its last image until the next one or its release).
/// Samples without a sample array change nothing.
void zem_audio_image_waveform2__nodeInstanceEvent(void **instance, ZemAudioSamples samples, ZemColor fillColor,
                                                  ZemColor lineColor, ZemInteger height, ZemReal syncAmplitude,
                                                  ZemReal syncCenter, ZemBoolean attenuateEnds, ZemImage *image);
/// Releases the kept samples; the record itself goes with its last release.
void zem_audio_image_waveform2__nodeInstanceFini(void **instance);

#ifdef __cplusplus
}
#endif
