// The built-in shaders: lit and unlit colour and image shaders, image copies, shapes on a
// quad, gradients fed from a colour strip, frosted glass, and the checkerboard default.

#include "type/ZemShader.h"

#include "platform/ZemDispatch.h"
#include "platform/ZemGlContext.h"
#include "platform/ZemHeap.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemShaderShaders.h"
#include "type/ZemShader_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---- shared stages ----

// One vertex stage that passes position, normal, texture coordinate and colour on to the
// next stage under the names `prefix`Position, ...; the expressions say how the position and
// normal are transformed and where the vertex lands on screen.
std::string passingVertex(const std::string &prefix, const std::string &position, const std::string &normal,
                          const std::string &textureCoordinate, const std::string &clipPosition)
{
    // The prefix ties this stage to the next one: "geometry" names the varyings a geometry stage
    // reads, "fragment" those a fragment stage reads directly. The position is written before
    // gl_Position, so `clipPosition` may itself refer to the prefixed Position. The expressions
    // may use the uniforms and attributes declared here; another name, such as
    // cameraMatrixInverse, has to come from the include. Without vertex colours the stage passes
    // white, which leaves later multiplications unchanged.
    return "#version 120\n"
           "#include \"ZemGlslProjection.glsl\"\n"
           "uniform mat4 modelviewMatrix;\n"
           "uniform bool hasVertexColors;\n"
           "attribute vec3 position;\n"
           "attribute vec3 normal;\n"
           "attribute vec2 textureCoordinate;\n"
           "attribute vec4 vertexColor;\n"
           "varying vec3 " +
           prefix +
           "Position;\n"
           "varying vec3 " +
           prefix +
           "Normal;\n"
           "varying vec2 " +
           prefix +
           "TextureCoordinate;\n"
           "varying vec4 " +
           prefix +
           "VertexColor;\n"
           "void main()\n"
           "{\n"
           "    " +
           prefix + "Position = " + position +
           ";\n"
           "    " +
           prefix + "Normal = " + normal +
           ";\n"
           "    " +
           prefix + "TextureCoordinate = " + textureCoordinate +
           ";\n"
           "    " +
           prefix +
           "VertexColor = hasVertexColors ? vertexColor : vec4(1.0);\n"
           "    gl_Position = ZemGlsl_projectPosition(" +
           clipPosition +
           ");\n"
           "}\n";
}

// The w of 0 keeps the matrix's translation out of the normal. Its length still follows the
// matrix's scale.
const char *worldNormal = "(modelviewMatrix * vec4(normal, 0.0)).xyz";
// As above, but brought to length 1, so a scaled mesh gives the same normal as an unscaled one.
const char *worldNormalized = "normalize((modelviewMatrix * vec4(normal, 0.0)).xyz)";

// Vertex stages that feed a geometry stage: positions in camera space, or in world space.
const std::string cameraSpaceFeedVertex =
    passingVertex("geometry", "(cameraMatrixInverse * modelviewMatrix * vec4(position, 1.0)).xyz",
                  "(cameraMatrixInverse * modelviewMatrix * vec4(normal, 0.0)).xyz", "textureCoordinate",
                  "modelviewMatrix * vec4(position, 1.0)");

// Unlike `cameraSpaceFeedVertex`, this leaves out the inverse camera matrix. The clip position
// reuses geometryPosition, which the generated main has already assigned by then.
std::string viewSpaceFeedVertex(bool normalize)
{
    return passingVertex("geometry", "(modelviewMatrix * vec4(position, 1.0)).xyz",
                         normalize ? worldNormalized : worldNormal, "textureCoordinate", "vec4(geometryPosition, 1.0)");
}

// The vertex stage of lit triangles; the lit image shader also normalises the normal and
// passes the texture coordinate.
std::string litTriangleVertex(bool normalizeAndTexture)
{
    // Feeds the fragment stage directly, so it belongs in a program without a geometry stage. When
    // `normalizeAndTexture` is false the texture coordinate is a constant (0, 0), so a fragment
    // stage paired with it must not depend on that coordinate.
    return passingVertex("fragment", "(modelviewMatrix * vec4(position, 1.0)).xyz",
                         normalizeAndTexture ? worldNormalized : worldNormal,
                         normalizeAndTexture ? "textureCoordinate" : "vec2(0.0)", "vec4(fragmentPosition, 1.0)");
}

// For mode 5 programs. GLSL itself has no plain #include, so the directive must be expanded before
// the text reaches the GL compiler. The same holds for the other stages here that include a file.
const char *pointGeometry = "#version 150\n#include \"trianglePoint.glsl\"\n";
// The counterpart for mode 3 programs; it is paired with the same feed vertex stages as the point
// geometry.
const char *lineGeometry = "#version 150\n#include \"triangleLine.glsl\"\n";

// Passes each triangle through unmoved and adds a matrix that turns a normal-map direction into
// the direction used for lighting. One tangent and bitangent are computed per triangle, while the
// third column is the normal of each vertex. Every output is written again before each EmitVertex,
// because GLSL leaves outputs undefined after that call. One triangle in gives one triangle out.
const char *tangentGeometry = R"(#version 150
#include "ZemGlslTangent.glsl"
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
uniform mat4 modelviewMatrix;
in vec3 geometryPosition[];
in vec3 geometryNormal[];
in vec2 geometryTextureCoordinate[];
in vec4 geometryVertexColor[];
out vec3 fragmentPosition;
out vec2 fragmentTextureCoordinate;
out vec4 fragmentVertexColor;
out mat3 vertexPlaneToWorld;
void main()
{
    vec3 tangent, bitangent;
    ZemGlsl_calculateTangent(geometryPosition[0], geometryPosition[1], geometryPosition[2],
                             geometryTextureCoordinate[0], geometryTextureCoordinate[1], geometryTextureCoordinate[2],
                             tangent, bitangent);
    for (int i = 0; i < 3; ++i) {
        fragmentPosition = geometryPosition[i];
        fragmentTextureCoordinate = geometryTextureCoordinate[i];
        fragmentVertexColor = geometryVertexColor[i];
        vertexPlaneToWorld = mat3(normalize((modelviewMatrix * vec4(tangent, 0.0)).xyz),
                                  normalize((modelviewMatrix * -vec4(bitangent, 0.0)).xyz),
                                  normalize(geometryNormal[i]));
        gl_Position = gl_in[i].gl_Position;
        EmitVertex();
    }
    EndPrimitive();
}
)";

// The vertex stage of the unlit colour shader's triangles: position and vertex colour only.
const char *colorOnlyVertex = R"(#version 120
#include "ZemGlslProjection.glsl"
uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec4 vertexColor;
varying vec4 fragmentVertexColor;
void main()
{
    fragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.0);
    gl_Position = ZemGlsl_projectPosition(modelviewMatrix * vec4(position, 1.0));
}
)";

// Declarations every fragment stage may read; unused varyings cost nothing.
const char *fragmentHeader = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
varying vec2 fragmentTextureCoordinate;
)";

// ---- fragment stages ----

