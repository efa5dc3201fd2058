// The connects as their registers see them: an MCA transmit connect's
// start, prime and stop, the PDM connects' frame-generator values and
// shared enable bits, the pulse multiplexer they share, the storm guard,
// and the composite's checks and the order it drives its connects in.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/drivers/ulka_connects.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

class UlkaConnects : public audio_test::OnCore {};

// Register blocks shared by the connects of one test. clear() drops the write logs but keeps the
// words, so a later read-modify-write still sees the bits set earlier.
struct Blocks {
    FakeRegisters misc, gregs, space;
    Blocks() {
        for (FakeRegisters* r : {&misc, &gregs, &space}) r->settleMask = 0;
    }
    void clear() {
        for (FakeRegisters* r : {&misc, &gregs, &space}) r->writes.clear();
    }
};

// The four leading numbers are the bases that source codes are summed from. In the letters used
// further down, A = 16, B = 16, C = 10 and D = 2.
constexpr UlkaConnectInfo info(uint32_t index, uint32_t direction) { return {{16, 16, 10, 2}, index, direction}; }

TEST_F(UlkaConnects, McaTransmitConnectGoldenSequence) {
    run([] {
        static Blocks b;
        static ZIVMutex lock;
        static constexpr UlkaConnectInfo kTm3 = info(3, kIODirectionOut);
        static UlkaMCAConnectZ5540 tm3(fourcc("tmc3"), kTm3, b.misc, b.space, b.gregs, 0, &lock);
        const UlkaMcaConnectConfig config{5, 0, 0};
        ASSERT_EQ(tm3.setConfig(&config, sizeof config), 0u);
        // The connect has no power at this point either, but the missing configuration is what
        // enable reports. configure and primeFIFO, in contrast, report the missing power.
        EXPECT_EQ(tm3.enable(true), kUnsupported);  // never configured
        EXPECT_EQ(tm3.configure(), kNoPower);
        EXPECT_EQ(tm3.primeFIFO(), kNoPower);
        ASSERT_EQ(tm3.powerEnable(true), 0u);
        ASSERT_EQ(tm3.configure(), 0u);
        // The configuration's first field, 5, picks the word at 0x188 + 20, and the value written
        // is the source code 29 for channel 3.
        EXPECT_EQ(b.misc.writes, (Writes{{0x188 + 4 * 5, 3 + 16 + 10}}));
        b.clear();
        ASSERT_EQ(tm3.enable(true), 0u);
        ASSERT_EQ(tm3.enable(true), 0u);  // counted
        ASSERT_EQ(tm3.primeFIFO(), 0u);
        // Per-channel words are four bytes apart, so channel 3 is 12 bytes in. Transmit channels
        // take the enable bits from 16 up, which makes this one bit 19. The second enable adds no
        // write, and priming goes to the other block.
        EXPECT_EQ(b.misc.writes, (Writes{{0x510 + 12, 3}, {0x714, 1u << 19}}));
        EXPECT_EQ(b.space.writes, (Writes{{0xF01000 + 8 * (16 + 3), 0}}));
        b.clear();
        ASSERT_EQ(tm3.enable(false), 0u);
        // Two enables are outstanding, so the first disable only lowers the count and the hardware
        // keeps running.
        EXPECT_TRUE(b.misc.writes.empty());
        ASSERT_EQ(tm3.enable(false), 0u);
        // The last stop has a fixed order: mask the channel's interrupts, drop its enable bit,
        // pulse bit 19 at 0x718, then write both status bits. A change in this order shows up
        // here, because the whole log is compared.
        EXPECT_EQ(b.misc.writes, (Writes{{0x510 + 12, 0}, {0x714, 0}, {0x718, 1u << 19}, {0x718, 0}, {0x490 + 12, 3}}));
        EXPECT_EQ(b.gregs.writes, (Writes{{0x180, 1u << 19}, {0x180, 0}}));
        // The configuration stays: a later start needs no configure.
        EXPECT_TRUE(tm3.isConfigured());
        ASSERT_EQ(tm3.enable(true), 0u);
        ASSERT_EQ(tm3.enable(false), 0u);
    });
}

