// The engine server's retention check: only gated sections are taken, the
// tables are written and read back through their ports around a power
// cycle of the back end, and the banks reload the gated sections whole.
#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/hardware/engine/power_control.h"

namespace camtest {
namespace {

TEST(EngineRetention, OnlyGatedSectionsAreCheckedAroundABackEndPowerCycle) {
    Engine e;
    std::vector<sim::PmuDomains::Write> writes;
    size_t refusedBeforePower = 0, noPower = 0, streamedAfter = 0;
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            server.startRetentionValidation(30);
            noPower = Camera::count("The validation is not working without power gating");
            CPowerControlServiceRidez power("ProcPower", nullptr);
            power.SetPMUBaseAddress(CPowerControlService::kIspPmuBlock);
            for (uint32_t s : {29u, 38u, 42u, 45u}) server.startRetentionValidation(s);
            refusedBeforePower = Camera::count("then valid sectionIdx should be");
            e.board.pmu().clear_writes();
            auto* image = Engine::image("Req");
            image->CopySectionToHWBank(30, 0, true);
            server.startRetentionValidation(30);
            writes = e.board.pmu().writes();
            const uint32_t before = CIspHWRegConfigRidez::tablesStreamed;
            image->CopySectionToHWBank(30, 0, true);
            streamedAfter = CIspHWRegConfigRidez::tablesStreamed - before;
            delete image;
        },
        3, 1);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(noPower, 1u);
    EXPECT_EQ(refusedBeforePower, 4u);
    EXPECT_EQ(Camera::count("table count = 5"), 1u);
    EXPECT_EQ(Camera::count("write: table["), 5u);
    EXPECT_EQ(Camera::count("read: table["), 5u);
    EXPECT_GT(Camera::count("is not correct: ref="), 0u);  // the model keeps nothing across the cycle
    using W = sim::PmuDomains::Write;
    EXPECT_EQ(writes, (std::vector<W>{{12, 0x3F0}, {11, 0x3F0}, {9, 0x3F0}, {9, 0x3FF}, {11, 0x3FF}, {12, 0x3FF}}));
    EXPECT_EQ(streamedAfter, 5u);  // the bank forgot what the cycle cleared
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A pipe select's second copy is written only while the back end is powered.
TEST(EngineRetention, PipeSelectsReachTheSecondCopyOnlyWhileTheBackEndIsPowered) {
    Engine e;
    uint32_t first = 0, second = 0, section = 0, idx = 0;
    uint32_t offWritten = 1, onWritten = 0;
    for (uint32_t s = 0; s < ispreg::kSections && !section; ++s)
        for (uint8_t p : ispreg::kSectionTable[s].pipe)
            if (p != ispreg::kNoPipe && ispreg::kPipeSelFirst[p] != ispreg::kPipeSelSecond[p]) section = s, idx = p;
    ASSERT_NE(section, 0u);
    first = ispreg::kPipeSelFirst[idx];
    second = ispreg::kPipeSelSecond[idx];
    e.run([&] {
        CPowerControlServiceRidez power("ProcPower", nullptr);
        power.SetPMUBaseAddress(CPowerControlService::kIspPmuBlock);
        auto* image = Engine::image("Req");
        image->WriteRegValue(first, 5);
        power.PowerControl(9, false);
        image->WritePipeSelToHW(section, 0);
        offWritten = static_cast<uint32_t>(e.board.isp().writes(second).size());
        power.PowerControl(9, true);
        image->WritePipeSelToHW(section, 0);
        onWritten = e.board.isp().writes(second).empty() ? 0 : e.board.isp().writes(second).back();
        delete image;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(offWritten, 0u);  // not even tried
    EXPECT_EQ(onWritten, 5u);
}

}  // namespace
}  // namespace camtest
