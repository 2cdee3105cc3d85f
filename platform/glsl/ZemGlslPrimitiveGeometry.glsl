// What the point and line geometry stages read and write: the feed vertex stage's values per
// input vertex, and the fragment stage's per output vertex.
uniform mat4 projectionMatrix;
uniform float primitiveHalfSize;

in vec3 geometryPosition[];
in vec3 geometryNormal[];
in vec2 geometryTextureCoordinate[];
in vec4 geometryVertexColor[];

out vec3 fragmentPosition;
out vec3 fragmentNormal;
out vec2 fragmentTextureCoordinate;
out vec4 fragmentVertexColor;
