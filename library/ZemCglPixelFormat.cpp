/*
 * Turns CGL pixel format attribute numbers and renderer IDs into readable text, and logs how two
 * pixel formats differ. Two constant tables map numbers to names through one shared lookup, and a
 * number with no row falls back to formatted "unknown" text. The difference log walks a fixed list
 * of attributes, reads each from both formats through the describe function and names it through
 * the attribute table. There is no mutable shared state, so the functions need no particular call
 * order.
 */
#include "library/ZemCglPixelFormat.h"

#include "platform/ZemHeap.h"
#include "type/ZemText.h"

#include <cstdlib>
#include <cstring>

const char *ZemCglPixelFormat__moduleDetails = "{\"title\":\"ZemCglPixelFormat\"}";

namespace {

struct Named {
    int value;
    const char *text;
};

const Named kAttributes[] = {
    {1, "kCGLPFAAllRenderers"},
    {3, "kCGLPFATripleBuffer"},
    {5, "kCGLPFADoubleBuffer"},
    {6, "kCGLPFAStereo"},
    {7, "kCGLPFAAuxBuffers"},
    {8, "kCGLPFAColorSize"},
    {11, "kCGLPFAAlphaSize"},
    {12, "kCGLPFADepthSize"},
    {13, "kCGLPFAStencilSize"},
    {14, "kCGLPFAAccumSize"},
    {51, "kCGLPFAMinimumPolicy"},
    {52, "kCGLPFAMaximumPolicy"},
    {53, "kCGLPFAOffScreen"},
    {54, "kCGLPFAFullScreen"},
    {55, "kCGLPFASampleBuffers"},
    {56, "kCGLPFASamples"},
    {57, "kCGLPFAAuxDepthStencil"},
    {58, "kCGLPFAColorFloat"},
    {59, "kCGLPFAMultisample"},
    {60, "kCGLPFASupersample"},
    {61, "kCGLPFASampleAlpha"},
    {70, "kCGLPFARendererID"},
    {71, "kCGLPFASingleRenderer"},
    {72, "kCGLPFANoRecovery"},
    {73, "kCGLPFAAccelerated"},
    {74, "kCGLPFAClosestPolicy"},
    {75, "kCGLPFARobust"},
    {76, "kCGLPFABackingStore"},
    {77, "kCGLPFABackingVolatile"},
    {78, "kCGLPFAMPSafe"},
    {80, "kCGLPFAWindow"},
    {81, "kCGLPFAMultiScreen"},
    {83, "kCGLPFACompliant"},
    {84, "kCGLPFADisplayMask"},
    {90, "kCGLPFAPBuffer"},
    {91, "kCGLPFARemotePBuffer"},
    {96, "kCGLPFAAllowOfflineRenderers"},
    {97, "kCGLPFAAcceleratedCompute"},
    {99, "kCGLPFAOpenGLProfile"},
    {101, "kCGLPFASupportsAutomaticGraphicsSwitching"},
    {128, "kCGLPFAVirtualScreenCount"},
};

/// The attributes compared, in the order the comparison logs them.
const int kCompared[] = {1,  3,  5,  8,  11, 12,  13, 51, 52, 55, 56, 58, 59, 60, 61, 70, 72, 73, 74, 76,
                         77, 84, 96, 97, 99, 101, 7,  14, 57, 6,  53, 80, 83, 90, 91, 71, 75, 78, 81, 54};

// Keys are matched after masking, so a new key must have no bits outside kRendererIdMatchingMask
// or its row can never be found.
const Named kRenderers[] = {
    {0x20400, "Apple Software Renderer (GenericFloat)"},
    {0x20600, "Apple Software Renderer (AppleSW)"},
    {0x21000, "ATI Rage 128"},
    {0x21200, "ATI Radeon"},
    {0x21400, "ATI Rage Pro"},
    {0x21600, "ATI Radeon 8500"},
    {0x21800, "ATI Radeon 9700"},
    {0x21900, "ATI Radeon X1xxx"},
    {0x21A00, "ATI Radeon HD 2xxx/4xxx"},
    {0x21B00, "ATI Radeon HD 5xxx/6xxx"},
    {0x21C00, "ATI Radeon HD 7xxx"},
    {0x21D00, "AMD Radeon X5000"},
    {0x21E00, "AMD Radeon X6000"},
    {0x22000, "NVIDIA GeForce 2MX/4MX"},
    {0x22200, "NVIDIA GeForce 3/4Ti"},
    {0x22400, "NVIDIA GeForce 5xxx/6xxx/7xxx or Quadro FX 4500"},
    {0x22600, "NVIDIA GeForce 8xxx/9xxx/1xx/2xx/3xx or Quadro 4800"},
    {0x22700, "NVIDIA GeForce 6xx or Quadro 4000/K5000"},
    {0x23000, "VTBladeXP2"},
    {0x24000, "Intel GMA 950"},
    {0x24200, "Intel X3100"},
    {0x24300, "Intel HD 3000"},
    {0x24400, "Intel HD 4000"},
    {0x24500, "Intel HD 5000 (Iris)"},
    {0x40000, "Mesa 3DFX"},
};

// Clears the low byte, bits 15 and 16, and everything from bit 24 up, so IDs that differ only
// there share one row: 0x1024502 becomes 0x24500.
constexpr int kRendererIdMatchingMask = 0xFE7F00;

// Scans in table order and returns the first match, so rows may have gaps and need no sorting. The
// result points at static text and must not be freed; null means no row matched.
template <size_t N>
const char *lookUp(const Named (&table)[N], int value)
{
    for (const Named &row : table)
        if (row.value == value)
            return row.text;
    return nullptr;
}

}  // namespace

