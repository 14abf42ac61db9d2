#version 120
// First pass: eye-space normal and log depth for the curvature estimate.
varying vec3 rsNormal;
varying float rsLogDepth;

void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    rsNormal = gl_NormalMatrix * gl_Normal;
    rsLogDepth = log(max(-eye.z, 1e-6));
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
}