std::string checkerboardFragment(bool triangle)
{
    // Each axis of p is about 0 in the first half of a cell and 1 in the second, with 8 cells
    // across. m is 1 where both axes agree, which picks c1, and 0 where they differ, which picks
    // c0. For example uv (0.03, 0.03) gives fractions 0.24 and 0.24, so c1; uv (0.1, 0.03) gives
    // 0.8 and 0.24, so c0. The blur width w is taken from uv before fract, since the jumps of
    // fract would spoil the derivative. The triangle form darkens back faces to a quarter.
    return std::string(fragmentHeader) + R"(uniform vec4 blah;
void main()
{
    vec4 unused = blah;
    vec2 uv = fragmentTextureCoordinate;
    float f = 8.0;
    vec2 w = fwidth(uv) * f;
    vec2 q = fract(uv * f);
    vec2 p = smoothstep(vec2(0.5), vec2(0.5) + w, q) + (vec2(1.0) - smoothstep(vec2(0.0), w, q)" +
           (triangle ? "" : " + vec2(0.00001)") + R"());
    vec3 c0 = vec3(1.0 - uv.x, uv.y, 1.0);
    vec3 c1 = vec3(0.75 - uv.x, uv.y - 0.25, 0.75);)" +
           (triangle ? "\n\tif (!gl_FrontFacing) { c0 *= 0.25; c1 *= 0.25; }" : "") + R"(
    float m = p.x * p.y + (1.0 - p.x) * (1.0 - p.y);
    gl_FragColor = vec4(mix(c0, c1, m), 1.0);
}
)";
}

// diffuseColor arrives premultiplied from the colour setter, so its alpha is not multiplied into
// rgb again. The highlight is added on top and is tinted by neither the diffuse nor the vertex
// colour.
const char *litColorFragment = R"(#version 120
#include "lighting.glsl"
varying vec3 fragmentNormal;
varying vec4 fragmentVertexColor;
uniform vec4 diffuseColor;
uniform vec4 specularColor;
uniform float specularPower;
void main()
{
    vec3 ambient, diffuse, specular;
    calculateLighting(specularPower, fragmentNormal, ambient, diffuse, specular);
    vec3 rgb = (ambient + diffuse) * diffuseColor.rgb * fragmentVertexColor.rgb
             + specular * specularColor.rgb * specularColor.a;
    gl_FragColor = vec4(rgb, diffuseColor.a * fragmentVertexColor.a);
}
)";

// `alpha` scales all four channels, as premultiplied pixels require. The discard test comes after
// the vertex colour and `alpha` are applied, so these can make a fragment invisible too, and
// before the lighting, which is then skipped for it.
const char *litImageFragment = R"(#version 120
#include "lighting.glsl"
#include "ZemGlslAlpha.glsl"
varying vec3 fragmentNormal;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
uniform sampler2D texture;
uniform float alpha;
uniform vec4 specularColor;
uniform float specularPower;
void main()
{
    vec4 c = ZemGlsl_sample(texture, fragmentTextureCoordinate) * fragmentVertexColor * alpha;
    ZemGlsl_discardInvisible(c);
    vec3 ambient, diffuse, specular;
    calculateLighting(specularPower, fragmentNormal, ambient, diffuse, specular);
    gl_FragColor = vec4((ambient + diffuse) * c.rgb + specular * specularColor.rgb * specularColor.a, c.a);
}
)";

// The two forms differ in how the normal map bends the surface: triangles use the matrix from
// `tangentGeometry`, points and lines offset the interpolated normal. A map pixel of (0.5, 0.5, 1)
// decodes to (0, 0, 1), which leaves the interpolated normal as it is in the second form. The
// specular image's alpha acts as shininess: 0.9 gives a power of about 10, and 1 gives 10000
// instead of a division by zero.
std::string imageDetailsFragment(bool triangle)
{
    return std::string(R"(#version 120
#include "lighting.glsl"
#include "ZemGlslAlpha.glsl"
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
)") + (triangle ? "varying mat3 vertexPlaneToWorld;\n" : "varying vec3 fragmentNormal;\n") +
           R"(uniform sampler2D texture;
uniform float alpha;
uniform sampler2D specularImage;
uniform sampler2D normalImage;
uniform vec4 blah;
void main()
{
    vec4 unused = blah;
    vec4 c = ZemGlsl_sample(texture, fragmentTextureCoordinate) * alpha;
    ZemGlsl_discardInvisible(c);
    vec4 s = ZemGlsl_sample(specularImage, fragmentTextureCoordinate);
    float power = 1.0 / (1.0001 - s.a);
    vec4 n = ZemGlsl_sample(normalImage, fragmentTextureCoordinate);
    vec3 normal = normalize(vec3(2.0 * n.r - 1.0, 2.0 * n.g - 1.0, n.b));
    vec3 direction = )" +
           (triangle ? "vertexPlaneToWorld * normal" : "normalize(fragmentNormal + normal - vec3(0.0, 0.0, 1.0))") +
           R"(;
    vec3 ambient, diffuse, specular;
    calculateLighting(power, direction, ambient, diffuse, specular);
    gl_FragColor = vec4((ambient + diffuse) * c.rgb * fragmentVertexColor.rgb + specular * s.rgb * s.a,
                        c.a * fragmentVertexColor.a);
}
)";
}

// The same colour product and discard test as the lit image stage, without the lighting. The
// product is written as it is, so a premultiplied image stays premultiplied.
const char *unlitImageFragment = R"(#version 120
#include "ZemGlslAlpha.glsl"
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
uniform sampler2D texture;
uniform float alpha;
uniform vec4 blah;
void main()
{
    vec4 unused = blah;
    vec4 c = ZemGlsl_sample(texture, fragmentTextureCoordinate) * fragmentVertexColor * alpha;
    ZemGlsl_discardInvisible(c);
    gl_FragColor = c;
}
)";

// Reads neither an `alpha` uniform nor the vertex colour, so the sampled pixel is written as
// sampled unless it is discarded. With `flip`, a v of 0.25 reads from 0.75.
std::string alphaPassthruFragment(bool flip)
{
    return std::string(R"(#version 120
#include "ZemGlslAlpha.glsl"
varying vec2 fragmentTextureCoordinate;
uniform sampler2D texture;
void main()
{
    vec2 uv = fragmentTextureCoordinate;
)") + (flip ? "\tuv.y = 1.0 - uv.y;\n" : "") +
           R"(    vec4 c = ZemGlsl_sample(texture, uv);
    ZemGlsl_discardInvisible(c);
    gl_FragColor = c;
}
)";
}

