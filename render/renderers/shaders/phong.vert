#version 110
varying vec3 eyeNormal;
varying vec3 eyePosition;

void main()
{
    eyeNormal = normalize(gl_NormalMatrix * gl_Normal);
    eyePosition = vec3(gl_ModelViewMatrix * gl_Vertex);
    gl_Position = ftransform();
}
