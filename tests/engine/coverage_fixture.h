// tests/engine/coverage_fixture.h
//
// A fresh coverage capture per test: every capture switch cleared, the coverage folder in a
// temporary folder, the capture module and the discovery table back to a fresh process, a fake
// clock for the write schedule. Plus strict JSON reading with the members in file order.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/interp_bridge.h"
#include "engine/interp_bridge_internal.h"
#include "engine/tier2_capture.h"
#include "host/file_publish.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

using OrderedJson = nlohmann::ordered_json;

// The member names of an object in the order the file has them.
inline std::vector<std::string> member_names(const OrderedJson& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

// Strict parse (no comments, no trailing commas, valid UTF-8); a parse error fails the test.
inline OrderedJson parse_strict(const std::string& text) {
  try {
    return OrderedJson::parse(text);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not strict JSON: " << e.what() << "\n" << text;
    return OrderedJson();
  }
}

inline std::vector<std::string> file_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file_text(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline const std::vector<std::string>& header_members() {
  static const std::vector<std::string> kNames = {"schema", "capture_id", "rom_title",
                                                  "sequence", "identity"};
  return kNames;
}

inline const std::vector<std::string>& identity_members() {
  static const std::vector<std::string> kNames = {"rom_sha256",   "module_id",
                                                  "program_digest", "build_digest",
                                                  "generation_digest", "mapper"};
  return kNames;
}

class CoverageTest : public testing::Test {
 protected:
  static inline long long s_now = 1000;
  static long long fake_now() { return s_now; }

  TempDir dir_;
  ScopedEnv coverage_dir_{"OSTRAVEIL_COVERAGE_DIR", dir_.path().c_str()};
  ScopedEnv capture_{"OSTRAVEIL_TIER2_CAPTURE", nullptr};
  ScopedEnv tier2_{"OSTRAVEIL_TIER2", nullptr};
  ScopedEnv journal_{"OSTRAVEIL_TIER2_JOURNAL", nullptr};
  ScopedEnv manifest_{"OSTRAVEIL_TIER2_MANIFEST", nullptr};

  void SetUp() override {
    fresh();
    s_now = 1000;
    tier2_coverage_set_clock_for_tests(fake_now);
  }
  void TearDown() override {
    FilePublishSetWriteLimitForTests(-1);
    fresh();
    tier2_coverage_set_clock_for_tests(nullptr);
  }

  static void fresh() {
    tier2_capture_reset_for_tests();
    Tier2CoverageReset();  // capture is off: frees the table without writing
  }

  // Capture on through config.ini, with an identity: what a machine construction leaves.
  static void start_capture(const char* title = "Quarrel Test") {
    s_title = title;
    tier2_capture_set_title_source(+[]() { return s_title; });
    tier2_capture_configure(0, 1, -1);
    tier2_capture_set_identity("ab12", "main", "p1", "lorom");
  }
  static inline const char* s_title = "Quarrel Test";
};
