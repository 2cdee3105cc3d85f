// Shared by the test stand-ins of the stateful node classes.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/// A new unretained image of the given size that needs no GL (a client-owned texture name
/// that is never drawn). Null for a size of 0.
ZemImage zemStandIn_makeImage(uint64_t pixelsWide, uint64_t pixelsHigh);
/// How many stand-in images are alive.
int64_t zemStandIn_liveImages(void);

// ---- the audio receive stand-in's fake audio source ----
struct ZemList_ZemAudioSamples_struct;
/// Plays the audio thread: calls the subscribed trigger function with `channels` (nothing
/// when none is subscribed); a trigger stop waits for a firing in progress, as the real
/// trigger sets do. Answers whether a trigger was called.
bool zemStandIn_fireAudio(struct ZemList_ZemAudioSamples_struct *channels);
/// Counters of the class calls, for tests.
typedef struct {
    int starts, stops, moves, events;
    int64_t deviceId;  ///< id of the device in use
} ZemStandInReceiveCounts;
ZemStandInReceiveCounts zemStandIn_receiveCounts(void);

/// The hue shift of the colour-adjust stand-in's last event.
double zemStandIn_lastHueShift(void);

#ifdef __cplusplus
}
#endif
