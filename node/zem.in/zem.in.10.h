/**
 * The published-input node class of the composition (node PublishedInputs): a door that
 * copies each of its ten inputs that has an event to the output of the same name followed
 * by "Out". Stateless.
 *
 * (The file takes the class's short name: its full name, with the ten port names and types,
 * is longer than some file systems allow.)
 */
#pragma once

#include <stdbool.h>

#include "type/ZemColor.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *
    zem_in_10_time_width_height_FillColor_SizeFeedback_X_Y_SizeLine_HueShift_Device_ZemReal_ZemInteger_ZemInteger_ZemColor_ZemReal_ZemReal_ZemReal_ZemReal_ZemReal_ZemInteger__moduleDetails;

/// For each input in port order that has an event: its output := the value (lent; the
/// caller retains what it stores) and the output's event := true. Outputs of inputs without
/// an event are left untouched, value and event.
void zem_in_10_time_width_height_FillColor_SizeFeedback_X_Y_SizeLine_HueShift_Device_ZemReal_ZemInteger_ZemInteger_ZemColor_ZemReal_ZemReal_ZemReal_ZemReal_ZemReal_ZemInteger__nodeEvent(
    ZemReal time, bool timeEvent, ZemInteger width, bool widthEvent, ZemInteger height, bool heightEvent,
    ZemColor FillColor, bool FillColorEvent, ZemReal SizeFeedback, bool SizeFeedbackEvent, ZemReal X, bool XEvent,
    ZemReal Y, bool YEvent, ZemReal SizeLine, bool SizeLineEvent, ZemReal HueShift, bool HueShiftEvent,
    ZemInteger Device, bool DeviceEvent, ZemReal *timeOut, bool *timeOutEvent, ZemInteger *widthOut,
    bool *widthOutEvent, ZemInteger *heightOut, bool *heightOutEvent, ZemColor *FillColorOut, bool *FillColorOutEvent,
    ZemReal *SizeFeedbackOut, bool *SizeFeedbackOutEvent, ZemReal *XOut, bool *XOutEvent, ZemReal *YOut,
    bool *YOutEvent, ZemReal *SizeLineOut, bool *SizeLineOutEvent, ZemReal *HueShiftOut, bool *HueShiftOutEvent,
    ZemInteger *DeviceOut, bool *DeviceOutEvent);

#ifdef __cplusplus
}
#endif
