// Mesh rasteriser: small scenes whose pixels are worked out from their geometry (an orthographic
// camera that maps camera x, y straight to pixels), for coverage and edge rules, near-plane
// clipping, supersampling, texture wrap modes, the alpha test, the blend modes, the empty
// destination and the statistics.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_mesh.h"
#include "host/host_mesh_builder.h"
#include "host/host_mesh_draw.h"

namespace {

void orthographic(void*, float x, float y, float, float* px, float* py) {
  *px = x;
  *py = y;
}

HostMeshVertex vtx(float x, float y, float z, float u = 0, float v = 0, uint8_t alpha = 255) {
  HostMeshVertex out = {};
  out.position[0] = x, out.position[1] = y, out.position[2] = z;
  out.u = u, out.v = v;
  out.normal[2] = -127;
  out.color[0] = out.color[1] = out.color[2] = 255;
  out.color[3] = alpha;
  return out;
}

// A scene under construction: quads and triangles, each in a display list of its own hung on a
// root limb, and the loaded mesh.
struct Scene {
  HostMeshBuilder* b = host_mesh_builder_create();
  HostMesh* mesh = nullptr;
  int lists = 0;
  ~Scene() {
    host_mesh_builder_destroy(b);
    host_mesh_free(mesh);
  }
  int material(uint32_t flags, int texture = -1, uint32_t c0 = 0xFFFFFFFF, uint32_t c1 = 0xFFFFFFFF) {
    return host_mesh_builder_add_material(b, flags, texture, &c0, &c1);
  }
  void begin() {
    char name[16];
    snprintf(name, sizeof(name), "list%d", lists++);
    host_mesh_builder_begin_display_list(b, name);
    host_mesh_builder_add_limb(b, -1, lists - 1, nullptr, nullptr);
  }
  void triangle(int m, HostMeshVertex a, HostMeshVertex c, HostMeshVertex d) {
    const HostMeshVertex v[3] = {a, c, d};
    EXPECT_EQ(host_mesh_builder_add_triangle(b, m, v), 1);
  }
  // Axis-aligned quad x0..x1, y0..y1 at depth z, u running with x - u_offset.
  void quad(int m, float x0, float y0, float x1, float y1, float z, float u_offset = 0, uint8_t alpha = 255) {
    begin();
    triangle(m, vtx(x0, y0, z, x0 - u_offset, 0.5f, alpha), vtx(x1, y0, z, x1 - u_offset, 0.5f, alpha),
             vtx(x1, y1, z, x1 - u_offset, 0.5f, alpha));
    triangle(m, vtx(x0, y0, z, x0 - u_offset, 0.5f, alpha), vtx(x1, y1, z, x1 - u_offset, 0.5f, alpha),
             vtx(x0, y1, z, x0 - u_offset, 0.5f, alpha));
  }
  const HostMesh* load() {
    uint8_t* blob = nullptr;
    size_t size = 0;
    const char* error = nullptr;
    EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &error), 1) << error;
    mesh = host_mesh_load(blob, size, &error);
    EXPECT_NE(mesh, nullptr) << error;
    free(blob);
    return mesh;
  }
};

struct Picture {
  int w, h;
  std::vector<uint32_t> px;  // 0xAARRGGBB: bytes blue, green, red, alpha
  Picture(int width, int height, uint32_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

HostMeshDrawParams params_for(const HostMesh* mesh, Picture& picture, HostMeshDrawStats* stats = nullptr) {
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = mesh;
  p.project = orthographic;
  p.pixels = reinterpret_cast<uint8_t*>(picture.px.data());
  p.stride = uint64_t(picture.w) * 4;
  p.width = picture.w;
  p.height = picture.h;
  p.stats = stats;
  return p;
}

// The expected picture: background with rectangles painted (inclusive pixel ranges).
struct Painter {
  Picture pic;
  Painter(int w, int h, uint32_t fill) : pic(w, h, fill) {}
  Painter& rect(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) pic.px[size_t(y) * pic.w + x] = c;
    return *this;
  }
};

void expect_same(const Picture& got, const Picture& want) {
  for (int y = 0; y < want.h; y++)
    for (int x = 0; x < want.w; x++) EXPECT_EQ(got.at(x, y), want.at(x, y)) << "pixel " << x << "," << y;
}

}  // namespace

