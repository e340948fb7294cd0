// host/host_mesh_builder.cpp
//
// Records are kept in the blob's own byte layout where that is cheap (materials as their 16
// bytes, so that de-duplication is one comparison), and everything is written field by field in
// little-endian order at finish. A failed growth only sets the error flag: the adding call fails
// and finish reports it, so a caller may add a whole model and check once.
#include "host/host_mesh_builder.h"

#include <cstdlib>
#include <cstring>

namespace {

// A growable array without constructor or destructor work: elements are moved by realloc, so T
// must be trivially copyable, and host_mesh_builder_destroy frees data. All-zero bytes are a valid
// empty array, which the builder's calloc relies on.
template <typename T>
struct Array {
  T* data = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};

// Makes room for extra more elements but leaves count alone; the caller writes at data[count] and
// then raises it. Capacity doubles from 16: with 16 used and 100 wanted it goes 32, 64, 128.
// Growth may move the block, so pointers into the array do not survive the call.
template <typename T>
bool grow(Array<T>* a, size_t extra, bool* error) {
  if (a->count + extra <= a->capacity) return true;
  size_t capacity = a->capacity ? a->capacity : 16;
  while (capacity < a->count + extra) capacity *= 2;
  // The result goes into a separate variable because a failed realloc leaves the old block
  // allocated; data must keep pointing to it so that it can still be freed.
  T* grown = static_cast<T*>(realloc(a->data, capacity * sizeof(T)));
  if (!grown) {
    *error = true;
    return false;
  }
  a->data = grown;
  a->capacity = capacity;
  return true;
}

// first is an index into the builder's texel array rather than a pointer, since that array may
// move whenever it grows.
struct TextureRecord {
  uint16_t width, height;
  uint8_t modes[4];  // wrap s, wrap t, mask s, mask t
  uint32_t first;
};

// Flags, texture index and the two colours, already in blob order. A plain byte array has no
// padding, so memcmp gives a true comparison.
struct MaterialRecord {
  uint8_t bytes[16];
};

// first counts floats in the shared rotation array, while count is in triples, one per limb. count
// is kept only for the check at finish and is not written to the blob.
struct PoseRecord {
  char name[32];
  float vector[3];
  uint32_t first;
  int count;  // rotation triples given
};

// Collects the blob in one growing buffer. Once a growth fails, further puts do nothing, so the
// caller can write everything and test failed once. There is no destructor: whoever uses the
// writer must free data or hand it on.
struct Writer {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  bool failed = false;
  void put(const void* bytes, size_t n) {
    if (failed) return;
    if (size + n > capacity) {
      // The buffer starts at 4096 bytes and doubles until the new bytes fit, so a first put of
      // 5000 bytes allocates 8192.
      size_t c = capacity ? capacity : 4096;
      while (c < size + n) c *= 2;
      uint8_t* grown = static_cast<uint8_t*>(realloc(data, c));
      if (!grown) {
        failed = true;
        return;
      }
      data = grown;
      capacity = c;
    }
    memcpy(data + size, bytes, n);
    size += n;
  }
  void u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    put(b, 4);
  }
  void u16(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    put(b, 2);
  }
  void f32(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    u32(v);
  }
};

// Uses the same byte order as Writer::u32, so a material's bytes can be written to the blob
// unchanged.
void store_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

}  // namespace

// Records refer to one another by index, never by address, because each array may move as it
// grows. current_list is the display list that receives triangles, -1 before the first one. Once
// error is set, no function here clears it, and finish refuses the builder.
struct HostMeshBuilder {
  Array<TextureRecord> textures;
  Array<MaterialRecord> materials;
  Array<HostMeshTriangle> triangles;
  Array<HostMeshDisplayList> display_lists;
  Array<HostMeshLimb> limbs;
  Array<PoseRecord> poses;
  Array<uint32_t> texels;
  Array<float> rotations;
  int current_list;
  float model_scale;
  bool error;
};

HostMeshBuilder* host_mesh_builder_create() {
  // Zeroed memory makes every array empty and clears the error flag; only the two fields below
  // need another starting value.
  HostMeshBuilder* b = static_cast<HostMeshBuilder*>(calloc(1, sizeof(HostMeshBuilder)));
  if (!b) return nullptr;
  b->current_list = -1;
  b->model_scale = 1.0f;
  return b;
}

// A blob returned by finish is a separate allocation and stays valid after this call.
void host_mesh_builder_destroy(HostMeshBuilder* b) {
  if (!b) return;
  free(b->textures.data);
  free(b->materials.data);
  free(b->triangles.data);
  free(b->display_lists.data);
  free(b->limbs.data);
  free(b->poses.data);
  free(b->texels.data);
  free(b->rotations.data);
  free(b);
}

