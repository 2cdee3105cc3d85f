// The list of ZemAudioInputDevice items: the list template with the ownership group own.
#include "type/list/ZemList_ZemAudioInputDevice.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemAudioInputDevice, own)
ZEM_LIST_DEFINE_ORDER(ZemAudioInputDevice)
