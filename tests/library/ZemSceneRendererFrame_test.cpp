// The composition's frame: a waveform-like image over a scaled copy of the previous frame,
// both as image layers in one group, rendered at "32bpc" without multisampling, checked
// pixel by pixel against a model of the two draws computed here (bilinear sampling with
// clamped edges, premultiplied "over").
#include "tests/library/ZemSceneRendererTestSupport.h"

#include "library/ZemLayerBounds.h"

using namespace zemtest;

namespace {

class CompositionFrameTest : public RendererTest {};

/// A 512 x 1024 waveform-like image: transparent, a half-transparent fill under a sine
/// curve and an opaque line 3 pixels thick on it (premultiplied bytes, row 0 at the bottom).
std::vector<unsigned char> waveformPixels(unsigned w, unsigned h)
{
    std::vector<unsigned char> px(size_t(4) * w * h, 0);
    auto curve = [&](unsigned x) { return int((0.5 + 0.4 * std::sin(x * 2 * M_PI / 97.0)) * (h - 1)); };
    for (unsigned x = 0; x < w; ++x) {
        int y = curve(x), previous = x ? curve(x - 1) : y;
        for (int yy = 0; yy < int(h); ++yy) {
            unsigned char *p = &px[4 * (size_t(yy) * w + x)];
            if (yy >= std::min(previous, y) - 1 && yy <= std::max(previous, y) + 1) {
                p[0] = 251, p[1] = 2, p[2] = 7, p[3] = 255;  // the line
            } else if (yy < y && yy > int(h) / 2) {
                p[0] = 0, p[1] = 64, p[2] = 32, p[3] = 128;  // the fill, premultiplied
            }
        }
    }
    return px;
}

/// A texture as the model samples it: float RGBA, GL_LINEAR, clamped to the edges.
struct Texture {
    unsigned w, h;
    std::vector<float> texels;
    Rgba texel(int x, int y) const
    {
        x = std::clamp(x, 0, int(w) - 1), y = std::clamp(y, 0, int(h) - 1);
        const float *p = &texels[4 * (size_t(y) * w + x)];
        return Rgba{p[0], p[1], p[2], p[3]};
    }
    Rgba sample(double u, double v) const
    {
        double x = u * w - 0.5, y = v * h - 0.5;
        int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        double fx = x - x0, fy = y - y0;
        Rgba a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
        auto mix = [&](float p, float q, float r, float s) {
            return float((p * (1 - fx) + q * fx) * (1 - fy) + (r * (1 - fx) + s * fx) * fy);
        };
        return Rgba{mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
    }
};

/// One image layer as drawn: centred at (cx, cy), `width` wide, the height from the aspect.
struct Quad {
    const Texture *texture;
    double cx, cy, width, height;
    bool contains(double x, double y, double margin) const
    {
        return std::fabs(x - cx) < width / 2 - margin && std::fabs(y - cy) < height / 2 - margin;
    }
    bool nearEdge(double x, double y, double margin) const
    {
        return contains(x, y, -margin) && !contains(x, y, margin);
    }
    Rgba at(double x, double y) const
    {
        if (!contains(x, y, 0))
            return Rgba{0, 0, 0, 0};
        return texture->sample((x - (cx - width / 2)) / width, (y - (cy - height / 2)) / height);
    }
};

Rgba over(Rgba s, Rgba d)
{
    return Rgba{s.r + d.r * (1 - s.a), s.g + d.g * (1 - s.a), s.b + d.b * (1 - s.a), s.a + d.a * (1 - s.a)};
}

ZemLayer scaledLayer(ZemImage image, ZemPoint2d centre, double width, uint64_t id)
{
    // As the scaled-layer node makes it: no name, centred anchor, its id.
    ZemLayer layer = ZemLayer_make(nullptr, image, centre, 0, width, ZemOrientation_Horizontal, 1);
    layer = ZemLayer_setAnchor(layer, ZemAnchor_makeCentered(), -1, -1, -1);
    ZemLayer_setId(layer, id);
    return layer;
}

}  // namespace

TEST_F(CompositionFrameTest, WaveformOverScaledFeedbackAt640x360And1920x1080)
{
    const unsigned WW = 512, WH = 1024;
    std::vector<unsigned char> wave = waveformPixels(WW, WH);
    Texture waveTexture{WW, WH, {}};
    for (unsigned char b : wave)
        waveTexture.texels.push_back(b / 255.f);
    Hold<ZemImage> waveform(makeByteImage(WW, WH, wave));

    struct Case {
        unsigned w, h;
    } cases[] = {{640, 360}, {1920, 1080}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The previous frame: a smooth premultiplied gradient of the frame's own size.
        Texture feedbackTexture{c.w, c.h, {}};
        auto feedbackColour = [&](unsigned x, unsigned y) {
            float a = 0.5f + 0.5f * float(y) / c.h;
            return Rgba{a * float(x) / c.w, a * 0.3f, a * (1 - float(x) / c.w), a};
        };
        for (unsigned y = 0; y < c.h; ++y)
            for (unsigned x = 0; x < c.w; ++x) {
                Rgba t = feedbackColour(x, y);
                feedbackTexture.texels.insert(feedbackTexture.texels.end(), {t.r, t.g, t.b, t.a});
            }
        Hold<ZemImage> feedback(makeFloatImage(c.w, c.h, feedbackColour));

        // "MakeList4": the feedback layer first (drawn beneath), the waveform second.
        ZemList_ZemLayer layers = ZemListCreate_ZemLayer();
        Hold<ZemList_ZemLayer> heldLayers(layers);
        ZemListAppendValue_ZemLayer(layers, scaledLayer(feedback, ZemPoint2d{0, 0}, 1.98, 2));
        ZemListAppendValue_ZemLayer(layers, scaledLayer(waveform, ZemPoint2d{0, -0.1f}, 0.452, 1));
        Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
        ZemSceneRenderer_setRootSceneObject(renderer, ZemLayer_makeGroup(layers, ZemTransform2d_makeIdentity()));
        ZemSceneRenderer_regenerateProjectionMatrix(renderer, c.w, c.h);
        ZemImage image = nullptr;
        ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_32bpc, ZemMultisample_Off, nullptr, false);
        Hold<ZemImage> frame(image);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelsWide, c.w);
        EXPECT_EQ(image->pixelsHigh, c.h);
        EXPECT_EQ(image->glInternalFormat, unsigned(GL_RGBA32F));
        Readback back = readBack(image);
        ASSERT_EQ(back.width, int(c.w));
        ASSERT_EQ(back.height, int(c.h));

