#version 110
varying vec3 normal;
varying vec3 lightDir;
varying vec3 halfVector;
varying vec4 diffuse;
varying vec4 ambient;

void main()
{
    vec3 n = normalize(normal);
    vec4 color = ambient;
    float nl = max(dot(n, lightDir), 0.0);
    if (nl > 0.0) {
        float nh = max(dot(n, normalize(halfVector)), 0.0);
        color += gl_FrontMaterial.specular * gl_LightSource[0].specular
                 * pow(nh, gl_FrontMaterial.shininess);
        color += diffuse * nl;
    }
    gl_FragColor = color;
}
