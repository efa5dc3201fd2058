// Diagnostics: lines in the host's log buffer, the performance endpoint's
// replies and statistics, and the crash-log section "Cstr" with its dumps
// after a stop, decoded by the host's crash-log reader.
#include <string>

#include "peripheral_io/core/crash_section.h"
#include "peripheral_io/core/diag_log.h"
#include "sim/devices/vorio_fabric.h"
#include "sim/host/crashlog_reader.h"
#include "vorio_fixture.h"
#include "ziv/crashlog.h"
#include "ziv/trace.h"

namespace {

using namespace vorio_test;

// Drives the firmware from a simulated host and judges it by what that host can see: bytes in
// shared DRAM, reply words and a decoded crash dump. Each test body runs as a firmware thread and
// starts the service loop; set-item words then hand over the page number and byte size of buffers
// in DRAM. The log and statistics tests read those buffers back, while the crash tests stop the
// core and search the text that cstr_text returns. Bodies are plain function pointers and cannot
// capture, so values pass between a body and its test through statics.
constexpr uint64_t kLogPa = 0x02100000, kStatsPa = 0x02200000, kRangesPa = 0x02300000, kPowerListPa = 0x02301000;
constexpr uint64_t kPmgrBase = 0x250100000ull;
constexpr uint64_t kUnowned = 0x260000000ull;  // no device: a write there is a bus error

// Addresses travel as 4 KiB page numbers, so a buffer must start on a page boundary: 0x02100000 is
// sent as 0x2100 and the low 12 bits would be lost.
uint32_t page(uint64_t pa) { return static_cast<uint32_t>(pa >> 12); }
uint64_t set_item(uint8_t endpoint, uint8_t tag, uint8_t item, uint32_t value) {
    return word(endpoint, tag, 3, item, value);
}

std::string host_text(uint64_t pa, size_t bytes) {
    std::string s(bytes, '\0');
    host_get(pa, s.data(), bytes);
    return s;
}

// ---- log lines ----

struct LineCase {
    const char* name;
    uint32_t size;
    // May exceed the 63 characters a line can store; the test then compares only the stored part.
    uint32_t first_length;
    bool second_written;
    // Counted from the start of the buffer, including the host's four bytes: after 29 characters
    // the next line starts at 4 + 29 = 33. Where no second line is expected, the offset is one
    // further, 4 + 30 + 1 = 35, to step over the byte that ends the first line.
    uint32_t second_at;
};

class LogPrint : public Fixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LogPrint, WritesALineOnlyWhileAWholeLineFits) {
    static LineCase c;
    // Assigned apart from the declaration because a static's initialiser would run only for the
    // first case.
    c = GetParam();
    // 0xEE occurs in none of the printed text, so a byte that still holds it was not written by
    // the firmware.
    std::vector<uint8_t> clean(c.size, 0xEE);
    host_put(kLogPa, clean.data(), clean.size());
    run([] {
        start_vorio();
        // Item 15 carries the log buffer's page and item 16 its size; both are handled before
        // logPrint runs, because host_send pauses to let the loop work.
        host_send(set_item(0, 1, 15, page(kLogPa)));
        host_send(set_item(0, 2, 16, c.size));
        vorio::logPrint("%s", std::string(c.first_length, 'x').c_str());
        vorio::logPrint("B");
    });
    std::string log = host_text(kLogPa, c.size);
    EXPECT_EQ(log.substr(0, 4), std::string(4, '\xEE'));  // bytes 0..3 stay the host's
    // A length of 70 is cut to 63, which puts the second line at 4 + 63 = 67.
    uint32_t stored = std::min(c.first_length, 63u);
    EXPECT_EQ(log.substr(4, stored), std::string(stored, 'x'));
    // The explicit length of 2 keeps the terminator in the comparison; a plain "B" literal would
    // drop it.
    EXPECT_EQ(log.substr(c.second_at, 2), c.second_written ? std::string("B\0", 2) : std::string(2, '\xEE'));
}