        Quad feedbackQuad{&feedbackTexture, 0, 0, 1.98, 1.98 * c.h / c.w};
        Quad waveQuad{&waveTexture, 0, -0.1f, 0.452, 0.452 * WH / WW};
        const double pixel = 2.0 / c.w;
        int checked = 0, wrong = 0, waveformPixels = 0;
        for (int y = 0; y < int(c.h); ++y)
            for (int x = 0; x < int(c.w); ++x) {
                double px, py;
                pixelCentre(x, y, int(c.w), int(c.h), px, py);
                if (feedbackQuad.nearEdge(px, py, pixel) || waveQuad.nearEdge(px, py, pixel))
                    continue;
                // The model at the pixel centre and a quarter pixel around it: GL's
                // sub-texel precision may pick either side of a sharp line.
                Rgba lo{1e9f, 1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f, -1e9f};
                for (auto [dx, dy] : {std::pair{0.0, 0.0}, {0.25, 0.0}, {-0.25, 0.0}, {0.0, 0.25}, {0.0, -0.25}}) {
                    double sx = px + dx * pixel, sy = py + dy * pixel;
                    Rgba m = over(waveQuad.at(sx, sy), feedbackQuad.at(sx, sy));
                    lo = Rgba{std::min(lo.r, m.r), std::min(lo.g, m.g), std::min(lo.b, m.b), std::min(lo.a, m.a)};
                    hi = Rgba{std::max(hi.r, m.r), std::max(hi.g, m.g), std::max(hi.b, m.b), std::max(hi.a, m.a)};
                }
                Rgba got = back.at(x, y);
                const float t = 0.01f;
                bool ok = got.r >= lo.r - t && got.r <= hi.r + t && got.g >= lo.g - t && got.g <= hi.g + t &&
                          got.b >= lo.b - t && got.b <= hi.b + t && got.a >= lo.a - t && got.a <= hi.a + t;
                ++checked;
                wrong += !ok;
                waveformPixels += waveQuad.contains(px, py, 0) && got.r > 0.9f;
            }
        EXPECT_GT(checked, int(c.w * c.h) * 9 / 10);
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(waveformPixels, 0) << "the line is drawn over the feedback";
        // Outside the feedback layer's height the frame stays transparent.
        EXPECT_EQ(back.at(int(c.w) / 2, 0).a, 0);
        EXPECT_EQ(back.at(0, int(c.h) / 2).a, 0);
    }
}

// The first frame: the held previous frame is null, so the feedback layer is null, and the
// frame holds the waveform alone.
TEST_F(CompositionFrameTest, FirstFrameWithoutAPreviousFrame)
{
    std::vector<unsigned char> wave = waveformPixels(512, 1024);
    Hold<ZemImage> waveform(makeByteImage(512, 1024, wave));
    ZemList_ZemLayer layers = ZemListCreate_ZemLayer();
    Hold<ZemList_ZemLayer> heldLayers(layers);
    EXPECT_EQ(ZemLayer_make(nullptr, nullptr, ZemPoint2d{0, 0}, 0, 1.98, 0, 1), nullptr);
    ZemListAppendValue_ZemLayer(layers, nullptr);
    ZemListAppendValue_ZemLayer(layers, scaledLayer(waveform, ZemPoint2d{0, -0.1f}, 0.452, 1));
    Hold<ZemLayer> root(ZemLayer_makeGroup(layers, ZemTransform2d_makeIdentity()));
    Hold<ZemImage> frame(renderOnce(root, 640, 360));
    ASSERT_TRUE(frame.value);
    Readback back = readBack(frame);
    int line = 0, outside = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            double px, py;
            pixelCentre(x, y, 640, 360, px, py);
            Rgba got = back.at(x, y);
            if (std::fabs(px) > 0.226 + 0.01)
                outside += got.a != 0;
            else
                line += got.r > 0.9f;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(line, 100);
}
