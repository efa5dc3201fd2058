// The DMA sanity check: off without boot argument 16 bit 5 (nothing
// checked, no record touched); on, a source's own section's enabled
// channel is checked from the bank and kept in record 0, marked failed
// where the memory map has nothing wired; a source without sections of its
// own checks only its go word's, here all off.
#include "camera/hardware/engine/sanity_check.h"

#include "camera/hardware/engine/reg_layout.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/environment/environment.h"
#include "framework/mmu/mmu.h"

namespace camtest {
namespace {

// The first two-dimensional (kind 0) channel of a section, 0xFF for none.
uint32_t FirstPlainChannel(uint32_t section) {
    const uint8_t* ids = nullptr;
    const uint32_t n = CISPLogicalDMAManagerRidez::SectionChannels(section, &ids);
    for (uint32_t i = 0; i < n; ++i) {
        const auto* info = CISPLogicalDMAManagerRidez::InfoOf(ids[i]);
        if (info && info->kind == 0) return ids[i];
    }
    return 0xFF;
}

TEST(DmaSanityCheck, OffWithoutTheBootBitAndOnAChecksTheSourcesChannels) {
    Engine e;
    int off = 9, on = 9;
    uint32_t keptOff = 9, keptOn = 0, firstId = 0, goKept = 0;
    int32_t status = 0, failed = 0;
    bool haveMap = false;
    const uint32_t id = FirstPlainChannel(11);  // source 5's own section
    ASSERT_NE(id, 0xFFu);
    e.run([&] {
        CIspHWRegConfigRidez* b = Engine::bank(0);
        const uint64_t w = ispreg::BankWindow(0);
        const uint32_t block = CISPLogicalDMAManagerRidez::InfoOf(id)->block;
        b->WriteRawReg(0, block, 1);
        b->WriteRawReg(0, block + 12, 0x10A00);
        b->WriteRawReg(0, block + 16, 0x80000000u);
        b->WriteRawReg(0, block + 20, 0x1240);
        b->WriteRawReg(0, block + 28, 256 | 64 << 16);
        for (uint32_t arg : {0u, 0x20u}) {
            CEnvironment env("env", 32, false);
            env.BootArgs()[16] = arg;
            env.BootArgsCopied(17);
            CIspEngineSanityCheckRidez check;
            if (!arg) {
                off = check.DMASanityCheck(5, 0, 0, 1, w);
                keptOff = check.Kept();
                continue;
            }
            CMMU map("MMU", nullptr, true, false);  // nothing wired at the channel's address
            on = check.DMASanityCheck(5, 0, 0, 1, w);
            failed = check.Record(0).failed;
            keptOn = check.Kept();
            firstId = check.Record(0).id;
            status = check.Record(0).status;
            haveMap = CMMU::instance != nullptr;
            check.DMASanityCheck(12, 0, 0, 1 | 1u << 4, w);  // no own sections; go bit 4 is section 1
            goKept = check.Kept();
        }
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(keptOff, 0u);
    ASSERT_TRUE(haveMap);
    EXPECT_EQ(keptOn, 1u);
    EXPECT_EQ(firstId, id);
    EXPECT_EQ(on, -1);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(goKept, 0u);  // section 1's channels are off in the bank
}

}  // namespace
}  // namespace camtest
