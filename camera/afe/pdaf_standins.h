// Stand-ins for the phase-detection records the AF-engine path uses, until
// their own issues: the calibration unit (the crosstalk tables the
// correction block loads), the register images of the AF-engine
// processing block with their word order, and generators that give a
// sized record: GenDefault the pass-through configuration, Gen that
// configuration with the engine stage on over the whole crop (one position
// per focus-grid cell in the descriptor's element layout, which register 3
// names: bits 0-2 the layout, 8-15 and 16-23 the cell's width and height). The sensor description, its
// descriptors and the focus-distance models are the phase-detection
// library's (camera/pdaf).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/pdaf/pdaf_descriptors.h"
#include "camera/pdaf/pdaf_geometry.h"

namespace PDAF {

struct SensorUnit {
    uint8_t crosstalk[16][81];
};

namespace ISP {

struct PDP {
    uint32_t w[1214];
};
struct FPX {
    uint32_t w[1301];
    // Sixteen 9 x 9 tables from the unit's crosstalk (zero without one).
    void GenTables(const SensorUnit* unit);
    void GenBypass() { w[0] &= ~3u; }
};
struct FPC {
    uint32_t w[142];
    void GenBypass() { w[0] &= ~3u; }
};
// A flags byte (stream enables) in word 0, registers 1..27 (3: the element
// layout), the
// gain table 28..92, the DMA size 93, the element descriptor at byte 376.
struct AFE {
    static constexpr uint32_t kTable = 28, kTableEntries = 65, kDmaSize = 93, kDescriptorAt = 376;
    uint32_t w[160];
    uint8_t Flags() const { return static_cast<uint8_t>(w[0]); }
    void GenBypass();
};

struct AFEProc {
    // The frame's parameters, in the order the filter fills them.
    struct Input {
        int32_t width, height;
        Rect rect;
        int32_t binX, binY;
        uint16_t zero;
        uint8_t inputMode;
        int32_t lux;
        uint32_t noise[3];
        uint16_t gain[2];
        uint32_t digitalGain;
        int16_t black;
        uint16_t step;
        int16_t oisX, oisY;
        uint16_t focusDistance;
        uint16_t colourGain[3];
        uint8_t pdpSwitches[3];  // PDP, focus-distance and stabiliser corrections
        uint8_t fpxEnable, fpxLoadTables, fpcEnable;
        uint8_t afeEnable, afeDmaEnable;
        uint8_t frameData[28];   // region of interest, extended flag, maximum window
        uint32_t pair[2];
    };

    uint32_t head[8];  // input mode, input size, crop source, x, width, y, height, enable
    PDP pdp;
    uint32_t goc[24];  // bypass, -, window origin, window size, gains, offsets, clips
    FPX fpx;
    FPC fpc;
    AFE afe;
    uint32_t noise[65];

    void GenDefault(uint8_t mode, int width, int height, int cropX, int cropY, int cropWidth, int cropHeight,
                    int16_t black, uint16_t step);
    void Gen(const Sensor& sensor, const Input& in);
};
static_assert(offsetof(AFEProc, pdp) == 32 && offsetof(AFEProc, goc) == 4888 && offsetof(AFEProc, fpx) == 4984 &&
                  offsetof(AFEProc, fpc) == 10188 && offsetof(AFEProc, afe) == 10756 &&
                  offsetof(AFEProc, noise) == 11396 && sizeof(AFEProc) == 11656,
              "the record's sections where the block's drivers read them");

}  // namespace ISP
}  // namespace PDAF
