// Mesh blob: builder to loader round trip, the builder's own refusals, and every loader refusal
// at its boundary (a blob one step inside loads, one step outside is refused with its message).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host_mesh.h"
#include "host/host_mesh_builder.h"

namespace {

// Builds small models through the host_mesh_builder calls, finishes them into a byte blob and
// hands that blob to host_mesh_load, checking what comes back or which message a refusal gives.
// Builder and Mesh own the two handles, so a test that stops at a failed ASSERT still releases
// them. reference_blob makes the one good blob that the round trip reads back and the refusal
// table patches byte by byte with put32 and putf. Those patches use fixed offsets, so a change to
// the blob layout or to the reference model means recomputing them.
HostMeshVertex vertex(float x, float y, float z, float u = 0, float v = 0) {
  HostMeshVertex out = {};
  out.position[0] = x, out.position[1] = y, out.position[2] = z;
  out.u = u, out.v = v;
  out.normal[2] = -127;
  out.color[0] = out.color[1] = out.color[2] = out.color[3] = 255;
  return out;
}

struct Builder {
  HostMeshBuilder* b = host_mesh_builder_create();
  ~Builder() { host_mesh_builder_destroy(b); }
  // Returns an empty vector on refusal, so callers test empty() and read the message through
  // error. The error argument is written on refusal only; after a success it keeps its earlier
  // value.
  std::vector<uint8_t> finish(const char** error = nullptr) {
    uint8_t* blob = nullptr;
    size_t size = 0;
    const char* message = nullptr;
    if (!host_mesh_builder_finish(b, &blob, &size, &message)) {
      if (error) *error = message;
      return {};
    }
    std::vector<uint8_t> out(blob, blob + size);
    // The finished blob belongs to the caller and is released with free, so its bytes are copied
    // into the vector first.
    free(blob);
    return out;
  }
};

// Loads in the constructor and keeps either a mesh or the loader's message. A refused blob leaves
// m null, and the destructor passes that null to host_mesh_free as well.
struct Mesh {
  HostMesh* m = nullptr;
  const char* error = nullptr;
  explicit Mesh(const std::vector<uint8_t>& blob) { m = host_mesh_load(blob.data(), blob.size(), &error); }
  ~Mesh() { host_mesh_free(m); }
};

// The reference model: a 2 x 2 texture, one textured material, one triangle in list "body", one
// root limb and one pose. Sections: textures 84, materials 96, triangles 112, display lists 200,
// limbs 240, poses 272, texels 320 (16 bytes), rotations 336 (12 bytes), total 348.
std::vector<uint8_t> reference_blob() {
  Builder builder;
  // Four different values, so texels stored in the wrong order show up; the round trip reads back
  // the last one.
  const uint32_t texels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF};
  EXPECT_EQ(host_mesh_builder_add_texture(builder.b, 2, 2, 0, 1, 0, 1, texels), 0);
  EXPECT_EQ(host_mesh_builder_add_material(builder.b, kHostMeshTextured, 0, nullptr, nullptr), 0);
  EXPECT_EQ(host_mesh_builder_begin_display_list(builder.b, "body"), 0);
  const HostMeshVertex v[3] = {vertex(0, 0, 5), vertex(1, 0, 5, 2, 0), vertex(0, 1, 5, 0, 2)};
  // Success here is 1, a flag, while the other add calls return the new index, counted from 0, and
  // -1 on refusal.
  EXPECT_EQ(host_mesh_builder_add_triangle(builder.b, 0, v), 1);
  // A different translation on each axis lets the bounds checks catch swapped axes.
  const float t[3] = {1, 2, 3}, r[3] = {0, 0, 0};
  EXPECT_EQ(host_mesh_builder_add_limb(builder.b, -1, 0, t, r), 0);
  const float pose_rot[3] = {0, 0, 90}, vec[3] = {1, 1, 1};
  // The last argument is the number of limbs the pose covers. The rotation array holds three
  // floats for each, so one limb takes pose_rot's three.
  EXPECT_EQ(host_mesh_builder_add_pose(builder.b, "wave", vec, pose_rot, 1), 0);
  host_mesh_builder_set_model_scale(builder.b, 2.0f);
  return builder.finish();
}

