// The PIO-DMA driver against the engine models: packet builders, the
// completion ring across a counter wrap, the flow control and its bounded
// wait, and the error log.
#include <vector>

#include "camera/hardware/engine/piodma.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

TEST(PioDma, RegisterWritePacketsSplitAt4096AndStayInsideTheirWindowAndCapacity) {
    struct Case {
        uint32_t count, address, capacity, words, firstHeader;
    };
    // first header: count - 1 at 18, word offset at 2, base select at 30, increment bit 0
    const Case cases[] = {
        {4096, 0x2B800000, 8192, 4097, 0xFFF << 18 | 1},
        {4097, 0x2B800000, 8192, 4099, 0xFFF << 18 | 1},
        {1, 0x2B808000, 16, 2, 1u << 30 | 1},                       // bank 1 at offset 0
        {1, 0x2B807FFC, 16, 2, (0x7FFC >> 2) << 2 | 1},             // the last word of bank 0
        {20, 0x2B800000, 10, 10, 8u << 18 | 1},                     // what fits: 9 values
        {4, 0x2B807FF8, 16, 3, 1u << 18 | (0x7FF8 >> 2) << 2 | 1},  // stops at the window's end
        {1, 0x2B810000, 16, 0, 0},                                  // outside both windows
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<uint32_t> values(k.count, 0x5A5A0000), out(k.capacity + 4, 0xEEEEEEEE);
        uint32_t words = 0;
        c.run([&] { words = CPIODMA::GenPIOOneWrite(out.data(), k.capacity, values.data(), k.count, k.address); });
        EXPECT_EQ(words, k.words) << k.count << " at 0x" << std::hex << k.address;
        if (k.words) {
            EXPECT_EQ(out[0], k.firstHeader) << k.count;
        }
        EXPECT_EQ(out[k.capacity], 0xEEEEEEEEu) << "written past the capacity";
    }
    PIODMA_PacketHeader_u h{};
    CPIODMA::GeneratebackPIO(1, 0x8000, 1, 0, &h, 0);
    EXPECT_EQ(h.f.baseSelect, 1u);
    EXPECT_EQ(h.f.wordOffset, 0u);
    CPIODMA::GeneratebackPIO(1, 0x7FFC, 1, 0, &h, 0);
    EXPECT_EQ(h.f.baseSelect, 0u);
    CPIODMA::PacketPIOUpdateBank(1, &h);
    EXPECT_EQ(h.f.baseSelect, 1u);
    EXPECT_EQ(CPIODMA::GenPIOTableWriteMaximumSize(100), 3u * (4913 + 2 + 2) * 4);
}

std::vector<uint32_t> g_order;
void noteOrder(void* argument) { g_order.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument))); }

