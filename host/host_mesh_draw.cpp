// host/host_mesh_draw.cpp
//
// One draw is two passes over the same triangles. The bounds pass projects every vertex (pulled
// in front of the near plane) to find the screen box the model can touch, so the sample buffers
// cover only that box inside the clip rectangle: a small model on a large picture costs little.
// The raster pass clips each triangle at the near plane, rasterises it at S x S samples a pixel
// with edge functions (a sample on a shared edge belongs to both triangles, so no seam opens),
// and runs each covered sample through the material. Only the resolve touches the destination:
// it averages the covered samples of a pixel by their alpha and lays the result over the pixel
// by the coverage, which gives anti-aliased edges over whatever the picture already holds.
//
// Attributes are interpolated perspective-correctly: the raster vertices carry 1/z and every
// attribute divided by z, and a sample multiplies the interpolated sum by its own z.
#include "host/host_mesh_draw.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kDegreesToRadians = 0.0174532924f;

HostMeshMatrix identity() {
  HostMeshMatrix m = {};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  return m;
}

// Both matrices act as 4 x 4 with an unwritten last row of 0 0 0 1, which is why only the fourth
// column adds a's own translation. The result applies b first and a second, so a child's local
// matrix goes on the right of its parent's.
HostMeshMatrix multiply(const HostMeshMatrix& a, const HostMeshMatrix& b) {
  HostMeshMatrix out;
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    out.m[r][3] = a.m[r][0] * b.m[0][3] + a.m[r][1] * b.m[1][3] + a.m[r][2] * b.m[2][3] + a.m[r][3];
  }
  return out;
}

// T(translation) * Rz * Ry * Rx: a vertex turns about x, then y, then z, then moves.
HostMeshMatrix local_matrix(const float translation[3], const float rotation[3]) {
  float cx = std::cos(rotation[0] * kDegreesToRadians), sx = std::sin(rotation[0] * kDegreesToRadians);
  float cy = std::cos(rotation[1] * kDegreesToRadians), sy = std::sin(rotation[1] * kDegreesToRadians);
  float cz = std::cos(rotation[2] * kDegreesToRadians), sz = std::sin(rotation[2] * kDegreesToRadians);
  HostMeshMatrix rz = identity(), ry = identity(), rx = identity();
  rz.m[0][0] = cz, rz.m[0][1] = -sz, rz.m[1][0] = sz, rz.m[1][1] = cz;
  ry.m[0][0] = cy, ry.m[0][2] = sy, ry.m[2][0] = -sy, ry.m[2][2] = cy;
  rx.m[1][1] = cx, rx.m[1][2] = -sx, rx.m[2][1] = sx, rx.m[2][2] = cx;
  HostMeshMatrix m = multiply(rz, multiply(ry, rx));
  // The product of three pure rotations has a zero fourth column, so storing the translation there
  // gives the same result as multiplying by a translation matrix on the left.
  for (int r = 0; r < 3; r++) m.m[r][3] = translation[r];
  return m;
}

// A vertex after shading and transformation, before projection.
struct ClipVertex {
  float x, y, z, u, v, r, g, b, a;
};
// The same in raster space: position in samples, 1/z and every attribute over z.
struct RasterVertex {
  float x, y, inv_z;
  float attr[6];  // u, v, shade red, green, blue, alpha, each / z
};

// State shared by the raster and resolve steps of one draw. The three buffers hold width * height
// entries indexed row * width + column, where width and height are the region's pixels times s.
// Depth is camera-space z, colour is 0xAARRGGBB, and covered tells a sample that was written from
// one still showing the picture beneath.
struct Target {
  const HostMeshDrawParams* params;  // light already normalised
  int x0, y0;                        // region origin in destination pixels
  int width, height;                 // buffer size in samples
  int s;                             // samples per pixel per axis
  float* depth;
  uint32_t* colour;
  uint8_t* covered;
  HostMeshDrawStats* stats;
};

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Rounds to nearest, so 0.5 becomes 128. The value must already lie in 0..1, because pack shifts
// the result into place without masking it.
int to_byte(float v) { return int(v * 255.0f + 0.5f); }

// A float coordinate as an int without overflow; far-away values only need to stay far away.
int floor_to_int(float v) {
  double d = std::floor(double(v));
  // Written as a negated comparison so that NaN also takes this branch; converting NaN to int
  // would be undefined.
  if (!(d > -1e9)) return -1000000000;
  if (d > 1e9) return 1000000000;
  return int(d);
}

