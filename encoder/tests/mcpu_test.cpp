// The micro-CPU controller on the encoder board: units made per codec and
// removed per the clients left, programs loaded at the first start and
// reloaded where the codec changes, data-memory copies in whole words.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/hardware/mcpu.h"
#include "flow_rig.h"

namespace enctest {
namespace {

// A configuration that asks for firmware-driven micro-CPUs.
CORVOPipeMcpuController* configured(Flow& f) {
    uint8_t* m = f.command(CORVO_CMD_CONFIG, 1, kOrvoCodecAvc, orvo_cmd::kConfigBytes);
    m[25] = 1;  // useMcpu
    f.post(orvo_cmd::kConfigBytes);
    return f.orvo->McpuController();
}

constexpr uint32_t kImem[MCPU_UNITS] = {0x1400000, 0x1440000, 0x1420000, 0x1460000, 0x1480000, 0x14A0000,
                                        0x14C0000, 0x14E0000, 0x1500000, 0x1520000, 0x1540000};

TEST(Mcpu, UnitsPerCodecMadeOnceAndRemovedPerClientsLeft) {
    FlowRig rig;
    std::vector<bool> afterBoth, afterHevcGone, afterAll;
    bool sharedKept = false;
    rig.run([&](Flow& f) {
        CORVOPipeMcpuController* m = configured(f);  // an H.264 client
        ASSERT_NE(m, nullptr);
        COrvoPipeMcpu* mbInput = m->Unit(MCPU_MB_INPUT);
        m->Init(false);  // then an HEVC client
        sharedKept = m->Unit(MCPU_MB_INPUT) == mbInput;
        for (uint32_t t = 0; t < MCPU_UNITS; ++t) afterBoth.push_back(m->Unit(t) != nullptr);
        m->ResetStatePerActiveClients(1, 0);
        for (uint32_t t = 0; t < MCPU_UNITS; ++t) afterHevcGone.push_back(m->Unit(t) != nullptr);
        m->ResetStatePerActiveClients(0, 0);
        for (uint32_t t = 0; t < MCPU_UNITS; ++t) afterAll.push_back(m->Unit(t) != nullptr);
    });
    EXPECT_TRUE(sharedKept);
    EXPECT_EQ(afterBoth, std::vector<bool>(MCPU_UNITS, true));
    EXPECT_EQ(afterHevcGone, (std::vector<bool>{true, true, true, true, true, true, true, false, false, false, false}));
    EXPECT_EQ(afterAll, std::vector<bool>(MCPU_UNITS, false));
}

// HEVC after H.264 reloads only MbInput and MotionEst (and loads the
// HEVC units the first time); the H.264 units keep their programs.
TEST(Mcpu, HevcAfterH264ReloadsOnlyTheSharedUnits) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    std::vector<size_t> loadsAfterAvc, loadsAfterHevc;
    uint32_t mbInputFirstWord[2] = {}, intraFirstWord[2] = {};
    rig.run([&](Flow& f) {
        CORVOPipeMcpuController* m = configured(f);
        ASSERT_NE(m, nullptr);
        m->Init(false);
        m->Start(1, 0, 0, 0, nullptr);
        for (uint32_t t = 0; t < MCPU_UNITS; ++t) loadsAfterAvc.push_back(r.writes(kImem[t]).size());
        mbInputFirstWord[0] = r.reg(kImem[MCPU_MB_INPUT]);
        intraFirstWord[0] = r.reg(kImem[MCPU_INTRA_EST]);
        m->Start(0, 0, 0, 0, nullptr);
        m->Start(0, 0, 0, 0, nullptr);  // nothing changes: no load
        for (uint32_t t = 0; t < MCPU_UNITS; ++t) loadsAfterHevc.push_back(r.writes(kImem[t]).size());
        mbInputFirstWord[1] = r.reg(kImem[MCPU_MB_INPUT]);
        intraFirstWord[1] = r.reg(kImem[MCPU_INTRA_EST]);
        EXPECT_EQ(r.reg(0x1410008), 1u);  // MbInput's control: started
    });
    EXPECT_EQ(loadsAfterAvc, (std::vector<size_t>{1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(loadsAfterHevc, (std::vector<size_t>{2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_NE(mbInputFirstWord[0], mbInputFirstWord[1]);  // the HEVC image
    EXPECT_EQ(intraFirstWord[0], intraFirstWord[1]);
}

TEST(Mcpu, DataMemoryCopiesWholeWords) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    rig.run([&](Flow& f) {
        CORVOPipeMcpuController* m = configured(f);
        ASSERT_NE(m, nullptr);
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        m->Unit(MCPU_MB_INPUT)->WriteDMem(0x1408100, bytes, 6);
    });
    EXPECT_EQ(r.writes(0x1408100).back(), 0x04030201u);
    EXPECT_EQ(r.reg(0x1408104), 0u);
    EXPECT_NE(fwtest::gPrinted.find("len (= 6) is not 4 bytes aligned"), std::string::npos);
}

}  // namespace
}  // namespace enctest