// Returns the index of an identical texture if there is one, otherwise appends a copy of the
// texels. The wrap and mask values are stored as given; they must stay within what host_mesh_load
// accepts, 0..2 and 0..10.
int host_mesh_builder_add_texture(HostMeshBuilder* b, int width, int height, uint8_t wrap_s, uint8_t wrap_t,
                                  uint8_t mask_s, uint8_t mask_t, const uint32_t* texels) {
  if (!b || !texels || width < 1 || width > 1024 || height < 1 || height > 1024) return -1;
  size_t n = size_t(width) * size_t(height);
  const uint8_t modes[4] = {wrap_s, wrap_t, mask_s, mask_t};
  for (size_t i = 0; i < b->textures.count; i++) {
    const TextureRecord& t = b->textures.data[i];
    // Size is compared before the texels, so both sides of the second memcmp are known to hold n
    // texels.
    if (t.width == width && t.height == height && memcmp(t.modes, modes, 4) == 0 &&
        memcmp(b->texels.data + t.first, texels, n * 4) == 0)
      return int(i);
  }
  // Both arrays are grown before anything is written or counted. If the second growth fails, the
  // first has only gained spare capacity and the records are unchanged.
  if (!grow(&b->textures, 1, &b->error) || !grow(&b->texels, n, &b->error)) return -1;
  TextureRecord& t = b->textures.data[b->textures.count];
  t.width = uint16_t(width);
  t.height = uint16_t(height);
  memcpy(t.modes, modes, 4);
  t.first = uint32_t(b->texels.count);
  memcpy(b->texels.data + b->texels.count, texels, n * 4);
  b->texels.count += n;
  return int(b->textures.count++);
}

// A textured material must name a texture that was already added. Without the flag the index is
// replaced by -1, so materials that differ only in an unused texture number become one entry.
int host_mesh_builder_add_material(HostMeshBuilder* b, uint32_t flags, int texture, const uint32_t* first_colour,
                                   const uint32_t* second_colour) {
  if (!b) return -1;
  if (flags & kHostMeshTextured) {
    if (texture < 0 || size_t(texture) >= b->textures.count) return -1;
  } else {
    texture = -1;
  }
  MaterialRecord m;
  store_u32(m.bytes, flags);
  store_u32(m.bytes + 4, uint32_t(texture));
  uint32_t white = 0xFFFFFFFFu;
  // The colours are copied as their bytes lie in memory, without a swap, and the loader reads
  // those bytes as red, green, blue, alpha. A missing colour becomes opaque white.
  memcpy(m.bytes + 8, first_colour ? first_colour : &white, 4);
  memcpy(m.bytes + 12, second_colour ? second_colour : &white, 4);
  for (size_t i = 0; i < b->materials.count; i++)
    if (memcmp(b->materials.data[i].bytes, m.bytes, 16) == 0) return int(i);
  if (!grow(&b->materials, 1, &b->error)) return -1;
  b->materials.data[b->materials.count] = m;
  return int(b->materials.count++);
}

// Starting a list ends the previous one, and an ended list cannot be reopened, so the triangles of
// each list lie in one run. If the first list got 3 triangles, the second starts with first = 3.
// On -1 the previous list stays current and would receive any triangles added next.
int host_mesh_builder_begin_display_list(HostMeshBuilder* b, const char* name) {
  if (!b || !name || !name[0]) return -1;
  for (size_t i = 0; i < b->display_lists.count; i++)
    if (strncmp(b->display_lists.data[i].name, name, 32) == 0) return -1;
  if (!grow(&b->display_lists, 1, &b->error)) return -1;
  HostMeshDisplayList& d = b->display_lists.data[b->display_lists.count];
  // The whole 32-byte name goes into the blob, so the bytes after the text must be zeroed. Copying
  // at most 31 characters also leaves a terminator.
  memset(&d, 0, sizeof(d));
  strncpy(d.name, name, 31);
  d.first = uint32_t(b->triangles.count);
  d.count = 0;
  b->current_list = int(b->display_lists.count);
  return int(b->display_lists.count++);
}