// Clamp ignores the mask. The other modes repeat over 1 << mask texels, or over the texture's size
// when the mask is 0. With size 4 and mask 0, coordinate -1 repeats to 3 but mirrors to 0, and 5
// mirrors to 8 - 1 - 5 = 2.
int wrap_coordinate(int c, int size, uint8_t mode, uint8_t mask) {
  if (mode == kHostMeshWrapClamp) return c < 0 ? 0 : c >= size ? size - 1 : c;
  int period = mask ? 1 << mask : size;
  int m;
  if (mode == kHostMeshWrapMirror) {
    m = c % (2 * period);
    if (m < 0) m += 2 * period;
    if (m >= period) m = 2 * period - 1 - m;
  } else {
    m = c % period;
    if (m < 0) m += period;
  }
  // A mask can make the period longer than the texture: size 3 with mask 2 has period 4, and
  // position 3 falls back to the last texel, 2, instead of reading past the row.
  return m > size - 1 ? size - 1 : m;
}

uint32_t texel_at(const HostMeshTexture& t, int x, int y) {
  x = wrap_coordinate(x, t.width, t.wrap_s, t.mask_s);
  y = wrap_coordinate(y, t.height, t.wrap_t, t.mask_t);
  return t.texels[size_t(y) * t.width + size_t(x)];
}

// Red, green, blue, alpha of a texel word 0xAARRGGBB, 0..255.
void unpack(uint32_t c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF);
  out[1] = float((c >> 8) & 0xFF);
  out[2] = float(c & 0xFF);
  out[3] = float(c >> 24);
}

void sample_texture(const HostMeshTexture& t, bool bilinear, float u, float v, float out[4]) {
  if (!bilinear) {
    unpack(texel_at(t, floor_to_int(u), floor_to_int(v)), out);
  } else {
    // Texel centres sit at +0.5, so the half is taken off before the floor. For u = 0.25 that
    // gives x0 = -1 and fx = 0.75, a mix of one quarter of texel -1 and three quarters of texel 0.
    // Each neighbour is wrapped on its own, so filtering across an edge follows the wrap mode.
    int x0 = floor_to_int(u - 0.5f), y0 = floor_to_int(v - 0.5f);
    float fx = u - 0.5f - float(x0), fy = v - 0.5f - float(y0);
    float t00[4], t10[4], t01[4], t11[4];
    unpack(texel_at(t, x0, y0), t00);
    unpack(texel_at(t, x0 + 1, y0), t10);
    unpack(texel_at(t, x0, y0 + 1), t01);
    unpack(texel_at(t, x0 + 1, y0 + 1), t11);
    for (int c = 0; c < 4; c++) {
      float top = t00[c] + (t10[c] - t00[c]) * fx;
      float bottom = t01[c] + (t11[c] - t01[c]) * fx;
      out[c] = top + (bottom - top) * fy;
    }
  }
  for (int c = 0; c < 4; c++) out[c] /= 255.0f;
}

