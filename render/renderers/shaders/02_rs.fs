#version 120
// Second pass: curvature from the neighbouring gradients scales the shading.
uniform sampler2D grad;
uniform sampler2D norm;
uniform sampler2D colormap;
uniform sampler2D convexLS;
uniform sampler2D concavLS;
uniform float sw;
uniform float sh;
uniform float enhancement;
uniform float transition;
uniform bool enabled;
uniform bool invert;
uniform bool twoLS;
uniform int display;

float rsTanh(float c, float e)
{
    // Bounded first: exp of a large argument overflows.
    float x = clamp(c * 15.0 * e / 3.11622, -20.0, 20.0);
    float q = exp(-2.0 * x);
    return clamp((1.0 - q) / (1.0 + q), -1.0, 1.0);
}

float rsWarp(float i, float b)
{
    const float alpha = 0.1;
    float e = exp(-b);
    return (alpha * e + i * (1.0 - alpha - alpha * e)) / (alpha + i * (e - alpha - alpha * e));
}

vec4 rsGrad(float dx, float dy)
{
    return texture2D(grad, gl_TexCoord[0].st + vec2(dx * sw, dy * sh));
}

float rsSilhouette(vec4 neighbour, float z)
{
    return smoothstep(0.96, 0.97, max(1.0 - abs(neighbour.z - z), 0.9));
}

float rsCurvature(vec3 h, float w, float e)
{
    float k = rsTanh(-(h.x + h.y) * 0.5, e) * max(w - 0.5, 0.0);
    return invert ? -k : k;
}

void main()
{
    vec4 nd = texture2D(norm, gl_TexCoord[0].st);
    vec3 n = nd.xyz;
    if (n == vec3(0.0))
        discard;

    vec4 X = rsGrad(0.0, 0.0);
    vec4 A = rsGrad(-1.0, 1.0);
    vec4 B = rsGrad(0.0, 1.0);
    vec4 C = rsGrad(1.0, 1.0);
    vec4 D = rsGrad(-1.0, 0.0);
    vec4 E = rsGrad(1.0, 0.0);
    vec4 F = rsGrad(-1.0, -1.0);
    vec4 G = rsGrad(0.0, -1.0);
    vec4 H = rsGrad(1.0, -1.0);

    float w = (rsSilhouette(A, X.z) + rsSilhouette(B, X.z) + rsSilhouette(C, X.z) +
               rsSilhouette(D, X.z) + rsSilhouette(E, X.z) + rsSilhouette(F, X.z) +
               rsSilhouette(G, X.z) + rsSilhouette(H, X.z)) / 8.0;
    vec3 h = vec3(E.x - D.x, B.y - G.y, ((E.y - D.y) + (B.x - G.x)) * 0.5);
    float c = rsCurvature(h, w, enhancement);

    gl_FragDepth = nd.w;
    vec4 color;
    if (display == 1) {
        vec2 s = n.xy * 0.5 + 0.5;
        if (twoLS) {
            float t = smoothstep(0.3, 0.7, rsCurvature(h, w, transition) * 0.5 + 0.5);
            color = mix(texture2D(concavLS, s), texture2D(convexLS, s), t);
        } else {
            color = texture2D(convexLS, s);
        }
        if (enabled)
            color *= rsWarp(length(color), c);
    } else if (display == 2) {
        const float t = 0.02;
        vec3 rgb;
        if (c < -t)
            rgb = mix(vec3(0.6, 0.2, 0.2), vec3(0.8, 0.1, 0.1), (-c - t) / (1.0 - t));
        else if (c > t)
            rgb = mix(vec3(0.2, 0.2, 0.6), vec3(0.1, 0.1, 0.8), (c - t) / (1.0 - t));
        else if (c < 0.0)
            rgb = mix(vec3(0.7, 0.7, 0.2), vec3(0.6, 0.2, 0.2), -c / t);
        else
            rgb = mix(vec3(0.7, 0.7, 0.2), vec3(0.2, 0.2, 0.6), c / t);
        if (w < 1.0)
            rgb = vec3(0.2);
        color = vec4(rgb, 1.0);
    } else if (display == 3) {
        color = vec4(vec3((c * 0.5 + 0.5) - (1.0 - w)), 1.0);
    } else {
        // Lambertian shading; modes outside 1 to 3 draw this too.
        vec3 l = normalize(gl_LightSource[0].position.xyz);
        float cosine = max(dot(n, l), 0.0);
        float shaded = enabled ? cosine * rsWarp(cosine, c) : cosine;
        color = vec4(0.88, 0.88, 0.88, 1.0) * shaded;
    }
    gl_FragColor = color;
}
