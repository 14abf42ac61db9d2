#version 110
uniform float Density;
uniform float Size;
varying vec3 lightDir;
varying vec3 eyeDir;

void main()
{
    vec2 c = Density * gl_TexCoord[0].st;
    vec2 p = fract(c) - vec2(0.5);
    if (p.x * p.x + p.y * p.y >= Size)
        p = vec2(0.0);
    vec3 normal = normalize(vec3(-p.x, -p.y, 1.0));
    vec3 light = normalize(lightDir);
    vec3 color = vec3(0.68) * max(0.0, dot(normal, light));
    vec3 reflected = reflect(-light, normal);
    color += vec3(pow(max(dot(normalize(eyeDir), reflected), 0.0), 4.0) * 0.45);
    gl_FragColor = vec4(min(color, vec3(1.0)), 1.0);
}
