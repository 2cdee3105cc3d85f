// Geometry stage: each line becomes a quad of two triangles (a strip of four vertices),
// primitiveHalfSize units wide on each side, facing the camera.
#version 150
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

#include "ZemGlslPrimitiveGeometry.glsl"

void zemEmit(int index, vec3 side, float t)
{
	vec3 p = geometryPosition[index] + side;
	fragmentPosition = p;
	fragmentNormal = vec3(0.0, 0.0, 1.0);
	fragmentTextureCoordinate = vec2(float(index), t);
	fragmentVertexColor = geometryVertexColor[index];
	gl_Position = projectionMatrix * vec4(p, 1.0);
	EmitVertex();
}

void main()
{
	vec3 along = geometryPosition[1] - geometryPosition[0];
	vec3 across = cross(along, vec3(0.0, 0.0, 1.0));
	if (length(across) < 0.000001)
		across = vec3(0.0, 1.0, 0.0);
	vec3 side = normalize(across) * primitiveHalfSize;
	zemEmit(0, -side, 0.0);
	zemEmit(0, side, 1.0);
	zemEmit(1, -side, 0.0);
	zemEmit(1, side, 1.0);
	EndPrimitive();
}
