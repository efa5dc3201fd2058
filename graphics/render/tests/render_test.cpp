// Render-control registers from a render record, and the units' programming
// with its four-unit bound.
#include <string.h>

#include <vector>

#include "grafel_fixture.h"
#include "graphics/render/units.h"

namespace {

using namespace grafel_test;
using Write = sim::RegisterFile::Write;

// The lambdas in the first two tests capture nothing, so they reach the simulated GPU through this
// pointer and hand their results out through static locals.
sim::GpuRegisters* s_gpu;
uint8_t s_record[0x900];
void put32(uint32_t offset, uint32_t v) { memcpy(s_record + offset, &v, 4); }
void put64(uint32_t offset, uint64_t v) { memcpy(s_record + offset, &v, 8); }
uint32_t get32(uint32_t offset) {
    uint32_t v;
    memcpy(&v, s_record + offset, 4);
    return v;
}

class Render : public PartFixture {
protected:
    void SetUp() override {
        PartFixture::SetUp();
        s_gpu = &board.gpu();
    }
};

// The record is run three times: all zero, then with 0x854 still 0, then with the 1 that the call
// before stored there. The register checks see the state left by the last run.
TEST_F(Render, RecordWithoutVertexOrPassesWritesNothingAndVertexCountsPasses) {
    static uint64_t idle_writes;
    static uint32_t passes[2];
    run_fw([] {
        memset(s_record, 0, sizeof s_record);
        s_gpu->log_writes(true);
        vrezProgramRenderRegisters(s_record);
        idle_writes = s_gpu->write_log().size();
        put32(0x850, 1);
        put64(0x678, 0x1000);
        // Brings bit 8 back after the clearing mask, while bit 6 stays clear because 0x680 is
        // zero.
        put64(0x6B0, 0x2000);
        put64(0x648, 0x0F00000000000140ull);  // bits the vertex path clears
        vrezProgramRenderRegisters(s_record);
        passes[0] = get32(0x854);
        vrezProgramRenderRegisters(s_record);
        passes[1] = get32(0x854);
    });
    EXPECT_EQ(idle_writes, 0u);
    EXPECT_EQ(passes[0], 1u);
    EXPECT_EQ(passes[1], 2u);
    // Second pass (n = 1): the control word with bits 19 (0x678), 8 (0x6B0) and 15/14 left clear.
    EXPECT_EQ(board.gpu().get64(0x15318), (1ull << 19) | (1ull << 8));
    EXPECT_EQ(board.gpu().get64(0x15328), 0x1000u);
    // 0x714 is zero in this record, so the 0x200 is the bit the code ORs in itself.
    EXPECT_EQ(board.gpu().get32(0x15308), 0x200u);
    EXPECT_EQ(board.gpu().get32(0x10038) & 0x10000, 0u);  // n ≠ 0 on the second pass: b = 0
}

TEST_F(Render, UnitsProgramOnlyTheMarkerWithoutUnitsAndRefuseMoreThanFour) {
    static std::vector<Write> none;
    static bool refused, accepted;
    run_fw([] {
        // With a count of 0 the per-unit loops have nothing to do, which leaves the unconditional
        // write to 0x10A8.
        vrezUnitCount = 0;
        s_gpu->log_writes(true);
        vrezUnitsProgram();
        none = s_gpu->write_log();
        refused = !vrezUnitCountSet(5);
        accepted = vrezUnitCountSet(4);
        // Four units, each with one selection: each gets its own registers.
        for (uint32_t j = 0; j < 4; ++j) {
            // Configuration and selections are read from record ids[j] but buffer addresses from
            // record j, hence the two pointers u and r.
            const uint32_t ids[4] = {0, 1, 16, 17};
            uint8_t* u = vrez_host.runtime + kVrezUnitBase + kVrezUnitBytes * ids[j];
            u[1] = uint8_t(0x10 + j);
            uint32_t one = 1, sel = 0xA0 + j;
            memcpy(u + 64, &one, 4);
            memcpy(u + 68, &sel, 4);
            uint8_t* r = vrez_host.runtime + kVrezUnitBase + kVrezUnitBytes * j;
            uint64_t address = 0x100000 * (j + 1);
            memcpy(r + 8, &address, 8);
        }
        vrezUnitsProgram();
    });
    EXPECT_EQ(none, (std::vector<Write>{{0x10A8, 8, 0xFEEDCBA987654321ull}}));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(accepted);
    const uint32_t config[4] = {0x2628, 0x2E28, 0x3628, 0x3E28}, select[4] = {0x2000, 0x2800, 0x3000, 0x3800},
                   start[4] = {0x2648, 0x2E48, 0x3648, 0x3E48};
    for (uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(board.gpu().get32(config[j]), 0x10 + j) << j;
        EXPECT_EQ(board.gpu().get32(select[j]), 0xA0 + j) << j;
        // These addresses are multiples of 16 below 2^40, so the address mask leaves them
        // unchanged.
        EXPECT_EQ(board.gpu().get64(start[j]), 0x100000u * (j + 1)) << j;
    }
    EXPECT_EQ(word(gh::kRuntime + kVrezUnitBase) & 0xFF, 1u);  // unit 0 marked dirty
    bool logged = false;
    for (const std::string& l : log()) logged |= l.find("units: count 5 refused (at most 4)") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(Render, TheUnitOverrideTakesControlBit3AsBit0InTheLastUnitRegister) {
    // Unit 0 configured (word 2: base 1 << 44), control flags bit 3.
    std::vector<uint64_t> last;
    run_fw([&] {
        ASSERT_TRUE(vrezUnitCountSet(1));
        // A zero word here would make vrezUnitsStart pass over the unit and leave its eight
        // registers at zero.
        gh::write32(dram(), gh::kRuntime + kVrezUnitBase + 1072, 2);
        gh::write32(dram(), gh::kRuntime + 0x244, 0x08u << 16);  // byte 0x246
        for (uint32_t override_word : {0u, 1u}) {
            memcpy(vrez_host.hwconfig + kHwUnitOverride, &override_word, 4);
            vrezUnitsStart();
            // The eighth register of unit 0, 7 * 8 bytes above the first.
            last.push_back(board.gpu().get64(0x2400 + 56));
        }
    });
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0], 1ull << 44 | 1u << 1);
    // With the override, flags 8 become (8 | 1) & ~8 = 1, so bit 21 is set from bit 0 and bit 1
    // stays clear.
    EXPECT_EQ(last[1], 1ull << 44 | 1u << 21);
}

}  // namespace
