/**
 * Screens as port values: a description that picks a display by role (the screen with the
 * active window, the primary screen, a secondary screen, a given id, the first screen whose
 * name contains a text), or a realised description of one connected display with its name,
 * position, size and resolution. The screen library (library/ZemScreenCommon.h) lists the
 * displays and realises descriptions.
 *
 * Only `name` is a heap value: retain and release retain and release it (null-tolerant).
 * A screen made by an operation holds an unretained name, as every new text is.
 *
 * Pure values; every function may run on any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemInteger.h"
#include "type/ZemPoint2d.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef int32_t ZemScreenType;
enum {
    ZemScreenType_Active = 0,     ///< "active": the screen that holds the active window
    ZemScreenType_Primary = 1,    ///< "primary": the primary screen
    ZemScreenType_Secondary = 2,  ///< "secondary": the second connected display
    ZemScreenType_MatchId = 3,    ///< "match-id": the display with the given id
    ZemScreenType_MatchName = 4,  ///< "match-name": the first display whose name contains the text
};

typedef struct {
    ZemScreenType type;                     ///< how the description picks a screen; realised screens are match-id
    ZemInteger id;                          ///< the display's id; -1 = not set
    int64_t glDisplayMask;                  ///< 1 << the display's position in the list; -1 = none
    ZemText name;                           ///< the display's name, or the text to match
    bool isRealized;                        ///< the fields below describe a connected display
    ZemPoint2d topLeft;                     ///< top-left corner, points, origin at the primary's top-left, y down
    ZemInteger width, height;               ///< size in points
    ZemInteger dpiHorizontal, dpiVertical;  ///< pixels per point times 72 (always equal)
} ZemScreen;

struct ZemList_ZemScreen_struct;
typedef struct ZemList_ZemScreen_struct *ZemList_ZemScreen;

extern const char *ZemScreen__moduleDetails;

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemScreen_makeFromJson`: "type" by keyword (missing or unknown: active); "id" (-1 when
///  missing); "name" (a non-string gives null, a missing key ""; a new unretained text). Not
///  realised; mask -1; the rest 0. `js` is borrowed and may be null.
/// - `ZemScreen_getJson`: a new object the caller puts, with "type", plus "id" for match-id
///  or "name" for match-name (a null name as JSON null).
/// - `ZemScreen_getSummary`: new plain heap text (the caller frees it): the realised screen's
///  name, size and DPI, or what the description picks.
/// - `ZemScreen_retain`, `ZemScreen_release`: a reference on the name; null-tolerant.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemScreen)

/// Ids, names (`ZemText_areEqual`), realised flags, top-left points, sizes and DPIs are
/// equal; the type and the mask are not compared.
bool ZemScreen_areEqual(ZemScreen a, ZemScreen b);
/// a's id < b's id.
bool ZemScreen_isLessThan(ZemScreen a, ZemScreen b);

/// The keyword of a screen type ("active" for values outside the table). Borrowed constant.
const char *ZemScreenType_getKeyword(ZemScreenType type);

#ifdef __cplusplus
}
#endif