TEST(PioDma, CompletionsAcrossACounterWrapRetireEveryEntryInOrder) {
    Engine e;
    // A 4-byte generic copy of register 0x2E0040 of bank 0 into itself.
    g_order.clear();
    e.board.piodma(1).set_counter(62);  // the second engine stays idle through Init
    e.run([&] {
        CPIODMA& dma = *CPIODMA::pInstance2;
        auto* packet = static_cast<PIODMA_Generic_PacketHeader_u*>(CIspHWRegConfigRidez::SharedAlloc(16, 0));
        CPIODMA::GeneratebackGenericPIO(packet, true, true, true, true, 0x2E0040, 0x2E0040, 4, 0);
        for (uintptr_t i = 1; i <= 5; ++i) dma.UpdatePIO(packet, 4, reinterpret_cast<void*>(i), &noteOrder, true);
        ZIV_scheduler_pause(1000);
    });
    EXPECT_EQ(g_order, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(e.board.piodma(1).reg(0x0C) >> 16 & 63, 3u);  // 62 + 5, modulo 64
}

TEST(PioDma, ACommandThatMeetsAnErrorStillRetiresItsOwnEntry) {
    Engine e;
    g_order.clear();
    e.run([&] {
        CPIODMA& dma = *CPIODMA::pInstance2;
        auto* bad = static_cast<PIODMA_Generic_PacketHeader_u*>(CIspHWRegConfigRidez::SharedAlloc(16, 0));
        auto* good = static_cast<PIODMA_Generic_PacketHeader_u*>(CIspHWRegConfigRidez::SharedAlloc(16, 0));
        CPIODMA::GeneratebackGenericPIO(bad, true, true, false, true, 0xF0000000ull, 0x2E0040, 4, 0);
        CPIODMA::GeneratebackGenericPIO(good, true, true, true, true, 0x2E0040, 0x2E0040, 4, 0);
        dma.UpdatePIO(bad, 4, reinterpret_cast<void*>(1), &noteOrder, true);
        dma.UpdatePIO(good, 4, reinterpret_cast<void*>(2), &noteOrder, true);
        ZIV_scheduler_pause(1000);
    });
    EXPECT_EQ(g_order, (std::vector<uint32_t>{1, 2}));
}

TEST(PioDma, TheSubmitterAfterAMarkedCommandWaitsForItAndTheWaitIsBounded) {
    Engine e;
    size_t warningsBefore = 0, warningsAfter = 0;
    uint32_t queuedWhileStalled = 0;
    e.run([&] {
        CPIODMA* dma = CPIODMA::pInstance;
        auto* packet = static_cast<PIODMA_Generic_PacketHeader_u*>(CIspHWRegConfigRidez::SharedAlloc(16, 0));
        CPIODMA::GeneratebackGenericPIO(packet, true, true, true, true, 0x2E0040, 0x2E0040, 4, 0);
        e.board.piodma(0).set_stall(true);
        warningsBefore = Camera::count("no completion within");
        // Four slots: the third leaves two free and is marked; the fourth waits for it.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(dma->UpdatePIO(packet, 4, nullptr, nullptr, false), 0);
        EXPECT_EQ(Camera::count("no completion within"), warningsBefore);
        EXPECT_EQ(dma->UpdatePIO(packet, 4, nullptr, nullptr, false), 0);
        warningsAfter = Camera::count("no completion within");
        queuedWhileStalled = static_cast<uint32_t>(e.board.piodma(0).queued());
        EXPECT_EQ(dma->UpdatePIO(packet, 4, nullptr, nullptr, false), -1);  // no slot: refused at once
        e.board.piodma(0).set_stall(false);
        ZIV_scheduler_pause(1000);
    });
    EXPECT_EQ(warningsAfter, warningsBefore + 1);
    EXPECT_EQ(queuedWhileStalled, 4u);
    EXPECT_EQ(e.board.piodma(0).queued(), 0u);
}

TEST(PioDma, ErrorSnapshotsKeepTheLastFiveAndPrintFromTheOldest) {
    Engine e;
    uint32_t count = 0;
    static int handled;
    handled = 0;
    e.run([&] {
        CPIODMA* dma = CPIODMA::pInstance2;
        CPIODMA::RegisterPiodmaErrorISR([](void*) { ++handled; }, &handled);
        auto* packet = static_cast<PIODMA_Generic_PacketHeader_u*>(CIspHWRegConfigRidez::SharedAlloc(16, 0));
        for (uint64_t i = 0; i < 6; ++i) {
            // A read from memory beyond DRAM: the memory-side address names the error.
            CPIODMA::GeneratebackGenericPIO(packet, true, true, false, true, 0xF0000000ull + 0x100 * i, 0x2E0040, 4, 0);
            dma->UpdatePIO(packet, 4, nullptr, nullptr, true);
            ZIV_scheduler_pause(100);
        }
        // A copy of no bytes is a malformed list (cause bit 1): counted too.
        CPIODMA::GeneratebackGenericPIO(packet, true, true, false, true, 0x0C000000, 0x2E0040, 0, 0);
        dma->UpdatePIO(packet, 4, nullptr, nullptr, true);
        ZIV_scheduler_pause(100);
        count = dma->ErrorCount();
        fwtest::gPrinted.clear();
        dma->PrintDebugInfo();
        CPIODMA::UnregisterPiodmaErrorISR();
    });
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(handled, 7);
    EXPECT_EQ(Camera::count("[ERROR] PIODMA[1] Irq Error! ErrorCount: 7"), 1u);
    EXPECT_EQ(Camera::count("[Irq] IrqVal=0x8"), 4u);
    EXPECT_EQ(Camera::count("[4] [Irq] IrqVal=0x2"), 1u);
    // The oldest kept is the third error's.
    EXPECT_NE(fwtest::gPrinted.find("[0] [Axi][MEM] Most-recent ReadAddr=0xf0000200"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("[3] [Axi][MEM] Most-recent ReadAddr=0xf0000500"), std::string::npos);
    EXPECT_EQ(fwtest::gPrinted.find("[5] [Irq]"), std::string::npos);
}

}  // namespace
}  // namespace camtest
