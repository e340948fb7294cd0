// snes/coprocessors/dsp1_hle.cpp
//
// The DSP-1's high-level path: the chip's commands answered directly in Q15 fixed point (0x7FFF
// just below 1.0; angles of 65,536 units per turn), with a host-port state machine in place of the
// core's port protocol, a busy countdown that imitates the chip's compute time and a fail path
// that prints the last host accesses. Selected by a record's HLE-active flag only; the product
// never sets it and always runs the instruction-level core.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "snes/coprocessors/dsp1.h"

namespace {

// Arguments and results are counted in 16-bit words, busy in DSP cycles.
struct Shape {
  uint8_t command, arguments, results;
  uint16_t busy;  // 0: computed from the parameters
};

// The state block holds seven input and four output words; an entry with larger counts would run
// past those arrays.
const Shape kShapes[] = {
    {0x00, 2, 1, 4}, {0x20, 2, 1, 4},  {0x02, 7, 4, 0},  {0x04, 2, 2, 4},
    {0x06, 3, 3, 0}, {0x08, 3, 2, 6},  {0x0A, 1, 4, 130}, {0x0C, 3, 2, 4},
    {0x10, 2, 2, 40}, {0x18, 4, 1, 6}, {0x28, 3, 1, 65}, {0x80, 0, 0, 2},
};

const Shape* find_shape(uint8_t command) {
  for (const Shape& s : kShapes)
    if (s.command == command) return &s;
  return nullptr;
}

// Keeps the low 16 bits and wraps without saturating: 40000 becomes -25536.
inline int16_t s16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

int16_t sat_trunc(double v) {
  if (v >= 32767.0) return 0x7FFF;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v);
}

// The coarse table values of an angle's high byte: s = sin(k), c = sin(k + quarter turn).
void coarse(int32_t a, int32_t* s, int32_t* c, bool* c_saturated) {
  // Only the high byte selects the table value; the callers correct for the low byte. The
  // quarter-turn sum below is wrapped to 16 bits, so 0x4000 + 0x4000 becomes minus half a turn,
  // with the same sine.
  const int32_t k = a & 0xFF00;
  const double kPi = 3.14159265358979323846;
  *s = sat_trunc(std::sin(k * kPi / 32768.0) * 32768.0);
  const double raw_c = std::sin(s16(k + 0x4000) * kPi / 32768.0) * 32768.0;
  *c = sat_trunc(raw_c);
  if (c_saturated) *c_saturated = raw_c >= 32767.0;
}

// Two Newton steps towards 1/m for m in 0x4000..0x7FFF.
int16_t reciprocal(int32_t m) {
  // The seed is 2^29 / m rounded to nearest, with the low seven bits of m dropped, which is half
  // of 1/m in Q15. For m = 0x6000 (0.75) it is 21845 and the two steps give 21846, or 0.6667, so
  // inverse adds 1 to the exponent. m must be at least 0x4000.
  const uint32_t num = ((static_cast<uint32_t>((m >> 1) - 0x2000)) & ~0x3Fu) + 0x20002000u;
  const uint32_t den = (static_cast<uint32_t>(m - 0x4000) & ~0x7Fu) + 0x4000u;
  int32_t q = static_cast<int32_t>(num / den);
  if (q > 0x7FFF) q = 0x7FFF;
  const int32_t x = s16(2 * (q + ((((m * q) >> 15) * -q) >> 15)));
  return s16(2 * (x + ((((m * x) >> 15) * -x) >> 15)));
}

// v << s with s the shifts that make bit 14 differ from the sign (15 for 0 and -1).
void normalise(int16_t v, int16_t* mantissa, int16_t* exponent) {
  int s = 0;
  // In 0 and -1 the two top bits stay equal at each shift the loop could try, so they get 15
  // directly. Any other value stops earlier: 0x0100 becomes 0x4000 with exponent -6.
  if (v == 0 || v == -1) {
    s = 15;
  } else {
    while (s < 14 && (((v << s) >> 14) & 1) == (((v << s) >> 15) & 1)) s++;
  }
  *mantissa = s16(static_cast<int32_t>(v) << s);
  *exponent = static_cast<int16_t>(-s);
}

