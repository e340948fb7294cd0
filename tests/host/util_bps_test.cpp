// The BPS applier on patches written here by a small encoder: every action kind, metadata, the
// three checksums, and hostile patches that try to read or write outside their buffers.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/util.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes a BPS patch: header, actions, then the footer with the checksums.
class BpsWriter {
 public:
  BpsWriter(uint64_t source_size, uint64_t target_size, const std::string& metadata = "") {
    out_ = bytes_of("BPS1");
    number(source_size);
    number(target_size);
    number(metadata.size());
    out_.insert(out_.end(), metadata.begin(), metadata.end());
  }

  void number(uint64_t value) {
    for (;;) {
      uint8_t low = value & 0x7F;
      value >>= 7;
      if (value == 0) {
        out_.push_back(0x80 | low);
        return;
      }
      out_.push_back(low);
      value--;
    }
  }
  void raw(const Bytes& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

  void source_read(uint64_t length) { number((length - 1) << 2 | 0); }
  void target_read(const std::string& bytes) {
    number((bytes.size() - 1) << 2 | 1);
    raw(bytes_of(bytes));
  }
  void source_copy(uint64_t length, int64_t delta) {
    number((length - 1) << 2 | 2);
    relative(delta);
  }
  void target_copy(uint64_t length, int64_t delta) {
    number((length - 1) << 2 | 3);
    relative(delta);
  }
  void relative(int64_t delta) { number(uint64_t(delta < 0 ? -delta : delta) << 1 | (delta < 0)); }

  // The finished patch; the checksums are those of the given source and target.
  Bytes finish(const Bytes& source, const Bytes& target) const {
    Bytes patch = out_;
    put32(patch, crc32_compute(source.data(), source.size()));
    put32(patch, crc32_compute(target.data(), target.size()));
    put32(patch, crc32_compute(patch.data(), patch.size()));
    return patch;
  }

  static void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
  }

 private:
  Bytes out_;
};

// Rewrites the patch checksum after a test changed bytes of the patch on purpose.
void reseal(Bytes& patch) {
  uint32_t crc = crc32_compute(patch.data(), patch.size() - 4);
  for (int i = 0; i < 4; i++) patch[patch.size() - 4 + i] = uint8_t(crc >> (8 * i));
}

const Bytes kSource = bytes_of("0123456789");
const Bytes kTarget = bytes_of("0123xyz56123xyz5QQQQQQ");

// One of each action kind, with forward and backward relative moves and a self-overlapping
// target copy (a run of Q).
Bytes every_action_patch(const std::string& metadata = "") {
  BpsWriter w(kSource.size(), kTarget.size(), metadata);
  w.source_read(4);      // 0123
  w.target_read("xyz");  // xyz
  w.source_copy(2, +5);  // 56   (source position 0 -> 5, then 7)
  w.source_copy(3, -6);  // 123  (7 -> 1, then 4)
  w.target_copy(4, +4);  // xyz5 (target position 0 -> 4, then 8)
  w.target_read("Q");    // Q at 16
  w.target_copy(5, +8);  // QQQQQ, each byte copied from the one just written
  return w.finish(kSource, kTarget);
}

struct Applied {
  bool ok;
  Bytes target;
  size_t size_out;
};

const size_t kUntouched = 0xDEADBEEF;

// A copy of some bytes that ends right before an inaccessible page, so that reading even one
// byte past the end stops the test with a fault instead of passing silently.
class GuardedCopy {
 public:
  explicit GuardedCopy(const Bytes& bytes) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t data_pages = (bytes.size() + page - 1) / page;
    length_ = (data_pages + 1) * page;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + data_pages * page, page, PROT_NONE);
    data_ = base_ + data_pages * page - bytes.size();
    if (!bytes.empty()) memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedCopy() { munmap(base_, length_); }
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_;
  uint8_t* data_;
  size_t length_;
};

Applied apply_patch(const Bytes& source_bytes, const Bytes& patch_bytes) {
  GuardedCopy source(source_bytes), patch(patch_bytes);
  size_t size = kUntouched;
  uint8_t* target =
      ApplyBps(source.data(), source_bytes.size(), patch.data(), patch_bytes.size(), &size);
  Applied result{target != nullptr, {}, size};
  if (target) {
    result.target.assign(target, target + size);
    free(target);
  }
  return result;
}

}  // namespace

TEST(UtilBps, AppliesEveryActionKind) {
  Applied r = apply_patch(kSource, every_action_patch());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::string(r.target.begin(), r.target.end()), "0123xyz56123xyz5QQQQQQ");
}

TEST(UtilBps, MetadataIsSkipped) {
  Applied r = apply_patch(kSource, every_action_patch("<patch author=\"someone\"/>"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.target, kTarget);
}

TEST(UtilBps, EmptyTargetFromEmptySource) {
  BpsWriter w(0, 0);
  Applied r = apply_patch({}, w.finish({}, {}));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.size_out, 0u);
}

TEST(UtilBps, ChecksumFailuresGiveNull) {
  Bytes other_source = kSource;
  other_source[3] ^= 1;
  EXPECT_FALSE(apply_patch(other_source, every_action_patch()).ok) << "source checksum";

  Bytes corrupt = every_action_patch();
  corrupt[12] ^= 0x40;
  EXPECT_FALSE(apply_patch(kSource, corrupt).ok) << "patch checksum";

  Bytes wrong_target_crc = every_action_patch();
  wrong_target_crc[wrong_target_crc.size() - 8] ^= 1;
  reseal(wrong_target_crc);
  EXPECT_FALSE(apply_patch(kSource, wrong_target_crc).ok) << "target checksum";
}