TEST_F(UlkaConnects, PdmFrameGeneratorValuesAndSharedEnables) {
    run([] {
        static Blocks b;
        static ZIVMutex l0, l1, l2;
        static constexpr UlkaConnectInfo kR4 = info(4, kIODirectionIn), kR5 = info(5, kIODirectionIn),
                                         kT1 = info(1, kIODirectionOut);
        static UlkaPDMConnectZ5540 r4(fourcc("rpc4"), kR4, b.misc, b.gregs, 0, &l0);
        static UlkaPDMConnectZ5540 r5(fourcc("rpc5"), kR5, b.misc, b.gregs, 0, &l1);
        static UlkaPDMConnectZ5540 t1(fourcc("tpc1"), kT1, b.misc, b.gregs, 0, &l2);
        // Type 0 gives A+B+C = 42 and type 1 gives A plus the number, 16 + 2 = 18. Type 2 with
        // kOwnIndex gives A+B+C+D plus the connect's own index, 44 + 4 = 48. Type 7 yields 0, and
        // configure still succeeds with it.
        const struct {
            uint32_t type, number, value;
        } cases[] = {{0, 0, 42}, {1, 2, 16 + 2}, {2, UlkaPdmConnectConfig::kOwnIndex, 44 + 4}, {7, 1, 0}};
        for (const auto& c : cases) {
            const UlkaPdmConnectConfig config{9, c.type, c.number, 0, 0, 0, 0, 0};
            ASSERT_EQ(r4.setConfig(&config, sizeof config), 0u);
            ASSERT_EQ(r4.powerEnable(true), 0u);
            ASSERT_EQ(r4.configure(), 0u);
            EXPECT_EQ(b.misc.words[0x188 + 4 * 9], c.value);
            // Undone in each round, so the next type starts from a connect without configuration
            // or power.
            ASSERT_EQ(r4.clearConfig(), 0u);
            ASSERT_EQ(r4.powerEnable(false), 0u);
        }
        // A pulse multiplexer that does not exist makes the configuration invalid.
        const UlkaPdmConnectConfig noMux{36, 3, 0, 0, 0, 10, fourcc("fmx9"), 20};
        EXPECT_FALSE(r4.isValidConfig(&noMux, sizeof noMux));
        // Receive channels 4 and 5 share PDMCSR bit 2; transmit 1 uses bit 16.
        const UlkaPdmConnectConfig plain{40, 0, 0, 0, 0, 0, 0, 0};
        for (UlkaPDMConnectZ5540* c : {&r4, &r5, &t1}) {
            ASSERT_EQ(c->setConfig(&plain, sizeof plain), 0u);
            ASSERT_EQ(c->powerEnable(true), 0u);
            ASSERT_EQ(c->configure(), 0u);
        }
        ASSERT_EQ(r4.enable(true), 0u);
        // Enable bits are shared by pairs of channels: 4 / 2 and 5 / 2 both give bit 2, so
        // enabling r5 next changes nothing in this word. Transmit 1 gives 16 + 1 / 2 = 16.
        EXPECT_EQ(b.misc.words[0x71C], 1u << 2);
        ASSERT_EQ(r5.enable(true), 0u);
        ASSERT_EQ(t1.enable(true), 0u);
        EXPECT_EQ(b.misc.words[0x71C], 1u << 2 | 1u << 16);
        EXPECT_EQ(b.misc.words[0x614 + 16], 3u);
        EXPECT_EQ(b.misc.words[0x654 + 4], 3u);
        b.clear();
        ASSERT_EQ(r5.enable(false), 0u);
        EXPECT_EQ(b.misc.words[0x71C], 1u << 16);  // the shared bit goes with either
        // Only the enable bit is shared by a pair. The pulse at 0x720 uses one bit per channel,
        // bit 5 here, so it does not touch channel 4.
        EXPECT_EQ(b.misc.writes,
                  (Writes{{0x614 + 20, 0}, {0x71C, 1u << 16}, {0x720, 1u << 5}, {0x720, 0}, {0x594 + 20, 3}}));
        EXPECT_EQ(b.gregs.writes, (Writes{{0xF4 + 20, 0}, {0x184, 1u << 5}, {0x184, 0}}));
        b.clear();
        ASSERT_EQ(t1.enable(false), 0u);
        // The words at 0xF4 are indexed by the channel number alone, so transmit 1 lands at 0xF4 +
        // 4. The pulse bit does count transmit channels from 16, giving 17.
        EXPECT_EQ(b.gregs.writes, (Writes{{0xF4 + 4, 0}, {0x184, 1u << 17}, {0x184, 0}}));
    });
}

