// The host work the work fuzzers kick, two sides of it, each laid in the
// host window with the values `draw` (below a bound) and `random` (any 64
// bits) choose, with the regions a host may scribble over and its kick;
// and the firmware's own stops for host work it cannot take (broken rings,
// stamps and dependency chains), the only stops allowed.
#pragma once
#include <string.h>

#include <string>

#include "../../channels/tests/channel_host.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/buffers.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/init_data.h"
#include "graphics/kick/kick.h"
#include "graphics/slots/slots.h"
#include "graphics/slots/vertex_events.h"

namespace grafel_test {

constexpr uint64_t kControl = 0x800000, kEntries = 0x801000, kChan = 0x810000, kRecords = 0x820000, kStream = 0x830000,
                   kCompletion = 0x838000, kDeviceControl = 0x840000, kDeviceEntries = 0x841000;
// The parameter-buffer side's buffer record, its free list and its pages.
constexpr uint64_t kPb = kRecords + 0x6000, kList = kRecords + 0x7000, kPages = kRecords + 0x6800;

// A kick record naming one channel of four command records (a ring, their
// completion records and list), a wait record, device-control records and
// a slot stream.
template <typename Draw, typename Random>
void lay_host_work(Draw draw, Random random) {
    using namespace channel_host;
    vrezSchedulerReset();
    uint64_t control = gh::va(kControl), entries = gh::va(kEntries);
    memcpy(vrez_host.runtime + 32, &control, 8);
    memcpy(vrez_host.runtime + 40, &entries, 8);
    memset(at(kControl, 32), 0, 32);
    channel(kChan, 16);
    // No sampler or power thread here: their acknowledgements are given.
    vrez.gpu_power_state = kGpuPowerOn;
    ZIV_semaphore_init(&vrezSamplerStoppedSemaphore);
    for (int i = 0; i < 8; ++i) ZIV_semaphore_signal(&vrezSamplerStoppedSemaphore);
    put<uint64_t>(kChan + 16, gh::va(kCompletion));  // completion list head
    put<uint64_t>(kCompletion, 0);
    put<uint64_t>(kCompletion + 8, gh::va(kCompletion));
    for (uint32_t n = 0; n < 4; ++n) {
        uint64_t rec = kRecords + n * 0x1000ull;
        command(rec, 9, n, n, n << 8);
        put<uint64_t>(rec + kHostCmdStream, gh::va(kStream));
        put<uint64_t>(rec + 64, gh::va(kCompletion + 0x100 + n * 0x100ull));  // completion record
        memset(at(kCompletion + 0x100 + n * 0x100ull, 0x100), 0, 0x100);
        push(kChan, gh::va(rec));
    }
    uint64_t dc_control = gh::va(kDeviceControl), dc_entries = gh::va(kDeviceEntries);
    memcpy(vrez_host.runtime + 192, &dc_control, 8);
    memcpy(vrez_host.runtime + 200, &dc_entries, 8);
    memset(at(kDeviceControl, 32), 0, 32);
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t o = 0; o < 48; o += 8) put<uint64_t>(kDeviceEntries + i * 48 + o, draw(2) ? draw(256) : random());
        put<uint32_t>(kDeviceEntries + i * 48, uint32_t(4 + draw(23)));
    }
    put<uint32_t>(kDeviceControl + 16, 4);
    wait(kRecords + 0x8000, 0, 0x100, 9, 9, 2, uint32_t(draw(2)));
    put<uint64_t>(kChan + 0x1000 + 3 * 8, gh::va(kRecords + 0x8000));
    for (uint32_t i = 0; i < 128; ++i)
        put<uint32_t>(kStream + i * 4, uint32_t(draw(3) == 0 ? random() : draw(2) ? 23 : draw(64)));
    put<uint32_t>(kEntries, 2);
    put<uint64_t>(kEntries + 4, gh::va(kChan));
    put<uint32_t>(kEntries + 12, 4);
    put<uint32_t>(kEntries + 16, 9);
    put<uint32_t>(kControl + 16, 1);
}

struct WorkRegion {
    uint64_t offset, bytes;
};
inline constexpr WorkRegion kWorkRegions[] = {
    {kEntries, 48},          {kChan, 160},   {kChan + 0x1000, 64}, {kRecords, 0x4000},
    {kRecords + 0x8000, 32}, {kStream, 512}, {kCompletion, 0x500}, {kDeviceEntries, 192}};

inline void kick_host_work() {
    for (int pass = 0; pass < 3; ++pass) {
        vrezKickProcess(2);
        vrezRunSlotCommands();
    }
}

