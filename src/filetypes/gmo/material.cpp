/*
 * Reads a material's color, its state key/value pairs, and the texture reference and blend
 * function from its layers, and reads a texture's source name and embedded image bytes. read_layer
 * only fills fields that are still unset, which are a negative texture and has_blend false, so the
 * first layer that gives a value wins. read_material stops walking layers once both are set. Short
 * state, texture and blend payloads are skipped rather than failing the model.
 */
#include "filetypes/gmo/material.hpp"

#include "filetypes/gmo/reading.hpp"

namespace kest::filetypes::gmo {

namespace {

// A layer fills in what the material still lacks; a short attribute gives nothing, so a later
// layer may still give it.
void read_layer(ByteSpan bytes, const GmoChunk& layer, GmoMaterial& material) {
    // The test comes before the lookup, so an earlier layer's texture is never overwritten.
    if (material.texture < 0) {
        const GmoChunk* chunk = first_child_chunk(layer, chunk_type::layer_texture);
        if (chunk != nullptr && chunk->data_length >= 4) {
            material.texture = reference_position(
                gmo_cursor_at(bytes, chunk->data_offset, "texture reference").u32("texture reference"),
                Reference::texture);
        }
    }
    if (!material.has_blend) {
        const GmoChunk* chunk = first_child_chunk(layer, chunk_type::layer_blend);
        // The blend payload needs 12 bytes for operation, source and destination; a shorter one
        // leaves has_blend false.
        if (chunk != nullptr && chunk->data_length >= 12) {
            BinaryCursor in = gmo_cursor_at(bytes, chunk->data_offset, "blend operation");
            material.has_blend = true;
            material.blend_operation = in.u32("blend operation");
            material.blend_source = in.u32("blend source");
            material.blend_destination = in.u32("blend destination");
        }
    }
}

}  // namespace

GmoMaterial read_material(ByteSpan bytes, const GmoChunk& chunk) {
    GmoMaterial material;
    material.name = chunk.name;
    if (const GmoChunk* color = first_child_chunk(chunk, chunk_type::material_color)) {
        material.color = read_vec4_attribute(bytes, *color);
    }
    for (const GmoChunk* state : find_child_chunks(chunk, chunk_type::material_state)) {
        // A state needs 8 bytes, a u32 key and a u32 value. Any state of 7 bytes or fewer is
        // skipped silently, and every longer state is kept in file order, duplicates included.
        if (state->data_length <= 7) continue;
        BinaryCursor in = gmo_cursor_at(bytes, state->data_offset, "material state key");
        const std::uint32_t key = in.u32("material state key");
        material.states.push_back({key, in.u32("material state value")});
    }
    for (const GmoChunk* layer : find_child_chunks(chunk, chunk_type::layer)) {
        // Checked before each layer, so layers after the one that completes both fields are never
        // read.
        if (material.texture >= 0 && material.has_blend) break;
        read_layer(bytes, *layer, material);
    }
    return material;
}

GmoTexture read_texture(ByteSpan bytes, const GmoChunk& chunk) {
    GmoTexture texture;
    texture.name = chunk.name;
    if (const GmoChunk* source = first_child_chunk(chunk, chunk_type::texture_source_name)) {
        // The name is exactly the payload's length in bytes.
        texture.source_name = gmo_cursor_at(bytes, source->data_offset, "texture source name")
                                  .text(source->data_length, "texture source name");
    }
    if (const GmoChunk* image = first_child_chunk(chunk, chunk_type::texture_image)) {
        const ByteSpan data =
            gmo_cursor_at(bytes, image->data_offset, "embedded texture").bytes(image->data_length, "embedded texture");
        texture.data.assign(data.begin(), data.end());
    }
    return texture;
}

}  // namespace kest::filetypes::gmo
