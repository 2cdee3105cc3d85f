/*
 * Holds the output-device module description and has one shared macro, given the word "output",
 * define the type's functions.
 */
#include "type/ZemAudioOutputDevice.h"

#include "type/ZemAudioDevice_internal.h"

const char *ZemAudioOutputDevice__moduleDetails =
    "{ \"title\" : \"Audio Output Device\", \"description\" : \"Information about an audio output device.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"ZemInteger\", \"ZemText\" ] }";

ZEM_AUDIO_DEVICE_DEFINE(ZemAudioOutputDevice, "output")
