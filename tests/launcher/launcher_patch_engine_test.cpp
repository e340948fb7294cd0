// The launcher's patch engine: IPS, IPS32 and BPS conformance cases, malformed input (short
// records, over-long or overflowing BPS numbers, a number or a read running into the footer,
// cursors going negative), the output cap (a tiny IPS32 patch asking for 4 GiB, a BPS header
// naming a huge target), and the format detection.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_patch_engine.h"
#include "support/patch_writer.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QF_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QF_SANITIZED 1
#endif
#endif

namespace {

PatchBytes bytes_of(const std::string& s) { return PatchBytes(s.begin(), s.end()); }

PatchBytes source_bytes(size_t n) {
  PatchBytes s(n);
  for (size_t i = 0; i < n; i++) s[i] = uint8_t(i * 7 + 1);
  return s;
}

// Applies through the dispatcher; empty optional-like result when refused.
bool apply(const PatchBytes& src, const PatchBytes& patch, PatchBytes* out) {
  uint8_t* buffer = nullptr;
  size_t size = 0;
  bool ok = rom_patch_apply(src.empty() ? nullptr : src.data(), src.size(), patch.data(), patch.size(), &buffer, &size);
  if (ok) {
    out->assign(buffer, buffer + size);
    free(buffer);
  } else {
    EXPECT_EQ(buffer, nullptr);
  }
  return ok;
}

void put_be(PatchBytes* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) p->push_back(uint8_t(v >> (8 * i)));
}

TEST(LauncherPatchEngine, IpsConformance) {
  const PatchBytes src = source_bytes(16);
  PatchBytes out;
  // A record at 0x100 of four bytes grows a 16-byte source to 260, zero-filled between.
  ASSERT_TRUE(apply(src, IpsWriter().record(0x100, {1, 2, 3, 4}).finish(), &out));
  ASSERT_EQ(out.size(), 260u);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), out.begin()));
  for (size_t i = 16; i < 256; i++) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[259], 4);
  // A run record writes its byte run-length times.
  ASSERT_TRUE(apply(src, IpsWriter().run(8, 4, 0xAA).finish(), &out));
  ASSERT_EQ(out.size(), 16u);
  for (size_t i = 0; i < 16; i++) EXPECT_EQ(out[i], (i >= 8 && i < 12) ? 0xAA : src[i]) << i;
  // Without a terminator, ending cleanly after the last record, the patch is accepted.
  ASSERT_TRUE(apply(src, IpsWriter().record(0, {9}).unfinished(), &out));
  EXPECT_EQ(out[0], 9);
  // "EOF" and three more bytes: the extra bytes are ignored (no truncation).
  ASSERT_TRUE(apply(src, IpsWriter().record(0, {9}).finish({0, 0, 4}), &out));
  EXPECT_EQ(out.size(), 16u);
  // From an empty source the output starts empty and grows.
  ASSERT_TRUE(apply({}, IpsWriter().record(5000, {7}).finish(), &out));
  EXPECT_EQ(out.size(), 5001u);
  // IPS32: four-byte offsets and "EEOF".
  PatchBytes ips32 = bytes_of("IPS32");
  put_be(&ips32, 0x01000002, 4);
  put_be(&ips32, 1, 2);
  ips32.push_back(0x5C);
  for (char c : std::string("EEOF")) ips32.push_back(uint8_t(c));
  ASSERT_TRUE(apply(src, ips32, &out));
  ASSERT_EQ(out.size(), 0x01000003u);
  EXPECT_EQ(out[0x01000002], 0x5C);
}