// Microseconds. It lives at namespace scope because the time source is a plain function pointer
// and cannot capture a local clock.
uint64_t g_now = 1'000'000;
uint64_t now() { return g_now; }

TEST_F(UlkaConnects, FourUnderflowsWithin50msMaskThem) {
    run([] {
        static Blocks b;
        static ZIVMutex lock;
        static constexpr UlkaConnectInfo kRm2 = info(2, kIODirectionIn);
        static UlkaMCAConnectZ5540 rm2(fourcc("rmc2"), kRm2, b.misc, b.space, b.gregs, 0, &lock);
        rm2.setTimeSource(&now);
        const UlkaMcaConnectConfig config{1, 1, 0};
        ASSERT_EQ(rm2.setConfig(&config, sizeof config), 0u);
        ASSERT_EQ(rm2.powerEnable(true), 0u);
        ASSERT_EQ(rm2.configure(), 0u);
        ASSERT_EQ(rm2.enable(true), 0u);
        const uint32_t enableReg = 0x510 + 8, statusReg = 0x490 + 8;
        EXPECT_EQ(b.misc.words[enableReg], 0xCu);  // receive: underflow bit 3, overflow bit 2
        // Plays the hardware's part: raises the underflow status bit, then calls the handler
        // directly.
        auto underflow = [&] {
            b.misc.words[statusReg] = 1u << 3;
            rm2.handleInterrupt(0x10034);
        };
        // Spread over more than 50 ms: the snapshot moves, nothing masked.
        for (int i = 0; i < 4; ++i) {
            // Steps of 20 ms put the first and the fourth event 60 ms apart, outside the 50 ms
            // window.
            g_now += 20'000;
            underflow();
        }
        EXPECT_EQ(b.misc.words[enableReg], 0xCu);
        EXPECT_EQ(rm2.underflows(), 4u);
        // Four within 50 ms of the new snapshot: underflow masked, overflow kept.
        for (int i = 0; i < 4; ++i) {
            // Steps of 5 ms keep all four events within 20 ms of the previous one. The mask then
            // takes bit 3 out of 0xC and leaves 0x4.
            g_now += 5'000;
            underflow();
        }
        EXPECT_EQ(b.misc.words[enableReg], 0x4u);
        EXPECT_EQ(rm2.overflows(), 0u);
        // Starting again unmasks it.
        ASSERT_EQ(rm2.enable(false), 0u);
        // The stop before this is needed because enables are counted: a second enable on a running
        // connect would not write the interrupt word again.
        ASSERT_EQ(rm2.enable(true), 0u);
        EXPECT_EQ(b.misc.words[enableReg], 0xCu);
    });
}