// The material's colour pipeline for one sample; false when the sample is discarded.
bool shade_sample(const Target& target, const HostMeshMaterial& material, float alpha_factor, const float attr[6],
                  float rgba[4]) {
  const HostMeshDrawParams* p = target.params;
  uint32_t f = material.flags;
  // Starting from white lets every later stage be a plain multiply: an untextured, unshaded
  // material ends up as its constant colours alone.
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f;
  if ((f & kHostMeshTextured) && material.texture >= 0)
    sample_texture(p->mesh->textures[material.texture], (f & kHostMeshBilinear) != 0, attr[0], attr[1], rgba);
  if (f & kHostMeshShade)
    for (int c = 0; c < 4; c++) rgba[c] *= attr[2 + c];
  float c0[4], c1[4];
  for (int c = 0; c < 4; c++) {
    c0[c] = material.color0[c] / 255.0f;
    c1[c] = material.color1[c] / 255.0f;
  }
  if (f & kHostMeshLerpColors) {
    // The colour so far serves as a weight for each channel: 1 gives color0 and 0 gives color1.
    // With color0 at 1.0, color1 at 0.2 and a weight of 0.5 the result is 0.2 + 0.8 * 0.5 = 0.6.
    // This replaces the two colour multiplies, while the alpha multiplies below apply in either
    // case.
    for (int c = 0; c < 3; c++) rgba[c] = c1[c] + (c0[c] - c1[c]) * rgba[c];
  } else {
    if (f & kHostMeshMulColor0)
      for (int c = 0; c < 3; c++) rgba[c] *= c0[c];
    if (f & kHostMeshMulColor1)
      for (int c = 0; c < 3; c++) rgba[c] *= c1[c];
  }
  if (f & kHostMeshMulAlpha0) rgba[3] *= c0[3];
  if (f & kHostMeshMulAlpha1) rgba[3] *= c1[3];
  for (int c = 0; c < 3; c++) rgba[c] = clamp01(rgba[c] * p->tint[c]);
  rgba[3] *= p->alpha * alpha_factor;

  // Decides whether the sample survives. The alpha test keeps 0.5 and above whether or not the
  // material blends. Without the test, an opaque material loses only samples whose alpha is zero
  // or less; an alpha of 0.01 passes and write_sample then stores it as fully opaque.
  bool blend = (f & (kHostMeshBlend | kHostMeshAdditive)) != 0;
  if (rgba[3] < 0) {
    if ((f & kHostMeshAlphaTest) || !blend) return false;
    rgba[3] = 0;
  } else {
    if (rgba[3] > 1) rgba[3] = 1;
    if (f & kHostMeshAlphaTest) {
      if (rgba[3] < 0.5f) return false;
    } else if (rgba[3] == 0 && !blend) {
      return false;
    }
  }
  return true;
}

uint32_t pack(const float rgb[3], int alpha_byte) {
  return uint32_t(alpha_byte) << 24 | uint32_t(to_byte(rgb[0])) << 16 | uint32_t(to_byte(rgb[1])) << 8 |
         uint32_t(to_byte(rgb[2]));
}

void write_sample(Target& target, size_t index, uint32_t flags, const float rgba[4], float z) {
  bool blend = (flags & (kHostMeshBlend | kHostMeshAdditive)) != 0;
  if (!blend) {
    target.colour[index] = pack(rgba, 255);
    target.covered[index] = 1;
  } else if (!target.covered[index]) {
    int alpha_byte = to_byte(rgba[3]);
    if (alpha_byte == 0) return;
    target.colour[index] = pack(rgba, alpha_byte);
    target.covered[index] = 1;
  } else {
    float stored[4];
    unpack(target.colour[index], stored);
    float out[3];
    for (int c = 0; c < 3; c++) {
      float d = stored[c] / 255.0f;
      // With 0.2 stored and 0.8 arriving at alpha 0.5, additive gives 0.2 + 0.4 = 0.6, capped at 1
      // so the byte cannot overflow, while blending gives 0.2 + 0.6 * 0.5 = 0.5.
      out[c] = (flags & kHostMeshAdditive) ? std::fmin(1.0f, d + rgba[c] * rgba[3]) : d + (rgba[c] - d) * rgba[3];
    }
    target.colour[index] = pack(out, 255);
  }
  if (!(flags & kHostMeshNoDepthWrite)) target.depth[index] = z;
}

