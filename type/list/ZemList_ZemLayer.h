/**
 * The list of ZemLayer items (see type/list/ZemList.h). A layer is a scene object
 * (type/ZemSceneObject.h), so the list holds scene-object pointers, kept alive with
 * ZemRetain and ZemRelease on them directly. The items' forms are the layer module's
 * (type/ZemLayer.h).
 */
#pragma once

#include "type/ZemLayer.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemLayer)
