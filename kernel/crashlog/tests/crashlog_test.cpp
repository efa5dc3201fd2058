// Crash logs as the host reads them: written by ZIV_abort and by an
// unhandled exception, cut short when a section does not fit, a second crash
// during the first, snapshots that continue and the host's clear. Each log
// is written into a buffer of the test and decoded by the host reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/host/crashlog_reader.h"
#include "startup/regions.h"
#include "testing/harness.h"
#include "ziv/abort.h"
#include "ziv/crashlog.h"
#include "ziv/device.h"
#include "ziv/syslog.h"
#include "ziv/vm.h"

namespace {

constexpr uint64_t kUnowned = 0x2FEED0000ull;  // a register access nobody answers
constexpr size_t kBufferBytes = 8192;

alignas(16) uint8_t g_buffer[kBufferBytes];
std::vector<uint32_t> g_status;
std::vector<uint8_t> g_copy;  // a log copied on the core while it ran on

constexpr uint32_t tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

sim::Crashlog decode(const uint8_t* bytes, size_t size) {
    sim::Crashlog log;
    std::string error;
    EXPECT_TRUE(sim::read_crashlog(std::vector<uint8_t>(bytes, bytes + size), &log, &error)) << error;
    // Every byte the host reads is a field's or zero padding.
    EXPECT_EQ(log.unaccounted, std::vector<std::string>{});
    return log;
}

std::vector<std::string> tags(const sim::Crashlog& log) {
    std::vector<std::string> out;
    for (const auto& s : log.sections) out.push_back(s.tag_text);
    return out;
}

// The position of each tag in the log, or -1.
int position(const sim::Crashlog& log, const std::string& t) {
    auto all = tags(log);
    for (size_t i = 0; i < all.size(); i++)
        if (all[i] == t) return int(i);
    return -1;
}

class Crashlog : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(g_buffer, 0, sizeof g_buffer);
        g_status.clear();
        g_copy.clear();
    }
    ziv_test::KernelHarness h;
};

TEST_F(Crashlog, BufferChecksAndNoBuffer) {
    h.boot([] {
        ziv_test::become_thread("init", 62);
        g_status.push_back(ZIV_crashlog_init(g_buffer, 1000));
        g_status.push_back(ZIV_crashlog_init(nullptr, 4096));
        va_list none{};
        g_status.push_back(_ziv_crashlog_write(ZIV_CRASHLOG_REASON_ABORT, nullptr, nullptr, none));
        g_status.push_back(ZIV_crashlog_init(g_buffer, 1024));
        g_status.push_back(g_buffer[0] == 0xEF && g_buffer[1023] == 0xEF && g_buffer[1024] == 0);
        g_status.push_back(ZIV_crashlog_init(nullptr, 0));
        g_status.push_back(ZIV_crashlog_snapshot());
        g_status.push_back(ZIV_crashlog_register_handler(tag("Tnul"), 0, nullptr, nullptr));
        ziv_test::park();
    });
    h.run_until_idle();
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_status, (std::vector<uint32_t>{0x80000004, 0x80000001, 0x80000008, 0, 1, 0, 0x80000008, 0x80000001}));
}

