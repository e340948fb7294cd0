// The breadcrumb ring: the echo's time format, the 160-entry window over more breadcrumbs, the
// 191-character cut, and the FATAL breadcrumb of a fatal message.
#include "runtime/diagnostics/host_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint64_t s_fake_ms;
uint64_t fake_clock() { return s_fake_ms; }

struct FakeClock {
  explicit FakeClock(uint64_t start) {
    s_fake_ms = start;
    host_report_set_clock(fake_clock);
  }
  ~FakeClock() { host_report_set_clock(nullptr); }
};

std::vector<HostReportBreadcrumb> kept_breadcrumbs() {
  std::vector<HostReportBreadcrumb> out(kHostReportBreadcrumbs);
  out.resize(host_report_copy_breadcrumbs(out.data(), kHostReportBreadcrumbs));
  return out;
}

}  // namespace

TEST(HostReportBreadcrumbs, EchoesTheTimeSinceTheFirstOne) {
  FakeClock clock(50000);
  testing::internal::CaptureStderr();
  host_report_breadcrumb("first %d", 1);
  s_fake_ms += 1234;
  host_report_breadcrumb("later");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[host +0.000s] first 1\n[host +1.234s] later\n");
  std::vector<HostReportBreadcrumb> kept = kept_breadcrumbs();
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept.back().t_ms, 1234u);
  EXPECT_STREQ(kept.back().msg, "later");
}

TEST(HostReportBreadcrumbs, TheRingKeepsTheLast160OldestFirst) {
  FakeClock clock(0);
  uint32_t before = host_report_breadcrumb_count();
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 200; ++i) {
    s_fake_ms = i;
    host_report_breadcrumb("crumb %d", i);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(host_report_breadcrumb_count(), before + 200);
  std::vector<HostReportBreadcrumb> kept = kept_breadcrumbs();
  ASSERT_EQ(kept.size(), 160u);
  EXPECT_STREQ(kept.front().msg, "crumb 41");
  EXPECT_STREQ(kept.back().msg, "crumb 200");
  for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i].t_ms, kept[i - 1].t_ms + 1);
  HostReportBreadcrumb two[2];
  EXPECT_EQ(host_report_copy_breadcrumbs(two, 2), 2u);
  EXPECT_STREQ(two[0].msg, "crumb 41") << "a short buffer takes the oldest";
}

TEST(HostReportBreadcrumbs, LongMessagesAreCutTo191Characters) {
  FakeClock clock(7);
  std::string long_text(300, 'x');
  testing::internal::CaptureStderr();
  host_report_breadcrumb("%s", long_text.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[host +0.000s] " + std::string(191, 'x') + "\n");
  EXPECT_EQ(std::string(kept_breadcrumbs().back().msg), std::string(191, 'x'));
}

TEST(HostReportBreadcrumbs, AFatalMessageLeavesAFatalBreadcrumb) {
  FakeClock clock(0);
  testing::internal::CaptureStderr();
  host_report_fatal("disk on fire");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[host +0.000s] FATAL: disk on fire\n");
  EXPECT_EQ(host_report_has_fatal(), 1);
}
