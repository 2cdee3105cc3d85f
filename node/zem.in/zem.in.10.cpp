/*
 * Forwards ten published inputs to their outputs, each value together with its event flag. One
 * macro holds the rule for a port, and the event function applies it to the ports one after
 * another, with no state shared between them.
 */
#include "node/zem.in/zem.in.10.h"

const char *
    zem_in_10_time_width_height_FillColor_SizeFeedback_X_Y_SizeLine_HueShift_Device_ZemReal_ZemInteger_ZemInteger_ZemColor_ZemReal_ZemReal_ZemReal_ZemReal_ZemReal_ZemInteger__moduleDetails =
        "{}";

// Builds the parameter names by token pasting, so they must follow the pattern: ZEM_PASS(width)
// tests widthEvent, then writes *widthOut and *widthOutEvent. It sets flags but does not clear
// them, so a caller that reuses its flags must reset them before the call.
#define ZEM_PASS(name)                                                                                                 \
    if (name##Event) {                                                                                                 \
        *name##Out = name;                                                                                             \
        *name##OutEvent = true;                                                                                        \
    }

void zem_in_10_time_width_height_FillColor_SizeFeedback_X_Y_SizeLine_HueShift_Device_ZemReal_ZemInteger_ZemInteger_ZemColor_ZemReal_ZemReal_ZemReal_ZemReal_ZemReal_ZemInteger__nodeEvent(
    ZemReal time, bool timeEvent, ZemInteger width, bool widthEvent, ZemInteger height, bool heightEvent,
    ZemColor FillColor, bool FillColorEvent, ZemReal SizeFeedback, bool SizeFeedbackEvent, ZemReal X, bool XEvent,
    ZemReal Y, bool YEvent, ZemReal SizeLine, bool SizeLineEvent, ZemReal HueShift, bool HueShiftEvent,
    ZemInteger Device, bool DeviceEvent, ZemReal *timeOut, bool *timeOutEvent, ZemInteger *widthOut,
    bool *widthOutEvent, ZemInteger *heightOut, bool *heightOutEvent, ZemColor *FillColorOut, bool *FillColorOutEvent,
    ZemReal *SizeFeedbackOut, bool *SizeFeedbackOutEvent, ZemReal *XOut, bool *XOutEvent, ZemReal *YOut,
    bool *YOutEvent, ZemReal *SizeLineOut, bool *SizeLineOutEvent, ZemReal *HueShiftOut, bool *HueShiftOutEvent,
    ZemInteger *DeviceOut, bool *DeviceOutEvent)
{
    // Output pointers are written unchecked, so a port with an event needs both of them valid.
    ZEM_PASS(time)
    ZEM_PASS(width)
    ZEM_PASS(height)
    ZEM_PASS(FillColor)
    ZEM_PASS(SizeFeedback)
    ZEM_PASS(X)
    ZEM_PASS(Y)
    ZEM_PASS(SizeLine)
    ZEM_PASS(HueShift)
    ZEM_PASS(Device)
}

#undef ZEM_PASS