// Rounds after normalising, to keep more bits than a plain shift. Product 0x00800000 gives x =
// 0x0100, y = 0x4000, s = -6; with g = 4, e is -2 and the result 0x1000, which is x times 16. A
// positive e means the value does not fit and saturates, to -0x7FFF on the negative side.
int16_t scale_back(int32_t product, int32_t g) {
  const int16_t x = s16(product >> 15);
  int16_t y, s;
  normalise(x, &y, &s);
  const int32_t e = g + s;  // s is the negative shift count
  if (e == 0) return y;
  if (e < 0) return e >= -15 ? static_cast<int16_t>(y >> -e) : 0;
  return y > 0 ? 0x7FFF : y < 0 ? -0x7FFF : 0;
}

// A value with exponent e back to 16 bits, saturated.
int16_t shift_sat(int32_t v, int32_t e) {
  // Widened to 64 bits so that a shift of up to 31 cannot overflow before the clamp: 0x3000 with e
  // = 2 is 0xC000 and returns 0x7FFF. Negative exponents round down, so small negative values end
  // at -1.
  int64_t r = v;
  if (e >= 0) {
    if (e > 31) e = 31;
    r = static_cast<int64_t>(v) * (static_cast<int64_t>(1) << e);
  } else {
    r = e <= -31 ? (v < 0 ? -1 : 0) : (static_cast<int64_t>(v) >> -e);
  }
  if (r > 0x7FFF) return 0x7FFF;
  if (r < -0x8000) return -0x8000;
  return static_cast<int16_t>(r);
}

uint32_t isqrt(uint64_t v) {
  // The double result may be off by one for large v; the two loops settle it on the exact floor.
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return static_cast<uint32_t>(r);
}

// Square root of x² + y² + z² by linear interpolation between two roots 1/64 apart. Returns false
// when the scaled sum lies outside the covered range, which makes command 0x28 fail.
bool distance(int16_t x, int16_t y, int16_t z, int16_t* out) {
  const int32_t u = static_cast<int32_t>(static_cast<uint32_t>(x * x) + static_cast<uint32_t>(y * y) +
                                         static_cast<uint32_t>(z * z));
  if (u == 0) {
    *out = 0;
    return true;
  }
  const uint32_t v = static_cast<uint32_t>(u ^ (u >> 31));
  // k is the shift that brings the highest set bit among bits 0 to 29 up to bit 29. The root
  // undoes half of it, so an odd k halves w first and the final shift is k >> 1.
  int k = 0;
  while (k <= 29 && !(v & (1u << (29 - k)))) k++;
  if (k > 29) return false;
  int16_t w = s16(static_cast<int32_t>((static_cast<uint32_t>(u) << k) >> 15));
  if (k == 4) w = s16(w - ((u & 0x7FFF) >> 11));
  else if (k & 1) w = static_cast<int16_t>(w >> 1);
  const int32_t t = w >> 9;
  if (t < 16 || t > 63) return false;
  // For (0x4000, 0, 0) the sum is 2^28, k is 1, w is halved to 0x2000 and t is 16. r1 is 16383 and
  // the fraction is 0, so the distance comes out as 0x3FFF.
  const int64_t r1 = isqrt(static_cast<uint64_t>(t) * 0x3FFF0005ull / 64);
  const int64_t r2 = isqrt(static_cast<uint64_t>(t + 1) * 0x3FFF0005ull / 64);
  const int64_t d = r2 - r1;
  const int64_t r = (r1 + (((w & 0x1FF) * d) >> 9) - ((t & 1) ? d : 0)) >> (k >> 1);
  *out = s16(static_cast<int32_t>(r));
  return true;
}