void raster_triangle(Target& target, const HostMeshMaterial& material, float alpha_factor, const RasterVertex* a,
                     const RasterVertex* b, const RasterVertex* c) {
  // k is twice the signed area in raster space, where y runs down. Zero or non-finite areas are
  // dropped because the weights are divided by k. With winding 0 a negative k counts as facing:
  // (0,0), (0,2), (2,0) gives -4. Culling has to come before the swap below, which discards the
  // sign.
  float k = (b->x - a->x) * (c->y - a->y) - (b->y - a->y) * (c->x - a->x);
  if (k == 0 || !std::isfinite(k)) return;
  bool facing = (k < 0) != (target.params->winding != 0);
  if ((material.flags & kHostMeshCullFalse) && !facing) return;
  if ((material.flags & kHostMeshCullTrue) && facing) return;
  // Exchanging b and c turns the triangle round, so inside samples have three non-negative edge
  // values whichever way it was wound. Attributes travel with their vertices, so nothing else
  // needs adjusting.
  if (k < 0) {
    const RasterVertex* t = b;
    b = c;
    c = t;
    k = -k;
  }
  float min_x = std::fmin(a->x, std::fmin(b->x, c->x)), max_x = std::fmax(a->x, std::fmax(b->x, c->x));
  float min_y = std::fmin(a->y, std::fmin(b->y, c->y)), max_y = std::fmax(a->y, std::fmax(b->y, c->y));
  // The negated floor is a ceiling, so 2.3 to 5.1 scans columns 2 to 6. The box may be a little
  // generous since the edge test decides coverage, but the clamps to the buffer are essential: the
  // index below is not checked again.
  int col0 = floor_to_int(min_x), col1 = -floor_to_int(-max_x);
  int row0 = floor_to_int(min_y), row1 = -floor_to_int(-max_y);
  if (col0 < 0) col0 = 0;
  if (row0 < 0) row0 = 0;
  if (col1 > target.width - 1) col1 = target.width - 1;
  if (row1 > target.height - 1) row1 = target.height - 1;
  if (col0 > col1 || row0 > row1) return;
  // Counts pieces that pass culling and whose box meets the buffer, even if no sample centre is
  // hit. A triangle cut into two by the near plane can count twice.
  target.stats->triangles_rasterised++;
  uint32_t flags = material.flags;
  for (int i = row0; i <= row1; i++) {
    float sy = float(i) + 0.5f;
    for (int j = col0; j <= col1; j++) {
      float sx = float(j) + 0.5f;
      float wa = (c->x - b->x) * (sy - b->y) - (c->y - b->y) * (sx - b->x);
      float wb = (a->x - c->x) * (sy - c->y) - (a->y - c->y) * (sx - c->x);
      float wc = (b->x - a->x) * (sy - a->y) - (b->y - a->y) * (sx - a->x);
      if (wa < 0 || wb < 0 || wc < 0) continue;
      wa /= k;
      wb /= k;
      wc /= k;
      // 1/z, unlike z, is linear across the screen, so it is the quantity to interpolate. The
      // negated test skips zero, negative and NaN values before the reciprocal is taken.
      float inv_z = wa * a->inv_z + wb * b->inv_z + wc * c->inv_z;
      if (!(inv_z > 0)) continue;
      float z = 1.0f / inv_z;
      size_t index = size_t(i) * size_t(target.width) + size_t(j);
      // Equal depth passes, so of two coplanar triangles the later one wins. Depth is stored only
      // in write_sample, after shading, so a sample discarded by its alpha leaves no depth behind.
      if (!(flags & kHostMeshNoDepthTest) && z > target.depth[index]) continue;
      float attr[6];
      for (int n = 0; n < 6; n++) attr[n] = (wa * a->attr[n] + wb * b->attr[n] + wc * c->attr[n]) * z;
      float rgba[4];
      if (!shade_sample(target, material, alpha_factor, attr, rgba)) continue;
      write_sample(target, index, flags, rgba, z);
    }
  }
}

void vertex_shade(const HostMeshDrawParams* p, const HostMeshMatrix& m, const HostMeshMaterial& material,
                  const HostMeshVertex& v, ClipVertex* out) {
  // Lit vertices take one grey intensity in place of their red, green and blue; alpha comes from
  // the vertex colour either way. The matrix leads to camera space, so the light direction is read
  // there too. Dividing by the turned normal's length keeps a scaled model from changing
  // brightness, and a normal of almost no length receives ambient light only.
  if (material.flags & kHostMeshLit) {
    float n[3] = {v.normal[0] / 127.0f, v.normal[1] / 127.0f, v.normal[2] / 127.0f};
    float t[3];
    for (int r = 0; r < 3; r++) t[r] = m.m[r][0] * n[0] + m.m[r][1] * n[1] + m.m[r][2] * n[2];
    float len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    float factor = 0;
    if (len > 1e-6f) factor = std::fmax(0.0f, (t[0] * p->light[0] + t[1] * p->light[1] + t[2] * p->light[2]) / len);
    float intensity = clamp01(factor * p->diffuse + p->ambient);
    out->r = out->g = out->b = intensity;
  } else {
    out->r = v.color[0] / 255.0f;
    out->g = v.color[1] / 255.0f;
    out->b = v.color[2] / 255.0f;
  }
  out->a = v.color[3] / 255.0f;
}

ClipVertex lerp(const ClipVertex& s, const ClipVertex& e, float t) {
  const float* a = &s.x;
  const float* b = &e.x;
  ClipVertex out;
  float* o = &out.x;
  // Walks ClipVertex as nine consecutive floats from x to a, so the struct must stay all floats
  // and this count must follow any change to its members.
  for (int i = 0; i < 9; i++) o[i] = a[i] + (b[i] - a[i]) * t;
  return out;
}

