// Event dispatch through the real tables: table order, the pause and
// resume protocol with deferred and dropped work, the bits served while
// paused, and the timers' event bits.
#include "grafel_fixture.h"
#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/state.h"
#include "graphics/power/power.h"
#include "graphics/sched/sched.h"

namespace {

using namespace grafel_test;

class Dispatch : public PartFixture {
protected:
    static std::vector<uint32_t> later_arguments() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < vrez_later_log.count && i < kLaterLogEntries; ++i)
            out.push_back(vrez_later_log.calls[i].argument);
        return out;
    }
};

TEST_F(Dispatch, PowerThreadDefersWhilePausedButServesBit17) {
    static uint32_t word_after, paused_after;
    // Bit 17 is the critical thermal alarm: served while paused, it stops
    // the firmware; the events deferred before it come back on resume.
    std::string halt = run_fw_halting([] {
        vrez_event_thread& p = vrez_threads[kVrezPower];
        vrezDispatch(p, bit(kPowerPause));
        vrezDispatch(p, bit(1) | bit(2));
        vrezDispatch(p, bit(kPowerResume));
        word_after = vrezPowerEvents;
        paused_after = p.pause.paused;
        vrezPowerEvents = 0;
        vrezDispatch(p, bit(kPowerPause));
        vrezDispatch(p, bit(kPowerKeepBit));
    });
    EXPECT_EQ(later_arguments(), std::vector<uint32_t>{17});
    EXPECT_EQ(word_after, bit(1) | bit(2));  // the deferred events are posted back
    EXPECT_EQ(paused_after, 0u);
    EXPECT_NE(halt.find("GPU SoCHot interrupt received"), std::string::npos) << halt;
}

// A pause posted during a walk stops it after the current handler; the
// rest comes back on resume.
TEST_F(Dispatch, PausePostedMidWalkStopsAfterTheCurrentHandler) {
    static uint32_t deferred;
    run_fw([] {
        vrez_event_thread& p = vrez_threads[kVrezPower];
        vrezPowerEvents = bit(kPowerPause);
        vrezDispatch(p, bit(0) | bit(1) | bit(3));
        deferred = p.pause.deferred;
    });
    EXPECT_EQ(later_arguments(), std::vector<uint32_t>{0});
    EXPECT_EQ(deferred, bit(1) | bit(3));
}

TEST_F(Dispatch, DropWorkDiscardsWhatArrivesWhilePaused) {
    static uint32_t word_after;
    run_fw([] {
        vrez_host.recovery->drop_work = 1;
        vrez_event_thread& p = vrez_threads[kVrezPower];
        vrezDispatch(p, bit(kPowerPause) | bit(5));
        vrezDispatch(p, bit(6));
        vrezDispatch(p, bit(kPowerResume));
        word_after = vrezPowerEvents;
    });
    EXPECT_TRUE(later_arguments().empty());
    EXPECT_EQ(word_after, 0u);
}

// A pause that drops work cancels the power thread's timers, so none of
// them posts into the drop; the background's resume then starts the
// scheduler's state afresh and leaves the GPU off.
TEST_F(Dispatch, DroppingWorkCancelsThePowerTimersAndResetsTheScheduler) {
    static uint32_t power_word, power_state;
    static uint64_t queue_free;
    run_fw([] {
        vrez_host.recovery->drop_work = 1;
        _ziv_timer_call* timers[] = {&vrezPeriodTimer, &vrezDelayTimer, &vrezSwitchTimer};
        const uintptr_t bits[] = {0x40, 0x80, 0x100};
        for (uint32_t i = 0; i < 3; ++i) {
            timers[i]->callback = vrezTimerToEvent;
            timers[i]->argument = reinterpret_cast<void*>(bits[i]);
            ZIV_timer_call_after(timers[i], 200);
        }
        vrezPowerEvents = 0;
        vrezDispatch(vrez_threads[kVrezPower], bit(kPowerPause));
        ZIV_scheduler_pause(1000);
        power_word = vrezPowerEvents;
        vrezDispatch(vrez_threads[kVrezPower], bit(kPowerResume));
        vrez_event_thread& b = vrez_threads[kVrezBackground];
        vrez_sched.queue_free[0] = 0;
        vrez.gpu_power_state = kGpuPowerOn;
        vrezDispatch(b, bit(kBgPause));
        vrezDispatch(b, bit(kBgResume));
        queue_free = vrez_sched.queue_free[0];
        power_state = vrez.gpu_power_state;
    });
    EXPECT_EQ(power_word, 0u) << "no timer fired into the paused power thread";
    EXPECT_EQ(queue_free, ~0ull) << "the scheduler's state is initialised again";
    EXPECT_EQ(power_state, kGpuPowerOff);
}

TEST_F(Dispatch, ResumeBitAloneUnpauses) {
    static uint32_t paused[2];
    run_fw([] {
        vrez_event_thread& s = vrez_threads[kVrezSampler];
        vrezDispatch(s, bit(kSamplerPause));
        paused[0] = s.pause.paused;
        vrezDispatch(s, bit(kSamplerResume));
        paused[1] = s.pause.paused;
    });
    EXPECT_EQ(paused[0], 1u);
    EXPECT_EQ(paused[1], 0u);
}

TEST_F(Dispatch, InterruptThreadServesInTableOrder) {
    run_fw([] { vrezDispatch(vrez_threads[kVrezInterrupt], bit(3) | bit(0) | bit(31)); });
    ASSERT_EQ(vrez_later_log.count, 3u);
    EXPECT_EQ(vrez_later_log.calls[0].handler, kLaterGpuInterrupt);
    EXPECT_EQ(vrez_later_log.calls[1].argument, 0u);
    EXPECT_EQ(vrez_later_log.calls[2].argument, 3u);
}

TEST_F(Dispatch, TimersPostOnlyTheirListedBits) {
    static uint32_t power, background;
    run_fw([] {
        for (uintptr_t a : {0x40u, 0x200u, 0x3u, 0x400u, 0x40000000u}) vrezTimerToEvent(reinterpret_cast<void*>(a));
        power = vrezPowerEvents;
        background = vrezBackgroundEvents;
    });
    EXPECT_EQ(power, 0x240u);
    EXPECT_EQ(background, 0x40000000u);
}

}  // namespace
