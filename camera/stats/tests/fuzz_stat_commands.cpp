// The statistics filter's commands under the fuzzing engine: an input is a
// script of commands, each a number byte, a length byte (at most 64) and
// that many payload bytes, run on a fresh command state over the block's
// driver. Whatever arrives: each answers 0 or -1, nothing is written past
// a payload's length, and the firmware never stops.
#include <cstring>
#include <vector>

#include "camera/frontend/fe_stats_drv.h"
#include "camera/stats/stat_commands.h"
#include "camera/stats/stats_header.h"
#include "camera/tests/camera_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kMaxPayload = 64, kGuard = 32;
constexpr uint8_t kCanary = 0xA5;

void run_one(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    const uint64_t channel = byte() % 6;
    auto* header = new _FE_3A_Stats_Ridez;
    std::memset(header, 0, sizeof *header);
    CFEStatsDrvRidez drv("FuzzStats", nullptr, channel & 1, 0);
    festat::sStatCmdState s;
    festat::StateInit(s, &drv, header, channel);
    while (at < size) {
        const uint32_t cmd = byte();
        const size_t length = byte() % (kMaxPayload + 1);
        uint8_t payload[kMaxPayload + kGuard];
        std::memset(payload, kCanary, sizeof payload);
        for (size_t i = 0; i < length; ++i) payload[i] = byte();
        const int r = festat::Execute(s, cmd, length, payload);
        if (r != 0 && r != -1) ziv_fuzz::fail("a statistics command answered neither 0 nor -1");
        for (size_t i = length; i < sizeof payload; ++i)
            if (payload[i] != kCanary) ziv_fuzz::fail("a statistics command wrote past its payload");
    }
    delete header;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::Camera c;
    bool ended = false;
    c.run([&] {
        const uint8_t* data;
        size_t size;
        while (inputs.next(data, size)) run_one(data, size);
        ended = true;
    }, 200000000);
    if (!ended) ziv_fuzz::fail("the commands did not end within the run's time");
    if (c.rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + c.rig.f.h.halt_message());
}
