// CAlgoControl "AlgoCtrl": the algorithm-control filter, one active object
// for every camera channel. Per channel it queues the frames the frame
// history sends, runs one engine pass at a time under the channel's state
// machine (algo_fsm.h), sends each pass's request to the preview or still
// flow, keeps the frame in the channel's sent queue until the flow returns
// the pass's statistics and request, and keeps the results of the 3A,
// tone-curve and local-tone-map filters for the passes that wait for them.
//
// Everything runs on the filter's task: commands through its mailbox
// (facades wait), inputs through its pipes, wake-ups through its one extra
// semaphore. The hardware generation programs the blocks and talks to the
// engine through the hooks below (CAlgoControlRidez).
//
// Inputs are numbered group-major (input + (channel + group x N) x 15):
// group 0 takes the flows' returned statistics, group 1 the frames and
// results. A channel start opens group 0 itself and lets the framework's
// channel start open group 1.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/blocksetup/algo_channel.h"
#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/control/algo/algo_fsm.h"
#include "camera/control/algo/algo_output.h"
#include "camera/frame/blocksetup/algo_stat_unit.h"
#include "camera/frame/stats/fe_stat.h"
#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/pipes/pipe.h"

class CBuffer;
struct sAWBMetaData;
class CISPFEStatsDrvRidez;
class CISPRawProcDrvRidez;
class CISPMSProcDrvRidez;
class CISPAHFDDrv;
class CISPCLRProcDrvRidez;
class CBufferPool;
class CBufferPoolStatic;
class CFlowBase;
class CLuxAdaptiveController;
struct sMetaData;
struct sGdcMetaInfo;
struct sGdcCfg;
struct sLTMSizeConfig;
struct sLATable;
struct sLATableBias;
namespace algocmd {
struct sArgs;
}  // namespace algocmd
namespace algoctl {
struct sImageSizes;
}  // namespace algoctl
namespace lsc {
class CLensShading;
class CAdaptiveLS2;
}  // namespace lsc

class CAlgoControl : public CMultiFilter {
public:
    using sEntry = CMsgQueue::sEntry;
    static constexpr uint32_t kGroups = 2, kInputsPerGroup = 15, kOutputs = 17, kPoolPorts = 6;
    static constexpr uint32_t kMaxChannels = 6, kStackWords = 10240, kCpu = 1;
    static constexpr uint32_t kStatUnits = 2, kStatHeaderBytes = 16488, kAwbBytes = 1024, kBlock8Bytes = 544,
                              kGdcTableBytes = 512;
    // A white-balance result's mark that it was copied for a pair's
    // secondary, and the frame it names for the primary channel.
    static constexpr uint32_t kAwbSecondaryCopyAt = 924, kAwbPrimaryFrameAt = 920;
    // Group 0 inputs.
    enum eStatInput : uint32_t { kInVFlowStats = 4, kInSFlowStats = 5 };
    // Group 1 inputs.
    enum eInputPin : uint32_t {
        kInLTM = 0,
        kInAWB = 1,
        kInDPC = 2,
        kInGamma = 3,
        kInFrame = 6,
        kInFaces = 7,
        kInBlock8 = 8,
        kInKept9 = 9,
        kInFOD = 11,
        kInKeypoints = 12,
        kInWarpTf = 13,
        kInWarpVhdr = 14,
    };
    enum eOutput : uint32_t {
        kOutLTM = 0,
        kOutFlow = 1,
        kOutDPCStat = 2,
        kOutRGBHist = 3,
        kOutFlowStill = 4,
        kOutAE = 5,
        kOutAFStat0 = 6,
        kOutAWB = 8,
        kOutLSC = 9,
        kOutTME = 10,
        kOutPDE = 11,
        kOutDPM = 12,
        kOutFDSink = 13,
        kOutFOD = 14,
        kOutVisionResize = 15,
        kOutKey = 16,
    };
    // Returned-statistics message: request index, error count, modes and indices.
    static constexpr uint32_t kStatRequestAt = 8, kStatErrorAt = 12, kStatPassModeAt = 16, kStatStepModeAt = 20,
                              kStatPassAt = 24, kStatStepAt = 25, kStatExtraBytes = 26;
    // Frame message extra data.
    static constexpr uint32_t kFrameGroupMaskAt = 36, kFrameKindAt = 37, kFrameFlagsAt = 38, kFrameStill = 2;

    CAlgoControl(const char* name, CObject* parent, int priority, uint32_t depth, uint32_t channels);
    ~CAlgoControl() override;

    unsigned long InputIndexGet(unsigned long channel, unsigned long group, unsigned long input) const override;
    unsigned long InputChannelGet(unsigned long index) const override;
    unsigned long InputPortGet(unsigned long index) const override;

    // Opens (closes) the channel's inputs and runs its start (stop) on the
    // filter's task.
    int ChannelStart(unsigned long channel);
    int ChannelStop(unsigned long channel, int timeout);
    bool ChannelRunning(unsigned long channel) const { return ChannelActive(channel); }
    // The channel-started byte: set once the channel's start has run on the
    // task, cleared by its stop (false for a channel the filter has not).
    bool IsChannelStarted(uint64_t channel) const;

    // Facades: each posts its command to the filter's task and waits.
    int DownstreamInit(uint64_t channel, CFlowBase* video, CFlowBase* still, void* engineClient);
    int ReProcessingGo(uint64_t channel);
    int Reset(uint64_t channel);
    int PropertyWrite(uint64_t channel, uint32_t property, uint32_t value);
    // The property's value into *value: flags 0 or 1, words as stored; an
    // id that stores nothing leaves *value as given, one that is not a
    // property answers -1 (0xFFFFFFFF) with a line.
    int PropertyRead(uint64_t channel, uint32_t property, uint32_t* value);
    int YUVReplayEnable(uint64_t channel, bool on);
    int MSControlEnable(uint32_t mask);
    // A statistics unit (0 or 1) of the channel on or off for the frames
    // that follow.
    int StatEnable(uint64_t channel, uint8_t unit, bool on);
    int SetMetaDataRequired(uint64_t channel, uint32_t kind, bool required, uint32_t useCase);
    int MsMBNRMConfigGet(uint64_t channel, uint32_t a, uint32_t b, uint32_t c, sMsMbnrMConfigInfo* info);
    uint32_t MaxInputTileLinesGet(uint64_t channel, uint32_t extra);

