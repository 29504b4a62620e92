#version 330 core
// Darkens the finished frame through alpha only: no texture is bound, so the look is
// scanlines (every other pixel row), a vignette towards the corners and animated grain.

uniform vec2 u_screen_size;
uniform float u_scanline_strength;
uniform float u_vignette_strength;
uniform float u_noise_strength;
uniform float u_time;

out vec4 frag_color;

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

void main() {
    vec2 pixel = gl_FragCoord.xy;
    vec2 uv = pixel / max(u_screen_size, vec2(1.0));

    float scanline = mod(floor(pixel.y), 2.0);
    float scan_alpha = u_scanline_strength * 0.5 * scanline;

    vec2 centered = uv * 2.0 - 1.0;
    float vignette = smoothstep(0.35, 1.45, length(centered));
    float vignette_alpha = u_vignette_strength * vignette;

    float grain = hash(floor(pixel) + vec2(fract(u_time * 7.13) * 613.0, fract(u_time * 3.71) * 419.0));
    float noise_alpha = u_noise_strength * 0.25 * grain;

    float alpha = clamp(scan_alpha + vignette_alpha + noise_alpha, 0.0, 1.0);
    frag_color = vec4(0.0, 0.0, 0.0, alpha);
}
