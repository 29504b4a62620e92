#version 330 core
// One separable Gaussian pass (9 taps, sigma about 2 taps) along u_texel_direction.

in vec2 v_texcoord;

uniform sampler2D u_texture;
uniform vec2 u_texel_direction;

out vec4 frag_color;

const float weights[5] = float[](0.2270270, 0.1945946, 0.1216216, 0.0540541, 0.0162162);

void main() {
    vec3 sum = texture(u_texture, v_texcoord).rgb * weights[0];
    for (int i = 1; i < 5; ++i) {
        vec2 offset = u_texel_direction * float(i);
        sum += texture(u_texture, v_texcoord + offset).rgb * weights[i];
        sum += texture(u_texture, v_texcoord - offset).rgb * weights[i];
    }
    frag_color = vec4(sum, 1.0);
}
