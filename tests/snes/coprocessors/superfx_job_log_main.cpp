// The process-wide job log in a fresh process: after 4,100 jobs the ring holds jobs 5 to 4,100,
// oldest first; a negative or smaller maximum limits the copy.
#include <gtest/gtest.h>

#include <vector>

#include "snes/coprocessors/superfx.h"

TEST(SuperFxJobLog, RingKeepsTheNewest) {
  std::vector<uint8_t> rom(0x8000), ram(0x10000);
  SuperFx* s = superfx_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  ASSERT_NE(s, nullptr);
  std::vector<SuperFxJob> jobs(4096);
  EXPECT_EQ(superfx_job_log(jobs.data(), 4096), 0);
  for (uint32_t job = 1; job <= 4100; job++) {
    s->sync_clock = job * 100;  // the start time names the job
    superfx_cpu_write_io(s, 0x301F, 0x80);
    if (job == 3) {
      EXPECT_EQ(superfx_job_log(jobs.data(), 4096), 3);
    }
  }
  ASSERT_EQ(superfx_job_log(jobs.data(), 4096), 4096);
  for (uint32_t i = 0; i < 4096; i++) {
    ASSERT_EQ(jobs[i].start_master, (i + 5) * 100u) << i;
    EXPECT_EQ(jobs[i].pc24, 0x008000u);
  }
  EXPECT_EQ(superfx_job_log(jobs.data(), -1), 0);
  ASSERT_EQ(superfx_job_log(jobs.data(), 2), 2);
  EXPECT_EQ(jobs[0].start_master, 409900u);
  EXPECT_EQ(jobs[1].start_master, 410000u);
  superfx_destroy(s);
}
