// Parameter-buffer clean-up: the slot release (at once, forced), the slot
// words and table entry, and the leak check's three conditions.
#include "graphics/mmu/pb_cleanup.h"

#include <string.h>

#include <algorithm>

#include "grafel_fixture.h"
#include "graphics/core/state.h"
#include "graphics/mmu/context.h"
#include "ziv/abort.h"

namespace {

using namespace grafel_test;
using Write = sim::RegisterFile::Write;

sim::GpuRegisters* s_gpu;

void set(uint8_t* r, uint32_t offset, uint32_t v) { memcpy(r + offset, &v, 4); }
uint32_t get(const uint8_t* r, uint32_t offset) {
    uint32_t v;
    memcpy(&v, r + offset, 4);
    return v;
}
// Buffer b requests slot 9; its bound record r is resident in hardware slot `hw`.
uint8_t s_b[vrez_pb::kRecordBytes], s_r[vrez_pb::kRecordBytes];
void bind(uint32_t hw) {
    memset(s_b, 0, sizeof s_b);
    memset(s_r, 0, sizeof s_r);
    set(s_b, vrez_pb::kRequestedSlot, 9);
    set(s_r, vrez_pb::kHardwareSlot, hw);
    vrezParameterBufferTable[9] = s_r;
    const uint32_t words[6] = {9, 4, 9, 9, 127, 9};
    memcpy(vrezParameterBufferCurrent, words, sizeof words);
    vrezVertexSlot = {s_b, 5};
}
std::vector<Write> writes_to(const std::vector<Write>& log, std::initializer_list<uint64_t> offsets) {
    std::vector<Write> out;
    for (const Write& w : log)
        if (std::find(offsets.begin(), offsets.end(), w.offset) != offsets.end()) out.push_back(w);
    return out;
}

class Cleanup : public PartFixture {
protected:
    void SetUp() override {
        PartFixture::SetUp();
        s_gpu = &board.gpu();
    }
};

TEST_F(Cleanup, ReleasesTheSlotOnceClearsItsWordsAndTableEntry) {
    struct Result {
        std::vector<Write> log;
        uint32_t words[6], hw;
        bool entry_cleared, vertex_cleared;
    };
    static Result results[3];
    board.gpu().hold(0x16868, 0);  // the third case's slot never acknowledges
    run_fw([] {
        for (int c = 0; c < 3; ++c) {
            bind(c == 1 ? 127 : 3);
            if (c != 2) s_gpu->release(0x16868);
            else s_gpu->hold(0x16868, 0);
            vrez.recovery_in_progress = c == 2;  // ends the forced wait
            s_gpu->log_writes(true);
            VrezParameterBufferCleanup(s_b);
            results[c].log = s_gpu->write_log();
            memcpy(results[c].words, vrezParameterBufferCurrent, sizeof results[c].words);
            results[c].hw = get(s_r, vrez_pb::kHardwareSlot);
            results[c].entry_cleared = vrezParameterBufferTable[9] == nullptr;
            results[c].vertex_cleared = vrezVertexSlot.buffer == nullptr && vrezVertexSlot.word == 0;
        }
        vrez.recovery_in_progress = 0;
    });
    const uint32_t expected_words[6] = {127, 4, 9, 127, 127, 127};  // word 2 left alone, another slot's kept
    for (const Result& r : results) {
        EXPECT_TRUE(std::equal(r.words, r.words + 6, expected_words));
        EXPECT_TRUE(r.entry_cleared);
        EXPECT_TRUE(r.vertex_cleared);
        EXPECT_EQ(r.hw, 127u);
    }
    EXPECT_EQ(writes_to(results[0].log, {0x16860, 0x19000, 0x19028}),
              (std::vector<Write>{{0x16860, 4, 0x301}, {0x16860, 4, 0x300}}));
    EXPECT_TRUE(writes_to(results[1].log, {0x16860, 0x19000, 0x19028}).empty());
    std::vector<Write> forced = writes_to(results[2].log, {0x16860, 0x19000, 0x19028});
    ASSERT_EQ(forced.size(), 6u);
    EXPECT_EQ(forced[1], (Write{0x19000, 4, 0x100}));
    EXPECT_EQ(forced[2].value & 0xFF, 1u);
    EXPECT_EQ(forced[4].value & 0xFF, 0u);
    EXPECT_EQ(forced[5], (Write{0x16860, 4, 0x300}));
}

TEST_F(Cleanup, LeakedPagesStopOnlyWithTheCheckNoRebuildAndNoRecovery) {
    std::string halt = run_fw_halting([] {
        uint32_t on = 1;
        memcpy(vrez_host.hwconfig + kVrezLeakCheck, &on, 4);
        bind(127);
        set(s_b, vrez_pb::kReadPosition, 1);
        set(s_b, vrez_pb::kWritePosition, 2);
        set(s_b, vrez_pb::kPending, 1);
        VrezParameterBufferCleanup(s_b);  // rebuild pending: no check
        set(s_b, vrez_pb::kPending, 0);
        if (!vrez_host.recovery) ZIV_abort("no recovery record");
        vrez_host.recovery->state = 2;
        VrezParameterBufferCleanup(s_b);  // recovery: no check
        vrez_host.recovery->state = 0;
        VrezParameterBufferCleanup(s_b);
    });
    EXPECT_NE(
        halt.find(
            "VrezParameterBufferCleanup: !!! Fatal Error: Parameter buffer pages leaked for PBID 9, rebuild [0]!"),
        std::string::npos)
        << halt;
}

}  // namespace
