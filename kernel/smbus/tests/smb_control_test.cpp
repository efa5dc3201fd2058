// SMBus control: start (power state of the domain, programming, refusals),
// power references around transactions and across hibernate and resume,
// the control value, the callback mode's codes, the bus state and the
// crash-log section.
#include <string.h>

#include "sim/host/crashlog_reader.h"
#include "smbus/tests/smb_fixture.h"
#include "ziv/crashlog.h"

namespace smb_test {
namespace {

using sim::SmbusController;

// Passing true to run() writes 0xFF to the domain register before the thread starts, so start
// finds the domain on, programs the controller and keeps one power reference. With the domain off
// the same call also answers 0x0, but with no reference.
TEST_F(Smb, StartOnAPoweredDomainProgramsTheController) {
    run(
        [] {
            note(hex(start()));
            note(std::to_string(dev().power_refs));
        },
        true);
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "1"}));
    EXPECT_EQ(models.ctl->reg(SmbusController::kTiming), 0x44330000u);
    EXPECT_EQ(models.ctl->reg(SmbusController::kTiming + 16), 0x000927C0u);
    EXPECT_EQ(models.ctl->reg(SmbusController::kControl), 0xF04u);
    EXPECT_EQ(models.ctl->reg(SmbusController::kEnable), 0x80000000u);
    // Only bit 27 (kDone) is unmasked outside callback mode, so transaction completion is the one
    // event that interrupts.
    EXPECT_EQ(models.ctl->reg(SmbusController::kMask), 0x8000000u);
}

