// Texture reads and the test for fragments too transparent to matter.
#extension GL_ARB_texture_rectangle : enable
vec4 ZemGlsl_sample(sampler2D tex, vec2 coordinate)
{
	return texture2D(tex, coordinate);
}

vec4 ZemGlsl_sampleRect(sampler2DRect tex, vec2 coordinate)
{
	return texture2DRect(tex, coordinate);
}

// Discards a fragment whose alpha is invisibly small, so that it writes no depth.
void ZemGlsl_discardInvisible(vec4 color)
{
	if (color.a < 1.0 / 255.0)
		discard;
}
