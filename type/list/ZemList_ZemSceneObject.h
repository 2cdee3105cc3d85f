// The list of ZemSceneObject items (see type/list/ZemList.h). Items are held with
// ZemSceneObject_retain and ZemSceneObject_release.
#pragma once

#include "type/ZemSceneObject.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemSceneObject)
