// The coprocessor control block through its method table, against the
// control-block model and the core's system registers: tunables chosen by
// chip revision (never a block marked 0xFFFFFFFF), malformed tunables,
// controls A and B around power-down states, and the chip variants'
// registers and fault record.
#include <cstring>

#include "dev/tests/chip_test_util.h"
#include "dev/tyxo.h"
#include "dev/tyxo_internal.h"
#include "sim/core/sysregs.h"
#include "startup/image.h"

namespace chip_test {
namespace {

constexpr uint32_t kControlA = sim::sysreg(3, 7, 15, 4, 0);
constexpr uint32_t kControlB = sim::sysreg(3, 5, 15, 7, 0);
constexpr uint64_t kAccessControl = sim::TyxoBlock::kAccessControl;
constexpr uint64_t kBlocked = sim::TyxoBlock::kAccessBlocked;

_ziv_device* tyxo() { return ZIV_dev_tyxo; }
ziv_status_t control(uint32_t op, uint64_t argument, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(tyxo(), op, argument, out);
}
void set(unsigned slot, uint64_t value) { ZIV_DEVICE_METHOD(tyxo(), slot, ziv_tyxo_set_t)(tyxo(), value); }
uint64_t get(unsigned slot) { return ZIV_DEVICE_METHOD(tyxo(), slot, ziv_tyxo_get_t)(tyxo()); }

ziv_status_t start_tyxo() {
    _ziv_tyxo_install();
    return control(ZIV_DEV_START, 0);
}

// Tunables blocks as the host writes them.
struct Entry {
    uint32_t offset;
    // The mask selects the bits to clear and the value is then ORed in: 0xABCD with mask 0xFF and
    // value 0x12 becomes 0xAB12. A mask of 0 only adds bits.
    uint64_t mask, value;
};
// Builds an eight-byte header (1, the width flag, the entry count, 0, then the revision) followed
// by entries of 12 bytes, or 20 when wide. A count of -1 takes the real number of entries; another
// value lets the header claim more than follow.
std::vector<uint8_t> block(bool wide, uint32_t revision, const std::vector<Entry>& entries, int count = -1) {
    std::vector<uint8_t> out = {1, uint8_t(wide ? 1 : 0), uint8_t(count < 0 ? entries.size() : count), 0};
    auto put = [&out](uint64_t v, unsigned bytes) {
        // Low byte first, whatever the host's own byte order.
        for (unsigned i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put(revision, 4);
    for (const Entry& e : entries) {
        put(e.offset, 4);
        put(e.mask, wide ? 8 : 4);
        put(e.value, wide ? 8 : 4);
    }
    return out;
}
// Blocks lie back to back without padding, so a reader finds the next one only through the width
// and count of the one before.
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> blocks) {
    std::vector<uint8_t> out;
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

struct Write {
    uint64_t offset;
    unsigned width;
    uint64_t value;
    // Lets whole write lists be compared, and single writes be counted, by value.
    bool operator==(const Write&) const = default;
};

// Keeps the order of the writes. Access-control writes are dropped because start and the power
// states make them too; a restored wrapper control word still shows up here.
std::vector<Write> tunable_writes(const sim::TyxoBlock& block) {
    std::vector<Write> out;
    for (const auto& a : block.writes())
        if (a.offset != kAccessControl) out.push_back({a.offset, a.width, a.value});
    return out;
}

class Tyxo : public Fixture {
protected:
    sim::TyxoBlock& model() { return h.board().tyxo(); }
    uint64_t sysreg(uint32_t r) { return h.soc().cpu(0).regs().get(r); }
};

struct TunablesCase {
    const char* what;
    // Signed and 64 bits wide so that 0xFFFFFFFF, a value really written to the record, stays
    // distinct from -1, which leaves the record untouched.
    int64_t chip_revision;         // -1: the link-time "unknown"
    std::vector<uint8_t> section;  // empty: the image's own block
    std::vector<Write> expected;
};

// One fresh boot per case, with its own chip revision record.
TEST(TyxoTunables, ApplyTheHighestRevisionUpToTheChipsAndNeverTheNeverBlock) {
    // Each width picks its own block: the highest revision not above the chip's, or not above 255
    // when the chip's is unknown. In the all-ones case 0x102 is misaligned and 0x400000 lies
    // outside, so both are skipped; 0x80000104 loses its high bit and writes 0x104; 0xFFFFFFFF
    // ends the list before 0x10C.
    const std::vector<TunablesCase> cases = {
        {"the image's own block is marked never", -1, {}, {}},
        {"revisions 2 and 5 on a chip of revision 4",
         4,
         join({block(true, 2, {{0x1000, 0xFF, 0x12}}), block(true, 5, {{0x2000, 0xFF, 0x34}})}),
         {{0x1000, 8, 0xAB12}}},
        {"an unknown chip revision limits at 255; never and 300 are skipped",
         -1,
         join({block(true, 5, {{0x2000, 0xFF, 0x34}}), block(true, 0xFFFFFFFF, {{0x3000, 0, 1}}),
               block(true, 300, {{0x3008, 0, 1}})}),
         {{0x2000, 8, 0x34}}},
        {"a chip revision of 0xFFFFFFFF counts as missing",
         0xFFFFFFFF,
         join({block(false, 255, {{0x100, 0, 7}}), block(false, 0xFFFFFFFF, {{0x104, 0, 7}})}),
         {{0x100, 4, 7}}},
        {"the first of equal revisions wins",
         3,
         join({block(false, 3, {{0x100, 0, 1}}), block(false, 3, {{0x104, 0, 2}})}),
         {{0x100, 4, 1}}},
        {"the 32-bit block is applied before the 64-bit block",
         1,
         join({block(true, 1, {{0x2008, 0, 0x5}}), block(false, 0, {{0x108, 0xF, 0x3}})}),
         {{0x108, 4, 0xA3}, {0x2008, 8, 0x5}}},
        {"all-ones ends a block; outside, misaligned and high offset bits",
         1,
         block(false, 1, {{0x102, 0, 1}, {0x400000, 0, 1}, {0x80000104, 0, 0x9}, {0xFFFFFFFF, 0, 1}, {0x10C, 0, 1}}),
         {{0x104, 4, 0x9}}},
        {"a block running past the region is not used",
         1,
         join({block(false, 1, {{0x100, 0, 1}}), block(true, 2, {{0x2000, 0, 1}}, 24)}),
         {{0x100, 4, 1}}},
    };
    for (const TunablesCase& c : cases) {
        SCOPED_TRACE(c.what);
        ziv_test::KernelHarness local;
        g_board = &local.board();
        // Non-zero contents show that bits outside the mask survive: 0xABCD ends as 0xAB12, and
        // 0xA0 as 0xA3.
        local.board().tyxo().poke(0x1000, 0xABCD);
        local.board().tyxo().poke(0x108, 0xA0, 4);
        // Patched before boot so that the kernel comes up with this revision already in its
        // record.
        if (c.chip_revision >= 0) {
            ASSERT_TRUE(local.loader().patch_le("SOCR", uint64_t(c.chip_revision), 4));
        }
        // Statics, since the boot lambda captures nothing. The section is assigned anew for every
        // case because a static initializer would run only once.
        static std::vector<uint8_t> section;
        static ziv_status_t started;
        section = c.section;
        local.boot([] {
            ziv_test::become_thread("init", 30);
            // An empty section leaves the image's own block in place. Otherwise the region is
            // cleared first, so nothing of that block remains behind a shorter section.
            if (!section.empty()) {
                memset(_ziv_platform_tyxo_tunables_block, 0, ZIV_TUNABLES_BYTES);
                memcpy(_ziv_platform_tyxo_tunables_block, section.data(), section.size());
            }
            // Drops writes logged during boot, leaving only those made by the start below.
            board().tyxo().clear_log();
            started = start_tyxo();
            ziv_test::park();
        });
        local.run_until_idle();
        ASSERT_FALSE(local.halted()) << local.halt_message();
        EXPECT_EQ(started, ZIV_ST_OK);
        // Compares offset, width, value and order, so an extra write or a swapped pair fails as
        // well.
        EXPECT_EQ(tunable_writes(local.board().tyxo()), c.expected);
    }
    // The last harness is gone by now, and the pointer must not outlive it.
    g_board = nullptr;
}

TEST_F(Tyxo, StartTakesTheControlsAndPowerDownForcesThemUntilResume) {
    // The two low bits stand for unrelated settings: clearing and setting the block bit must carry
    // them through to the final line of the log.
    model().poke(kAccessControl, kBlocked | 0x3);
    model().poke(sim::TyxoBlock::kWrapperControl, 0x55, 4);
    run([] {
        sim::TyxoBlock& m = board().tyxo();
        ziv_status_t started = start_tyxo();
        note("start " + std::to_string(started) + ", blocked " + std::to_string(!!(m.peek(kAccessControl) & kBlocked)));
        note("A " + std::to_string(get(ZIV_TYXO_GET_CONTROL_A)) + ", B " + std::to_string(get(ZIV_TYXO_GET_CONTROL_B)));
        set(ZIV_TYXO_SET_CONTROLS, 0x1234);
        set(ZIV_TYXO_SET_CONTROL_B, 0x77);
        control(ZIV_DEV_HIBERNATE, 10);  // keeps power: nothing changes
        note("after 10: A " + std::to_string(get(ZIV_TYXO_GET_CONTROL_A)) + ", blocked " +
             std::to_string(!!(m.peek(kAccessControl) & kBlocked)));
        control(ZIV_DEV_HIBERNATE, 3);
        // These two figures are comparison results, so 1 means that the control reads all ones. In
        // the start and resume lines the same labels show register values.
        note("after 3: A " + std::to_string(get(ZIV_TYXO_GET_CONTROL_A) == ~0ull) + ", B " +
             std::to_string(get(ZIV_TYXO_GET_CONTROL_B) == ~0ull) + ", blocked " +
             std::to_string(!!(m.peek(kAccessControl) & kBlocked)));
        // With the register zeroed, the 85 (0x55) logged after resume can only come from what the
        // device kept.
        m.poke(sim::TyxoBlock::kWrapperControl, 0, 4);  // lost with the power domain
        control(ZIV_DEV_RESUME, 3);
        note("resume: A " + std::to_string(get(ZIV_TYXO_GET_CONTROL_A)) + ", B " +
             std::to_string(get(ZIV_TYXO_GET_CONTROL_B)) + ", wrapper " +
             std::to_string(get(ZIV_TYXO_GET_WRAPPER_CONTROL)) + ", blocked " +
             std::to_string(!!(m.peek(kAccessControl) & kBlocked)) + ", other bits " +
             std::to_string(m.peek(kAccessControl) & 0x3));
    });
    // Values are logged in decimal: 4660 is 0x1234 and 119 is 0x77. State 10 leaves control A and
    // access as they were, while state 3 forces both controls and blocks access until resume puts
    // the set values back.
    EXPECT_EQ(g_log, (std::vector<std::string>{"start 0, blocked 0", "A 1, B 1", "after 10: A 4660, blocked 0",
                                               "after 3: A 1, B 1, blocked 1",
                                               "resume: A 4660, B 119, wrapper 85, blocked 0, other bits 3"}));
}

TEST_F(Tyxo, ResumeAfterPowerDownReappliesTheTunables) {
    static std::vector<uint8_t> section;
    // Revision 0 is within any chip's limit, so this block applies without patching the chip
    // revision.
    section = block(false, 0, {{0x100, 0xF, 0x1}});
    static size_t after_start, after_resume;
    run([] {
        memset(_ziv_platform_tyxo_tunables_block, 0, ZIV_TUNABLES_BYTES);
        memcpy(_ziv_platform_tyxo_tunables_block, section.data(), section.size());
        board().tyxo().clear_log();
        start_tyxo();
        // The log is not cleared after this point, so the later count includes this first write.
        after_start = tunable_writes(board().tyxo()).size();
        control(ZIV_DEV_HIBERNATE, 2);
        control(ZIV_DEV_RESUME, 2);
        after_resume = tunable_writes(board().tyxo()).size();
    });
    EXPECT_EQ(after_start, 1u);
    EXPECT_GE(after_resume, 3u);  // the tunable again, and the restored wrapper control word
    auto writes = tunable_writes(model());
    // Exactly two: one from start and one from resume. The lower bound above would not notice a
    // tunable applied twice in one go.
    EXPECT_EQ(std::count(writes.begin(), writes.end(), Write{0x100, 4, 0x1}), 2);
}

struct VariantCase {
    uint32_t soc;
    // Zero for a variant without such a bit.
    uint64_t bit;  // the control bit's mask in its register
    uint64_t faults[3];
};

TEST(TyxoVariants, PickTheirControlBitAndFaultRegisters) {
    // Chips 3 and 7 share bit 20 and three fault registers, chip 9 has bit 46 and two fault
    // registers, and the last two chips have neither.
    const std::vector<VariantCase> cases = {
        {3, 1ull << 20, {0xF1, 0xF2, 0xF3}}, {7, 1ull << 20, {0xF1, 0xF2, 0xF3}},
        {9, 1ull << 46, {0xF4, 0xF5, 0}},    {6, 0, {0, 0, 0}},
        {0xFFFFFFFF, 0, {0, 0, 0}},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.soc);
        ziv_test::KernelHarness local;
        g_board = &local.board();
        sim::TyxoBlock& m = local.board().tyxo();
        // Every register gets its own value, so the record shows which one was read. The 0xE
        // values are the error registers common to all variants; 0xF1 to 0xF3 and 0xF4 to 0xF5
        // belong to the two fault layouts.
        const uint64_t presets[][2] = {{0x140008, 0xE1}, {0x140010, 0xE2}, {0x140018, 0xE3}, {0x52038, 0xF1},
                                       {0x52058, 0xF2},  {0x52068, 0xF3},  {0x52138, 0xF4},  {0x52158, 0xF5}};
        for (const auto& p : presets) m.poke(p[0], p[1]);
        ASSERT_TRUE(local.loader().patch_le("SOC_", c.soc, 4));
        static uint64_t bit_before, bit_after;
        static ziv_tyxo_fault_record record;
        static uint32_t short_room, full_room;
        static uint8_t crash_data[64];
        local.boot([] {
            ziv_test::become_thread("init", 30);
            start_tyxo();
            bit_before = get(ZIV_TYXO_GET_VARIANT_BIT);
            set(ZIV_TYXO_SET_VARIANT_BIT, 1);
            bit_after = get(ZIV_TYXO_GET_VARIANT_BIT);
            ZIV_DEVICE_METHOD(tyxo(), ZIV_TYXO_GET_FAULT_RECORD, ziv_tyxo_fault_record_t)(tyxo(), &record);
            // One byte short of the 48 the record needs: the writer must answer 0 and not a
            // partial length.
            short_room = ziv_tyxo_crashlog_write(tyxo(), crash_data, 47);
            full_room = ziv_tyxo_crashlog_write(tyxo(), crash_data, 48);
            ziv_test::park();
        });
        local.run_until_idle();
        ASSERT_FALSE(local.halted()) << local.halt_message();
        EXPECT_EQ(bit_before, 0u);
        // Setting the bit on a variant without one has no effect, and it still reads back as 0.
        EXPECT_EQ(bit_after, c.bit ? 1u : 0u);
        // The two candidate registers are ORed, so the sum must be exactly the variant's mask: no
        // stray bit in either, and nothing at all where the mask is 0.
        EXPECT_EQ(m.peek(0x51838) | m.peek(0x51C18), c.bit);
        EXPECT_EQ(record.error[0], 0xE1u);
        EXPECT_EQ(record.error[2], 0xE3u);
        // Fault slots the variant has no register for must read 0, such as the third one on chip
        // 9.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(record.fault[i], c.faults[i]) << i;
        EXPECT_EQ(short_room, 0u);
        EXPECT_EQ(full_room, 48u);
        // The crash log holds the record byte for byte, so a change to the record's layout changes
        // the log as well.
        EXPECT_EQ(memcmp(crash_data, &record, sizeof record), 0);
    }
    g_board = nullptr;
}

}  // namespace
}  // namespace chip_test
