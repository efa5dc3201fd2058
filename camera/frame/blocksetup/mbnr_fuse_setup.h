// The per-frame set-ups of the multi-scale block: multi-band noise
// reduction (the single-scale stage, its pyramid twin on a frame that
// feeds the temporal output, and the SBS companion) and the two-exposure
// fusion.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/tuning_params.h"
#include "camera/hardware/engine/driver/Ridez/ms_proc_drv.h"

class CISPRawProcDrvRidez;
class CISPCLRProcDrvRidez;
class CISPRastProcDrvRidez;
class CIspHWRegConfigRidez;
struct sMsMbnrMConfigInfo;

namespace ridez {

// What a frame's noise-reduction set-up stands on: the host's switch for
// the frame's use case, whether the frame takes the full path (a still,
// the first frame, a due one or a pending host configuration), the
// strength record (byte 0 the strength, 1 the second, then four pairs per
// band), the tuning keys (`gainWord` 256 = 1.0, `demosaicWord` the second
// demosaic word), the crop-to-output scale pair (63 = 1:1), the radius
// scale and the temporal and SBM switches. The sensor's tuning, whose
// valid entries stand for the record's strength, its two band sets and the
// level (128) on the full path.
struct sMbnrFrame {
    bool on, still, processing;
    uint8_t strength[10];
    sIspNrSharpeningTuning tuning;
    uint32_t gainWord, demosaicWord;
    float tuningGain, nrScale;
    uint16_t scale[2];
    uint8_t radius;
    bool temporal, temporalOutput, sbmOn, adaptive;
    CISPMSProcDrvRidez::sNoiseFrame noise;
    // The pyramid of a frame feeding the temporal output: the full-size
    // scaler's still size it is built on, at most three levels without
    // rasters or DMA (`few`), the options' last flag, the temporal
    // filter's use of the frame, its level count and frames since its
    // start, the multi-step mode and step.
    uint16_t pyramidSize[2];
    bool few, optC, tfThisStep;
    uint8_t tfLevelCount;
    uint32_t tfFrameCount, stepMode, stepIndex;
};

// The flow's multi-scale DMA record of a pyramid (64 bytes): formats 70,
// 69, 68, pack type 0, the level count, 0, the group, six level bytes (the
// enables; group 1 the temporal filter's level count first), six heights,
// six widths and six per-level values (the companion line counts).
inline constexpr uint32_t kMsDmaRecordBytes = 64;
void MultiScaleDmaRecord(const ::sMsMbnrMConfigInfo& info, uint32_t group, uint8_t tfLevelCount,
                         uint8_t out[kMsDmaRecordBytes]);

// Where a pyramid set-up leaves its results: the raster block (may be
// null), the pipe selections' register image (may be null), and the two
// records (groups 0 and 1) the flow takes, filled when `dmaFilled`.
struct sMbnrPyramidOut {
    CISPRastProcDrvRidez* rast;
    CIspHWRegConfigRidez* regs;
    bool dmaFilled;
    uint8_t dma[2][kMsDmaRecordBytes];
};

// The scale pair of a crop scaled to its output: 63 (1:1) on a still or
// without a crop, else per axis crop x 64 / output rounded, less 1; an
// empty output counts as 1:1.
void MbnrScale(bool still, bool cropped, const uint16_t crop[2], const uint16_t out[2], uint16_t scale[2]);
// The white-balance gains (Gr, R, B, Gb) over their smallest (at least 1),
// the smallest becoming 4096.
void MbnrNormalise(const uint16_t in[4], uint16_t out[4]);
// The pyramid's first colour converter from the normalised gains: the
// inverse gains of R, Gr and B on the YCC rows.
void MbnrPyramidCsc1(const uint16_t gains[4], int16_t out[9]);

// The strength the frame runs at: the tuning's on the full path when it
// gives one, else the record's.
uint8_t MbnrStrength(const sMbnrFrame& f);
// The sensors' gain curves on a streaming frame the temporal filter takes
// (`tn`), at tuning gain g (1.0 = 1): sensor 0x414 damps the strength and
// the first band for the frame; 0x514 and 0x372 raise the pyramid's level
// by their curve and scale both band sets by the curve after it, any other
// sensor by the general one. The frames carry no sensor-mode flags, so
// every frame takes the path of both clear.
void MbnrGainCurves(uint16_t sensorId, bool tn, float g, uint8_t& strength, uint16_t a[5], uint16_t b[5],
                    uint16_t& level);
// The set-up; `raw` and `clr` may be null (their parts skipped); a frame
// feeding the temporal output builds its pyramid into `pyramid` (none
// without it).
void MbnrSetup(CISPMSProcDrvRidez& ms, CISPRawProcDrvRidez* raw, CISPCLRProcDrvRidez* clr, const uint16_t wbGains[4],
               const sMbnrFrame& f, sMbnrPyramidOut* pyramid = nullptr);

// What a frame's fusion set-up stands on: the host's fusion setting, the
// temporal filter's use of the frame, the multi-step mode and step, the
// fusion strength (128 = 1.0 after scaling), the second tuning gain word
// with its switch, the fused picture's size, the radius scale and the frame;
// the sensor's tuning, whose first fusion value scales the strength (128 =
// 1.0) and whose second stands for the level (128).
struct sFuseSetupFrame {
    uint32_t fuseEnabled;
    bool tfThisStep, still;
    uint32_t stepMode, stepIndex;
    uint16_t size[2];
    uint8_t radius;
    float fuseStrength, nrScale;
    uint32_t gainDownWord, gainWord;  // the second tuning gain word and the first (256 = 1.0)
    bool gainDownOn;
    CISPMSProcDrvRidez::sFuseFrame frame;
    sIspNrSharpeningTuning tuning;
};
struct sFuseState {
    bool initDone, initOption, stepFlag;
};
// Whether fusion runs on the frame: a multi-step mode 4 step after the
// first, or fusion enabled with the temporal filter on the frame.
bool FuseRuns(const sFuseSetupFrame& f);
// The set-up: fusion started once a stream and programmed for the frame,
// or everything bypassed with the non-fusion colour setting (`raw` takes
// its first converter).
void FuseSetup(CISPMSProcDrvRidez& ms, CISPRawProcDrvRidez* raw, sFuseState& s, const sFuseSetupFrame& f);

}  // namespace ridez
