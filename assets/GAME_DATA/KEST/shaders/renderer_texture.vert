#version 330 core
// 2D textured geometry: positions in target pixels (origin top-left, y down); v = 0 is the
// first uploaded row of the texture, so images uploaded top row first stand upright.

layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_texcoord;
layout(location = 2) in vec4 a_color;

uniform vec2 u_screen_size;

out vec2 v_texcoord;
out vec4 v_color;

void main() {
    vec2 unit = a_position / u_screen_size;
    gl_Position = vec4(unit.x * 2.0 - 1.0, 1.0 - unit.y * 2.0, 0.0, 1.0);
    v_texcoord = a_texcoord;
    v_color = a_color;
}
