// The SoC's baton and virtual time, driven by a core entry that uses the
// SoC's core-side calls directly (no kernel).
#include "sim/soc.h"

#include <gtest/gtest.h>

namespace {

TEST(Soc, RunForAdvancesTimeWhileTheCoreWaits) {
  sim::Soc soc;
  int wakeups = 0;
  soc.start_cpu(0, [&] {
    sim::Cpu& cpu = *sim::Soc::current();
    for (;;) {
      cpu.soc().wait_for_interrupt(cpu);
      ++wakeups;
      cpu.set_irq(false);
    }
  });
  soc.clock().schedule_at(soc.clock().us_to_ticks(300), [&] { soc.cpu(0).set_irq(true); });
  soc.run_for(100);
  EXPECT_EQ(soc.now_us(), 100u);
  EXPECT_EQ(wakeups, 0);
  soc.run_for(500);
  EXPECT_EQ(soc.now_us(), 600u);
  EXPECT_EQ(wakeups, 1);
}

TEST(Soc, RunUntilIdleDoesNotJumpToFutureEvents) {
  sim::Soc soc;
  bool fired = false;
  soc.start_cpu(0, [&] {
    sim::Cpu& cpu = *sim::Soc::current();
    for (;;) cpu.soc().wait_for_interrupt(cpu);
  });
  soc.clock().schedule_at(soc.clock().us_to_ticks(50), [&] { fired = true; });
  soc.run_until_idle();
  EXPECT_FALSE(fired);
  EXPECT_EQ(soc.now_us(), 0u);
}

TEST(Soc, HaltIsReportedWithReasonAndMessage) {
  sim::Soc soc;
  std::vector<sim::HaltReport> seen;
  soc.on_halt = [&](const sim::HaltReport& h) { seen.push_back(h); };
  soc.start_cpu(0, [&] {
    sim::Cpu& cpu = *sim::Soc::current();
    cpu.soc().note_halt(cpu, 4, "boom");
    for (;;) cpu.soc().wait_for_interrupt(cpu);
  });
  soc.run_for(10);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].reason, 4u);
  EXPECT_EQ(seen[0].message, "boom");
  EXPECT_TRUE(soc.halted(0));
}

}  // namespace
