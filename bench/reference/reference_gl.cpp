// The composition's frame in bare GL, as the floor the road is measured against: a
// surfaceless EGL context (compatibility profile, GLSL 120) doing the same per-frame work
// and nothing else. Each frame:
//   1. draws the waveform of a 512-sample buffer (a 440 Hz sine at 48 kHz) on the CPU into
//      a 512x1024 BGRA image and uploads it;
//   2. hue-shifts the previous frame into a W x H texture (RGB to HSL, turn, back);
//   3. composites into the frame's W x H target, cleared: the shifted previous frame as a
//      centred quad 1.98 of the size, then the waveform at 0.45, blended ONE,
//      ONE_MINUS_SRC_ALPHA; the target becomes the next frame's previous frame;
//   4. reads the target back (none, 8-bit or float) and waits with glFinish.
//
//   reference_gl [--sizes 640x360,1280x720,1920x1080] [--targets f32,u8]
//                [--readback none,u8,f32] [--frames 300] [--runs 3] [--warmup 30]
//
// Prints one line per size, target and readback: size, target, readback, 0, and the
// median, lowest and highest frames per second of the runs.

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Has to be defined before the GL headers are read: glext.h declares the shader, buffer and
// framebuffer functions as callable prototypes only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Ends the process at once with exit code 1, so callers need no error path after it and may treat
// whatever they checked as valid.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "reference_gl: %s\n", what);
    std::exit(1);
}

// Cuts at commas: "none,u8,f32" gives three parts. An empty text gives no parts, so the loop over
// it does nothing; a trailing comma adds no part, but two commas in a row give an empty one.
std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    return parts;
}

// Shared by both programs. The scale works about the centre of clip space, so (1, 1) makes the
// quad cover the viewport exactly.
const char *vertexSource = R"(#version 120
attribute vec2 position;
attribute vec2 textureCoordinate;
uniform vec2 scale;
varying vec2 coordinate;
void main() { coordinate = textureCoordinate; gl_Position = vec4(position * scale, 0.0, 1.0); }
)";

const char *copySource = R"(#version 120
uniform sampler2D image;
varying vec2 coordinate;
void main() { gl_FragColor = texture2D(image, coordinate); }
)";

// Pure red (1, 0, 0) has l 0.5, s 1 and h 0, so q is 1 and p is 0; a shift of 0.01 gives (1, 0.06,
// 0). Greys, where d is within 1e-6 of zero, skip the divisions, keep s at 0 and come out as plain
// l. The fract calls wrap the hue, also below zero, and alpha passes through unchanged.
const char *hueSource = R"(#version 120
uniform sampler2D image;
uniform float hueShift;
varying vec2 coordinate;
float channel(float p, float q, float t)
{
    t = fract(t);
    if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}
void main()
{
    vec4 c = texture2D(image, coordinate);
    float top = max(max(c.r, c.g), c.b), bottom = min(min(c.r, c.g), c.b);
    float l = (top + bottom) * 0.5, d = top - bottom, h = 0.0, s = 0.0;
    if (d > 1e-6) {
        s = l > 0.5 ? d / (2.0 - top - bottom) : d / (top + bottom);
        h = top == c.r ? (c.g - c.b) / d + (c.g < c.b ? 6.0 : 0.0) : top == c.g ? (c.b - c.r) / d + 2.0 : (c.r - c.g) / d + 4.0;
        h /= 6.0;
    }
    h = fract(h + hueShift);
    if (s <= 0.0) { gl_FragColor = vec4(vec3(l), c.a); return; }
    float q = l < 0.5 ? l * (1.0 + s) : l + s - l * s, p = 2.0 * l - q;
    gl_FragColor = vec4(channel(p, q, h + 1.0 / 3.0), channel(p, q, h), channel(p, q, h - 1.0 / 3.0), c.a);
}
)";

GLuint compile(GLenum kind, const char *source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
        fail("a shader does not compile");
    return shader;
}

GLuint link(const char *fragmentSource)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertexSource));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentSource));
    // Locations take effect only at link time, so they are bound before it. Both programs get the
    // same two, which lets one vertex setup in main serve both.
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "textureCoordinate");
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
        fail("a program does not link");
    // glUniform1i writes to the program in use, hence the glUseProgram first. Texture unit 0 is
    // the one that stays active throughout, so binding a texture is enough to choose what a
    // program samples.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    return program;
}

GLuint texture(int w, int h, GLenum format)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer allocates storage without filling it, so the contents are undefined until
    // something is uploaded, drawn or cleared.
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, GL_RGBA, format == GL_RGBA32F ? GL_FLOAT : GL_UNSIGNED_BYTE,
                 nullptr);
    return name;
}

GLuint framebuffer(GLuint target)
{
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        fail("a framebuffer is incomplete");
    // Clearing here gives the new texture defined contents. The first frame samples a target
    // nobody has drawn yet, and must find transparent black in it.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return name;
}