TEST(UtilBps, WrongSourceIsRefusedBeforeTheTargetExists) {
  // A patch asking for the largest target there is: had it got as far as the allocation, the
  // target size would have been stored.
  BpsWriter w(kSource.size(), kBpsMaxTargetSize);
  w.source_read(1);
  Bytes patch = w.finish(bytes_of("another source"), {});
  Applied r = apply_patch(kSource, patch);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.size_out, kUntouched);
}

TEST(UtilBps, MalformedHeadersGiveNull) {
  struct Case { const char* name; Bytes patch; Bytes source; };
  BpsWriter size_mismatch(kSource.size() + 1, 1);
  size_mismatch.target_read("a");
  BpsWriter too_big(kSource.size(), kBpsMaxTargetSize + 1);
  BpsWriter metadata_past_end(kSource.size(), 1);
  metadata_past_end.number(0);  // a metadata size of 0 would be fine...
  Bytes metadata_patch = metadata_past_end.finish(kSource, bytes_of("a"));
  metadata_patch[6] = 0x80 | 0x7F;  // ...but it claims 127 bytes of metadata
  reseal(metadata_patch);
  Bytes wrong_magic = every_action_patch();
  wrong_magic[3] = '2';
  reseal(wrong_magic);
  Bytes truncated = every_action_patch();
  truncated.resize(18);

  const Case kCases[] = {
      {"source size differs from the source", size_mismatch.finish(kSource, bytes_of("a")), kSource},
      {"target larger than allowed", too_big.finish(kSource, {}), kSource},
      {"metadata runs into the footer", metadata_patch, kSource},
      {"wrong magic", wrong_magic, kSource},
      {"shorter than header and footer", truncated, kSource},
      {"empty", {}, kSource},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Applied r = apply_patch(c.source, c.patch);
    EXPECT_FALSE(r.ok);
  }
}

TEST(UtilBps, HostileActionsStayInsideTheBuffers) {
  struct Case { const char* name; uint64_t target_size; void (*actions)(BpsWriter&); };
  const Case kCases[] = {
      {"source read past the source", 11, [](BpsWriter& w) { w.source_read(11); }},
      {"source read after the source ends", 12,
       [](BpsWriter& w) { w.target_read("abcdefghijk"); w.source_read(1); }},
      {"target read longer than the patch", 100, [](BpsWriter& w) { w.number(99 << 2 | 1); w.raw({'a', 'b'}); }},
      {"action longer than the target", 3, [](BpsWriter& w) { w.target_read("abcd"); }},
      {"source copy before the source", 1, [](BpsWriter& w) { w.source_copy(1, -1); }},
      {"source copy past the source", 1, [](BpsWriter& w) { w.source_copy(1, 10); }},
      {"source copy running off the end", 4, [](BpsWriter& w) { w.source_copy(4, 7); }},
      {"source copy with a huge distance", 1, [](BpsWriter& w) { w.source_copy(1, int64_t(1) << 61); }},
      {"target copy of nothing written", 1, [](BpsWriter& w) { w.target_copy(1, 0); }},
      {"target copy from ahead of the output", 8,
       [](BpsWriter& w) { w.target_read("abc"); w.target_copy(5, 3); }},
      {"target copy before the target", 4, [](BpsWriter& w) { w.target_read("ab"); w.target_copy(2, -1); }},
      {"huge action length", 4, [](BpsWriter& w) { w.number(UINT64_MAX); }},
      {"number too long for 64 bits", 4, [](BpsWriter& w) { w.raw(Bytes(10, 0x7F)); w.raw({0x80}); }},
      {"number running into the footer", 4, [](BpsWriter& w) { w.raw({0x00, 0x00}); }},
      {"distance running into the footer", 4, [](BpsWriter& w) { w.number(3 << 2 | 3); }},
      {"target left short", 10, [](BpsWriter& w) { w.target_read("abcde"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BpsWriter w(kSource.size(), c.target_size);
    c.actions(w);
    // Valid checksums (with a target checksum nothing can match), so that only the bounds and
    // the action checks stand in the way.
    Applied r = apply_patch(kSource, w.finish(kSource, bytes_of("unreachable")));
    EXPECT_FALSE(r.ok);
  }
}

TEST(UtilBps, MutatedPatchesNeverEscapeTheirBuffers) {
  // Random damage to a good patch, resealed so the action decoder sees it. Whatever comes out
  // must be null or a target of the promised size; out-of-bounds access shows under sanitizers.
  const Bytes good = every_action_patch("meta");
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; round++) {
    Bytes patch = good;
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; e++) {
      size_t at = 4 + rng() % (patch.size() - 16);
      patch[at] = uint8_t(rng());
    }
    if (round % 3 == 0) patch.erase(patch.begin() + 4 + rng() % (patch.size() - 16));
    reseal(patch);
    Applied r = apply_patch(kSource, patch);
    if (r.ok) {
      EXPECT_EQ(r.target.size(), r.size_out);
    }
  }
}
