/*
 * Tracks one pointer from samples of position and pressed state, turning each change into a move,
 * press, click, release or drag, and converts that record to and from JSON and text. The update
 * compares the sample with what the record still holds from the previous call, so the samples of
 * one pointer must arrive in time order and go to the same record. Press times and ages come from
 * one clock, which a process-wide hook can replace. Equality is tolerant while the sort order is
 * exact, so two records can be equal and still sort one before the other.
 */
#include "type/ZemInteraction.h"

#include <json-c/json.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ZemHeap.h"
#include "type/ZemInteraction_internal.h"
#include "type/ZemReal.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemInteraction.h"

namespace {

// The update's constants, in composition units and seconds.
const float dragSlop = 0.08f;    // distance from the origin that starts a drag at once
const float smallSlop = 0.001f;  // distance that starts a drag once the press is old
const double dragDelay = 0.2;    // age of a press after which the small slop applies
const double clickTime = 0.2;    // press-to-release time that makes a click
// Measured from press to press, not from release to press; a gap of exactly 0.5 already starts a
// new count.
const double doubleClickInterval = 0.5;

std::atomic<double (*)()> interactionClock{nullptr};

double now()
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces the clock in between.
    double (*c)() = interactionClock.load();
    return c ? c() : ZemLogGetTime();
}