// The waveform image: transparent, with the buffer drawn as a 3-pixel line of opaque colour.
struct Waveform {
    // Each sample fills one column, so samples must not exceed width or the line would run into
    // the next row.
    static constexpr int width = 512, height = 1024, samples = 512;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(width) * height);
    // Kept from one draw to the next, so each buffer carries on the sine where the last one ended.
    double phase = 0;

    void draw()
    {
        std::fill(pixels.begin(), pixels.end(), 0u);
        // About 0.0576 radians a sample, or some 109 samples a cycle: one image shows between four
        // and five cycles.
        const double step = 2 * M_PI * 440 / 48000;
        // Negative means no earlier sample. Real rows stay between 102 and 920, so they cannot be
        // mistaken for it.
        int previous = -1;
        for (int x = 0; x < samples; ++x, phase += step) {
            const int y = int((0.5 - 0.4 * std::sin(phase)) * (height - 1));
            if (previous < 0)
                previous = y;
            // The column is filled from the previous row to this one, plus one row on each side,
            // so steep parts stay joined. From phase 0 the first y is 511 and fills rows 510 to
            // 512; the next y is 487 and fills 486 to 512.
            const int from = std::max(std::min(previous, y) - 1, 0),
                      to = std::min(std::max(previous, y) + 1, height - 1);
            for (int row = from; row <= to; ++row)
                pixels[size_t(row) * width + x] = 0xFF80FF40u;
            previous = y;
        }
        // Dropping whole turns leaves the sine unchanged and keeps the phase small, so precision
        // does not fade over a long run.
        phase = std::fmod(phase, 2 * M_PI);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    // Only the float target is measured by default; 8-bit targets have to be asked for with
    // --targets.
    std::string sizes = "640x360,1280x720,1920x1080", targets = "f32", readbacks = "none,u8,f32";
    int frames = 300, runs = 3, warmup = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Tested before the check for a value, since help is the one option that stands alone.
        if (option == "--help" || option == "-h") {
            std::printf("usage: reference_gl [--sizes 640x360,1280x720,1920x1080] [--targets f32,u8]\n"
                        "                    [--readback none,u8,f32] [--frames 300] [--runs 3] [--warmup 30]\n"
                        "Draws the composition's frame in bare GL and prints, per size, target and readback,\n"
                        "the median, lowest and highest frames per second of the runs.\n");
            return 0;
        }
        if (i + 1 >= argc)
            fail("an option needs a value");
        const std::string value = argv[++i];
        // atoi gives 0 for text that is not a number, which the lower limits turn into 1 frame, 1
        // run or no warm-up. At least one run is needed for the median, lowest and highest to
        // exist.
        if (option == "--sizes")
            sizes = value;
        else if (option == "--targets")
            targets = value;
        else if (option == "--readback")
            readbacks = value;
        else if (option == "--frames")
            frames = std::max(1, std::atoi(value.c_str()));
        else if (option == "--runs")
            runs = std::max(1, std::atoi(value.c_str()));
        else if (option == "--warmup")
            warmup = std::max(0, std::atoi(value.c_str()));
        else
            fail("unknown option (--sizes, --targets, --readback, --frames, --runs, --warmup)");
    }

    // An extension function, so it is looked up at run time; a null result leads to EGL_NO_DISPLAY
    // and the failure below.
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display =
        platformDisplay ? platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    // The order matters: the display is initialized first, and desktop GL is bound before
    // eglCreateContext, which otherwise would make an OpenGL ES context.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
        fail("no surfaceless EGL display");
    // The compatibility profile accepts vertex attributes without a vertex array object, which the
    // setup below relies on.
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    // With no surface there is no default framebuffer to draw to; all drawing goes to framebuffer
    // objects.
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        fail("no GL context");
    std::printf("# %s, %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));

    const GLuint copy = link(copySource), hue = link(hueSource);
    const GLint copyScale = glGetUniformLocation(copy, "scale"), hueScale = glGetUniformLocation(hue, "scale"),
                hueShift = glGetUniformLocation(hue, "hueShift");
    // Four vertices of x, y, u, v in triangle strip order. That makes 16 bytes a vertex, with the
    // texture coordinate 8 bytes in. The buffer and pointers stay bound for the whole run, so a
    // frame only has to call glDrawArrays.
    const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(8));
    Waveform waveform;
    const GLuint waveformTexture = texture(Waveform::width, Waveform::height, GL_RGBA8);

    std::printf("%-9s %-6s %-8s %-5s %9s %9s %9s\n", "size", "target", "readback", "fused", "fps_med", "fps_min",
                "fps_max");
    for (const std::string &size : split(sizes)) {
        int w = 0, h = 0;
        // Sizes are checked as their turn comes, so a bad one ends the program after the rows of
        // earlier sizes are printed.
        if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
            fail("a size is W x H");
        for (const std::string &target : split(targets)) {
            const GLenum format = target == "u8" ? GL_RGBA8 : GL_RGBA32F;
            // Two targets, because a frame samples the previous one while drawing the new one, and
            // GL leaves reading and writing the same texture undefined.
            const GLuint outputs[2] = {texture(w, h, format), texture(w, h, format)};
            const GLuint outputFramebuffers[2] = {framebuffer(outputs[0]), framebuffer(outputs[1])};
            const GLuint shifted = texture(w, h, format), shiftedFramebuffer = framebuffer(shifted);
            for (const std::string &readback : split(readbacks)) {
                // At most one of these has elements, and which one it is selects the readback
                // inside the frame. Widening to size_t comes first so that large sizes do not
                // overflow int.
                std::vector<unsigned char> bytes(readback == "u8" ? size_t(w) * h * 4 : 0);
                std::vector<float> floats(readback == "f32" ? size_t(w) * h * 4 : 0);
                int current = 0;
                auto frame = [&] {
                    waveform.draw();
                    glBindTexture(GL_TEXTURE_2D, waveformTexture);
                    // Replaces the contents of the existing texture. GL has taken the pixels when
                    // the call returns, so the next draw may overwrite the vector.
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Waveform::width, Waveform::height, GL_BGRA,
                                    GL_UNSIGNED_BYTE, waveform.pixels.data());
                    glBindFramebuffer(GL_FRAMEBUFFER, shiftedFramebuffer);
                    glViewport(0, 0, w, h);
                    // Blending is still on from the previous frame's composite; left on, the
                    // shifted picture would mix with its old contents. The full quad overwrites
                    // every pixel, so no clear is needed.
                    glDisable(GL_BLEND);
                    glUseProgram(hue);
                    glUniform2f(hueScale, 1, 1);
                    // A hundredth of a turn, 3.6 degrees. It is applied to an already shifted
                    // picture, so the shift adds up from frame to frame.
                    glUniform1f(hueShift, 0.01f);
                    glBindTexture(GL_TEXTURE_2D, outputs[current]);
                    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

                    // Up to here current names the previous frame, from here on the one being
                    // drawn. The flip must stay between the two passes.
                    current ^= 1;
                    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffers[current]);
                    // This target still holds the picture from two frames ago.
                    glClearColor(0, 0, 0, 0);
                    glClear(GL_COLOR_BUFFER_BIT);
                    glEnable(GL_BLEND);
                    // Where the waveform is transparent (all zero) the picture below stays; where
                    // its line has alpha 1 it replaces it.
                    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                    glUseProgram(copy);
                    glUniform2f(copyScale, 1.98f, 1.98f);
                    glBindTexture(GL_TEXTURE_2D, shifted);
                    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                    glUniform2f(copyScale, 0.45f, 0.45f);
                    glBindTexture(GL_TEXTURE_2D, waveformTexture);
                    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                    // Reads the target just drawn, which is still bound for reading too. GL
                    // converts when the format differs: a float target read as bytes is clamped to
                    // 0 to 1 first.
                    if (!bytes.empty())
                        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
                    else if (!floats.empty())
                        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, floats.data());
                    // Waits for the GPU, so that the clock covers the drawing itself even without
                    // a readback, not just the queuing of commands.
                    glFinish();
                };
                for (int i = 0; i < warmup; ++i)
                    frame();
                std::vector<double> fps;
                for (int run = 0; run < runs; ++run) {
                    const auto start = std::chrono::steady_clock::now();
                    for (int i = 0; i < frames; ++i)
                        frame();
                    fps.push_back(frames /
                                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                }
                // After sorting, the ends are the lowest and highest. Three runs take index 1 as
                // the median; an even count takes the upper of the middle two, index 2 of four.
                std::sort(fps.begin(), fps.end());
                std::printf("%-9s %-6s %-8s %-5d %9.1f %9.1f %9.1f\n", size.c_str(), target.c_str(), readback.c_str(),
                            0, fps[fps.size() / 2], fps.front(), fps.back());
                std::fflush(stdout);
            }
            // Targets belong to one size and format, so they go before the next set is made. At
            // 1920x1080 in float the three textures take about 33 MB each.
            glDeleteFramebuffers(2, outputFramebuffers);
            glDeleteFramebuffers(1, &shiftedFramebuffer);
            glDeleteTextures(2, outputs);
            glDeleteTextures(1, &shifted);
        }
    }
    // Must be read while the context is current. GL keeps a recorded error until asked, so this
    // one check covers the whole run; the rows are printed by then, and only the exit code and
    // stderr tell of it.
    const GLenum error = glGetError();
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    if (error != GL_NO_ERROR) {
        std::fprintf(stderr, "reference_gl: GL error 0x%x\n", error);
        return 1;
    }
    return 0;
}
