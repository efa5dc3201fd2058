// The kernel's small helpers for image code: the word copy out of a memory
// window, windows resolved and released, device windows translated and
// strings copied out of them, the image-header search, the short device
// calls, the kept-values update with its notification, and the duty-cycle
// providers that close a running busy period.
#include <cstring>
#include <vector>

#include "platform/duty_cycle.h"
#include "platform/tests/platform_test_util.h"
#include "ziv/device_calls.h"
#include "ziv/heap.h"
#include "ziv/ioreport.h"
#include "ziv/platform.h"
#include "ziv/thread.h"
#include "ziv/window.h"

namespace platform_test {
namespace {

using Helpers = Fixture;

// A window over a host array standing for another processor's memory.
struct TestWindow {
    // Must stay the first member: test_window casts a pointer to it back to the whole TestWindow.
    _ziv_memory_window window;
    uint8_t* memory;
    // What the open method answers; a test sets it to an error to make opening this window fail.
    ziv_status_t open_status;
    uint8_t attributes;
    int opens, closes;
};
TestWindow* test_window(_ziv_memory_window* w) { return reinterpret_cast<TestWindow*>(w); }
// The entries are matched to the method table by position, so their order counts. Opening is
// counted before the status is returned, so a failed open counts too.
const _ziv_memory_window_methods kTestWindowMethods = {
    [](_ziv_memory_window* w) {
        test_window(w)->opens++;
        return test_window(w)->open_status;
    },
    [](_ziv_memory_window* w) { return reinterpret_cast<uint64_t>(test_window(w)->memory); },
    [](_ziv_memory_window* w) { return test_window(w)->attributes; },
    [](_ziv_memory_window* w) { test_window(w)->closes++; },
};
// The alignment serves the word copy, which asserts that its source address is a multiple of 4.
alignas(8) uint8_t g_other[2][0x100];
TestWindow g_windows[2];
void reset_windows() {
    for (int i = 0; i < 2; ++i) {
        // The two memories differ by 0x80 at each offset, so data taken from the wrong window
        // shows: offset 0x10 holds 0x10 in the first and 0x90 in the second. The cast wraps the
        // second one's values back to 0 from offset 0x80 on.
        for (int b = 0; b < 0x100; ++b) g_other[i][b] = static_cast<uint8_t>(i * 0x80 + b);
        // The windows cover 0x1000 to 0x1100 and 0x2000 to 0x2100, end excluded, each as long as
        // its array. Assigning the whole struct also clears the counts and any open failure an
        // earlier test left.
        g_windows[i] = TestWindow{{&kTestWindowMethods, 0x1000u + 0x1000u * i, 0x1100u + 0x1000u * i},
                                  g_other[i],
                                  ZIV_ST_OK,
                                  static_cast<uint8_t>(0x10 + i),
                                  0,
                                  0};
    }
}

// The offset counts from the start of the window, not in the 0x1000 address range the window is
// declared with.
struct CopyCase {
    const char* name;
    uint64_t offset, bytes;
    bool access32, with_destination;
    ziv_status_t status;
};
// Googletest picks this up by overload and shows the case's name in its messages instead of the
// struct's raw bytes.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class WordCopy : public Fixture, public ::testing::WithParamInterface<CopyCase> {};

// Eight words at a time and then single words: a 44-byte copy has both.
TEST_P(WordCopy, CopiesWhatTheWindowHolds) {
    static CopyCase c;
    static std::vector<uint8_t> copied;
    static ziv_status_t status;
    c = GetParam();
    run([] {
        ziv_test::become_thread("init", 30);
        reset_windows();
        alignas(8) uint8_t out[0x100] = {};
        _ziv_window_request r{};
        r.address = c.offset;
        r.bytes = c.bytes;
        r.access32 = c.access32;
        // The null destination is refused before the range is looked at, so that case gets its
        // status whatever its offset and size.
        r.destination = c.with_destination ? out : nullptr;
        status = _ziv_memcpy32(&g_windows[0].window, &r);
        // This runs for refused cases as well, so a case's byte count must not exceed the size of
        // out.
        copied.assign(out, out + c.bytes);
        ziv_test::park();
    });
    EXPECT_EQ(hex(status), hex(c.status));
    // A refused copy has no contents to compare, and an offset such as 0x200 would lie outside
    // g_other.
    if (c.status != ZIV_ST_OK) return;
    EXPECT_EQ(copied, std::vector<uint8_t>(g_other[0] + c.offset, g_other[0] + c.offset + c.bytes));
}

// The 44 bytes make one block of 32 and three single words. Offset 3 with 6 bytes is neither
// aligned nor a multiple of 4, so it needs access32 off. From 0xF0 the window has 0x10 bytes left:
// 0x10 fits exactly and 0x14 does not. Offset 0x200 is caught on its own, before it is subtracted
// from the 0x100 span, which would wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordCopy,
    ::testing::Values(CopyCase{"BlocksThenWords", 4, 44, true, true, ZIV_ST_OK},
                      CopyCase{"SixBytesByteWise", 3, 6, false, true, ZIV_ST_OK},
                      CopyCase{"ToTheWindowsEnd", 0xF0, 0x10, true, true, ZIV_ST_OK},
                      CopyCase{"PastTheWindowsEnd", 0xF0, 0x14, true, true, ZIV_ST_INVALID_PARAMETER},
                      CopyCase{"OffsetPastTheWindow", 0x200, 4, false, true, ZIV_ST_INVALID_PARAMETER},
                      CopyCase{"NoDestination", 0, 4, true, false, ZIV_ST_NOT_ACTIVE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Helpers, AWordCopyOfSixBytesWithWordAccessStops) {
    std::string stop = run_to_stop([] {
        reset_windows();
        alignas(8) uint8_t out[8];
        _ziv_window_request r{};
        // The address stays 0, so the range check and both alignment assertions pass and the size
        // is what fails: 6 & 3 is 2.
        r.bytes = 6;
        r.access32 = 1;
        r.destination = out;
        _ziv_memcpy32(&g_windows[0].window, &r);
    });
    EXPECT_NE(stop.find("memcpy32"), std::string::npos) << stop;
    EXPECT_NE(stop.find("(bytes & 0x3) == 0"), std::string::npos) << stop;
}

// Each request resolves against the window holding its whole range (the
// alternate size when set); a range in none is refused; release clears
// every request and closes both windows.
TEST_F(Helpers, RequestsResolveAgainstTheirWindowAndReleaseClearsThem) {
    run([] {
        ziv_test::become_thread("init", 30);
        reset_windows();
        // No window count is passed along; the null entry ends the list.
        _ziv_memory_window* windows[] = {&g_windows[0].window, &g_windows[1].window, nullptr};
        _ziv_window_request r[3] = {};
        r[0].address = 0x1010;
        r[0].size = 0x10;
        r[1].address = 0x20F0;
        r[1].size = 0x400;
        // With its plain size the request would run to 0x24F0, past the window's end at 0x2100;
        // with the alternate size it ends exactly there and is accepted.
        r[1].alternate_size = 0x10;
        r[2].address = 0x10F0;
        r[2].size = 0x20;  // reaches past the first window
        note("two " + hex(_ziv_windows_resolve(windows, r, 2)));
        note(std::string("first ") + (r[0].resolved == reinterpret_cast<uint64_t>(g_other[0] + 0x10) ? "ok" : "wrong") +
             " attr " + hex(r[0].attributes));
        note(std::string("second ") +
             (r[1].resolved == reinterpret_cast<uint64_t>(g_other[1] + 0xF0) ? "ok" : "wrong") + " attr " +
             hex(r[1].attributes));
        // One request that fits no window fails the whole call, although the first two resolve on
        // their own.
        note("three " + hex(_ziv_windows_resolve(windows, r, 3)));
        _ziv_windows_release(windows, r, 3);
        // The OR is zero when both addresses are cleared. The counts are written side by side, so
        // "closes 11" means one close for each window, not eleven.
        note("released " + hex(r[0].resolved | r[1].resolved) + ", closes " + std::to_string(g_windows[0].closes) +
             std::to_string(g_windows[1].closes));
        g_windows[1].open_status = ZIV_ST_NO_MEMORY;
        // The one request passed lies in the first window, yet the second window's failure is the
        // answer: windows are opened whether or not a request falls in them.
        note("open fails " + hex(_ziv_windows_resolve(windows, r, 1)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"two 0x0", "first ok attr 0x10", "second ok attr 0x11", "three 0x8000000c",
                                        "released 0x0, closes 11", "open fails 0x80000005"}));
}

TEST_F(Helpers, DeviceWindowsTranslateAndStringsAreCopiedWithinThem) {
    static char text[300];
    run([] {
        ziv_test::become_thread("init", 30);
        // The filler runs on past the 0x100 bytes that the window covers, so a copy that ignored
        // the window's end would come out longer than expected.
        memset(text, 'x', sizeof text);
        memcpy(text, "fw-name", 8);
        // Each entry gives a device address, a size and the address it is mapped at; 0 there marks
        // a window that is not mapped.
        _ziv_device_window w[] = {{0x40000, 0x100, reinterpret_cast<uint64_t>(text)}, {0x50000, 0x100, 0}};
        // The empty table still points at the filled array, so its count of 0 alone has to rule
        // the entries out.
        _ziv_device_window_table table{2, w}, empty{0, w};
        uint64_t out = 0;
        // 0x40100 is the first address after the window of 0x100 bytes at 0x40000. It gets a
        // different status from the lookups that fail for want of a table, an entry or a mapping.
        note("none " + hex(_ziv_window_translate(nullptr, 0x40000, &out)) + " empty " +
             hex(_ziv_window_translate(&empty, 0x40000, &out)) + " unmapped " +
             hex(_ziv_window_translate(&table, 0x50010, &out)) + " outside " +
             hex(_ziv_window_translate(&table, 0x40100, &out)));
        ziv_status_t in = _ziv_window_translate(&table, 0x40004, &out);
        note("in " + hex(in) + (out == reinterpret_cast<uint64_t>(text + 4) ? " at +4" : " wrong"));
        char* name = _ziv_window_string_copy(&table, 0x40000);
        note(name ? name : "null");
        // The copy belongs to the caller and is given back through the kernel's own free.
        _ziv_libc_free(name);
        // No NUL before the window's end: the copy stops there.
        char* tail = _ziv_window_string_copy(&table, 0x40010);
        // Starting 0x10 into a window of 0x100 bytes leaves 256 - 16 = 240 characters.
        note(std::to_string(tail ? strlen(tail) : 0));
        _ziv_libc_free(tail);
        note(_ziv_window_string_copy(&table, 0x50000) ? "copied" : "unmapped null");
        ziv_test::park();
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"none 0x80000007 empty 0x80000007 unmapped 0x80000007 outside 0x8000000c",
                                        "in 0x0 at +4", "fw-name", "240", "unmapped null"}));
}

// The search skips a "uuid" of another version at a smaller offset and
// finds the header at 0x4204; an image cut before it holds none.
TEST(ImageHeader, FoundAtTheFirstOffsetHoldingUuidAndVersionFour) {
    std::vector<uint8_t> image(0x8000, 0);
    auto put = [&](size_t at, uint32_t version) {
        memcpy(&image[at], "uuid", 4);
        memcpy(&image[at + 4], &version, 4);
    };
    put(0x204, 3);
    put(0x4204, 4);
    const uint8_t* header = nullptr;
    EXPECT_EQ(_ziv_find_image_header(&header, image.data(), image.size()), ZIV_ST_OK);
    EXPECT_EQ(header, image.data() + 0x4204);
    // The header's tag and version take 8 bytes, so 0x4204 + 8 = 0x420C is the shortest image that
    // holds it; one byte less and it is not found.
    EXPECT_EQ(_ziv_find_image_header(&header, image.data(), 0x420C), ZIV_ST_OK);
    EXPECT_EQ(_ziv_find_image_header(&header, image.data(), 0x420B), ZIV_ST_NOT_FOUND);
    // The header at 0x4204 is still valid, so this shows that the smaller offset wins.
    put(0xC0, 4);
    EXPECT_EQ(_ziv_find_image_header(&header, image.data(), image.size()), ZIV_ST_OK);
    EXPECT_EQ(header, image.data() + 0xC0);
}

// A device of 7 slots whose slots record their arguments; slot 5 is empty.
struct CallLog {
    std::vector<std::string> calls;
};
CallLog g_calls;
ziv_status_t slot_pair(const char* slot, uint64_t a, uint64_t b) {
    g_calls.calls.push_back(std::string(slot) + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
    return ZIV_ST_OK;
}
// The index is the slot number the short calls use. Slot 6 converts a value by multiplying it by
// 10, and slot 4 records what it is given, with a 0 to fill the pair.
const ziv_method_t kRecorderMethods[7] = {
    nullptr,
    nullptr,
    ZIV_METHOD(+[](_ziv_device*, uint64_t a, uint64_t b) { return slot_pair("2", a, b); }),
    ZIV_METHOD(+[](_ziv_device*, uint64_t a, uint64_t b) { return slot_pair("3", a, b); }),
    ZIV_METHOD(+[](_ziv_device*, uint64_t v) { return slot_pair("4", v, 0); }),
    nullptr,
    ZIV_METHOD(+[](_ziv_device*, uint64_t v) -> uint64_t { return v * 10; }),
};
_ziv_device g_recorder = {kRecorderMethods, {}};
const ziv_method_t kHalfMethods[7] = {};
_ziv_device g_half = {kHalfMethods, {}};

TEST_F(Helpers, ShortDeviceCallsForwardTheirArgumentForms) {
    run([] {
        ziv_test::become_thread("init", 30);
        g_calls = {};
        ZIV_device_call2(&g_recorder, 7, 8);
        ZIV_device_call3(&g_recorder, 9, 1);
        ZIV_device_call2_line_on(&g_recorder, 12);
        ZIV_device_call3_line_off(&g_recorder, 12);
        note("line 0 off " + hex(ZIV_device_call2_line_off(&g_recorder, 0)));
        note("negative " + hex(ZIV_device_convert_and_apply(&g_recorder, -5)));
        // The value passes through slot 6 and the result goes to slot 4: 5 becomes 50, recorded as
        // "4(50,0)".
        ZIV_device_convert_and_apply(&g_recorder, 5);
        ziv_test::park();
    });
    EXPECT_EQ(g_calls.calls, (std::vector<std::string>{"2(7,8)", "3(9,1)", "2(12,2)", "3(12,0)", "4(50,0)"}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"line 0 off 0x20001", "negative 0x20001"}));
}

TEST_F(Helpers, AnEmptySlotStopsTheShortCall) {
    std::string stop = run_to_stop([] { ZIV_device_call3_line_on(&g_half, 1); });
    EXPECT_NE(stop.find("_fn != 0"), std::string::npos) << stop;
}

// Kinds 2 and 3 tell their notification target after an update that took;
// a refused update (a state past the record) and kind 1 tell nobody.
TEST_F(Helpers, TheUpdateDispatcherStoresByKindAndNotifiesAfterKindsTwoAndThree) {
    static uint64_t values[3];
    run([] {
        ziv_test::become_thread("init", 30);
        // The record has three entries and each kind lands in its own: the simple channel in 0,
        // the state channel in the entry its value names, the array channel in its index 2. State
        // 5 is past the end and is refused.
        _ziv_ioreport_values record{3, 0, values};
        _ziv_eventsource source;
        ZIV_eventsource_init(
            &source, +[](void*) -> uint32_t { return 0; }, nullptr);
        ZIV_eventsource_set_enabled(&source, 1);
        _ziv_ioreport_channel simple{ZIV_IOREPORT_KIND_SIMPLE, 0, &record, &source};
        _ziv_ioreport_channel state{ZIV_IOREPORT_KIND_STATE, 0, &record, &source};
        _ziv_ioreport_channel array{ZIV_IOREPORT_KIND_ARRAY, 2, &record, &source};
        _ziv_ioreport_channel unknown{7, 0, &record, &source};
        auto pending = [&] { return __atomic_load_n(&source.pending, __ATOMIC_ACQUIRE) != 0; };
        auto update = [&](const char* name, const _ziv_ioreport_channel* c, uint64_t value) {
            // Cleared before each update so that "told" speaks of this update and not of an
            // earlier one.
            source.pending = 0;
            ziv_status_t st = ZIV_ioreport_update(c, value);
            note(std::string(name) + " " + hex(st) + (pending() ? " told" : ""));
        };
        update("simple", &simple, 41);
        update("state", &state, 1);
        update("bad state", &state, 5);
        update("array", &array, 9);
        // A missing channel gets the same status as a kind the dispatcher does not know.
        note("unknown " + hex(ZIV_ioreport_update(&unknown, 1)) + ", none " + hex(ZIV_ioreport_update(nullptr, 1)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"simple 0x0", "state 0x0 told", "bad state 0x8000000c", "array 0x0 told",
                                               "unknown 0x80000001, none 0x80000001"}));
    EXPECT_EQ(values[0], 41u);
    EXPECT_EQ(values[1], 1u);
    EXPECT_EQ(values[2], 9u);
}

// The providers count the busy period still running: 400 us busy after a
// 1000 us idle period show in the busy total and the duty cycle at once,
// while the plain duty cycle still answers the last closed periods.
TEST_F(Helpers, DutyCycleProvidersCloseTheRunningBusyPeriodFirst) {
    run(
        [] {
            ziv_test::become_thread("init", 30);
            ziv_duty_enter_idle();
            ZIV_scheduler_pause(1000);
            ziv_duty_enter_busy();
            // Taken right after the idle period closes, as the base for both comparisons below.
            uint32_t closed = ZIV_power_get_duty_cycle();
            // No idle period is entered here, so this pause counts as busy time. With b us busy
            // before, the share rises from b/(b+1000) to (b+1000)/(b+2000).
            ZIV_scheduler_pause(1000);
            note(std::string("plain ") + (ZIV_power_get_duty_cycle() == closed ? "unchanged" : "moved"));
            note(std::string("reported ") + (ZIV_power_report_duty_cycle() > closed ? "higher" : "not higher"));
            uint64_t busy = ZIV_ioreport_busy_idle(nullptr, 0), idle = ZIV_ioreport_busy_idle(nullptr, 1);
            note(std::string("busy ") + (busy >= 1000 ? "includes the running period" : "misses it"));
            // The upper bound catches the second pause being booked as idle, which would give
            // about 2000.
            note(std::string("idle ") + (idle >= 1000 && idle < 1100 ? "the idle period" : "wrong"));
            note("sleeps " + std::to_string(ZIV_ioreport_busy_idle(nullptr, 2)) + " wakes " +
                 std::to_string(ZIV_ioreport_busy_idle(nullptr, 3)));
            ziv_test::park();
        },
        5000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"plain unchanged", "reported higher", "busy includes the running period",
                                               "idle the idle period", "sleeps 0 wakes 0"}));
}

}  // namespace
}  // namespace platform_test