TEST_F(UlkaConnects, CompositeChecksAndDrivesItsConnectsInOrder) {
    run([] {
        static Blocks b;
        static ZIVMutex l0, l1, l2, lm, lc;
        // No connect is handed this object. The configurations name it by fourcc("fmx0"), so it
        // has to exist before they are checked or applied.
        static UlkaFifoMuxZ5540 fmx(fourcc("fmx0"), 0, b.misc, &lm);
        static constexpr UlkaConnectInfo kR4 = info(4, kIODirectionIn), kR5 = info(5, kIODirectionIn),
                                         kT0 = info(0, kIODirectionOut);
        static UlkaPDMConnectZ5540 r4(fourcc("rpc4"), kR4, b.misc, b.gregs, 0, &l0);
        static UlkaPDMConnectZ5540 r5(fourcc("rpc5"), kR5, b.misc, b.gregs, 0, &l1);
        static UlkaPDMConnectZ5540 t0(fourcc("tpc0"), kT0, b.misc, b.gregs, 0, &l2);
        static UlkaConnect* const connects[] = {&r4, &r5, &t0};
        static const UlkaConnectGroup group{connects, 3};
        static UlkaCompositeConnectZ5540 hlcp(fourcc("hlcp"), &group, 1, nullptr, nullptr, &lc);
        // The configurations are matched to the connects by position, so this order must follow
        // that of the connects array.
        static const UlkaPdmConnectConfig c4{36, 3, 0, 0, 0, 10, fourcc("fmx0"), 20},
            c5{37, 3, 0, 1, 0, 10, fourcc("fmx0"), 20}, c0{47, 0, 0, 0, 0, 0, 0, 0};
        static const void* const configs[] = {&c4, &c5, &c0};
        const UlkaCompositeConnectConfig whole{configs, 3}, short2{configs, 2};
        const UlkaCompositeConnectConfig two[2] = {whole, whole};
        EXPECT_FALSE(hlcp.isValidConfig(&whole, 15));
        // The composite has one group and takes one configuration for it; two in a row are refused
        // even though each is valid alone.
        EXPECT_FALSE(hlcp.isValidConfig(two, sizeof two));
        EXPECT_FALSE(hlcp.isValidConfig(&short2, sizeof short2));  // fewer configurations than connects
        EXPECT_FALSE(hlcp.isConfigMatch(&whole, 8));
        ASSERT_EQ(hlcp.powerEnable(true), 0u);
        EXPECT_TRUE(r4.isPowered() && r5.isPowered() && t0.isPowered());
        ASSERT_EQ(hlcp.setConfig(&whole, sizeof whole), 0u);
        EXPECT_TRUE(hlcp.isConfigMatch(&whole, sizeof whole));
        b.clear();
        // rpc4 comes first and programs the multiplexer, writing 10 pulses as 9. rpc5 finds it
        // already set up and adds only its own edge bit, so 0x108 and 0x148 are not written a
        // second time.
        ASSERT_EQ(hlcp.configure(), 0u);
        // rpc4: source A+B+D+C+2 = 46, the multiplexer {select 20, 10 pulses}, its pulse, edge 0 at bit 20;
        // rpc5 the same with edge 1 at bit 21; tpc0 A+B+C = 42.
        EXPECT_EQ(b.misc.writes, (Writes{{0x188 + 4 * 36, 46},
                                         {0x108, 0},
                                         {0x148, 20},
                                         {0x108, 9 | 1u << 16},
                                         {0x004, 1u << 31},
                                         {0x188 + 4 * 37, 46 + 0},
                                         {0x004, 1u << 31 | 1u << 21},
                                         {0x188 + 4 * 47, 42}}));
        // Only the two connects that use the multiplexer write here, at channels 4 and 5; tpc0 has
        // none and adds neither a write nor a user.
        EXPECT_EQ(b.gregs.writes, (Writes{{0xF4 + 16, 0x49}, {0xF4 + 20, 0x49}}));
        EXPECT_EQ(fmx.users(), 2u);
        b.clear();
        ASSERT_EQ(hlcp.enable(true), 0u);
        EXPECT_EQ(b.misc.words[0x71C], 1u << 2 | 1u << 16);
        ASSERT_EQ(hlcp.primeFIFO(), 0u);
        ASSERT_EQ(hlcp.enable(false), 0u);
        EXPECT_EQ(b.misc.words[0x71C], 0u);
        // Stopping a connect gives back its use of the multiplexer, so disabling the composite
        // takes the count from 2 to 0.
        EXPECT_EQ(fmx.users(), 0u);
        EXPECT_FALSE(fmx.isConfigSet());  // the last user cleared it
        ASSERT_EQ(hlcp.clearConfig(), 0u);
        EXPECT_FALSE(r4.isConfigSet() || r5.isConfigSet() || t0.isConfigSet());
        ASSERT_EQ(hlcp.powerEnable(false), 0u);
        EXPECT_FALSE(r4.isPowered());
    });
}

}  // namespace
