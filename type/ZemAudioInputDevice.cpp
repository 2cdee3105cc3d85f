/*
 * Generates the ZemAudioInputDevice functions from the shared device templates, with "input" as
 * the summary word, beside its module description.
 */
#include "type/ZemAudioInputDevice.h"

#include "type/ZemAudioDevice_internal.h"

const char *ZemAudioInputDevice__moduleDetails =
    "{ \"title\" : \"Audio Input Device\", \"description\" : \"Information about an audio input device.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"ZemInteger\", \"ZemText\" ] }";

ZEM_AUDIO_DEVICE_DEFINE(ZemAudioInputDevice, "input")
