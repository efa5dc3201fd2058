// A channel's block drivers and what its set-ups keep from frame to frame,
// beside algorithm control's descriptor.
#pragma once
#include <stdint.h>

#include "camera/frame/blocksetup/ridez_components.h"
#include "camera/frame/blocksetup/bes_setup.h"
#include "camera/frame/blocksetup/colour_setups.h"
#include "camera/frame/blocksetup/dpc_setup.h"
#include "camera/frame/blocksetup/vision_setups.h"
#include "camera/frame/blocksetup/fe_stat_setup.h"
#include "camera/frame/blocksetup/ltm_stats_setup.h"
#include "camera/frame/blocksetup/main_dest.h"
#include "camera/frame/blocksetup/pde_setup.h"
#include "camera/frame/blocksetup/pdp_setup.h"
#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"
#include "camera/frame/blocksetup/frame_adjust.h"
#include "camera/frame/blocksetup/mbnr_fuse_setup.h"
#include "camera/frame/blocksetup/block_step.h"
#include "camera/frame/blocksetup/raw_setups.h"
#include "camera/frame/blocksetup/request_sections.h"
#include "camera/frame/blocksetup/stats_process.h"
#include "camera/frame/blocksetup/detector_setup.h"

class CISPRawProcDrvRidez;
class CISPRastProcDrvRidez;
class CISPTileProcDrvRidez;
class CISPMSProcDrvRidez;
class CISPCLRProcDrvRidez;
class CISPBESProcDrvRidez;
class CISPFuseProcDrvRidez;
class CISPGOCDrvRidez;
class CISPLSCDrvRidez;
class CISPRawScaleDrvRidez;
class CISPFEStatsDrvRidez;
class CISPBlockDrvRidez;
class CISPPDPDrvRidez;
class CISPAHFDDrv;
class CISPVisionStatsDrvRidez;
class CObject;
class CIspHWRegConfigRidez;
class CBuffer;
class CBufferPool;
namespace lsc {
class CLensShadingZoro;
}