// Appends to the current display list, so a list must have been begun and the material added
// beforehand. The vertices are copied as they are; their values are not checked here.
int host_mesh_builder_add_triangle(HostMeshBuilder* b, int material, const HostMeshVertex vertices[3]) {
  if (!b || b->current_list < 0 || !vertices || material < 0 || size_t(material) >= b->materials.count) return 0;
  if (!grow(&b->triangles, 1, &b->error)) return 0;
  HostMeshTriangle& t = b->triangles.data[b->triangles.count++];
  t.material = uint32_t(material);
  memcpy(t.vertex, vertices, sizeof(t.vertex));
  b->display_lists.data[b->current_list].count++;
  return 1;
}

// The display list must exist already, or be -1 for a limb that draws nothing. The parent is not
// checked yet, so a child may be added before its parent; finish tests the range. Null vectors
// count as zero.
int host_mesh_builder_add_limb(HostMeshBuilder* b, int parent, int display_list, const float translation[3],
                               const float rotation[3]) {
  if (!b || display_list < -1 || display_list >= int(b->display_lists.count)) return -1;
  if (!grow(&b->limbs, 1, &b->error)) return -1;
  HostMeshLimb& l = b->limbs.data[b->limbs.count];
  l.parent = parent;
  l.display_list = display_list;
  for (int c = 0; c < 3; c++) {
    l.translation[c] = translation ? translation[c] : 0.0f;
    l.rotation[c] = rotation ? rotation[c] : 0.0f;
  }
  return int(b->limbs.count++);
}

// Takes count triples, so 20 limbs need 60 floats. Limbs may still be added afterwards, which is
// why count is compared with the number of limbs only at finish.
int host_mesh_builder_add_pose(HostMeshBuilder* b, const char* name, const float vector[3], const float* rotations,
                               int count) {
  if (!b || !name || !rotations || count <= 0) return -1;
  for (size_t i = 0; i < b->poses.count; i++)
    if (strncmp(b->poses.data[i].name, name, 32) == 0) return -1;
  size_t floats = size_t(count) * 3;
  if (!grow(&b->poses, 1, &b->error) || !grow(&b->rotations, floats, &b->error)) return -1;
  PoseRecord& p = b->poses.data[b->poses.count];
  memset(&p, 0, sizeof(p));
  strncpy(p.name, name, 31);
  for (int c = 0; c < 3; c++) p.vector[c] = vector ? vector[c] : 0.0f;
  // Every pose appends a multiple of 3 floats, so first is always a multiple of 3, as the loader
  // demands.
  p.first = uint32_t(b->rotations.count);
  p.count = count;
  memcpy(b->rotations.data + b->rotations.count, rotations, floats * sizeof(float));
  b->rotations.count += floats;
  return int(b->poses.count++);
}

void host_mesh_builder_set_model_scale(HostMeshBuilder* b, float scale) {
  // Zero, negative and NaN scales all fail the comparison and leave the earlier value in place.
  if (b && scale > 0) b->model_scale = scale;
}

int host_mesh_builder_texture_count(const HostMeshBuilder* b) { return b ? int(b->textures.count) : 0; }
int host_mesh_builder_material_count(const HostMeshBuilder* b) { return b ? int(b->materials.count) : 0; }
int host_mesh_builder_triangle_count(const HostMeshBuilder* b) { return b ? int(b->triangles.count) : 0; }
int host_mesh_builder_display_list_count(const HostMeshBuilder* b) { return b ? int(b->display_lists.count) : 0; }
int host_mesh_builder_limb_count(const HostMeshBuilder* b) { return b ? int(b->limbs.count) : 0; }

static int finish_fail(const char** error, const char* message) {
  if (error) *error = message;
  return 0;
}

