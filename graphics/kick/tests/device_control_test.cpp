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
#include "graphics/kick/live_config.h"
#include "graphics/kick/map_slots.h"
#include "graphics/render/units.h"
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

gh::Options sampler_traces() {
    gh::Options o;
    o.trace_mask = 0x40;
    return o;
}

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

// A count brought from one to zero kicks the record's data master (any
// other number kicks data master 0); a count already at zero kicks nothing.
TEST_F(DeviceControl, OutstandingCountReachingZeroKicksItsDataMaster) {
    struct Case {
        uint32_t dm, count, events, count_after;
    };
    const Case cases[] = {{0, 1, 1u << 0, 0}, {1, 1, 1u << 1, 0}, {2, 1, 1u << 2, 0},
                          {7, 1, 1u << 0, 0}, {2, 2, 0, 1},       {1, 0, 0, 0}};
    uint32_t events[std::size(cases)] = {}, after[std::size(cases)] = {};
    run_fw([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            gh::write32(dram(), kChannel + 140, cases[i].count);
            Record r;
            r.at<uint32_t>(0, 14).at<uint32_t>(4, cases[i].dm).at<uint64_t>(12, gh::va(kChannel));
            vrezBackgroundEvents = 0;
            vrezDeviceControl(r.b);
            events[i] = vrezBackgroundEvents;
            after[i] = word(kChannel + 140);
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(events[i], cases[i].events) << "data master " << cases[i].dm << ", count " << cases[i].count;
        EXPECT_EQ(after[i], cases[i].count_after) << "data master " << cases[i].dm << ", count " << cases[i].count;
    }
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

TEST_F(DeviceControl, AUnitListFillsTheRecordsOfItsNonZeroEntriesAndClearsTheRest) {
    constexpr uint64_t kList = 0x722000;
    struct Seen {
        uint64_t address0, further0, place0, address1, address2;
        uint32_t size0, byte0, half0;
    } seen{};
    run_fw(
        [&] {
            auto unit = [](uint32_t i) { return vrez_host.runtime + kVrezUnitBase + kVrezUnitBytes * i; };
            memset(unit(2), 0xee, 64);  // stale contents of a unit past the count
            uint8_t entries[3 * kVrezUnitEntryBytes] = {};
            uint64_t a = 0x1234000, f = 0x5678000;
            uint32_t size = 0x4000;
            memcpy(entries, &a, 8);
            memcpy(entries + 8, &size, 4);
            memcpy(entries + 16, &f, 8);
            // entry 1 stays zero: its unit is cleared
            memcpy(vrezHostPtr(gh::va(kList), sizeof entries), entries, sizeof entries);
            Record r;
            r.at<uint32_t>(0, 9)
                .at<uint64_t>(4, gh::va(kList))
                .at<uint64_t>(12, 0xabc000)
                .at<uint8_t>(20, 2)
                .at<uint8_t>(21, 7)
                .at<uint16_t>(22, 0x321);
            vrezDeviceControl(r.b);
            memcpy(&seen.address0, unit(0) + 8, 8);
            memcpy(&seen.size0, unit(0) + 4, 4);
            seen.byte0 = unit(0)[1];
            uint16_t half;
            memcpy(&half, unit(0) + 2, 2);
            seen.half0 = half;
            memcpy(&seen.further0, unit(0) + 32, 8);
            memcpy(&seen.place0, unit(0) + 48, 8);
            memcpy(&seen.address1, unit(1) + 8, 8);
            memcpy(&seen.address2, unit(2) + 8, 8);
        },
        20000, sampler_traces());
    EXPECT_EQ(seen.address0, 0x1234000u);
    EXPECT_EQ(seen.size0, 0x4000u);
    EXPECT_EQ(seen.byte0, 7u);
    EXPECT_EQ(seen.half0, 0x321u);
    EXPECT_EQ(seen.further0, 0x5678000u);
    EXPECT_EQ(seen.place0, 0xabc000u) << "the entry's place in the list as the firmware sees it";
    EXPECT_EQ(seen.address1, 0u);
    EXPECT_EQ(seen.address2, 0u) << "units past the count are cleared";
    uint32_t filled = 0, counted = 0;
    for (const std::string& l : gh::read_trace(dram())) {
        filled += l.find("gfx trace 1545 ") == 0;
        counted += l.find("gfx trace 1546 ") == 0;
    }
    EXPECT_EQ(filled, 18u) << "each unit traces both codes";
    EXPECT_EQ(counted, 18u);
}

TEST_F(DeviceControl, AMapEntryIsReleasedOnlyByItsOwnHandle) {
    struct Seen {
        uint32_t users_after_wrong, users_after, maps_after, refused;
    } seen{};
    run_fw([&] {
        vrezMapSlotsReset();
        vrezMapSlotTake(3, 10, 0xaaaa);
        vrezMapSlotTake(3, 11, 0xbbbb);
        auto release = [](uint32_t map, uint32_t index, uint64_t handle) {
            Record r;
            r.at<uint32_t>(0, 22).at<uint8_t>(4, uint8_t(map)).at<uint8_t>(5, uint8_t(index)).at<uint64_t>(12, handle);
            vrezDeviceControl(r.b);
        };
        release(3, 10, 0xbbbb);    // another entry's handle
        release(200, 10, 0xaaaa);  // no such map
        seen.users_after_wrong = vrez_maps.users[3];
        release(255, 10, 0xaaaa);  // no map named: only the cache clean
        release(3, 10, 0xaaaa);
        release(3, 11, 0xbbbb);
        seen.users_after = vrez_maps.users[3];
        seen.maps_after = vrez_maps.maps;
        seen.refused = vrez_maps.refused;
    });
    EXPECT_EQ(seen.users_after_wrong, 2u);
    EXPECT_EQ(seen.users_after, 0u);
    EXPECT_EQ(seen.maps_after, 0u) << "a map without users is freed";
    EXPECT_EQ(seen.refused, 2u);
}

// Unit settings (kind 20): one sub-unit's record or all three, each with
// its four fields and the host's 64-bit word at byte 36; other rows or
// columns change nothing.
TEST_F(DeviceControl, UnitSettingsKeepEveryFieldOfTheRecord) {
    vrez_unit_settings after[3][3] = {};
    run_fw([&] {
        memset(vrezUnitSettings, 0, sizeof vrezUnitSettings);
        const struct { uint32_t selective, row, column; } cases[] = {{1, 0, 1}, {1, 1, 0}, {0, 7, 7}};
        for (uint32_t k = 0; k < 3; ++k) {
            Record r;
            r.at<uint32_t>(0, 20).at<uint32_t>(4, cases[k].selective).at<uint32_t>(8, cases[k].row);
            r.at<uint32_t>(12, cases[k].column).at<uint32_t>(20, 2).at<uint32_t>(24, 3).at<uint32_t>(28, 0);
            r.at<uint32_t>(32, 1).at<uint64_t>(36, 0x1122334455667788ull + k);
            vrezDeviceControl(r.b);
            memcpy(after[k], vrezUnitSettings, sizeof vrezUnitSettings);
        }
    });
    EXPECT_EQ(after[0][1].enabled, 1u);
    EXPECT_EQ(after[0][1].a, 2u);
    EXPECT_EQ(after[0][1].b, 3u);
    EXPECT_EQ(after[0][1].c, 0u);
    EXPECT_EQ(after[0][1].d, 1u);
    EXPECT_EQ(after[0][1].word, 0x1122334455667788ull);
    EXPECT_EQ(after[0][0].enabled, 0u) << "only column 1";
    EXPECT_EQ(after[1][0].word, 0u) << "row 1 is ignored";
    for (uint32_t u = 0; u < 3; ++u) EXPECT_EQ(after[2][u].word, 0x112233445566778Aull) << "not selective: all three";
}

TEST_F(DeviceControl, LiveConfigurationChangesTakeEffectOnlyOnceMarkedAndRefreshed) {
    uint32_t before = 9, marked_not_refreshed = 9, after = 9, kind15 = 9;
    run_fw([&] {
        vrezLiveConfigMarkDirty();
        vrezRefreshConfig();
        gh::write32(dram(), gh::kSecond + 0x18, 4);
        before = vrezLiveConfig(0x18);
        Record r;
        r.at<uint32_t>(0, 24);
        vrezDeviceControl(r.b);
        marked_not_refreshed = vrezLiveConfig(0x18);
        vrezRefreshConfig();
        after = vrezLiveConfig(0x18);
        Record v;
        v.at<uint32_t>(0, 15).at<uint32_t>(4, 5);
        vrezDeviceControl(v.b);
        kind15 = vrezLiveConfig(0x28);
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(marked_not_refreshed, 0u);
    EXPECT_EQ(after, 4u);
    EXPECT_EQ(kind15, 5u);
}

}  // namespace
