// The "force2DDepth" preference, in a process of its own: the renderer decides it once per
// process, at its first render.
#include "tests/library/ZemSceneRendererTestSupport.h"

#include "platform/ZemPreferences.h"

#include <cstdlib>

using namespace zemtest;

// Set to 0, the depth texture is made and attached with the colour texture's target: a
// surface render (a rectangle colour texture) with depth works and takes no texture away.
TEST(SceneRendererPreferenceTest, Force2DDepthComesFromThePreferenceOnce)
{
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

    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    Hold<ZemLayer> layer(ZemLayer_makeColor(nullptr, ZemColor{1, 0, 0, 1}, ZemPoint2d{0, 0}, 0, 1, 1));
    ZemSceneRenderer_setRootSceneObject(renderer, layer);
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, 12, 6);
    ZemGlPoolStatistics before, after;
    ZemGlPool_getStatistics(&before);
    ZemIoSurface surface = ZemSceneRenderer_renderToIOSurface(renderer, ZemImageColorDepth_8bpc, 0, true);
    ASSERT_TRUE(surface);
    ZemGlPool_getStatistics(&after);
    EXPECT_EQ(after.texturesOutstanding, before.texturesOutstanding);
    ZemIoSurfacePool_disuse(surface, false);
}