// Rectangle textures are addressed in pixels, not 0..1, hence the multiplication by textureSize:
// uv (0.5, 0.5) on a 640 × 480 image reads at (320, 240). The flip has to come first, while v
// still runs from 0 to 1. The `alpha` uniform is declared only in the form that multiplies by it.
std::string rectangleFragment(bool withAlpha, bool flip)
{
    return std::string(R"(#version 120
#extension GL_ARB_texture_rectangle : enable
#include "ZemGlslAlpha.glsl"
varying vec2 fragmentTextureCoordinate;
uniform sampler2DRect texture;
uniform vec2 textureSize;
)") + (withAlpha ? "uniform float alpha;\n" : "") +
           R"(void main()
{
    vec2 uv = fragmentTextureCoordinate;
)" + (flip ? "\tuv.y = 1.0 - uv.y;\n" : "") +
           R"(    vec4 c = ZemGlsl_sampleRect(texture, uv * textureSize))" + (withAlpha ? " * alpha" : "") + R"(;
    ZemGlsl_discardInvisible(c);
    gl_FragColor = c;
}
)";
}

// Has no discard, so even a fully transparent colour writes its fragment. The product stays
// premultiplied because `color` is stored that way.
const char *unlitColorFragment = R"(#version 120
varying vec4 fragmentVertexColor;
uniform vec4 color;
void main()
{
    gl_FragColor = color * fragmentVertexColor;
}
)";

// Twice the distance from the centre is compared with a band centred on 0.5, so the edge sits at a
// radius of 0.25, half the quad's width across. Sharpness 1 narrows the band to 0.5 ± delta, about
// a pixel; sharpness 0 fades from the centre out to 1, the middle of the quad's sides.
const char *circleFragment = R"(#version 120
varying vec2 fragmentTextureCoordinate;
uniform vec4 color;
uniform float sharpness;
void main()
{
    float d = distance(fragmentTextureCoordinate, vec2(0.5));
    float delta = fwidth(d);
    gl_FragColor = mix(color, vec4(0.0), smoothstep(sharpness / 2.0 - delta, 1.0 - sharpness / 2.0 + delta, 2.0 * d));
}
)";

// Fills by counting how often the segment from (0, 0.5), a point outside the outline, to the
// fragment crosses the six edges; an odd count is inside. For (0.37, 0.3) it crosses just the
// first edge, so the fragment is filled. The outline's weight comes from the height of the
// triangle made by the fragment and an edge, by Heron's formula. The remainder is written out with
// a division because GLSL 1.20 has no integer % operator.
const char *checkmarkFragment = R"(#version 120
varying vec2 fragmentTextureCoordinate;
uniform vec4 color;
uniform vec4 lineColor;
uniform float thickness;
bool zemCrosses(vec2 p0, vec2 p1, vec2 q0, vec2 q1)
{
    vec2 r = p1 - p0;
    vec2 s = q1 - q0;
    float denominator = r.x * s.y - r.y * s.x;
    if (abs(denominator) < 0.0000001)
        return false;
    vec2 d = q0 - p0;
    float t = (d.x * s.y - d.y * s.x) / denominator;
    float u = (d.x * r.y - d.y * r.x) / denominator;
    return t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0;
}
void main()
{
    vec2 corners[6];
    corners[0] = vec2(0.0, 0.47);
    corners[1] = vec2(0.175, 0.66);
    corners[2] = vec2(0.37, 0.46);
    corners[3] = vec2(0.82, 0.9);
    corners[4] = vec2(1.0, 0.72);
    corners[5] = vec2(0.37, 0.1);
    vec2 uv = fragmentTextureCoordinate;
    int crossings = 0;
    float weight = 0.0;
    for (int i = 0; i < 6; ++i) {
        vec2 a = corners[i];
        vec2 b = corners[i == 5 ? 0 : i + 1];
        if (zemCrosses(vec2(0.0, 0.5), uv, a, b))
            ++crossings;
        float c = length(b - a);
        float da = length(uv - a);
        float db = length(uv - b);
        if (da < c && db < c) {
            float s = (da + db + c) / 2.0;
            float h = 2.0 / c * sqrt(max(s * (s - da) * (s - db) * (s - c), 0.0));
            weight = max(weight, 1.0 - smoothstep(0.5 * thickness, 1.5 * thickness, h));
        }
    }
    vec4 fill = (crossings - 2 * (crossings / 2)) == 1 ? color : vec4(0.0);
    gl_FragColor = mix(fill, lineColor, weight);
}
)";

// The rounded rectangle's distance from its edge, shared by the rectangle and the track.
const char *roundedRectangleDistance = R"(
uniform float sharpness;
uniform float roundness;
uniform float aspect;
float zemRoundedRectangleDistance(vec2 uv, out float diameter)
{
    float r2 = min(aspect, max(1.0 - sharpness, roundness));
    diameter = max(r2 / 2.0, 0.001);
    float radius = diameter / 2.0;
    vec2 r = vec2(radius / aspect, radius);
    vec2 centre;
    bool corner = true;
    if (uv.x > 0.75 - r.x && uv.y > 0.75 - r.y)
        centre = vec2(0.75 - r.x, 0.75 - r.y);
    else if (uv.x > 0.75 - r.x && uv.y < 0.25 + r.y)
        centre = vec2(0.75 - r.x, 0.25 + r.y);
    else if (uv.x < 0.25 + r.x && uv.y > 0.75 - r.y)
        centre = vec2(0.25 + r.x, 0.75 - r.y);
    else if (uv.x < 0.25 + r.x && uv.y < 0.25 + radius)
        centre = vec2(0.25 + r.x, 0.25 + r.y);
    else
        corner = false;
    if (corner)
        return length((uv - centre) * vec2(aspect, 1.0)) / diameter;
    // Sharpness 0 would make g vanish (and 1/g infinite).
    float g = max(1.0 - (1.0 - sharpness) * (1.0 - sharpness), 0.000001);
    if (aspect < 1.0)
        g = 1.0 / g;
    float n = (uv.x - 0.5) * g;
    float dist;
    if (uv.y < 0.5 + n)
        dist = uv.y > 0.5 - n ? (uv.x - (0.75 - r.x)) * aspect : (0.25 + r.y) - uv.y;
    else
        dist = uv.y > 0.5 - n ? uv.y - (0.75 - r.y) : ((0.25 + r.x) - uv.x) * aspect;
    return dist / diameter;
}
)";

// The shape occupies 0.25 to 0.75 of the quad on both axes. `zemRoundedRectangleDistance` returns
// 0.5 on its outline: on the top side at uv.y = 0.75 the distance is radius / diameter. That is
// the centre of the smoothstep band, so changing one of the two means changing the other.
std::string roundedRectangleFragment()
{
    // delta is about half a pixel, expressed in the distance's units. It comes from uv.y, which
    // varies evenly, not from dist, whose formula changes from region to region.
    return std::string("#version 120\nvarying vec2 fragmentTextureCoordinate;\nuniform vec4 color;\n") +
           roundedRectangleDistance + R"(
void main()
{
    vec2 uv = fragmentTextureCoordinate;
    float diameter;
    float dist = zemRoundedRectangleDistance(uv, diameter);
    float delta = fwidth(uv.y) / diameter / 2.0;
    gl_FragColor = mix(color, vec4(0.0), smoothstep(sharpness / 2.0 - delta, 1.0 - sharpness / 2.0 + delta, dist));
}
)";
}