void set_projection(Dsp1Projection* p, const int16_t* in, int16_t* out) {
  const int16_t fx = in[0], fy = in[1], fz = in[2], lfe = in[3], les = in[4], aas = in[5], azs = in[6];
  p->sin_aas = dsp1_sin(aas);
  p->cos_aas = dsp1_cos(aas);
  p->sin_azs = dsp1_sin(azs);
  p->cos_azs = dsp1_cos(azs);
  // (nx, ny, nz) is the viewing direction built from the two angles. The factor 0x7FFF in nz costs
  // one unit at full scale: a cosine of 0x7FFF gives 0x7FFE.
  p->nx = s16((p->sin_azs * -p->sin_aas) >> 15);
  p->ny = s16((p->sin_azs * p->cos_aas) >> 15);
  p->nz = s16((p->cos_azs * 0x7FFF) >> 15);
  // G is F moved by Lfe along the direction and back by Les. The two products are truncated
  // separately; combining them as lfe - les could change the last bit.
  p->gx = s16(fx + ((p->nx * lfe) >> 15) - ((p->nx * les) >> 15));
  p->gy = s16(fy + ((p->ny * lfe) >> 15) - ((p->ny * les) >> 15));
  p->gz = s16(fz + ((p->nz * lfe) >> 15) - ((p->nz * les) >> 15));
  normalise(les, &p->les_mantissa, &p->les_exponent);
  p->les = les;
  // The height before Les is taken off, kept as mantissa and exponent for raster.
  normalise(s16(fz + ((p->nz * lfe) >> 15)), &p->ez_mantissa, &p->ez_exponent);
  p->cos_azs_les = s16((p->cos_azs * les) >> 15);
  // The caller has limited Azs to ±0x3800, so the cosine here is well above zero and the
  // reciprocal is finite.
  inverse(p->cos_azs, 0, &p->sec_azs_coefficient, &p->sec_azs_exponent);
  p->valid = 1;
  // The horizon's vertical offset: -Les x tan Azs; the screen centre: G over cos Azs.
  const int32_t tan_azs = (p->sin_azs * p->sec_azs_coefficient) >> 15;
  out[0] = 0;
  out[1] = shift_sat(-((p->les * tan_azs) >> 15), p->sec_azs_exponent);
  out[2] = shift_sat((p->gx * p->sec_azs_coefficient) >> 15, p->sec_azs_exponent);
  out[3] = shift_sat((p->gy * p->sec_azs_coefficient) >> 15, p->sec_azs_exponent);
}

void project(const Dsp1Projection* p, const int16_t* in, int16_t* out) {
  // Offsets from G wrap at 16 bits like the coordinates themselves.
  const int32_t dx = s16(in[0] - p->gx), dy = s16(in[1] - p->gy), dz = s16(in[2] - p->gz);
  // Depth is Les plus the offset's component along the direction; h and v are its components
  // across it.
  const int32_t depth32 = p->les + ((dx * p->nx + dy * p->ny + dz * p->nz) >> 15);
  const int16_t depth = depth32 > 0x7FFF ? 0x7FFF : depth32 < -0x8000 ? -0x8000 : static_cast<int16_t>(depth32);
  const int32_t h = (dx * p->cos_aas + dy * p->sin_aas) >> 15;
  const int32_t v = ((((-dx * p->sin_aas + dy * p->cos_aas) >> 15) * p->cos_azs) >> 15) - ((dz * p->sin_azs) >> 15);
  int16_t ic, ie;
  // The scale is Les / depth, and its exponent is applied last so that h and v keep their
  // precision. At G itself, depth equals Les: with Les = 0x4000 the inverse is 0x7FFF with
  // exponent 1, the scale 0x3FFF and out[2] 0x7FFE, just below 1.0. Depth 0 yields exponent 0x2F,
  // which saturates nonzero products.
  inverse(depth, 0, &ic, &ie);
  const int32_t scale = (ic * p->les) >> 15;
  out[0] = shift_sat((h * scale) >> 15, ie);
  out[1] = shift_sat((v * scale) >> 15, ie);
  out[2] = shift_sat(scale, ie);
}

void raster(const Dsp1Projection* p, int16_t line, int16_t* out) {
  int16_t b, c;
  // The divisor varies with the line while the height is fixed. inverse subtracts the exponent
  // passed in, so the 7 makes a nonzero divisor's reciprocal 128 times smaller.
  inverse(s16(((p->sin_azs * line) >> 15) + p->cos_azs_les), 7, &b, &c);
  const int32_t product = b * p->ez_mantissa;
  const int16_t m = scale_back(product, c + p->ez_exponent);
  out[0] = s16((m * p->cos_aas) >> 15);
  out[2] = s16((m * p->sin_aas) >> 15);
  const int32_t q = s16(product >> 15) * p->sec_azs_coefficient;
  // The second scale is the first divided by cos Azs. It starts from the unscaled product, not
  // from m, so saturation in m does not carry over.
  const int16_t w = scale_back(q, c + p->ez_exponent + p->sec_azs_exponent);
  out[1] = s16((w * s16(-p->sin_aas)) >> 15);
  out[3] = s16((w * p->cos_aas) >> 15);
}