INSTANTIATE_TEST_SUITE_P(Cases, LogPrint,
                         ::testing::Values(LineCase{"ShortFirstLineLeavesRoom", 100, 29, true, 33},
                                           LineCase{"ThirtyCharactersFillIt", 100, 30, false, 35},
                                           LineCase{"LongLineIsCutAt63", 4096, 70, true, 67}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- performance endpoint ----

struct Snapshot {
    uint64_t since_reset, busy, sleep, interrupt;
    uint32_t loops, sleeps;
    uint64_t slots[100];
};
// 4 * 8 + 2 * 4 + 100 * 8 = 840, so there is no padding. The test reads the firmware's bytes
// straight into this struct, and its size is also what item 14 announces.
static_assert(sizeof(Snapshot) == 840);

class PerfEndpoint : public Fixture {};

TEST_F(PerfEndpoint, AnswersItsRequestsAndHandsOverTheStatistics) {
    static Snapshot before_reset, after_reset;
    static uint64_t reset_from, reset_to, snapshot_from, snapshot_to;
    run([] {
        start_vorio();
        host_send(word(3, 1, 1, 0, 0));    // hello: not supported here
        host_send(word(3, 2, 16, 0, 0));   // snapshot without a buffer
        host_send(set_item(3, 3, 12, 5));  // not a statistics item
        host_send(set_item(3, 4, 13, page(kStatsPa)));
        host_send(set_item(3, 5, 14, sizeof(Snapshot)));
        for (int i = 0; i < 3; ++i) host_send(word(0, 9, 1, 0, 0));  // some loop work
        host_send(word(3, 6, 16, 0, 0));
        // Both snapshots land in the same DRAM buffer, so the first has to be copied out before
        // the second is requested.
        host_get(kStatsPa, &before_reset, sizeof before_reset);
        reset_from = ZIV_tracekit_get_ticks();
        host_send(word(3, 7, 15, 0, 0));
        reset_to = ZIV_tracekit_get_ticks();
        ZIV_scheduler_pause(200);
        snapshot_from = ZIV_tracekit_get_ticks();
        host_send(word(3, 8, 16, 0, 0));
        snapshot_to = ZIV_tracekit_get_ticks();
        host_get(kStatsPa, &after_reset, sizeof after_reset);
    });
    std::vector<uint64_t> perf;
    // The three extra messages to endpoint 0 may be answered too; byte 0 of a reply names its
    // endpoint and keeps those out.
    for (uint64_t r : g_replies)
        if ((r & 0xFF) == 3) perf.push_back(r);
    // An accepted request is answered with type 101 and its own type as the value: 3 for a
    // set-item, 15 for the reset, 16 for a snapshot, even one without a buffer. Refusals have type
    // 102, with subtype 2 for the hello and 3 for the unknown item.
    std::vector<uint64_t> expected = {word(3, 1, 102, 2, 0),  word(3, 2, 101, 0, 16), word(3, 3, 102, 3, 0),
                                      word(3, 4, 101, 0, 3),  word(3, 5, 101, 0, 3),  word(3, 6, 101, 0, 16),
                                      word(3, 7, 101, 0, 15), word(3, 8, 101, 0, 16)};
    EXPECT_EQ(perf, expected);
    // Five messages to this endpoint and three to endpoint 0 come before the snapshot request, and
    // the loop takes one message per iteration: 5 + 3 = 8.
    EXPECT_GE(before_reset.loops, 8u);
    EXPECT_GE(before_reset.sleeps, 1u);
    EXPECT_GT(before_reset.sleep, 0u);
    EXPECT_LE(before_reset.busy + before_reset.sleep, before_reset.since_reset);
    // After the reset only the loop's last few iterations count, and the
    // iteration the reset cut adds no time from before it.
    EXPECT_LT(after_reset.loops, before_reset.loops);
    EXPECT_LT(after_reset.since_reset, before_reset.since_reset);
    EXPECT_LE(after_reset.busy + after_reset.sleep, after_reset.since_reset);
    // The times are timebase ticks, read against the firmware's own clock.
    EXPECT_GE(after_reset.since_reset, snapshot_from - reset_to);
    // The reset and the snapshot each happen somewhere between their two clock readings, so the
    // longest possible span runs from reset_from to snapshot_to and the shortest from reset_to to
    // snapshot_from.
    EXPECT_LE(after_reset.since_reset, snapshot_to - reset_from);
}

// ---- crash-log section ----

alignas(16) uint8_t g_crash[16384];
// Must equal the text the tests pass to ZIV_abort, because cstr_text uses it to skip the kernel's
// section.
constexpr const char* kStopMessage = "stop here";

// A failed decode is reported with EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function
// that returns a value. An empty section and an absent one both come back as an empty string.
std::string cstr_text() {
    std::vector<uint8_t> dump(g_crash, g_crash + sizeof g_crash);
    sim::Crashlog log;
    std::string error;
    EXPECT_TRUE(sim::read_crashlog(dump, &log, &error)) << error;
    // The kernel's stop message is a "Cstr" section too: ours is the other one.
    for (const sim::CrashlogSection& s : log.sections) {
        std::string message;
        if (s.tag_text != "Cstr" || (sim::crashlog_message(s, &message) && message == kStopMessage)) continue;
        return std::string(s.data.begin(), s.data.end());
    }
    return "";
}

// The section handler is registered before the endpoints start, so it is in place for a later
// stop. The two set-items then supply the 4096-byte log buffer that the section's text comes from.
void start_with_crash_section() {
    ZIV_crashlog_set_buffer(g_crash, sizeof g_crash);
    ZIV_crashlog_register_handler(vorio::kCrashSectionTag, vorio::kCrashSectionFlags, vorio::writeCrashSection,
                                  nullptr);
    start_vorio();
    host_send(set_item(0, 1, 15, page(kLogPa)));
    host_send(set_item(0, 2, 16, 4096));
}

class CrashSection : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        pmgr.attach(h.board().soc().bus(), kPmgrBase);
        // A recognisable value for the power dump to print; offset 0xFFC is not preset and is
        // expected to read as zero.
        pmgr.preset(0x10, 0x1234);
    }
    sim::VorioFabric pmgr;
};