TEST(LauncherPatchEngine, IpsMalformedInputIsRefused) {
  const PatchBytes src = source_bytes(16);
  struct Case {
    const char* name;
    PatchBytes patch;
  };
  PatchBytes stray = IpsWriter().record(0, {1}).unfinished();
  stray.insert(stray.end(), {'X', 'Y', 'Z', 0, 5});  // read as a record whose data is missing
  PatchBytes short_data = IpsWriter().unfinished();
  short_data.insert(short_data.end(), {0, 0, 1, 0, 4, 0xEE});  // four bytes announced, one given
  PatchBytes short_run = IpsWriter().unfinished();
  short_run.insert(short_run.end(), {0, 0, 1, 0, 0, 0});  // run length and byte cut off
  PatchBytes short_size = IpsWriter().unfinished();
  short_size.insert(short_size.end(), {0, 0, 1, 0});  // the size field cut off
  const Case cases[] = {
      {"five stray bytes after the last record", stray},
      {"record data past the end", short_data},
      {"run record cut short", short_run},
      {"size field past the end", short_size},
      {"magic alone", bytes_of("PATCH")},
      {"IPS32 magic shorter than one offset", bytes_of("IPS32EEO")},
      {"unknown magic", bytes_of("PATCX\0\0\0EOF")},
      {"four bytes", bytes_of("PATC")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBytes out;
    EXPECT_FALSE(apply(src, c.patch, &out));
  }
  uint8_t* out = nullptr;
  size_t size = 0;
  PatchBytes ok = IpsWriter().record(0, {1}).finish();
  EXPECT_FALSE(ips_apply(nullptr, 4, ok.data(), ok.size(), &out, &size));  // null source with a length
  EXPECT_FALSE(ips_apply(src.data(), src.size(), ok.data(), ok.size(), nullptr, &size));
}

PatchBytes simple_bps(const PatchBytes& src, PatchBytes* target) {
  *target = src;
  (*target)[2] = 0xEE;
  BpsWriter w(src.size(), target->size());
  w.source_read(2);
  w.target_read({0xEE});
  w.source_read(src.size() - 3);
  return w.finish(src, *target);
}

TEST(LauncherPatchEngine, BpsConformance) {
  const PatchBytes src = source_bytes(64);
  PatchBytes target, out;
  PatchBytes patch = simple_bps(src, &target);
  ASSERT_TRUE(apply(src, patch, &out));
  EXPECT_EQ(out, target);

  // A target copy at distance 1 repeats the byte before it.
  {
    PatchBytes want = {0x11, 0x11, 0x11, 0x11, 0x11};
    BpsWriter w(src.size(), want.size());
    w.target_read({0x11});
    w.target_copy(4, 0);  // cursor 0, one byte behind the output
    PatchBytes p = w.finish(src, want);
    ASSERT_TRUE(apply(src, p, &out));
    EXPECT_EQ(out, want);
  }
  // Source copies move their own cursor backwards and forwards.
  {
    PatchBytes want = {src[10], src[11], src[4], src[5]};
    BpsWriter w(src.size(), want.size());
    w.source_copy(2, 10);
    w.source_copy(2, -8);
    ASSERT_TRUE(apply(src, w.finish(src, want), &out));
    EXPECT_EQ(out, want);
  }
  // An empty source (null pointer, length 0) passes the checks.
  {
    PatchBytes want = {1, 2, 3};
    BpsWriter w(0, 3);
    w.target_read(want);
    PatchBytes p = w.finish({}, want);
    uint8_t* buffer = nullptr;
    size_t size = 0;
    ASSERT_TRUE(bps_apply(nullptr, 0, p.data(), p.size(), &buffer, &size));
    EXPECT_EQ(PatchBytes(buffer, buffer + size), want);
    free(buffer);
  }
}

TEST(LauncherPatchEngine, BpsMalformedInputIsRefused) {
  const PatchBytes src = source_bytes(64);
  PatchBytes target;
  const PatchBytes good = simple_bps(src, &target);
  struct Case {
    const char* name;
    PatchBytes patch;
    PatchBytes source;
  };
  std::vector<Case> cases;
  {
    PatchBytes p = good;
    p[8] ^= 0x40;  // an action byte: the patch CRC fails before anything is decoded
    cases.push_back({"damaged action byte", p, src});
  }
  {
    PatchBytes other = src;
    other[0] ^= 1;
    cases.push_back({"another source", good, other});
  }
  {
    // The stated source size is wrong, but both CRCs match.
    BpsWriter w(src.size() + 1, target.size());
    w.source_read(2);
    w.target_read({0xEE});
    w.source_read(src.size() - 3);
    cases.push_back({"source size differs", w.finish(src, target), src});
  }
  {
    PatchBytes p = bytes_of("BPS1");
    for (int i = 0; i < 11; i++) p.push_back(0x00);  // an 11-byte number
    p.resize(p.size() + 12);  // footer: the empty source's CRC is 0
    bps_fix_patch_crc(&p);
    cases.push_back({"number over 10 bytes", p, {}});
  }
  {
    PatchBytes p = bytes_of("BPS1");
    for (int i = 0; i < 9; i++) p.push_back(0x7F);
    p.push_back(0x81);  // ten bytes, but past 64 bits
    p.resize(p.size() + 12);  // footer: the empty source's CRC is 0
    bps_fix_patch_crc(&p);
    cases.push_back({"number past 64 bits", p, {}});
  }
  {
    PatchBytes p = bytes_of("BPS1");
    p.push_back(0x80);  // source size 0
    p.push_back(0x00);  // target size runs into the footer
    p.push_back(0x00);
    p.resize(p.size() + 12);  // footer: the empty source's CRC is 0
    bps_fix_patch_crc(&p);
    cases.push_back({"number running into the footer", p, {}});
  }
  {
    BpsWriter w(src.size(), 4);
    w.source_copy(4, -1);  // the source cursor would go below 0
    cases.push_back({"negative source cursor", w.finish(src, PatchBytes(4, 0)), src});
  }
  {
    BpsWriter w(src.size(), 4);
    w.target_read({1});
    w.target_copy(3, -1);  // the target cursor would go below 0
    cases.push_back({"negative target cursor", w.finish(src, PatchBytes(4, 0)), src});
  }
  {
    BpsWriter w(src.size(), 4);
    w.target_copy(4, 0);  // nothing written yet to copy from
    cases.push_back({"target copy of unwritten bytes", w.finish(src, PatchBytes(4, 0)), src});
  }
  {
    BpsWriter w(src.size(), 4);
    w.source_read(4);
    w.target_read({1});  // actions go on past the target size
    PatchBytes want(src.begin(), src.begin() + 4);
    cases.push_back({"actions past the end of the target", w.finish(src, want), src});
  }
  {
    BpsWriter w(src.size(), 8);
    w.source_read(4);
    cases.push_back({"actions end before the target is full", w.finish(src, PatchBytes(8, 0)), src});
  }
  {
    BpsWriter w(2, 4);
    w.source_read(4);  // a source read past the source
    PatchBytes small = {1, 2};
    cases.push_back({"source read past the source", w.finish(small, PatchBytes(4, 0)), small});
  }
  {
    PatchBytes p = good;
    p[p.size() - 5] ^= 1;  // the target CRC
    bps_fix_patch_crc(&p);
    cases.push_back({"wrong target checksum", p, src});
  }
  cases.push_back({"18 bytes", PatchBytes(good.begin(), good.begin() + 18), src});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBytes out;
    EXPECT_FALSE(apply(c.source, c.patch, &out));
  }
}