uint32_t busy_02(const int16_t* in) {
  // Compared as unsigned, since an int16_t could never equal 0x8000.
  const uint16_t fx = static_cast<uint16_t>(in[0]), aas = static_cast<uint16_t>(in[5]);
  if (fx == 0x880) return 529;
  if (fx == 0x800) return 483;
  if (fx == 0xEE0) return aas == 0x8000 ? 505 : aas == 0xC0 ? 517 : 521;
  return 503;
}

// Two of the keys come from the inputs of the last command 0x02, which dsp1_hle_run_command keeps
// in saved_inputs. Combinations not listed take 338 cycles.
uint32_t busy_06(const int16_t* saved, const int16_t* in) {
  const uint16_t fx = static_cast<uint16_t>(saved[0]), aas = static_cast<uint16_t>(saved[5]);
  const uint16_t x = static_cast<uint16_t>(in[0]), y = static_cast<uint16_t>(in[1]);
  if (fx == 0x800) return y < 0xB10 ? 336 : 334;
  if (fx == 0xEE0) {
    if (x <= 0x430) return aas == 0xC0 ? 327 : aas == 0x8000 ? 339 : 334;
    if (x == 0xE60) {
      if (aas == 0xC0) return (y & 0x80) ? 351 : 353;
      return aas == 0x8000 ? 353 : 356;
    }
    if (x == 0xEE0) {
      if (aas == 0xC0) return (y == 0xB10 || y == 0xBD0) ? 346 : y == 0xA50 ? 342 : 344;
      if (aas == 0x8000) return 321;
      return y == 0xBD0 ? 298 : 338;
    }
  }
  return 338;
}

void log_access(Dsp1* d, uint8_t value, bool write) {
  // A ring of the last 32 accesses, recorded before the access changes the state.
  Dsp1HostAccess& e = d->host_trace[d->host_trace_count++ % 32];
  e.master_time = d->last_master_time;
  e.value = value;
  e.write = write;
  e.status = static_cast<uint8_t>(d->drc << 2 | d->drs << 4 | d->rqm << 7);
  e.phase = d->hle.phase;
  e.command = d->hle.command;
  e.input_bytes = d->hle.input_bytes;
  e.output_bytes = d->hle.output_bytes;
  e.spare = 0;
  Dsp1HleState& h = d->hle;
  // A further access at an unchanged master time counts as 6 cycles, so polling without a clock
  // step still ends the wait: a countdown of 130 becomes 124, and one of 2 ends and raises RQM
  // before the caller tests it.
  if (h.access_seen && h.last_access_time == d->last_master_time && h.busy > 0) {
    if (h.busy <= 6) {
      h.busy = 0;
      d->rqm = 1;
    } else {
      h.busy -= 6;
    }
  }
  h.last_access_time = d->last_master_time;
  h.access_seen = 1;
}

// The count must not be 0: dsp1_hle_advance returns at once on a zero countdown and would not
// raise RQM again. Call it after dsp1_hle_run_command, which sets RQM.
inline void wait(Dsp1* d, uint32_t cycles) {
  d->hle.busy = cycles;
  d->rqm = 0;
}

// DRC goes back to 1 because the next transfer is a one-byte command.
void to_idle(Dsp1* d, uint32_t countdown) {
  d->hle.phase = 0;
  d->drc = 1;
  d->drs = 0;
  wait(d, countdown);
}

}  // namespace

int16_t dsp1_sin(int16_t angle) {
  if (angle < 0) {
    // -32768 has no positive counterpart in 16 bits, so half a turn is answered before the
    // negation.
    if (angle == -32768) return 0;
    return static_cast<int16_t>(-dsp1_sin(static_cast<int16_t>(-angle)));
  }
  int32_t s, c;
  coarse(angle, &s, &c, nullptr);
  const int32_t u = angle & 0xFF;
  // First-order step from the table point: 102944 / 32768 is pi, which turns u into radians in
  // Q15. For angle 0x80, s = 0, c = 0x7FFF and the step is 402, so the result is 401.
  const int32_t r = s + ((c * ((u * 102944) >> 15)) >> 15);
  return static_cast<int16_t>(r > 0x7FFF ? 0x7FFF : r);
}

