#version 330 core
// The 3D stage's vertex stage: GPU skinning, the mesh's node matrix, and lighting per vertex
// for the "ps2 vertex" backend (the light is worked out at each vertex and interpolated across
// the triangle, so it changes only gradually over a large face).

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_texcoord;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec3 a_normal;
layout(location = 4) in vec4 a_joints;
layout(location = 5) in vec4 a_weights;

uniform mat4 u_mvp;
uniform mat4 u_mesh_matrix;
uniform mat3 u_normal_matrix;
uniform int u_gpu_skinning;
uniform mat4 u_skin_matrices[96];

uniform int u_lighting_backend;
uniform int u_shading_type;
uniform vec3 u_scene_ambient;
uniform vec3 u_scene_diffuse;
uniform vec3 u_light_direction;
uniform int u_gmlt_light_count;
uniform vec3 u_gmlt_light_direction[8];
uniform vec3 u_gmlt_light_color[8];
uniform vec3 u_gmlt_light_secondary[8];
uniform float u_gmlt_light_strength;
uniform float u_ps2_light_wrap;

out vec2 v_texcoord;
out vec4 v_color;
out vec3 v_normal;
out vec3 v_vertex_light;

// Light arriving at a surface of normal n, from the stage's lights or, without any, from the
// fixed key light. The secondary colour lights the side facing away.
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
    vec4 position = vec4(a_position, 1.0);
    vec3 normal = a_normal;
    if (u_gpu_skinning != 0) {
        float total = a_weights.x + a_weights.y + a_weights.z + a_weights.w;
        if (total > 0.0) {
            mat4 skin = a_weights.x * u_skin_matrices[int(a_joints.x)] + a_weights.y * u_skin_matrices[int(a_joints.y)] +
                        a_weights.z * u_skin_matrices[int(a_joints.z)] + a_weights.w * u_skin_matrices[int(a_joints.w)];
            position = skin * position;
            normal = mat3(skin) * normal;
        }
    }
    vec3 world_normal = u_normal_matrix * normal;
    float normal_length = length(world_normal);
    world_normal = normal_length > 1e-6 ? world_normal / normal_length : vec3(0.0, 1.0, 0.0);

    gl_Position = u_mvp * (u_mesh_matrix * position);
    v_texcoord = a_texcoord;
    v_color = a_color;
    v_normal = world_normal;
    v_vertex_light = (u_lighting_backend == 1 && u_shading_type != 3) ? stage_light(world_normal) : vec3(1.0);
}
