// The list of ZemAudioOutputDevice items: the list template with the ownership group own.
#include "type/list/ZemList_ZemAudioOutputDevice.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemAudioOutputDevice, own)
ZEM_LIST_DEFINE_ORDER(ZemAudioOutputDevice)
