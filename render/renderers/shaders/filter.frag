#version 110
#extension GL_ARB_texture_rectangle : enable
// Puts the partial rendering over the scene by depth, both read at the window position.
uniform sampler2DRect entireOffscreenTexture_;
uniform sampler2DRect entireDepthTexture_;
uniform sampler2DRect partialOffscreenTexture_;
uniform sampler2DRect partialDepthTextrue_;

void main()
{
    vec2 at = gl_FragCoord.xy;
    vec4 sceneColor = texture2DRect(entireOffscreenTexture_, at);
    float sceneDepth = texture2DRect(entireDepthTexture_, at).r;
    vec4 partialColor = texture2DRect(partialOffscreenTexture_, at);
    float partialDepth = texture2DRect(partialDepthTextrue_, at).r;
    if (partialDepth == 1.0)
        gl_FragColor = sceneColor;
    else if (sceneDepth <= partialDepth)
        gl_FragColor = 0.4 * partialColor + 0.6 * sceneColor;
    else
        gl_FragColor = partialColor;
}