TEST_F(CrashSection, AStopCopiesTheEndpointDumpsIntoTheSection) {
    run_to_stop([] {
        start_with_crash_section();
        host_send(word(250, 7, 1, 0, 0x55));  // to the default endpoint
        ZIV_abort("stop here");
    });
    std::string text = cstr_text();
    ASSERT_EQ(text.size(), 4096u);  // the whole log buffer, from its start
    // The two headings are adjacent because no endpoint is active in this test.
    EXPECT_NE(text.find("---Active Endpoints---\n---Inactive Endpoints---\n"), std::string::npos);
    EXPECT_NE(text.find("Endpoint(0) : Control\nEP Message Log\n"), std::string::npos);
    EXPECT_NE(text.find("Endpoint(3) : Perf\nEP Message Log\n"), std::string::npos);
    // The control endpoint's log, oldest first: its two items and replies.
    EXPECT_NE(text.find("T:1 O: 3 P: 15 D: 0x00002100\nT:1 O: 101 P: 0 D: 0x00000003\n"
                        "T:2 O: 3 P: 16 D: 0x00001000\nT:2 O: 101 P: 0 D: 0x00000003\n"),
              std::string::npos);
    // T, O, P and D are the word's tag, type, subtype and value, so word(250, 7, 1, 0, 0x55)
    // prints as this line.
    EXPECT_NE(text.find("T:7 O: 1 P: 0 D: 0x00000055\n"), std::string::npos);  // logged, not answered
    EXPECT_NE(text.find("Shim states:\n"), std::string::npos);
    EXPECT_EQ(text.find("PMGR_AON"), std::string::npos);  // an abort has no power dump
}

TEST_F(CrashSection, ABusErrorAddsThePowerRegistersInsideTheWindow) {
    // The first pair is the power manager's base and window length; the remaining entries are zero
    // and describe no device.
    static const uint64_t ranges[10] = {kPmgrBase, 0x1000};
    // One offset for each outcome: 0x10 holds the preset value, 0x2000 lies past the 0x1000-byte
    // window, and 0xFFC is the last 32-bit register that fits, since 0xFFC + 4 = 0x1000.
    static const uint32_t offsets[] = {0x10, 0x2000, 0xFFC};
    host_put(kRangesPa, ranges, sizeof ranges);
    host_put(kPowerListPa, offsets, sizeof offsets);
    // A bus error is an exception and not an abort, so only the stop itself is checked, not its
    // message.
    run_stop_any([] {
        start_with_crash_section();
        host_send(set_item(0, 3, 26, page(kRangesPa)));
        // Sizes are sent in bytes: 80 for the ten range entries and 12 for the three offsets.
        host_send(set_item(0, 4, 27, sizeof ranges));
        host_send(set_item(0, 5, 36, page(kPowerListPa)));
        host_send(set_item(0, 6, 37, sizeof offsets));
        ZIV_reg_write32(kUnowned, 1);
    });
    std::string text = cstr_text();
    EXPECT_NE(text.find("Device 0 not mapped, pbase="), std::string::npos);
    // The first pair supplies device 6, the power manager, so that device must not be reported as
    // unmapped, while device 0 is.
    EXPECT_EQ(text.find("Device 6 not mapped"), std::string::npos);
    EXPECT_NE(text.find("PMGR_AON[0x10] = 0x1234\nPMGR_AON[0x2000] outside the window\nPMGR_AON[0xffc] = 0x0\n"),
              std::string::npos);
}

// No ranges are sent here, so device 6 stays unmapped and the dump prints one line in place of the
// register list.
TEST_F(CrashSection, ABusErrorWithoutThePowerManagerSkipsTheList) {
    run_stop_any([] {
        start_with_crash_section();
        ZIV_reg_write32(kUnowned, 1);
    });
    std::string text = cstr_text();
    EXPECT_NE(text.find("Device 6 not mapped, pbase="), std::string::npos);
    EXPECT_NE(text.find("PMGR_AON not mapped; skipping PS reg dump\n"), std::string::npos);
}

// The handler is registered as in the other tests, but items 15 and 16 are not sent, so there is
// no log buffer to copy.
TEST_F(CrashSection, WithoutALogBufferTheSectionIsEmpty) {
    run_to_stop([] {
        ZIV_crashlog_set_buffer(g_crash, sizeof g_crash);
        ZIV_crashlog_register_handler(vorio::kCrashSectionTag, vorio::kCrashSectionFlags, vorio::writeCrashSection,
                                      nullptr);
        start_vorio();
        ZIV_abort("stop here");
    });
    EXPECT_EQ(cstr_text(), "");
}

}  // namespace