TEST(HostMeshDraw, OpaqueQuadCoversThePixelsWhoseCentresItHolds) {
  Scene scene;
  int m = scene.material(0);
  scene.quad(m, 2, 2, 6, 6, 5);
  const HostMesh* mesh = scene.load();
  Picture picture(8, 8);
  HostMeshDrawStats stats;
  HostMeshDrawParams p = params_for(mesh, picture, &stats);
  p.tint[0] = 1.0f, p.tint[1] = 0.5f, p.tint[2] = 0.0f;
  EXPECT_EQ(host_mesh_draw(&p), 16u);
  // Untextured with flags 0: opaque white times the tint; alpha byte 255.
  expect_same(picture, Painter(8, 8, 0).rect(2, 2, 5, 5, 0xFFFF8000).pic);
  EXPECT_EQ(stats.limbs_drawn, 1u);
  EXPECT_EQ(stats.triangles_submitted, 2u);
  EXPECT_EQ(stats.triangles_rasterised, 2u);
  EXPECT_EQ(stats.pixels_written, 16u);
  EXPECT_EQ(stats.min_x, 2);
  EXPECT_EQ(stats.min_y, 2);
  EXPECT_EQ(stats.max_x, 5);
  EXPECT_EQ(stats.max_y, 5);
}

TEST(HostMeshDraw, NearPlaneClipsATriangleIntoAQuadrilateral) {
  Scene scene;
  int m = scene.material(0);
  // z falls from 2 to 0 down the left edge: with near 1 the triangle ends at y = 4, and the cut
  // runs from (1, 4) to (4, 4): the quadrilateral (1,1) (7,1) (4,4) (1,4).
  scene.begin();
  scene.triangle(m, vtx(1, 1, 2), vtx(7, 1, 2), vtx(1, 7, 0));
  // Entirely nearer than the near plane: nothing.
  scene.begin();
  scene.triangle(m, vtx(0, 0, 0.5f), vtx(8, 0, 0.5f), vtx(0, 8, 0.5f));
  const HostMesh* mesh = scene.load();
  Picture picture(9, 9);
  HostMeshDrawStats stats;
  HostMeshDrawParams p = params_for(mesh, picture, &stats);
  // Rows 1, 2, 3 (centres above y = 4), columns from 1 to the edge x + y = 8, edge included.
  EXPECT_EQ(host_mesh_draw(&p), 6u + 5u + 4u);
  Painter want(9, 9, 0);
  want.rect(1, 1, 6, 1, 0xFFFFFFFF).rect(1, 2, 5, 2, 0xFFFFFFFF).rect(1, 3, 4, 3, 0xFFFFFFFF);
  expect_same(picture, want.pic);
  EXPECT_EQ(stats.triangles_submitted, 2u);
  EXPECT_EQ(stats.triangles_rasterised, 2u) << "the two halves of the quadrilateral";
}

