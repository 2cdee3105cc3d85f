/**
 * How a layer or object is blended over what lies behind it: 27 modes, 0 normal to 26
 * power, written as keywords ("normal", "multiply", "darker-components", ...). Reading also
 * accepts "darker-component" (2) and "lighter-component" (7); an unknown keyword reads as
 * normal. A value outside 0..26 writes the empty keyword and the empty summary. No equality
 * or order. See type/ZemEnumeration.h for the shared contract.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemBlendMode;
enum {
    ZemBlendMode_Normal = 0,
    ZemBlendMode_Multiply,
    ZemBlendMode_DarkerComponents,
    ZemBlendMode_DarkerColor,
    ZemBlendMode_LinearBurn,
    ZemBlendMode_ColorBurn,
    ZemBlendMode_Screen,
    ZemBlendMode_LighterComponents,
    ZemBlendMode_LighterColor,
    ZemBlendMode_LinearDodge,
    ZemBlendMode_ColorDodge,
    ZemBlendMode_Overlay,
    ZemBlendMode_SoftLight,
    ZemBlendMode_HardLight,
    ZemBlendMode_VividLight,
    ZemBlendMode_LinearLight,
    ZemBlendMode_PinLight,
    ZemBlendMode_HardMix,
    ZemBlendMode_Difference,
    ZemBlendMode_Exclusion,
    ZemBlendMode_Subtract,
    ZemBlendMode_Divide,
    ZemBlendMode_Hue,
    ZemBlendMode_Saturation,
    ZemBlendMode_Color,
    ZemBlendMode_Luminosity,
    ZemBlendMode_Power,
};

extern const char *ZemBlendMode__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemBlendMode)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemBlendMode)

#ifdef __cplusplus
}
#endif
