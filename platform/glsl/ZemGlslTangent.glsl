// Per-triangle tangent and bitangent from positions and texture coordinates.
void ZemGlsl_calculateTangent(vec3 p0, vec3 p1, vec3 p2, vec2 t0, vec2 t1, vec2 t2,
                              out vec3 tangent, out vec3 bitangent)
{
	vec3 e1 = p1 - p0;
	vec3 e2 = p2 - p0;
	vec2 d1 = t1 - t0;
	vec2 d2 = t2 - t0;
	float determinant = d1.x * d2.y - d2.x * d1.y;
	float r = abs(determinant) > 0.0000001 ? 1.0 / determinant : 0.0;
	tangent = (e1 * d2.y - e2 * d1.y) * r;
	bitangent = (e2 * d1.x - e1 * d2.x) * r;
	if (length(tangent) < 0.0000001)
		tangent = vec3(1.0, 0.0, 0.0);
	if (length(bitangent) < 0.0000001)
		bitangent = vec3(0.0, 1.0, 0.0);
}
