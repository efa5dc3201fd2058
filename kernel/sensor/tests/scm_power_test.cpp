// The block's power and crash log: holds counted per channel, the parent
// driven on the first hold and the last release, an unbalanced release,
// the configuration kept across a power loss, and the 'Cscm' section as
// the host reads it.
#include <cstring>

#include "sensor/tests/scm_test_util.h"
#include "sim/host/crashlog_reader.h"
#include "ziv/crashlog.h"
#include "ziv/interrupts.h"

namespace scm_test {
namespace {

using chip_test::g_log;
using Power = Fixture;

// Joins the parent operations recorded so far with spaces and then empties the list, so a note
// shows what happened since the previous call. An empty result means the parent was not driven in
// between.
std::string parent_ops() {
    std::string out;
    for (const std::string& op : g_parent_ops) out += (out.empty() ? "" : " ") + op;
    g_parent_ops.clear();
    return out;
}

// Reads the control word once, so bit 0 (enable) and bit 4 (status) come from the same moment.
std::string enable_bits() {
    uint32_t control = model().reg(0x000);
    return "enable " + std::to_string(control & 1) + " status " + std::to_string((control >> 4) & 1);
}

// Setting up a ring takes the channel's hold and running the channel adds none, so two channels
// give a wake count of 2. Releasing channel 0 leaves one hold and the block stays on; releasing
// channel 1 switches it off and drives the parent. Channel 1 then holds nothing, so its second
// release ends the run.
TEST_F(Power, ChannelsHoldTheBlockOnceEachAndAnUnbalancedReleaseStops) {
    std::string stop = run_to_stop(
        [] {
            // The parent must be in place before the first set_ring, which takes the first hold
            // and drives it. Domain 7 comes back as the 0x7 in the first and last recorded
            // operations.
            block().parent = &g_parent;
            block().parent_domain = 7;
            block().power_mode = 2;
            control(ZIV_DEV_START);
            set_ring(0, kRingA, 16);
            note("first hold: " + parent_ops() + ", " + enable_bits());
            run_channel(0, 1);  // the ring set-up already holds it
            set_ring(1, kRingB, 16);
            note("wake count " + std::to_string(block()._wake_count) + ", parent " + parent_ops());
            release(0);
            note("one release: " + enable_bits() + ", parent " + parent_ops());
            release(1);
            note("last release: " + enable_bits() + ", parent " + parent_ops());
            release(1);
            note("not reached");
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "first hold: 5/0x7 3/0x10, enable 1 status 1",
                         "wake count 2, parent ",
                         "one release: enable 1 status 1, parent ",
                         "last release: enable 0 status 0, parent 4/0x7",
                     }));
    // Two fragments are looked for instead of the whole text, so the rest of the stop message may
    // change.
    EXPECT_NE(stop.find("scm_common:"), std::string::npos) << stop;
    EXPECT_NE(stop.find("\tchannel_state->power_enabled"), std::string::npos) << stop;
}

TEST_F(Power, ResumeRestoresTheConfigurationTheBlockLost) {
    run(
        [] {
            control(ZIV_DEV_START);
            set_ring(0, kRingA, 16);
            // This write goes over the bus and not through a driver method, so the value can
            // survive the power loss only if it is read back from the register.
            chip_test::board().soc().bus().write(sim::SensorController::kBlockAddresses[0] + 0x00C, 4, 0xC0FFEE);
            uint32_t control_word = model().reg(0x000);
            // Bit 29 is added to the word just read, which keeps the enable bit that the ring's
            // hold had set.
            chip_test::board().soc().bus().write(sim::SensorController::kBlockAddresses[0], 4,
                                                 control_word | (1u << 29));
            control(ZIV_DEV_HIBERNATE, 16);
            model().lose_power();
            // The zeros noted here show that the model really forgot its registers, so the values
            // seen after the resume were written back.
            note("lost: config " + hex(model().reg(0x00C)) + ", " + enable_bits());
            control(ZIV_DEV_RESUME, 16);
            note("resumed: config " + hex(model().reg(0x00C)) + ", mode bit " +
                 std::to_string((model().reg(0x000) >> 29) & 1) + ", " + enable_bits());
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"lost: config 0x0, enable 0 status 0",
                                               "resumed: config 0xc0ffee, mode bit 1, enable 1 status 1"}));
}

alignas(16) uint8_t g_crash_buffer[8192];

