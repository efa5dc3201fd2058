#include "camera/frame/blocksetup/main_dest.h"

namespace ridez {

namespace {

// The main pipe with its outputs, and without the back-end output 2.
constexpr uint32_t kDestPass = 0x98FD, kDestPassNoOutput = 0x987D;
// Raw only, with both statistics units.
constexpr uint32_t kDestRawStats = 0x6001;

uint32_t VisionDestinations(const sDestFrame& f) {
    return (f.vision || f.visionPipe1 ? 0x100u : 0) | (f.visionPipe1 ? 0x200u : 0);
}

uint32_t UnitDestinations(const sDestFrame& f) {
    return (f.unitActive[0] ? kDestStats0 : 0) | (f.unitActive[1] ? kDestStats1 : 0);
}

uint32_t TemporalTail(const sDestFrame& f, uint32_t d) {
    if (f.temporalOutput) d |= kDestTemporalOut;
    if (f.tfThisStep) d |= kDestTemporalTiles;
    if (f.yuvReplay) d &= ~(kDestTemporalOut | kDestTemporalTiles);
    return d;
}

}  // namespace

uint32_t MultiPassDestinations(const sDestFrame& f, uint32_t mode, uint32_t pass, uint32_t current) {
    // The picture's pass takes the vision outputs.
    struct sRow {
        uint8_t mode, pass;
        uint32_t word;
        bool vision, units;
    };
    static constexpr sRow kRows[] = {
        {1, 1, kDestPass, true, false},
        {2, 1, kDestRawStats, false, false},
        {2, 2, kDestPassNoOutput, false, false},
        {2, 3, kDestPassNoOutput, false, false},
        {2, 4, kDestPass, true, false},
        {3, 1, kDestPass, true, true},
        {3, 2, 0, false, false},
        {4, 1, kDestRawStats, false, false},
        {4, 2, kDestPassNoOutput, false, false},
        {4, 3, kDestPass, true, false},
    };
    uint32_t d = current;
    for (const sRow& r : kRows) {
        if (r.mode != mode || r.pass != pass) continue;
        d = r.word | (r.vision ? VisionDestinations(f) : 0) | (r.units ? UnitDestinations(f) : 0);
        break;
    }
    const bool last = (mode == 1 && pass == 1) || (mode == 4 && pass == 3);
    if (f.still && f.hasStillFlow && last) d |= UnitDestinations(f);
    return TemporalTail(f, d);
}

uint32_t SinglePassDestinations(const sDestFrame& f, uint32_t current) {
    uint32_t d = current;
    switch (f.cameraMode) {
        case 2: d = 0; break;
        case 1: d = 1; break;
        case 0: {
            const uint32_t vision = VisionDestinations(f);
            if (f.yuvReplay) {
                d = 0x80 | vision;
            } else {
                d = (f.fixedOutputOnly ? kDestFullFixedOnly | 0x1800 : kDestMain) | vision;
                if (f.dualRawScaler) d |= kDestDualRaw;
            }
            break;
        }
        default: break;
    }
    if (f.still && f.hasStillFlow) d |= UnitDestinations(f);
    return TemporalTail(f, d);
}

uint32_t ProcessingPathWord(uint32_t destinations, bool stats0, bool stats1) {
    // {path bit, destination bit}
    static constexpr uint8_t kMap[][2] = {{0, 0}, {1, 1},  {2, 2},  {3, 15}, {4, 3},   {5, 17},  {6, 18}, {7, 5},
                                          {8, 6}, {10, 7}, {14, 8}, {16, 9}, {18, 10}, {19, 11}, {20, 12}};
    uint32_t w = 0;
    for (const auto& m : kMap)
        if (destinations >> m[1] & 1) w |= 1u << m[0];
    if (stats0) w |= 1u << 11;
    if (stats1) w |= 1u << 12;
    return w;
}

}  // namespace ridez