int16_t dsp1_cos(int16_t angle) {
  if (angle == -32768) return -32768;
  const int32_t a = angle < 0 ? -angle : angle;
  int32_t s, c;
  bool saturated;
  coarse(a, &s, &c, &saturated);
  const int32_t u = a & 0xFF;
  // The cosine falls by the sine times the step. Angles 0 to 255 have s = 0 and therefore all
  // return 0x7FFF.
  const int32_t d = (s * ((u * 102944) >> 15)) >> 15;
  const int32_t r = saturated ? 0x7FFF - d : c - d;
  return static_cast<int16_t>(r < -0x8000 ? -0x7FFF : r);
}

// Treats the input as c x 2^e in Q15 and returns its reciprocal in the same form. Either output
// pointer may be null. Zero gives the largest coefficient with exponent 0x2F, so that a later
// shift_sat saturates.
void inverse(int16_t c, int16_t e, int16_t* co, int16_t* eo) {
  int16_t rc, re;
  if (c == 0) {
    rc = 0x7FFF;
    re = 0x2F;
  } else if (c == -32768) {
    // Powers of two are set apart because their coefficient would be exactly 1.0 or -1.0. The
    // negative ones use -0.5 with one more in the exponent, the positive ones 0x7FFF.
    rc = -16384;
    re = s16(1 - e);
  } else if (c == -16384) {
    rc = -16384;
    re = s16(2 - e);
  } else if (c < -16384) {
    rc = s16(-reciprocal(-c));
    re = s16(1 - e);
  } else if (c == 0x4000) {
    rc = 0x7FFF;
    re = s16(1 - e);
  } else if (c > 0x4000) {
    rc = reciprocal(c);
    re = s16(1 - e);
  } else {
    int32_t m = c < 0 ? -c : c;
    int k = 0;
    // Shifts the magnitude up into the range reciprocal accepts. 0x0800 (1/16) takes three shifts
    // to 0x4000 and returns 0x7FFF with exponent 4, just under 16.
    while (m <= 0x3FFF) {
      m <<= 1;
      k++;
    }
    if (m == 0x4000) {
      rc = c > 0 ? 0x7FFF : -16384;
      re = s16((c > 0 ? 1 : 2) - e + k);
    } else {
      rc = c > 0 ? reciprocal(m) : s16(-reciprocal(m));
      re = s16(1 - e + k);
    }
  }
  if (co) *co = rc;
  if (eo) *eo = re;
}

// Returns 0 for an unknown command and leaves the outputs untouched. Either pointer may be null.
int dsp1_hle_command_shape(uint8_t command, int* arguments_out, int* results_out) {
  const Shape* s = find_shape(command);
  if (!s) return 0;
  if (arguments_out) *arguments_out = s->arguments;
  if (results_out) *results_out = s->results;
  return 1;
}