// A section log that cannot be read fails the test with the reader's own message, but the log is
// still returned and the caller goes on.
sim::Crashlog decode() {
    sim::Crashlog log;
    std::string error;
    EXPECT_TRUE(
        sim::read_crashlog(std::vector<uint8_t>(g_crash_buffer, g_crash_buffer + sizeof g_crash_buffer), &log, &error))
        << error;
    return log;
}

// Copies the bytes, so the offset needs no alignment. The caller must keep offset + 4 within the
// data.
uint32_t word_at(const std::vector<uint8_t>& data, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, data.data() + offset, 4);
    return v;
}

class CrashLog : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // The buffer is shared by the tests of this fixture, so it is cleared to keep one test
        // from decoding the sections of another.
        std::memset(g_crash_buffer, 0, sizeof g_crash_buffer);
    }
};

TEST_F(CrashLog, SectionNamesTheBlockByAddressAndDumpsItsRegisters) {
    run_to_stop([] {
        ZIV_crashlog_set_buffer(g_crash_buffer, sizeof g_crash_buffer);
        control(ZIV_DEV_START);
        note("register " + hex(_ziv_scm_register_crashlog(dev())));
        set_ring(1, kRingB, 32);
        ZIV_abort("stop");
    });
    sim::Crashlog log = decode();
    const sim::CrashlogSection* section = log.find("Cscm");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->flags, 0x101u);
    const std::vector<uint8_t>& d = section->data;
    // 856 bytes are a header of 36, the global block of 52 and eight channel blocks of 96 each.
    ASSERT_GE(d.size(), 856u);
    // The device by its firmware address (its link address in the image).
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(d.data()), strnlen(reinterpret_cast<const char*>(d.data()), 16)),
        ziv_test::firmware_pointer_text(&ZIV_dev_scm_0).substr(0, 16));
    EXPECT_EQ(word_at(d, 16), 8u);      // channel blocks
    EXPECT_EQ(word_at(d, 20), 0x34u);   // global block
    EXPECT_EQ(word_at(d, 24), 0x60u);   // one channel block
    EXPECT_EQ(word_at(d, 28), 0u);      // error channel register
    EXPECT_EQ(word_at(d, 32), 2u);      // complete, no error channel
    EXPECT_EQ(word_at(d, 36) & 1, 1u);  // global control: enabled
    // Channel 1 follows the header, the global block and channel 0: 36 + 52 + 96 = 184.
    size_t channel1 = 36 + 0x34 + 0x60;
    EXPECT_EQ(word_at(d, channel1 + 0x2C), uint32_t(kRingB));
    EXPECT_EQ(word_at(d, channel1 + 0x34), 32u);
    EXPECT_EQ(word_at(d, channel1 + 0x5C), 32u);
}

TEST_F(CrashLog, NamedBlockWithAnErrorAndAnUnpoweredBlock) {
    run_to_stop([] {
        ZIV_crashlog_set_buffer(g_crash_buffer, sizeof g_crash_buffer);
        block().name = "sensor-hub-scm-block";  // cut to 16 bytes
        control(ZIV_DEV_START);
        // The second block is started but no channel of it takes a hold, so it stays without power
        // and the section count below must be 1.
        ZIV_DEVICE_CONTROL(&ZIV_dev_scm_1.base, ZIV_DEV_START, 0, nullptr);
        _ziv_scm_register_crashlog(dev());
        _ziv_scm_register_crashlog(&ZIV_dev_scm_1.base);  // never powered: no section
        set_ring(0, kRingA, 16);
        ZIV_interrupt_disable(block().interrupt);  // the error stays flagged for the log
        model().inject_error(3);
        ZIV_abort("stop");
    });
    sim::Crashlog log = decode();
    int sections = 0;
    for (const auto& s : log.sections) sections += s.tag_text == "Cscm";
    EXPECT_EQ(sections, 1);
    const std::vector<uint8_t>& d = log.find("Cscm")->data;
    // The name fills all 16 bytes and leaves no room for a terminator, so exactly 16 characters
    // are compared.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()), 16), "sensor-hub-scm-b");
    // The top bit is set and the low bits carry the injected channel, 3.
    EXPECT_EQ(word_at(d, 28), 0x80000003u);
    EXPECT_EQ(word_at(d, 32), 0u);
}

}  // namespace
}  // namespace scm_test
