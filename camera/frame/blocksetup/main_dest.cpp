/*
 * Builds the word of pipeline destinations for a frame, pass or step, and switches the optional
 * output DMAs to match. One of three builders picks a base word by mode, adds the vision and
 * statistics-unit bits, and ends in TemporalTail, which has the last say on the temporal bits. The
 * DMA switches live in an array owned by the caller and changed in place, so the order of writes
 * to it decides the result. ProcessingPathWord then translates a destination word into the bit
 * layout of the processing path.
 */
#include "camera/frame/blocksetup/main_dest.h"

#include <initializer_list>

namespace ridez {

namespace {

// The main pipe with its outputs, and without the back-end output 2.
constexpr uint32_t kDestPass = 0x98FD, kDestPassNoOutput = 0x987D;
// Raw only, with both statistics units.
constexpr uint32_t kDestRawStats = 0x6001;

uint32_t VisionDestinations(const sDestFrame& f) {
    // The second vision pipe implies the first: visionPipe1 alone gives 0x300.
    return (f.vision || f.visionPipe1 ? 0x100u : 0) | (f.visionPipe1 ? 0x200u : 0);
}

uint32_t UnitDestinations(const sDestFrame& f) {
    return (f.unitActive[0] ? kDestStats0 : 0) | (f.unitActive[1] ? kDestStats1 : 0);
}

uint32_t TemporalTail(const sDestFrame& f, uint32_t d, bool tiles = false) {
    if (f.temporalOutput) d |= kDestTemporalOut;
    if (f.tfThisStep || tiles) d |= kDestTemporalTiles;
    // Must come last: a YUV replay strips both temporal bits even when they were set just above or
    // were already in the incoming word.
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
    // A mode and pass without a row keep the current word, whereas mode 3 pass 2 has a row of 0
    // and clears it.
    uint32_t d = current;
    for (const sRow& r : kRows) {
        if (r.mode != mode || r.pass != pass) continue;
        d = (PassKeepsPedestal(mode, pass) ? r.word & ~kDestTone : r.word) | (r.vision ? VisionDestinations(f) : 0) |
            (r.units ? UnitDestinations(f) : 0);
        break;
    }
    // Mode 3 pass 1 is left out because its row already adds the units, whether or not the frame
    // is a still.
    const bool last = (mode == 1 && pass == 1) || (mode == 4 && pass == 3);
    if (f.still && f.hasStillFlow && last) d |= UnitDestinations(f);
    return TemporalTail(f, d);
}

uint32_t MultiStepDestinations(const sDestFrame& f, uint32_t mode, uint32_t step, uint32_t current,
                               uint8_t dma[kOptionalDmas]) {
    // The hue map's own output, the back end's output alone, and mode 4's
    // raw-side step (raw scaler, Bayer, raw noise, the main outputs).
    constexpr uint32_t kDestHueMap = 0x400, kDestBackEndOnly = 0x80, kDestRawSide = 0x880D;
    constexpr uint8_t kPassThrough = 16;
    // Indexed by mode and compared with a zero-based step: mode 3 has three steps, so step 2 is
    // its last. The bounds check keeps larger modes from reading past the table.
    constexpr uint32_t kStepCounts[] = {1, 9, 2, 3, 2, 3};
    const uint32_t main = (f.fixedOutputOnly ? kDestFullFixedOnly : kDestFull) | 0x1800;
    const uint32_t dual = f.dualRawScaler ? kDestDualRaw : 0;
    const bool hueModes = mode == 2 || mode == 3 || mode == 5;
    // Set before the step is chosen, because the hue-map step below clears it again.
    dma[kPassThrough] = f.passThrough;
    uint32_t d = current;
    if (hueModes && step == 0) {
        d = kDestHueMap;
        dma[kPassThrough] = 0;
    } else if (hueModes && step == 1) {
        d = main | dual | VisionDestinations(f);
    } else if ((mode == 3 || mode == 5) && step == 2) {
        d = kDestBackEndOnly;
    } else if (mode == 4 && step == 0) {
        d = kDestRawSide | dual;
    } else if (mode == 4 && step == 1) {
        d = main | dual;
    }
    const bool last = mode < sizeof kStepCounts / sizeof kStepCounts[0] && step + 1 == kStepCounts[mode];
    if (f.still && f.hasStillFlow && last) d |= UnitDestinations(f);
    // The first step of mode 4 asks for the temporal tiles even when tfThisStep is false.
    return TemporalTail(f, d, mode == 4 && step == 0);
}

uint32_t SinglePassDestinations(const sDestFrame& f, uint32_t current) {
    uint32_t d = current;
    // Modes 2 and 1 replace the word and unlisted modes keep the current one. The still and
    // temporal bits are added after the switch, so even mode 2 can end with a non-zero word.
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

sOptionalDma OptionalDmaBits(uint32_t entry) {
    // A row's position is its entry number, so rows must not be moved and the empty ones hold
    // their place. Entry 13 alone fills both pairs. An entry past the table returns the same zeros
    // as an empty row.
    static constexpr sOptionalDma kBits[kOptionalDmas] = {
        {1, 1, 0, 0},
        {1, 6, 0, 0},
        {1, 4, 0, 0},
        {1, 9, 0, 0},
        {3, 1, 0, 0},
        {5, 14, 0, 0},
        {5, 15, 0, 0},
        {5, 11, 0, 0},
        {8, 8, 0, 0},
        {8, 12, 0, 0},
        {3, 2, 0, 0},
        {3, 4, 0, 0},
        {5, 3, 0, 0},
        {6, 7, 6, 8},
        {6, 6, 0, 0},
        {8, 11, 0, 0},
        {1, 7, 0, 0},
        {1, 10, 0, 0},
        {},
        {},
        {},
        {},
        {5, 2, 0, 0},
        {},
        {10, 4, 0, 0},
        {7, 2, 0, 0},
        {7, 3, 0, 0},
        {7, 5, 0, 0},
        {7, 7, 0, 0},
        {7, 9, 0, 0},
        {7, 11, 0, 0},
        {},
        {7, 4, 0, 0},
        {7, 6, 0, 0},
        {7, 8, 0, 0},
        {7, 10, 0, 0},
        {7, 12, 0, 0},
        {},
        {11, 17, 0, 0},
        {5, 12, 0, 0},
        {1, 2, 0, 0},
        {1, 5, 0, 0},
    };
    return entry < kOptionalDmas ? kBits[entry] : sOptionalDma{};
}

uint32_t PedestalPreserved(uint32_t word, uint8_t dma[kOptionalDmas]) {
    for (uint32_t k : {5u, 6u, 7u, 39u}) dma[k] = 0;
    return word & ~kDestTone;
}

namespace {

void DmasOff(uint8_t dma[kOptionalDmas], std::initializer_list<uint8_t> entries) {
    for (uint8_t k : entries) dma[k] = 0;
}

// A raw pass: only the raw side's outputs, entry 11 (the raw pass's own)
// as the mode gives it.
void RawPassReset(uint8_t dma[kOptionalDmas], uint8_t raw) {
    DmasOff(dma, {5, 6, 7, 8, 9, 10, 12, 13, 39, 16});
    dma[11] = raw;
}

void MultiPassDmas(uint32_t mode, uint32_t pass, uint8_t dma[kOptionalDmas]) {
    constexpr uint8_t kPassThrough = 16, kHithThumbs = 5, kHithLocal = 6;
    dma[11] = 0;
    // Mode and pass share one key, mode 2 pass 3 being 0x23; this needs a pass below 16, or its
    // bits would run into the mode's.
    const uint32_t row = mode << 4 | pass;
    switch (row) {
        case 0x21: RawPassReset(dma, 1); break;
        case 0x41: RawPassReset(dma, 0); break;
        case 0x22:
        case 0x23:
        case 0x42: dma[kHithThumbs] = dma[kHithLocal] = 1, dma[kPassThrough] = 0; break;
        case 0x31: dma[kHithThumbs] = dma[kHithLocal] = 1; break;
        case 0x32: dma[kPassThrough] = 0; break;
        default: break;
    }
    // Runs after the switch so that it overrides the entries 5 and 6 just set there. Only the
    // array matters here, so the returned word is dropped; MultiPassDestinations clears the tone
    // bits itself.
    if (PassKeepsPedestal(mode, pass)) PedestalPreserved(0, dma);
}

}  // namespace

void DestinationDmas(const sDestFrame& f, bool multiPass, uint32_t mode, uint32_t pass, uint8_t dma[kOptionalDmas]) {
    // Written first, so the later branches can override it: camera mode 2 clears it with all the
    // rest, while mode 1 leaves it as set here.
    dma[16] = f.passThrough;
    if (multiPass) return MultiPassDmas(mode, pass, dma);
    if (f.cameraMode == 2) {
        for (uint32_t k = 0; k < kOptionalDmas; ++k) dma[k] = 0;
    } else if (f.cameraMode == 1) {
        DmasOff(dma, {4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 39});
    }
}

uint32_t ProcessingPathWord(uint32_t destinations, bool stats0, bool stats1) {
    // {path bit, destination bit}
    static constexpr uint8_t kMap[][2] = {{0, 0}, {1, 1},  {2, 2},  {3, 15}, {4, 3},   {5, 17},  {6, 18}, {7, 5},
                                          {8, 6}, {10, 7}, {14, 8}, {16, 9}, {18, 10}, {19, 11}, {20, 12}};
    uint32_t w = 0;
    // Destination bits without a row, such as bit 4, are dropped. Destination 0x80 is bit 7 and
    // becomes path bit 10, or 0x400.
    for (const auto& m : kMap)
        if (destinations >> m[1] & 1) w |= 1u << m[0];
    // Path bits 11 and 12 come from the arguments alone, whatever unit bits the destination word
    // carries.
    if (stats0) w |= 1u << 11;
    if (stats1) w |= 1u << 12;
    return w;
}

}  // namespace ridez
