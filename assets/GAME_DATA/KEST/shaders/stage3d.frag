#version 330 core
// The 3D stage's fragment stage: material colour, the base texture, alpha testing, the three
// lighting backends ("fragment", "ps2 vertex", "cel") and the blend-type conventions.

in vec2 v_texcoord;
in vec4 v_color;
in vec3 v_normal;
in vec3 v_vertex_light;

uniform sampler2D u_texture;
uniform int u_use_texture;
uniform int u_shading_type;
uniform int u_blend_type;
uniform int u_alpha_active;
uniform float u_alpha_cutoff;
uniform int u_alpha_key_mode;
uniform int u_effect_alpha_as_luma;
uniform vec4 u_material_diffuse;

uniform int u_lighting_backend;
uniform vec3 u_scene_ambient;
uniform vec3 u_scene_diffuse;
uniform vec3 u_light_direction;
uniform int u_gmlt_light_count;
uniform vec3 u_gmlt_light_direction[8];
uniform vec3 u_gmlt_light_color[8];
uniform vec3 u_gmlt_light_secondary[8];
uniform float u_gmlt_light_strength;
uniform float u_ps2_light_wrap;
uniform float u_scene_lighting_strength;
uniform float u_scene_lighting_floor;
uniform float u_cel_shadow_threshold;
uniform float u_cel_shadow_strength;

out vec4 frag_color;

vec3 stage_light(vec3 n) {
    if (u_gmlt_light_count <= 0) {
        float lambert = max(dot(n, u_light_direction), 0.0);
        return u_scene_ambient + u_scene_diffuse * lambert;
    }
    vec3 light = u_scene_ambient;
    float wrap = max(u_ps2_light_wrap, 0.0);
    for (int i = 0; i < 8; ++i) {
        if (i >= u_gmlt_light_count) break;
        float facing = dot(n, -u_gmlt_light_direction[i]);
        float front = max((facing + wrap) / (1.0 + wrap), 0.0);
        float back = max(-facing, 0.0);
        light += (u_gmlt_light_color[i] * front + u_gmlt_light_secondary[i] * back) * u_gmlt_light_strength;
    }
    return light;
}

void main() {
    vec4 color = v_color * u_material_diffuse;
    if (u_use_texture != 0) {
        vec4 texel = texture(u_texture, v_texcoord);
        // Additive sprites carry their shape in brightness: black must add nothing.
        if (u_alpha_key_mode != 0 && u_effect_alpha_as_luma != 0) {
            texel.a *= max(texel.r, max(texel.g, texel.b));
        }
        color *= texel;
    }
    if (u_alpha_active != 0 && color.a < u_alpha_cutoff) discard;

    vec3 light = vec3(1.0);
    // Shading type 3 is unlit (sprites and emissive materials).
    if (u_shading_type != 3) {
        vec3 n = normalize(v_normal);
        if (u_lighting_backend == 0) {
            light = stage_light(n);
        } else if (u_lighting_backend == 2) {
            float level = dot(stage_light(n), vec3(0.299, 0.587, 0.114));
            light = level < u_cel_shadow_threshold ? vec3(1.0 - u_cel_shadow_strength) : vec3(1.0);
        } else {
            light = v_vertex_light;
        }
        light = mix(vec3(1.0), light, clamp(u_scene_lighting_strength, 0.0, 1.0));
        light = max(light, vec3(u_scene_lighting_floor));
    }
    vec3 rgb = color.rgb * light;
    // A multiply blend without alpha keying multiplies the scene by the colour: let
    // transparent texels leave it unchanged.
    if (u_blend_type == 4 && u_alpha_active == 0) rgb = mix(vec3(1.0), rgb, color.a);
    frag_color = vec4(rgb, color.a);
}
