#version 330 core
// The scene plus its bloom, written over the window. The sum is clamped by the 8-bit
// window itself.

in vec2 v_texcoord;

uniform sampler2D u_scene;
uniform sampler2D u_bloom;
uniform int u_bloom_enabled;
uniform float u_bloom_intensity;

out vec4 frag_color;

void main() {
    vec3 color = texture(u_scene, v_texcoord).rgb;
    if (u_bloom_enabled != 0) {
        color += texture(u_bloom, v_texcoord).rgb * u_bloom_intensity;
    }
    frag_color = vec4(color, 1.0);
}
