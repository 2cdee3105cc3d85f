// The list of ZemAudioInputDevice items (see type/list/ZemList.h).
#pragma once

#include "type/ZemAudioInputDevice.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemAudioInputDevice)
ZEM_LIST_DECLARE_ORDER(ZemAudioInputDevice)
