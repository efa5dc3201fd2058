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
            lay_buffer_work(draw, [] { return random(); });
            for (int i = 0; i < 10; ++i) {
                auto& r = kBufferRegions[draw(std::size(kBufferRegions))];
                scribble(r.offset, r.bytes);
            }
            kick_buffer_work();
        },
        400000, {}, true);
    if (!h.halted()) return;
    EXPECT_TRUE(work_stop(h.halt_message())) << "seed " << GetParam() << ": " << h.halt_message();
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorkFuzz, ::testing::Range(0, seeds()));

}  // namespace