// Computes one command without touching the port. Returns 0 for an unknown command, a wrong
// argument count, too small an output or inputs outside a command's range; results_out is written
// on success alone.
int dsp1_hle_execute_state(Dsp1Projection* state, uint8_t command, const int16_t* in, int argument_count,
                           int16_t* out, int capacity, int* results_out) {
  const Shape* s = find_shape(command);
  if (!s || argument_count != s->arguments || capacity < s->results) return 0;
  if (s->arguments && !in) return 0;
  if (s->results && !out) return 0;
  switch (command) {
    case 0x00:
    case 0x20: {
      int16_t r = s16((in[0] * in[1]) >> 15);
      // Same product with bit 0 forced on: 0x4000 x 0x4000 gives 0x2000 for command 0x00 and
      // 0x2001 for 0x20.
      if (command == 0x20) r = static_cast<int16_t>(r | 1);
      out[0] = r;
      break;
    }
    case 0x04: {
      const int16_t sn = dsp1_sin(in[0]), cs = dsp1_cos(in[0]);
      out[0] = s16((in[1] * sn) >> 15);
      out[1] = s16((in[1] * cs) >> 15);
      break;
    }
    case 0x08: {
      // Twice the sum of squares, low word first: (0x100, 0, 0) gives 0x20000, so out[0] = 0 and
      // out[1] = 2. The arithmetic is unsigned because the sum can exceed 31 bits.
      const uint32_t r = 2u * (static_cast<uint32_t>(in[0] * in[0]) + static_cast<uint32_t>(in[1] * in[1]) +
                               static_cast<uint32_t>(in[2] * in[2]));
      out[0] = static_cast<int16_t>(r & 0xFFFF);
      out[1] = static_cast<int16_t>(r >> 16);
      break;
    }
    case 0x0C: {
      const int16_t sn = dsp1_sin(in[0]), cs = dsp1_cos(in[0]);
      out[0] = s16(((sn * in[2]) >> 15) + ((cs * in[1]) >> 15));
      out[1] = s16(((cs * in[2]) >> 15) - ((sn * in[1]) >> 15));
      break;
    }
    case 0x10:
      inverse(in[0], in[1], &out[0], &out[1]);
      break;
    case 0x18: {
      // Squared distance minus squared radius: (0x200, 0, 0) with radius 0x100 leaves 0x30000 and
      // returns 6.
      const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(in[0] * in[0]) + static_cast<uint32_t>(in[1] * in[1]) +
                                               static_cast<uint32_t>(in[2] * in[2]) - static_cast<uint32_t>(in[3] * in[3]));
      out[0] = s16(sum >> 15);
      break;
    }
    case 0x28:
      if (!distance(in[0], in[1], in[2], &out[0])) return 0;
      break;
    case 0x02: {
      // ±0x3800 is ±78.75 degrees, which keeps the cosine that set_projection divides by away from
      // zero.
      if (in[6] < -0x3800 || in[6] > 0x3800) return 0;
      Dsp1Projection scratch{};
      // With a null state the four results are still computed, but the projection is lost, so 0x06
      // and 0x0A cannot follow.
      set_projection(state ? state : &scratch, in, out);
      break;
    }
    case 0x06:
      if (!state || !state->valid) return 0;
      project(state, in, out);
      break;
    case 0x0A:
      if (!state || !state->valid) return 0;
      raster(state, in[0], out);
      break;
    default:  // 0x80
      break;
  }
  if (results_out) *results_out = s->results;
  return 1;
}

int dsp1_hle_execute(uint8_t command, const int16_t* in, int argument_count, int16_t* out, int capacity,
                     int* results_out) {
  return dsp1_hle_execute_state(nullptr, command, in, argument_count, out, capacity, results_out);
}

void dsp1_hle_state_reset(Dsp1* d) {
  if (!d) return;
  Dsp1HleState& h = d->hle;
  // Clears valid as well, so 0x06 and 0x0A fail until a new 0x02 has run.
  h.projection = Dsp1Projection{};
  memset(h.inputs, 0, sizeof h.inputs);
  h.phase = 0;
  h.input_bytes = h.output_bytes = 0;
  h.busy = 0;
  d->drc = 1;
  d->drs = 0;
  d->rqm = 1;
}

void dsp1_hle_fail(Dsp1* d, uint8_t command) {
  if (!d) return;
  // Phase 3 makes later writes ignored and reads return 0 until the state is reset or another one
  // is loaded.
  d->hle.phase = 3;
  d->hle.failed_command = command;
  d->drc = 1;
  d->drs = 0;
  d->rqm = 0;
  const uint64_t n = d->host_trace_count;
  // Prints oldest first: after 40 accesses it covers entries 8 to 39, taken modulo 32.
  for (uint64_t i = n > 32 ? n - 32 : 0; i < n; i++) {
    const Dsp1HostAccess& e = d->host_trace[i % 32];
    fprintf(stderr, "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
            static_cast<unsigned long long>(e.master_time), e.write ? 'W' : 'R', e.value, e.status, e.phase,
            e.command, e.input_bytes, e.output_bytes);
  }
  fprintf(stderr, "[dsp1] HLE stopped on unsupported or invalid command %02x\n", command);
}

void dsp1_hle_run_command(Dsp1* d) {
  Dsp1HleState& h = d->hle;
  if (h.command == 0x02) memcpy(h.saved_inputs, h.inputs, sizeof h.inputs);
  int results = 0;
  if (!dsp1_hle_execute_state(&h.projection, h.command, h.inputs, h.argument_count, h.outputs, 4, &results)) {
    dsp1_hle_fail(d, h.command);
    return;
  }
  if (results) {
    // Results move as 16-bit words, hence DRC = 0; a command without results goes straight back to
    // waiting for a command byte.
    h.phase = 2;
    d->drc = 0;
    d->drs = 0;
  } else {
    h.phase = 0;
    d->drc = 1;
    d->drs = 0;
  }
  h.host_wrote = 0;
  h.output_bytes = 0;
  // RQM is raised here and the callers lower it again through wait to start the compute time.
  d->rqm = 1;
}