TEST(LauncherPatchEngine, DetectFormat) {
  EXPECT_EQ(ips_detect_format(nullptr, 9), 0);
  EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>("PATC"), 4), 0);
  EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>("BPS1"), 4), 3);
  EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>("PATCH"), 5), 1);
  EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>("IPS32"), 5), 2);
  EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>("PATCX"), 5), 0);
}

// A 20-byte IPS32 patch whose run record ends just below 4 GiB.
PatchBytes huge_ips32() {
  PatchBytes p = bytes_of("IPS32");
  put_be(&p, 0xFFFF0000u, 4);
  put_be(&p, 0, 2);
  put_be(&p, 0xFFFF, 2);
  p.push_back(0xAA);
  for (char c : std::string("EEOF")) p.push_back(uint8_t(c));
  p.push_back(0);
  p.push_back(0);
  return p;
}

TEST(LauncherPatchEngine, OutputsAboveTheCapAreRefusedBeforeAllocating) {
  EXPECT_EQ(launcher_patch_output_limit(16), uint64_t(64) << 20);
  EXPECT_EQ(launcher_patch_output_limit(size_t(48) << 20), uint64_t(96) << 20);
  const PatchBytes src = source_bytes(16);
  const PatchBytes ips32 = huge_ips32();
  ASSERT_EQ(ips32.size(), 20u);
  PatchBytes big_ips = bytes_of("IPS32");  // a record ending one byte past 64 MiB
  put_be(&big_ips, 64u << 20, 4);
  put_be(&big_ips, 1, 2);
  big_ips.push_back(1);
  BpsWriter w(src.size(), uint64_t(1) << 40);
  w.source_read(16);
  PatchBytes big_bps = w.finish(src, src);
#ifndef QF_SANITIZED
  // In a child with a 1 GiB address space: an applier that tried the allocation would fail it
  // or be killed; a refusal before allocating returns false, and a patch within the cap still
  // applies under the same limit.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit = {rlim_t(1) << 30, rlim_t(1) << 30};
    setrlimit(RLIMIT_AS, &limit);
    PatchBytes out;
    int code = 0;
    if (apply(src, ips32, &out)) code |= 1;
    if (apply(src, big_ips, &out)) code |= 2;
    if (apply(src, big_bps, &out)) code |= 4;
    if (!apply(src, IpsWriter().record(1u << 20, {1}).finish(), &out) || out.size() != (1u << 20) + 1) code |= 8;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#else
  PatchBytes out;
  EXPECT_FALSE(apply(src, ips32, &out));
  EXPECT_FALSE(apply(src, big_ips, &out));
  EXPECT_FALSE(apply(src, big_bps, &out));
#endif
}

}  // namespace
