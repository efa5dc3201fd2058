// The DSP's data movers and one data path, as the registers see them: a
// receive channel's control word, its flush refused while it runs, the
// connect descriptions that do not validate, and the first data path's
// golden sequence up and down (the port told last going up, first going
// down; the configurations cleared after).
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/drivers/ulka_data_control.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

class UlkaDma : public audio_test::OnCore {};

struct Blocks {
    FakeRegisters misc, gregs, window, fifo;
    Blocks() {
        for (FakeRegisters* r : {&misc, &gregs, &window, &fifo}) r->settleMask = 0;
        fifo.words[0] = 64u << 24;  // the FIFO's depth
    }
};

TEST_F(UlkaDma, ReceiveChannelWordsAndFlush) {
    run([] {
        static Blocks b;
        static ZIVMutex lock, irq;
        static constexpr UlkaDmaConnectInfo kPort3{kIODirectionIn, 3, 16};
        static UlkaDmaConnectZ5540 dcr(fourcc("dcr3"), kPort3, b.misc, b.gregs, b.window, nullptr, nullptr, &lock,
                                       &irq);
        uint32_t value = 8;
        ASSERT_EQ(dcr.setConfig(&value, 4), 0u);
        ASSERT_EQ(dcr.configure(), 0u);
        ASSERT_EQ(dcr.enable(true), 0u);
        EXPECT_EQ(b.misc.words[0x694 + 12], 7u | 1u << 6);
        EXPECT_EQ(b.misc.words[0x40C + 12], 5u);  // underflow and overflow unmasked
        b.window.words[0xF00A00 + 8 * 15] = 0x1234;
        EXPECT_EQ(dcr.flush(), kUnsupported);  // still running: the descriptor is cleared all the same
        EXPECT_EQ(b.window.words[0xF00A00 + 8 * 15], 0u);
        ASSERT_EQ(dcr.enable(false), 0u);
        EXPECT_EQ(b.misc.words[0x694 + 12], 0u);
        EXPECT_EQ(b.misc.words[0x38C + 12], 5u);  // both cleared
        b.gregs.writes.clear();
        ASSERT_EQ(dcr.flush(), 0u);
        EXPECT_EQ(b.gregs.writes, (Writes{{0x198, 1u << 3}, {0x198, 0}}));
        const UlkaDmaConnectInfo bad[] = {{kIODirectionInOut, 0, 16}, {kIODirectionIn, 13, 13}};
        for (const UlkaDmaConnectInfo& i : bad) EXPECT_EQ(i.validate(), kBadArgument);
    });
}

TEST_F(UlkaDma, FirstDataPathGoldenSequence) {
    run([] {
        static Blocks b;
        // The port's word lives in the DSP's memory, through a ready core.
        static FakeRegisters space, gregs, misc;
        space.settleMask = misc.settleMask = 0;
        gregs.words[UlkaClusterZ5540::kCoreCountRegister] = 1;
        static constexpr UlkaCoreClear kCores[1] = {};
        static UlkaClusterZ5540 cluster(space, gregs, kCores, 1);
        struct Plain : ConfiguredComponent<uint32_t> {
            Plain() : ConfiguredComponent<uint32_t>(fourcc("plai"), fourcc("test"), &lock) {
                uint32_t c = 1;
                setConfig(&c, 4);
            }
            ZIVMutex lock;
        };
        static Plain ps, clock;
        static ZIVMutex coreLock;
        static UlkaZ5540 core(&coreLock, cluster, space, misc, ps, clock);
        // A minimal image: two empty register segments and one word of memory.
        static std::vector<uint8_t> image(4 + 3 * 32 + 32, 0);
        auto put = [](size_t at, uint32_t v) { memcpy(&image[at], &v, 4); };
        put(4 + 32 + 0, 0x100);  // segment 1: load 0x100, offset 0, size 4
        put(4 + 32 + 12, 4);
        put(4 + 2 * 32 + 8, 4);  // segment 2 at offset 4, empty
        memcpy(&image[4 + 96], "fwsg", 4);
        put(4 + 96 + 4, 1);
        put(4 + 96 + 8, 4);
        put(4 + 96 + 12, 3);
        put(4 + 8, 4);  // segment 0 at offset 4, empty
        ASSERT_EQ(core.setMaxHeapSize(64), 0u);
        ASSERT_EQ(core.enable(true), 0u);
        ASSERT_EQ(core.loadFirmware(image.data(), image.size()), 0u);

        static ZIVMutex l1, l2, l3, irq, dcl;
        static constexpr UlkaDmaConnectInfo kPort0{kIODirectionIn, 0, 16};
        static UlkaFIFOZ5540 fifo(fourcc("lrf0"), kIODirectionIn, b.fifo, nullptr, nullptr, &l1);
        static UlkaDmaConnectZ5540 dma(fourcc("dcr0"), kPort0, b.misc, b.gregs, b.window, nullptr, nullptr, &l2, &irq);
        static UlkaControlPortZ5540 port(fourcc("tdph"), 96, 0xFFFFFFFF, 0x80000000, 0, core, &l3);
        static UlkaDataControlZ5540 path(fifo, nullptr, dma, nullptr, port, nullptr, &dcl);
        EXPECT_EQ(port.address(), 0xF01300u);
        ASSERT_EQ(path.powerEnable(true), 0u);
        ASSERT_EQ(path.configure({0x100004, 0, 5, 0}), 0u);
        b.misc.writes.clear();
        space.writes.clear();
        ASSERT_EQ(path.enable(true), 0u);
        EXPECT_EQ(b.fifo.words[0], 64u << 24 | 2u << 13);
        EXPECT_EQ(b.misc.writes, (Writes{{0x40C, 5}, {0x694, 4u | 1u << 6}}));
        EXPECT_EQ(space.writes, (Writes{{0xF01300, 0x80000000}}));
        b.misc.writes.clear();
        space.writes.clear();
        ASSERT_EQ(path.enable(false), 0u);
        EXPECT_EQ(space.writes, (Writes{{0xF01300, 0}}));
        EXPECT_EQ(b.misc.writes, (Writes{{0x40C, 0}, {0x694, 0}, {0x38C, 5}, {0x694, 1u << 7}, {0x694, 0}}));
        // Stopped means unconfigured: enabling again needs the configuration first.
        EXPECT_FALSE(fifo.isConfigSet());
        EXPECT_FALSE(dma.isConfigSet());
        ASSERT_EQ(path.powerEnable(false), 0u);
    });
}

