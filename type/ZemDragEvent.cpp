/*
 * Builds, converts and compares file drag events, delegating each field to the functions of its
 * own type. Making an event or reading one from JSON takes no reference on the URL list, so code
 * that keeps the event must retain it and later release it.
 */
#include "type/ZemDragEvent.h"

#include <json-c/json.h>

#include <cstdlib>

#include "platform/ZemHeap.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemUrl.h"

extern "C" {

const char *ZemDragEvent__moduleDetails =
    "{\"title\":\"Drag Event\",\"description\":\"Information about an in-progress or completed file drag.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZemPoint2d\",\"ZemUrl\",\"ZemList_ZemUrl\"]}";

ZemDragEvent ZemDragEvent_make(ZemList_ZemUrl urls, ZemPoint2d position)
{
    // The empty initialiser zeroes the reserved bytes, which the assignments below do not touch.
    ZemDragEvent event = {};
    event.position = position;
    event.urls = urls;
    return event;
}

ZemDragEvent ZemDragEvent_makeFromJson(json_object *js)
{
    json_object *o = nullptr;
    ZemPoint2d position =
        json_object_object_get_ex(js, "position", &o) ? ZemPoint2d_makeFromJson(o) : ZemPoint2d_make(0, 0);
    ZemList_ZemUrl urls = json_object_object_get_ex(js, "urls", &o) ? ZemList_ZemUrl_makeFromJson(o) : nullptr;
    return ZemDragEvent_make(urls, position);
}

json_object *ZemDragEvent_getJson(ZemDragEvent event)
{
    json_object *js = json_object_new_object();
    // The add call takes over the new child, so putting the outer object frees everything.
    json_object_object_add(js, "position", ZemPoint2d_getJson(event.position));
    // Leaving the key out lets a null list read back as null.
    if (event.urls)
        json_object_object_add(js, "urls", ZemList_ZemUrl_getJson(event.urls));
    return js;
}

char *ZemDragEvent_getSummary(ZemDragEvent event)
{
    char *urls = ZemList_ZemUrl_getSummary(event.urls);
    // A null text must not reach %s, hence the empty substitute; free accepts null.
    char *summary = ZemText_format("%g,%g<br>%s", event.position.x, event.position.y, urls ? urls : "");
    free(urls);
    return summary;
}

bool ZemDragEvent_areEqual(ZemDragEvent a, ZemDragEvent b)
{
    return ZemPoint2d_areEqual(a.position, b.position) && ZemList_ZemUrl_areEqual(a.urls, b.urls);
}

bool ZemDragEvent_isLessThan(ZemDragEvent a, ZemDragEvent b)
{
    if (ZemPoint2d_isLessThan(a.position, b.position))
        return true;
    // Without this reverse test, an event with the greater position could still sort first by its
    // list.
    if (ZemPoint2d_isLessThan(b.position, a.position))
        return false;
    return ZemList_ZemUrl_isLessThan(a.urls, b.urls);
}

ZemDragEvent ZemDragEvent_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemDragEvent>(text, ZemDragEvent_makeFromJson);
}

char *ZemDragEvent_getString(ZemDragEvent event)
{
    return zem::internal::jsonText(event, ZemDragEvent_getJson);
}

void ZemDragEvent_retain(ZemDragEvent event)
{
    ZemRetain(event.urls);
}

void ZemDragEvent_release(ZemDragEvent event)
{
    ZemRelease(event.urls);
}
}
