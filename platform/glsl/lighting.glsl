// Phong-style lighting from the scene renderer's ambient, point and spot lights. Positions
// and normals are in world space (multiplied by the modelview matrix). Colours arrive
// linear and premultiplied; the result is linear light per channel.
#define ZEM_MAX_POINT_LIGHTS 32
#define ZEM_MAX_SPOT_LIGHTS 32

struct ZemPointLight {
	vec4 color;
	float brightness;
	vec3 position;
	float range;
	float sharpness;
};

struct ZemSpotLight {
	vec4 color;
	float brightness;
	vec3 position;
	vec3 direction;
	float cone;
	float range;
	float sharpness;
};

uniform vec4 ambientColor;
uniform float ambientBrightness;
uniform vec3 cameraPosition;
uniform int pointLightCount;
uniform ZemPointLight pointLights[ZEM_MAX_POINT_LIGHTS];
uniform int spotLightCount;
uniform ZemSpotLight spotLights[ZEM_MAX_SPOT_LIGHTS];

varying vec3 fragmentPosition;

float zemLighting_falloff(float distance, float range, float sharpness)
{
	if (range <= 0.0)
		return 0.0;
	return 1.0 - smoothstep(range * sharpness, range, distance);
}

void zemLighting_add(vec3 lightColor, vec3 toLight, float attenuation, float specularPower, vec3 normal,
                     inout vec3 diffuse, inout vec3 specular)
{
	vec3 l = normalize(toLight);
	float lambert = max(dot(normal, l), 0.0);
	diffuse += lightColor * lambert * attenuation;
	if (lambert > 0.0) {
		vec3 viewDirection = normalize(cameraPosition - fragmentPosition);
		vec3 halfway = normalize(l + viewDirection);
		specular += lightColor * pow(max(dot(normal, halfway), 0.0), specularPower) * attenuation;
	}
}

void calculateLighting(float specularPower, vec3 normal, out vec3 ambient, out vec3 diffuse, out vec3 specular)
{
	vec3 n = normalize(normal);
	if (!gl_FrontFacing)
		n = -n;
	ambient = ambientColor.rgb * ambientBrightness;
	diffuse = vec3(0.0);
	specular = vec3(0.0);
	for (int i = 0; i < ZEM_MAX_POINT_LIGHTS; ++i) {
		if (i >= pointLightCount)
			break;
		vec3 toLight = pointLights[i].position - fragmentPosition;
		float attenuation = zemLighting_falloff(length(toLight), pointLights[i].range, pointLights[i].sharpness);
		zemLighting_add(pointLights[i].color.rgb * pointLights[i].brightness, toLight, attenuation,
		                specularPower, n, diffuse, specular);
	}
	for (int i = 0; i < ZEM_MAX_SPOT_LIGHTS; ++i) {
		if (i >= spotLightCount)
			break;
		vec3 toLight = spotLights[i].position - fragmentPosition;
		float attenuation = zemLighting_falloff(length(toLight), spotLights[i].range, spotLights[i].sharpness);
		float angle = acos(clamp(dot(normalize(-toLight), normalize(spotLights[i].direction)), -1.0, 1.0));
		float halfCone = spotLights[i].cone * 0.5;
		attenuation *= 1.0 - smoothstep(halfCone * spotLights[i].sharpness, halfCone, angle);
		zemLighting_add(spotLights[i].color.rgb * spotLights[i].brightness, toLight, attenuation,
		                specularPower, n, diffuse, specular);
	}
}
