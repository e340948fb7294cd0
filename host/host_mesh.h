// host/host_mesh.h
//
// Small textured 3-D models that the host can draw in software over or beside the emulated
// picture: display lists (runs of triangles) hung on a hierarchy of limbs, with named poses that
// replace the limb rotations. A model travels as one self-contained little-endian blob, magic
// "N64MESHB", version 1; host_mesh_load validates a blob into a HostMesh that owns everything it
// points to. Drawing is host/host_mesh_draw.h; writing a blob is host/host_mesh_builder.h.
//
// Blob layout: an 84-byte header (magic, version, six counts, model scale, then offset/size
// pairs of the sections and the total size), the texture table (12-byte records), materials
// (16), triangles (88), display lists (40), limbs (32), poses (48), the texel data (one
// 0xAARRGGBB word per texel) and the pose rotation data (x, y, z degrees per limb). Every offset
// and size is a multiple of 4.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kHostMeshHeaderSize = 84;
constexpr uint32_t kHostMeshTextureRecordSize = 12;
constexpr uint32_t kHostMeshMaterialRecordSize = 16;
constexpr uint32_t kHostMeshTriangleRecordSize = 88;
constexpr uint32_t kHostMeshDisplayListRecordSize = 40;
constexpr uint32_t kHostMeshLimbRecordSize = 32;
constexpr uint32_t kHostMeshPoseRecordSize = 48;
constexpr uint32_t kHostMeshMaxCount = 0x100000;
constexpr size_t kHostMeshMaxBlobSize = 64u << 20;

// Material flags.
enum : uint32_t {
  kHostMeshTextured = 0x1,
  kHostMeshShade = 0x2,
  kHostMeshLit = 0x4,
  kHostMeshMulColor0 = 0x8,
  kHostMeshMulAlpha0 = 0x10,
  kHostMeshMulColor1 = 0x20,
  kHostMeshMulAlpha1 = 0x40,
  kHostMeshBlend = 0x80,
  kHostMeshAlphaTest = 0x100,
  kHostMeshCullFalse = 0x200,
  kHostMeshCullTrue = 0x400,
  kHostMeshBilinear = 0x800,
  kHostMeshNoDepthWrite = 0x1000,
  kHostMeshNoDepthTest = 0x2000,
  kHostMeshAdditive = 0x4000,
  kHostMeshLerpColors = 0x8000,
};

// Wrap modes of a texture axis.
enum : uint8_t { kHostMeshWrapRepeat = 0, kHostMeshWrapMirror = 1, kHostMeshWrapClamp = 2 };

struct HostMeshTexture {
  uint16_t width, height;  // 1..1024
  uint8_t wrap_s, wrap_t;  // kHostMeshWrap*
  uint8_t mask_s, mask_t;  // 0..10: period 2^mask, 0 means the size
  const uint32_t* texels;  // width * height, rows from the top, 0xAARRGGBB
};

struct HostMeshMaterial {
  uint32_t flags;
  int32_t texture;     // -1 for none
  uint8_t color0[4];   // red, green, blue, alpha
  uint8_t color1[4];
};

struct HostMeshVertex {
  float position[3];
  float u, v;          // in texels
  int8_t normal[3];    // scaled by 127
  uint8_t color[4];    // red, green, blue, alpha
};

struct HostMeshTriangle {
  uint32_t material;
  HostMeshVertex vertex[3];
};

struct HostMeshDisplayList {
  char name[32];
  uint32_t first;
  uint32_t count;
};

struct HostMeshLimb {
  int32_t parent;        // -1 for a root
  int32_t display_list;  // -1 for none
  float translation[3];
  float rotation[3];     // degrees
};

struct HostMeshPose {
  char name[32];
  float vector[3];
  const float* rotations;  // one x, y, z triple per limb, in limb order
};

struct HostMesh {
  int32_t texture_count, material_count, triangle_count, display_list_count, limb_count, pose_count;
  HostMeshTexture* textures;
  HostMeshMaterial* materials;
  HostMeshTriangle* triangles;
  HostMeshDisplayList* display_lists;
  HostMeshLimb* limbs;
  HostMeshPose* poses;
  uint32_t* limb_order;  // every parent before its children
  float model_scale;
  float bounds_min[3], bounds_max[3];  // bind pose
  uint8_t* blob;
  size_t blob_size;
  // Owned arrays the tables point into.
  uint32_t* texel_data;
  float* rotation_data;
};

// Validates and decodes a copy of the blob; null with a static message in *error (when given)
// on any fault. On success *error is null.
HostMesh* host_mesh_load(const void* data, size_t size, const char** error);
void host_mesh_free(HostMesh* mesh);  // null accepted
// The first entry whose name equals `name` over at most 32 characters, or -1.
int host_mesh_find_display_list(const HostMesh* mesh, const char* name);
int host_mesh_find_pose(const HostMesh* mesh, const char* name);
// 1 and the extremes of the list's stored vertex positions; 0 for a null mesh, a bad index or an
// empty list. A null min or max is skipped.
int host_mesh_display_list_bounds(const HostMesh* mesh, int index, float min[3], float max[3]);