// Sutherland-Hodgman against z = near, keeping z >= near: 0 to 4 vertices.
int clip_near(const ClipVertex in[3], float near_z, ClipVertex out[4]) {
  int n = 0;
  for (int e = 0; e < 3; e++) {
    const ClipVertex& s = in[e];
    const ClipVertex& f = in[(e + 1) % 3];
    bool s_in = s.z >= near_z, f_in = f.z >= near_z;
    if (s_in) out[n++] = s;
    // The ends lie on different sides of the plane, so their z values differ and the divisor is
    // not zero. From z = 3 to z = -1 with near 1, t is -2 / -4 = 0.5. One vertex in front yields 3
    // outputs and two yield 4, in the original order, so facing is preserved.
    if (s_in != f_in) out[n++] = lerp(s, f, (near_z - s.z) / (f.z - s.z));
  }
  return n;
}

RasterVertex to_raster_vertex(const Target& target, const ClipVertex& v) {
  float px = 0, py = 0;
  target.params->project(target.params->project_user, v.x, v.y, v.z, &px, &py);
  RasterVertex r;
  // The projection answers in destination pixels; buffer space starts at the region's corner and
  // counts samples. With x0 = 10 and s = 2, pixel position 12.5 becomes 5.
  r.x = (px - float(target.x0)) * float(target.s);
  r.y = (py - float(target.y0)) * float(target.s);
  r.inv_z = 1.0f / v.z;
  const float attrs[6] = {v.u, v.v, v.r, v.g, v.b, v.a};
  for (int i = 0; i < 6; i++) r.attr[i] = attrs[i] * r.inv_z;
  return r;
}

void draw_list(Target& target, const HostMeshMatrix& m, int list_index, float alpha_factor, float near_z) {
  const HostMesh* mesh = target.params->mesh;
  const HostMeshDisplayList& list = mesh->display_lists[list_index];
  for (uint32_t t = list.first; t < list.first + list.count; t++) {
    const HostMeshTriangle& tri = mesh->triangles[t];
    const HostMeshMaterial& material = mesh->materials[tri.material];
    ClipVertex cv[3];
    for (int k = 0; k < 3; k++) {
      const HostMeshVertex& v = tri.vertex[k];
      float p[3];
      host_mesh_transform_point(&m, v.position, p);
      cv[k].x = p[0], cv[k].y = p[1], cv[k].z = p[2], cv[k].u = v.u, cv[k].v = v.v;
      vertex_shade(target.params, m, material, v, &cv[k]);
    }
    ClipVertex clipped[4];
    int n = clip_near(cv, near_z, clipped);
    if (n < 3) continue;
    RasterVertex rv[4];
    for (int k = 0; k < n; k++) rv[k] = to_raster_vertex(target, clipped[k]);
    raster_triangle(target, material, alpha_factor, &rv[0], &rv[1], &rv[2]);
    // Four vertices form a convex quad, split along the diagonal from vertex 0 to vertex 2. Both
    // halves keep the order, so they are culled alike.
    if (n == 4) raster_triangle(target, material, alpha_factor, &rv[0], &rv[2], &rv[3]);
  }
}

struct Extremes {
  // Inverted infinities make the first finite point set both ends. If no point does, they stay
  // infinite and host_mesh_draw stops before sizing any buffer.
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
};

void bound_list(const HostMeshDrawParams* p, const HostMeshMatrix& m, int list_index, float near_z, Extremes* e) {
  const HostMeshDisplayList& list = p->mesh->display_lists[list_index];
  for (uint32_t t = list.first; t < list.first + list.count; t++)
    for (const HostMeshVertex& v : p->mesh->triangles[t].vertex) {
      float c[3];
      host_mesh_transform_point(&m, v.position, c);
      if (c[2] < near_z) c[2] = near_z;
      // NaN marks a coordinate the callback did not set, and such a coordinate leaves the box
      // unchanged.
      float px = NAN, py = NAN;
      p->project(p->project_user, c[0], c[1], c[2], &px, &py);
      if (std::isfinite(px)) e->min_x = std::fmin(e->min_x, px), e->max_x = std::fmax(e->max_x, px);
      if (std::isfinite(py)) e->min_y = std::fmin(e->min_y, py), e->max_y = std::fmax(e->max_y, py);
    }
}