void dsp1_hle_write(Dsp1* d, uint8_t value) {
  log_access(d, value, true);
  Dsp1HleState& h = d->hle;
  switch (h.phase) {
    case 0: {
      d->command_histogram[value]++;
      const Shape* s = find_shape(value);
      h.command = value;
      if (!s) {
        dsp1_hle_fail(d, value);
        return;
      }
      h.argument_count = s->arguments;
      h.result_count = s->results;
      memset(h.inputs, 0, sizeof h.inputs);
      h.input_bytes = 0;
      if (s->arguments) {
        h.phase = 1;
        d->drc = 0;
        d->drs = 0;
        wait(d, 2);
        return;
      }
      dsp1_hle_run_command(d);
      if (h.phase != 3) wait(d, s->busy);
      return;
    }
    case 1: {
      // Arguments arrive low byte first; DRS is 1 while a word is half written.
      uint16_t& w = reinterpret_cast<uint16_t&>(h.inputs[h.input_bytes >> 1]);
      if (h.input_bytes & 1) {
        w = static_cast<uint16_t>((w & 0x00FF) | (value << 8));
        d->drs = 0;
      } else {
        w = static_cast<uint16_t>((w & 0xFF00) | value);
        d->drs = 1;
      }
      h.input_bytes++;
      if (h.input_bytes == 2 * h.argument_count) {
        dsp1_hle_run_command(d);
        // A failed command must not start a countdown, since its end would raise RQM again.
        if (h.phase == 3) return;
        const Shape* s = find_shape(h.command);
        uint32_t busy = s ? s->busy : 2;
        if (h.command == 0x02) busy = busy_02(h.inputs);
        if (h.command == 0x06) busy = busy_06(h.saved_inputs, h.inputs);
        wait(d, busy);
      } else if (!(h.input_bytes & 1)) {
        wait(d, 2);
      }
      return;
    }
    case 2:
      // A write while results are pending drops its value but uses up one output byte. It also
      // sets host_wrote, which ends the repetition of command 0x0A.
      h.host_wrote = 1;
      h.output_bytes++;
      d->drs = h.output_bytes & 1;
      if (h.output_bytes >= 2 * h.result_count) to_idle(d, 3);
      else if (!(h.output_bytes & 1)) wait(d, 2);
      return;
    default:
      return;  // failed: writes are ignored
  }
}

uint8_t dsp1_hle_read(Dsp1* d) {
  log_access(d, 0, false);
  Dsp1HleState& h = d->hle;
  // While the countdown runs, a read returns 0 and does not use up a result byte.
  if (h.phase != 2 || !d->rqm) return 0;
  const uint16_t w = static_cast<uint16_t>(h.outputs[(h.output_bytes >> 1) & 3]);
  // Taken before the repeat below, which overwrites outputs and resets output_bytes.
  const uint8_t value = (h.output_bytes & 1) ? w >> 8 : w & 0xFF;
  h.output_bytes++;
  d->drs = h.output_bytes & 1;
  if (h.output_bytes >= 2 * h.result_count) {
    // Command 0x0A repeats by itself: after its eighth byte the line number goes up by one and the
    // next four words are computed, without a new command from the host.
    if (h.command == 0x0A && !h.host_wrote) {
      h.inputs[0] = s16(h.inputs[0] + 1);
      dsp1_hle_run_command(d);
      if (h.phase != 3) wait(d, 121);
    } else {
      to_idle(d, 3);
    }
  } else if (!(h.output_bytes & 1)) {
    wait(d, 2);
  }
  return value;
}

void dsp1_hle_advance(Dsp1* d, uint64_t cycles) {
  uint32_t& busy = d->hle.busy;
  if (!busy) return;
  // RQM rises when the countdown is used up, and surplus cycles are dropped: 130 less 100 leaves
  // 30, and a further 50 ends it.
  if (cycles >= busy) {
    busy = 0;
    d->rqm = 1;
  } else {
    busy -= static_cast<uint32_t>(cycles);
  }
}
