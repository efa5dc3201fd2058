// The display register-DMA engine model: packets read from DRAM, kicks,
// the completion counter and interrupt, malformed packets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/devices/glazon_display_regs.h"

namespace {

using sim::GlazonDisplayRegisters;

constexpr uint64_t kBase = 0x230000000ull;
constexpr uint64_t kEngine = GlazonDisplayRegisters::kRegisterDmaOffset;
constexpr uint64_t kBuffer = 0x10000;  // command buffer in DRAM
constexpr uint64_t kRing = 0x40000;    // register-value ring in DRAM

// Members are built in declaration order, so `regs_` stays last: it takes `clock_` and `dram_`,
// and its callback writes `line_`.
class RegisterDma : public ::testing::Test {
protected:
    RegisterDma()
        : regs_(
              clock_, dram_, kBase, [this](bool level) { line_ = level; }, nullptr) {}

    void put(uint64_t address, const std::vector<uint32_t>& words) {
        std::memcpy(dram_.host(address, 4 * words.size()), words.data(), 4 * words.size());
    }
    void reg(uint64_t offset, uint32_t value) { regs_.write(kEngine + offset, 4, value); }
    uint32_t reg(uint64_t offset) { return uint32_t(regs_.read(kEngine + offset, 4)); }
    // The write to 0x54 goes last because it starts the command, with the address already in 0x50
    // (upper bits) and 0x4C (low 32). The length in words sits from bit 8 up, so 7 words give
    // 0x711.
    void kick(uint64_t address, uint32_t words) {
        reg(0x50, uint32_t(address >> 32) & 0x3FF);
        reg(0x4C, uint32_t(address));
        reg(0x54, (words << 8 & 0x3FFFFF00) | 0x11);
    }
    // The completion count is six bits wide, 16 to 21; bit 31 of the same register is the busy
    // flag.
    uint32_t counter() { return reg(0x0C) >> 16 & 63; }