// The second controller has its own window, line 7 and domain 12.
TEST_F(Smb, SecondControllerUsesItsOwnWindowLineAndDomain) {
    // The fixture builds only the first controller, so this test maps the second itself. Targets
    // are registered by 7-bit address: 0xA0 >> 1 = 0x50.
    models.second = std::make_unique<sim::SmbusController>(h.board().soc().clock(), h.board().intc(), 7);
    models.second->attach(h.board().soc().bus(), 0x24A858000ull);
    models.second->add_target(kRegs >> 1, &models.regs);
    run([] {
        _ziv_device* d = &ZIV_dev_smb_1.base;
        // Not done through start(), which would start the first controller as well.
        ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
        note(hex(ZIV_DEVICE_CONTROL(d, ZIV_DEV_START, 0, nullptr)));
        note(hex(ZIV_DEVICE_METHOD(d, ZIV_SMB_QUICK, ziv_smb_quick_t)(d, kRegs, 0)));
        note(std::to_string(g_m->board->intc().line_masked(7)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0", "1"}));
    // One word carries the whole quick command: 0xA0 | kStart 0x100 | kStop 0x200 = 0x3A0, with
    // the read bit clear.
    EXPECT_EQ(models.second->commands(), (std::vector<uint32_t>{0x3A0}));
    EXPECT_TRUE(models.ctl->commands().empty());
    unsigned domain12 = 0;
    // Domain 11 sits at 0x84000 + 8 * 14, so the next 8-byte step is domain 12.
    for (auto& w : h.board().power_manager().writes()) domain12 += w.first == 0x84000 + 8 * 15;
    EXPECT_EQ(domain12, 2u);  // on for the transaction, off after it
}

TEST_F(Smb, StartOnAnUnpoweredDomainLeavesTheControllerAloneAndRefusesAZeroTimingWord) {
    run([] {
        note(hex(start()));
        note(std::to_string(dev().power_refs));
        dev().timing[2] = 0;
        note(hex(control(ZIV_DEV_START)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0", "0x80000001"}));
    EXPECT_EQ(models.ctl->reg(SmbusController::kEnable), 0u);
}

// Each transaction holds the domain on; hibernate drops the reference taken
// at start, resume takes it again.
TEST_F(Smb, PowerReferencesSwitchTheDomain) {
    static std::vector<uint32_t> requested;
    run(
        [] {
            start();
            // The low four bits hold the requested code: 0xF is on, 0x0 is off.
            auto code = [] { return g_m->board->power_manager().reg(kDomainRegister) & 0xF; };
            auto step = [&](ziv_status_t st) {
                note(hex(st) + " " + std::to_string(dev().power_refs));
                requested.push_back(code());
            };
            requested.push_back(code());
            step(control(ZIV_DEV_HIBERNATE, 16));
            // Automatic power takes the count from 0 to 1 and back before the call returns, so the
            // step records 0 and an off domain although the transaction ran powered.
            step(quick(kRegs, 0));
            step(control(ZIV_DEV_RESUME, 16));
            step(quick(kRegs, 0));
            // Without automatic power, begin takes no reference and answers ZIV_ST_NOT_ACTIVE at a
            // count of zero, so success here depends on the reference from resume.
            dev().auto_power = 0;
            note(hex(quick(kRegs, 0)));  // powered by the resumed reference
        },
        true);
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0 0", "0x0 0", "0x0 1", "0x0 1", "0x0"}));
    // In order: after start, hibernate, quick, resume, quick. The last quick is not recorded.
    EXPECT_EQ(requested, (std::vector<uint32_t>{0xF, 0x0, 0x0, 0xF, 0xF}));
}

TEST_F(Smb, ControlValueResetsTheControllerAndUnknownOperationsAreRefused) {
    run(
        [] {
            start();
            note(hex(control(ZIV_SMB_OP_SET_CONTROL, 0)));
            note(hex(control(ZIV_SMB_OP_SET_CONTROL, 0x7)));
            note(hex(control(ZIV_DEV_STOP)) + " " + hex(control(6)) + " " + hex(control(7)) + " " + hex(control(22)));
            note(hex(control(ZIV_DEV_RESTART)));
        },
        true);
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x80000001", "0x0", "0x0 0x80000003 0x80000003 0x80000003", "0x0"}));
    EXPECT_EQ(models.ctl->reg(SmbusController::kControl), 0xF07u);
    unsigned resets = 0;
    // Power switching writes this register too; bit 31 marks a reset, so only those writes count.
    for (auto& w : h.board().power_manager().writes())
        if (w.first == kDomainRegister && (w.second >> 31)) ++resets;
    EXPECT_EQ(resets, 2u);
}

TEST_F(Smb, RegisterAccessBeforeStartStops) {
    // Calls the harness directly because run() expects that the kernel did not halt, and here the
    // halt is the result wanted.
    h.run_as_thread(
        [] {
            uint8_t a = 0, b = 0;
            bus_state(&a, &b);
        },
        kRunUs);
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("dev_smb:"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("(handle)->rdi_mapped"), std::string::npos) << h.halt_message();
}

// ---- callback mode ----

struct CallbackCase {
    // Status bits raised on the model, and the code the callback must then receive.
    uint32_t bits;
    ziv_status_t code;
};
constexpr CallbackCase kCallbackCases[] = {
    {SmbusController::kStretchTimeout, ZIV_ST_TIMEOUT}, {SmbusController::kDataStuck, ZIV_ST_TIMEOUT},
    {SmbusController::kBusError, ZIV_ST_DEVICE_FAULT},  {SmbusController::kOverrun, ZIV_ST_DEVICE_FAULT},
    {SmbusController::kAddressNak, ZIV_ST_NOT_FOUND},
};

// Global because record_call is a plain function pointer and cannot capture; each test that uses
// it has to clear it first.
std::vector<std::string> g_calls;
void record_call(void* context, ziv_status_t status) {
    // The context must be a terminated string that stays valid while the callback is registered,
    // hence the static array in the test.
    g_calls.push_back(std::string(static_cast<const char*>(context)) + " " + hex(status));
}

TEST_F(Smb, CallbackModeReportsBusEventsWithTheirCodesBetweenTransactions) {
    g_calls.clear();
    static char context[] = "ctx";
    static std::vector<std::string> after;
    run(
        [] {
            start();
            // The function address travels in the 64-bit argument and the context in the pointer
            // that other operations may use for output.
            note(hex(control(ZIV_SMB_OP_SET_CALLBACK, reinterpret_cast<uint64_t>(&record_call), context)));
            // 0x6A00040 leaves out bit 27, so a completion would not interrupt in this mode; that
            // is why begin switches it off before queueing.
            note(hex(g_m->ctl->reg(SmbusController::kMask)));
            for (const CallbackCase& c : kCallbackCases) {
                g_m->ctl->raise_status(c.bits);
                // The handler has to run before the status is read back, or the raised bits would
                // still be there.
                ziv_cpu_poll_interrupts();
                after.push_back(hex(g_m->ctl->reg(SmbusController::kStatus)));
            }
            // A transaction runs with callback mode off and turns it on again.
            uint8_t b = 0;
            note(hex(read_command(kRegs, 0, &b, 1)));
            note(std::to_string(dev().callback_mode) + " " + hex(g_m->ctl->reg(SmbusController::kMask)));
            // A zero handler ends the mode and puts the completion-only mask back.
            note(hex(control(ZIV_SMB_OP_SET_CALLBACK, 0, nullptr)));
            note(std::to_string(dev().callback_mode) + " " + hex(g_m->ctl->reg(SmbusController::kMask)));
        },
        true);
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x6a00040", "0x0", "1 0x6a00040", "0x0", "0 0x8000000"}));
    // Five entries for five cases: the read_command that follows them adds none, so its completion
    // never reaches the callback.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ctx 0x8000000f", "ctx 0x8000000f", "ctx 0x8000000a", "ctx 0x8000000a",
                                                 "ctx 0x8000000c"}));
    EXPECT_EQ(after, std::vector<std::string>(std::size(kCallbackCases), "0x0"));  // cleared after each
}

TEST_F(Smb, BusStateReadsStatusBitsThreeAndFour) {
    static uint8_t flags[4];
    run(
        [] {
            start();
            bus_state(&flags[0], &flags[1]);
            g_m->ctl->hold_data_low(true);
            bus_state(&flags[2], &flags[3]);
            g_m->ctl->hold_data_low(false);
        },
        true);
    // Only the second flag changes while data is held low; the first stays 0 in both looks.
    EXPECT_EQ(bytes_text(flags, 4), "0x0 0x0 0x0 0x1");
}

// ---- crash log ----

std::vector<uint8_t> g_log(4096);

TEST_F(Smb, CrashLogSectionNamesTheControllerAndItsRegistersWhilePowered) {
    run(
        [] {
            dev().name = "smb0";
            start();
            // A recognisable value, so the word found in the section can be matched to this
            // register.
            g_m->ctl->poke(SmbusController::kSaved, 0xC0FFEE);
            ZIV_crashlog_init(g_log.data(), g_log.size());
            ZIV_crashlog_snapshot();
        },
        true);
    sim::Crashlog log;
    std::string error;
    ASSERT_TRUE(sim::read_crashlog(g_log, &log, &error)) << error;
    const sim::CrashlogSection* s = log.find("Csmb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, 0x100u);
    // 16 bytes of name followed by four 32-bit words.
    ASSERT_GE(s->data.size(), 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->data.data())), "smb0");
    uint32_t words[4];
    memcpy(words, s->data.data() + 16, sizeof words);
    // words[2] is bytes 24 to 27 of the section.
    EXPECT_EQ(words[2], 0xC0FFEEu);
    // The same value the mask register holds after start.
    EXPECT_EQ(words[3], 0x8000000u);
}

TEST_F(Smb, CrashLogSectionIsLeftOutWhileUnpowered) {
    run([] {
        start();
        ZIV_crashlog_init(g_log.data(), g_log.size());
        ZIV_crashlog_snapshot();
    });
    sim::Crashlog log;
    std::string error;
    // The log must parse first, so that a null find below means the section was left out and not
    // that the log was unreadable.
    ASSERT_TRUE(sim::read_crashlog(g_log, &log, &error)) << error;
    EXPECT_EQ(log.find("Csmb"), nullptr);
}

}  // namespace
}  // namespace smb_test
