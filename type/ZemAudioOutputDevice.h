/**
 * Audio output-device descriptions: the twin of ZemAudioInputDevice (see
 * type/ZemAudioInputDevice.h), with "output" for "input" in its summaries and its channel
 * count counting output channels.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include "type/ZemAudioInputDevice.h"

ZEM_AUDIO_DEVICE_DECLARE(ZemAudioOutputDevice)
