// The composition's frame: a 512 x 1024 waveform image over the previous frame scaled to
// 1.98 units, both as image layers in one group, rendered by the scene renderer into a new
// image; beside it the same two draws written by hand in bare GL on the same context (the
// limit of this machine for that work), measured in the same run. Each iteration ends with
// glFinish, so the time is the frame's, not the time to queue it.
//
// Arguments: width, height, colour depth (0 "8bpc", 2 "32bpc").
#include "library/ZemSceneRenderer.h"
#include "platform/ZemGlContext.h"
#include "platform/ZemHeap.h"
#include "type/ZemLayer.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const unsigned waveWidth = 512, waveHeight = 1024;

/// A waveform-like image: transparent with an opaque sine line 3 pixels thick.
ZemImage waveformImage()
{
    auto *px = static_cast<unsigned char *>(std::calloc(size_t(4) * waveWidth * waveHeight, 1));
    for (unsigned x = 0; x < waveWidth; ++x) {
        int y = int((0.5 + 0.4 * std::sin(x * 2 * M_PI / 97.0)) * (waveHeight - 1));
        for (int yy = std::max(0, y - 1); yy <= std::min(int(waveHeight) - 1, y + 1); ++yy) {
            unsigned char *p = px + 4 * (size_t(yy) * waveWidth + x);
            p[0] = 251, p[1] = 2, p[2] = 7, p[3] = 255;
        }
    }
    ZemImage image = ZemImage_makeFromBuffer(px, GL_RGBA, waveWidth, waveHeight, ZemImageColorDepth_8bpc, std::free);
    ZemRetain(image);
    return image;
}

void finish()
{
    zem::glPerform([](ZemGlContextObj) { glFinish(); });
}

// The node path: each frame makes both layers (the node classes do), groups them, sets the
// root and the size and renders a new image; the image is the next frame's feedback.
void BM_SceneRenderer_TwoLayers(benchmark::State &state)
{
    const unsigned w = unsigned(state.range(0)), h = unsigned(state.range(1));
    const auto depth = ZemImageColorDepth(state.range(2));
    ZemImage wave = waveformImage();
    ZemSceneRenderer renderer = ZemSceneRenderer_make(1);
    ZemRetain(renderer);
    ZemImage previous = nullptr;
    for (auto _ : state) {
        ZemList_ZemLayer layers = ZemListCreate_ZemLayer();
        ZemRetain(layers);
        ZemListAppendValue_ZemLayer(layers, ZemLayer_make(nullptr, previous, ZemPoint2d{0, 0}, 0, 1.98, 0, 1));
        ZemListAppendValue_ZemLayer(layers, ZemLayer_make(nullptr, wave, ZemPoint2d{0, -0.1f}, 0, 0.452, 0, 1));
        ZemSceneRenderer_setRootSceneObject(renderer, ZemLayer_makeGroup(layers, ZemTransform2d_makeIdentity()));
        ZemRelease(layers);
        ZemSceneRenderer_regenerateProjectionMatrix(renderer, w, h);
        ZemImage image = nullptr;
        ZemSceneRenderer_renderToImage(renderer, &image, depth, 0, nullptr, false);
        ZemRetain(image);
        ZemRelease(previous);
        previous = image;
        finish();
        if (!image) {
            state.SkipWithError("render failed");
            break;
        }
    }
    ZemSceneRenderer_setRootSceneObject(renderer, nullptr);
    ZemRelease(previous);
    ZemRelease(renderer);
    ZemRelease(wave);
    state.SetLabel(depth == ZemImageColorDepth_32bpc ? "32bpc" : "8bpc");
}

const char *vertexSource = R"(#version 120
attribute vec2 position;
attribute vec2 textureCoordinate;
uniform vec4 placement;  // centre x, y and half size x, y in clip space
varying vec2 uv;
void main() { uv = textureCoordinate; gl_Position = vec4(placement.xy + position * placement.zw, 0.0, 1.0); }
)";
const char *fragmentSource = R"(#version 120
uniform sampler2D tex;
varying vec2 uv;
void main() { gl_FragColor = texture2D(tex, uv); }
)";

GLuint compile(GLenum type, const char *source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The same two draws in bare GL: a program that samples a texture onto a placed quad,
// blending GL_ONE, GL_ONE_MINUS_SRC_ALPHA into a W x H target of that format, the target
// of one frame being the feedback texture of the next.
void BM_HandWrittenGl_TwoLayers(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool isFloat = state.range(2) == ZemImageColorDepth_32bpc;
    ZemImage wave = waveformImage();
    GLuint program = 0, buffer = 0, vertexArray = 0, framebuffer = 0, targets[2] = {0, 0};
    GLint placement = -1;
    zem::glPerform([&](ZemGlContextObj) {
        program = glCreateProgram();
        GLuint vs = compile(GL_VERTEX_SHADER, vertexSource), fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glBindAttribLocation(program, 0, "position");
        glBindAttribLocation(program, 1, "textureCoordinate");
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        placement = glGetUniformLocation(program, "placement");
        const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(8));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenTextures(2, targets);
        for (GLuint t : targets) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, isFloat ? GL_RGBA32F : GL_RGBA8, w, h, 0, GL_RGBA,
                         isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
    });
    // Clip-space placements of the two layers: the feedback 1.98 of 2 units wide with the
    // frame's aspect ratio; the waveform 0.452 wide, twice as high, centred 0.1 below.
    const float aspect = float(w) / float(h);
    const float feedback[4] = {0, 0, 0.99f, 0.99f};
    const float waveform[4] = {0, -0.1f * aspect, 0.226f, 0.452f * aspect};
    int current = 0;
    for (auto _ : state) {
        zem::glPerform([&](ZemGlContextObj) {
            int next = current ^ 1;
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targets[next], 0);
            glViewport(0, 0, w, h);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_CULL_FACE);
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(program);
            glBindVertexArray(vertexArray);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, targets[current]);
            glUniform4fv(placement, 1, feedback);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            glBindTexture(GL_TEXTURE_2D, wave->glTextureName);
            glUniform4fv(placement, 1, waveform);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindVertexArray(0);
            glUseProgram(0);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glFinish();
            current = next;
        });
    }
    zem::glPerform([&](ZemGlContextObj) {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(2, targets);
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteProgram(program);
    });
    ZemRelease(wave);
    state.SetLabel(isFloat ? "32bpc" : "8bpc");
}

void frameSizes(benchmark::internal::Benchmark *b)
{
    for (auto [w, h] : {std::pair{640, 360}, {1280, 720}, {1920, 1080}})
        for (int depth : {int(ZemImageColorDepth_8bpc), int(ZemImageColorDepth_32bpc)})
            b->Args({w, h, depth});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_SceneRenderer_TwoLayers)->Apply(frameSizes);
BENCHMARK(BM_HandWrittenGl_TwoLayers)->Apply(frameSizes);

BENCHMARK_MAIN();
