// Cheap hash noise: three values in 0..1 from a 2-D coordinate.
vec3 ZemGlsl_random2D3D(vec2 coordinate)
{
	return fract(sin(vec3(dot(coordinate, vec2(12.9898, 78.233)),
	                      dot(coordinate, vec2(39.3467, 11.1351)),
	                      dot(coordinate, vec2(73.1561, 52.2350)))) * 43758.5453);
}