// Writes the value low byte first, whatever the host's byte order: 352 is 0x160 and becomes 60 01
// 00 00. The four bytes from at must already lie inside the vector, since nothing is grown or
// checked here.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
// Copies the float's bit pattern instead of converting its value, so NaN and infinity reach the
// blob intact. 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
void putf(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  put32(b, at, v);
}

}  // namespace

TEST(HostMesh, BuilderBlobLoadsBack) {
  std::vector<uint8_t> blob = reference_blob();
  // The header takes 84 bytes, the records 12 + 16 + 88 + 40 + 32 + 48, the texels 16 and the
  // rotations 12, which makes 348.
  ASSERT_EQ(blob.size(), 348u);
  EXPECT_EQ(memcmp(blob.data(), "N64MESHB", 8), 0);
  Mesh mesh(blob);
  // Has to be an ASSERT: the checks below read through the pointer.
  ASSERT_NE(mesh.m, nullptr) << mesh.error;
  EXPECT_EQ(mesh.error, nullptr);
  const HostMesh* m = mesh.m;
  EXPECT_EQ(m->texture_count, 1);
  EXPECT_EQ(m->material_count, 1);
  EXPECT_EQ(m->triangle_count, 1);
  EXPECT_EQ(m->display_list_count, 1);
  EXPECT_EQ(m->limb_count, 1);
  EXPECT_EQ(m->pose_count, 1);
  EXPECT_EQ(m->model_scale, 2.0f);
  EXPECT_EQ(m->textures[0].width, 2);
  EXPECT_EQ(m->textures[0].wrap_t, 1);
  EXPECT_EQ(m->textures[0].mask_t, 1);
  EXPECT_EQ(m->textures[0].texels[3], 0x80FFFFFFu);
  EXPECT_EQ(m->materials[0].texture, 0);
  EXPECT_EQ(m->materials[0].color1[3], 255) << "a colour not given is opaque white";
  EXPECT_EQ(m->triangles[0].vertex[1].u, 2.0f);
  EXPECT_EQ(m->triangles[0].vertex[1].normal[2], -127);
  EXPECT_EQ(m->triangles[0].vertex[1].color[3], 255);
  EXPECT_EQ(m->limbs[0].translation[2], 3.0f);
  EXPECT_EQ(m->poses[0].rotations[2], 90.0f);
  EXPECT_EQ(host_mesh_find_display_list(m, "body"), 0);
  EXPECT_EQ(host_mesh_find_display_list(m, "legs"), -1);
  EXPECT_EQ(host_mesh_find_pose(m, "wave"), 0);
  // Bind-pose bounds: the triangle moved by the limb's translation.
  EXPECT_EQ(m->bounds_min[0], 1.0f);
  EXPECT_EQ(m->bounds_max[1], 3.0f);
  // The triangle lies at z 5 and the limb moves it by 3, giving 8. In the same way x runs from 0 +
  // 1 and y up to 1 + 2.
  EXPECT_EQ(m->bounds_min[2], 8.0f);
  float lo[3], hi[3];
  // Bounds of a list are in its own space, before a limb places it, so z stays 5 here where the
  // whole model has 8.
  ASSERT_EQ(host_mesh_display_list_bounds(m, 0, lo, hi), 1);
  EXPECT_EQ(lo[2], 5.0f);
  EXPECT_EQ(hi[0], 1.0f);
  EXPECT_EQ(host_mesh_display_list_bounds(m, 1, lo, hi), 0);
  // Null outputs are allowed, which turns the call into a plain test of whether the list has
  // bounds.
  EXPECT_EQ(host_mesh_display_list_bounds(m, 0, nullptr, nullptr), 1);
}

TEST(HostMesh, SmallestModelHasNoTexturesOrPoses) {
  Builder builder;
  // Texture 5 does not exist, but without the textured flag the index is ignored rather than
  // refused, and -1 is stored in its place.
  ASSERT_EQ(host_mesh_builder_add_material(builder.b, 0, 5, nullptr, nullptr), 0);
  ASSERT_EQ(host_mesh_builder_begin_display_list(builder.b, "a"), 0);
  const HostMeshVertex v[3] = {vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1)};
  ASSERT_EQ(host_mesh_builder_add_triangle(builder.b, 0, v), 1);
  // Parent -1 marks a root and list -1 a limb that draws nothing. The triangle is therefore in the
  // blob but in no limb's pose, and the bounds must fall back to zero.
  ASSERT_EQ(host_mesh_builder_add_limb(builder.b, -1, -1, nullptr, nullptr), 0);
  std::vector<uint8_t> blob = builder.finish();
  // Header, one material, one triangle, one display list and one limb: 260 bytes, with nothing
  // spent on the empty sections.
  ASSERT_EQ(blob.size(), 84u + 16 + 88 + 40 + 32);
  Mesh mesh(blob);
  ASSERT_NE(mesh.m, nullptr) << mesh.error;
  EXPECT_EQ(mesh.m->materials[0].texture, -1) << "an untextured material stores no texture";
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(mesh.m->bounds_min[c], 0.0f) << "no limb draws a list";
    EXPECT_EQ(mesh.m->bounds_max[c], 0.0f);
  }
}

