// host/host_mesh_draw.h
//
// Draws a HostMesh in software into a caller's 32-bit picture (bytes blue, green, red, alpha):
// limbs placed through the hierarchy with an optional pose and per-limb hook, vertices shaded,
// clipped at a near plane and projected through the caller's callback, triangles rasterised with
// perspective-correct attributes, a depth buffer and up to 4 x 4 supersampling, each sample run
// through its material, and the covered pixels blended over what the picture holds.
//
// The caller owns the camera: the model matrix maps model space to camera space (in front of the
// camera means z at least the near distance) and the projection maps camera space to pixels (x to
// the right, y down, pixel centres at +0.5). Matrices are 3 x 4, row-major, applied to column
// vectors; the fourth column is the translation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/host_mesh.h"

struct HostMeshMatrix {
  float m[3][4];
};

typedef void (*HostMeshProjectFn)(void* user, float x, float y, float z, float* out_x, float* out_y);
// May change the limb's display list, translation and rotation; non-zero when it is visible.
typedef int (*HostMeshLimbHookFn)(void* user, int32_t limb, int32_t* display_list, float translation[3],
                                  float rotation[3]);

struct HostMeshOverride {
  int32_t display_list;
  HostMeshMatrix matrix;  // the list's model space straight to camera space
  float alpha;            // multiplies the draw's alpha
};

struct HostMeshDrawStats {
  uint32_t limbs_drawn;
  uint32_t triangles_submitted;
  uint32_t triangles_rasterised;
  uint32_t pixels_written;
  int32_t min_x, min_y, max_x, max_y;  // of the pixels written; INT32_MAX / INT32_MIN when none
};

struct HostMeshDrawParams {
  const HostMesh* mesh;
  int32_t pose;  // -1, or any index outside the poses: the limbs' own rotations
  HostMeshMatrix model;
  HostMeshProjectFn project;
  void* project_user;
  float near_distance;  // below 0.001 acts as 0.001
  HostMeshLimbHookFn limb_hook;
  void* limb_hook_user;
  uint8_t* pixels;
  uint64_t stride;  // bytes
  int32_t width, height;
  int32_t scissor_x, scissor_y, scissor_width, scissor_height;  // used when both sizes > 0
  int32_t supersample;  // clamped to 1..4 per axis
  int32_t winding;      // flips the facing value
  float light[3];       // toward the light
  float ambient, diffuse;
  float tint[3];
  float alpha;
  int32_t empty_destination;  // an all-zero destination pixel counts as empty
  const HostMeshOverride* overrides;
  int32_t override_count;  // at most the first 8 are drawn
  HostMeshDrawStats* stats;
};

constexpr int kHostMeshMaxOverrides = 8;

// Identity model, no pose, near 1, supersampling 1, light (0, 0, -1), ambient 1, diffuse 0,
// tint and alpha 1; everything else 0 or null. Null accepted.
void host_mesh_draw_params_init(HostMeshDrawParams* params);
// The number of destination pixels written; 0 for invalid parameters (statistics untouched),
// an allocation failure or nothing to draw.
uint32_t host_mesh_draw(const HostMeshDrawParams* params);
// 1 and the limb's origin in camera space under the parameters' pose, model and hook.
int host_mesh_limb_origin(const HostMeshDrawParams* params, int limb, float origin[3]);
// The 3 x 4 matrix rotation (row-major 3 x 3) * scale with translation; null for a null
// translation (a null rotation is the identity).
HostMeshMatrix* host_mesh_matrix_compose(HostMeshMatrix* out, const float rotation[9], float scale,
                                         const float translation[3]);

// A limb as placed for a draw.
struct HostMeshPlacedLimb {
  HostMeshMatrix matrix;  // model space to camera space
  int32_t display_list;   // after the hook, -1 for none
  int32_t drawn;
};
// Places every limb (parents first) into placed[limb_count]. Shared with the loader's bind-pose
// bounds.
void host_mesh_place_limbs(const HostMeshDrawParams* params, HostMeshPlacedLimb* placed);
// out = matrix * point.
void host_mesh_transform_point(const HostMeshMatrix* matrix, const float point[3], float out[3]);