    // The statistics commands of the channel's statistics units (0, 1):
    // placement and measurement settings, each posted and waited for. The
    // arguments travel in their order after the channel head, the unit byte
    // last (first in the zoom update, the tile set-ups and the bracket
    // flag); records given by address are copied, except the AF window set
    // and the tables of unstated length, which travel as addresses (the
    // caller waits while they are read).
    int AEWindowSet(uint64_t channel, uint8_t unit, int index, const sBTRect* r, bool apply);
    int AEWindowGet(uint64_t channel, uint8_t unit, int index, sBTRect* r);
    int AEWindowEnable(uint64_t channel, uint8_t unit, int index, bool enable, bool apply);
    int AEPixelThresholdSet(uint64_t channel, uint8_t unit, uint32_t low, uint32_t high, bool apply);
    int AFWindowSet(uint64_t channel, uint8_t unit, int index, const sBTRect* r, bool apply);
    int AFWindowGet(uint64_t channel, uint8_t unit, int index, sBTRect* r);
    int AFWindowEnable(uint64_t channel, uint8_t unit, int index, bool enable, bool apply);
    int AFWindowsSet(uint64_t channel, uint8_t unit, sCFEStatAFWindowsSet* windows, bool apply);
    int AFPixelThresholdSet(uint64_t channel, uint8_t unit, uint32_t low, uint32_t high, bool apply);
    int AWBWindowSet(uint64_t channel, uint8_t unit, int index, const sBTRect* r, bool apply);
    int AWBWindowGet(uint64_t channel, uint8_t unit, int index, sBTRect* r);
    int AWBWindowEnable(uint64_t channel, uint8_t unit, int index, bool enable, bool apply);
    int StatDPRConfig(uint64_t channel, uint8_t unit, uint32_t colour, uint8_t threshold, uint16_t value, bool apply);
    int StatComponentEnable(uint64_t channel, uint8_t unit, uint32_t component, bool enable, bool apply);
    int StatComponentRegionSet(uint64_t channel, uint8_t unit, uint32_t component, const sBTRect* r, bool apply);
    int StatComponentRegionGet(uint64_t channel, uint8_t unit, uint32_t component, sBTRect* r);
    int AWBAEPixelFilterSel(uint64_t channel, uint8_t unit, uint32_t index, const sCFEStatPixelFilterSelect* s,
                            bool apply);
    int StatTilePixelFilterSel(uint64_t channel, uint8_t unit, const sCFEStatPixelFilterSelect* s, bool apply);
    int StatTileIntervalSet(uint64_t channel, uint8_t unit, uint16_t x, uint16_t y, bool apply);
    int StatConfigGet(uint64_t channel, uint8_t unit, sCFEStatConfig* config);
    int StatLSCConfig(uint64_t channel, uint8_t unit, const sCLSCConfig* c, bool apply);
    int PixelFilterConfig(uint64_t channel, uint8_t unit, const sCFEStatPixelFilterConfig* c);
    int StatBLCConfig(uint64_t channel, uint8_t unit, uint32_t colour, uint16_t gain, uint32_t a, uint32_t b,
                      uint32_t c, uint32_t d, uint32_t e, uint32_t f);
    int StatIBLCConfig(uint64_t channel, uint8_t unit, uint32_t colour, uint16_t gain, uint32_t a, uint32_t b,
                       uint32_t c, uint32_t d);
    int StatAFIBLCConfig(uint64_t channel, uint8_t unit, uint32_t colour, uint16_t gain, uint32_t a, uint32_t b,
                         uint32_t c, uint32_t d);
    int StatCSCConfigSet(uint64_t channel, uint8_t unit, const sFEStatCSCConfig* c);
    int StatCSCConfigGet(uint64_t channel, uint8_t unit, sFEStatCSCConfig* c);
    int StatCSC2ConfigSet(uint64_t channel, uint8_t unit, const sFEStatCSC2Config* c);
    int StatCSC2ConfigGet(uint64_t channel, uint8_t unit, sFEStatCSC2Config* c);
    int StatColorHistConfigSet(uint64_t channel, uint8_t unit, const sFEStatColorHistConfig* c);
    int StatColorHistConfigGet(uint64_t channel, uint8_t unit, sFEStatColorHistConfig* c);
    int StatCSCGammaSet(uint64_t channel, uint8_t unit, const uint16_t* table, uint16_t count);
    int StatHist0ConfigSet(uint64_t channel, uint8_t unit, const sCFEStatHist0Config* c);
    int StatHist0ConfigGet(uint64_t channel, uint8_t unit, sCFEStatHist0Config* c);
    int StatHist1ConfigSet(uint64_t channel, uint8_t unit, const sCFEStatHist1Config* c);
    int StatHist1ConfigGet(uint64_t channel, uint8_t unit, sCFEStatHist1Config* c);
    int StatPixelOutputConfig(uint64_t channel, uint8_t unit, uint32_t destination, uint32_t source);
    int StatInputSizeConfig(uint64_t channel, uint8_t unit, uint32_t width, uint32_t height);
    int StatColorHistCapture(uint64_t channel, uint8_t unit, uint32_t* destination);
    int AF4FDWindowSet(uint64_t channel, uint8_t unit, uint16_t window, uint16_t value, bool apply);
    int StatCropScaleWindowSet(uint64_t channel, uint8_t unit, uint16_t a, uint16_t b, const sBTRect* r, bool apply);
    int AF2DFilterCoefSet(uint64_t channel, uint8_t unit, uint32_t space, uint16_t index, short* coefficients);
    int AF2DFilterCoefGet(uint64_t channel, uint8_t unit, uint32_t space, uint16_t index, short* coefficients);
    int StatThumbnailConfigSet(uint64_t channel, uint8_t unit, const sCFEStatThumbnailConfig* c, bool apply);
    int StatThumbnailDownsampleSet(uint64_t channel, uint8_t unit, uint16_t x, uint16_t y, bool apply);
    int StatLocalhistConfigSet(uint64_t channel, uint8_t unit, const sCFEStatLocalhistConfig* c, bool apply);
    int AFHorzFiltCoefSet(uint64_t channel, uint8_t unit, short* coefficients);
    int AFHorzFiltEnableSet(uint64_t channel, uint8_t unit, bool a, bool b, bool c, bool d);
    int AFHorzFiltSumModeSet(uint64_t channel, uint8_t unit, uint16_t mode, bool a, bool b, bool c, bool d);
    int AFHorzFiltThdSet(uint64_t channel, uint8_t unit, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    int AFWindow4BracketCaptureSet(uint64_t channel, uint8_t unit, int index, const sBTRect* r, bool apply);
    int FPNSConfigSet(uint64_t channel, uint8_t unit, const sCFEStatFPNSConfig* c, bool apply);
    int FPNSSizeSet(uint64_t channel, uint8_t unit, const sBTRect* r, const sCFEStatFPNSSize* size, bool apply);
    int StatLocalHistMetaDataEnable(uint64_t channel, uint8_t unit, bool enable);
    int StatSlinMemSet(uint64_t channel, uint8_t unit, const uint32_t* table, uint16_t a, uint16_t b);
    int AFFloatingWindowSet(uint64_t channel, uint8_t unit, uint16_t mask, bool apply);
    int OutputStatsConfig(uint64_t channel, uint8_t unit, const sCFEStatsOutConfig* c, bool apply);
    int StatDecimationConfig(uint64_t channel, uint8_t unit, uint8_t x, uint8_t y);
    int AF4FDEnableSet(uint64_t channel, uint8_t unit, bool enable, bool apply);
    int StatDecimationClipPreserveSet(uint64_t channel, uint8_t unit, bool on);
    int AFBayerYSumModeSet(uint64_t channel, uint8_t unit, uint16_t mode, uint8_t a, uint8_t b);
    int AFSumEnableSet(uint64_t channel, uint8_t unit, bool on);
    int AFSum2EnableSet(uint64_t channel, uint8_t unit, bool on);
    int AFCountValidPixEnableSet(uint64_t channel, uint8_t unit, bool on);
    int AFCamYSumModeSet(uint64_t channel, uint8_t unit, uint16_t mode, uint8_t a, uint8_t b);
    int AFCamYOutputFunctionSet(uint64_t channel, uint8_t unit, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    int AFBayerYOutputFunctionSet(uint64_t channel, uint8_t unit, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                  uint8_t f);
    int AFWindow4BracketCaptureConfigured(uint64_t channel, uint8_t unit, bool apply);
    int StatPDPInfoSet(uint64_t channel, uint8_t unit, const sPDAFSensor& sensor);
    int StatZoomUpdate(uint64_t channel, uint8_t unit, uint16_t a, uint16_t b, const sBTRect* cropScale, uint16_t tileX,
                       uint16_t tileY, const sBTRect* tiles, const sBTRect* afTiles, const sBTRect* hist0,
                       const sBTRect* thumbnails, uint16_t downX, uint16_t downY);
    int RawAvgModeEnable(uint64_t channel, uint8_t unit, bool on);
    int StatTileSetup(uint64_t channel, uint8_t unit, uint16_t x, uint16_t y, const sBTRect* r);
    int StatAFTileSetup(uint64_t channel, uint8_t unit, const sBTRect* r);
    int AF4FDSourceSet(uint64_t channel, uint8_t unit, bool on, uint64_t source, bool apply);
    int AF4FDSourceGet(uint64_t channel, uint8_t unit, uint64_t* source, bool apply);
    // Back-end output commands: the three scaled outputs (0 to 2), their
    // crops, the scaler sharpness, interleaving, the auxiliary-scaler
    // pyramid, tile distortion correction and the virtual output crop. The
    // enables travel in the channel's descriptor (the per-frame output
    // set-up reads them); the rest is kept per channel (BackEndOutput).
    // Rectangles given by address are copied; an output, crop or index past
    // its table is refused with an "ALGO ERR: " line and changes nothing.
    struct sCIspRect {
        uint32_t x, y, width, height;
    };
    struct sPyrVioOutputConfigInfo {
        uint32_t width, height, third;
    };
    struct sBesOutputSettings {
        uint16_t width, height, extraLines, p, q;
        uint32_t format, packType;
        bool formatFlag;
        uint8_t chromaH, chromaV;
    };
    struct sBackEndOutputState {
        sBesOutputSettings out[3];
        uint16_t size0[2], size1[2];  // width, height of outputs 0 and 1
        uint32_t scalerCrop[4][4];    // sBTRect: x, y, width, height
        uint32_t zoom1xCrop[3][4];
        uint8_t sharpnessKnob;  // 0 to 10
        bool interleave;
        bool pyrA, pyrB;
        // 0 off, 1 output 1 cascades from output 0, 2 (after a stream stop)
        // cascade only with tile GDC.
        uint32_t auxCascade;
        uint8_t pyrValue;
        uint32_t pyrDmaFormat, pyrPackType;
        uint32_t vioWidth, vioHeight;  // explicit VIO pyramid size; 0 = none
        bool tileGdc[4], distortionCal;
        float gdcStrength[2];  // preview, still
        bool gdcStrengthSet;
        sCIspRect virtualCrop;
        bool virtualCropEnable;
        uint32_t maxInputTileLines;  // the last answer of the tile-lines query
        uint8_t visAlgParam[16];     // the vision algorithm's record (88)
        uint32_t stripFrames;        // the strip-processing frame counter (91)
    };
    // The distortion queries' request (56 bytes).
    struct sGdcQuery {
        uint64_t value;
        uint16_t u, v;
        uint32_t rect[4];
        uint32_t a, b, c, d;
        uint32_t outputWidth, outputHeight;
        uint32_t last;
    };
    static_assert(sizeof(sGdcQuery) == 56);  // no padding: the payload's layout
    // The output's valid rectangle and the largest distortion strength of
    // the channel's distortion configuration: without one (0, 0, output
    // size) and 0.6, with a warning.
    int BESOutputValidRectGet(uint64_t channel, const sGdcQuery& query, sCIspRect* rect);
    int MaxGDCStrengthGet(uint64_t channel, const sGdcQuery& query, float* strength);
    int OutputSizeSet(uint64_t channel, uint16_t width, uint16_t height, uint16_t extraLines, uint16_t p, uint16_t q,
                      uint32_t output);
    int OutputFormatSet(uint64_t channel, uint32_t format, uint32_t packType, uint32_t output, bool flag);
    int ScalerCropSet(uint64_t channel, const sBTRect* r, uint32_t index);
    int ChromaSampleOffsetSet(uint64_t channel, uint8_t h, uint8_t v, uint32_t output);
    int Zoom1xCropSet(uint64_t channel, const sBTRect* r, uint8_t index);
    int ScalerSharpnessKnobSet(uint64_t channel, uint8_t knob);
    int ScalerSharpnessKnobGet(uint64_t channel, uint8_t* knob);
    // Enable with a non-zero frame: the output comes on when that frame is
    // processed.
    int OutputStreamEnable(uint64_t channel, uint32_t output, bool enable, uint32_t frame);
    // Returns once the frames the channel had in flight at the call have
    // come back (at once with none in flight, or when the channel's sent
    // frames are flushed).
    int WaitOutputStreamChangeReady(uint64_t channel);
    bool OutputChangeWaiting() const { return mOutputWaitChannel >= 0; }
    // The channel's per-stream state back to its defaults at the stop: the
    // descriptor's (StreamStopReset), the back end's output sizes 640 x 480
    // and no virtual crop, tile distortion or YUV replay, the front scaler's
    // size and the dual rescaler off, the MBNR and RNF strengths neutral,
    // the finger-occlusion report dropped.
    virtual void StreamStopParamReset(uint64_t channel);
    // The DMA enables of flow 0 (preview), 1 (still) or 2 back to off, as
    // a flow set up anew has them; -1 for another flow.
    virtual int ResetDMAEnableState(uint64_t channel, uint32_t flow);
    // The ISP clock while stills are in flight or a stream's first 15
    // primary preview frames are processed: the nominal level, else the
    // system's default. Nothing with boot argument 5, in unit-test mode or
    // without the power processor's clock channel.
    virtual void ISPPowerControl();
    static bool NominalClockWanted(int32_t stillsInFlight, uint32_t primaryPreviewFrames) {
        constexpr uint32_t kWarmUpFrames = 15;
        return stillsInFlight > 0 || primaryPreviewFrames <= kWarmUpFrames;
    }
    int InterleaveSet(uint32_t enable, uint32_t channel);
    int AuxSclPyrConfig(uint64_t channel, bool a, bool b, uint8_t value, uint32_t dmaFormat, uint32_t packType);
    // The VIO pyramid size at scale (1024 = 1.0): 0, or 0xffff when no
    // output is on; the record's third word is 0.
    uint16_t PYRVIOOutputConfig(uint64_t channel, sPyrVioOutputConfigInfo* info, uint16_t scale);
    // 0, or 0xffff when a or b asks for correction without a distortion
    // calibration (nothing stored then).
    uint16_t TileGDCEnable(uint64_t channel, bool a, bool b, bool c, bool d);
    int TileGDCStrengthSet(uint64_t channel, float preview, float still);
    int BesVirtualOutputCropSet(uint64_t channel, sCIspRect r, bool enable);
    int AuxSclCascadeEnable(uint64_t channel, bool on);
    static constexpr uint32_t kCascadeWithTileGdc = 2;
    // Per frame: output 0 takes no extra lines while output 1 cascades from
    // it (or may, with the first tile-GDC flag).
    void CascadeOutputLines(uint64_t channel);
    // Null past the channels.
    const sBackEndOutputState* BackEndOutput(uint64_t channel) const;
    // Set from the channel's calibration; tile correction needs it.
    void DistortionCalibrationSet(uint64_t channel, bool present);

    // The properties kept here (the others live with the commands that set
    // them too: PDE, keypoints, the square-root tone curve, LTM metadata,
    // defect-pixel correction, CAR).
    struct sProperties {
        uint32_t visionFlags, backEndOption, vhdrScheme;
        bool dpmRequest, stored1402, stored1403, ccmHalf, vision, ltm, stored140f, visionRawResize, flowRequest,
            hrdEnable;
        uint8_t visionSubMode;
    };
    // Null past the channels.
    const sProperties* Properties(uint64_t channel) const;

    // A processed frame's host metadata (algo_host_metadata.cpp): the
    // sections algorithm control fills, found through the header; kind 0
    // preview, 1 still, 2 a still of the still type.
    // `groupMask`: the frame's multi-camera group bits (its group size).
    void UpdateHostMetaData(uint64_t channel, uint8_t* buffer, size_t size, const sMetaData* meta, uint32_t kind,
                            uint8_t groupMask = 0);
    // A finger-occlusion result (a data message: 16-bit value, a float at
    // byte 4, a byte at 8): kept, and due in the next frame's host metadata
    // of every channel of a synchronised pair.
    void FODDataProcess(uint64_t channel, const void* data, unsigned long length);
    bool FODReportPending(uint64_t channel) const;
    // The pass's block sizes from the frame's window and the channel's
    // settings (the dual rescaler, the front scaler's size, YUV replay and
    // the outputs); zeros without a record.
    algoctl::sImageSizes ImageSizesOf(uint64_t channel, const sMetaData* meta, bool still) const;
    // A preview's virtual output crop in the back end's processing size.
    sBTRect VirtualCropInProcessing(uint64_t channel, const sMetaData* meta) const;
    // The channel's distortion geometry for the frame and the largest
    // strength the back-end scaler allows (algo_gdc_meta.cpp): the back-end
    // source mapped to the sensor, the caller's output rectangle (placed in
    // the processing size by the virtual output crop when that is on); the
    // request of the frame's kind is held to the limit while the host's
    // strengths are set, else takes it; channel 4 runs 0.5 while its frames
    // feed the depth engine.
    struct sGdcMetaState {
        sBTRect mapped, caller;
        uint32_t source[2];
        uint32_t a;
        int32_t b;
        bool stored, changed;
        float maxStrength, frameStrength;
    };
    void UpdateGDCMetaInfo(uint64_t channel, const sMetaData* meta, const sBTRect& rect, uint32_t a, int32_t b,
                           bool still);
    // Null past the channels.
    const sGdcMetaState* GdcMeta(uint64_t channel) const;
    // A slave camera's summary into slot 0-3 of the master's section 0x9C.
    void FillSlaveMetaData(uint8_t* master, size_t masterSize, uint8_t* slave, size_t slaveSize, uint64_t channel,
                           uint32_t slot);
    // The frame's lux into the channel's lux-adaptive controller, and the
    // current CNF knob from it (unless its table is suspended).
    int GenerateLuxAdaptiveParams(uint64_t channel, const sMetaData* meta);
    uint32_t TraceMask() const { return mTraceMask; }
    // The trace mask's categories: one whose bit is set traces the frame
    // at 200 (negative statistics at 255), the others at the filter's
    // own level.
    enum eTraceCategory : uint32_t {
        kTraceStill,
        kTraceMultiPass,
        kTraceCmd,
        kTraceIo,
        kTraceGdc,
        kTraceDepth,
        kTraceWbReflow,
        kTraceNegStats,
        kTraceCar = 9,
        kTraceTf,
    };
    int TraceLevel(eTraceCategory category) const;

private:
    bool CmdBackEndOutput(uint32_t opcode, unsigned long length, uint8_t* payload);
    // The distortion queries' handler (the payload after the channel head).
    void GdcQuery(uint64_t channel, bool rect, uint8_t* payload);

public:
    // The Bayer-domain commands (defect pixels, black level, raw noise
    // filter, highlight recovery, front scaler, lens-shading records, MBNR,
    // data outputs): each posted and waited for, its arguments after the
    // channel head in their order (records by value, the defect table and
    // the gain-adaptation tables copied from the caller while it waits).
    struct sIspMBNRConfigInfo {
        uint32_t mode;
        uint8_t enable;
        uint8_t pair[5][2];
        uint8_t reserved;
    };
    static_assert(sizeof(sIspMBNRConfigInfo) == 16);
    struct sBayerSettings {
        static constexpr uint32_t kDpcTableBytes = 2400, kUseCases = 3, kGainSteps = 8, kRadialGains = 257,
                                  kMbnrLevels = 5, kColours = 4, kDpcParamDefault = 0xffff;
        bool dpcEnable;
        uint32_t dpcLength[2], dpcParam[2];  // table 0 normal capture, 1 capture type 3
        uint8_t dpcTable[2][kDpcTableBytes];
        uint16_t blcOffset[kColours][2];  // the black and the output offset, at 16 bits
        uint32_t blcGain[kColours];
        uint16_t zeroBias;
        bool rnfEnable, gainAdaptEnable;
        uint16_t rnfRadiusScale, gainAdaptCount;
        uint8_t rnfKnob, rnfKnobWorking, rnfStrength[kUseCases];
        uint16_t gainAdaptGain[kGainSteps];
        uint8_t gainAdaptKnob[kGainSteps];
        uint16_t radialGains[kRadialGains];
        bool hrEnable[kUseCases];
        sBTRect fsclCrop;
        uint16_t fsclWidth, fsclHeight;
        bool fsclSizeSet;
        uint8_t pdafSensor[40];
        const void* flashLsConfig;  // the caller's, kept by address
        const void* lsConfig;       // the full-image calibration, likewise
        bool flashLsSet, lsCroppedSet, lsModeIs1;
        uint8_t lsCropped[64];
        uint32_t lsMode;
        bool sbsEnable, dualRscl[2];
        sIspMBNRConfigInfo mbnr[kUseCases];
        bool mbnrActive[kUseCases], mbnrChanged;
        bool pdcRaw[2], fpcData[2], carEnable;
    };
    int DPCEnable(uint64_t channel, bool enable, bool flag);
    int DefectivePixelTableConfig(uint64_t channel, const void* table, uint32_t length, uint32_t captureType,
                                  uint32_t parameter);
    int BLCConfig(uint64_t channel, uint32_t colour, uint16_t gain, uint32_t offset0, uint32_t offset1, uint32_t unused,
                  uint32_t clip, uint32_t bitDepth);
    int RNFEnable(uint64_t channel, bool enable, bool flag);
    int RNFOptCenterSet(uint64_t channel, uint16_t x, uint16_t y);
    int RNFRadiusScaleSet(uint64_t channel, uint16_t scale);
    int RNFBinningModeSet(uint64_t channel, uint8_t h, uint8_t v);
    int RNFKnobGainAdaptationEnable(uint64_t channel, bool enable);
    int RNFKnobGainAdaptationTableSet(uint64_t channel, uint16_t count, const uint16_t* gains, const uint8_t* knobs);
    int RNFKnobGainAdaptationTableGet(uint64_t channel, uint16_t* count, uint16_t* gains, uint8_t* knobs);
    int RNFRadialGainsInit(uint64_t channel, const uint16_t* gains);
    int RNFKnobSet(uint64_t channel, uint8_t knob);
    int RNFKnobGet(uint64_t channel, uint8_t* knob);
    int RNFStrengthSet(uint64_t channel, uint8_t strength, uint32_t useCase);
    int RNFStrengthGet(uint64_t channel, uint8_t* strength, uint32_t useCase);
    int HREnable(uint64_t channel, bool enable, uint32_t useCase);
    int FSCLCropSet(uint64_t channel, const sBTRect* crop);
    int FSCLOutputSizeSet(uint64_t channel, uint16_t width, uint16_t height);
    int PDAFSensorSet(uint64_t channel, const sPDAFSensor& sensor);
    int FlashLsParamsFullImageSet(uint64_t channel, const void* config);
    int LSParamsCroppedImageSet(uint64_t channel, const void* params64);
    int LensShadingModeSet(uint64_t channel, uint32_t mode);
    int SBSEnable(uint64_t channel, bool enable);
    int DualRsclEnable(uint64_t channel, bool a, bool b);
    int MBNREnable(uint64_t channel, uint32_t mode, bool enable, uint32_t useCase);
    int MBNRConfig(uint64_t channel, uint8_t a, uint8_t b, uint8_t level, uint32_t useCase);
    int MBNRConfigGet(uint64_t channel, uint32_t useCase, sIspMBNRConfigInfo* info);
    int PDCRawEnable(uint64_t channel, bool a, bool b);
    int FPCDataEnable(uint64_t channel, bool a, bool b);
    int CAREnable(uint64_t channel, bool enable);
    // The channel's Bayer settings as the commands keep them; null past the
    // channels.
    const sBayerSettings* Bayer(uint64_t channel) const;
    // The defect-pixel filter's latest settings the channel holds; none
    // before its first, or past the channels.
    const CBuffer* DpcSettingsHeld(uint64_t channel) const;
    // The drivers these commands program (the generation's; none here) and
    // whether the channel runs both raw paths.
    struct sBayerDrivers {
        CISPRawProcDrvRidez* rawProc;
        CISPMSProcDrvRidez* msProc;
        bool bothPaths;
    };
    virtual sBayerDrivers BayerDrivers(uint64_t) const { return {}; }
    // A property the channel's drivers take at once (0x802 the vision
    // control's report flags, 0x80b the back end's option word); nothing
    // without the generation's drivers.
    virtual void PropertyToDrivers(uint64_t, uint32_t, uint32_t) {}

    // The lens-shading commands: the full-image calibration by address (the
    // caller keeps it while the channel runs), the adaptive lens shading's
    // switches, its polynomial tables (at most four coefficients, copied)
    // and its profile set (read while the caller waits).
    int LsParamsFullImageSet(uint64_t channel, const void* config);
    int ALSEnableSet(uint64_t channel, bool on, uint32_t method);
    int ALSCOperationModeSet(uint64_t channel, uint32_t mode);
    int ALSPolynomialTableSet(uint64_t channel, uint8_t index, uint8_t count, uint32_t value,
                              const int64_t* coefficients);
    int ALSTestPatternSet(uint64_t channel, uint32_t pattern, bool flag);
    int ALS2ProfileSet(uint64_t channel, const void* profiles);
    int ALSFastmodeEnable(uint64_t channel, bool on);
    int FlashLSCEnable(uint64_t channel, bool on);

protected:
    // The channel's lens-shading and adaptive-lens-shading objects, once
    // its drivers are made (the generation's; none here).
    virtual lsc::CLensShading* LensShadingObject(uint64_t) const { return nullptr; }
    virtual lsc::CAdaptiveLS2* AdaptiveLSObject(uint64_t) const { return nullptr; }

private:
    bool CmdLensShading(uint32_t opcode, unsigned long length, uint8_t* payload);
    static void BayerDefaults(sBayerSettings& b);
    // The Bayer-domain handlers (algo_cmd_bayer.cpp); false for any other
    // opcode.
    bool CmdBayer(uint32_t opcode, unsigned long length, uint8_t* payload);

public:
    // The general channel commands: downstream consumers' switches, the
    // vision-resize outputs, keypoints, the processing modes and the manual
    // overrides. Tables of more than a command's room (tone curves, the
    // local-tone-map table, the bracketing block) travel as addresses: the
    // caller waits while they are read or written.
    struct sVisionRes {
        uint8_t enable;
        sBTRect crop;
        uint32_t width, height;
    };
    struct sGeneral {
        static constexpr uint32_t kVisionOutputs = 4, kControlTypes = 6, kCurveEntries = 257, kBracketingBytes = 1352,
                                  kLtmEntryBytes = 6;
        float ctf[16];
        bool ctfUpdated, visionSizeChanged;
        sVisionRes vision[kVisionOutputs];
        bool pdeEnable, pdeSecond, gdrEnable, vioEnable, rawPdpEnable, keyPointEnable, fdSuspend;
        uint8_t awbSuspend;
        bool focusPixel, focusPixelCopy, focusPixelFlags[6];
        uint16_t keyPoint[4];
        uint32_t slaveCamMode, camMode;
        uint32_t manualMode[kControlTypes];
        uint16_t manualWb[2][4];  // R, Gr, Gb, B
        int16_t manualCcm[9];
        uint16_t manualGtc[kCurveEntries], manualLtmGtc[kCurveEntries];
        uint16_t* ltmData;
        uint32_t ltmCapacity;
        uint16_t ltmCount;
        bool ltmEnable, ltmUpdated;
        uint8_t bracketing[kBracketingBytes];
        float aeMasterSlaveRatio;
    };
    int ComponentEnable(uint64_t channel, uint32_t component, bool enable, bool apply);
    int ComponentRegionSet(uint64_t channel, uint32_t component, const sBTRect* region, bool apply);
    int CTFParamSet(uint64_t channel, const uint32_t a[5], const uint32_t b[5], const uint32_t c[3],
                    const uint32_t d[3]);
    int FDSuspend(bool suspend);
    int VisionResEnable(uint64_t channel, bool enable, uint32_t id);
    int VisionResCropSet(uint64_t channel, const sBTRect* crop, uint32_t id);
    int VisionResSizeSet(uint64_t channel, uint16_t width, uint16_t height, uint32_t id);
    int PDEEnable(uint64_t channel, bool enable, bool second);
    int GDREnable(uint64_t channel, bool on);
    int SuspendAWB(uint64_t channel, bool on);
    int SlaveCameraProcessingConfig(uint64_t channel, uint32_t mode);
    int CameraProcessingConfig(uint64_t channel, uint32_t mode);
    int FocusPixelEnable(uint64_t channel, bool main, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6);
    int RawPDPEnable(uint64_t channel, uint8_t value);
    int KeyPointConfigSet(uint64_t channel, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    int KeyPointEnableSet(uint64_t channel, bool on);
    int KeyPointConfigGet(uint64_t channel, uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d);
    int KeyPointEnableGet(uint64_t channel, bool* on);
    int ManualControlEnable(uint64_t channel, uint32_t type, uint32_t mode);
    // Three gains: R, G, B.
    int ManualControlConfigWB(uint64_t channel, const uint16_t* gains, bool firstSet);
    int ManualControlConfigCCM(uint64_t channel, const int16_t* coefficients);
    int ManualControlConfigGTC(uint64_t channel, const uint16_t* entries);
    // count entries of three 16-bit values.
    int ManualControlConfigLTM(uint64_t channel, bool enable, uint16_t count, const uint16_t* entries);
    int ManualControlConfigLTMGTC(uint64_t channel, const uint16_t* entries);
    int BracketingTuningSet(uint64_t channel, const void* info);
    int BracketingTuningGet(uint64_t channel, void* info);
    int AEMasterSlaveRatioSet(uint64_t channel, float ratio);
    int VIOEnable(uint64_t channel, bool on);
    // The channel's general settings; null past the channels.
    const sGeneral* General(uint64_t channel) const;
    // The sync-output switch a frame of the channel leaves for the flows,
    // from the channels' depth-engine flags (off past the channels).
    algoctl::sSyncSwitch SyncOutputSwitch(uint64_t channel, bool noSync) const;

    // Face-detection output commands: the enable (the only one with a
    // facade), the block's output and input sizes, its crop and map sizes,
    // and the input format switch, kept per channel for the per-frame set-up.
    struct sFaceDetection {
        static constexpr uint64_t kBeifDefault = 1ull << 32;
        uint8_t enable;
        uint16_t mapSize[4];  // as the block driver last reported them
        uint16_t inputWidth, inputHeight;
        sBTRect crop;  // as given, before any halving
        uint16_t cropValue;
        uint32_t mapSizeWord;
        uint64_t beifFormat;
        uint8_t halving;
    };
    // Stores 0 whatever the argument on a SoC without the block.
    int FDEnable(uint64_t channel, bool enable);
    // Null past the channels.
    const sFaceDetection* FaceDetection(uint64_t channel) const;
    static void FaceDetectionDefaults(sFaceDetection& f) {
        f = sFaceDetection{}, f.beifFormat = sFaceDetection::kBeifDefault;
    }

protected:
    // The channel's face-detection block driver, once made.
    virtual CISPAHFDDrv* FDDriver(uint64_t) const { return nullptr; }

private:
    // The face-detection handlers (algo_cmd_face_detection.cpp); false for any other
    // opcode (the channel reset resets them and goes on).
    bool CmdFaceDetection(uint32_t opcode, unsigned long length, uint8_t* payload);

public:
    // The noise and colour commands: the temporal filter and its averaging,
    // the sharpening, noise and local-contrast knobs, the lux-adaptation
    // suspends, the colour-space conversions, the tone options and the
    // colour-processing output. Each is posted and waited for, its
    // arguments after the channel head in their order (tables by value).
    // The TF enable and the colour-processing output's enable, due frame,
    // active and changed flags live in the channel's descriptor.
    struct sNoiseColour {
        static constexpr uint32_t kUseCases = 3, kLaTables = 5, kCscFlows = 2, kCropFlows = 3, kCscBytes = 48,
                                  kCscValues = 9;
        bool tfSecond, tnrAverage;
        uint32_t fusionType, tfFrames, tnrMode, tnrFrames, tnrFrameCount;
        uint32_t sharedFrames;  // reset by both enables
        uint8_t shKnob[kUseCases], lceKnob[kUseCases], nfKnob;
        bool cnfEnable[2];
        bool laSuspend[kLaTables];
        int16_t csc[kCscFlows][kCscValues], invCsc[kCscFlows][kCscValues];
        uint8_t cscSettings[kCscFlows][kCscBytes];
        uint32_t ltmProcMode, clrFormat;
        bool clrFormatFlag, ltmMetaData, sqrtToneCurve, hdrc, doViMetaData;
        sBTRect clrCrop[kCropFlows];
        static constexpr uint32_t kThumbnails = 6;
        bool thumbnailEnable[kThumbnails];
        uint32_t thumbnailsEnabled;
        static constexpr uint32_t kGammaEntries = 257;
        uint16_t gamma[kGammaEntries];  // what the gamma writes left
        uint8_t tfBuffers;              // 1-4, 255 for a value past 3
        uint8_t cnfKnob;                // the current CNF knob, from the lux-adaptive update
        bool mstfActive[2];             // the preview flow's multi-scale temporal filter
        bool cscGiven;                  // the host gave a colour-space conversion
    };
    // A thumbnail's id (0-5), enable and generation and input selections.
    struct sCLRProcHITHThumbnailConfig {
        uint16_t id;
        uint8_t enable;
        uint32_t generation, input;
    };
    static_assert(sizeof(sCLRProcHITHThumbnailConfig) == 12);
    int ThumbnailConfigSet(uint64_t channel, const sCLRProcHITHThumbnailConfig* config, bool flag);
    int TFConfig(uint64_t channel, uint16_t a, uint16_t b, bool c, bool d);
    int TFEnable(uint64_t channel, bool enable, bool second, uint32_t fusionType, bool flag);
    int TFTNRAverageEnable(uint64_t channel, uint32_t enable, uint32_t mode);
    int TFTNRAverageFrameCountSet(uint64_t channel, uint32_t count);
    int SHKnobSet(uint64_t channel, uint8_t knob, uint32_t useCase);
    int SHKnobGet(uint64_t channel, uint8_t* knob, uint32_t useCase);
    int NFKnobSet(uint64_t channel, uint8_t knob);
    int NFKnobGet(uint64_t channel, uint8_t* knob);
    int CNFEnable(uint64_t channel, bool enable, bool which);
    int LuxAdaptationSuspend(uint64_t channel, uint32_t table);
    int LuxAdaptationResume(uint64_t channel, uint32_t table);
    int SubBlockLock(uint64_t channel, int32_t block, bool a, bool b);
    // The channel's lux-adaptive controller: the 26-byte table and 8-byte
    // bias travel by value both ways.
    int LuxAdaptationTableSet(uint64_t channel, uint32_t table, const sLATable* t, const sLATableBias* bias);
    int LuxAdaptationTableGet(uint64_t channel, uint32_t table, sLATable* t, sLATableBias* bias);
    int LuxAdaptationInputModeSet(uint64_t channel, uint32_t scale);
    int LuxAdaptationInputModeGet(uint64_t channel, uint32_t* scale);
    int LuxAdaptationOpModeSet(uint64_t channel, uint32_t table, uint32_t mode);
    // Nine coefficients.
    int CSCCoefficientsSet(uint64_t channel, const int16_t* coefficients, uint32_t flow, bool flag);
    int InvCSCCoefficientsSet(uint64_t channel, const int16_t* coefficients, uint32_t flow, bool flag);
    // The 48-byte settings record.
    int CSCConfigSet(uint64_t channel, const void* settings, uint32_t flow, bool flag);
    int LTMProcModeSet(uint64_t channel, uint32_t mode);
    int HITHBufferSizeGet(uint64_t channel, uint32_t* size);
    int SqrtToneCurveEnable(uint64_t channel, bool on);
    int LCEKnobSet(uint64_t channel, uint8_t knob, uint32_t useCase);
    int LCEKnobGet(uint64_t channel, uint8_t* knob, uint32_t useCase);
    int ClrProcDoViMetaData(uint64_t channel, bool on);
    int ClrProcOutputFormatSet(uint64_t channel, uint32_t format, bool flag);
    int ClrProcCropSet(uint64_t channel, const sBTRect* crop, uint32_t flow);
    int ClrProcOutputEnable(uint64_t channel, bool enable, uint32_t frame);
    int HDRCEnable(uint64_t channel, bool on);
    int LTMMetaDataConfig(uint64_t channel, bool on);
    // The TF buffer count: value + 1 for 0 to 3, else 255.
    int TFBufConfig(uint64_t channel, uint8_t value);
    // The base CNF level of the lux-adaptive controller; the answer of the
    // get is the current knob, which follows at the next frame.
    int CNFKnobSet(uint64_t channel, uint8_t knob);
    int CNFKnobGet(uint64_t channel, uint8_t* knob);
    // The colour block's gamma memory through the caller's table (it
    // waits): read (read != 0) or written, start + count at most 257.
    int GammaMemAccess(uint64_t channel, uint16_t* table, uint16_t start, uint16_t read, uint16_t count, bool flag,
                       bool second);
    // The preview flow's multi-scale temporal filter stopped while active.
    int MsTfStopRequest(uint64_t channel);
    // The channel's noise and colour settings; null past the channels.
    const sNoiseColour* NoiseColour(uint64_t channel) const;
    // The generation's per-frame averaging takes the enable and frame
    // count (its frame counter restarts when averaging turns on).
    virtual void TnrAverageApply(uint64_t, bool /*on*/, uint32_t /*frames*/, bool /*restart*/) {}
    // The channel's colour-processing driver (the generation's; none here).
    virtual CISPCLRProcDrvRidez* ClrProcDriver(uint64_t) const { return nullptr; }
    // The channel's preview flow stops its multi-scale temporal filter.
    virtual void MsTfStop(uint64_t, bool /*second*/) {}
    // Whether the preview flow's temporal filter runs (the host's stop and
    // the host metadata read it).
    void MstfActiveSet(uint64_t channel, bool on);

private:
    // The noise and colour handlers (algo_cmd_noise_colour.cpp); false for any
    // other opcode.
    bool CmdNoiseColour(uint32_t opcode, unsigned long length, uint8_t* payload);

public:
    using CObject::Info;
    void Info() const override;

    // The flows signal this once they have taken a frame request.
    volatile unsigned long* FlowHandshake() const { return mHandshake; }
    uint32_t Channels() const { return mChannels; }
    int ChannelState(uint64_t channel) const;
    bool CaptureType5AsStill() const { return mCaptureType5AsStill; }
    uint32_t MsMask() const { return mMsMask; }
    uint32_t MsMembers() const { return mMsMembers; }
    uint64_t MetaDataRequired(uint64_t channel, uint32_t useCase) const;
    bool YuvReplay(uint64_t channel) const;
    bool StatUnitEnabled(uint64_t channel, uint32_t unit) const;
    // The unit's statistics header: one per unit of each channel, made with
    // the filter; the unit's block set-up fills it and each frame's request
    // carries a copy while the unit's header is enabled (with the unit).
    uint8_t* StatHeader(uint64_t channel, uint32_t unit) const;
    // The unit's state as the statistics commands keep it; null past the
    // channels or units.
    const sAlgoControlStatUnit* StatUnit(uint64_t channel, uint32_t unit) const;
    const algoctl::sAlgoControlChDescr* Descriptor(uint64_t channel) const;
    struct sQueueSizes {
        uint32_t in, still, sent;
    };
    sQueueSizes QueueSizes(uint64_t channel) const;
    struct sCounts {
        uint32_t framesIn, refused, statsIn, unmatched, sentVideo, sentStill, lost;
        uint64_t errors;
    };
    sCounts Counts(uint64_t channel) const;
    // Queue entries out of the pool (0 once every frame is back).
    int EntriesHeld() const;

protected:
    // The warper's mesh buffers ("WarperM3Buf").
    CBufferPool* WarperPool() const;
    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long cmd, unsigned long length, unsigned long sync, void* payload) override;
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;

    // The hardware generation's part. GetResource stores an engine request
    // (resource and request index) in the descriptor, or none and -1.
    // At a channel's set-up, in this order.
    virtual void CreateHWDriver(uint64_t) {}
    // The processed frame's histogram-thumbnail summary: the channel's
    // thumbnail enables here; the hardware generation adds its histogram
    // enables and regions (HithComponents).
    virtual void FillHITHInfo(uint64_t channel, algoctl::sAlgoControlProcessedFrame* record);
    virtual void HithComponents(uint64_t, algoctl::sHithSummary&) const {}
    // The back-end scaler's largest distortion strength for the geometry;
    // 1.0 without one.
    virtual void GdcStrengthLimit(uint64_t channel, sGdcCfg* cfg, sGdcMetaInfo* info, float* max);
    // The channel's distortion configuration; false (with a debug line)
    // where the generation keeps none.
    virtual bool GetGDCConfig(uint64_t channel, sGdcCfg* cfg, bool overlapped);
    // The back-end scaler's valid output rectangle for a configuration and
    // geometry, left in the geometry; false when it cannot compute one.
    virtual bool GdcValidRect(uint64_t, sGdcCfg*, sGdcMetaInfo*) { return false; }
    // The output colour range the channel's last frame was programmed with
    // (its matrix and output offsets); false before any.
    virtual bool AppliedColourRange(uint64_t, int16_t*, uint32_t*) const { return false; }
    // The local tone map's statistics geometry the channel's set-up last
    // computed; none before.
    virtual const sLTMSizeConfig* LtmGeometry(uint64_t) const { return nullptr; }
    // What the block set-ups applied to the channel's last frame: the
    // white-balance gains (R, Gr, Gb, B), the colour matrix (the identity
    // while bypassed), the local tone map's and colour look-up's switches;
    // each only once set.
    struct sAppliedBlocks {
        bool wbSet, ccmSet, colourSet;
        uint16_t wb[4];
        int16_t ccm[9];
        bool ltmBypass, ltcEnable, clutBypass;
    };
    virtual void AppliedBlocks(uint64_t, sAppliedBlocks*) const {}
    // The unit's statistics block driver, once made.
    virtual CISPFEStatsDrvRidez* StatUnitDriver(uint64_t, uint32_t) const { return nullptr; }
    virtual void ChannelInit(uint64_t) {}
    virtual void ProcessingPipeInit(uint64_t) {}
    // The host's component commands; a region is {x, y, width, height}.
    virtual void EnableComponent(uint64_t, uint32_t, bool) {}
    virtual void SetComponentRegion(uint64_t, uint32_t, const uint32_t*) {}
    virtual void GetComponentRegion(uint64_t, uint32_t, uint32_t*) {}
    virtual void GetResource(uint64_t channel) = 0;
    virtual void ChannelProcess(uint64_t channel, sEntry* entry) = 0;
    virtual void ChannelMultiStepProcess(uint64_t channel, sEntry* entry) { ChannelProcess(channel, entry); }
    // Whether the still flow puts a multi-pass still out at its last pass;
    // without it a still of any mode runs as one pass.
    virtual bool StillFlowRunsPasses() const { return true; }
    virtual void SendReqToFlow(uint64_t, sEntry*) {}
    virtual void SendReqToStillFlow(uint64_t, sEntry*) {}
    virtual void ReturnIspClientReq(uint64_t channel, int32_t request) = 0;
    // While stills are in flight, the still flow of the channel a returned
    // request woke (or of the returning one) prepares its waiting jobs.
    virtual void StillFlowWake(uint64_t channel);
    virtual void StatsBuffFree(CBuffer**, unsigned long) {}
    virtual void ChannelStatProcess(uint64_t, CBuffer**, unsigned long, sEntry*, const uint8_t*) {}
    virtual void ChannelStatStillProcess(uint64_t, CBuffer**, unsigned long, sEntry*, const uint8_t*) {}
    // A frame at its last pass and step, after its statistics.
    virtual void CompressedSizeProcess(uint64_t, sEntry*) {}

    algoctl::sAlgoControlChDescr* Desc(uint64_t channel);
    // The unit's state for the per-frame set-up and the statistics
    // post-processing, which run on the filter's task.
    sAlgoControlStatUnit* StatUnitState(uint64_t channel, uint32_t unit);
    // A colour-histogram capture (141) holds its sender until a frame's
    // unit copies the histogram (`ColorHistRelease`); any later command or a
    // stop of its channel drops it, as the framework
    // then answers the sender and its destination may be gone.
    void ColorHistHold(uint64_t channel, uint8_t unit);
    bool ColorHistHeld(uint64_t channel, uint32_t unit) const {
        return mColorHistHeld.on && mColorHistHeld.channel == channel && mColorHistHeld.unit == unit;
    }
    void ColorHistRelease();
    void ColorHistDrop();
    // Every frame handed to a flow and not back: its request returned, its
    // buffers released; then the preview flow's waiting statistics drained.
    void FlushSentQueue(uint64_t channel);
    void* EngineClient(uint64_t channel) const;
    CFlowBase* VideoFlow(uint64_t channel) const;
    CFlowBase* StillFlow(uint64_t channel) const;
    // The sequence the tone curve's last result named: its next request's.
    uint16_t ToneSequence(uint64_t channel) const;
    // The keypoint filter's last configuration of the channel: the sequence
    // it named, the 25 new thresholds and the new response and key output
    // shifts; false before any.
    bool KeypointConfig(uint64_t channel, uint32_t* sequence, uint16_t thresholds[25], uint8_t shifts[2]) const;
    // The tone curve's latest result on "gammaOut" (still held by the
    // channel, none once released) and whether it came since the last take.
    CBuffer* ToneCurveTake(uint64_t channel, bool* fresh);

private:
    struct sChannelData;
    struct sHooks;
    // The channel's block settings, for Info.
    static void ChannelBlocksInfo(RuzOutputter out, const sChannelData& c);
    void GammaMemAccess(sChannelData& c, uint64_t channel, algocmd::sArgs a);
    // The section whose offset the header byte holds, when `bytes` of it
    // lie in the buffer (a line when not); null when absent.
    uint8_t* HostMetaSection(uint64_t channel, uint8_t* buffer, size_t size, uint32_t headerByte, uint32_t bytes) const;
    sBTRect ToSensor(uint64_t channel, const sBTRect& r, const sBTRect& sensor, const sMetaData* meta,
                     bool still) const;
    // The sections from the frame's geometry and record (algo_host_sections.cpp).
    void HostMetaFrameSections(uint64_t channel, sChannelData& c, uint8_t* buffer, size_t size, const sMetaData* meta,
                               uint32_t kind);
    static void HostMetaDefaults(sChannelData& c, uint32_t channel);
    // The block states the frame was made with, into their sections
    // (algo_host_blocks.cpp): the raw section's, the colour section's, a
    // still's sensor crop in the capture section.
    void HostMetaRawBlocks(uint64_t channel, const sChannelData& c, uint8_t* raw, const sMetaData* meta) const;
    void HostMetaColourBlocks(uint64_t channel, const sChannelData& c, uint8_t* colour) const;
    static void HostMetaStillCrop(uint8_t* capture, const sMetaData* meta);
    friend struct sHooks;

    sChannelData* Ch(uint64_t channel) const;
    void ChannelCreate(uint32_t c);
    void ChannelDestroy(sChannelData& c);
    int ChannelCommand(int32_t type, unsigned long channel, int timeout);
    CPipe* Output(uint64_t channel, uint32_t output) const;
    static void Drop(CBuffer*& b);
    static void ReleaseAll(unsigned long count, CBuffer** buffers);

    // Input side (algo_input.cpp).
    bool ProcInputFrame(uint64_t inputChannel, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                        const uint8_t* extra);
    void ProcInputStat(uint64_t channel, uint32_t input, unsigned long count, CBuffer** buffers,
                       unsigned long extraLength, const uint8_t* extra);
    void ProcResult(sChannelData& c, uint32_t input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                    const uint8_t* extra);
    // A result for the channel's waiting pass; the pass goes on while the
    // channel that received it (`gate`, the channel itself by default) is
    // ready.
    void ResultArrived(sChannelData& c, int32_t bit, const sChannelData* gate = nullptr);
    bool StartOfFrameInit(sChannelData& c, const sEntry& head, bool still);
    uint32_t MaxInputTileLines(sChannelData& c, uint64_t channel, uint32_t extra);
    // At the start of each frame, pass and step; the still category only
    // for a still or a multi-pass frame, the multi-pass one only while
    // passes or steps are requested.
    void TraceLevelsUpdate(const sChannelData& c);
    // The start of a frame of a synchronised group (kind 2 or more with
    // multi-sensor control on); a yes makes the channel the kind's last.
    bool StartOfFrameSynced(sChannelData& c, const sMetaData& meta, const algoctl::sFrameStart& f);
    // Whether the channel takes part in the pair's synchronised processing.
    bool InSyncPair(const sChannelData& c) const;
    // A group's still is done on the channel (a group of three or more).
    void StillDone(const sChannelData& c, const sMetaData& meta);
    void PyramidOutputMark(const sChannelData& c, sMetaData* meta, bool still);
    void StillStartLog(const algoctl::sAlgoControlChDescr& d, const sMetaData& m, uint32_t passMode) const;
    // Highlight recovery and video HDR only on a SIFR frame; the
    // recovery's flag only with its two buffers and the channel's switch.
    void HighlightRecoveryGate(const sChannelData& c, sMetaData& m, unsigned long count, CBuffer* const* buffers,
                               bool still) const;
    // The still's line as it joins its queue.
    void StillQueuedLog(const sChannelData& c, const sMetaData& m) const;
    // A registration's warp matrix, printed while the temporal filter's
    // trace bit is on.
    void WarpMatrixTrace(uint32_t input, CBuffer* record) const;

    // Multi-pass stills (algo_multipass.cpp). The frame's multi-pass mode
    // (bits 12-15 of its pass word; a mode past the tables is 0) and the
    // pass count written for it.
    static uint32_t FramePassMode(const sMetaData& m);
    // Whether a result of `frame` serves the pass waiting for the
    // multi-pass frame's: its own, or one more than 20 frames past it.
    bool PassResultFor(const sChannelData& c, int32_t frame, const char* what) const;
    static void PassWordCount(sMetaData& m);
    // A still of mode 1-4 starts: whether its first pass may run now.
    bool MultiPassStart(sChannelData& c, sMetaData& m, uint32_t mode);
    static void KeptAwbFromFrame(sChannelData& c, const sMetaData& m);
    bool FrameIsSecondary(const sChannelData& c, const sMetaData& m) const;
    // A white-balance result into the frame: copied, or as a secondary
    // camera's matched gains when `slaveCopy` and the frame is not secondary.
    void AwbIntoFrame(const sChannelData& c, sMetaData& m, const sAWBMetaData* awb, bool slaveCopy);
    static void SlaveAwbApply(sMetaData& m, const sAWBMetaData& awb);
    // Tone-map data a pass waits for: taken (true) or left to the
    // ordinary path.
    bool MultiPassLtm(sChannelData& c, CBuffer* b);
    void StillToneMapIn(const sChannelData& c);
    // A white-balance result a mode-2 pass waited for (`result`: kAwbBytes).
    void MultiPassAwb(sChannelData& c, const uint8_t* result);
    // A white balance copied for a pair's secondary (byte 924) serves the
    // primary multi-sensor channel too: its kept result, and its waiting
    // pass when the frame named at byte 920 is the pass's.
    void PrimaryAwbHandOn(const sChannelData& from, const uint8_t* result);
    // A synchronised still of neither primary nor secondary takes the
    // white balance the primary keeps for its mode-2 still.
    void PrimaryAwbTakeOver(sMetaData& m);
    // A preview may start while a still's pass waits for a result; after
    // 2 such frames the pass goes on without it (true: the still's pass,
    // not the preview, is started).
    bool PassWaitOver(sChannelData& c);
    // The passes' needs, less the results the channel has never been sent
    // (no filter of the image answers with them: a pass would wait for good).
    void PassNeeds(const sChannelData& c, int32_t (&needs)[algoctl::kPassModes][algoctl::kMaxPasses]) const;
    // Event 2 for the first channel whose queued head may start (this one last).
    uint64_t StartNextFrame(uint64_t returning);

    // Pass side (algo_pass.cpp): the state machine's actions.
    void PassGetResource(sChannelData& c);
    void PassStartOfPass(sChannelData& c);
    void PassStartOfStep(sChannelData& c);
    bool PassProcess(sChannelData& c);
    // The pass's optional-block flags from the pipeline decimation.
    void BlockFlags(sChannelData& c, const sEntry& e, const sMetaData* meta);
    void PassOutput(sChannelData& c);
    void PassStop(sChannelData& c);
    sEntry* OutputEntryMake(sChannelData& c, const sEntry& frame);
    // `complete`: the entry is its frame's last step of its last pass.
    void OutputBufferToFlow(sChannelData& c, sEntry* out, bool complete = true);
    // Channel 1's still: a held still far behind channel 0's last one goes.
    void SyncStillFlush();
    // Synchronised delivery of the frame kind's tags and held entries.
    algoctl::sSyncOrder SyncOrder(bool still) const {
        return {still ? mSyncStill : mSyncPreview, still ? mHoldStill : mHoldPreview};
    }
    void SyncDeliver(sChannelData& c, sEntry* out, bool still);
    // The oldest held frame of the kind goes when it is the channel's own.
    void SyncHeldRelease(sChannelData& c, bool still);
    // Every held entry of both kinds: its request back, the entry freed.
    void SyncHeldDrop();
    bool SendFrameBufferToFlow(sChannelData& c, sEntry* out, bool still);
    void FreeEntry(sEntry*& e);
    void GoAcknowledge();
    // The held output-change wait's sender, released when its frames are back.
    void OutputWaitAcknowledge();
    int Request(uint32_t opcode, const void* payload, size_t length, void* answer = nullptr, size_t answerAt = 0,
                size_t answerLength = 0);
    bool CmdOwn(uint32_t opcode, unsigned long length, uint8_t* payload);
    // Property access (algo_cmd_property.cpp); false for any other opcode.
    bool CmdProperty(uint32_t opcode, unsigned long length, uint8_t* payload);
    bool PropertyAccess(sChannelData& c, uint64_t channel, bool read, uint32_t id, uint32_t& value);
    void PropertyMultiStep(sChannelData& c, uint32_t value);
    void PropertyTrace(uint32_t value);
    static void PropertyDefaults(sProperties& s);
    // The statistics geometry commands built (algo_stat_geometry.cpp);
    // false for any other opcode.
    bool CmdStatGeometry(uint32_t opcode, unsigned long length, uint8_t* payload);
    // The statistics block settings commands (algo_stat_settings.cpp);
    // false for any other opcode.
    bool CmdStatSettings(uint32_t opcode, unsigned long length, uint8_t* payload);
    // The general channel commands (algo_cmd_general.cpp); false for any
    // other opcode.
    bool CmdGeneral(uint32_t opcode, unsigned long length, uint8_t* payload);
    struct sStatArgs;
    int StatPost(uint32_t opcode, const sStatArgs& args);
    void MsControl(uint32_t mask);
    void DrainStatInputs(sChannelData& c, bool stillToo = true);

    uint32_t mChannels, mDepth;
    CPool* mEntries = nullptr;
    sChannelData* mCh = nullptr;
    sHooks* mHooks = nullptr;
    CMsgQueue *mHoldPreview = nullptr, *mHoldStill = nullptr;
    CList *mSyncPreview = nullptr, *mSyncStill = nullptr;
    CBufferPoolStatic *mLtmAux = nullptr, *mStatHeaders = nullptr, *mWarper = nullptr;
    volatile unsigned long* mWake = nullptr;
    volatile unsigned long* mHandshake = nullptr;
    int32_t mPassRequired[algoctl::kPassModes][algoctl::kMaxPasses] = {};
    int32_t mStillsInFlight = 0;
    uint32_t mClockLevel = 0;            // the ISP clock level last asked for (2 nominal)
    uint32_t mPrimaryPreviewFrames = 0;  // processed since the last stream stop
    uint32_t mSequence = 0;
    uint32_t mTraceMask = 0;
    uint32_t mTraceRaised = 0;  // the categories the current frame traces at their own level
    bool mGoDeferred = false, mCaptureType5AsStill = false, mMsEnable = false;
    struct {
        bool on;
        uint64_t channel;
        uint32_t unit;
    } mColorHistHeld{};
    int64_t mOutputWaitChannel = -1;
    uint64_t mOutputWaitFrames = 0;
    uint32_t mMsMask = 0, mMsMembers = 0;
    // Synchronised frame start: the pair's recorded primary camera channel,
    // the last synchronised channel of each frame kind (preview, still) and
    // the stills of a group done (255: none).
    uint8_t mPrimaryCh = algoctl::kNoSyncChannel;
    uint8_t mLastSynced[2] = {algoctl::kNoSyncChannel, algoctl::kNoSyncChannel};
    uint32_t mStillDone = 0, mStillGroup = 0;
    // The last finger-occlusion result.
    struct sFodResult {
        uint16_t value;
        float score;
        uint8_t result;
    } mFod{};
};