TEST(HostMeshDraw, SupersamplingCoversPartialPixels) {
  Scene scene;
  int m = scene.material(0);
  scene.quad(m, 2, 2, 6.25f, 6, 5);
  const HostMesh* mesh = scene.load();
  struct Case {
    int factor;
    uint32_t column6;  // the column a quarter covered
  } cases[] = {
      {1, 0x00000000}, {0, 0x00000000}, {-3, 0x00000000},
      // One sample column of four: coverage 0.25 of white over black, 0.25 * 255 + 0.5 = 64.
      {4, 0xFF404040}, {9, 0xFF404040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    Picture picture(8, 8);
    HostMeshDrawParams p = params_for(mesh, picture);
    p.supersample = c.factor;
    host_mesh_draw(&p);
    expect_same(picture, Painter(8, 8, 0).rect(2, 2, 5, 5, 0xFFFFFFFF).rect(6, 2, 6, 5, c.column6).pic);
  }
}

TEST(HostMeshDraw, TextureWrapModesMapCoordinatesPerAxis) {
  // A 4 x 1 texture of four colours; a quad over columns 0..7 whose u at pixel x's centre is
  // x - 1.5, so pixel x fetches texel column x - 2 (columns -2 .. 5).
  const uint32_t texels[4] = {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040};
  struct Case {
    const char* name;
    uint8_t wrap;
    uint8_t mask;
    int column[8];
  } cases[] = {
      {"repeat", kHostMeshWrapRepeat, 0, {2, 3, 0, 1, 2, 3, 0, 1}},
      {"mirror", kHostMeshWrapMirror, 0, {1, 0, 0, 1, 2, 3, 3, 2}},
      {"clamp", kHostMeshWrapClamp, 0, {0, 0, 0, 1, 2, 3, 3, 3}},
      // Period 8: -2 and -1 are 6 and 7, 4 and 5 stay; all above 3 are limited to 3.
      {"repeat mask 3", kHostMeshWrapRepeat, 3, {3, 3, 0, 1, 2, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    int t = host_mesh_builder_add_texture(scene.b, 4, 1, c.wrap, kHostMeshWrapClamp, c.mask, 0, texels);
    int m = scene.material(kHostMeshTextured, t);
    scene.quad(m, 0, 0, 8, 1, 2, 2.0f);
    const HostMesh* mesh = scene.load();
    Picture picture(8, 1);
    HostMeshDrawParams p = params_for(mesh, picture);
    EXPECT_EQ(host_mesh_draw(&p), 8u);
    for (int x = 0; x < 8; x++) EXPECT_EQ(picture.at(x, 0), texels[c.column[x]]) << "pixel " << x;
  }
}

TEST(HostMeshDraw, BilinearAtATexelCentreIsThatTexel) {
  const uint32_t texels[4] = {0xFF102030, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
  Scene scene;
  int t = host_mesh_builder_add_texture(scene.b, 2, 2, kHostMeshWrapClamp, kHostMeshWrapClamp, 0, 0, texels);
  int m = scene.material(kHostMeshTextured | kHostMeshBilinear, t);
  // One pixel whose centre has u = v = 0.5.
  scene.begin();
  scene.triangle(m, vtx(0, 0, 1, 0, 0), vtx(2, 0, 1, 2, 0), vtx(0, 2, 1, 0, 2));
  const HostMesh* mesh = scene.load();
  Picture picture(1, 1);
  HostMeshDrawParams p = params_for(mesh, picture);
  EXPECT_EQ(host_mesh_draw(&p), 1u);
  EXPECT_EQ(picture.at(0, 0), 0xFF102030u);
}

TEST(HostMeshDraw, AlphaTestAtOneHalf) {
  Scene scene;
  int m = scene.material(kHostMeshAlphaTest);
  int mb = scene.material(kHostMeshAlphaTest | kHostMeshBlend);
  scene.quad(m, 0, 0, 2, 1, 2);
  scene.quad(mb, 2, 0, 4, 1, 2);
  const HostMesh* mesh = scene.load();
  struct Case {
    float alpha;
    uint32_t opaque, blended;
  } cases[] = {
      {0.49f, 0x00000000, 0x00000000},
      {0.5f, 0xFFFFFFFF, 0xFF808080},  // blend mode keeps the alpha: half white over black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    Picture picture(4, 1);
    HostMeshDrawParams p = params_for(mesh, picture);
    p.alpha = c.alpha;
    host_mesh_draw(&p);
    expect_same(picture, Painter(4, 1, 0).rect(0, 0, 1, 0, c.opaque).rect(2, 0, 3, 0, c.blended).pic);
  }
}

TEST(HostMeshDraw, BlendModesOverAnOpaqueSample) {
  // Dark red 64/255 drawn first at depth 5, then white of alpha 128/255 nearer at depth 4.
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t want;
  } cases[] = {
      // 0.251 + (1 - 0.251) * 0.502 = 0.627 -> 160; 0 + 0.502 -> 128.
      {"blend", kHostMeshBlend, 0xFFA08080},
      // min(1, 0.251 + 0.502) = 0.753 -> 192.
      {"additive", kHostMeshAdditive, 0xFFC08080},
      {"additive wins over blend", kHostMeshAdditive | kHostMeshBlend, 0xFFC08080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    int base = scene.material(kHostMeshMulColor0, -1, 0xFF000040);  // bytes 40 00 00 FF: red 64
    int over = scene.material(c.flags | kHostMeshMulAlpha0, -1, 0x80FFFFFF);  // alpha 128
    scene.quad(base, 0, 0, 2, 1, 5);
    scene.quad(over, 1, 0, 3, 1, 4);
    const HostMesh* mesh = scene.load();
    Picture picture(3, 1);
    HostMeshDrawParams p = params_for(mesh, picture);
    host_mesh_draw(&p);
    EXPECT_EQ(picture.at(0, 0), 0xFF400000u) << "the base alone";
    EXPECT_EQ(picture.at(1, 0), c.want) << "over the base";
    EXPECT_EQ(picture.at(2, 0), 0xFF808080u) << "over nothing: coverage by alpha over black";
  }
}

TEST(HostMeshDraw, DepthTestAndItsSwitches) {
  struct Case {
    const char* name;
    uint32_t far_flags;
    uint32_t want;
  } cases[] = {
      {"the nearer wins whatever the order", 0, 0xFFFF0000},
      {"no depth test: the later one draws over", kHostMeshNoDepthTest, 0xFF0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    int red = scene.material(kHostMeshMulColor0, -1, 0xFF0000FF);
    int blue = scene.material(kHostMeshMulColor0 | c.far_flags, -1, 0xFFFF0000);
    scene.quad(red, 0, 0, 1, 1, 2);
    scene.quad(blue, 0, 0, 1, 1, 3);
    const HostMesh* mesh = scene.load();
    Picture picture(1, 1);
    HostMeshDrawParams p = params_for(mesh, picture);
    host_mesh_draw(&p);
    EXPECT_EQ(picture.at(0, 0), c.want);
  }
}

TEST(HostMeshDraw, EmptyDestinationTakesHalfCoveredPixelsWhole) {
  Scene scene;
  int m = scene.material(0);
  // With 2 x 2 samples: pixel (2, 2) fully covered, (3, 2) half, (3, 3) a quarter.
  scene.quad(m, 2, 2, 3.5f, 3.5f, 5);
  const HostMesh* mesh = scene.load();
  struct Case {
    int empty_flag;
    uint32_t fill;
    uint32_t full, half, quarter;
  } cases[] = {
      {1, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000},
      {0, 0x00000000, 0xFFFFFFFF, 0xFF808080, 0xFF404040},
      // A destination that is not all zero is blended by the coverage even with the flag.
      {1, 0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFF404040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.empty_flag);
    Picture picture(6, 6, c.fill);
    HostMeshDrawParams p = params_for(mesh, picture);
    p.supersample = 2;
    p.empty_destination = c.empty_flag;
    host_mesh_draw(&p);
    EXPECT_EQ(picture.at(2, 2), c.full);
    EXPECT_EQ(picture.at(3, 2), c.half);
    EXPECT_EQ(picture.at(3, 3), c.quarter);
  }
}

TEST(HostMeshDraw, LitShadingCullingAndWinding) {
  Scene scene;
  int lit = scene.material(kHostMeshLit | kHostMeshShade | kHostMeshCullTrue);
  scene.begin();
  // Clockwise on screen (y down): K > 0, facing value false.
  scene.triangle(lit, vtx(0, 0, 2), vtx(4, 0, 2), vtx(0, 4, 2));
  const HostMesh* mesh = scene.load();
  struct Case {
    int winding;
    float ambient, diffuse;
    uint32_t want;
  } cases[] = {
      {0, 1.0f, 0.0f, 0xFFFFFFFF},  // default light, diffuse 0 and ambient 1: full intensity
      {0, 0.0f, 0.5f, 0xFF808080},  // the normal faces the light: half by the diffuse term
      {1, 1.0f, 0.0f, 0x00000000},  // winding flips the facing value: culled
  };
  for (const Case& c : cases) {
    Picture picture(4, 4);
    HostMeshDrawParams p = params_for(mesh, picture);
    p.winding = c.winding;
    p.ambient = c.ambient;
    p.diffuse = c.diffuse;
    host_mesh_draw(&p);
    EXPECT_EQ(picture.at(1, 1), c.want) << c.winding << " " << c.ambient;
  }
}

TEST(HostMeshDraw, PosesHooksAndOverrides) {
  Scene scene;
  int m = scene.material(0);
  scene.quad(m, 0, 0, 1, 1, 2);  // list 0 on limb 0
  const float rot[3] = {0, 0, 90};
  ASSERT_EQ(host_mesh_builder_add_pose(scene.b, "turn", nullptr, rot, 1), 0);
  const HostMesh* mesh = scene.load();
  // The pose turns the unit quad about z by 90 degrees: x, y becomes -y, x (into column -1).
  Picture picture(4, 4);
  HostMeshDrawParams p = params_for(mesh, picture);
  p.model.m[0][3] = 2;  // camera x = model x + 2
  p.pose = 0;
  EXPECT_EQ(host_mesh_draw(&p), 1u);
  EXPECT_EQ(picture.at(1, 0), 0xFFFFFFFFu);
  Picture unposed(4, 4);
  p.pixels = reinterpret_cast<uint8_t*>(unposed.px.data());
  p.pose = 1;  // equal to the pose count: the limbs' own rotations
  EXPECT_EQ(host_mesh_draw(&p), 1u);
  EXPECT_EQ(unposed.at(2, 0), 0xFFFFFFFFu);
  float origin[3];
  ASSERT_EQ(host_mesh_limb_origin(&p, 0, origin), 1);
  EXPECT_EQ(origin[0], 2.0f);
  EXPECT_EQ(host_mesh_limb_origin(&p, 1, origin), 0);

  // A hook that hides the limb; overrides draw the list with their own matrices, at most 8.
  p.limb_hook = [](void*, int32_t, int32_t*, float*, float*) { return 0; };
  std::vector<HostMeshOverride> overrides(12);
  for (int i = 0; i < 12; i++) {
    overrides[i].display_list = i == 1 ? 7 : 0;  // an index outside the table is skipped
    overrides[i].matrix = {};
    overrides[i].matrix.m[0][0] = overrides[i].matrix.m[1][1] = overrides[i].matrix.m[2][2] = 1;
    overrides[i].matrix.m[0][3] = float(i % 4);
    overrides[i].matrix.m[1][3] = float(i / 4);
    overrides[i].alpha = 1.0f;
  }
  p.overrides = overrides.data();
  p.override_count = 12;
  HostMeshDrawStats stats;
  p.stats = &stats;
  Picture grid(4, 4);
  p.pixels = reinterpret_cast<uint8_t*>(grid.px.data());
  EXPECT_EQ(host_mesh_draw(&p), 7u) << "overrides 0 and 2..7";
  EXPECT_EQ(stats.limbs_drawn, 0u);
  EXPECT_EQ(stats.triangles_submitted, 14u);
  EXPECT_EQ(grid.at(1, 0), 0u) << "override 1 names no list";
  EXPECT_EQ(grid.at(3, 1), 0xFFFFFFFFu) << "override 7";
  EXPECT_EQ(grid.at(0, 2), 0u) << "override 8 is past the first eight";
}

TEST(HostMeshDraw, RefusalsAndStatisticsWhenNothingIsDrawn) {
  Scene scene;
  int m = scene.material(0);
  scene.quad(m, 0, 0, 1, 1, 2);
  const HostMesh* mesh = scene.load();
  Picture picture(4, 4);
  HostMeshDrawStats stats;
  memset(&stats, 0x5A, sizeof(stats));
  HostMeshDrawParams p = params_for(mesh, picture, &stats);
  p.stride = 4 * 4 - 1;
  EXPECT_EQ(host_mesh_draw(&p), 0u);
  EXPECT_EQ(stats.pixels_written, 0x5A5A5A5Au) << "statistics untouched by a refusal";
  p.stride = 16;
  p.project = nullptr;
  EXPECT_EQ(host_mesh_draw(&p), 0u);
  EXPECT_EQ(host_mesh_draw(nullptr), 0u);
  // Valid parameters, but the model lies off the picture: nothing written.
  p.project = orthographic;
  p.model.m[0][3] = 100;
  EXPECT_EQ(host_mesh_draw(&p), 0u);
  EXPECT_EQ(stats.pixels_written, 0u);
  EXPECT_EQ(stats.triangles_submitted, 2u);
  EXPECT_EQ(stats.min_x, INT32_MAX);
  EXPECT_EQ(stats.min_y, INT32_MAX);
  EXPECT_EQ(stats.max_x, INT32_MIN);
  EXPECT_EQ(stats.max_y, INT32_MIN);
  // A scissor that leaves nothing of the picture.
  p.model.m[0][3] = 0;
  p.scissor_x = 4, p.scissor_y = 0, p.scissor_width = 2, p.scissor_height = 2;
  EXPECT_EQ(host_mesh_draw(&p), 0u);
  EXPECT_EQ(picture.at(0, 0), 0u);
}