uint64_t g_now = 1000000;
uint64_t now() { return g_now; }
std::vector<uint32_t> g_vectors;
void heard(uint32_t vector, uint64_t context) { g_vectors.push_back(vector | uint32_t(context)); }

TEST_F(UlkaDma, InterruptsReachTheClientAndAStormIsMasked) {
    run([] {
        static Blocks b;
        static ZIVMutex lock, irq;
        static constexpr UlkaDmaConnectInfo kPort2{kIODirectionIn, 2, 16};
        static UlkaDmaConnectZ5540 dcr(fourcc("dcr2"), kPort2, b.misc, b.gregs, b.window, nullptr, nullptr, &lock,
                                       &irq);
        dcr.setTimeSource(&now);
        EXPECT_EQ(dcr.setClientEnabled(true), kBadArgument);
        ASSERT_EQ(dcr.attachClient({2, 0x100, &heard, true}), 0u);
        EXPECT_EQ(dcr.attachClient({1, 0, &heard, true}), kLockHeld);
        uint32_t value = 2;
        ASSERT_EQ(dcr.setConfig(&value, 4), 0u);
        ASSERT_EQ(dcr.enable(true), 0u);
        const uint32_t irqEnable = 0x40C + 8, irqStatus = 0x38C + 8;
        auto overflow = [&] {
            b.misc.words[irqStatus] = 1u << 0;  // vector bit 1 of a receive port
            dcr.handleInterrupt(0);
        };
        // Spread over more than 50 ms: only the snapshot moves on.
        for (int i = 0; i < 4; ++i, g_now += 20000) overflow();
        EXPECT_EQ(b.misc.words[irqEnable], 5u);
        // Four more within 50 ms: that kind is masked, the other stays.
        for (int i = 0; i < 4; ++i, g_now += 5000) overflow();
        EXPECT_EQ(b.misc.words[irqEnable], 4u);
        EXPECT_EQ(dcr.events(1), 8u);
        EXPECT_EQ(g_vectors.size(), 8u);
        EXPECT_EQ(g_vectors[0], 0x102u);
        // Underflows (vector bit 0) are not the client's.
        b.misc.words[irqStatus] = 1u << 2;
        dcr.handleInterrupt(0);
        EXPECT_EQ(g_vectors.size(), 8u);
        EXPECT_EQ(dcr.events(0), 1u);
        // Both at once: the client hears the whole vector, not just its part.
        b.misc.words[irqStatus] = 1u << 0 | 1u << 2;
        dcr.handleInterrupt(0);
        ASSERT_EQ(g_vectors.size(), 9u);
        EXPECT_EQ(g_vectors[8], 0x103u);
        // The next enable unmasks both.
        ASSERT_EQ(dcr.enable(false), 0u);
        ASSERT_EQ(dcr.setConfig(&value, 4), 0u);
        ASSERT_EQ(dcr.enable(true), 0u);
        EXPECT_EQ(b.misc.words[irqEnable], 5u);
    });
}

}  // namespace
