// The ktr recorder over a stand-in device that records the requests it is
// sent and, on start, hands the recorder a ring and a filter of the test's:
// the ring's one empty slot, the low-water wake, the lost-event code, the
// filter, the statuses before the ring is usable and the local ring, the
// power callback's requests, and recorders on a thread and in the timer
// interrupt claiming slots at once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/harness.h"
#include "ziv/interrupts.h"
#include "ziv/ktr.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

using ziv_test::hex;

constexpr uint32_t kRecords = 1024;
constexpr uint32_t kCode = 0x81000010;

// ---- the stand-in device ----

std::vector<uint32_t> g_requests;  // every control operation but the start
_ziv_ktr_event g_ring[kRecords + 1];
uint8_t g_filter[ZIV_KTR_FILTER_BYTES];
uint8_t** g_filter_field;

ziv_status_t fake_control(_ziv_device*, uint32_t op, uint64_t argument, void* out) {
    if (op != ZIV_DEV_START) {
        g_requests.push_back(op);
        return ZIV_ST_OK;
    }
    auto* state = reinterpret_cast<KtrState*>(argument);
    g_filter_field = static_cast<uint8_t**>(out);
    std::memset(g_filter, 0xFF, sizeof g_filter);
    *g_filter_field = g_filter;
    state->ring = g_ring;
    return ZIV_ST_OK;
}

const ziv_method_t kFakeMethods[] = {ZIV_METHOD(&fake_control)};
_ziv_device g_device = {kFakeMethods, {}};

uint32_t wakes() {
    uint32_t n = 0;
    for (uint32_t op : g_requests) n += op == ZIV_KTR_OP_WAKE_HOST;
    return n;
}

void init_enabled(uint32_t records) {
    ZIV_ktr_init(records, &g_device);
    _ziv_ktr_state.enabled = 1;
}

std::vector<std::string> g_out;

class KtrRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        g_requests.clear();
        g_out.clear();
        std::memset(g_ring, 0, sizeof g_ring);
        g_filter_field = nullptr;
    }
    void run(void (*body)()) {
        h.run_as_thread(body);
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

TEST_F(KtrRecorder, InitSetsCapacityAndThresholdAndStartsTheDeviceWithTheStateAndItsFilterField) {
    static KtrState copy;
    static uint64_t timebase_matches;
    run([] {
        g_out.push_back(hex(ZIV_ktr_init(kRecords, &g_device)));
        g_out.push_back(hex(ZIV_ktr_set_time_type(1)));
        copy = _ziv_ktr_state;
        timebase_matches = _ziv_ktr_state.timebase == ZIV_DEV_TIMEBASE;
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0"}));
    EXPECT_EQ(copy.capacity, 1025u);
    EXPECT_EQ(copy.threshold, 102u);
    EXPECT_EQ(copy.time_type, 1u);
    EXPECT_EQ(copy.device, &g_device);
    EXPECT_EQ(timebase_matches, 1u);
    EXPECT_EQ(g_filter_field, &_ziv_ktr_state.filter);
}

// 1024 records: 1025 slots, 1024 events fit and the next is refused; from
// the event that leaves 102 free slots on (free counts the empty slot too),
// each one also wakes the host.
TEST_F(KtrRecorder, TheRingKeepsOneSlotEmptyAndWakesTheHostFromTheLowWaterOn) {
    static uint32_t wakes_before_low_water, wakes_at_low_water, wakes_full, write_index;
    static uint32_t statuses_not_ok;
    run([] {
        init_enabled(kRecords);
        for (uint32_t i = 0; i < kRecords; ++i) {
            if (_ziv_ktr_record(kCode, 2, i, ~i) != ZIV_ST_OK) ++statuses_not_ok;
            if (i == 921) wakes_before_low_water = wakes();
            if (i == 922) wakes_at_low_water = wakes();
        }
        wakes_full = wakes();
        g_out.push_back(hex(_ziv_ktr_record(kCode, 0)));
        write_index = _ziv_ktr_state.write_index;
    });
    EXPECT_EQ(statuses_not_ok, 0u);
    EXPECT_EQ(wakes_before_low_water, 0u);  // 103 free slots after event 921
    EXPECT_EQ(wakes_at_low_water, 1u);      // 102 free after event 922
    EXPECT_EQ(wakes_full, 102u);            // events 922..1023
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x8000000e"}));
    EXPECT_EQ(wakes(), 103u);  // the refused event wakes it too
    EXPECT_EQ(write_index, 1024u);
    EXPECT_EQ(g_ring[kRecords].timestamp, 0u);  // the empty slot was never written

    EXPECT_EQ(g_ring[5].code, kCode);
    EXPECT_EQ(g_ring[5].arguments[0], 5u);
    EXPECT_EQ(g_ring[5].arguments[1], ~5u);
    EXPECT_EQ(g_ring[5].arguments[2], 0u);
    EXPECT_EQ(g_ring[5].thread, g_ring[6].thread);
    EXPECT_NE(g_ring[5].thread, 0xFFFFFFFFu);  // a thread's id, not the start-up context's
    EXPECT_NE(g_ring[0].timestamp, 0u);
    EXPECT_LT(g_ring[5].timestamp, g_ring[6].timestamp);
}

// A stand-in that allocates the ring as the endpoint device sizes it, on
// the host's heap, so that a slot written past the block is an overrun the
// address sanitizer reports.
uint8_t* g_heap_ring;
uint64_t g_heap_ring_bytes;
ziv_status_t heap_ring_control(_ziv_device*, uint32_t op, uint64_t argument, void*) {
    if (op != ZIV_DEV_START) return ZIV_ST_OK;
    auto* state = reinterpret_cast<KtrState*>(argument);
    g_heap_ring_bytes = ZIV_ktr_ring_bytes(state->capacity);
    g_heap_ring = new uint8_t[g_heap_ring_bytes]();
    state->ring = reinterpret_cast<_ziv_ktr_event*>(g_heap_ring);
    return ZIV_ST_OK;
}
const ziv_method_t kHeapRingMethods[] = {ZIV_METHOD(&heap_ring_control)};
_ziv_device g_heap_ring_device = {kHeapRingMethods, {}};

// 1024 records: the writer wraps through slot 1024, which the ring the
// device allocates must hold (1024 x 32 bytes would end before it).
TEST_F(KtrRecorder, TheWriterWrapsThroughTheLastSlotInsideTheDevicesRing) {
    static uint32_t write_index;
    run([] {
        ZIV_ktr_init(kRecords, &g_heap_ring_device);
        _ziv_ktr_state.enabled = 1;
        for (uint32_t i = 0; i < kRecords; ++i) _ziv_ktr_record(kCode, 1, i);
        __atomic_store_n(&_ziv_ktr_state.read_index, kRecords, __ATOMIC_RELEASE);  // the host read them all
        g_out.push_back(hex(_ziv_ktr_record(kCode + 1, 1, 0xAAu)));
        g_out.push_back(hex(_ziv_ktr_record(kCode + 2, 1, 0xBBu)));
        write_index = _ziv_ktr_state.write_index;
    });
    std::unique_ptr<uint8_t[]> ring(g_heap_ring);
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0"}));
    EXPECT_GE(g_heap_ring_bytes, (kRecords + 1) * 32ull);
    EXPECT_EQ(g_heap_ring_bytes % 4096, 0u);
    EXPECT_EQ(write_index, 1u);
    auto* slots = reinterpret_cast<const _ziv_ktr_event*>(g_heap_ring);
    EXPECT_EQ(slots[kRecords].code, kCode + 1);
    EXPECT_EQ(slots[kRecords].arguments[0], 0xAAu);
    EXPECT_EQ(slots[0].code, kCode + 2);
}

TEST_F(KtrRecorder, TheHostsReadIndexMakesRoomAgain) {
    run([] {
        init_enabled(4);
        for (uint32_t i = 0; i < 5; ++i) g_out.push_back(hex(_ziv_ktr_record(kCode + i, 0)));
        __atomic_store_n(&_ziv_ktr_state.read_index, 2u, __ATOMIC_RELEASE);
        for (uint32_t i = 0; i < 3; ++i) g_out.push_back(hex(_ziv_ktr_record(kCode + 8 + i, 0)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0", "0x0", "0x0", "0x8000000e", "0x0", "0x0", "0x8000000e"}));
    EXPECT_EQ(g_ring[4].code, kCode + 8);  // the writer wraps to slot 0 next
    EXPECT_EQ(g_ring[0].code, kCode + 9);
    EXPECT_EQ(g_ring[2].code, kCode + 2);  // unread slots are left alone
}

TEST_F(KtrRecorder, TheLastFreeSlotTakesTheLostEventCodeWithoutArguments) {
    run([] {
        init_enabled(4);
        _ziv_ktr_state.lost_event_code = 0x8100FFFC;
        for (uint32_t i = 0; i < 5; ++i) g_out.push_back(hex(_ziv_ktr_record(kCode, 1, 7u)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0", "0x0", "0x8000000e", "0x8000000e"}));
    EXPECT_EQ(g_ring[2].code, kCode);
    EXPECT_EQ(g_ring[3].code, 0x8100FFFCu);
    EXPECT_EQ(g_ring[3].arguments[0], 0u);
    EXPECT_NE(g_ring[3].timestamp, 0u);
    EXPECT_EQ(g_ring[4].timestamp, 0u);
}

TEST_F(KtrRecorder, AFilteredClassReturns2AndTouchesNothing) {
    static uint32_t write_index;
    run([] {
        init_enabled(kRecords);
        g_filter[0x8100 >> 3] &= static_cast<uint8_t>(~(1u << (0x8100 & 7)));  // class 0x81, subclass 0
        g_out = {hex(_ziv_ktr_record(0x81000008, 0)), hex(_ziv_ktr_record(0x8100002C, 1, 3u)),
                 hex(_ziv_ktr_record(0x81010008, 0)),  // subclass 1: another bit
                 hex(_ziv_ktr_record(0x80000008, 0))};
        write_index = _ziv_ktr_state.write_index;
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x2", "0x2", "0x0", "0x0"}));
    EXPECT_EQ(write_index, 2u);
    EXPECT_EQ(g_ring[0].code, 0x81010008u);
    EXPECT_EQ(wakes(), 0u);
}

TEST_F(KtrRecorder, StatusesBeforeTheRingIsUsableAndTheLocalRingOtherwise) {
    static _ziv_ktr_event local[3];
    static uint32_t write_index;
    run([] {
        g_out.push_back(hex(_ziv_ktr_record(kCode, 0)));  // no ring known
        ZIV_ktr_init(kRecords, &g_device);
        g_out.push_back(hex(_ziv_ktr_record(kCode, 0)));  // known, not enabled
        _ziv_ktr_state.local_ring = local;                // without slots: still none
        g_out.push_back(hex(_ziv_ktr_record(kCode, 0)));
        _ziv_ktr_state.local_capacity = 3;
        for (uint32_t i = 0; i < 4; ++i) g_out.push_back(hex(_ziv_ktr_record(kCode + i, 1, i + 1)));
        _ziv_ktr_state.enabled = 1;  // the host ring wins again
        g_out.push_back(hex(_ziv_ktr_record(kCode, 0)));
        write_index = _ziv_ktr_state.write_index;
    });
    EXPECT_EQ(g_out,
              (std::vector<std::string>{"0x80000008", "0x80000007", "0x80000007", "0x0", "0x0", "0x0", "0x0", "0x0"}));
    EXPECT_EQ(local[0].code, kCode + 3);  // the fourth wrapped onto slot 0
    EXPECT_EQ(local[0].arguments[0], 4u);
    EXPECT_EQ(local[1].code, kCode + 1);
    EXPECT_NE(local[2].timestamp, 0u);
    EXPECT_EQ(write_index, 1u);
}

TEST_F(KtrRecorder, ArgumentsBeyondFourAreCutAndThePowerFormAlwaysWritesFour) {
    run([] {
        init_enabled(8);
        _ziv_ktr_record(kCode, 6, 1u, 2u, 3u, 4u, 5u, 6u);
        _ziv_ktr_record4(kCode + 4, 9, 8, 7, 6);
    });
    EXPECT_EQ(std::vector<uint32_t>(g_ring[0].arguments, g_ring[0].arguments + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(g_ring[1].code, kCode + 4);
    EXPECT_EQ(std::vector<uint32_t>(g_ring[1].arguments, g_ring[1].arguments + 4), (std::vector<uint32_t>{9, 8, 7, 6}));
}

// The ring is suspended in the host's states 1..5 and the nap 8; the
// kernel's sleep 16, which the core enters whenever it idles, and the
// quiesced state 32 are not among them.
TEST_F(KtrRecorder, ThePowerCallbackSuspendsGoingToSleepAndResumesWaking) {
    struct Case {
        uint32_t old_state, new_state;
        std::vector<uint32_t> requests;
    };
    static const Case kCases[] = {
        {1, 33, {ZIV_DEV_RESUME}},
        {8, 33, {ZIV_DEV_RESUME}},
        {0, 33, {ZIV_DEV_RESUME}},
        {16, 33, {}},
        {32, 33, {}},
        {33, 8, {ZIV_DEV_HIBERNATE}},
        {33, 1, {ZIV_DEV_HIBERNATE}},
        {33, 16, {}},
        {33, 32, {}},
        {16, 8, {}},
    };
    static std::vector<std::vector<uint32_t>> seen;
    seen.clear();
    run([] {
        ZIV_ktr_init(kRecords, &g_device);
        for (const Case& c : kCases) {
            g_requests.clear();
            ktrPowerCallback(&_ziv_ktr_state, c.old_state, c.new_state);
            seen.push_back(g_requests);
        }
    });
    for (size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(seen[i], kCases[i].requests) << kCases[i].old_state << " -> " << kCases[i].new_state;
}

// The timer interrupt falls due at the timebase read inside the thread's
// claim, so each interrupt's event takes the slot the thread was about to
// claim: the thread's compare-and-swap must fail and take the next one.
_ziv_timer_call g_tick;
uint32_t g_irq_events;
void record_from_interrupt(void*) {
    if (_ziv_ktr_record(0x82000000 | g_irq_events, 0) == ZIV_ST_OK) ++g_irq_events;
}

TEST_F(KtrRecorder, ARecorderOnAThreadAndOneInAnInterruptGetDistinctSlots) {
    constexpr uint32_t kThreadEvents = 600;
    static uint32_t write_index;
    g_irq_events = 0;
    run([] {
        init_enabled(kRecords);
        g_tick = _ziv_timer_call{};
        g_tick.callback = record_from_interrupt;
        ZIV_timer_call_every(&g_tick, 10);  // longer than an interrupt's own handling takes
        for (uint32_t i = 0; i < kThreadEvents; ++i) _ziv_ktr_record(0x81000000 | i, 0);
        ZIV_timer_cancel(&g_tick);
        write_index = _ziv_ktr_state.write_index;
    });
    ASSERT_GT(g_irq_events, 5u);
    ASSERT_EQ(write_index, kThreadEvents + g_irq_events);
    // Every event is in the ring once, each recorder's in its own order,
    // and interrupt events sit between thread events.
    uint32_t next_thread = 0, next_irq = 0, interleaved = 0;
    for (uint32_t i = 0; i < write_index; ++i) {
        uint32_t code = g_ring[i].code;
        if ((code >> 24) == 0x81) {
            EXPECT_EQ(code & 0xFFFFFF, next_thread++) << "slot " << i;
        } else {
            EXPECT_EQ(code, 0x82000000 | next_irq++) << "slot " << i;
            interleaved += next_thread > 0 && next_thread < kThreadEvents;
        }
        EXPECT_NE(g_ring[i].timestamp, 0u) << "slot " << i;
    }
    EXPECT_EQ(next_thread, kThreadEvents);
    EXPECT_EQ(next_irq, g_irq_events);
    EXPECT_GT(interleaved, 0u);
}

}  // namespace
