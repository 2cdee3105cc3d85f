/**
 * One requested change to a graphics window: its title, full screen, position, size,
 * aspect ratio (or its reset), resizability, cursor, an interaction, or its level. A list
 * of them goes to the window, which applies them in order.
 *
 * A record passed by value; the kind's value shares one storage, and storage the kind does
 * not use is zero. Retain and release do nothing: the title text and the screen's name
 * inside a property are neither retained nor released by them. Pure values; any thread.
 */
#pragma once

#include <stdint.h>

#include "type/ZemBoolean.h"
#include "type/ZemCoordinateUnit.h"
#include "type/ZemCursor.h"
#include "type/ZemInteger.h"
#include "type/ZemInteraction.h"
#include "type/ZemReal.h"
#include "type/ZemScreen.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemWindowLevel;
enum {
    ZemWindowLevel_Background = 0,
    ZemWindowLevel_Normal = 1,
    ZemWindowLevel_Floating = 2,
};

typedef int32_t ZemWindowPropertyType;
enum {
    ZemWindowProperty_Unknown = -1,
    ZemWindowProperty_Title = 0,
    ZemWindowProperty_FullScreen = 1,
    ZemWindowProperty_Position = 2,
    ZemWindowProperty_Size = 3,
    ZemWindowProperty_AspectRatio = 4,
    ZemWindowProperty_AspectRatioReset = 5,
    ZemWindowProperty_Resizable = 6,
    ZemWindowProperty_Cursor = 7,
    ZemWindowProperty_Interaction = 8,
    ZemWindowProperty_Level = 9,
};

typedef struct {
    ZemWindowPropertyType type;  ///< the kind, -1 for none known
    ZemCoordinateUnit unit;      ///< unit of position and size; read and kept for every kind
    union {
        ZemText title;  ///< 0
        struct {
            ZemBoolean fullScreen;
            ZemScreen screen;
        };  ///< 1
        struct {
            ZemInteger left, top;
        };  ///< 2
        struct {
            ZemInteger width, height;
        };                           ///< 3
        ZemReal aspectRatio;         ///< 4
        ZemBoolean resizable;        ///< 6
        ZemCursor cursor;            ///< 7
        ZemInteraction interaction;  ///< 8
        ZemWindowLevel level;        ///< 9
    };
} ZemWindowProperty;

struct ZemList_ZemWindowProperty_struct;
typedef struct ZemList_ZemWindowProperty_struct *ZemList_ZemWindowProperty;

extern const char *ZemWindowProperty__moduleDetails;

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type (a plain value: retain and release
/// do nothing):
/// - `ZemWindowProperty_makeFromJson`: "unit" when present (else points); then the first
///  present key of "title", "fullScreen" (with "screen"), "left" (with "top"), "width" (with
///  "height"), "aspectRatio", "aspectRatioReset" (its value unread), "resizable", "cursor",
///  "interaction", "level" (low 32 bits) decides the kind; none of them gives kind -1.
///  Missing companions read 0. `js` is borrowed and may be null.
/// - `ZemWindowProperty_getJson`: a new object the caller puts, with the kind's keys; the unit
///  only for position and size; {} for kind -1.
/// - `ZemWindowProperty_getSummary`: one line for people, new plain heap text that the caller
///  frees.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemWindowProperty)

/// A new list of the items of `list` whose kind is `type`, in order (null reads as empty).
ZemList_ZemWindowProperty ZemWindowProperty_getPropertiesWithType(ZemList_ZemWindowProperty list,
                                                                  ZemWindowPropertyType type);

/// "Background", "Normal", "Floating", or "Unknown"; a constant the caller does not free.
const char *ZemWindowLevel_getLabel(ZemWindowLevel level);

#ifdef __cplusplus
}
#endif
