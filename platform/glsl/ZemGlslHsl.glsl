// Conversions between red, green, blue and hue, saturation, lightness, all in 0..1.
vec3 ZemGlsl_rgbToHsl(vec3 color)
{
	float maxC = max(max(color.r, color.g), color.b);
	float minC = min(min(color.r, color.g), color.b);
	float lightness = (maxC + minC) * 0.5;
	if (maxC == minC)
		return vec3(0.0, 0.0, lightness);
	float delta = maxC - minC;
	float saturation = lightness > 0.5 ? delta / (2.0 - maxC - minC) : delta / (maxC + minC);
	float hue;
	if (maxC == color.r)
		hue = (color.g - color.b) / delta + (color.g < color.b ? 6.0 : 0.0);
	else if (maxC == color.g)
		hue = (color.b - color.r) / delta + 2.0;
	else
		hue = (color.r - color.g) / delta + 4.0;
	return vec3(hue / 6.0, saturation, lightness);
}

float ZemGlsl_hueToChannel(float p, float q, float t)
{
	if (t < 0.0)
		t += 1.0;
	if (t > 1.0)
		t -= 1.0;
	if (t < 1.0 / 6.0)
		return p + (q - p) * 6.0 * t;
	if (t < 0.5)
		return q;
	if (t < 2.0 / 3.0)
		return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
	return p;
}

vec3 ZemGlsl_hslToRgb(vec3 hsl)
{
	if (hsl.y <= 0.0)
		return vec3(hsl.z);
	float q = hsl.z < 0.5 ? hsl.z * (1.0 + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
	float p = 2.0 * hsl.z - q;
	return vec3(ZemGlsl_hueToChannel(p, q, hsl.x + 1.0 / 3.0),
	            ZemGlsl_hueToChannel(p, q, hsl.x),
	            ZemGlsl_hueToChannel(p, q, hsl.x - 1.0 / 3.0));
}
