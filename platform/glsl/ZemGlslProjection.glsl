// Projection of a position that is already in world space (multiplied by the object's
// modelview matrix) to clip space, with the renderer's camera and projection uniforms.
uniform mat4 projectionMatrix;
uniform mat4 cameraMatrixInverse;
uniform bool useFisheyeProjection;

vec4 ZemGlsl_projectPosition(vec4 position)
{
	vec4 cameraSpace = cameraMatrixInverse * position;
	if (!useFisheyeProjection)
		return projectionMatrix * cameraSpace;

	// Equidistant fisheye: the angle away from the view axis maps linearly to the distance
	// from the centre. projectionMatrix[0][0] holds the x scale (1 / half the field of view,
	// in radians), [1][1] the y scale, [2][2] and [3][2] map the distance to depth.
	float distance = length(cameraSpace.xyz);
	if (distance < 0.000001)
		return vec4(0.0, 0.0, -1.0, 1.0);
	vec3 direction = cameraSpace.xyz / distance;
	float angle = acos(clamp(-direction.z, -1.0, 1.0));
	float planar = length(direction.xy);
	vec2 onDisk = planar > 0.000001 ? direction.xy / planar * angle : vec2(0.0);
	return vec4(onDisk.x * projectionMatrix[0][0],
	            onDisk.y * projectionMatrix[1][1],
	            distance * projectionMatrix[2][2] + projectionMatrix[3][2],
	            1.0);
}
