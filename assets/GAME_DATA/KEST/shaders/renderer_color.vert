#version 330 core
// 2D colour geometry: positions arrive in target pixels (origin top-left, y down).

layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;

uniform vec2 u_screen_size;

out vec4 v_color;

void main() {
    vec2 unit = a_position / u_screen_size;
    gl_Position = vec4(unit.x * 2.0 - 1.0, 1.0 - unit.y * 2.0, 0.0, 1.0);
    v_color = a_color;
}
