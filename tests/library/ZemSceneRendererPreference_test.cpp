// The "force2DDepth" preference, in a process of its own: the renderer decides it once per
// process, at its first render.
#include "tests/library/ZemSceneRendererTestSupport.h"

#include "platform/ZemPreferences.h"

#include <cstdlib>

using namespace zemtest;

// Debug logging is on in this process (read once, before anything else asks): the decision
// is logged, and the data-bounds check of every draw finds nothing wrong with good meshes.
//
// Set to 0, the depth texture is made and attached with the colour texture's target: a
// surface render (a rectangle colour texture) with depth works and takes no texture away.
TEST(SceneRendererPreferenceTest, Force2DDepthComesFromThePreferenceOnce)
{
    setenv("ZEM_DEBUG", "1", 1);
    SceneLog log;
    ZemLog_setHandler(&SceneLog::handler, &log);
    ZemPreferences_forgetForTesting();
    setenv("QUELLORA_force2DDepth", "0", 1);
    bool first = true, second = true;
    zem::glPerform([&](ZemGlContextObj ctx) { first = ZemSceneRenderer_shouldForce2DDepth(ctx); });
    setenv("QUELLORA_force2DDepth", "1", 1);
    ZemPreferences_forgetForTesting();
    zem::glPerform([&](ZemGlContextObj ctx) { second = ZemSceneRenderer_shouldForce2DDepth(ctx); });
    unsetenv("QUELLORA_force2DDepth");
    ZemPreferences_forgetForTesting();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second) << "decided once per process";

    expectSurfaceRenderWithDepth();
    ZemImage pixel = makeFloatImage(2, 2, [](unsigned, unsigned) { return Rgba{1, 1, 1, 1}; });
    Hold<ZemImage> heldPixel(pixel);
    Hold<ZemImage> frame(renderOnce(groupOf(ZemLayer_make(nullptr, pixel, ZemPoint2d{0, 0}, 0, 1, 0, 1)), 8, 8));
    EXPECT_TRUE(frame.value);
    ZemLog_setHandler(nullptr, nullptr);
    unsetenv("ZEM_DEBUG");
    EXPECT_TRUE(log.contains("force2DDepth = 0"));
    EXPECT_FALSE(log.contains("Error")) << "the data-bounds check complained about a good mesh";
}
