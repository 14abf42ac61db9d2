#version 110
uniform vec3 LightPosition;
uniform float Scale;
varying vec3 lightDir;
varying vec3 eyeDir;

void main()
{
    vec3 eyePosition = vec3(gl_ModelViewMatrix * gl_Vertex);
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 t = normalize(cross(vec3(1.141, 2.78, 3.14), n));
    vec3 b = cross(n, t);
    vec3 v = LightPosition - eyePosition;
    lightDir = normalize(vec3(dot(v, t), dot(v, b), dot(v, n)));
    v = -eyePosition;
    eyeDir = normalize(vec3(dot(v, t), dot(v, b), dot(v, n)));
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
