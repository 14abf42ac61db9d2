#version 110
uniform float shininess;
uniform vec3 meshcolor;
uniform float alpha;
varying vec3 eyeNormal;
varying vec3 eyePosition;

void main()
{
    vec3 n = normalize(eyeNormal);
    vec4 material = vec4(meshcolor, 1.0);
    bool front = gl_FrontFacing;
    if (!front) {
        // Back faces show in yellow, without highlights.
        n = -n;
        material = vec4(1.0, 1.0, 0.0, 1.0);
    }
    vec3 l = normalize(gl_LightSource[0].position.xyz - eyePosition);
    vec4 color = material * gl_LightSource[0].ambient;
    float nl = dot(n, l);
    if (nl > 0.0) {
        color += material * gl_LightSource[0].diffuse * nl;
        if (front) {
            vec3 r = normalize(2.0 * n * nl - l);
            float rv = dot(r, normalize(-eyePosition));
            if (rv > 0.0)
                color += material * gl_LightSource[0].specular * pow(rv, shininess);
        }
    }
    gl_FragColor = vec4(color.rgb, alpha);
}