TEST(HostMesh, BuilderDeduplicatesAndRefuses) {
  Builder builder;
  uint32_t texels[4] = {1, 2, 3, 4};
  EXPECT_EQ(host_mesh_builder_add_texture(builder.b, 2, 2, 0, 0, 0, 0, texels), 0);
  EXPECT_EQ(host_mesh_builder_add_texture(builder.b, 2, 2, 0, 0, 0, 0, texels), 0);
  EXPECT_EQ(host_mesh_builder_add_texture(builder.b, 2, 2, 0, 0, 0, 1, texels), 1) << "one mode byte differs";
  // Changes the caller's array after the builder has seen it. A builder that compared against this
  // array instead of its own copy would find a match and return 0.
  texels[3] = 5;
  EXPECT_EQ(host_mesh_builder_add_texture(builder.b, 2, 2, 0, 0, 0, 0, texels), 2) << "one texel differs";
  EXPECT_EQ(host_mesh_builder_texture_count(builder.b), 3);
  EXPECT_EQ(host_mesh_builder_add_texture(builder.b, 0, 2, 0, 0, 0, 0, texels), -1);
  // The array holds four texels, so the width of 1025 has to be refused before any texel is read.
  EXPECT_EQ(host_mesh_builder_add_texture(builder.b, 1025, 1, 0, 0, 0, 0, texels), -1);
  EXPECT_EQ(host_mesh_builder_add_texture(builder.b, 1, 1, 0, 0, 0, 0, nullptr), -1);

  EXPECT_EQ(host_mesh_builder_add_material(builder.b, 0, 5, nullptr, nullptr), 0);
  EXPECT_EQ(host_mesh_builder_add_material(builder.b, 0, 5, nullptr, nullptr), 0);
  const uint32_t red = 0xFF0000FF;
  EXPECT_EQ(host_mesh_builder_add_material(builder.b, 0, -1, &red, nullptr), 1);
  // Three textures are stored, so the valid indices are 0 to 2 and 3 is the first one refused.
  EXPECT_EQ(host_mesh_builder_add_material(builder.b, kHostMeshTextured, 3, nullptr, nullptr), -1);
  EXPECT_EQ(host_mesh_builder_add_material(builder.b, kHostMeshTextured, -1, nullptr, nullptr), -1);
  // Neither the repeated material nor the two refused ones add a record.
  EXPECT_EQ(host_mesh_builder_material_count(builder.b), 2);

  const HostMeshVertex v[3] = {vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1)};
  EXPECT_EQ(host_mesh_builder_add_triangle(builder.b, 0, v), 0) << "no display list begun";
  EXPECT_EQ(host_mesh_builder_begin_display_list(builder.b, ""), -1);
  std::string long_name(40, 'x');
  EXPECT_EQ(host_mesh_builder_begin_display_list(builder.b, long_name.c_str()), 0);
  // A name is cut to 31 characters plus its terminator. The 40-character name was stored as 31
  // x's, so this one collides with it.
  EXPECT_EQ(host_mesh_builder_begin_display_list(builder.b, long_name.substr(0, 31).c_str()), -1)
      << "the same name over 32 characters";
  EXPECT_EQ(host_mesh_builder_add_triangle(builder.b, 2, v), 0) << "material index not below the count";
  EXPECT_EQ(host_mesh_builder_add_triangle(builder.b, 0, nullptr), 0);
  EXPECT_EQ(host_mesh_builder_add_limb(builder.b, -1, 1, nullptr, nullptr), -1);

  const char* error = nullptr;
  EXPECT_TRUE(builder.finish(&error).empty());
  EXPECT_STREQ(error, "builder: empty mesh");
  // The refused begin calls have not closed the first list, so the triangle still has a list to go
  // into. The failed finish did not use up the builder either.
  EXPECT_EQ(host_mesh_builder_add_triangle(builder.b, 0, v), 1);
  // The add call accepts a parent without checking it, because a limb may name one that is added
  // later; the range is checked in finish.
  EXPECT_EQ(host_mesh_builder_add_limb(builder.b, 0, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(builder.finish(&error).empty());
  EXPECT_STREQ(error, "builder: limb parent out of range") << "a limb that is its own parent";
  uint8_t* blob = nullptr;
  size_t size = 0;
  EXPECT_EQ(host_mesh_builder_finish(builder.b, nullptr, &size, &error), 0);
  EXPECT_STREQ(error, "builder: bad arguments");
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &blob, &size, nullptr), 0);
}