/// -1, 0 or 1, with NaN after every number and equal to itself, so that the order stays a
/// strict weak order whatever the values.
int compare(double a, double b)
{
    // Plain < would make NaN tie with every number: 1 and 2 would both tie with NaN yet differ
    // from each other, which breaks sorting. Here compare(NaN, 1) is 1 and compare(NaN, NaN) is 0.
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

namespace zem::internal {
void setInteractionClock(double (*now)())
{
    interactionClock = now;
}
}  // namespace zem::internal

extern "C" {

const char *ZemInteraction__moduleDetails =
    "{\"title\":\"UI Interaction\",\"description\":\"Stores information about a UI device's input.\","
    "\"keywords\":[\"gui\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZemBoolean\",\"ZemList_ZemInteraction\","
    "\"ZemReal\",\"ZemText\",\"ZemUuid\",\"ZemPoint2d\",\"ZemInteractionType\"]}";

ZemInteraction ZemInteraction_makeFromJson(json_object *js)
{
    ZemInteraction i = {};
    json_object *o = nullptr;
    // Two reads of the same JSON without a uuid give records with different identities. The value
    // in o is borrowed from js and must not be put.
    i.uuid = json_object_object_get_ex(js, "uuid", &o) ? ZemUuid_makeFromJson(o) : ZemUuid_make();
    if (json_object_object_get_ex(js, "position", &o))
        i.position = ZemPoint2d_makeFromJson(o);
    if (json_object_object_get_ex(js, "isPressed", &o))
        i.isPressed = json_object_get_boolean(o);
    if (json_object_object_get_ex(js, "type", &o))
        i.type = ZemInteractionType_makeFromJson(o);
    if (json_object_object_get_ex(js, "origin", &o))
        i.origin = ZemPoint2d_makeFromJson(o);
    // Absence is written as -1 because the zeroed record would otherwise claim a press at time 0.
    i.timestamp = json_object_object_get_ex(js, "timestamp", &o) ? json_object_get_double(o) : -1;
    if (json_object_object_get_ex(js, "clickCount", &o))
        i.clickCount = ZemInteger_makeFromJson(o);
    return i;
}

json_object *ZemInteraction_getJson(ZemInteraction value)
{
    // Each add hands the child over to js, so a single put of js frees the whole tree. The keys
    // must match those that makeFromJson reads.
    json_object *js = json_object_new_object();
    json_object_object_add(js, "uuid", ZemUuid_getJson(value.uuid));
    json_object_object_add(js, "position", ZemPoint2d_getJson(value.position));
    json_object_object_add(js, "isPressed", json_object_new_boolean(value.isPressed));
    json_object_object_add(js, "type", ZemInteractionType_getJson(value.type));
    json_object_object_add(js, "origin", ZemPoint2d_getJson(value.origin));
    json_object_object_add(js, "timestamp", json_object_new_double(value.timestamp));
    json_object_object_add(js, "clickCount", ZemInteger_getJson(value.clickCount));
    return js;
}

char *ZemInteraction_getSummary(ZemInteraction value)
{
    char *type = ZemInteractionType_getSummary(value.type);
    // The type text is separate heap memory and is freed only after it has been formatted. The
    // cast makes the count match %lli however int64_t is defined on the platform.
    char *summary = ZemText_format(
        "<div>Type: %s</div><div>Position: %.2f, %.2f</div><div>Is Pressed: %s</div><div>Click Count: %lli</div>", type,
        value.position.x, value.position.y, value.isPressed ? "Yes" : "No", (long long)value.clickCount);
    free(type);
    return summary;
}

ZemInteraction ZemInteraction_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemInteraction>(text, ZemInteraction_makeFromJson);
}

char *ZemInteraction_getString(ZemInteraction value)
{
    return zem::internal::jsonText(value, ZemInteraction_getJson);
}

void ZemInteraction_retain(ZemInteraction) {}
void ZemInteraction_release(ZemInteraction) {}

bool ZemInteraction_areEqual(ZemInteraction a, ZemInteraction b)
{
    return ZemPoint2d_areEqual(a.position, b.position) && ZemBoolean_areEqual(a.isPressed, b.isPressed) &&
           a.type == b.type && ZemPoint2d_areEqual(a.origin, b.origin) && ZemReal_areEqual(a.timestamp, b.timestamp);
}

bool ZemInteraction_isLessThan(ZemInteraction a, ZemInteraction b)
{
    // Array order is the precedence: the first non-zero step decides. With equal x and y of 1
    // against 2, the steps begin 0, -1 and the answer is true. The uuid comes last, to separate
    // records that tie on everything else.
    const int steps[] = {
        compare(a.position.x, b.position.x),
        compare(a.position.y, b.position.y),
        compare(a.isPressed, b.isPressed),
        compare(a.type, b.type),
        compare(a.origin.x, b.origin.x),
        compare(a.origin.y, b.origin.y),
        compare(a.timestamp, b.timestamp),
        compare((double)a.clickCount, (double)b.clickCount),
        memcmp(a.uuid.bytes, b.uuid.bytes, sizeof a.uuid.bytes),
    };
    for (int s : steps)
        if (s != 0)
            return s < 0;
    return false;
}

bool ZemInteraction_update(ZemPoint2d position, ZemBoolean isPressed, ZemInteraction *interaction)
{
    if (!interaction)
        return false;
    ZemInteraction &i = *interaction;
    const bool pressed = isPressed != 0;
    // The old values are saved first because the steps below overwrite type and clickCount before
    // the press and release branches need them.
    const ZemInteractionType oldType = i.type;
    const ZemInteger oldCount = i.clickCount;
    const double oldTimestamp = i.timestamp;
    const bool wasPressed = i.isPressed;
    bool changed = false;

    i.type = ZemInteractionType_None;
    bool decided = false;
    if (pressed && wasPressed) {
        // Once started, a drag continues without another distance test, so a pointer held still
        // during a drag reports Drag and a change on each update.
        if (oldType == ZemInteractionType_DragStart || oldType == ZemInteractionType_Drag) {
            i.type = ZemInteractionType_Drag;
            decided = true;
        } else {
            // Measured from the press origin, not the last position, so slow movement adds up. A
            // shift of 0.05 is only a move at 0.1 s after the press but starts a drag at 0.3 s.
            const float dx = i.origin.x - position.x, dy = i.origin.y - position.y;
            const float d = std::fabs(std::sqrt(dx * dx + dy * dy));
            if (d > dragSlop || (now() - oldTimestamp > dragDelay && d > smallSlop)) {
                i.type = ZemInteractionType_DragStart;
                decided = true;
            }
        }
    }
    if (!decided && !ZemPoint2d_areEqual(position, i.position))
        i.type = ZemInteractionType_Move;
    if (i.type == ZemInteractionType_Drag || i.type == ZemInteractionType_DragStart ||
        i.type == ZemInteractionType_Move) {
        i.position = position;
        i.clickCount = 0;
        changed = true;
    }
    // Without a press or release the classification above is final; otherwise its type is replaced
    // below, while the new position stays.
    if (pressed == wasPressed)
        return changed;
    if (pressed) {
        const double t = now();
        i.type = ZemInteractionType_Press;
        i.origin = position;
        i.timestamp = t;
        // Uses the saved count, since a move in this same update has just zeroed the field.
        // Presses at 10.0, 10.3 and 11.0 s without moves between them count 1, 2, then 1, because
        // the last gap is 0.7 s.
        i.clickCount = (oldCount < 1 || t - oldTimestamp < doubleClickInterval) ? oldCount + 1 : 1;
    } else if (oldType == ZemInteractionType_DragStart || oldType == ZemInteractionType_Drag) {
        i.type = ZemInteractionType_DragFinish;
        i.clickCount = 0;
    } else {
        // Restores the count that a move within this same update cleared, so a click reports how
        // many presses led to it.
        i.clickCount = oldCount;
        i.type = now() - i.timestamp < clickTime ? ZemInteractionType_Click : ZemInteractionType_Release;
    }
    i.isPressed = pressed;
    return true;
}

double ZemMouseUtility_getDoubleClickInterval(void)
{
    return doubleClickInterval;
}
}
