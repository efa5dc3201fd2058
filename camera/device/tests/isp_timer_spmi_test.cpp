// The ISP timers on the board's timer block (period limits, counted
// expiries through their interrupt lines, the report) and the SPMI bus
// driver on the SoC SPMI block model (long reads and writes of a slave's
// registers, an absent slave, a parity error).
#include "camera/device/isp_timer.h"
#include "camera/device/spmi_controller.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/camera_power_chips.h"

namespace camtest {
namespace {

constexpr uint64_t kTimer0 = 0x22C1040E0ull, kTimerStride = 0x18;
constexpr uint32_t kTimerHz = 24000000, kLine0 = 8;

void count(uint64_t n, void* calls) { static_cast<std::vector<uint64_t>*>(calls)->push_back(n); }

TEST(IspTimer, PeriodLimitsAndTicks) {
    EXPECT_EQ(CISPTimer::TicksFor(1000000, kTimerHz), 24000u);
    EXPECT_EQ(CISPTimer::TicksFor(1ull << 40, kTimerHz), 0xFFFFFFFFu);  // past 2^32 ticks
    EXPECT_EQ(CISPTimer::TicksFor(0xFFFFFFFFull, kTimerHz), 103079215u);
    Camera c;
    uint32_t lo = 0, hi = 0, enables = 9;
    c.run([&] {
        CISPTimerRidez t("ISPTimer0", nullptr, reinterpret_cast<void*>(kTimer0), kLine0, kTimerHz);
        lo = t.MinPeriodNs();
        hi = t.MaxPeriodNs();
        t.InterruptEnable(5);  // no such source: unchanged
        enables = c.board.timers().reg(0, CISPTimerRidez::kIntEnable);
    });
    EXPECT_EQ(lo, 42u);
    EXPECT_EQ(hi, 0xFFFFFFFFu);
    EXPECT_EQ(enables, 0u);
}

TEST(IspTimer, ACountedStartCallsBackThatOftenAndStops) {
    Camera c;
    std::vector<uint64_t> calls;
    uint32_t refused = 0, target = 0;
    bool stopped = false, endless = false;
    c.run([&] {
        auto* t = new CISPTimerRidez("ISPTimer1", nullptr, reinterpret_cast<void*>(kTimer0 + kTimerStride),
                                     kLine0 + 1, kTimerHz);
        refused = t->Start(1000000, 0, &count, &calls);  // a count of 0
        EXPECT_EQ(t->Start(1000000, 3, &count, &calls), 0u);
        refused += t->Start(1000000, 3, &count, &calls);  // already running
        target = c.board.timers().reg(1, CISPTimerRidez::kTarget);
        ZIV_scheduler_pause(10000);
        stopped = !t->Running();
        EXPECT_EQ(t->Start(500000, -1, nullptr, nullptr), 0u);
        ZIV_scheduler_pause(3000);
        endless = t->Running();
        t->Info();
        t->Stop();
        delete t;
    });
    EXPECT_EQ(refused, 0xFFFFFFFFu * 2);
    EXPECT_EQ(target, 24000u);
    EXPECT_EQ(calls, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(endless);
    EXPECT_EQ(Camera::count("  started = YES [indefinite]\n"), 1u);
    EXPECT_GE(c.board.timers().expiries(1), 3u + 5u);
}

// A slave with byte registers on 16-bit addresses.
struct Registers : sim::SpmiTarget {
    uint8_t read(uint16_t a) override { return regs[a]; }
    void write(uint16_t a, uint8_t v) override { regs[a] = v; }
    std::map<uint16_t, uint8_t> regs;
};

TEST(SpmiController, LongReadsAndWritesOfASlavesRegisters) {
    Camera c;
    Registers slave;
    slave.regs[0x1DC0] = 0x5A;
    c.board.spmi(1).add_target(3, &slave);
    uint8_t got[8] = {};
    uint32_t st[5] = {};
    c.run([&] {
        CSpmiControllerRidez s("Spmi1", nullptr, sim::ZizazozBoard::kSpmiCsrBase, sim::ZizazozBoard::kSpmiBusBase[1], 1,
                               30, 32);
        const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
        st[0] = s.WriteLong(3, 0x2000, data, 6);
        st[1] = s.ReadLong(3, 0x2000, got, 6);
        st[2] = s.ReadLong(3, 0x1DC0, got + 6, 1);
        st[3] = s.ReadLong(4, 0x1DC0, got + 7, 1);  // nobody at slave 4
        st[4] = s.ReadLong(3, 0, got, 9) | s.ReadLong(16, 0, got, 1);  // too long, no such slave
    });
    EXPECT_EQ(st[0], 0u);
    EXPECT_EQ(st[1], 0u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 7), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0x5A}));
    EXPECT_EQ(st[2], 0u);
    EXPECT_EQ(st[3], CSpmiController::kNotAcknowledged);
    EXPECT_EQ(st[4], CSpmiController::kBadArgument);
    // The ISP is master 1: its queue block, one command word per transfer
    // (Extended Register Read/Write Long, slave, last bit, address).
    const auto& words = c.board.spmi(1).requests(1);
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words[0], 0x30u | 5 | 3u << 8 | 1u << 15 | 0x2000u << 16);
    EXPECT_EQ(words[1], 0x04030201u);
    EXPECT_EQ(words[2], 0x0605u);
    EXPECT_EQ(c.board.spmi_csr().reg(0x028), 1u);
    EXPECT_EQ(c.board.spmi_csr().reg(0x090), 1u);
}

TEST(SpmiController, AParityErrorIsReported) {
    Camera c;
    Registers slave;
    c.board.spmi(0).add_target(9, &slave);
    c.board.spmi(0).inject_parity_error();
    uint32_t st = 0;
    c.run([&] {
        CSpmiControllerRidez s("Spmi0", nullptr, sim::ZizazozBoard::kSpmiCsrBase, sim::ZizazozBoard::kSpmiBusBase[0], 0,
                               30, 32);
        uint8_t b[2] = {};
        st = s.ReadLong(9, 0x10, b, 2);
    });
    EXPECT_EQ(st, CSpmiController::kParity);
}

}  // namespace
}  // namespace camtest