TEST(HostMesh, BuilderPoseCountsAndTruncatedNames) {
  Builder builder;
  ASSERT_EQ(host_mesh_builder_add_material(builder.b, 0, -1, nullptr, nullptr), 0);
  std::string long_name = "abcdefghijklmnopqrstuvwxyz0123456789";
  ASSERT_EQ(host_mesh_builder_begin_display_list(builder.b, long_name.c_str()), 0);
  const HostMeshVertex v[3] = {vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1)};
  ASSERT_EQ(host_mesh_builder_add_triangle(builder.b, 0, v), 1);
  ASSERT_EQ(host_mesh_builder_add_limb(builder.b, -1, 0, nullptr, nullptr), 0);
  ASSERT_EQ(host_mesh_builder_add_limb(builder.b, 0, -1, nullptr, nullptr), 1);
  const float rot[6] = {0, 0, 0, 0, 0, 0};
  // Covers one limb while the model has two. The add call takes it, since limbs may still follow,
  // and finish compares the counts.
  EXPECT_EQ(host_mesh_builder_add_pose(builder.b, "short", nullptr, rot, 1), 0);
  EXPECT_EQ(host_mesh_builder_add_pose(builder.b, "short", nullptr, rot, 2), -1) << "name taken";
  EXPECT_EQ(host_mesh_builder_add_pose(builder.b, "zero", nullptr, rot, 0), -1);
  const char* error = nullptr;
  EXPECT_TRUE(builder.finish(&error).empty());
  EXPECT_STREQ(error, "builder: pose limb count mismatch");

  // A fresh builder with a single limb, so that a pose for one limb matches and finish succeeds.
  Builder fixed;
  ASSERT_EQ(host_mesh_builder_add_material(fixed.b, 0, -1, nullptr, nullptr), 0);
  ASSERT_EQ(host_mesh_builder_begin_display_list(fixed.b, long_name.c_str()), 0);
  ASSERT_EQ(host_mesh_builder_add_triangle(fixed.b, 0, v), 1);
  ASSERT_EQ(host_mesh_builder_add_limb(fixed.b, -1, 0, nullptr, nullptr), 0);
  ASSERT_EQ(host_mesh_builder_add_pose(fixed.b, long_name.c_str(), nullptr, rot, 1), 0);
  // The vector is a temporary that is gone after this line, so the lookups below need a mesh that
  // does not lean on the blob's bytes.
  Mesh mesh(fixed.finish());
  ASSERT_NE(mesh.m, nullptr) << mesh.error;
  // The name asked for is not cut the way the stored one was: 36 characters are compared with 31
  // and do not match.
  EXPECT_EQ(host_mesh_find_pose(mesh.m, long_name.c_str()), -1) << "stored cut to 31 characters";
  EXPECT_EQ(host_mesh_find_pose(mesh.m, long_name.substr(0, 31).c_str()), 0);
  EXPECT_EQ(host_mesh_find_display_list(mesh.m, long_name.substr(0, 31).c_str()), 0);
  EXPECT_EQ(host_mesh_find_pose(nullptr, "x"), -1);
  EXPECT_EQ(host_mesh_find_display_list(mesh.m, nullptr), -1);
}

