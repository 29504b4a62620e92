#version 330 core
// Keeps the parts of the scene brighter than the threshold, whole: the stage is mostly drawn
// in 0..1, so subtracting the threshold would leave almost nothing to glow. A narrow ramp
// around the threshold avoids a hard edge where a surface crosses it.

in vec2 v_texcoord;

uniform sampler2D u_scene;
uniform float u_threshold;

out vec4 frag_color;

void main() {
    vec3 color = texture(u_scene, v_texcoord).rgb;
    float brightness = max(color.r, max(color.g, color.b));
    float weight = smoothstep(u_threshold - 0.05, u_threshold + 0.05, brightness);
    frag_color = vec4(color * weight, 1.0);
}
