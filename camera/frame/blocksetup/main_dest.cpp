#include "camera/frame/blocksetup/main_dest.h"

namespace ridez {

uint32_t SinglePassDestinations(const sDestFrame& f, uint32_t current) {
    uint32_t d = current;
    switch (f.cameraMode) {
        case 2: d = 0; break;
        case 1: d = 1; break;
        case 0: {
            const uint32_t vision = (f.vision || f.visionPipe1 ? 0x100u : 0) | (f.visionPipe1 ? 0x200u : 0);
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
    if (f.still && f.hasStillFlow) {
        if (f.unitActive[0]) d |= kDestStats0;
        if (f.unitActive[1]) d |= kDestStats1;
    }
    if (f.temporalOutput) d |= kDestTemporalOut;
    if (f.tfThisStep) d |= kDestTemporalTiles;
    if (f.yuvReplay) d &= ~(kDestTemporalOut | kDestTemporalTiles);
    return d;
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
