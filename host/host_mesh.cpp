// host/host_mesh.cpp
//
// The loader trusts nothing in the blob: every count, offset and size is checked against the
// blob before a table is read, every index against the table it points into, every float for
// being finite, and the limb hierarchy for cycles, so that a drawn mesh can index its tables
// without further checks. The blob is copied first; the decoded tables point only into memory
// the mesh owns. Little-endian fields are read byte by byte, so the host's byte order and the
// blob's alignment do not matter.
#include "host/host_mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/host_mesh_draw.h"

namespace {

// Each byte is widened to uint32_t before its shift, because p[3] << 24 done in int would overflow
// for bytes of 0x80 and above. The bytes 54 00 00 00 give 0x54, that is 84.
uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Rebuilds the bit pattern first and copies it into the float, which avoids an unaligned read and
// a pointer cast that breaks aliasing rules. The result may be NaN or infinite, so callers test it
// where that matters.
float rdf(const uint8_t* p) {
  uint32_t bits = rd32(p);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

bool all_finite(const float* v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The sections in header order: table offset fields at 40.., counts at 12.., record sizes.
struct Section {
  uint32_t offset;
  uint32_t count;
  uint32_t record_size;
};

// Lets the loader give up in one statement at any stage. The mesh may be null or half filled: it
// comes from calloc, so tables not yet allocated are null and free ignores them. The message is
// stored as a bare pointer, so it has to be a string literal or otherwise outlive the caller's
// use.
HostMesh* fail(HostMesh* mesh, const char** error, const char* message) {
  host_mesh_free(mesh);
  if (error) *error = message;
  return nullptr;
}

// Places the limbs as for drawing, moves every vertex of each drawn limb through that limb's
// matrix and keeps the extremes. A display list hung on two limbs is therefore measured twice,
// once in each place. The bounds stay zero when the scratch array cannot be had or nothing is
// drawn; the load succeeds all the same.
void compute_bounds(HostMesh* mesh) {
  for (int c = 0; c < 3; c++) mesh->bounds_min[c] = mesh->bounds_max[c] = 0;
  // The loader has already refused a mesh without limbs, so a null result here does mean that
  // memory ran out.
  HostMeshPlacedLimb* placed =
      static_cast<HostMeshPlacedLimb*>(calloc(size_t(mesh->limb_count), sizeof(HostMeshPlacedLimb)));
  if (!placed) return;
  HostMeshDrawParams params;
  host_mesh_draw_params_init(&params);
  params.mesh = mesh;
  host_mesh_place_limbs(&params, placed);
  bool any = false;
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int l = 0; l < mesh->limb_count; l++) {
    // The test comes before display_list is used as an index, since a limb without a list carries
    // -1.
    if (!placed[l].drawn) continue;
    const HostMeshDisplayList& list = mesh->display_lists[placed[l].display_list];
    for (uint32_t t = list.first; t < list.first + list.count; t++)
      for (const HostMeshVertex& v : mesh->triangles[t].vertex) {
        float p[3];
        host_mesh_transform_point(&placed[l].matrix, v.position, p);
        for (int c = 0; c < 3; c++) {
          // Until the first vertex is seen, lo and hi hold placeholder zeros. Without the any
          // test, a model lying wholly at x = 5..9 would get a minimum of 0.
          if (!any || p[c] < lo[c]) lo[c] = p[c];
          if (!any || p[c] > hi[c]) hi[c] = p[c];
        }
        any = true;
      }
  }
  free(placed);
  if (!any) return;
  memcpy(mesh->bounds_min, lo, sizeof(lo));
  memcpy(mesh->bounds_max, hi, sizeof(hi));
}

// Appends, pass by pass, every limb whose parent is placed; false when a cycle leaves some out.
bool order_limbs(HostMesh* mesh) {
  int n = mesh->limb_count;
  uint8_t* placed = static_cast<uint8_t*>(calloc(size_t(n), 1));
  if (!placed) return false;
  int done = 0;
  for (;;) {
    int before = done;
    for (int l = 0; l < n; l++) {
      if (placed[l]) continue;
      int parent = mesh->limbs[l].parent;
      if (parent == -1 || placed[parent]) {
        placed[l] = 1;
        mesh->limb_order[done++] = uint32_t(l);
      }
    }
    // A pass that places nothing can never be followed by one that does, so the loop ends there.
    // The limbs left over sit on a cycle or hang below one, and done stays under n.
    if (done == before || done == n) break;
  }
  free(placed);
  return done == n;
}

}  // namespace

// The order of the steps matters: the header is checked before any table offset is used, the
// tables are decoded so that each index is tested against a count already known, and the limb
// order and bounds come after the records they depend on. The caller keeps its own data and may
// release it after the call.
HostMesh* host_mesh_load(const void* data, size_t size, const char** error) {
  if (error) *error = nullptr;
  if (!data || size < kHostMeshHeaderSize || size > kHostMeshMaxBlobSize)
    return fail(nullptr, error, "host_mesh: blob missing or implausible size");
  // Zeroed memory is what allows host_mesh_free to run on a mesh that is only partly built.
  HostMesh* mesh = static_cast<HostMesh*>(calloc(1, sizeof(HostMesh)));
  if (!mesh) return fail(nullptr, error, "host_mesh: out of memory");
  mesh->blob = static_cast<uint8_t*>(malloc(size));
  if (!mesh->blob) return fail(mesh, error, "host_mesh: out of memory");
  memcpy(mesh->blob, data, size);
  mesh->blob_size = size;
  const uint8_t* b = mesh->blob;

  if (memcmp(b, "N64MESHB", 8) != 0) return fail(mesh, error, "host_mesh: bad magic");
  if (rd32(b + 8) != 1) return fail(mesh, error, "host_mesh: unsupported version");
  uint32_t counts[6];
  for (int i = 0; i < 6; i++) {
    counts[i] = rd32(b + 12 + 4 * i);
    // The cap keeps the later conversions to int32_t and the counts + 1 allocations from
    // overflowing.
    if (counts[i] > kHostMeshMaxCount) return fail(mesh, error, "host_mesh: count out of range");
  }
  if (rd32(b + 80) != size) return fail(mesh, error, "host_mesh: total_size mismatch");
  float scale = rdf(b + 36);
  // The scale has to be a positive, finite number; zero is refused as well.
  if (!std::isfinite(scale) || !(scale > 0)) return fail(mesh, error, "host_mesh: bad model_scale");

  static const uint32_t kRecordSizes[6] = {kHostMeshTextureRecordSize, kHostMeshMaterialRecordSize,
                                           kHostMeshTriangleRecordSize, kHostMeshDisplayListRecordSize,
                                           kHostMeshLimbRecordSize, kHostMeshPoseRecordSize};
  Section sections[6];
  for (int i = 0; i < 6; i++) sections[i] = {rd32(b + 40 + 4 * i), counts[i], kRecordSizes[i]};
  uint32_t texel_offset = rd32(b + 64), texel_size = rd32(b + 68);
  uint32_t rotation_offset = rd32(b + 72), rotation_size = rd32(b + 76);
  // OR-ing the four values tests them at once: the result is a multiple of 4 only if each of them
  // is. The sums are made in 64 bits, because an offset near 4 GiB plus a size would wrap in 32
  // bits and seem to fit.
  bool bounds_ok = (texel_offset | texel_size | rotation_offset | rotation_size) % 4 == 0 &&
                   uint64_t(texel_offset) + texel_size <= size && uint64_t(rotation_offset) + rotation_size <= size;
  for (const Section& s : sections)
    bounds_ok = bounds_ok && s.offset % 4 == 0 && uint64_t(s.offset) + uint64_t(s.count) * s.record_size <= size;
  if (!bounds_ok) return fail(mesh, error, "host_mesh: section out of bounds");
  // Textures and poses may be absent, but materials, triangles, display lists and limbs may not.
  // The plain calloc calls below rely on these four counts being non-zero.
  if (counts[1] == 0 || counts[2] == 0 || counts[3] == 0 || counts[4] == 0)
    return fail(mesh, error, "host_mesh: empty mesh");

  mesh->texture_count = int32_t(counts[0]);
  mesh->material_count = int32_t(counts[1]);
  mesh->triangle_count = int32_t(counts[2]);
  mesh->display_list_count = int32_t(counts[3]);
  mesh->limb_count = int32_t(counts[4]);
  mesh->pose_count = int32_t(counts[5]);
  mesh->model_scale = scale;
  uint32_t texel_count = texel_size / 4, rotation_floats = rotation_size / 4;
  // calloc of 0 entries may give null; one spare entry keeps "null means out of memory" true.
  mesh->textures = static_cast<HostMeshTexture*>(calloc(counts[0] + 1, sizeof(HostMeshTexture)));
  mesh->materials = static_cast<HostMeshMaterial*>(calloc(counts[1], sizeof(HostMeshMaterial)));
  mesh->triangles = static_cast<HostMeshTriangle*>(calloc(counts[2], sizeof(HostMeshTriangle)));
  mesh->display_lists = static_cast<HostMeshDisplayList*>(calloc(counts[3], sizeof(HostMeshDisplayList)));
  mesh->limbs = static_cast<HostMeshLimb*>(calloc(counts[4], sizeof(HostMeshLimb)));
  mesh->poses = static_cast<HostMeshPose*>(calloc(counts[5] + 1, sizeof(HostMeshPose)));
  mesh->limb_order = static_cast<uint32_t*>(calloc(counts[4], sizeof(uint32_t)));
  mesh->texel_data = static_cast<uint32_t*>(calloc(size_t(texel_count) + 1, sizeof(uint32_t)));
  mesh->rotation_data = static_cast<float*>(calloc(size_t(rotation_floats) + 1, sizeof(float)));
  if (!mesh->textures || !mesh->materials || !mesh->triangles || !mesh->display_lists || !mesh->limbs ||
      !mesh->poses || !mesh->limb_order || !mesh->texel_data || !mesh->rotation_data)
    return fail(mesh, error, "host_mesh: out of memory");
  // Texels and rotations are decoded before the records, because textures and poses store pointers
  // into these arrays.
  for (uint32_t i = 0; i < texel_count; i++) mesh->texel_data[i] = rd32(b + texel_offset + 4 * i);
  for (uint32_t i = 0; i < rotation_floats; i++) mesh->rotation_data[i] = rdf(b + rotation_offset + 4 * i);

  for (uint32_t i = 0; i < counts[0]; i++) {
    const uint8_t* r = b + sections[0].offset + i * kHostMeshTextureRecordSize;
    HostMeshTexture& t = mesh->textures[i];
    t.width = rd16(r);
    t.height = rd16(r + 2);
    t.wrap_s = r[4];
    t.wrap_t = r[5];
    t.mask_s = r[6];
    t.mask_t = r[7];
    uint32_t first = rd32(r + 8);
    // The largest mask, 10, gives a period of 1024, equal to the largest side. The range test
    // counts texels, not bytes: a 32 x 32 texture with first = 100 needs at least 1124 texels in
    // the section.
    if (t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024 || t.wrap_s > 2 || t.wrap_t > 2 ||
        t.mask_s > 10 || t.mask_t > 10 || uint64_t(first) + uint64_t(t.width) * t.height > texel_count)
      return fail(mesh, error, "host_mesh: invalid texture record");
    t.texels = mesh->texel_data + first;
  }
  for (uint32_t i = 0; i < counts[1]; i++) {
    const uint8_t* r = b + sections[1].offset + i * kHostMeshMaterialRecordSize;
    HostMeshMaterial& m = mesh->materials[i];
    m.flags = rd32(r);
    m.texture = int32_t(rd32(r + 4));
    memcpy(m.color0, r + 8, 4);
    memcpy(m.color1, r + 12, 4);
    // A stored 0xFFFFFFFF reads as -1, no texture, which is allowed only while kHostMeshTextured
    // is clear.
    if (m.texture < -1 || m.texture >= mesh->texture_count || (m.texture == -1 && (m.flags & kHostMeshTextured)))
      return fail(mesh, error, "host_mesh: invalid material texture");
  }
  for (uint32_t i = 0; i < counts[2]; i++) {
    const uint8_t* r = b + sections[2].offset + i * kHostMeshTriangleRecordSize;
    HostMeshTriangle& t = mesh->triangles[i];
    t.material = rd32(r);
    if (t.material >= counts[1]) return fail(mesh, error, "host_mesh: triangle material out of range");
    for (int k = 0; k < 3; k++) {
      // A triangle is a 4-byte material index and three vertices of 28 bytes, 88 in all. Each
      // vertex has five floats, three normal bytes, one byte that is not read, and four colour
      // bytes at offset 24.
      const uint8_t* v = r + 4 + 28 * k;
      HostMeshVertex& out = t.vertex[k];
      float values[5];
      for (int c = 0; c < 5; c++) values[c] = rdf(v + 4 * c);
      for (float f : values)
        if (!std::isfinite(f) || std::fabs(f) > 1000000.0f) return fail(mesh, error, "host_mesh: non-finite vertex");
      memcpy(out.position, values, sizeof(out.position));
      out.u = values[3];
      out.v = values[4];
      // The cast restores the sign: the byte 0x81 becomes -127.
      for (int c = 0; c < 3; c++) out.normal[c] = int8_t(v[20 + c]);
      memcpy(out.color, v + 24, 4);
    }
  }
  for (uint32_t i = 0; i < counts[3]; i++) {
    const uint8_t* r = b + sections[3].offset + i * kHostMeshDisplayListRecordSize;
    HostMeshDisplayList& d = mesh->display_lists[i];
    memcpy(d.name, r, 32);
    // Forces a terminator, so at most 31 characters of a stored name count.
    d.name[31] = 0;
    d.first = rd32(r + 32);
    d.count = rd32(r + 36);
    // An empty list may start at the very end of the triangle table, since first == counts[2] with
    // count 0 passes.
    if (uint64_t(d.first) + d.count > counts[2])
      return fail(mesh, error, "host_mesh: display list range out of bounds");
  }
  for (uint32_t i = 0; i < counts[4]; i++) {
    const uint8_t* r = b + sections[4].offset + i * kHostMeshLimbRecordSize;
    HostMeshLimb& l = mesh->limbs[i];
    l.parent = int32_t(rd32(r));
    l.display_list = int32_t(rd32(r + 4));
    for (int c = 0; c < 3; c++) {
      l.translation[c] = rdf(r + 8 + 4 * c);
      l.rotation[c] = rdf(r + 20 + 4 * c);
    }
    // Only a limb that is its own parent is caught here. Longer loops, such as 0 -> 1 -> 0, need
    // the whole table and are left to order_limbs, which in turn needs this range check.
    if (l.parent < -1 || l.parent >= mesh->limb_count || l.parent == int32_t(i) || l.display_list < -1 ||
        l.display_list >= mesh->display_list_count || !all_finite(l.translation, 3) || !all_finite(l.rotation, 3))
      return fail(mesh, error, "host_mesh: invalid limb record");
  }
  if (!order_limbs(mesh)) return fail(mesh, error, "host_mesh: limb parent cycle");
  for (uint32_t i = 0; i < counts[5]; i++) {
    const uint8_t* r = b + sections[5].offset + i * kHostMeshPoseRecordSize;
    HostMeshPose& p = mesh->poses[i];
    memcpy(p.name, r, 32);
    p.name[31] = 0;
    for (int c = 0; c < 3; c++) p.vector[c] = rdf(r + 32 + 4 * c);
    uint32_t first = rd32(r + 44);
    // first counts floats, so it must fall on a whole x, y, z triple. With 10 limbs, a pose with
    // first = 30 needs 60 floats in the section. Poses may share or overlap their ranges.
    if (first % 3 != 0 || uint64_t(first) + 3ull * counts[4] > rotation_floats || !all_finite(p.vector, 3))
      return fail(mesh, error, "host_mesh: invalid pose record");
    p.rotations = mesh->rotation_data + first;
    if (!all_finite(p.rotations, 3 * mesh->limb_count)) return fail(mesh, error, "host_mesh: non-finite pose rotation");
  }
  // Comes last because placing limbs works on the finished mesh.
  compute_bounds(mesh);
  return mesh;
}

// The texels pointers of the textures and the rotations pointers of the poses are borrowed from
// texel_data and rotation_data, so they are not freed one by one.
void host_mesh_free(HostMesh* mesh) {
  if (!mesh) return;
  free(mesh->textures);
  free(mesh->materials);
  free(mesh->triangles);
  free(mesh->display_lists);
  free(mesh->limbs);
  free(mesh->poses);
  free(mesh->limb_order);
  free(mesh->texel_data);
  free(mesh->rotation_data);
  free(mesh->blob);
  free(mesh);
}

// The loader does not refuse repeated names; of several equal ones, the lowest index is found.
int host_mesh_find_display_list(const HostMesh* mesh, const char* name) {
  if (!mesh || !name) return -1;
  for (int i = 0; i < mesh->display_list_count; i++)
    if (strncmp(mesh->display_lists[i].name, name, 32) == 0) return i;
  return -1;
}

int host_mesh_find_pose(const HostMesh* mesh, const char* name) {
  if (!mesh || !name) return -1;
  for (int i = 0; i < mesh->pose_count; i++)
    if (strncmp(mesh->poses[i].name, name, 32) == 0) return i;
  return -1;
}

// Works on the positions as stored, without limb transforms, unlike the bounds of the whole mesh.
// On a 0 result min and max are left untouched.
int host_mesh_display_list_bounds(const HostMesh* mesh, int index, float min[3], float max[3]) {
  if (!mesh || index < 0 || index >= mesh->display_list_count) return 0;
  const HostMeshDisplayList& list = mesh->display_lists[index];
  if (list.count == 0) return 0;
  float lo[3], hi[3];
  for (uint32_t t = list.first; t < list.first + list.count; t++)
    for (int k = 0; k < 3; k++) {
      const float* p = mesh->triangles[t].vertex[k].position;
      for (int c = 0; c < 3; c++) {
        // lo and hi start uninitialised, so the first vertex of the list sets all three components
        // before anything is compared with them.
        bool first = t == list.first && k == 0;
        if (first || p[c] < lo[c]) lo[c] = p[c];
        if (first || p[c] > hi[c]) hi[c] = p[c];
      }
    }
  if (min) memcpy(min, lo, sizeof(lo));
  if (max) memcpy(max, hi, sizeof(hi));
  return 1;
}
