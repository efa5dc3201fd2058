// The register sampler: program checks, field arithmetic and records, and
// slots sampling the scriptable registers of the window.
#include <cstring>
#include <map>

#include "powermgmt/core/tests/spmi_master.h"
#include "powermgmt/sampler/fields.h"
#include "powermgmt/sampler/program.h"
#include "powermgmt/sampler/sampler.h"
#include "kernel/power/dev_pmgr.h"
#include "powermgmt/sampler/slots.h"
#include "sim/devices/spmi_controller.h"
#include "sim/devices/spmi_target.h"
#include "ziv/spmi.h"
#include "ziv/power.h"
#include "thermal_fixture.h"
#include "ziv/thread.h"

namespace sampler_test {
namespace {

using namespace sampler;
using thermal_test::g_ktr;

// Packs a field's flags word: operation in bits 0-2, shift from bit 3, source width from bit 9,
// output width from bit 16. flags(4, 16, 32, 32) is 4 + 0x80 + 0x4000 + 0x200000 = 0x204084.
// Whatever lies higher, such as the decimal bit and the exponent, comes in through extra.
constexpr uint32_t flags(uint32_t op, uint32_t shift, uint32_t width, uint32_t out_width, uint32_t extra = 0) {
    return op | (shift << 3) | (width << 9) | (out_width << 16) | extra;
}
constexpr uint32_t kDecimal = 1u << 25;
// The shift keeps the low six bits of the two's complement value, so -3 becomes 0x3D in bits
// 26-31, or 0xF4000000.
constexpr uint32_t exponent(int32_t k) { return uint32_t(k) << 26; }
// The kind takes the low three bits, which leaves 29 for the address; higher address bits are
// shifted out.
constexpr uint32_t src(uint32_t address, uint32_t kind) { return (address << 3) | kind; }

// A program area as the host lays it out: for each output a block of 8-byte entries, source word
// first and flags word second, and a 64-bit output mask per slot. It starts zeroed, so the entry
// after the last one written ends an output's list.
struct area {
    uint8_t bytes[kProgramBytes] = {};
    void field(uint32_t output, uint32_t i, uint32_t source, uint32_t f) {
        memcpy(bytes + kOutputBytes * output + 8 * i, &source, 4);
        memcpy(bytes + kOutputBytes * output + 8 * i + 4, &f, 4);
    }
    void slot_mask(uint32_t slot, uint64_t mask) { memcpy(bytes + kSlotMaskOffset + 8 * slot, &mask, 8); }
};

TEST(SamplerProgram, BuildsReadListsAndRewritesSources) {
    area a;
    // Slot 1 takes outputs 0 and 2. Output 1 is left out, so the test also covers a gap in the
    // mask, with results still stored under the output's own number.
    a.slot_mask(1, 0b101);
    a.field(0, 0, src(0x40, kReg32), flags(0, 0, 32, 32));
    a.field(0, 1, src(0x80, kReg64Stable), flags(4, 0, 0, 32, 0x8000));
    a.field(2, 0, src(0x90, kReg64), flags(4, 8, 16, 16));
    // The field wants bits 4 to 15, so the read must cover 4 + 12 = 16 bits; that is where the
    // two-byte length expected below comes from.
    a.field(2, 1, src(0x1234, kSpmi), flags(4, 4, 12, 12));
    a.field(2, 2, src(1, kStamp), flags(4, 0, 0, 40, 0x8000));  // a word of 7 or less would end the list
    program p;
    ASSERT_EQ(parse(a.bytes, 1, &p), 0u);
    EXPECT_EQ(p.outputs_mask, 0b101u);
    EXPECT_EQ(p.outputs[0].count, 2u);
    EXPECT_EQ(p.outputs[2].count, 3u);
    EXPECT_EQ(p.lists.reg32[0], 0x40u);
    EXPECT_EQ(p.lists.reg64[0], 0x80u);
    EXPECT_EQ(p.lists.stable[0], 1);
    EXPECT_EQ(p.lists.reg64[1], 0x90u);
    // Output 2's plain register comes second in the shared 64-bit list, so its source word now
    // holds index 1 in place of address 0x90.
    EXPECT_EQ(p.outputs[2].fields[0].source, rewritten(1, kReg64));  // after the stable one
    EXPECT_EQ(p.lists.spmi[0], 0x1234u | (2u << 24));                // 16 bits: two bytes
    EXPECT_EQ(p.lists.count[kStamp], 1u);
}

TEST(SamplerProgram, RefusesFieldsThatLeaveRecordSourceOrArithmetic) {
    // Each case breaks one limit. The first reads up to bit 20 + 20 = 40 of a 32-bit source, the
    // second up to bit 8 + 60 = 68 of a 64-bit one.
    struct {
        const char* what;
        uint32_t source, flags;
    } cases[] = {
        {"32-bit source read past bit 31", src(1, kReg32), flags(0, 20, 20, 20)},
        {"64-bit source read past bit 63", src(1, kReg64), flags(0, 8, 60, 60)},
        {"unknown kind", src(1, 5), flags(0, 0, 8, 8)},
        {"SPMI address beyond 16 bits", src(0x10000, kSpmi), flags(0, 0, 8, 8)},
        {"decimal exponent 20 overflows", src(1, kReg32), flags(1, 0, 32, 32, kDecimal | exponent(20))},
        {"decimal exponent -11", src(1, kReg32), flags(1, 0, 32, 32, kDecimal | exponent(-11))},
    };
    for (auto& c : cases) {
        // A fresh area for each case keeps the field under test the only one in the program.
        area a;
        a.slot_mask(0, 1);
        a.field(0, 0, c.source, c.flags);
        program p;
        EXPECT_NE(parse(a.bytes, 0, &p), 0u) << c.what;
    }
    area wide;  // three 48-bit fields need 144 bits
    wide.slot_mask(0, 1);
    for (uint32_t i = 0; i < 3; ++i) wide.field(0, i, src(1 + i, kReg64), flags(4, 0, 48, 48));
    program p;
    EXPECT_NE(parse(wide.bytes, 0, &p), 0u);
    // A slot whose mask selects no output is refused too, so a zeroed area can't start a slot.
    area empty;
    EXPECT_NE(parse(empty.bytes, 0, &p), 0u);
    area ok;  // -10 is the deepest division
    ok.slot_mask(0, 1);
    ok.field(0, 0, src(1, kReg32), flags(1, 0, 32, 32, kDecimal | exponent(-10)));
    EXPECT_EQ(parse(ok.bytes, 0, &p), 0u);
}

TEST(SamplerFields, OperationsScaleDeltasOverTheInterval) {
    const uint64_t second = kTicksPerSecond;
    // The interval d is in ticks. For the rate, 3000 - 1000 = 2000 over half a second gives 4000
    // per second; exponent -3 then divides by 1000 to give 4, decimal 2 multiplies by 100 to give
    // 400000, and binary -2 divides by 4 to give 1000. The percentage is 12 * 100 / 48 = 25. The
    // 16-bit counter goes from 0xFFFB through zero to 5, which is 10 steps modulo 65536. A zero
    // interval must give 0 instead of dividing by it.
    struct {
        const char* what;
        uint32_t flags;
        uint64_t now, previous, d, expected;
    } cases[] = {
        {"as read", flags(4, 4, 8, 8), 0xABC, 0, second, 0xAB},
        {"op 0 value", flags(0, 0, 32, 32), 70, 50, second, 70},
        {"op 0 raw mode 1", flags(0, 0, 32, 32, 1u << 23), 70, 50, second, 20},
        {"op 1 rate", flags(1, 0, 32, 32), 3000, 1000, second / 2, 4000},
        {"op 1 decimal -3", flags(1, 0, 32, 32, kDecimal | exponent(-3)), 3000, 1000, second / 2, 4},
        {"op 1 decimal 2", flags(1, 0, 32, 32, kDecimal | exponent(2)), 3000, 1000, second / 2, 400000},
        {"op 1 shift -2", flags(1, 0, 32, 32, exponent(-2)), 3000, 1000, second / 2, 1000},
        {"op 2 percent", flags(2, 0, 32, 32), 12, 0, 48, 25},
        {"op 3", flags(3, 0, 32, 32), 64, 0, 4687500, 1},
        {"wrapped 16-bit counter", flags(0, 0, 16, 16, 1u << 23), 5, 0xFFFB, second, 10},
        {"rate over no time", flags(1, 0, 32, 32), 10, 0, 0, 0},
    };
    // The false argument is what build passes for a 32-bit register source.
    for (auto& c : cases) EXPECT_EQ(field_value(c.flags, false, c.now, c.previous, c.d), c.expected) << c.what;
}

TEST(SamplerFields, FieldsStraddleTheHalvesAndStopAtBit128) {
    record r{0, 0};
    uint32_t at = place(r, 0, 0xFFFFFFFFFFFFFFFull, 60, false);  // 60 bits
    // Four of the 24 bits still fit in the low half: the lowest digit F lands in bits 60-63, and
    // 0xABCDE starts the high half. The all-ones value before it must have been cut to 60 bits, or
    // it would have spilled into this field.
    at = place(r, at, 0xABCDEFull, 24, false);                   // bits 60-83
    EXPECT_EQ(at, 84u);
    EXPECT_EQ(r.lo, 0xFFFFFFFFFFFFFFFull | (0xFull << 60));
    EXPECT_EQ(r.hi, 0xABCDEull);
    record top{0, 0};
    // Bit 120 is bit 56 of the high half, so only eight ones remain of the 64 passed in, and none
    // may wrap round into the low half.
    place(top, 120, ~0ull, 8, true);  // unmasked: the bits past 128 are dropped
    EXPECT_EQ(top.hi, 0xFFull << 56);
    EXPECT_EQ(top.lo, 0u);
}

class Sampler : public thermal_test::Fixture {};

// Tests add register numbers to this: kRegs + 4 is byte 0x10 of the simulated registers and kRegs
// + 8 is byte 0x20.
constexpr uint32_t kRegs = uint32_t(thermal_chip::kSamplerRegsOffset / 4);  // in 4-byte units
// Builds a start message with hold mode 0 and latency off; tests OR in other modes and clear bit
// 29 to turn it into a stop.
constexpr uint64_t start_word(uint32_t slot, uint32_t period) {
    return (5ull << 52) | (1ull << 29) | (uint64_t(slot) << 27) | period;
}

TEST_F(Sampler, SamplesStableRegistersAndTracesOnlyChangedRecords) {
    // Static variables can be used inside the lambda without being captured, and they keep the
    // answers for the checks after run returns.
    static uint64_t answer, stop_answer;
    area a;
    a.slot_mask(0, 0b11);
    a.field(0, 0, src(kRegs + 4, kReg64Stable), flags(4, 16, 32, 32));  // bits 16-47: both halves
    a.field(1, 0, src(kRegs + 8, kReg32), flags(4, 0, 32, 32));
    // src keeps 29 address bits, so the address sampled is 0x1FFFFFFF, at byte offset 0x7FFFFFFC.
    // in_window refuses it and the field reads 0 without a register access.
    a.field(1, 1, src(0x3FFFFFFF, kReg32), flags(4, 0, 32, 32));  // beyond the window: 0
    memcpy(thermal_test::g_buffer + kProgramOffset, a.bytes, sizeof a.bytes);
    auto& regs = models_->sampler_registers();
    regs.set64(0x10, 0x00000001FFFFFFF0ull);
    regs.carry_after_read(0x10, 2, 5);  // the counter carries between the two high reads
    regs.set32(0x20, 0x1234);
    run([] {
        thermal_test::use_recorders();
        pm_sampler_set_window(thermal_chip::kSamplerWindowBase, thermal_chip::kSamplerWindowLength);
        pm_sampler_init();
        answer = pm_sampler_host_message(start_word(0, 5));
        ZIV_scheduler_pause(200);
        stop_answer = pm_sampler_host_message(start_word(0, 0) & ~(1ull << 29));
    });
    EXPECT_EQ(answer, (5ull << 52) | (1ull << 29) | 10);  // 5 microseconds run at 10
    EXPECT_EQ(stop_answer, 5ull << 52);
    std::vector<thermal_test::ktr_entry> out0, out1;
    // The output number sits at bit 16 of the trace code, so output 1 is traced as 0x86b10000.
    for (auto& e : g_ktr) {
        if (e.code == 0x86b00000) out0.push_back(e);
        if (e.code == 0x86b10000) out1.push_back(e);
    }
    ASSERT_EQ(out0.size(), 1u);      // the register does not move after the carry
    // Bits 16-47 of 0x2_00000005 are 0x20000; a high half read before the carry would have given
    // 0x10000.
    EXPECT_EQ(out0[0].a, 0x20000u);  // 0x2_00000005, not the torn 0x1_00000005
    EXPECT_EQ(out0[0].b, 0u);
    ASSERT_EQ(out1.size(), 1u);
    EXPECT_EQ(out1[0].a, 0x1234u);
    // The second word holds bits 32-63 of the record, where the field from beyond the window was
    // placed.
    EXPECT_EQ(out1[0].b, 0u);
}

TEST_F(Sampler, RefusedProgramsAndModesAnswerFailureAndLeaveTheSlotFree) {
    static uint64_t before_init, bad_program, bad_mode, empty_slot;
    area a;
    a.slot_mask(0, 1);
    // Bits 16 to 47 are asked of a 32-bit register, so parse refuses the program.
    a.field(0, 0, src(kRegs, kReg32), flags(0, 16, 32, 32));
    memcpy(thermal_test::g_buffer + kProgramOffset, a.bytes, sizeof a.bytes);
    run([] {
        thermal_test::use_recorders();
        pm_sampler_set_window(thermal_chip::kSamplerWindowBase, thermal_chip::kSamplerWindowLength);
        before_init = pm_sampler_host_message(start_word(0, 100));  // no timers yet
        pm_sampler_init();
        bad_program = pm_sampler_host_message(start_word(0, 100));
        bad_mode = pm_sampler_host_message(start_word(0, 100) | (3ull << 25));
        // The area sets a mask for slot 0 only, so slot 2 has no outputs and is refused for that
        // reason.
        empty_slot = pm_sampler_host_message(start_word(2, 100));
        // Five periods of 100 pass here, time enough for a wrongly armed timer to leave a trace
        // entry.
        ZIV_scheduler_pause(500);
    });
    EXPECT_EQ(before_init & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(bad_program & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(bad_mode & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(empty_slot & 0xFFFFFF, 0xFFFFFFu);
    // The slot number is repeated in the answer even on failure, so the host can tell which start
    // was refused.
    EXPECT_EQ(empty_slot >> 27 & 3, 2u);
    EXPECT_TRUE(g_ktr.empty());
}

TEST_F(Sampler, LowPowerSuspendsSlotsAndGivesTheNapPreventionBack) {
    static uint32_t naps[3];
    static size_t records[3];
    area a;
    a.slot_mask(1, 1);
    a.field(0, 0, src(kRegs, kReg32), flags(4, 0, 32, 32));
    memcpy(thermal_test::g_buffer + kProgramOffset, a.bytes, sizeof a.bytes);
    auto& regs = models_->sampler_registers();
    regs.set32(0, 1);
    run([&regs] {
        thermal_test::use_recorders();
        pm_sampler_set_window(thermal_chip::kSamplerWindowBase, thermal_chip::kSamplerWindowLength);
        pm_sampler_init();
        pm_sampler_host_message(start_word(1, 20));
        ZIV_scheduler_pause(100);
        naps[0] = _ziv_power_state.nap_prevent_count;
        records[0] = thermal_test::count_ktr(0x86b00000);
        sampler::power_change(ZIV_POWER_ON, ZIV_POWER_NAP);
        naps[1] = _ziv_power_state.nap_prevent_count;
        // The value must change while the slot is suspended: a sample taken by mistake would then
        // add a record, and the first one after the return has something new to trace. With the
        // old value no record would be written in either case.
        regs.set32(0, 2);
        ZIV_scheduler_pause(200);
        records[1] = thermal_test::count_ktr(0x86b00000);
        sampler::power_change(ZIV_POWER_NAP, ZIV_POWER_ON);
        naps[2] = _ziv_power_state.nap_prevent_count;
        ZIV_scheduler_pause(100);
        records[2] = thermal_test::count_ktr(0x86b00000);
    });
    EXPECT_EQ(naps[1], naps[0] - 1);
    // The slot takes its prevention back once, so the count returns to what it was before the
    // suspension.
    EXPECT_EQ(naps[2], naps[0]);
    EXPECT_EQ(records[0], 1u);
    EXPECT_EQ(records[1], 1u);  // nothing sampled while suspended
    EXPECT_EQ(records[2], 2u);  // the new value after the return
}

// A power manager that records what the hold modes set: domains' power
// states through slots 3/4, minimum states through 5/6.
struct pmgr_call {
    uint32_t slot, domain;
    uint64_t value;
};
std::vector<pmgr_call> g_pmgr;
ziv_status_t set_state(_ziv_device*, uint32_t domain, uint64_t value) {
    g_pmgr.push_back({ZIV_PMGR_SET_POWER_STATE, domain, value});
    return 0;
}
ziv_status_t set_minimum(_ziv_device*, uint32_t domain, uint64_t value) {
    g_pmgr.push_back({ZIV_PMGR_SET_MINIMUM_STATE, domain, value});
    return 0;
}
// The value differs for each domain, so a state restored to the wrong domain would show up. Reads
// are not recorded; g_pmgr holds only the sets.
ziv_status_t get_state(_ziv_device*, uint32_t domain, uint32_t* out) {
    *out = 10 + domain;  // what each domain was set to before
    return 0;
}
ziv_status_t get_minimum(_ziv_device*, uint32_t domain, uint32_t* out) {
    *out = 7;
    return 0;
}
ziv_method_t g_pmgr_methods[ZIV_PMGR_SLOTS];
_ziv_device g_pmgr_device;

TEST_F(Sampler, HoldModePinsTheDomainsWhileSlotZeroRunsAndRestoresThem) {
    // The list is global, and the checks below count its entries from zero.
    g_pmgr.clear();
    g_pmgr_methods[ZIV_PMGR_SET_POWER_STATE] = ZIV_METHOD(set_state);
    g_pmgr_methods[ZIV_PMGR_GET_POWER_STATE] = ZIV_METHOD(get_state);
    g_pmgr_methods[ZIV_PMGR_SET_MINIMUM_STATE] = ZIV_METHOD(set_minimum);
    g_pmgr_methods[ZIV_PMGR_GET_MINIMUM_STATE] = ZIV_METHOD(get_minimum);
    area a;
    a.slot_mask(0, 1);
    a.field(0, 0, src(kRegs, kReg32), flags(4, 0, 32, 32));
    memcpy(thermal_test::g_buffer + kProgramOffset, a.bytes, sizeof a.bytes);
    static size_t while_running;
    run([] {
        g_pmgr_device.methods = g_pmgr_methods;
        pm_config.power_manager = &g_pmgr_device;
        thermal_test::use_recorders();
        pm_sampler_set_window(thermal_chip::kSamplerWindowBase, thermal_chip::kSamplerWindowLength);
        pm_sampler_init();
        // Mode 2 goes in bits 25-26. The hold is applied inside the start itself, so no pause is
        // needed before counting the calls.
        pm_sampler_host_message(start_word(0, 100) | (2ull << 25));
        while_running = g_pmgr.size();
        pm_sampler_host_message(start_word(0, 0) & ~(1ull << 29));
    });
    ASSERT_EQ(while_running, 4u);
    ASSERT_EQ(g_pmgr.size(), 8u);
    // Slot, domain and value of each call. The start sets four domains in the order configured and
    // the stop restores them in the same order: domain 20 was read as 10 + 20 = 30 and goes back
    // to 30.
    const pmgr_call expected[] = {
        {3, 20, 2},  {3, 21, 2},  {5, 75, 0}, {5, 76, 0},  // mode 2; 75 and 76 through the second interface
        {3, 20, 30}, {3, 21, 31}, {5, 75, 7}, {5, 76, 7},  // restored at the stop
    };
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(g_pmgr[i].slot, expected[i].slot) << i;
        EXPECT_EQ(g_pmgr[i].domain, expected[i].domain) << i;
        EXPECT_EQ(g_pmgr[i].value, expected[i].value) << i;
    }
}

// A device on the SPMI bus with byte registers.
class ByteRegisters : public sim::SpmiTarget {
public:
    // An address that was never written reads as 0, because the map's operator[] inserts a zero
    // entry.
    uint8_t read(uint16_t address) override { return bytes[address]; }
    void write(uint16_t address, uint8_t value) override { bytes[address] = value; }
    std::map<uint16_t, uint8_t> bytes;
};

constexpr uint64_t kSpmiBase = core_chip::kSpmiBase;

TEST_F(Sampler, SpmiSourcesReadSlave15AndLogParityErrors) {
    sim::SpmiController spmi(h.soc().clock());
    spmi.attach(h.soc().bus(), kSpmiBase);
    ByteRegisters pmu;
    // The lower address holds the low byte, so a two-byte read from 0x1234 gives 0xABCD.
    pmu.bytes[0x1234] = 0xCD;
    pmu.bytes[0x1235] = 0xAB;
    pmu.bytes[0x40] = 0x5A;
    spmi.add_target(15, &pmu);
    // The failed read is logged and returns 0, so 0x5A must not appear in bits 16-23 of the
    // record.
    spmi.inject_parity_error(15, 0x40);
    area a;
    a.slot_mask(0, 1);
    a.field(0, 0, src(0x1234, kSpmi), flags(4, 0, 16, 16));
    a.field(0, 1, src(0x40, kSpmi), flags(4, 0, 8, 8));
    memcpy(thermal_test::g_buffer + kProgramOffset, a.bytes, sizeof a.bytes);
    run([] {
        pm_config.spmi = start_spmi_master();
        thermal_test::use_recorders();
        pm_sampler_set_window(thermal_chip::kSamplerWindowBase, thermal_chip::kSamplerWindowLength);
        pm_sampler_init();
        pm_sampler_host_message(start_word(0, 50));
        ZIV_scheduler_pause(40);
    });
    ASSERT_EQ(thermal_test::count_ktr(0x86b00000), 1u);
    EXPECT_EQ(g_ktr[0].a, 0xABCDu);  // the byte with the parity error stays 0
    ASSERT_FALSE(thermal_test::g_log.empty());
    EXPECT_EQ(thermal_test::g_log[0],
              "3 sampler:187 Sampler:sample:SPMI: Ignoring parity error on SPMI long read from id=0xf address=0x40\n");
    // The controller is a local object, so it is taken off the bus before it is destroyed.
    h.soc().bus().unmap(&spmi);
}

}  // namespace
}  // namespace sampler_test
