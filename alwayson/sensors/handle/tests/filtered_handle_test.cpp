// The accelerometer's handle: the rate it asks for and when it filters,
// and the records each delivery makes.
#include "alwayson/sensors/handle/filtered_handle.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "alwayson/sensors/axis/axis_record.h"

namespace {

// Each case runs on a fresh mux and handle. Intervals of 1250 us or more, alone or mixed, bring
// the chip to 1250 with filtering on; a single client at 1000 pulls it to 1000 and turns filtering
// off for the 5000 client too. With no clients the demand is 0.
TEST(FilteredHandle, ClientsAtTheNativeRateOrSlowerRunTheChipThereFiltered) {
    struct Case {
        std::vector<uint32_t> intervals;
        uint32_t chip;
        bool filtering;
    };
    const Case cases[] = {
        {{}, 0, false},
        {{5000}, 1250, true},
        {{1250, 5000}, 1250, true},
        {{1000, 5000}, 1000, false},  // faster than native: served raw
    };
    for (const Case& c : cases) {
        SensorMuxStorage<MotionMuxSlot> mux;
        uint32_t state = 2;
        FilteredSensorHandle handle(mux, &state);
        // Client numbers start at 1 because the mux ignores requests from client 0.
        for (size_t i = 0; i < c.intervals.size(); ++i) handle.setClientInterval(c.intervals[i], i + 1, 0);
        EXPECT_EQ(handle.currentInterval(), c.chip) << c.intervals.size();
        EXPECT_EQ(handle.filtering(), c.filtering) << c.chip;
    }
}

struct Got {
    uint16_t type;
    int32_t x;
};

uint32_t deliver(SensorHandle& handle, uint16_t type, uint32_t index, int32_t x, std::vector<Got>* got) {
    uint8_t payload[kAxisRecordBytes];
    axis_record_payload(0, index, x, 0, 0, 0, payload);
    // The clock is static, so time keeps rising across calls and handles. Each call adds 1250 us,
    // one period of the client below.
    static uint64_t t = 0;
    t += 1250;
    // The index also goes in as the delivery mode, so a non-zero index reaches the clients
    // whatever their due times.
    return handle.deliver(
        {type, t, payload, sizeof payload}, index, 0,
        [](void* c, uint64_t, const SensorRecord* r, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) {
                int32_t x;
                memcpy(&x, static_cast<const uint8_t*>(r[i].payload) + 6, 4);
                static_cast<std::vector<Got>*>(c)->push_back({r[i].type, x});
            }
        },
        got);
}

TEST(FilteredHandle, DeliveriesMakeTheCopyAndTheFilteredRecordAfterTheWarmUp) {
    SensorMuxStorage<MotionMuxSlot> mux;
    uint32_t state = 2;
    FilteredSensorHandle handle(mux, &state);
    handle.flags &= uint8_t(~kHandleDecimate);
    handle.setClientInterval(1250, 1, 0);  // due at every sample
    // The result is dropped: the call is made for its effect on the handle, and the first test
    // also reads filtering() only after it.
    handle.currentInterval();
    std::vector<Got> got;
    for (int i = 0; i < 8; ++i) deliver(handle, 194, 0, 65536, &got);
    ASSERT_EQ(got.size(), 8u);  // warm-up: the copies only
    for (const Got& g : got) EXPECT_EQ(g.type, 211);
    got.clear();
    deliver(handle, 194, 0, 65536, &got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, 211);
    EXPECT_EQ(got[0].x, 65536);
    EXPECT_EQ(got[1].type, 194);
    EXPECT_NE(got[1].x, 65536);  // low-passed
    got.clear();
    deliver(handle, 194, 1, 65536, &got);  // an event sample passes unfiltered
    deliver(handle, 193, 0, 7, &got);      // another type alone
    state = 1;                             // uncalibrated output passes unfiltered
    deliver(handle, 194, 0, 5, &got);
    // Five records: copy and original for the event sample, one for type 193, then copy and
    // original for the uncalibrated sample.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1].type, 194);
    EXPECT_EQ(got[1].x, 65536);
    EXPECT_EQ(got[2].type, 193);
    EXPECT_EQ(got[4].x, 5);

    SensorHandle plain(mux);  // any handle sends the copy with an accelerometer record
    plain.flags = 0;
    got.clear();
    deliver(plain, 194, 0, 3, &got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, 211);
    EXPECT_EQ(got[1].type, 194);
}

}  // namespace
