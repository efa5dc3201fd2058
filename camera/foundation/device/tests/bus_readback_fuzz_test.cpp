// Seeded random read-backs for the control buses: stray, malformed and
// short SPMI responses and faults beside real transfers, and a bridge chip
// whose every register reads random values while its interrupts fire at
// random. Nothing may crash, write past a caller's buffer, answer outside
// the result codes, or keep a request once the bus is reset.
#include <random>

#include "camera/foundation/device/smbus_bridge.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/tests/camera_rig.h"
#include "ziv/vm.h"

namespace camtest {
namespace {

using Board = sim::ZizazozBoard;
constexpr unsigned kMaster = 1;

void mapSpmi() {
    const uint64_t page = ZIV_mmu_page_for_address(Board::kSpmiCsrBase);
    if (ZIV_mmu_virt_to_phys(page) == ~0ull)
        ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(0x30000), ZIV_VM_ATTR_DEVICE);
}

struct Echo : sim::SpmiTarget {
    uint8_t read(uint16_t a) override { return static_cast<uint8_t>(a); }
    void write(uint16_t, uint8_t) override {}
};

TEST(BusReadbackFuzz, SpmiResponsesAndFaultsOfAnyShape) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Camera c;
        Echo slave;
        c.board.spmi(1).add_target(5, &slave);
        bool inside = true, codes = true;
        size_t freeAtEnd = 0;
        c.run(
            [&] {
                mapSpmi();
                std::mt19937 rnd(seed);
                CSpmiControllerRidez s("Spmi1", nullptr, Board::kSpmiCsrBase, Board::kSpmiBusBase[1], 1,
                                       Board::kSpmiLine, 32);
                s.EnableInterrupt();
                for (int round = 0; round < 60; ++round) {
                    for (uint32_t k = rnd() % 4; k > 0; --k) c.board.spmi(1).push_response(kMaster, rnd());
                    if (rnd() % 4 == 0)
                        c.board.spmi(1).inject_fault({static_cast<uint32_t>(rnd()), static_cast<uint32_t>(rnd())},
                                                     static_cast<unsigned>(rnd() % 28));
                    if (rnd() % 8 == 0) c.board.spmi(1).truncate_next_response();
                    uint8_t buf[40];
                    memset(buf, 0xEE, sizeof buf);
                    const size_t n = 1 + rnd() % 32;
                    const uint8_t addr[2] = {static_cast<uint8_t>(rnd()), static_cast<uint8_t>(rnd() % 0x80)};
                    const uint32_t st = s.Read(5, addr, 1 + rnd() % 2, buf, n, 2);
                    codes = codes && st <= 2;
                    for (size_t i = n; i < sizeof buf; ++i) inside = inside && buf[i] == 0xEE;
                }
                ZIV_scheduler_pause(5000);
                s.Reset();
                freeAtEnd = s.FreeRequests();
            },
            2000000);
        EXPECT_TRUE(inside) << seed;
        EXPECT_TRUE(codes) << seed;
        EXPECT_EQ(freeAtEnd, CSpmiController::kRequests) << seed;
    }
}

// A bridge chip whose registers read whatever the generator gives.
struct RandomChip : sim::SpmiTarget {
    explicit RandomChip(uint32_t seed) : rnd(seed) {}
    uint8_t read(uint16_t) override { return static_cast<uint8_t>(rnd()); }
    void write(uint16_t, uint8_t) override {}
    std::mt19937 rnd;
};

TEST(BusReadbackFuzz, ABridgeChipReadingNonsense) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Camera c;
        RandomChip chip(seed);
        c.board.spmi(0).add_target(9, &chip);
        bool inside = true, codes = true;
        size_t freeAtEnd[2] = {};
        c.run(
            [&] {
                mapSpmi();
                std::mt19937 rnd(seed * 7);
                auto* spmi = new CSpmiControllerRidez("Spmi0", nullptr, Board::kSpmiCsrBase, Board::kSpmiBusBase[0], 0,
                                                      Board::kSpmiLine, 32);
                spmi->EnableInterrupt();
                CSMBusControllerVorodBridge* b = seed % 2
                                                     ? new CSMBusControllerVorodBridge("Smb5", nullptr, 1, spmi, 22)
                                                     : new CSMBusControllerVorodBridgeB0("Smb5", nullptr, 1, spmi, 22);
                b->SetSMBRegisters(0, false);
                const uint8_t irqs[4] = {31, 23, 27, 21};
                for (int round = 0; round < 40; ++round) {
                    for (uint32_t k = rnd() % 3; k > 0; --k) c.board.spmi(0).external_interrupt(irqs[rnd() % 4]);
                    uint8_t buf[140];
                    memset(buf, 0xEE, sizeof buf);
                    const size_t n = 1 + rnd() % 130;
                    const uint8_t sub[2] = {static_cast<uint8_t>(rnd()), static_cast<uint8_t>(rnd())};
                    const uint32_t p = rnd() % 3;
                    uint32_t st;
                    switch (rnd() % 3) {
                        case 0: st = b->ReadWithPriority(0x10, sub, 2, buf, n, 1, p); break;
                        case 1:
                            b->EnqueueQuickWrite(0x10, 0x0202, 2, rnd(), 2, p);
                            st = b->Trigger(false, eDeviceI2CUpdateExposure, nullptr, nullptr, p);
                            break;
                        default: st = b->Wait(2, p); break;
                    }
                    codes = codes && st <= 4;
                    for (size_t i = n; i < sizeof buf; ++i) inside = inside && buf[i] == 0xEE;
                }
                b->Reset();
                freeAtEnd[0] = b->PoolFree(0);
                freeAtEnd[1] = b->PoolFree(1);
                delete b;
                delete spmi;
            },
            4000000);
        EXPECT_TRUE(inside) << seed;
        EXPECT_TRUE(codes) << seed;
        EXPECT_EQ(freeAtEnd[0], 64u) << seed;
        EXPECT_EQ(freeAtEnd[1], 64u) << seed;
    }
}

}  // namespace
}  // namespace camtest
