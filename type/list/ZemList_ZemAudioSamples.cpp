// The list of ZemAudioSamples items: the list template with the ownership group own.
#include "type/list/ZemList_ZemAudioSamples.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemAudioSamples, own)
