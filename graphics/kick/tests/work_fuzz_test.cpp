// Work-path fuzzing: a seeded host scribbles over a kick record, a channel
// record and its ring, command and wait records, their completion records
// and list, device-control records and a slot stream (the data masters'
// start and end steps among its commands), then kicks. Whatever the input, the firmware either stops with one of its own
// stops for broken rings or goes on; it never faults or writes outside host
// memory. ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <random>
#include <string.h>

#include "../../channels/tests/channel_host.h"
#include "grafel_fixture.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/buffers.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/mmu/context.h"
#include "graphics/slots/vertex_events.h"
#include "graphics/host/init_data.h"
#include "graphics/kick/kick.h"
#include "graphics/slots/slots.h"
#include "work_layout.h"

namespace {

using namespace grafel_test;
using namespace channel_host;


int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 16;
}

class WorkFuzz : public PartFixture, public ::testing::WithParamInterface<int> {};

TEST_P(WorkFuzz, HostWorkNeverFaultsTheFirmware) {
    static std::mt19937_64 random;
    random.seed(uint64_t(GetParam()));
    run_fw(
        [] {
            auto draw = [](uint64_t below) { return random() % below; };
            lay_host_work(draw, [] { return random(); });
            for (int i = 0; i < 8; ++i) {
                auto& r = kWorkRegions[draw(std::size(kWorkRegions))];
                uint64_t offset = r.offset + draw(r.bytes - 8);
                put<uint64_t>(offset, draw(3) ? draw(256) : random());
            }
            kick_host_work();
        },
        400000, {}, true);
    if (!h.halted()) return;
    EXPECT_TRUE(work_stop(h.halt_message())) << "seed " << GetParam() << ": " << h.halt_message();
}

// The parameter-buffer side: a vertex command with its buffer, change and
// refill records, its statistics, and a full render with its page and
// usage records, all scribbled (the buffer's list and ring pointers stay the host's own:
// they are context addresses the window maps, not host-window ones).
TEST_P(WorkFuzz, BufferRecordsNeverFaultTheFirmware) {
    static std::mt19937_64 random;
    random.seed(uint64_t(GetParam()) + 1000);
    run_fw(
        [] {
            auto draw = [](uint64_t below) { return random() % below; };
            auto scribble = [&](uint64_t offset, uint64_t bytes) {
                put<uint64_t>(offset + draw(bytes - 8), draw(3) ? draw(256) : random());
            };
            vrezSchedulerReset();
            VrezParameterBufferSlotsReset(1);
            vrez.gpu_power_state = kGpuPowerOn;
            constexpr uint64_t kPb = kRecords + 0x6000, kList = kRecords + 0x7000, kPages = kRecords + 0x6800;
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
            const struct {
                uint64_t offset, bytes;
            } regions[] = {{kRecords + 64, 48},     {kRecords + 0x1000 + 2112, 64}, {kRecords + 0x5000, 0x120},
                           {kPb, 0x38},             {kPb + 64, 0x90},                {kPages, 0x68},
                           {kRecords + kVertexCmdCounter, kVertexCmdStatsEnd - kVertexCmdCounter}};
            for (int i = 0; i < 10; ++i) {
                auto& r = regions[draw(std::size(regions))];
                scribble(r.offset, r.bytes);
            }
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
        },
        400000, {}, true);
    if (!h.halted()) return;
    EXPECT_TRUE(work_stop(h.halt_message())) << "seed " << GetParam() << ": " << h.halt_message();
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorkFuzz, ::testing::Range(0, seeds()));

}  // namespace