// Both the bounds pass and the raster pass ask this, so an override is either measured and drawn
// or skipped in both. It also guards the display list index.
bool override_usable(const HostMesh* mesh, const HostMeshOverride& o) {
  return o.display_list >= 0 && o.display_list < mesh->display_list_count;
}

int override_count(const HostMeshDrawParams* p) {
  if (!p->overrides || p->override_count <= 0) return 0;
  return p->override_count < kHostMeshMaxOverrides ? p->override_count : kHostMeshMaxOverrides;
}

void resolve(Target& target, int region_width, int region_height, uint32_t* pixel_count) {
  const HostMeshDrawParams* p = target.params;
  int s = target.s;
  float samples = float(s * s);
  for (int py = 0; py < region_height; py++) {
    uint8_t* row = p->pixels + size_t(py + target.y0) * p->stride;
    for (int px = 0; px < region_width; px++) {
      float sum_a = 0, sum[3] = {0, 0, 0};
      bool any = false;
      for (int sy = 0; sy < s; sy++)
        for (int sx = 0; sx < s; sx++) {
          size_t index = size_t(py * s + sy) * size_t(target.width) + size_t(px * s + sx);
          if (!target.covered[index]) continue;
          any = true;
          uint32_t c = target.colour[index];
          float a = float(c >> 24) / 255.0f;
          sum_a += a;
          sum[0] += a * float((c >> 16) & 0xFF) / 255.0f;
          sum[1] += a * float((c >> 8) & 0xFF) / 255.0f;
          sum[2] += a * float(c & 0xFF) / 255.0f;
        }
      if (!any || sum_a <= 0) continue;
      // With s = 2 and two opaque samples out of four, sum_a is 2 and coverage is 0.5. Colour is
      // divided by sum_a rather than by the sample count, so uncovered samples thin the result
      // without darkening it.
      float coverage = sum_a / samples;
      float colour[3] = {sum[0] / sum_a, sum[1] / sum_a, sum[2] / sum_a};
      uint8_t* d = row + size_t(px + target.x0) * 4;  // blue, green, red, alpha
      float out[3];
      // An empty pixel has no real colour to mix with, and blending towards its zeros would leave
      // a dark fringe. It is therefore all or nothing: below half coverage it stays empty,
      // otherwise it takes the model's colour undiluted.
      if (p->empty_destination && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0) {
        if (coverage < 0.5f) continue;
        memcpy(out, colour, sizeof(out));
      } else {
        float dest[3] = {d[2] / 255.0f, d[1] / 255.0f, d[0] / 255.0f};
        for (int c = 0; c < 3; c++) out[c] = dest[c] + (colour[c] - dest[c]) * coverage;
      }
      d[2] = uint8_t(to_byte(out[0]));
      d[1] = uint8_t(to_byte(out[1]));
      d[0] = uint8_t(to_byte(out[2]));
      d[3] = 255;
      (*pixel_count)++;
      int x = px + target.x0, y = py + target.y0;
      HostMeshDrawStats* st = target.stats;
      if (x < st->min_x) st->min_x = x;
      if (y < st->min_y) st->min_y = y;
      if (x > st->max_x) st->max_x = x;
      if (y > st->max_y) st->max_y = y;
    }
  }
}

}  // namespace

// out must not overlap p, because out[0] is stored before the later rows read p[0].
void host_mesh_transform_point(const HostMeshMatrix* m, const float p[3], float out[3]) {
  for (int r = 0; r < 3; r++) out[r] = m->m[r][0] * p[0] + m->m[r][1] * p[1] + m->m[r][2] * p[2] + m->m[r][3];
}

void host_mesh_draw_params_init(HostMeshDrawParams* params) {
  if (!params) return;
  // Zeroing leaves the scissor off and the hook, overrides and statistics unset. The mesh, pixels,
  // stride, size and projection still have to be filled in, or host_mesh_draw returns 0. Pose
  // needs its explicit -1 because 0 would select the first pose.
  memset(params, 0, sizeof(*params));
  params->pose = -1;
  params->model = identity();
  params->near_distance = 1.0f;
  params->supersample = 1;
  params->light[2] = -1.0f;
  params->ambient = 1.0f;
  params->tint[0] = params->tint[1] = params->tint[2] = 1.0f;
  params->alpha = 1.0f;
}

