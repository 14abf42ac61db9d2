#version 110
#extension GL_ARB_texture_rectangle : enable
// One depth-peeling layer: keeps the fragments in front of the opaque scene and behind the
// layer peeled before.
uniform sampler2DRectShadow shadowTex;
uniform sampler2DRectShadow opaqueShadowTex;
uniform float offsetX;
uniform float offsetY;
uniform int useTexture;
uniform sampler2D texture;

void main()
{
    vec3 at = vec3(gl_FragCoord.x - offsetX, gl_FragCoord.y - offsetY, gl_FragCoord.z);
    if (shadow2DRect(opaqueShadowTex, at).r < 0.5)
        discard;
    if (shadow2DRect(shadowTex, at).r < 0.5)
        discard;
    vec4 color = gl_Color;
    if (useTexture == 1)
        color *= texture2D(texture, gl_TexCoord[0].xy);
    gl_FragColor = color;
}
