// The list of ZemAudioSamples items (see type/list/ZemList.h).
#pragma once

#include "type/ZemAudioSamples.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemAudioSamples)
