// Work-path fuzzing: a seeded host scribbles over a kick record, a channel
// record and its ring, command and wait records and a slot stream, then
// kicks. Whatever the input, the firmware either stops with one of its own
// stops for broken rings or goes on; it never faults or writes outside host
// memory. ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <random>
#include <string.h>

#include "../../channels/tests/channel_host.h"
#include "grafel_fixture.h"
#include "graphics/host/init_data.h"
#include "graphics/kick/kick.h"
#include "graphics/slots/slots.h"

namespace {

using namespace grafel_test;
using namespace channel_host;

constexpr uint64_t kControl = 0x800000, kEntries = 0x801000, kChan = 0x810000, kRecords = 0x820000,
                   kStream = 0x830000;
const char* const kAllowedStops[] = {
    "DAG: Non Sequential Stamp Updates", "Noncontig stamp value retire", "command type is",
    "Unknown SKU command type",          "is not supported",             "dependency chain",
    "holds two commands already",
};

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
            vrezSchedulerReset();
            uint64_t control = gh::va(kControl), entries = gh::va(kEntries);
            memcpy(vrez_host.runtime + 32, &control, 8);
            memcpy(vrez_host.runtime + 40, &entries, 8);
            memset(at(kControl, 32), 0, 32);
            channel(kChan, 16);
            for (uint32_t n = 0; n < 4; ++n) {
                command(kRecords + n * 0x1000ull, 9, n, n, n << 8);
                put<uint64_t>(kRecords + n * 0x1000ull + kHostCmdStream, gh::va(kStream));
                push(kChan, gh::va(kRecords + n * 0x1000ull));
            }
            wait(kRecords + 0x8000, 0, 0x100, 9, 9, 2, uint32_t(draw(2)));
            put<uint64_t>(kChan + 0x1000 + 3 * 8, gh::va(kRecords + 0x8000));
            for (uint32_t i = 0; i < 64; ++i) put<uint32_t>(kStream + i * 4, uint32_t(draw(2) ? 23 : draw(64)));
            put<uint32_t>(kEntries, 2);
            put<uint64_t>(kEntries + 4, gh::va(kChan));
            put<uint32_t>(kEntries + 12, 4);
            put<uint32_t>(kEntries + 16, 9);
            put<uint32_t>(kControl + 16, 1);
            const struct {
                uint64_t offset, bytes;
            } regions[] = {{kEntries, 48}, {kChan, 128}, {kChan + 0x1000, 64}, {kRecords, 0x4000},
                           {kRecords + 0x8000, 32}, {kStream, 256}};
            for (int i = 0; i < 8; ++i) {
                auto& r = regions[draw(std::size(regions))];
                uint64_t offset = r.offset + draw(r.bytes - 8);
                put<uint64_t>(offset, draw(3) ? draw(256) : random());
            }
            for (int pass = 0; pass < 3; ++pass) {
                vrezKickProcess(2);
                vrezRunSlotCommands();
            }
        },
        400000, {}, true);
    if (!h.halted()) return;
    std::string m = h.halt_message();
    bool allowed = false;
    for (const char* s : kAllowedStops) allowed |= m.find(s) != std::string::npos;
    EXPECT_TRUE(allowed) << "seed " << GetParam() << ": " << m;
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorkFuzz, ::testing::Range(0, seeds()));

}  // namespace
