// What the text layout and the text images share: which font sizes the layout can honour.
#pragma once

namespace zem::internal {

/// Pixels per point that a layout at `backingScaleFactor` runs at: the factor itself, or 1
/// when it is not a positive finite number.
double textLayoutScale(double backingScaleFactor);

/// Whether text in a font of `pointSize` points can be laid out at `layoutScale` pixels per
/// point. Sizes below 0.00001 points (0 included) are no text and answer false silently;
/// negative, non-finite and larger sizes than the text system's fonts hold (65536 pixels or
/// more) answer false with one log line naming `caller`.
bool textSizeCanBeLaidOut(double pointSize, double layoutScale, const char *caller);

}  // namespace zem::internal