HostMeshMatrix* host_mesh_matrix_compose(HostMeshMatrix* out, const float rotation[9], float scale,
                                         const float translation[3]) {
  if (!out || !translation) return nullptr;
  for (int r = 0; r < 3; r++) {
    // Scale affects only the 3 x 3 part; the translation is stored as given.
    for (int c = 0; c < 3; c++) out->m[r][c] = (rotation ? rotation[r * 3 + c] : (r == c ? 1.0f : 0.0f)) * scale;
    out->m[r][3] = translation[r];
  }
  return out;
}

void host_mesh_place_limbs(const HostMeshDrawParams* params, HostMeshPlacedLimb* placed) {
  const HostMesh* mesh = params->mesh;
  bool posed = params->pose >= 0 && params->pose < mesh->pose_count;
  for (int n = 0; n < mesh->limb_count; n++) {
    // A limb's matrix builds on its parent's entry in placed, so limb_order must list parents
    // before children. Results and pose rotations are indexed by limb number l, not by the
    // position n in that order.
    int l = int(mesh->limb_order[n]);
    const HostMeshLimb& limb = mesh->limbs[l];
    int32_t list = limb.display_list;
    float translation[3], rotation[3];
    memcpy(translation, limb.translation, sizeof(translation));
    memcpy(rotation, posed ? mesh->poses[params->pose].rotations + 3 * l : limb.rotation, sizeof(rotation));
    bool drawn;
    if (params->limb_hook) {
      // The hook edits local copies, so the mesh stays unchanged. A list number out of range
      // becomes -1 here because the draw passes index display_lists with it directly. A hidden
      // limb still receives its matrix below, so its children keep moving with it.
      int visible = params->limb_hook(params->limb_hook_user, l, &list, translation, rotation);
      if (list < -1 || list >= mesh->display_list_count) list = -1;
      drawn = visible != 0 && list != -1;
    } else {
      drawn = list >= 0;
    }
    const HostMeshMatrix& parent = limb.parent >= 0 ? placed[limb.parent].matrix : params->model;
    placed[l].matrix = multiply(parent, local_matrix(translation, rotation));
    placed[l].display_list = list;
    placed[l].drawn = drawn ? 1 : 0;
  }
}

int host_mesh_limb_origin(const HostMeshDrawParams* params, int limb, float origin[3]) {
  if (!params || !params->mesh || !origin || limb < 0 || limb >= params->mesh->limb_count) return 0;
  HostMeshPlacedLimb* placed =
      static_cast<HostMeshPlacedLimb*>(calloc(size_t(params->mesh->limb_count), sizeof(HostMeshPlacedLimb)));
  if (!placed) return 0;
  // An origin depends on every ancestor, so the whole skeleton is placed, which also calls the
  // hook for every limb and not just the one asked about.
  host_mesh_place_limbs(params, placed);
  for (int r = 0; r < 3; r++) origin[r] = placed[limb].matrix.m[r][3];
  free(placed);
  return 1;
}