extern "C" {

// Both paths return heap text that the caller frees, which is why the static table name is
// duplicated.
char *ZemCglPixelFormat_getAttributeText(int attribute)
{
    if (const char *text = lookUp(kAttributes, attribute))
        return strdup(text);
    return ZemText_format("unknown (%d)", attribute);
}

bool ZemCglPixelFormat_describe(ZemGlPixelFormatObj pixelFormat, int attribute, int *value)
{
    // A null format fails before `value` is written, so the caller's variable keeps its old
    // content.
    if (!pixelFormat)
        return false;
    int v = 0;
    switch (attribute) {
    case 12: v = pixelFormat->hasDepthBuffer ? 24 : 0; break;  // depth size
    case 55: v = pixelFormat->isMultisampled ? 1 : 0; break;   // sample buffers
    case 56: v = pixelFormat->isMultisampled ? 4 : 0; break;   // samples
    case 59: v = pixelFormat->isMultisampled ? 1 : 0; break;   // multisample
    case 84: v = pixelFormat->displayMask; break;              // display mask
    // Other attributes succeed with 0, so they compare equal for any two non-null formats.
    default: break;
    }
    *value = v;
    return true;
}

// If only `a` is multisampled, and nothing else differs, this logs sample buffers 1 vs 0, samples
// 4 vs 0 and multisample 1 vs 0, in that order.
void ZemCglPixelFormat_logDiff(ZemGlPixelFormatObj a, ZemGlPixelFormatObj b)
{
    ZemUserLog("CGLPixelFormat differences:");
    bool differed = false;
    for (int attribute : kCompared) {
        char *text = ZemCglPixelFormat_getAttributeText(attribute);
        int va = 0, vb = 0;
        if (!ZemCglPixelFormat_describe(a, attribute, &va) || !ZemCglPixelFormat_describe(b, attribute, &vb)) {
            ZemUserLog("\tError retrieving PFA %s: %s", text, "invalid pixel format");
        } else if (va != vb) {
            ZemUserLog("\t%30s: %d vs %d", text, va, vb);
            differed = true;
        }
        // The name is allocated anew for each attribute, so it is freed on every pass, whichever
        // branch ran.
        free(text);
    }
    if (!differed)
        ZemUserLog("\t(none)");
}

char *ZemCglRenderer_getText(int rendererId)
{
    const int masked = rendererId & kRendererIdMatchingMask;
    if (const char *text = lookUp(kRenderers, masked))
        return strdup(text);
    // Shows the masked ID rather than the one passed in: 0x25001 gives "unknown (0x25000)".
    return ZemText_format("unknown (0x%x)", masked);
}

}  // extern "C"
