// The list of ZemAudioOutputDevice items (see type/list/ZemList.h).
#pragma once

#include "type/ZemAudioOutputDevice.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemAudioOutputDevice)
ZEM_LIST_DECLARE_ORDER(ZemAudioOutputDevice)