uint32_t host_mesh_draw(const HostMeshDrawParams* in) {
  if (!in || !in->mesh || !in->pixels || !in->project || in->width <= 0 || in->height <= 0 ||
      in->stride < uint64_t(in->width) * 4)
    return 0;
  HostMeshDrawStats local_stats;
  HostMeshDrawStats* stats = in->stats ? in->stats : &local_stats;
  *stats = HostMeshDrawStats{0, 0, 0, 0, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const HostMesh* mesh = in->mesh;
  HostMeshPlacedLimb* placed = static_cast<HostMeshPlacedLimb*>(calloc(size_t(mesh->limb_count), sizeof(HostMeshPlacedLimb)));
  if (!placed) return 0;
  // Limbs are placed once and both passes read the result, so the hook runs once per limb and the
  // box is measured from the same matrices that are drawn. It runs even when the scissor then
  // leaves nothing to draw.
  host_mesh_place_limbs(in, placed);
  // A working copy, so normalising the light does not alter the caller's parameters. A light of
  // almost no length stays as it is.
  HostMeshDrawParams p = *in;
  float len = std::sqrt(p.light[0] * p.light[0] + p.light[1] * p.light[1] + p.light[2] * p.light[2]);
  if (len > 1e-6f)
    for (float& c : p.light) c /= len;

  int clip_x0 = 0, clip_y0 = 0, clip_x1 = p.width, clip_y1 = p.height;
  if (p.scissor_width > 0 && p.scissor_height > 0) {
    clip_x0 = p.scissor_x > 0 ? p.scissor_x : 0;
    clip_y0 = p.scissor_y > 0 ? p.scissor_y : 0;
    // Summed in 64 bits because position plus width could overflow an int. A scissor at -10 with
    // width 30 ends at 20, so clamping the start to 0 does not move the far edge.
    int64_t x1 = int64_t(p.scissor_x) + p.scissor_width, y1 = int64_t(p.scissor_y) + p.scissor_height;
    clip_x1 = x1 < p.width ? int(x1) : p.width;
    clip_y1 = y1 < p.height ? int(y1) : p.height;
  }
  float near_z = p.near_distance > 0.001f ? p.near_distance : 0.001f;
  if (clip_x0 >= clip_x1 || clip_y0 >= clip_y1) {
    free(placed);
    return 0;
  }

  Extremes e;
  for (int l = 0; l < mesh->limb_count; l++) {
    if (!placed[l].drawn) continue;
    stats->triangles_submitted += mesh->display_lists[placed[l].display_list].count;
    bound_list(&p, placed[l].matrix, placed[l].display_list, near_z, &e);
  }
  int overrides = override_count(&p);
  for (int o = 0; o < overrides; o++) {
    if (!override_usable(mesh, p.overrides[o])) continue;
    stats->triangles_submitted += mesh->display_lists[p.overrides[o].display_list].count;
    bound_list(&p, p.overrides[o].matrix, p.overrides[o].display_list, near_z, &e);
  }
  if (stats->triangles_submitted == 0 || !std::isfinite(e.min_x) || !std::isfinite(e.max_x) ||
      !std::isfinite(e.min_y) || !std::isfinite(e.max_y)) {
    free(placed);
    return 0;
  }
  // The box is widened for rounding and its right and bottom ends are exclusive: 10.4 to 20.2
  // becomes 9 to 23. The clip limits applied next keep the region inside the picture, which
  // resolve relies on when it addresses pixels.
  int rx0 = floor_to_int(e.min_x) - 1, rx1 = -floor_to_int(-e.max_x) + 2;
  int ry0 = floor_to_int(e.min_y) - 1, ry1 = -floor_to_int(-e.max_y) + 2;
  if (rx0 < clip_x0) rx0 = clip_x0;
  if (ry0 < clip_y0) ry0 = clip_y0;
  if (rx1 > clip_x1) rx1 = clip_x1;
  if (ry1 > clip_y1) ry1 = clip_y1;
  if (rx0 >= rx1 || ry0 >= ry1) {
    free(placed);
    return 0;
  }

  int s = p.supersample < 1 ? 1 : p.supersample > 4 ? 4 : p.supersample;
  Target target;
  target.params = &p;
  target.x0 = rx0;
  target.y0 = ry0;
  target.width = (rx1 - rx0) * s;
  target.height = (ry1 - ry0) * s;
  target.s = s;
  target.stats = stats;
  size_t samples = size_t(target.width) * size_t(target.height);
  target.depth = static_cast<float*>(malloc(samples * sizeof(float)));
  target.colour = static_cast<uint32_t*>(calloc(samples, sizeof(uint32_t)));
  target.covered = static_cast<uint8_t*>(calloc(samples, 1));
  uint32_t written = 0;
  // If any allocation failed, nothing is drawn, the picture is untouched and 0 is returned; the
  // frees below accept null. Depth starts at infinity so that the first sample at each place
  // passes the test.
  if (target.depth && target.colour && target.covered) {
    for (size_t i = 0; i < samples; i++) target.depth[i] = INFINITY;
    for (int l = 0; l < mesh->limb_count; l++) {
      if (!placed[l].drawn) continue;
      stats->limbs_drawn++;
      draw_list(target, placed[l].matrix, placed[l].display_list, 1.0f, near_z);
    }
    // Overrides come after all limbs, so they win depth ties and blend over the limbs. They add to
    // the triangle counts but not to limbs_drawn.
    for (int o = 0; o < overrides; o++)
      if (override_usable(mesh, p.overrides[o]))
        draw_list(target, p.overrides[o].matrix, p.overrides[o].display_list, p.overrides[o].alpha, near_z);
    resolve(target, rx1 - rx0, ry1 - ry0, &written);
    stats->pixels_written = written;
  }
  free(target.depth);
  free(target.colour);
  free(target.covered);
  free(placed);
  return written;
}