TEST_F(Crashlog, AbortLeavesALogDecodedSectionBySection) {
    h.boot([] {
        ziv_test::become_thread("init", 30);
        // Runs at once (higher priority) and parks: its saved frame is walked.
        ziv_test::spawn(
            "a-thread-with-a-long-name-of-30", +[](void*) { ziv_test::park(); }, 40);
        ZIV_crashlog_set_buffer(g_buffer, sizeof g_buffer);
        ZIV_abort("stopped at %d of %s", 7, "ten");
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_ABORT));
    EXPECT_EQ(h.halt_message(), "stopped at 7 of ten");

    sim::Crashlog log = decode(g_buffer, sizeof g_buffer);
    EXPECT_EQ(log.version, 0x301u);
    EXPECT_EQ(log.reason, 32u);
    EXPECT_TRUE(log.complete);
    EXPECT_FALSE(log.writing);
    EXPECT_FALSE(log.truncated);
    EXPECT_FALSE(log.second_crash);
    EXPECT_TRUE(log.footer_matches);
    EXPECT_EQ(g_buffer[log.bytes_used], 0xEF);  // nothing written past the footer

    // Tags read as letters in a dump of the value.
    EXPECT_EQ(std::memcmp(g_buffer, "EHLC", 4), 0);
    EXPECT_EQ(std::memcmp(g_buffer + 32, "rtsC", 4), 0);

    // The kernel's sections come first, in their order; no frame, no 'Crg8'.
    EXPECT_EQ(position(log, "Cstr"), 0);
    EXPECT_EQ(position(log, "Cver"), 1);
    EXPECT_EQ(position(log, "Ctim"), 2);
    EXPECT_EQ(position(log, "Crg8"), -1);
    EXPECT_LT(position(log, "Ctim"), position(log, "Csta"));
    EXPECT_LT(position(log, "Csta"), position(log, "Cnvx"));
    for (const auto& s : log.sections) EXPECT_EQ(s.data.size() % 16, 0u) << s.tag_text;

    std::string message;
    ASSERT_TRUE(sim::crashlog_message(*log.find("Cstr"), &message));
    EXPECT_EQ(message, "stopped at 7 of ten");
    EXPECT_EQ(log.find("Cstr")->flags, 0x101u);
    uint64_t ticks = ~0ull;
    ASSERT_TRUE(sim::crashlog_time(*log.find("Ctim"), &ticks));
    EXPECT_NE(ticks, ~0ull);
    EXPECT_EQ(log.find("Ctim")->flags, 0x100u);
    EXPECT_EQ(log.find("Csta")->data.size(), 32u);  // 17 bytes padded

    std::vector<sim::CrashlogThread> threads;
    ASSERT_TRUE(sim::crashlog_threads(*log.find("Cnvx"), &threads));
    ASSERT_FALSE(threads.empty());
    const sim::CrashlogSection* stack = log.find("Ccst");  // the aborting thread, no frame
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->flags, 0x400u);
    uint32_t stack_head[2];
    std::memcpy(stack_head, stack->data.data(), 8);
    EXPECT_EQ(stack_head[0], threads[0].id);
    EXPECT_EQ(stack_head[1], 0x80000000u);
    EXPECT_EQ(log.find("Cnvx")->flags, 0x300u);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0].name, "init");
    EXPECT_TRUE(threads[0].current);
    EXPECT_EQ(threads[0].priority, 30u);
    EXPECT_TRUE(threads[0].backtrace.empty());
    EXPECT_EQ(threads[1].name, "a-thread-with-a-long-name-of");  // 28 bytes, not terminated
    EXPECT_FALSE(threads[1].current);
    EXPECT_EQ(threads[1].base_priority, 40u);
    EXPECT_EQ(threads[1].stack_size, ziv_test::kTestStackBytes);
    // The simulated core runs thread code on host stacks, so the fill of
    // the firmware stack may be intact; the count never exceeds the stack.
    EXPECT_GT(threads[1].stack_unused, 0u);
    EXPECT_LE(threads[1].stack_unused, threads[1].stack_size);
    EXPECT_FALSE(threads[1].backtrace.empty());

    // The command-line decoder reads the same dump from a file.
    std::string path = ::testing::TempDir() + "crashlog_abort.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(g_buffer, 1, sizeof g_buffer, f);
    std::fclose(f);
    FILE* tool = popen((std::string(CRASHLOG_READ) + " " + path).c_str(), "r");
    ASSERT_NE(tool, nullptr);
    std::string text;
    char chunk[256];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, tool)) text.append(chunk, n);
    EXPECT_EQ(pclose(tool), 0);
    std::remove(path.c_str());
    EXPECT_NE(text.find("reason 32, complete\n"), std::string::npos) << text;
    EXPECT_NE(text.find("section Cstr flags 0x101"), std::string::npos) << text;
    EXPECT_NE(text.find("  message: stopped at 7 of ten\n"), std::string::npos) << text;
    EXPECT_NE(text.find("thread " + std::to_string(threads[0].id) + "* 'init'"), std::string::npos) << text;
}