TEST(HostMesh, LoaderRefusesEachFaultAtItsBoundary) {
  const std::vector<uint8_t> good = reference_blob();
  ASSERT_EQ(good.size(), 348u);
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  // One change to the good blob and the outcome it must have. Most rows break a single field, so
  // that the expected message can come from that check alone.
  struct Case {
    const char* name;
    Edit edit;
    const char* message;  // null: loads
  };
  const float kBig = 1000000.0f;
  // Floats between 2^19 and 2^20 lie 0.0625 apart, so this is the very next value after the limit.
  const float kAboveBig = std::nextafter(kBig, 2 * kBig);  // 1,000,000.0625
  // Offsets are section start plus field. The second vertex's z is 116 + 28 + 8 = 152: triangles
  // start at 112, the material index takes 4 bytes and a vertex 28. Section rows overrun the 348
  // bytes: two 48-byte poses from 272 end at 368, and 32 texel bytes from 320 end at 352. The row
  // without textures empties that section, yet the material still names texture 0, so the
  // complaint comes from the material.
  const Case cases[] = {
      {"bad magic", [](auto& b) { b[7] = 'C'; }, "host_mesh: bad magic"},
      {"version 2", [](auto& b) { put32(b, 8, 2); }, "host_mesh: unsupported version"},
      {"count 0x100001", [](auto& b) { put32(b, 32, 0x100001); }, "host_mesh: count out of range"},
      {"total size off by 4", [](auto& b) { put32(b, 80, 352); }, "host_mesh: total_size mismatch"},
      {"scale 0", [](auto& b) { putf(b, 36, 0.0f); }, "host_mesh: bad model_scale"},
      {"scale NaN", [](auto& b) { putf(b, 36, NAN); }, "host_mesh: bad model_scale"},
      {"texture offset 86", [](auto& b) { put32(b, 40, 86); }, "host_mesh: section out of bounds"},
      {"two poses", [](auto& b) { put32(b, 32, 2); }, "host_mesh: section out of bounds"},
      {"texel data past the end", [](auto& b) { put32(b, 68, 32); }, "host_mesh: section out of bounds"},
      {"rotation size 14", [](auto& b) { put32(b, 76, 14); }, "host_mesh: section out of bounds"},
      {"no limbs", [](auto& b) { put32(b, 28, 0); }, "host_mesh: empty mesh"},
      {"no textures at all", [](auto& b) { put32(b, 12, 0); }, "host_mesh: invalid material texture"},
      {"texture width 1024", [](auto& b) { b[84] = 0, b[85] = 4, b[86] = 1, b[87] = 0; },
       "host_mesh: invalid texture record"},  // 1024 x 1 texels run past the texel data
      {"texture width 0", [](auto& b) { b[84] = 0; }, "host_mesh: invalid texture record"},
      {"wrap mode 3", [](auto& b) { b[88] = 3; }, "host_mesh: invalid texture record"},
      {"mask 10", [](auto& b) { b[90] = 10; }, nullptr},
      {"mask 11", [](auto& b) { b[91] = 11; }, "host_mesh: invalid texture record"},
      {"texels one past the data", [](auto& b) { put32(b, 92, 1); }, "host_mesh: invalid texture record"},
      {"textured without texture", [](auto& b) { put32(b, 100, 0xFFFFFFFF); }, "host_mesh: invalid material texture"},
      {"texture index 1", [](auto& b) { put32(b, 100, 1); }, "host_mesh: invalid material texture"},
      {"triangle material 1", [](auto& b) { put32(b, 112, 1); }, "host_mesh: triangle material out of range"},
      {"vertex x 1,000,000", [=](auto& b) { putf(b, 116, kBig); }, nullptr},
      {"vertex x -1,000,000", [=](auto& b) { putf(b, 116, -kBig); }, nullptr},
      {"vertex x 1,000,000.0625", [=](auto& b) { putf(b, 116, kAboveBig); }, "host_mesh: non-finite vertex"},
      {"vertex v above the limit", [=](auto& b) { putf(b, 116 + 16, kAboveBig); }, "host_mesh: non-finite vertex"},
      {"vertex z NaN", [](auto& b) { putf(b, 116 + 28 + 8, NAN); }, "host_mesh: non-finite vertex"},
      {"display list one past", [](auto& b) { put32(b, 232, 1); }, "host_mesh: display list range out of bounds"},
      {"limb its own parent", [](auto& b) { put32(b, 240, 0); }, "host_mesh: invalid limb record"},
      {"limb parent 1", [](auto& b) { put32(b, 240, 1); }, "host_mesh: invalid limb record"},
      {"limb parent -2", [](auto& b) { put32(b, 240, 0xFFFFFFFE); }, "host_mesh: invalid limb record"},
      {"limb display list 1", [](auto& b) { put32(b, 244, 1); }, "host_mesh: invalid limb record"},
      {"limb rotation inf", [](auto& b) { putf(b, 260, INFINITY); }, "host_mesh: invalid limb record"},
      {"pose index 1", [](auto& b) { put32(b, 316, 1); }, "host_mesh: invalid pose record"},
      {"pose index 3", [](auto& b) { put32(b, 316, 3); }, "host_mesh: invalid pose record"},
      {"pose vector NaN", [](auto& b) { putf(b, 304, NAN); }, "host_mesh: invalid pose record"},
      {"pose rotation NaN", [](auto& b) { putf(b, 340, NAN); }, "host_mesh: non-finite pose rotation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the good blob for each row, so edits do not add up.
    std::vector<uint8_t> blob = good;
    c.edit(blob);
    Mesh mesh(blob);
    if (c.message) {
      EXPECT_EQ(mesh.m, nullptr);
      EXPECT_STREQ(mesh.error, c.message);
    } else {
      EXPECT_NE(mesh.m, nullptr) << mesh.error;
    }
  }
}

TEST(HostMesh, LoaderSizeLimitsAndParentCycles) {
  const char* error = nullptr;
  // A header with all counts zero gets past the size, version and scale checks and stops at "empty
  // mesh". That message therefore shows that the size was accepted.
  std::vector<uint8_t> header(84, 0);
  memcpy(header.data(), "N64MESHB", 8);
  put32(header, 8, 1);
  putf(header, 36, 1.0f);
  put32(header, 80, 84);
  EXPECT_EQ(host_mesh_load(header.data(), 83, &error), nullptr);
  EXPECT_STREQ(error, "host_mesh: blob missing or implausible size");
  EXPECT_EQ(host_mesh_load(nullptr, 84, &error), nullptr);
  EXPECT_STREQ(error, "host_mesh: blob missing or implausible size");
  EXPECT_EQ(host_mesh_load(header.data(), 84, &error), nullptr);
  EXPECT_STREQ(error, "host_mesh: empty mesh") << "84 bytes pass the size check";
  // One buffer serves both sides of the limit; the calls below differ in the size they pass.
  std::vector<uint8_t> huge(kHostMeshMaxBlobSize + 1, 0);
  memcpy(huge.data(), header.data(), 84);
  // The header's total size has to equal the size passed in, or the load would stop there with a
  // mismatch instead.
  put32(huge, 80, uint32_t(kHostMeshMaxBlobSize));
  EXPECT_EQ(host_mesh_load(huge.data(), kHostMeshMaxBlobSize, &error), nullptr);
  EXPECT_STREQ(error, "host_mesh: empty mesh") << "64 MiB passes the size check";
  // The header still gives the smaller total, yet the message is about size: the limit is checked
  // before the two are compared.
  EXPECT_EQ(host_mesh_load(huge.data(), huge.size(), &error), nullptr);
  EXPECT_STREQ(error, "host_mesh: blob missing or implausible size");

  // Two limbs that are each other's parent pass the builder and fail the loader.
  Builder builder;
  ASSERT_EQ(host_mesh_builder_add_material(builder.b, 0, -1, nullptr, nullptr), 0);
  ASSERT_EQ(host_mesh_builder_begin_display_list(builder.b, "a"), 0);
  const HostMeshVertex v[3] = {vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1)};
  ASSERT_EQ(host_mesh_builder_add_triangle(builder.b, 0, v), 1);
  // Names limb 1 before it exists. Both parents end up in range and neither limb is its own
  // parent, so the loop shows only when the chain is followed.
  ASSERT_EQ(host_mesh_builder_add_limb(builder.b, 1, 0, nullptr, nullptr), 0);
  ASSERT_EQ(host_mesh_builder_add_limb(builder.b, 0, -1, nullptr, nullptr), 1);
  std::vector<uint8_t> blob = builder.finish(&error);
  ASSERT_FALSE(blob.empty()) << error;
  Mesh mesh(blob);
  EXPECT_EQ(mesh.m, nullptr);
  EXPECT_STREQ(mesh.error, "host_mesh: limb parent cycle");
}
