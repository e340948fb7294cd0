// host/host_mesh_builder.h
//
// Collects a model in memory and writes it as a mesh blob (host/host_mesh.h) with the sections
// packed behind the header in table order. Textures and materials that equal an earlier one are
// stored once. Display lists take their first triangle when they are begun and only the current
// one grows, so each is one contiguous run of the triangle table. The builder checks less than
// the loader (wrap modes, masks, vertex values and parent cycles are the loader's), so a finished
// blob can still be refused by host_mesh_load.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/host_mesh.h"

struct HostMeshBuilder;

HostMeshBuilder* host_mesh_builder_create();
void host_mesh_builder_destroy(HostMeshBuilder* builder);  // null accepted
// The texture's index (an identical earlier one's), or -1: sizes 1..1024 and texels required.
int host_mesh_builder_add_texture(HostMeshBuilder* builder, int width, int height, uint8_t wrap_s, uint8_t wrap_t,
                                  uint8_t mask_s, uint8_t mask_t, const uint32_t* texels);
// Colours are u32 whose bytes in memory are red, green, blue, alpha; null stores opaque white.
// With kHostMeshTextured the texture must exist; without it -1 is stored whatever was passed.
int host_mesh_builder_add_material(HostMeshBuilder* builder, uint32_t flags, int texture, const uint32_t* first_colour,
                                   const uint32_t* second_colour);
// A new, empty, current display list; -1 for an empty name or one already used (over 32 chars).
int host_mesh_builder_begin_display_list(HostMeshBuilder* builder, const char* name);
// 1, or 0 without a current list, with a material index not below the count, or null vertices.
int host_mesh_builder_add_triangle(HostMeshBuilder* builder, int material, const HostMeshVertex vertices[3]);
// The display list must be -1 .. count - 1; the parent is checked by finish.
int host_mesh_builder_add_limb(HostMeshBuilder* builder, int parent, int display_list, const float translation[3],
                               const float rotation[3]);
// `count` rotation triples (finish wants one per limb); a new name required.
int host_mesh_builder_add_pose(HostMeshBuilder* builder, const char* name, const float vector[3],
                               const float* rotations, int count);
void host_mesh_builder_set_model_scale(HostMeshBuilder* builder, float scale);  // only if > 0
int host_mesh_builder_texture_count(const HostMeshBuilder* builder);
int host_mesh_builder_material_count(const HostMeshBuilder* builder);
int host_mesh_builder_triangle_count(const HostMeshBuilder* builder);
int host_mesh_builder_display_list_count(const HostMeshBuilder* builder);
int host_mesh_builder_limb_count(const HostMeshBuilder* builder);
// 1 with a new blob (the caller frees it) and its size; 0 with a static message in *error. The
// builder stays usable either way.
int host_mesh_builder_finish(HostMeshBuilder* builder, uint8_t** blob, size_t* size, const char** error);