// Uses the rounded rectangle's outline, but picks the fill per fragment by its place along the
// track. The visible span 0.25 to 0.75 is stretched to 0..1: uv.x = 0.35 gives t = 0.2, which is
// active for a progress of 0.5. The comparison is strict, so progress 0 shows no active colour.
std::string trackFragment()
{
    // Here delta is taken from dist itself, which can jump where neighbouring pixels fall in
    // different regions. A delta above 0.1 is treated as such a jump and dropped, so that no
    // blurred seam appears there.
    return std::string("#version 120\nvarying vec2 fragmentTextureCoordinate;\nuniform vec4 backgroundColor;\n"
                       "uniform vec4 activeColor;\nuniform bool isHorizontal;\nuniform float progress;\n") +
           roundedRectangleDistance + R"(
void main()
{
    vec2 uv = fragmentTextureCoordinate;
    float diameter;
    float dist = zemRoundedRectangleDistance(uv, diameter);
    float delta = fwidth(dist) / 2.0;
    if (delta > 0.1)
        delta = 0.0;
    float t = (clamp(isHorizontal ? uv.x : uv.y, 0.25, 0.75) - 0.25) / 0.5;
    vec4 c = t < progress ? activeColor : backgroundColor;
    gl_FragColor = mix(c, vec4(0.0), smoothstep(sharpness / 2.0 - delta, 1.0 - sharpness / 2.0 + delta, dist));
}
)";
}

// The lookup into the colour strip, shared by both gradients. With one colour (or none)
// the smoothing between colours has nothing to divide by: the strip's middle is used.
const char *stripLookup = R"(
uniform sampler2D gradientStrip;
uniform float inputColorCount;
uniform float stripColorCount;
uniform float noiseAmount;
vec4 zemStripColor(float x, vec2 uv)
{
    if (inputColorCount > 1.0) {
        x *= inputColorCount - 1.0;
        x = floor(x) + smoothstep(0.0, 1.0, fract(x));
        x /= inputColorCount - 1.0;
    } else {
        x = 0.5;
    }
    float g = (1.0 / stripColorCount) / 2.0;
    x = x * (1.0 - 2.0 * g) + g;
    vec4 c = ZemGlsl_sample(gradientStrip, vec2(clamp(x, g, 1.0 - g), 0.5));
    ZemGlsl_discardInvisible(c);
    c.rgb += (ZemGlsl_random2D3D(uv) - 0.5) * noiseAmount;
    return c;
}
)";

// Projects the fragment onto the line from start to end and uses the distance along it, in units
// of the line's length, as the strip position. Fragments before the start get 0; those past the
// end get more than 1, which `stripLookup` clamps. When start and end coincide the dot product is
// 0, so x is 0 and the division by the length is not evaluated for the result.
std::string linearGradientFragment()
{
    // The fragment's y is scaled about the middle by `aspect`, while start and end are used as
    // given. The two includes must precede `stripLookup`, which calls their sampling, discard and
    // random functions.
    return std::string("#version 120\n#include \"ZemGlslAlpha.glsl\"\n#include \"ZemGlslRandom.glsl\"\n"
                       "varying vec2 fragmentTextureCoordinate;\nuniform vec2 start;\nuniform vec2 end;\n"
                       "uniform float aspect;\n") +
           stripLookup + R"(
void main()
{
    vec2 uv = fragmentTextureCoordinate;
    vec2 t = vec2(uv.x, (uv.y - 0.5) * aspect + 0.5);
    vec2 line = end - start;
    float lengthSquared = dot(line, line);
    vec2 p = lengthSquared > 0.0 ? start + line * dot(t - start, line) / lengthSquared : t;
    float x = dot(p - start, line) > 0.0 ? length(p - start) / sqrt(lengthSquared) : 0.0;
    gl_FragColor = zemStripColor(x, uv);
}
)";
}

// Distances are measured after both points are multiplied by `scale`. With the centre at (0.5,
// 0.5), scale (1, 0.5) and radius 0.25, both (0.75, 0.5) and (0.5, 1) lie exactly one radius away
// and take the last colour.
std::string radialGradientFragment()
{
    // Beyond the radius x exceeds 1, and the clamp in `stripLookup` holds it at the last colour,
    // so the gradient has no outer border.
    return std::string("#version 120\n#include \"ZemGlslAlpha.glsl\"\n#include \"ZemGlslRandom.glsl\"\n"
                       "varying vec2 fragmentTextureCoordinate;\nuniform vec2 center;\nuniform float radius;\n"
                       "uniform vec2 scale;\n") +
           stripLookup + R"(
void main()
{
    vec2 uv = fragmentTextureCoordinate;
    // A radius of 0 shows the last colour everywhere.
    float x = radius > 0.0 ? distance(center * scale, uv * scale) / radius : 1.0;
    gl_FragColor = zemStripColor(x, uv);
}
)";
}

std::string frostedGlassFragment(bool triangle)
{
    // The average is divided by its alpha before tinting and multiplied by the new alpha at the
    // end. `color` must therefore arrive without premultiplication. The clamp before the last step
    // keeps a brightness above 1 from pushing rgb past alpha.
    return std::string(R"(#version 120
#include "noise3D.glsl"
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
uniform sampler2D colorBuffer;
uniform vec2 viewportSize;
uniform float aspectRatio;
uniform vec4 color;
uniform vec2 noisePosition;
uniform float noiseTime;
uniform float noiseAmount;
uniform float noiseScale;
uniform float chromaticAberration;
uniform int levels;
uniform int iterations;
uniform float roughness;
uniform float spacing;
void main()
{
    vec2 uv = fragmentTextureCoordinate;
    vec2 w0 = gl_FragCoord.xy / viewportSize;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 64; ++i) {
        if (i >= iterations)
            break;
        vec3 k = vec3(uv.x - 0.5 - noisePosition.x + float(i), (uv.y - 0.5 - noisePosition.y) / aspectRatio, noiseTime);
        k.xy *= noiseScale;
        vec2 o = snoise3D2DFractal(k, levels, roughness, spacing);
        sum += texture2D(colorBuffer, w0 + o * noiseAmount * (1.0 - chromaticAberration / 3.0)) * vec4(1.0, 0.0, 0.0, 1.0 / 3.0);
        sum += texture2D(colorBuffer, w0 + o * noiseAmount) * vec4(0.0, 1.0, 0.0, 1.0 / 3.0);
        sum += texture2D(colorBuffer, w0 + o * noiseAmount * (1.0 + chromaticAberration / 3.0)) * vec4(0.0, 0.0, 1.0, 1.0 / 3.0);
    }
    vec4 c = sum / float(max(iterations, 1));
    if (c.a > 0.0)
        c.rgb /= c.a;
    c *= color)") +
           (triangle ? " * fragmentVertexColor" : "") + R"(;
    c.rgb = clamp(c.rgb, 0.0, 1.0) * c.a;
    gl_FragColor = c;
}
)";
}

// ---- makers ----

ZemColor opaqueWhite()
{
    ZemColor c = {1, 1, 1, 1};
    return c;
}

