// The back-end sources' request line: a run of source 24 shows the
// white-balance stage of the bank it ran from, signed where the fields are.
#include <gtest/gtest.h>

#include <string>

#include "sim/core/clock.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/isp_sources.h"
#include "sim/devices/neural/register_file.h"

namespace sim {
namespace {

TEST(IspSourcesModel, ARunOfSource24ShowsItsWhiteBalanceStage) {
    Clock clock{24000000};
    RegisterFile space;
    FeConfigBlock config{space, [](unsigned, bool) {}};
    IspSources sources{clock, space, config};
    std::string line;
    sources.set_observer([&](unsigned s, unsigned bank, const std::map<uint32_t, uint32_t>& snap) {
        line = IspSources::go_line(sources.runs(s), s, bank, snap);
    });
    constexpr uint32_t kWbg = 0x1C0608, kBank1 = 0x8000;
    space.poke(kWbg + kBank1 + 24, 0x8000 | 1u << 20);  // R: gain 32768, shift 1
    space.poke(kWbg + kBank1 + 52 + 12, 8448);          // Gb output offset
    for (uint32_t c = 0; c < 4; ++c) {
        space.poke(kWbg + kBank1 + 68 + 4 * c, 0x1DF00);
        space.poke(kWbg + kBank1 + 84 + 4 * c, 57087);
    }
    sources.go(24, 3);  // bank 1
    clock.advance_to(clock.now() + clock.us_to_ticks(IspSources::kRunUs + 1));
    clock.fire_due();
    EXPECT_EQ(line,
              "engine: go 1: source 24 bank 1 WBG on R gain 32768 shift 1 offsets 0 0 clips -8448 57087, B gain 0 "
              "shift 0 offsets 0 0 clips -8448 57087, Gr gain 0 shift 0 offsets 0 0 clips -8448 57087, Gb gain 0 "
              "shift 0 offsets 0 8448 clips -8448 57087");
}

}  // namespace
}  // namespace sim