// A writer that fills its room up to the given shortfall.
struct Greedy {
    uint32_t shortfall;
    uint32_t room_seen;
};
Greedy g_greedy;

uint32_t greedy_write(void* context, void* data, uint32_t room) {
    auto* g = static_cast<Greedy*>(context);
    g->room_seen = room;
    std::memset(data, 0x5A, room);
    return room - g->shortfall;
}

struct FitCase {
    const char* name;
    size_t buffer;
    uint32_t shortfall;
    bool truncated;
};

class SectionFit : public Crashlog, public ::testing::WithParamInterface<FitCase> {};

TEST_P(SectionFit, ASectionThatFillsItsRoomMarksTheLogTruncated) {
    static size_t s_size;
    s_size = GetParam().buffer;
    g_greedy = {GetParam().shortfall, 0};
    h.boot([] {
        ZIV_crashlog_init(g_buffer, s_size);
        ZIV_crashlog_register_handler(tag("Tgrd"), 0x42, greedy_write, &g_greedy);
        ZIV_abort("full");
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    sim::Crashlog log = decode(g_buffer, GetParam().buffer);
    EXPECT_EQ(log.truncated, GetParam().truncated);
    EXPECT_TRUE(log.complete);
    EXPECT_TRUE(log.footer_matches);
    const sim::CrashlogSection* greedy = log.find("Tgrd");
    ASSERT_NE(greedy, nullptr);
    EXPECT_EQ(greedy->flags, 0x42u);
    // The last section takes all that is left: header, sections and footer
    // fill the buffer rounded down to 16 bytes.
    EXPECT_EQ(log.bytes_used, GetParam().buffer & ~size_t(15));
    EXPECT_EQ(greedy->data.size(), g_greedy.room_seen);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionFit,
                         ::testing::Values(FitCase{"Exact1024", 1024, 0, true}, FitCase{"OneShort", 1024, 1, false},
                                           FitCase{"Exact4100", 4100, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs `stop` some way down a 2 KiB stack, as a thread deep in its work:
// `kBytes` of locals in one frame below the thread's start.
template <size_t kBytes>
__attribute__((noinline)) void deep_in_work(void (*stop)()) {
    uint8_t work[kBytes];
    asm volatile("" : : "r"(work) : "memory");  // the frame keeps its buffer
    stop();
    asm volatile("" : : "r"(work) : "memory");  // not a tail call
}

// One page in each 2 MiB window of the high region (a table each) until
// the pool runs out.
void use_up_tables() {
    const ziv_vm_region& high = _ziv_vm_regions[1];
    for (uint64_t window = 0; window < high.size_pages / 512; ++window)
        ZIV_mmu_map(0x800000 / ZIV_CONFIG_PAGE_SIZE,
                    (high.virtual_base + (window << (2 * ZIV_CONFIG_PAGE_SHIFT - 3))) / ZIV_CONFIG_PAGE_SIZE, 1,
                    ZIV_VM_ATTR_IMAGE_DATA);
}

void log_fatal() { _ziv_log(0, "deep.cpp", 12, "the sensor is gone: %d", 7); }

// How deep each stop comes: the stop's own frames fit the rest of the
// stack, its formatting and its log (on the thread's stack) would not.
struct SmallStackStop {
    const char* name;
    void (*thread)(void*);
    const char* message_start;
};
void PrintTo(const SmallStackStop& c, std::ostream* os) { *os << c.name; }
const SmallStackStop kSmallStackStops[] = {
    {"OutOfTables", [](void*) { deep_in_work<768>(use_up_tables); }, "MMU out of tables: "},
    {"LevelZeroLogLine", [](void*) { deep_in_work<1280>(log_fatal); }, "deep.cpp:12 the sensor is gone: 7"},
};

class SmallStack : public Crashlog, public ::testing::WithParamInterface<SmallStackStop> {};

// A thread of 2 KiB stops deep in its work: the stop and its log tell its
// own cause, not a stack overflow of the log's making.
TEST_P(SmallStack, AStopIsLoggedAsItself) {
    static void (*s_thread)(void*);
    s_thread = GetParam().thread;
    h.boot([] {
        ziv_test::become_thread("init", 30);
        ZIV_crashlog_set_buffer(g_buffer, sizeof g_buffer);
        ziv_test::spawn("small", s_thread, 40, nullptr, 2048);
        ziv_test::park();
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_ABORT)) << h.halt_message();
    EXPECT_EQ(h.halt_message().rfind(GetParam().message_start, 0), 0u) << h.halt_message();
    sim::Crashlog log = decode(g_buffer, sizeof g_buffer);
    EXPECT_TRUE(log.complete);
    EXPECT_EQ(log.reason, 32u);
    std::string message;
    ASSERT_NE(log.find("Cstr"), nullptr);
    ASSERT_TRUE(sim::crashlog_message(*log.find("Cstr"), &message));
    EXPECT_EQ(message, h.halt_message());
    ASSERT_NE(log.find("Ccst"), nullptr);
    sim::CrashlogStack stack;
    ASSERT_TRUE(sim::crashlog_stack(*log.find("Ccst"), &stack));
    EXPECT_NE(stack.thread_id, 0xFFFFFFFFu);
    EXPECT_FALSE(stack.return_addresses.empty());  // the walk found the thread's frames
    for (uint64_t address : stack.return_addresses) EXPECT_NE(address, 0u);
}

INSTANTIATE_TEST_SUITE_P(Stops, SmallStack, ::testing::ValuesIn(kSmallStackStops),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Crashlog, SectionsThatFindNoRoomMarkTheLogTruncated) {
    g_greedy = {0, 0};
    h.boot([] {
        ZIV_crashlog_init(g_buffer, 1024);
        ZIV_crashlog_register_handler(tag("Tgrd"), 0, greedy_write, &g_greedy);
        ZIV_crashlog_register_handler(
            tag("Tlst"), 0, +[](void*, void*, uint32_t) -> uint32_t { return 4; }, nullptr);
        ZIV_abort("full");
    });
    h.run_until_idle();
    sim::Crashlog log = decode(g_buffer, 1024);
    EXPECT_TRUE(log.truncated);
    EXPECT_EQ(log.find("Tlst"), nullptr);
    EXPECT_EQ(log.bytes_used, 1024u);
}

extern "C" char __executable_start[], _end[];
TEST_F(Crashlog, UnhandledExceptionWritesItsKindAndFrame) {
    h.boot([] {
        ZIV_crashlog_set_buffer(g_buffer, sizeof g_buffer);
        ZIV_reg_write32(kUnowned + 4, 1);
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_EXCEPTION));
    sim::Crashlog log = decode(g_buffer, sizeof g_buffer);
    EXPECT_EQ(log.reason, 10u);  // SError
    EXPECT_TRUE(log.complete);
    EXPECT_EQ(log.find("Cstr"), nullptr);  // no message
    const sim::CrashlogSection* frame = log.find("Crg8");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flags, 0x400u);
    uint32_t reason = 0;
    uint64_t pc = 0, sp = 0;
    ASSERT_TRUE(sim::crashlog_frame(*frame, &reason, &pc, &sp));
    EXPECT_EQ(reason, 10u);
    EXPECT_NE(pc, 0u);
    // The pc as linked: inside the executable's image, not where the host
    // loaded it this run.
    EXPECT_LT(pc, reinterpret_cast<uintptr_t>(_end) - reinterpret_cast<uintptr_t>(__executable_start));
    uint64_t far;
    std::memcpy(&far, frame->data.data() + 8 + 8 * 37 + 32 * 16, 8);  // after x, sp..fpcr and q
    EXPECT_EQ(far, kUnowned + 4);

    const sim::CrashlogSection* stack = log.find("Ccst");  // outside threads
    ASSERT_NE(stack, nullptr);
    uint32_t stack_head[2];
    std::memcpy(stack_head, stack->data.data(), 8);
    EXPECT_EQ(stack_head[0], 0xFFFFFFFFu);
    EXPECT_NE(stack_head[1] & 0x80000000u, 0u);
}

TEST_F(Crashlog, SnapshotContinuesAndAClearedLogIsWrittenAgain) {
    h.boot([] {
        ZIV_crashlog_set_buffer(g_buffer, sizeof g_buffer);
        g_status.push_back(ZIV_crashlog_snapshot());
        g_status.push_back(ZIV_crashlog_get_crashlog_type());
        g_copy.assign(g_buffer, g_buffer + sizeof g_buffer);
        ZIV_crashlog_clear();
        g_status.push_back(std::memcmp(g_buffer, "EHLC", 4) != 0);
        ZIV_abort("after the snapshot");
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(g_status, (std::vector<uint32_t>{0, 0, 1}));

    sim::Crashlog snapshot = decode(g_copy.data(), g_copy.size());
    EXPECT_EQ(snapshot.reason, 64u);
    std::string message;
    ASSERT_TRUE(sim::crashlog_message(*snapshot.find("Cstr"), &message));
    EXPECT_EQ(message, "Message Log");

    sim::Crashlog log = decode(g_buffer, sizeof g_buffer);
    EXPECT_EQ(log.reason, 32u);
    EXPECT_TRUE(log.complete);
    EXPECT_FALSE(log.second_crash);
    ASSERT_TRUE(sim::crashlog_message(*log.find("Cstr"), &message));
    EXPECT_EQ(message, "after the snapshot");
    EXPECT_EQ(tags(log), tags(snapshot));
}

TEST_F(Crashlog, AbortWhileWritingFinishesTheFirstLogAndRecordsTheSecond) {
    h.boot([] {
        ZIV_crashlog_set_buffer(g_buffer, sizeof g_buffer);
        ZIV_crashlog_register_handler(
            tag("Tbad"), 0,
            +[](void*, void* data, uint32_t) -> uint32_t {
                std::memset(data, 0x11, 4);
                ZIV_abort("inside the log");
                return 4;
            },
            nullptr);
        ZIV_abort("first");
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_message(), "inside the log");
    sim::Crashlog log = decode(g_buffer, sizeof g_buffer);
    EXPECT_EQ(log.reason, 32u);
    EXPECT_TRUE(log.second_crash);
    EXPECT_EQ(log.second_reason, 32u);
    EXPECT_EQ(log.second_pc, 0u);  // an abort has no frame
    EXPECT_TRUE(log.complete);
    EXPECT_FALSE(log.writing);
    EXPECT_TRUE(log.footer_matches);
    EXPECT_EQ(log.find("Tbad"), nullptr);  // the writer never returned
    std::string message;
    ASSERT_TRUE(sim::crashlog_message(*log.find("Cstr"), &message));
    EXPECT_EQ(message, "first");
}

TEST(CrashlogReader, RefusesDumpsWhoseLengthsDoNotHold) {
    std::vector<uint8_t> dump(128, 0);
    uint32_t header[8] = {0x434C4845, 0x301, 96, 32, 0, 0, 0, 0};
    std::memcpy(dump.data(), header, sizeof header);
    uint32_t section[4] = {tag("Cxyz"), 0, 0, 48};  // reaches into the footer
    std::memcpy(dump.data() + 32, section, sizeof section);
    std::memcpy(dump.data() + 64, header, sizeof header);
    sim::Crashlog log;
    std::string error;
    EXPECT_FALSE(sim::read_crashlog(dump, &log, &error));
    EXPECT_NE(error.find("bad length"), std::string::npos) << error;

    section[3] = 32;
    std::memcpy(dump.data() + 32, section, sizeof section);
    EXPECT_TRUE(sim::read_crashlog(dump, &log, &error)) << error;
    ASSERT_EQ(log.sections.size(), 1u);
    EXPECT_EQ(log.sections[0].tag_text, "Cxyz");
    EXPECT_TRUE(log.footer_matches);

    header[2] = 4096;  // beyond the dump
    std::memcpy(dump.data(), header, sizeof header);
    EXPECT_FALSE(sim::read_crashlog(dump, &log, &error));
    dump[0] = 0;
    EXPECT_FALSE(sim::read_crashlog(dump, &log, &error));
    EXPECT_FALSE(sim::read_crashlog(std::vector<uint8_t>(16, 0), &log, &error));
}

}  // namespace