namespace ridez {

// Owned drivers first; the sub-driver handles belong to their owners.
struct sDrivers {
    CISPRawProcDrvRidez* rawProc;
    CISPRastProcDrvRidez* rastProc;
    CISPTileProcDrvRidez* tileProc;
    CISPMSProcDrvRidez* msProc;
    CISPCLRProcDrvRidez* clrProc;
    CISPBESProcDrvRidez* besProc;
    CISPFuseProcDrvRidez* fuseProc;
    CISPFEStatsDrvRidez* feStats[2];
    CISPAHFDDrv* fd;
    CISPVisionStatsDrvRidez* visStats;
    lsc::CLensShadingZoro* lensShading;  // the channel's lens-shading generator
    CISPGOCDrvRidez* blc[2];
    CISPRawScaleDrvRidez* rawScale[2];
    CISPLSCDrvRidez* lsc;
    CISPGOCDrvRidez* wbg;
    CISPGOCDrvRidez *statsBlc[2], *statsIblc[2], *statsAfIblc[2];
    CISPLSCDrvRidez* statsLsc[2];
    CISPPDPDrvRidez* statsPdp[2];
    // Each unit's statistics header as its set-up left it: algorithm
    // control's header of the unit (borrowed; null: the unit has none and
    // is never set up).
    uint8_t* statsHeader[2];
    // The gain table the lens-shading block fetches: host-shared memory the
    // frames' tables are copied into, made at the first (null before).
    uint16_t* lscTable;
    // The static defect tables of the raw scalers, from a pool of two
    // host-shared buffers made at the first table (null before).
    sStaticDpc staticDpc;
    CBufferPool* staticDpcPool;
    void* staticDpcMemory;
    // The phase-pixel records of both raw scalers, made at the first frame
    // of a sensor with phase pixels (null before).
    sPdpRecords* pdp;
};

// Each driver made only when absent, except face detection, made anew
// (`fdRevision14`: the configurator reports the 1.4 block); the units take
// the headers given (none without).
void CreateDrivers(sDrivers& d, CObject* parent, uint64_t channel, CIspHWRegConfigRidez* config, bool fdRevision14,
                   uint8_t* const headers[2] = nullptr);
void DestroyDrivers(sDrivers& d);

// A component command on the drivers whose registers are programmed here:
// the black level of the raw scalers (4; raw scaler 1 too when both run),
// the lens shading (11), the white-balance stage (12) and the colour
// processing's bypass and enable bits (26-39, 41, 42, 44).
void ApplyComponent(const sDrivers& d, const sComponentState& s, uint32_t id, bool enable);
void ApplyComponentRegion(const sDrivers& d, const sComponentState& s, uint32_t id);

// A statistics unit's coefficients as the pipe's set-up reads them.
struct sStatUnitCoeffs {
    int16_t csc2[9], ccm[9], afHorz[4][4];
    int16_t afBayerY[3];
};

// The gamma stage as the tone-curve set-up left it (tone_curve_setup.cpp):
// whether a curve is loaded, and the host section of the curve in it.
struct sToneState {
    bool loaded;
    uint8_t host[24];
};

struct sBlockState {
    sDrivers drv;
    sStatUnitCoeffs unit[2];
    sStatUnit stat[2];
    sGroups groups;
    bool still, feStatSetDone;
    uint32_t stepMode, stepIndex;            // of a multi-step frame's step, else 0
    uint32_t outputFlags, stillOutputFlags;  // the main pipe's destinations, per flow
    uint32_t lastOutputFlags, lastPathWord;  // as last given to the preview flow
    uint32_t lastStillPathWord;              // and to the still flow, with its frame size
    uint16_t lastStillSize[2];
    uint32_t stillPassMode, stillStepMode;  // the modes the still flow was last given
    // The picture size the preview flow writes (set up from its first
    // frame); 0 before the flow is set up.
    uint16_t previewSize[2];
    // The frame size the preview flow reads as its input, as last given.
    uint16_t previewInput[2];
    // The auxiliary pyramid's configuration as last given to the preview
    // flow (its command-20 record; all 0 while off).
    uint8_t lastPyramid[16];
    // The units' statistics DMA entries of the frame, and as last given to
    // each flow (0 video, 1 still).
    uint8_t statsDmaEnable[2][7], statsDmaShadow[2][2][7];
    // The frame's optional DMA channels (entries 0-41), and as last given
    // to each flow.
    uint8_t dmaEnable[kOptionalDmas], dmaShadow[2][kOptionalDmas];
    sWbState wb;
    uint32_t wbLsGain;                     // 8192 = 1.0; 0 until a lens-shading result sets it
    int16_t blcAdjust;                     // the black-level adjustment of the last frame
    uint32_t slinGainTable[kSlinEntries];  // the linear curve of a gain past the black level's field
    uint8_t rnfTuned;                      // the tuning's noise-filter switch, kept while no frame's tuning gives one
    // The lens-shading strength the last frame with a lens-shading result
    // applied (1.0 full; 0 before one), which the next frame's noise filter
    // compensates; and whether the last frame was a still.
    float lsStrength;
    bool rnfLastStill;
    bool hrdConfigured;
    uint8_t hrdStrength;       // HRD's noise-table strength (128 = 1.0; nothing sets it yet)
    sScalerRects scalerRects;  // each raw scaler's part of the last frame
    sPdpRects pdpRect;         // each raw scaler's PDP window of the frame (empty: none)
    // The CAR offset grid: the pool buffer it lives in (kept for the
    // channel), the mode it was made for, its row pitch and size (0: none).
    CBuffer* carTable;
    sCarMode carMode;
    uint16_t carPitch;
    uint32_t carTableBytes;
    uint16_t carResult[4][2];  // SetCARConfig's four outputs, scaler 0 first
    bool carMissingSaid;       // the missing buffer or maths logged, until a grid is made
    sLscResult lsc;
    sLtmResult ltm;
    sLtmStats ltmStats;  // the frame's local-tone-map statistics and the geometry last computed
    sBesConfig bes;
    sBesResult besResult;
    uint32_t setupsRun;  // of the last pass
    // Statistics post-processing.
    sStatPosts posts;
    CBuffer* heldStats;  // bundle buffer 10 of a multi-step frame's first step
    bool tnrAverage;
    uint32_t tnrCount, tnrFrames;
    bool fdSkip;
    uint8_t fdThreshold[4], fdPeriod[4], fdCounter;
    uint32_t fdOutputSize, fdFaces;
    uint32_t statsSkipped;   // unit or DPC buffers too small for what goes in them
    uint32_t regCounterSum;  // three counters of the last preview request
    // The dense AF grid changed: the next AF post checks the ROIs.
    bool denseAfChanged, denseAfOverride;
    bool hithLastRoute2;  // the last HITH post went out on route 2
    bool shadowUntunedSaid;
    sToneState tone;
    // The set-ups' own state from frame to frame (ChannelInit's values).
    uint8_t yshStrength;  // 0 keeps the sharpening bypassed
    bool yshLastStill;    // the last frame the sharpening saw was a still
    uint8_t lceStrength;  // the local contrast's (128 = 1.0)
    bool ccmHeldSet;
    int16_t ccmHeld[9];  // the matrix a holding mode writes again
    bool demosaicInitDone;
    // Highlight recovery: the channel's parameter record a frame starts
    // from, whether the last frame ran it, its state word (cleared off).
    CISPRawProcDrvRidez::sHRout hrTemplate;
    bool hrApplied;
    uint64_t hrState;
    uint32_t goc1GainQ8;      // 256 = 1.0
    uint16_t gocOutputGain;   // 4096 = 1.0
    bool fsclRefusedSaid;     // the host's scaler crop and size were refused and said so
    uint32_t fsclRefused[5];  // which: x, y, width, height, output size
    bool rsmToneCurveSet;     // the last frame to write the raw-scaled curve was a still
    uint32_t rsmToneCurve;    // its type
    uint32_t rsmCurve[kCurveEntries];
    sMstf mstf;
    // The multi-scale DMA configuration the temporal filter starts with
    // (group 1: its level count at 16, the byte after it, the group at 18).
    uint8_t mstfDmaConfig[64];
    bool sbmActive;
    sSbmGrid sbmGrid;
    // The vision picture: its sizes (width, height up to 1.4, height above),
    // the source the last frame chose and its height.
    uint32_t visionSize[3];
    sVisionSource visionSource;
    uint32_t visionHeight;
    // The host's MBNR records (streaming, still) as the set-up last took
    // them, and fusion's start and step.
    uint8_t mbnrSeen[2][16];
    // The tuning's MBNR strength, which stands for the record's own from
    // the frame that gave it until the host sends a new record.
    bool mbnrTuned[2];
    uint8_t mbnrTunedStrength[2];
    sFuseState fuse;
    // The vertical filter's setting is written once; the hue map and the
    // colour range as the last frame left them.
    bool rvfConfigured;
    bool hueMapApplied;
    sColourRangeApplied colourRange;
    // The keypoint detector: the configuration each recent frame was set
    // up with, and whether the preview flow's keypoint output is on.
    keypoint::cFrameSequences keySequences;
    bool keyFlowOn;
    // The depth engine input's GDC tables and what they were made for.
    sPdeGdcState pdeGdc;
    // Channel 0's direct picture: its correction table and mesh.
    sPdeMeshState pdeMesh;
    // Vision pipe 0's picture (the depth engine's input through the
    // resizer) this frame, and as the preview flow was last given it; a
    // still's, and as the still flow was last given it.
    sVisionPipe0 visionPipe0, visionPipe0Sent;
    sVisionPipe0 stillVisionPipe0, stillVisionPipe0Sent;
};

// The set-ups' start values of a channel.
void BlockStateInit(sBlockState& b);

}  // namespace ridez
