// Host input fuzzing of what the host hands the emitter monitors and the
// sensor tuning: seeded random projector parameter maps of any length (the
// host's map replaces the chip's), serial-number requests into buffers of
// any room, and random black-level curve property sequences. Nothing is
// written past a buffer's room, the answers stay within their layouts and
// the curve's reads follow its count. ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "camera/hardware/power_strobe/dot_monitor.h"
#include "camera/hardware/power_strobe/flood_monitors.h"
#include "camera/hardware/power_strobe/tests/monitor_rig.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/tuning_params.h"

namespace camtest {
namespace {

constexpr size_t kGuard = 32;
constexpr uint8_t kCanary = 0x5C;

unsigned seeds() {
    const char* s = getenv("ZIV_FUZZ_SEEDS");
    return s ? static_cast<unsigned>(atoi(s)) : 2;
}

std::vector<uint8_t> randomMap(std::mt19937_64& rnd) {
    const size_t length = rnd() % 4 == 0 ? 400 : rnd() % 260;
    std::vector<uint8_t> map(length);
    for (uint8_t& b : map) b = static_cast<uint8_t>(rnd());
    if (!map.empty() && rnd() % 2) map[0] = static_cast<uint8_t>(rnd() % 8);  // versions around 5
    return map;
}

// GetProjectorSN into `room` bytes: the answer and whether the guard held.
bool serialFits(std::mt19937_64& rnd, const std::function<unsigned(char*, unsigned)>& get) {
    const unsigned room = static_cast<unsigned>(rnd() % 24);
    std::vector<char> buffer(room + kGuard, static_cast<char>(kCanary));
    const unsigned n = get(buffer.data(), room);
    for (size_t i = room; i < buffer.size(); ++i)
        if (buffer[i] != static_cast<char>(kCanary)) return false;
    return n == 18;
}

TEST(MonitorInputFuzz, HostParameterMapsAndSerialRequestsStayInBounds) {
    MonitorRig m;
    sim::TollUpChip tollup;
    sim::MurvaneChip murvane;
    m.fit(tollup, tollup.kAddress);
    m.fit(murvane, murvane.kAddress);
    bool fits = true, lengths = true, maps = true;
    int rounds = 0;
    m.on(
        [&](CSMBusController* smb) {
            CTollUp dot("Dot", nullptr, nullptr, smb, 0x0);
            CMurvane flood("Flood", nullptr, smb);
            for (unsigned seed = 1; seed <= seeds(); ++seed) {
                std::mt19937_64 rnd(seed);
                for (int i = 0; i < 40; ++i, ++rounds) {
                    std::vector<uint8_t> map = randomMap(rnd);
                    dot.SetRivaraParams(map.empty() ? nullptr : map.data(), static_cast<unsigned>(map.size()));
                    flood.SetIROTPParams(map.empty() ? nullptr : map.data(), static_cast<unsigned>(map.size()));
                    uint64_t dotLength = 0, floodLength = 0;
                    maps = maps && dot.OTPDataGet(&dotLength) && flood.OTPDataGet(&floodLength);
                    lengths = lengths && dotLength == CTollUp::kMapBytes && floodLength == CMurvane::kMapBytes;
                    fits = fits && serialFits(rnd, [&](char* b, unsigned n) { return dot.GetProjectorSN(b, n); });
                    fits = fits && serialFits(rnd, [&](char* b, unsigned n) { return flood.GetProjectorSN(b, n); });
                    dot.TemperatureCal(static_cast<int>(rnd() % 2048) - 100);
                }
            }
        },
        seeds() * 2000000ull);
    EXPECT_GT(rounds, 0);
    EXPECT_TRUE(maps);
    EXPECT_TRUE(lengths);
    EXPECT_TRUE(fits);
}

TEST(MonitorInputFuzz, CurvePropertySequencesFollowTheCount) {
    Camera c;
    bool counts = true, reads = true;
    c.run([&] {
        for (unsigned seed = 1; seed <= seeds(); ++seed) {
            std::mt19937_64 rnd(seed);
            CSensorTuningParam t("Tuning", nullptr);
            for (int i = 0; i < 400; ++i) {
                const uint32_t property = 0xC00 + static_cast<uint32_t>(rnd() % 4);
                uint32_t value = static_cast<uint32_t>(rnd());
                if (property == CSensorTuningParam::kPropertyCount && rnd() % 3) value %= 8;
                if (property == CSensorTuningParam::kPropertyEnable) value %= 2;
                t.PropertyWrite(property, value);
                counts = counts && t.CurvePoints() <= CSensorTuningParam::kMaxCurvePoints;
                if (rnd() % 8) continue;
                // A full read-back: 2 x count values, then zeros.
                const uint32_t n = t.PropertyRead(CSensorTuningParam::kPropertyCount);
                for (uint32_t k = 0; k < 2 * n; ++k) t.PropertyRead(CSensorTuningParam::kPropertyValue);
                reads = reads && t.PropertyRead(CSensorTuningParam::kPropertyValue) == 0;
                const sMetaDataGains g = {static_cast<uint32_t>(rnd()), static_cast<uint16_t>(rnd())};
                t.BLCOffsetAdjustmentGet(&g, nullptr);
            }
        }
    });
    EXPECT_TRUE(counts);
    EXPECT_TRUE(reads);
}

}  // namespace
}  // namespace camtest