// The parameter-buffer side: a vertex command (and a full render) on two
// channels, each with a buffer change record, sharing one buffer record
// with its free list, ring, pages and usage record. The buffer's list and
// ring pointers stay the host's own: context addresses the window maps,
// not host-window ones.
template <typename Draw, typename Random>
void lay_buffer_work(Draw draw, Random random) {
    using namespace channel_host;
    vrezSchedulerReset();
    VrezParameterBufferSlotsReset(1);
    vrez.gpu_power_state = kGpuPowerOn;
    for (uint32_t dm = 0; dm < 2; ++dm) {
        uint64_t chan = kChan + dm * 0x2000ull, rec = kRecords + dm * 0x1000ull;
        channel(chan, 16);
        put<uint64_t>(chan + 16, gh::va(kCompletion));
        put<uint64_t>(kCompletion, 0);
        put<uint64_t>(kCompletion + 8, gh::va(kCompletion));
        memset(at(rec, 0x1000), 0, 0x1000);
        command(rec, 9 + dm, 0, dm, 0, dm);
        put<uint64_t>(rec + kHostCmdStream, gh::va(kStream));
        put<uint64_t>(rec + 64, gh::va(kCompletion + 0x100 + dm * 0x100ull));
        memset(at(kCompletion + 0x100 + dm * 0x100ull, 0x100), 0, 0x100);
        uint64_t attached = kRecords + 0x5000 + dm * 0x100ull;
        memset(at(attached, 32), 0, 32);
        put<uint32_t>(attached, 5 + dm);
        put<uint64_t>(attached + 4, gh::va(kPb));
        put<uint32_t>(attached + 12, uint32_t(draw(3)));
        put<uint16_t>(attached + (dm ? 28 : 20), uint16_t(9 << 8));
        push(chan, gh::va(attached));
        push(chan, gh::va(rec));
    }
    memset(at(kPb, 0x100), 0, 0x100);
    put<uint32_t>(kPb + vrez_pb::kRequestedSlot, uint32_t(draw(130)));
    put<uint32_t>(kPb + vrez_pb::kHardwareSlot, 127);
    put<uint64_t>(kPb + vrez_pb::kFreeList, reinterpret_cast<uint64_t>(at(kList, 0x800)));
    put<uint64_t>(kPb + vrez_pb::kSourceRing, reinterpret_cast<uint64_t>(at(kList + 0x800, 0x80)));
    put<uint32_t>(kPb + vrez_pb::kRingSize, 16);
    put<uint32_t>(kPb + vrez_pb::kChunkBytes, 0x8000);
    put<uint64_t>(kPb + kBufferCompletion, gh::va(kPb + 0xf0));
    put<uint64_t>(kRecords + kVertexCmdBuffer, gh::va(kPb));
    put<uint64_t>(kRecords + kVertexCmdRender, gh::va(kRecords + 0x1000));
    put<uint8_t>(kRecords + kVertexCmdPixelRow, uint8_t(0x80 | 10));
    put<uint64_t>(kRecords + 0x1000 + kRenderBuffer, gh::va(kPb));
    put<uint64_t>(kRecords + 0x1000 + kRenderPages, gh::va(kPages));
    put<uint32_t>(kRecords + 0x1000 + kRenderKeptRuns, uint32_t(draw(3)));
    put<uint64_t>(kPages + kPageUsage, gh::va(kPages + 0x40));
    for (uint32_t i = 0; i < 128; ++i)
        put<uint32_t>(kStream + i * 4, uint32_t(draw(3) == 0 ? random() : draw(2) ? 23 : draw(64)));
}

inline constexpr WorkRegion kBufferRegions[] = {{kRecords + 64, 48},
                                                {kRecords + 0x1000 + 2112, 64},
                                                {kRecords + 0x5000, 0x120},
                                                {kPb, 0x38},
                                                {kPb + 64, 0x90},
                                                {kPages, 0x68},
                                                {kRecords + kVertexCmdCounter, kVertexCmdStatsEnd - kVertexCmdCounter}};

inline void kick_buffer_work() {
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t dm = 0; dm < 2; ++dm) {
            vrezChannelIntake(gh::va(kChan + dm * 0x2000ull), 9 + dm, dm);
            vrezChannelSubmitPending(dm, 9 + dm);
        }
        vrezVertexEventsLatch(0, 1, 0);
        vrezSlotStateSet(0, 0, 3);
        vrezVertexSlotEvents(false);
        vrezRunSlotCommands();
        vrezRetireCommand(1, 0, 0);
        vrezRetirePass(1, 0);
    }
}

inline const char* const kWorkStops[] = {
    "DAG: Non Sequential Stamp Updates",
    "Noncontig stamp value retire",
    "command type is",
    "Unknown SKU command type",
    "is not supported",
    "dependency chain",
    "holds two commands already",
    "Underflow of perpriority_inflight_commands",
    "!context:",  // the guarded side's check of a context the host's root table lacks
};
inline bool work_stop(const std::string& message) {
    for (const char* s : kWorkStops)
        if (message.find(s) != std::string::npos) return true;
    return false;
}

}  // namespace grafel_test
