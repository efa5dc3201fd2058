// The hardware initialisation: the host's list (types, bounds), the tail's
// three build differences and the override list that runs last.
#include "graphics/init/init_sequence.h"

#include <string.h>

#include <algorithm>

#include "grafel_fixture.h"
#include "graphics/config/variant.h"

namespace {

using namespace grafel_test;
using Write = sim::RegisterFile::Write;

// Runs the initialisation on the simulated GPU, then checks the registers, the write log and the
// firmware log. The helpers place configuration words, records and overrides straight into host
// memory from inside the run_fw bodies. Those bodies capture nothing, so they reach the outside
// through statics such as this pointer, which SetUp fills before each test.
sim::GpuRegisters* s_gpu;

void config_word(uint32_t offset, uint32_t value) { memcpy(vrez_host.hwconfig + offset, &value, 4); }
// Redirects the firmware to a list at this offset. Only the first record is asked for from
// vrezHostPtr, which lets a test place a list close to the window's end.
vrez_init_record* list(uint64_t offset = gh::kInitSequence) {
    vrez_host.init_sequence = gh::va(offset);
    return static_cast<vrez_init_record*>(vrezHostPtr(gh::va(offset), 24));
}
// An entry is the mask at byte 0, the value at 8 and the offset at 16, in a 24-byte stride. The
// index is not limited to the list's room.
void override_entry(uint32_t i, uint64_t mask, uint64_t value, uint32_t offset) {
    uint8_t* e = vrez_host.second + kVrezOverrideList + 24 * i;
    memcpy(e, &mask, 8);
    memcpy(e + 8, &value, 8);
    memcpy(e + 16, &offset, 4);
}

class InitSequence : public PartFixture {
protected:
    void SetUp() override {
        PartFixture::SetUp();
        s_gpu = &board.gpu();
    }
};

// Takes the log by value and keeps the order of what remains, so comparing the result with another
// log checks the sequence too.
std::vector<Write> without(std::vector<Write> log, std::initializer_list<uint64_t> offsets) {
    std::erase_if(log,
                  [&](const Write& w) { return std::find(offsets.begin(), offsets.end(), w.offset) != offsets.end(); });
    return log;
}

TEST_F(InitSequence, BuildsBAndCLeaveOutTheirWritesAndNothingElse) {
    static std::vector<Write> logs[3];
    run_fw([] {
        // Both words must be nonzero, since the tail skips 0x11008 when 0x418 is 0, and 0x15008
        // gets both low bits only when both are set.
        config_word(0x414, 1);
        config_word(0x418, 1);
        const vrez_build_variant* builds[3] = {&vrez_variant_a, &vrez_variant_b, &vrez_variant_c};
        for (int i = 0; i < 3; ++i) {
            s_gpu->log_writes(true);
            vrezInitSequenceRun(*builds[i]);
            logs[i] = s_gpu->write_log();
            s_gpu->log_writes(false);
        }
    });
    auto count = [](const std::vector<Write>& log, uint64_t offset) {
        return std::count_if(log.begin(), log.end(), [&](const Write& w) { return w.offset == offset; });
    };
    EXPECT_EQ(count(logs[0], 0x10258), 1);
    EXPECT_EQ(count(logs[0], 0x11008), 1);
    EXPECT_EQ(count(logs[0], 0x15008), 1);
    EXPECT_EQ(count(logs[1], 0x10258), 0);
    EXPECT_EQ(count(logs[2], 0x11008) + count(logs[2], 0x15008), 0);
    EXPECT_EQ(without(logs[0], {0x10258}), logs[1]);
    EXPECT_EQ(without(logs[0], {0x11008, 0x15008}), logs[2]);
    // The third build ran last without writing 0x15008, so the value seen here was left by the
    // runs before it.
    EXPECT_EQ(board.gpu().get64(0x15008) & 3, 3u);
    EXPECT_EQ(board.gpu().get64(0x1110), 0x100u);  // the tail's own writes are there
}

TEST_F(InitSequence, RecordTypesAndTheOverrideListWinningLast) {
    // The upper half is preset so that a 32-bit record can be seen to leave it alone.
    board.gpu().set64(0x20000, 0xAAAAAAAA00000000ull);
    run_fw([] {
        vrez_init_record* r = list();
        r[0] = {0x1111111122222222ull, 0x20000, 0, 1, 0};  // low half only
        r[1] = {0x1234, 0x20008, 64, 3, 0};                // shift 64 counts as 0
        // The shift goes right: 0xF0F0 by 4 gives 0xF0F.
        r[2] = {0xF0F0, 0x20010, 4, 3, 0};
        r[3] = {0x5555555555555555ull, 0x1110, 0, 2, 0};  // the tail writes 0x1110 after it
        r[4] = {0, 0, 0, 0, 0};
        override_entry(0, 0xFF00, 0xAB00, 0x1110);  // and the override after the tail
        *vrezSecondField<uint32_t>(kVrezOverrideCount) = 1;
        vrezInitSequenceRun(vrez_variant_a);
    });
    EXPECT_EQ(board.gpu().get64(0x20000), 0xAAAAAAAA22222222ull);
    EXPECT_EQ(board.gpu().get64(0x20008), 0x1234u);
    EXPECT_EQ(board.gpu().get64(0x20010), 0xF0Fu);
    // The tail left 0x100, which lies inside the mask 0xFF00, so the override replaces it: (0x100
    // & ~0xFF00) | 0xAB00 = 0xAB00.
    EXPECT_EQ(board.gpu().get64(0x1110), 0xAB00u);
}

// A malformed list ends with a log record; the tail still runs.
TEST_F(InitSequence, MalformedListsEndLoggedAndTheOverrideCountIsBounded) {
    run_fw([] {
        vrez_init_record* r = list();
        // A good record ahead of the bad one must still take effect; it is checked as 7 below.
        r[0] = {7, 0x20000, 0, 2, 0};
        r[1] = {0, 0, 0, 9, 0};
        vrezInitSequenceRun(vrez_variant_a);
        // Two records at the window's very end: the third lies outside.
        r = list(gh::kWindowBytes - 48);
        r[0] = {8, 0x20008, 0, 2, 0};
        r[1] = {8, 0x20008, 0, 2, 0};
        // Entry 16 starts at 0xAAC0 + 24 * 16 = 0xAC40, which is the count word itself, so the
        // count has to be stored after this loop.
        for (uint32_t i = 0; i < 17; ++i) override_entry(i, ~0ull, 0x40 + i, 0x20100 + 8 * i);
        *vrezSecondField<uint32_t>(kVrezOverrideCount) = 17;
        vrezInitSequenceRun(vrez_variant_a);
    });
    std::vector<std::string> lines = log();
    auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("VrezAInitSequence unknown seq type 9"));
    EXPECT_TRUE(has("record 2 outside host memory"));
    EXPECT_TRUE(has("count 17 beyond 16 entries"));
    EXPECT_EQ(board.gpu().get64(0x20000), 7u);
    EXPECT_EQ(board.gpu().get64(0x20008), 8u);
    // Entry 15 is the last with room, and its value is 0x40 + 15 = 0x4F.
    EXPECT_EQ(board.gpu().get64(0x20100 + 8 * 15), 0x4Fu);
    EXPECT_EQ(board.gpu().get64(0x20100 + 8 * 16), 0u);  // the 17th has no room
    EXPECT_EQ(board.gpu().get64(0x1110), 0x100u);
}

}  // namespace
