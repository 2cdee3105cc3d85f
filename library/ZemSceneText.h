/**
 * Scene text: a text scene object drawn as a textured unit quad whose position relative to
 * the object's origin records the text's anchor.
 *
 * The quad spans x 0..1 for a left anchor, -0.5..0.5 centred and -1..0 right; y -1..0 for a
 * top anchor, -0.5..0.5 centred and 0..1 bottom, so that the anchor point of the quad lies on
 * the object's origin. The first vertex is the anchor's only record.
 *
 * Threads: any thread (the quad is uploaded inside the shared GL context).
 */
#pragma once

#include "type/ZemAnchor.h"
#include "type/ZemFont.h"
#include "type/ZemReal.h"
#include "type/ZemSceneObject.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemSceneText__moduleDetails;

/// A new text object (no reference held) with its anchored quad; the wrap width is narrowed
/// to a float.
/// `text` and the font's texts are borrowed (the object retains them).
ZemSceneObject ZemSceneText_make(ZemText text, ZemFont font, bool scaleWithScene, ZemAnchor anchor, ZemReal wrapWidth);

/// The anchor read back from the quad's first vertex; center-center (5) for an object without
/// a mesh or without vertices.
ZemAnchor ZemSceneText_getAnchor(ZemSceneObject text);

/// The offset, in scene units, to add to the object's translation so that the anchor point of
/// the text's own rotated (radians) and vertically scaled rectangle lies on the object's
/// origin; (0, 0) for a centred anchor (no layout is made), an empty text or a viewport
/// width that is not positive.
ZemPoint2d ZemSceneText_getAnchorOffset(ZemSceneObject text, int viewportWidth, int backingScaleFactor,
                                        float verticalScale, float rotation);

#ifdef __cplusplus
}
#endif
