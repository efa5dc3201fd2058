// The register images of the ISP's phase-detection blocks and their
// generators: the PDP stage (phase-pixel regions and gain tables), the
// focus-pixel crosstalk (FPX) and correction (FPC) stages, the back end's
// PDC record joining those two, the AF-engine stage (AFE) and the whole AF
// processing record. The images mirror the blocks' registers bit for bit
// and persist from frame to frame: a generator writes only the fields it
// names and a bypass clears only its stage's enable bits. The word order is
// the one the block drivers read.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_calibration.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"

namespace PDAF {
namespace ISP {

// One noise curve of 65 entries (signal level 16 i at unity step) from the
// sensor's noise model (16.16 terms a, b and gain c), the two sensor gains
// (8.8), the binning and the gain step (4.12).
void NoiseCurve(uint32_t a, uint32_t b, uint32_t c, uint16_t g0, uint16_t g1, int binX, int binY, uint16_t step,
                uint32_t* out);

struct PDP {
    static constexpr uint32_t kTable0 = 5, kTableWords = 289, kMinusTwo = 1161, kZeroFields = 1162, kRegionA = 1163,
                              kRegionB = 1179, kRegionC = 1195, kStepX = 1211, kStepY = 1212, kStart = 1213,
                              kRegions = 16;
    struct Input {
        Rect rect;
        int32_t binX, binY;
        int16_t mixing;
        uint8_t inputMode, spare;
        int16_t black;
        int16_t oisX, oisY;
        int16_t focusDistance;
        uint8_t enable, tuning, focusDistanceCorrection, stabiliserCorrection;
    };
    uint32_t w[1214];

    // Needs the sensor's descriptor and unit; without either only the head
    // words are written (bypassed when enable is 0).
    void Gen(const Sensor& sensor, const Input& in);
};

struct FPX {
    static constexpr uint32_t kTable0 = 1, kTableWords = 81, kTen = 1297, kStepX = 1298, kStepY = 1299, kStart = 1300;
    struct Input {
        int32_t x, y, binX, binY;
        uint8_t enable, loadTables;
    };
    uint32_t w[1301];

    void Gen(const Sensor& sensor, const Input& in);
    // Sixteen 9 x 9 tables from the unit's crosstalk; zero without one.
    void GenTables(const SensorUnit* unit);
    void GenBypass() { w[0] &= ~3u; }
};

struct FPC {
    static constexpr uint32_t kCurve = 1, kKernels = 34, kWeight = 134, kLight = 136;
    struct Input {
        Rect rect;
        int32_t binX, binY;
        uint8_t inputMode;
        uint32_t lux;
        uint16_t g0, g1;
        uint32_t digitalGain;
        uint16_t red, green, blue;
        uint8_t enable, lightCode;
    };
    uint32_t w[142];

    // 1 for patterns 5, 2 for pattern 6 read out binned 2 x 2; else 0.
    static int GetTuning(const Sensor& sensor, int x, int y, int binX, int binY, uint8_t mode);
    void Gen(const Sensor& sensor, const Input& in, const unsigned* noiseCurve);
    void GenBypass() { w[0] &= ~6u; }
};

struct PDC {
    struct Input {
        Rect rect;
        int32_t binX, binY;
        uint8_t inputMode, spare[3];
        uint32_t lux;
        uint32_t noise[3];  // a, b, c
        uint16_t g0, g1;
        uint32_t digitalGain;
        int16_t black;
        uint16_t step;
        uint16_t red, green, blue;
        uint8_t fpxEnable, fpcEnable;
    };
    FPX fpx;
    FPC fpc;
    uint32_t noise[65];

    void Gen(const Sensor& sensor, const Input& in);
    void GenBypass() {
        fpx.GenBypass();
        fpc.GenBypass();
    }
};
static_assert(offsetof(PDC, fpc) == 5204 && offsetof(PDC, noise) == 5772 && sizeof(PDC) == 6032,
              "the PDC record's sections");

// A flags byte (stream enables, element layout, extended elements) in word
// 0, registers 1..27, the gain table 28..92, the DMA size 93 and the
// descriptor the phase-detection filter reads at byte 376.
struct AFE {
    static constexpr uint32_t kTable = 28, kTableEntries = 65, kDmaSize = 93, kDescriptorAt = 376;
    struct Input {
        Rect rect;
        int32_t binX, binY;
        uint32_t lux;
        int16_t black;
        uint16_t step;
        uint8_t enable, dmaEnable;
        Rect roi;
        uint16_t extended;
        int32_t maxW, maxH;
        uint16_t alignX, marginX, marginY;
        uint32_t elementBytes, granule;
    };
    uint32_t w[160];
    uint8_t Flags() const { return static_cast<uint8_t>(w[0]); }
    void Gen(const Sensor& sensor, const Input& in, const unsigned* noiseCurve);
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
        uint8_t frameData[28];  // region of interest (4 x i32), extended flag (u16, 2 spare), maximum window (2 x i32)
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
static_assert(sizeof(PDP) == 4856 && sizeof(FPX) == 5204 && sizeof(FPC) == 568 && sizeof(AFE) == 640,
              "the stages' register images");
static_assert(offsetof(AFEProc, pdp) == 32 && offsetof(AFEProc, goc) == 4888 && offsetof(AFEProc, fpx) == 4984 &&
                  offsetof(AFEProc, fpc) == 10188 && offsetof(AFEProc, afe) == 10756 &&
                  offsetof(AFEProc, noise) == 11396 && sizeof(AFEProc) == 11656,
              "the record's sections where the block's drivers read them");

}  // namespace ISP
}  // namespace PDAF
