// Geometry stage: each point becomes a camera-facing square of two triangles
// (a strip of four vertices), primitiveHalfSize units from the point in each direction.
#version 150
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

#include "ZemGlslPrimitiveGeometry.glsl"

void zemEmitCorner(vec2 offset, vec2 textureCoordinate)
{
	vec3 p = geometryPosition[0] + vec3(offset * primitiveHalfSize, 0.0);
	fragmentPosition = p;
	fragmentNormal = vec3(0.0, 0.0, 1.0);
	fragmentTextureCoordinate = textureCoordinate;
	fragmentVertexColor = geometryVertexColor[0];
	gl_Position = projectionMatrix * vec4(p, 1.0);
	EmitVertex();
}

void main()
{
	zemEmitCorner(vec2(-1.0, -1.0), vec2(0.0, 0.0));
	zemEmitCorner(vec2(1.0, -1.0), vec2(1.0, 0.0));
	zemEmitCorner(vec2(-1.0, 1.0), vec2(0.0, 1.0));
	zemEmitCorner(vec2(1.0, 1.0), vec2(1.0, 1.0));
	EndPrimitive();
}
