// Device-control kinds: answers to the vertex data master's buffer
// requests (stale ones change nothing), outstanding host counts, counter
// selections bounded by their table, completion counters and the host
// addresses they write.
#include <string.h>

#include <vector>

#include "grafel_fixture.h"
#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/command_path.h"
#include "graphics/kick/kick.h"
#include "graphics/slots/vertex_events.h"

namespace {

using namespace grafel_test;

constexpr uint64_t kChannel = 0x720000, kTarget = 0x721000;

struct Record {
    uint8_t b[48] = {};
    template <typename T>
    Record& at(uint32_t offset, T v) {
        memcpy(b + offset, &v, sizeof v);
        return *this;
    }
};

class DeviceControl : public PartFixture {};

TEST_F(DeviceControl, BufferAnswersTakeOnlyTheCurrentSequence) {
    struct Case {
        const char* what;
        uint32_t grow;
        uint64_t sequence;
        uint32_t request_after, interrupt;
    };
    const Case cases[] = {
        {"stale: nothing changes", 1, 0x76, kBufferRequestSent, 0},
        {"declined", 0, 0x77, kBufferDeclined, 1},
        {"grown", 1, 0x77, kBufferGrown, 1},
        {"a queue past the vertex data master's two", 1, 0x77, kBufferRequestSent, 0},
    };
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    run_fw([&] {
        vrezVertexEventsReset();
        for (const Case& c : cases) {
            uint32_t queue = c.what[0] == 'a' ? 2 : 1;
            vrez_vdm.request[1] = kBufferRequestSent;
            vrezInterruptEvents = 0;
            Record r;
            r.at<uint32_t>(0, 13).at<uint32_t>(4, c.grow).at<uint32_t>(20, queue).at<uint64_t>(28, c.sequence);
            vrezDeviceControl(r.b);
            seen.push_back({vrez_vdm.request[1], vrezInterruptEvents & 1});
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i].first, cases[i].request_after) << cases[i].what;
        EXPECT_EQ(seen[i].second, cases[i].interrupt) << cases[i].what;
    }
}

TEST_F(DeviceControl, OutstandingCountReachingZeroKicksItsDataMaster) {
    uint32_t background_first = 1, background_last = 0, count = 9;
    run_fw([&] {
        gh::write32(dram(), kChannel + 140, 2);
        Record r;
        r.at<uint32_t>(0, 14).at<uint32_t>(4, 2).at<uint64_t>(12, gh::va(kChannel));
        vrezBackgroundEvents = 0;
        vrezDeviceControl(r.b);
        background_first = vrezBackgroundEvents;
        vrezDeviceControl(r.b);
        background_last = vrezBackgroundEvents;
        vrezDeviceControl(r.b);  // never below zero
        count = word(kChannel + 140);
    });
    EXPECT_EQ(background_first, 0u);
    EXPECT_EQ(background_last, 1u << 2);
    EXPECT_EQ(count, 0u);
}

TEST_F(DeviceControl, CounterSelectionsAreBoundedByTheirTable) {
    uint32_t n = 0, refused = 0;
    run_fw([&] {
        gh::write32(dram(), gh::kSecond + 0x4078, 1000);
        // No sampler thread here: the stop it would acknowledge is given.
        ZIV_semaphore_init(&vrezSamplerStoppedSemaphore);
        ZIV_semaphore_signal(&vrezSamplerStoppedSemaphore);
        Record r;
        r.at<uint32_t>(0, 8);
        uint32_t before = vrez_device.refused;
        vrezDeviceControl(r.b);
        n = vrez_device.selection_count;
        refused = vrez_device.refused - before;
    });
    EXPECT_EQ(n, kVrezSelectionRoom);
    EXPECT_EQ(refused, 1u);
}

TEST_F(DeviceControl, ACompletionCounterAtItsCountSignalsAndTheHostValueLands) {
    uint32_t signalled = 0, expected_after = 9, refused = 0;
    run_fw([&] {
        vrez.gpu_clusters = 1;
        vrezCompletionCounters[7] = {0, 3};
        Record r;
        r.at<uint32_t>(0, 18).at<uint64_t>(4, gh::va(kTarget)).at<uint32_t>(12, 0xbeef).at<uint32_t>(16, 3);
        r.b[20] = 7;
        vrezDeviceControl(r.b);
        signalled = board.gpu().get32(0xD3FFC + 4 * 7);
        expected_after = vrezCompletionCounters[7].expected;
        uint32_t before = vrez_device.refused;
        r.at<uint64_t>(4, 0x1000);  // outside host memory: not written
        vrezDeviceControl(r.b);
        refused = vrez_device.refused - before;
    });
    EXPECT_EQ(signalled, 1u);
    EXPECT_EQ(expected_after, 0u) << "the counter's counts start again";
    EXPECT_EQ(word(kTarget), 0xbeefu);
    EXPECT_EQ(refused, 1u);
}

}  // namespace