    sim::Clock clock_{24000000};
    sim::Dram dram_{1 << 20};
    bool line_ = false;
    GlazonDisplayRegisters regs_;
};

TEST_F(RegisterDma, DirectPacketsWriteThroughTheirBaseEntry) {
    reg(0x08, 0x1F);
    // An entry holds the 256 KiB page number from bit 14 up: 0x230040000 >> 18 is 0x8C01, stored
    // as 0x23004000.
    reg(0x24 + 4 * 1, uint32_t((kBase + 0x40000) >> 18) << 14);  // entry 1: the space's second 256 KiB
    // Entry 1, address bits 2-17 0x100, three values, incrementing; then entry
    // 1 again, one register written twice (no increment).
    put(kBuffer, {1u << 30 | 2u << 18 | 0x100 | 1, 0xA, 0xB, 0xC, 1u << 30 | 1u << 18 | 0x200, 0xD, 0xE});
    // The count field holds one less than the number of values, so 2 announces three and 1
    // announces two. With their two headers that makes the 7 words kicked. The second packet
    // leaves bit 0 clear, so 0xD and then 0xE go to 0x200 and the later one stays, though both
    // count among the five writes performed.
    kick(kBuffer, 7);
    EXPECT_EQ(regs_.word(0x40100), 0xAu);
    EXPECT_EQ(regs_.word(0x40104), 0xBu);
    EXPECT_EQ(regs_.word(0x40108), 0xCu);
    EXPECT_EQ(regs_.word(0x40200), 0xEu);
    EXPECT_EQ(regs_.engine().performed().size(), 5u);
    EXPECT_EQ(counter(), 1u);
    EXPECT_EQ(reg(0x04), 1u);
    EXPECT_TRUE(line_);
    // Writing the status bit back clears it, and the interrupt line falls with it.
    reg(0x04, 1);
    EXPECT_FALSE(line_);
}

TEST_F(RegisterDma, RegisterValuePacketsTakeTheirValuesFromTheRing) {
    put(kRing, {0x11, 0x22});
    uint32_t target = 0x800;  // an offset into the register space
    // Both addresses are split across words. The ring's low byte goes in the top of the first word
    // and the rest, 0x400, in the second; the target's low four bits go in the top of the second
    // and the rest, 0x80, in the third. The closing 8 covers the two ring values at four bytes
    // each.
    put(kBuffer,
        {0x0002C007 | (uint32_t(kRing) & 0xFF) << 24, uint32_t(kRing) >> 8 | (target & 0xF) << 28, target >> 4, 8});
    kick(kBuffer, 4);
    EXPECT_EQ(regs_.word(0x800), 0x11u);
    EXPECT_EQ(regs_.word(0x804), 0x22u);
}

TEST_F(RegisterDma, AJumpContinuesAtTheBufferStartAndEndsTheCommand) {
    put(kBuffer, {0 << 18 | 0x10 | 1, 0x5});        // at the start: one write
    put(kBuffer + 0x100, {0 << 18 | 0x20 | 1, 0x6,  // the command's own packet, then the jump
                          2u << 4 | 3, uint32_t(kBuffer)});
    reg(0x24, uint32_t(kBase >> 18) << 14);
    // The four words are the command's own packet and the jump. The two words jumped to are
    // counted by the jump itself, and the whole still completes as one command.
    kick(kBuffer + 0x100, 4);
    EXPECT_EQ(regs_.word(0x20), 0x6u);
    EXPECT_EQ(regs_.word(0x10), 0x5u);
    EXPECT_EQ(counter(), 1u);
}

TEST_F(RegisterDma, MalformedPacketsStopTheCommandWithTheirStatus) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        uint32_t kick_words;
        uint32_t status;
    } cases[] = {
        {"values past the command", {3u << 18 | 0x10 | 1, 1, 2}, 3, 0x2},
        {"unknown form", {0x6}, 1, 0x2},
        {"jump inside the jumped-to words", {2u << 4 | 3, uint32_t(kBuffer)}, 2, 0x2},
        {"outside the space", {0x10, 1}, 2, 0x10},  // entry 0 points past the space
    };
    // The first row's count field of 3 asks for four values where two words remain. In the jump
    // row the target is the jump itself, so it is met again among the jumped-to words. Parse
    // errors give 0x2, an address outside the space 0x10.
    for (const Case& c : cases) {
        // A new register block for each row keeps one row's status from reaching the next. The
        // `kick` helper drives `regs_`, so its three writes are spelled out here.
        GlazonDisplayRegisters regs(clock_, dram_, kBase, nullptr, nullptr);
        auto& engine = regs.engine();
        // The row's label picks the entry, so this string and the table's must stay the same.
        uint32_t entry0 = std::strcmp(c.what, "outside the space") == 0 ? uint32_t(0x400000000ull >> 18) << 14 : 0;
        regs.write(kEngine + 0x24, 4, entry0);
        put(kBuffer, c.words);
        regs.write(kEngine + 0x50, 4, 0);
        regs.write(kEngine + 0x4C, 4, uint32_t(kBuffer));
        regs.write(kEngine + 0x54, 4, c.kick_words << 8 | 0x11);
        EXPECT_EQ(engine.read(0x04), c.status) << c.what;
        EXPECT_EQ(engine.counter(), 0u) << c.what;
    }
}

TEST_F(RegisterDma, HeldCommandsCompleteInOrderAndTheCounterWraps) {
    // With automatic completion off, kicks queue up until `complete` releases them.
    regs_.engine().set_auto_complete(false);
    regs_.engine().set_counter(62);
    put(kBuffer, {0x10, 0x1});
    reg(0x24, uint32_t(kBase >> 18) << 14);
    kick(kBuffer, 2);
    kick(kBuffer, 2);
    kick(kBuffer, 2);
    EXPECT_EQ(reg(0x0C) >> 31, 1u) << "busy while commands wait";
    EXPECT_EQ(regs_.engine().complete(3), 3u);
    EXPECT_EQ(counter(), 1u) << "62 + 3 wraps to 1";
    EXPECT_EQ(reg(0x0C) >> 31, 0u);
    EXPECT_EQ(regs_.engine().kicks().size(), 3u);
}

TEST_F(RegisterDma, ResetsReadBusyBrieflyAndTheVersionIsTheTests) {
    regs_.engine().set_version(0x20001);
    EXPECT_EQ(reg(0xB4), 0x20001u);
    // Each read of 0x0C uses up one of the two busy reads, so an extra read here, `counter()`
    // included, would shift the expectations below.
    reg(0x54, 7);
    EXPECT_EQ(reg(0x0C) >> 31, 1u);
    EXPECT_EQ(reg(0x0C) >> 31, 1u);
    EXPECT_EQ(reg(0x0C) >> 31, 0u);
    EXPECT_TRUE(regs_.engine().kicks().empty()) << "7 is no command";
    regs_.write(0x2000, 4, 0x77);
    EXPECT_EQ(regs_.read(0x2000, 4), 0x77u);
}

}  // namespace
