#version 120
#extension GL_ARB_draw_buffers : enable
// Target 0: normal gradient with log depth; 1: normal with window depth; 2: colour.
varying vec3 rsNormal;
varying float rsLogDepth;

void main()
{
    vec3 n = normalize(rsNormal);
    // Foreshortening: grazing normals weigh more, within bounds.
    float gs = n.z < 0.01 ? 1.0 / 0.01 : 1.0 / n.z;
    gs = pow(gs, 0.4);
    gl_FragData[0] = vec4(-n.x * gs, -n.y * gs, rsLogDepth, 1.0);
    gl_FragData[1] = vec4(n, gl_FragCoord.z);
    gl_FragData[2] = gl_Color;
}
