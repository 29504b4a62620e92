#version 330 core
// The menus' animated backdrop: a slowly flowing height field drawn as a topographic map.
// The field is layered value noise; its level sets are the contour lines, softened by
// u_line_softness, and the heights between them blend the base and fill colours (or the four
// band colours when a configuration gives them). A glow follows the ridges, the corners darken
// with u_vignette and a little per-frame grain keeps large gradients from banding.

in vec2 v_uv;
out vec4 frag_color;

uniform vec2 u_resolution;
uniform float u_time;
uniform vec3 u_base_color;
uniform vec3 u_fill_color;
uniform vec3 u_line_color;
uniform vec3 u_band_color_0;
uniform vec3 u_band_color_1;
uniform vec3 u_band_color_2;
uniform vec3 u_band_color_3;
uniform float u_speed;
uniform float u_contour_scale;
uniform float u_contour_count;
uniform float u_line_width;
uniform float u_line_softness;
uniform float u_line_alpha;
uniform float u_glow;
uniform float u_vignette;
uniform float u_grain;

float hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float value_noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float height_field(vec2 p, float t) {
    float h = 0.0;
    float amplitude = 0.55;
    vec2 drift = vec2(t, -0.6 * t);
    for (int octave = 0; octave < 4; ++octave) {
        h += amplitude * value_noise(p + drift);
        p = mat2(1.6, 1.2, -1.2, 1.6) * p;
        drift *= -1.3;
        amplitude *= 0.5;
    }
    return h;
}

vec3 band_color(float level) {
    // The four bands repeat across the levels; the band edges blend over a quarter band.
    float k = fract(level * 0.25) * 4.0;
    vec3 colors[4] = vec3[4](u_band_color_0, u_band_color_1, u_band_color_2, u_band_color_3);
    int i = int(floor(k));
    vec3 next = colors[(i + 1) % 4];
    return mix(colors[i], next, smoothstep(0.75, 1.0, fract(k)));
}

void main() {
    vec2 resolution = max(u_resolution, vec2(1.0));
    vec2 p = (v_uv - 0.5) * vec2(resolution.x / resolution.y, 1.0) * u_contour_scale;
    float t = u_time * u_speed;
    float h = height_field(p, t);

    float level = h * u_contour_count;
    float distance_to_line = abs(fract(level) - 0.5);
    float pixel = fwidth(level);
    float half_width = 0.5 - u_line_width * 0.5;
    float line = smoothstep(half_width - u_line_softness - pixel, half_width + pixel, distance_to_line);

    bool bands = dot(u_band_color_0 + u_band_color_1 + u_band_color_2 + u_band_color_3, vec3(1.0)) > 0.0;
    vec3 ground = bands ? band_color(floor(level)) : mix(u_base_color, u_fill_color, smoothstep(0.2, 0.9, h));
    ground *= 0.28 + 0.34 * h;

    float ridge = pow(clamp(h, 0.0, 1.0), 3.0) * u_glow;
    vec3 color = ground + u_fill_color * ridge * 0.35;
    color = mix(color, u_line_color, line * u_line_alpha);

    vec2 centred = v_uv - 0.5;
    color *= 1.0 - u_vignette * smoothstep(0.2, 0.85, length(centred) * 1.35);
    color += (hash(gl_FragCoord.xy + fract(u_time) * 97.0) - 0.5) * u_grain;
    frag_color = vec4(clamp(color, 0.0, 1.0), 1.0);
}