// Adds point and line programs (a feed vertex stage and the point or line geometry, two
// triangles per primitive) and a triangle program.
void addThreePrograms(ZemShader shader, const std::string &feedVertex, const std::string &pointLineFragment,
                      const std::string &triangleVertex, const std::string &triangleFragment)
{
    // The feed stage serves both point and line programs, so its varyings must carry the
    // "geometry" prefix, while a triangle vertex stage must use "fragment". The geometry stage in
    // turn has to supply what `pointLineFragment` reads.
    ZemShader_addSource(shader, 5, feedVertex.c_str(), pointGeometry, pointLineFragment.c_str());
    // Each point becomes a quad, that is 2 triangles; the line program below declares the same
    // number.
    ZemShader_setExpectedOutputPrimitiveCount(shader, 5, 2);
    ZemShader_addSource(shader, 3, feedVertex.c_str(), lineGeometry, pointLineFragment.c_str());
    ZemShader_setExpectedOutputPrimitiveCount(shader, 3, 2);
    // An empty `triangleVertex` is passed on as null, which selects the built-in pass-through
    // vertex stage. This program gets no geometry stage, so a shader that needs one for triangles
    // cannot use this helper.
    ZemShader_addSource(shader, 0, triangleVertex.empty() ? nullptr : triangleVertex.c_str(), nullptr,
                        triangleFragment.c_str());
}

void setBlah(ZemShader shader)
{
    // The stages that declare `blah` copy it into a variable they never use, so the value does not
    // reach the drawn colour. The colour setter premultiplies it: rgb is stored as 42 · 42 = 1764,
    // with alpha 42.
    ZemColor blah = {42, 42, 42, 42};
    ZemShader_setUniform_ZemColor(shader, "blah", blah);
}

float clamp01(double v)
{
    // Narrowed to float only after clamping, so the result lies within 0..1 for any ordinary
    // number.
    return float(std::clamp(v, 0.0, 1.0));
}

}  // namespace