// Checks what could not be checked while adding, lays out the sections, then writes them in that
// same order. The builder is only read, so it can be extended and finished again. On success the
// caller owns *blob and releases it with free; on failure *blob and *size are not touched.
int host_mesh_builder_finish(HostMeshBuilder* b, uint8_t** blob, size_t* size, const char** error) {
  if (!b || !blob || !size) return finish_fail(error, "builder: bad arguments");
  if (b->error) return finish_fail(error, "builder: out of memory during construction");
  if (!b->triangles.count || !b->display_lists.count || !b->limbs.count || !b->materials.count)
    return finish_fail(error, "builder: empty mesh");
  int64_t limbs = int64_t(b->limbs.count);
  for (size_t i = 0; i < b->limbs.count; i++) {
    int parent = b->limbs.data[i].parent;
    // Tests the range and self-parenting only; a longer loop of parents is found by
    // host_mesh_load.
    if (parent < -1 || parent >= limbs || parent == int(i)) return finish_fail(error, "builder: limb parent out of range");
  }
  for (size_t i = 0; i < b->poses.count; i++)
    if (b->poses.data[i].count != limbs) return finish_fail(error, "builder: pose limb count mismatch");

  uint64_t offsets[8];
  uint64_t at = kHostMeshHeaderSize;
  const uint64_t sizes[8] = {b->textures.count * kHostMeshTextureRecordSize,
                             b->materials.count * kHostMeshMaterialRecordSize,
                             b->triangles.count * kHostMeshTriangleRecordSize,
                             b->display_lists.count * kHostMeshDisplayListRecordSize,
                             b->limbs.count * kHostMeshLimbRecordSize,
                             b->poses.count * kHostMeshPoseRecordSize,
                             b->texels.count * 4,
                             b->rotations.count * 4};
  // Each section starts where the one before it ends. With one texture and one material, textures
  // start at 84, materials at 96 and triangles at 112. The header and all record sizes are
  // multiples of 4, so every offset is too.
  for (int i = 0; i < 8; i++) {
    offsets[i] = at;
    at += sizes[i];
  }
  // Offsets and sizes are stored as 32-bit fields; this test makes the narrowing casts below
  // lossless.
  if (at > UINT32_MAX) return finish_fail(error, "builder: size");
  uint64_t total = at;

  Writer w;
  w.put("N64MESHB", 8);
  w.u32(1);
  const size_t counts[6] = {b->textures.count, b->materials.count, b->triangles.count,
                            b->display_lists.count, b->limbs.count, b->poses.count};
  for (size_t c : counts) w.u32(uint32_t(c));
  w.f32(b->model_scale);
  for (int i = 0; i < 6; i++) w.u32(uint32_t(offsets[i]));
  // Texels and rotations have no entry among the six counts, so each of them gets a byte size next
  // to its offset.
  w.u32(uint32_t(offsets[6]));
  w.u32(uint32_t(sizes[6]));
  w.u32(uint32_t(offsets[7]));
  w.u32(uint32_t(sizes[7]));
  w.u32(uint32_t(total));
  for (size_t i = 0; i < b->textures.count; i++) {
    const TextureRecord& t = b->textures.data[i];
    w.u16(t.width);
    w.u16(t.height);
    w.put(t.modes, 4);
    w.u32(t.first);
  }
  for (size_t i = 0; i < b->materials.count; i++) w.put(b->materials.data[i].bytes, 16);
  for (size_t i = 0; i < b->triangles.count; i++) {
    const HostMeshTriangle& t = b->triangles.data[i];
    w.u32(t.material);
    for (const HostMeshVertex& v : t.vertex) {
      for (float f : v.position) w.f32(f);
      w.f32(v.u);
      w.f32(v.v);
      w.put(v.normal, 3);
      uint8_t zero = 0;
      // The padding byte brings the vertex to 28 bytes and the triangle to 88, the size used for
      // the layout.
      w.put(&zero, 1);
      w.put(v.color, 4);
    }
  }
  for (size_t i = 0; i < b->display_lists.count; i++) {
    const HostMeshDisplayList& d = b->display_lists.data[i];
    w.put(d.name, 32);
    w.u32(d.first);
    w.u32(d.count);
  }
  for (size_t i = 0; i < b->limbs.count; i++) {
    const HostMeshLimb& l = b->limbs.data[i];
    // A parent or display list of -1 is stored as 0xFFFFFFFF, which the loader turns back into -1.
    w.u32(uint32_t(l.parent));
    w.u32(uint32_t(l.display_list));
    for (float f : l.translation) w.f32(f);
    for (float f : l.rotation) w.f32(f);
  }
  for (size_t i = 0; i < b->poses.count; i++) {
    const PoseRecord& p = b->poses.data[i];
    w.put(p.name, 32);
    for (float f : p.vector) w.f32(f);
    w.u32(p.first);
  }
  // Texels are written as numbers, low byte first, so 0xAARRGGBB is stored as blue, green, red,
  // alpha.
  for (size_t i = 0; i < b->texels.count; i++) w.u32(b->texels.data[i]);
  for (size_t i = 0; i < b->rotations.count; i++) w.f32(b->rotations.data[i]);
  if (w.failed) {
    free(w.data);
    return finish_fail(error, "builder: out of memory");
  }
  // The offsets were computed from the record size constants before any record was written. A
  // difference here means that a writing loop and its constant no longer agree, and the stored
  // offsets would point to the wrong places.
  if (w.size != total) {
    free(w.data);
    return finish_fail(error, "builder: size");
  }
  *blob = w.data;
  *size = w.size;
  if (error) *error = nullptr;
  return 1;
}