extern "C" {

// Points and lines get camera-space positions and normals for their geometry stage, triangles get
// world-space ones. The same fragment stage serves the three programs.
ZemShader ZemShader_makeLitColorShader(ZemColor diffuseColor, ZemColor specularColor, double shininess)
{
    ZemShader shader = ZemShader_make("Color Shader (Lit)");
    addThreePrograms(shader, cameraSpaceFeedVertex, litColorFragment, litTriangleVertex(false), litColorFragment);
    ZemShader_setUniform_ZemColor(shader, "diffuseColor", diffuseColor);
    ZemShader_setUniform_ZemColor(shader, "specularColor", specularColor);
    // Turns shininess 0..1 into an exponent: 0 gives about 1, 0.9 about 10 and 1 gives 10000. The
    // extra 0.0001 keeps the divisor above zero at 1; a shininess beyond 1.0001 would make the
    // exponent negative.
    ZemShader_setUniform_ZemReal(shader, "specularPower", 1.0 / (1.0001 - shininess));
    return shader;
}

ZemShader ZemShader_make_ZemColor(ZemColor color)
{
    // White highlights and a shininess of 0.9, so an exponent of about 10.
    // `ZemShader_make_ZemImage` uses the same values.
    return ZemShader_makeLitColorShader(color, opaqueWhite(), 0.9);
}

ZemShader ZemShader_makeLitImageShader(ZemImage image, double alpha, ZemColor specularColor, double shininess)
{
    // Tested before the shader is made, so the early return leaves nothing to release.
    if (!image)
        return nullptr;
    ZemShader shader = ZemShader_make("Image Shader (Lit)");
    // Both vertex stages are asked for unit normals here, and the triangle one also for the
    // texture coordinate, which the image lookup needs.
    addThreePrograms(shader, viewSpaceFeedVertex(true), litImageFragment, litTriangleVertex(true), litImageFragment);
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    ZemShader_setUniform_ZemReal(shader, "alpha", alpha);
    ZemShader_setUniform_ZemColor(shader, "specularColor", specularColor);
    // The same mapping as in the lit colour shader, so equal shininess gives equal highlights on
    // both.
    ZemShader_setUniform_ZemReal(shader, "specularPower", 1.0 / (1.0001 - shininess));
    return shader;
}

ZemShader ZemShader_make_ZemImage(ZemImage image)
{
    return ZemShader_makeLitImageShader(image, 1, opaqueWhite(), 0.9);
}

ZemShader ZemShader_makeLitImageDetailsShader(ZemImage image, double alpha, ZemImage specularImage,
                                              ZemImage normalImage)
{
    // The three images are required together, because the fragment stage samples each of them for
    // every fragment it keeps.
    if (!image || !specularImage || !normalImage)
        return nullptr;
    ZemShader shader = ZemShader_make("Image Details Shader (Lit)");
    // The programs are added one by one because the triangle program has a geometry stage of its
    // own, which `addThreePrograms` does not allow for.
    std::string feed = viewSpaceFeedVertex(true);
    // The point and line form, which reads fragmentNormal. The triangle form reads
    // vertexPlaneToWorld instead, so the two texts are not interchangeable.
    std::string fragment = imageDetailsFragment(false);
    ZemShader_addSource(shader, 5, feed.c_str(), pointGeometry, fragment.c_str());
    ZemShader_setExpectedOutputPrimitiveCount(shader, 5, 2);
    ZemShader_addSource(shader, 3, feed.c_str(), lineGeometry, fragment.c_str());
    ZemShader_setExpectedOutputPrimitiveCount(shader, 3, 2);
    // The feed vertex stage is reused for triangles since `tangentGeometry` reads "geometry"
    // varyings as well. No output count is set, as each triangle yields one triangle. The
    // temporary string lives until the call ends, which is enough because the sources are copied.
    ZemShader_addSource(shader, 0, feed.c_str(), tangentGeometry, imageDetailsFragment(true).c_str());
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    ZemShader_setUniform_ZemReal(shader, "alpha", alpha);
    ZemShader_setUniform_ZemImage(shader, "specularImage", specularImage);
    ZemShader_setUniform_ZemImage(shader, "normalImage", normalImage);
    // The details fragment stage declares `blah`, so the uniform needs a value here as well.
    setBlah(shader);
    return shader;
}

ZemShader ZemShader_makeUnlitImageShader(ZemImage image, double alpha)
{
    ZemShader shader = ZemShader_make("Image Shader (Unlit)");
    // The empty string selects the built-in vertex stage for triangles, so what the fragment stage
    // reads for them comes from that stage's varyings.
    addThreePrograms(shader, cameraSpaceFeedVertex, unlitImageFragment, "", unlitImageFragment);
    // Stored even when null: the entry then exists with its type, and a later call with an image
    // replaces its value.
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    ZemShader_setUniform_ZemReal(shader, "alpha", alpha);
    setBlah(shader);
    return shader;
}

ZemShader ZemShader_makeUnlitAlphaPassthruImageShader(ZemImage image, bool flip)
{
    ZemShader shader = ZemShader_make("Image Shader (Unlit, AlphaPassthru)");
    // Just the triangle program gets sources. The point and line programs stay without a vertex
    // source, so the shader cannot draw those modes.
    ZemShader_addSource(shader, 0, nullptr, nullptr, alphaPassthruFragment(flip).c_str());
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    return shader;
}

ZemShader ZemShader_makeGlTextureRectangleShader(ZemImage image, double alpha)
{
    // Needed for the size read below as well as for the texture.
    if (!image)
        return nullptr;
    ZemShader shader = ZemShader_make("Image Shader (GL_TEXTURE_RECTANGLE)");
    ZemShader_addSource(shader, 0, nullptr, nullptr, rectangleFragment(true, false).c_str());
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    ZemShader_setUniform_ZemReal(shader, "alpha", alpha);
    // A snapshot of the image's size. Whoever later replaces "texture" with an image of another
    // size must set "textureSize" too, or the lookup is scaled wrongly.
    ZemShader_setUniform_ZemPoint2d(shader, "textureSize",
                                    ZemPoint2d_make(float(image->pixelsWide), float(image->pixelsHigh)));
    return shader;
}

ZemShader ZemShader_makeGlTextureRectangleAlphaPassthruShader(ZemImage image, bool flip)
{
    // The image's size is read below, so a null image has to leave here.
    if (!image)
        return nullptr;
    ZemShader shader = ZemShader_make("Image Shader (GL_TEXTURE_RECTANGLE, AlphaPassthru)");
    // The first argument drops the `alpha` uniform from the text, which is why none is set below.
    ZemShader_addSource(shader, 0, nullptr, nullptr, rectangleFragment(false, flip).c_str());
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    ZemShader_setUniform_ZemPoint2d(shader, "textureSize",
                                    ZemPoint2d_make(float(image->pixelsWide), float(image->pixelsHigh)));
    return shader;
}

ZemShader ZemShader_makeUnlitColorShader(ZemColor color)
{
    ZemShader shader = ZemShader_make("Color Shader (Unlit)");
    // The fragment stage needs nothing but the vertex colour, so triangles use the short vertex
    // stage without normal and texture coordinate.
    addThreePrograms(shader, cameraSpaceFeedVertex, unlitColorFragment, colorOnlyVertex, unlitColorFragment);
    ZemShader_setUniform_ZemColor(shader, "color", color);
    return shader;
}

ZemShader ZemShader_makeUnlitCircleShader(ZemColor color, double sharpness)
{
    ZemShader shader = ZemShader_make("Circle Shader");
    // Triangles use the built-in vertex stage, since the circle is computed from the texture
    // coordinate and not from the mesh's shape.
    addThreePrograms(shader, cameraSpaceFeedVertex, circleFragment, "", circleFragment);
    ZemShader_setUniform_ZemColor(shader, "color", color);
    // The clamp keeps the two smoothstep edges in order. Sharpness 1 puts both at 0.5 before delta
    // widens them; a larger value would swap them.
    ZemShader_setUniform_ZemReal(shader, "sharpness", clamp01(sharpness));
    // Matches the fragment stage, whose edge is half the quad wide. The two have to change
    // together.
    shader->objectScale = 0.5f;
    return shader;
}

ZemShader ZemShader_makeUnlitCheckmarkShader(ZemColor color, ZemColor lineColor, double thickness)
{
    ZemShader shader = ZemShader_make("Checkmark Shader");
    ZemShader_addSource(shader, 0, nullptr, nullptr, checkmarkFragment);
    ZemShader_setUniform_ZemColor(shader, "color", color);
    ZemShader_setUniform_ZemColor(shader, "lineColor", lineColor);
    // In texture coordinates and not clamped. A thickness of 0.02 draws the line at full strength
    // up to 0.01 from an edge and fades it out by 0.03.
    ZemShader_setUniform_ZemReal(shader, "thickness", thickness);
    // The outline runs from x = 0 to x = 1, so it takes up the quad's full width, unlike the
    // circle and the rounded rectangles.
    shader->objectScale = 1.0f;
    return shader;
}

ZemShader ZemShader_makeUnlitRoundedRectangleShader(ZemColor color, double sharpness, double roundness, double aspect)
{
    ZemShader shader = ZemShader_make("Rounded Rectangle Shader");
    ZemShader_addSource(shader, 0, nullptr, nullptr, roundedRectangleFragment().c_str());
    ZemShader_setUniform_ZemColor(shader, "color", color);
    ZemShader_setUniform_ZemReal(shader, "sharpness", clamp01(sharpness));
    // Roundness 1 with sharpness 1 and aspect 1 gives a corner radius of 0.25, half the shape's
    // side, so the rectangle becomes a circle. Lower sharpness also enlarges the radius, as the
    // fragment stage takes the larger of 1 − sharpness and roundness.
    ZemShader_setUniform_ZemReal(shader, "roundness", clamp01(roundness));
    // Width over height, passed on unclamped. The distance function divides by it, so it must be
    // greater than zero.
    ZemShader_setUniform_ZemReal(shader, "aspect", aspect);
    // The shape covers the middle half of the quad on each axis, from 0.25 to 0.75.
    shader->objectScale = 0.5f;
    return shader;
}

ZemShader ZemShader_makeUnlitRoundedRectangleTrackShader(ZemColor backgroundColor, ZemColor activeColor,
                                                         double sharpness, double roundness, double aspect,
                                                         bool isHorizontal, double progress)
{
    ZemShader shader = ZemShader_make("Rounded Rectangle Track Shader");
    ZemShader_addSource(shader, 0, nullptr, nullptr, trackFragment().c_str());
    ZemShader_setUniform_ZemColor(shader, "backgroundColor", backgroundColor);
    ZemShader_setUniform_ZemColor(shader, "activeColor", activeColor);
    ZemShader_setUniform_ZemReal(shader, "sharpness", clamp01(sharpness));
    ZemShader_setUniform_ZemReal(shader, "roundness", clamp01(roundness));
    ZemShader_setUniform_ZemReal(shader, "aspect", aspect);
    // The boolean setter takes a 64-bit integer, so the flag is stored as 1 or 0. 1 fills along x,
    // 0 along y.
    ZemShader_setUniform_ZemBoolean(shader, "isHorizontal", isHorizontal ? 1 : 0);
    // Needs no clamp: the position it is compared with stays within 0..1, so a value of 0 or less
    // shows just the background colour and one above 1 just the active colour.
    ZemShader_setUniform_ZemReal(shader, "progress", progress);
    shader->objectScale = 0.5f;
    return shader;
}

ZemShader ZemShader_makeLinearGradientShader(void)
{
    ZemShader shader = ZemShader_make("Linear Gradient Shader");
    // No uniforms are set here. `ZemShader_setLinearGradientShaderValues` must supply the strip,
    // its counts, the end points, the aspect and the noise before the gradient can be drawn as
    // intended.
    ZemShader_addSource(shader, 0, nullptr, nullptr, linearGradientFragment().c_str());
    return shader;
}

ZemShader ZemShader_makeRadialGradientShader(void)
{
    ZemShader shader = ZemShader_make("Radial Gradient Shader");
    // As with the linear gradient, the values come separately, here from
    // `ZemShader_setRadialGradientShaderValues`.
    ZemShader_addSource(shader, 0, nullptr, nullptr, radialGradientFragment().c_str());
    return shader;
}

ZemShader ZemShader_makeFrostedGlassShader(void)
{
    ZemShader shader = ZemShader_make("Frosted Glass Shader");
    // World-space feed with normals left at their scaled length, since the fragment stage uses no
    // lighting. Only the triangle form multiplies by the vertex colour.
    addThreePrograms(shader, viewSpaceFeedVertex(false), frostedGlassFragment(false), "", frostedGlassFragment(true));
    // The output mixes in what lies behind the shape, so even an opaque tint must not make the
    // shader count as opaque.
    ZemShader_setTransparent(shader, true);
    return shader;
}

void ZemShader_setGradientStrip(ZemShader shader, ZemList_ZemColor colors)
{
    if (!shader)
        return;
    uint64_t k = ZemListGetCount_ZemColor(colors);
    // At 1024 colours the strip is 16 · 1024 − 15 = 16369 pixels wide.
    const uint64_t maximumColors = 1024;  // 16k − 15 pixels must fit the texture size limit
    if (k > maximumColors) {
        ZemUserLog("Warning: a gradient of %llu colours uses only its first %llu.", (unsigned long long)k,
                   (unsigned long long)maximumColors);
        k = maximumColors;
    }
    if (k == 0) {
        // Nothing to draw: a transparent strip, which the shader discards.
        auto *pixel = static_cast<unsigned char *>(calloc(1, 4));
        // `free` is handed over with the buffer, so once an image exists the pixel belongs to it
        // and must not be freed here.
        ZemImage strip = ZemImage_makeFromBuffer(pixel, GL_BGRA, 1, 1, ZemImageColorDepth_8bpc, free);
        if (!strip)
            free(pixel);  // a buffer that made no image is still ours
        ZemShader_setUniform_ZemImage(shader, "gradientStrip", strip);
        // A count of 0 sends the lookup to the strip's middle, and a strip width of 1 keeps its
        // division by stripColorCount valid. The one pixel is all zeros, so the lookup finds
        // nothing visible.
        ZemShader_setUniform_ZemReal(shader, "inputColorCount", 0);
        ZemShader_setUniform_ZemReal(shader, "stripColorCount", 1);
        return;
    }
    const ZemColor *items = ZemListGetData_ZemColor(colors);
    // One colour with transparency is enough to give the whole strip an alpha channel. Without
    // any, 3 bytes per pixel suffice.
    bool opaque = ZemColor_areAllOpaque(colors);
    // 16 pixels for each gap between neighbouring colours plus one for the last colour: 1 colour
    // gives 1 pixel, 2 give 17 and 3 give 33.
    uint64_t width = 16 * k - 15;
    int bytes = opaque ? 3 : 4;
    // If this fails the function returns before touching the uniforms, so the shader keeps its
    // previous strip together with the matching counts.
    auto *pixels = static_cast<unsigned char *>(malloc(size_t(width) * size_t(bytes)));
    if (!pixels)
        return;
    // Drops the fraction and saturates: 127.5 becomes 127, 300 becomes 255. The negated comparison
    // sends NaN to 0 as well, so the cast sees only values a byte can hold.
    auto toByte = [](double v) -> unsigned char {
        double t = std::trunc(v);
        if (!(t > 0))
            return 0;
        return t > 255 ? 255 : (unsigned char)t;
    };
    for (uint64_t i = 0; i < width; ++i) {
        // With 3 colours, pixel 20 belongs to pair 1 with t = 0.25, a quarter of the way from
        // colour 1 to colour 2. The last pixel, 32, has pair 2 and t = 0, and the clamped index
        // keeps its second colour inside the list.
        uint64_t pair = i / 16;  // 0-based: colours pair and pair + 1, the last clamped
        double t = double(i % 16) * 0.0625;
        const ZemColor &c1 = items[std::min(pair, k - 1)];
        const ZemColor &c2 = items[std::min(pair + 1, k - 1)];
        double a = t * c2.a + (1 - t) * c1.a;
        double divisor = a;
        // Where both colours are transparent `a` is 0. The substitute divisor avoids 0 / 0, and
        // the multiplication by `a` afterwards still gives 0.
        if (std::fabs(divisor) < 0.000001)
            divisor = a < 0 ? -0.000001 : 0.000001;
        // Channels are weighted by alpha, so a transparent colour does not bleed into its
        // neighbour. Halfway from opaque red to fully transparent blue, a is 0.5, red is 127 and
        // blue 0. The result is premultiplied, as the image stages expect.
        double channels[3] = {(t * c2.r * c2.a + (1 - t) * c1.r * c1.a) / divisor * a * 255,
                              (t * c2.g * c2.a + (1 - t) * c1.g * c1.a) / divisor * a * 255,
                              (t * c2.b * c2.a + (1 - t) * c1.b * c1.a) / divisor * a * 255};
        unsigned char *p = pixels + i * uint64_t(bytes);
        // Blue first, to match the GL_BGR and GL_BGRA formats given to the image below.
        p[0] = toByte(channels[2]);
        p[1] = toByte(channels[1]);
        p[2] = toByte(channels[0]);
        if (!opaque)
            p[3] = toByte(a * 255);
    }
    // The format must agree with `bytes`, chosen from the same flag. On success the image takes
    // over the buffer and releases it with `free`.
    ZemImage strip =
        ZemImage_makeFromBuffer(pixels, opaque ? GL_BGR : GL_BGRA, width, 1, ZemImageColorDepth_8bpc, free);
    if (!strip)
        free(pixels);  // a buffer that made no image is still ours
    ZemShader_setUniform_ZemImage(shader, "gradientStrip", strip);
    // These two counts describe the strip just set and must be updated with it. The lookup uses
    // the first to find the gap between colours and the second to aim at pixel centres: a strip of
    // 33 is read from 1/66 to 65/66.
    ZemShader_setUniform_ZemReal(shader, "inputColorCount", double(k));
    ZemShader_setUniform_ZemReal(shader, "stripColorCount", double(width));
}

void ZemShader_setLinearGradientShaderValues(ZemShader shader, ZemList_ZemColor colors, ZemPoint2d start,
                                             ZemPoint2d end, double aspect, double noiseAmount)
{
    if (!shader)
        return;
    ZemShader_setGradientStrip(shader, colors);
    // Composition coordinates run from −1 to 1 and texture coordinates from 0 to 1: −1 becomes 0,
    // 0 becomes 0.5 and 1 becomes 1.
    ZemShader_setUniform_ZemPoint2d(shader, "start", ZemPoint2d_make((start.x + 1) / 2, (start.y + 1) / 2));
    ZemShader_setUniform_ZemPoint2d(shader, "end", ZemPoint2d_make((end.x + 1) / 2, (end.y + 1) / 2));
    // Stored inverted, because the fragment stage multiplies y by it. An aspect of 2 is stored as
    // 0.5 and moves uv.y = 1 to 0.75. `aspect` must not be 0.
    ZemShader_setUniform_ZemReal(shader, "aspect", 1 / aspect);
    // Scaled down to a tenth, so 0.5 becomes 0.05, and negative amounts count as none.
    ZemShader_setUniform_ZemReal(shader, "noiseAmount", std::max(0.0, noiseAmount / 10));
}

void ZemShader_setRadialGradientShaderValues(ZemShader shader, ZemList_ZemColor colors, ZemPoint2d center,
                                             double radius, double width, double height, double noiseAmount)
{
    if (!shader)
        return;
    ZemShader_setGradientStrip(shader, colors);
    ZemShader_setUniform_ZemPoint2d(shader, "center", ZemPoint2d_make((center.x + 1) / 2, (center.y + 1) / 2));
    // Halved because the composition's width of 2 corresponds to a texture width of 1. A negative
    // radius becomes 0, which the fragment stage handles as its own case.
    ZemShader_setUniform_ZemReal(shader, "radius", radius > 0 ? radius / 2 : 0);
    // Narrowed before the test, so that a width too small for a float counts as zero and does not
    // slip through into the division.
    const float w = float(width);
    // A 640 × 480 layer gives (1, 0.75). A width of 0 falls back to (1, 1).
    ZemShader_setUniform_ZemPoint2d(shader, "scale", ZemPoint2d_make(1, w != 0 ? float(height / w) : 1));
    ZemShader_setUniform_ZemReal(shader, "noiseAmount", std::max(0.0, noiseAmount / 10));
}

void ZemShader_setFrostedGlassShaderValues(ZemShader shader, ZemColor color, double brightness,
                                           ZemPoint2d noisePosition, double noiseTime, double noiseAmount,
                                           double noiseScale, double chromaticAberration, int64_t levels,
                                           int64_t iterations, double roughness, double spacing, double aspectRatio)
{
    if (!shader)
        return;
    ZemPoint4d c;
    // Brightness scales rgb alone. Values above 1 are allowed here, because the fragment stage
    // clamps after tinting.
    c.x = float(color.r * brightness);
    c.y = float(color.g * brightness);
    c.z = float(color.b * brightness);
    c.w = color.a;
    // Set as a point, not as a colour: `ZemShader_setUniform_ZemColor` would premultiply it, and
    // the fragment stage multiplies by alpha itself.
    ZemShader_setUniform_ZemPoint4d(shader, "color", c);
    // y is multiplied by `aspectRatio` because the fragment stage divides its whole y term by it.
    // The two cancel for the offset, so a position moves the noise by the same amount whatever the
    // ratio.
    ZemShader_setUniform_ZemPoint2d(
        shader, "noisePosition",
        ZemPoint2d_make((noisePosition.x + 1) / 2, float((noisePosition.y + 1) / 2 * aspectRatio)));
    ZemShader_setUniform_ZemReal(shader, "noiseTime", noiseTime);
    ZemShader_setUniform_ZemReal(shader, "noiseAmount", std::max(0.0, noiseAmount / 10));
    // Keeps the reciprocal below finite: a scale of 0 is treated as 0.000001 and gives 1000000.
    // The sign of a tiny negative scale is kept.
    if (std::fabs(noiseScale) < 0.000001)
        noiseScale = noiseScale < 0 ? -0.000001 : 0.000001;
    ZemShader_setUniform_ZemReal(shader, "noiseScale", 1 / noiseScale);
    // At the upper limit of 2 red is displaced by 1/3 and blue by 5/3 of the noise, so red's
    // factor stays positive.
    ZemShader_setUniform_ZemReal(shader, "chromaticAberration", std::clamp(chromaticAberration, 0.0, 2.0));
    // At least one pass, since with none the fragment stage would add up no samples and draw
    // nothing.
    ZemShader_setUniform_ZemInteger(shader, "iterations", iterations > 0 ? iterations : 1);
    ZemShader_setUniform_ZemInteger(shader, "levels", levels > 0 ? levels : 1);
    ZemShader_setUniform_ZemReal(shader, "roughness", roughness);
    ZemShader_setUniform_ZemReal(shader, "spacing", spacing);
}

// ---- the default shader ----

ZemShader ZemShader_makeDefaultShader(void)
{
    // Guards the construction, so that threads asking for the first time at once still share one
    // shader. The statics need no capture, which lets the lambda serve as a plain callback with a
    // null context.
    static ZemDispatchOnce once = ZEM_DISPATCH_ONCE_INIT;
    static ZemShader defaultShader = nullptr;
    ZemDispatch_once(&once, nullptr, [](void *) {
        ZemShader shader = ZemShader_make("Default Shader (Checkerboard)");
        // The empty vertex text gives the triangle program the built-in stage. The shader needs no
        // image, so it can stand in wherever none is available.
        addThreePrograms(shader, cameraSpaceFeedVertex, checkerboardFragment(false), "", checkerboardFragment(true));
        setBlah(shader);
        // The heap never frees the default shader or its texts.
        ZemRegisterSingletonF(shader, __FILE__, __LINE__, __func__, "defaultShader");
        // The texts are heap values apart from the shader record, so registering the shader does
        // not cover them; each is registered under its own description.
        ZemRegisterSingletonF(shader->name, __FILE__, __LINE__, __func__, "defaultShader->name");
        const char *programs[3] = {"pointProgram", "lineProgram", "triangleProgram"};
        // Must list the programs in the same order as the names above, since the loop pairs them
        // by index.
        ZemShaderProgram *p[3] = {&shader->pointProgram, &shader->lineProgram, &shader->triangleProgram};
        for (int i = 0; i < 3; ++i) {
            std::string base = std::string("defaultShader->") + programs[i];
            // The null tests matter for the triangle program, which was added without a geometry
            // source.
            if (p[i]->vertexSource)
                ZemRegisterSingletonF(p[i]->vertexSource, __FILE__, __LINE__, __func__,
                                      (base + ".vertexSource").c_str());
            if (p[i]->geometrySource)
                ZemRegisterSingletonF(p[i]->geometrySource, __FILE__, __LINE__, __func__,
                                      (base + ".geometrySource").c_str());
            if (p[i]->fragmentSource)
                ZemRegisterSingletonF(p[i]->fragmentSource, __FILE__, __LINE__, __func__,
                                      (base + ".fragmentSource").c_str());
        }
        // Index 0 is `blah`, the one uniform set above. A further uniform on this shader would
        // need its name and type registered here as well.
        ZemRegisterSingletonF(shader->uniforms[0].name, __FILE__, __LINE__, __func__,
                              "defaultShader->uniforms[0].name");
        ZemRegisterSingletonF(shader->uniforms[0].type, __FILE__, __LINE__, __func__,
                              "defaultShader->uniforms[0].type");
        // Assigned last, after the sources, the uniform and the registrations are in place.
        defaultShader = shader;
    });
    return defaultShader;
}

}  // extern "C"
