// CDSControllerRilo: the stream controller's layer of this hardware family,
// between CDSControllerBase and CDSControllerRidez. It gives the channel
// lifecycle (set-up, reset, configuration apply, start, stop and the waits
// for a full stop, tear-down), the controller's Reset, Resume, Start and
// Stop, and the dual-channel start/stop machine `fsmDSC`: the one back end
// serves every channel, so starts and stops of the two sides (side 0:
// channels 0 and 3; side 1: the others) decide together which capture
// streaming mode each channel gets (alone: directly to the back end; both
// sides streaming: both through memory).
//
// Everything runs on the top controller's task; the machine's events are
// posted from the channel operations and run at once, in order.
#pragma once
#include <stdint.h>

#include "camera/control/controller/ds_controller_base.h"
#include "framework/statemachine/fsm.h"

struct sBTRect;

class CAlgoControl;
class CAlgoControlBayerProc;
class CBuffer;
struct sDSCCmd;
class CAlgoControlNoiClrProc;
class CAlgoControlBESProc;
class CAlgoControlFEStat;
class CFEStat;
class CDPCCorvaneSarn;
class CImageFlowRidez;
class CVisionResizeRidez;

// The layer's per-channel record, zero-filled at allocation.
struct sDSCChannelInfoRilo {
    CAlgoControlFEStat* algoFEStat;
    CDPCCorvaneSarn* staticDpc;
    CVisionResizeRidez* visionResize;
    uint8_t tfActive, tnrAverage, tfConfigFlag, spatialNoiseEnable, radialGainsLoaded;
    uint16_t tfConfigValues[2];
    uint64_t tfReferenceMemory;  // the temporal filter's reference buffer; 0 when none is held
    uint64_t tfMotionHistory;
    uint8_t tfShared;  // the reference memory is the flow's shared set
    uint16_t tileGrid[2], tileRect[4];
    int32_t statPixelOutputSrc;
    uint8_t hostReplaced[3];
    uint8_t cscConfig[60];
    uint16_t gammaTable[257];  // the host's last gamma, copied from its message
    uint8_t csc2Config[42];
    uint8_t colorHistConfig[60];
    uint16_t spatialNoiseRadiusScale;
    uint8_t rawAverageEnable;
    uint32_t localHistogramWord;  // not 0: the local histogram stays off unless requested
    sDSCRect rawResizeInputCrop;
    uint16_t rawResizeOutWidth, rawResizeOutHeight;
    uint32_t rawResizeOutFormat;
    uint64_t dataFileWord;
    uint64_t contextSwitchParams;    // the first word of the last context-switch request
    uint8_t statWindowsInitialised;  // the statistics windows were placed once
    // The sensor's black level, the raw input's pixel format and the white
    // level of that format the statistics black level is set from.
    uint16_t blackLevel;
    uint32_t rawPixelFormat, blcWord;
    // The YCC outputs' layouts and the field-of-view switch the host set.
    uint32_t yccStride, yccCaptureStride, yccFormat;
    uint8_t yccCompression, cfovEnable;
    // The host's AE windows (measured as the block's 4-7) and AWB windows,
    // in thousandths.
    struct sHostWindow {
        uint16_t x, y, width, height;
    } aeWindows[4], awbWindows[4];
    uint8_t hostLuxTable[5];  // the host set lux-adaptation table k
    // The bracket focus-delta table: its count (at most 12), two arrays.
    uint16_t focusDeltaCount;
    int16_t focusDelta[2][12];
    // The general-process request's buffers the channel holds: input,
    // second input, parameters, output metadata, six outputs.
    CBuffer* gpHeld[10];
    // Bits 0-3 count the bracket requests, bit 16 marks one, bit 17 its
    // frame-history snapshot.
    uint32_t bracketTag;
    // The sum of the AF window indexes set since the last weight set, and
    // the face AF window (0xFFFF off).
    uint32_t afPending;
    uint16_t fdAfWindow;
    // The edge map's two pipes, the row and column sums' window (in
    // thousandths) and switch.
    uint8_t dualStat, rowColEnable;
    uint16_t rowColWindow[4];
};

class CDSControllerRilo;
// One row of the layer's switch: its id, the bytes its fixed fields and
// reply take, its handler.
struct sDSCRiloRow {
    uint16_t id, bytes;
    int (*run)(CDSControllerRilo&, sDSCChannelInfo&, sDSCCmd&);
};

class CDSControllerRilo : public CDSControllerBase {
public:
    // The output, crop and zoom rows beyond the configurations
    // (ds_controller_rilo_outputs_cmd.cpp); null for any other id.
    static const sDSCRiloRow* FindOutputRow(uint16_t id);
    // The front-end statistics rows (ds_controller_rilo_stats_cmd.cpp).
    static const sDSCRiloRow* FindStatRow(uint16_t id);
    // The projector and exposure rows that pass values on
    // (ds_controller_rilo_projector_cmd.cpp).
    static const sDSCRiloRow* FindProjectorRow(uint16_t id);
    // The back-end tuning rows (ds_controller_rilo_tuning_cmd.cpp).
    static const sDSCRiloRow* FindTuningRow(uint16_t id);
    // The exposure-bracketing rows and the repeat sequence
    // (ds_controller_rilo_bracketing_cmd.cpp).
    static const sDSCRiloRow* FindBracketRow(uint16_t id);
    // The AF window rows and the AE and AWB windows read back
    // (ds_controller_rilo_window_cmd.cpp).
    static const sDSCRiloRow* FindWindowRow(uint16_t id);
    // The statistics output rows (ds_controller_rilo_stat_outputs_cmd.cpp).
    static const sDSCRiloRow* FindStatOutputRow(uint16_t id);
    // The vision rows, the valid rectangle and the camera-control region
    // (ds_controller_rilo_vision_cmd.cpp).
    static const sDSCRiloRow* FindVisionRow(uint16_t id);
    // The layer's switch (ds_controller_rilo_cmd.cpp): its rows, then the
    // base's for every other id.
    int ChannelCommand(uint8_t* message, uint32_t length, uint32_t& replyLength, uint16_t& status,
                       bool internal) override;
    // The general-process sessions: 10 entries of {type, in use}. Take
    // answers the entry (-1 when all are in use); Free refuses one past 9.
    static constexpr uint32_t kGeneralProcessSessions = 10;
    int GeneralProcessSessionTake(uint32_t type);
    bool GeneralProcessSessionFree(uint32_t session);
    bool GeneralProcessSessionsInUse() const;
    // The general-process request (ds_controller_rilo_genproc.cpp); the
    // flags answer at 194, any flag fails it.
    static constexpr uint32_t kGeneralProcessOutputs = 6, kGeneralProcessDescriptorBytes = 296;
    enum eGpHeld : uint32_t { kGpInput = 0, kGpInput2 = 1, kGpParams = 2, kGpMeta = 3, kGpOutputs = 4 };
    int GeneralProcess(sDSCChannelInfo& r, sDSCCmd& c);
    // True when the host's parameters are invalid or lie past their
    // buffer; the input description's bytes 2 and 3 are set to a and b.
    bool ValidateGeneralProcessInputParam(uint32_t address, uint32_t size, uint8_t a, uint8_t b);
    void ReleaseGeneralProcessBuffers(sDSCChannelInfo* info);
    // The descriptor pool is the hardware generation's; none here.
    virtual CBuffer* GeneralProcessDescriptorTake() { return nullptr; }
    // Strip-processing frames the generation's engine agent finished.
    virtual uint32_t StripProcessingFrameCount() const { return 0; }
    bool MultiBit() const { return mMultiBit; }
    // The machine's states: side 0 / side 1.
    enum eDscState : int {
        kIdle = 0,
        kS0Streaming = 1,
        kS1Streaming = 2,
        kS0Memory = 3,
        kS1Memory = 4,
        kS0Standby = 5,
        kS1Standby = 6,
        kS0StandbyS1Streaming = 7,
        kS0StreamingS1Standby = 8,
        kBothStandby = 9,
        kBothStreaming = 10,
        kS0Raw = 11,
        kS1Raw = 12,
        kS0RawS1Streaming = 13,
        kS0StreamingS1Raw = 14,
        kS0RawS1Standby = 15,
        kS0StandbyS1Raw = 16,
        kBothRaw = 17,
    };
    enum eDscEvent : int {
        kS0Start = 0,
        kS0Stop = 1,
        kS0StopStandby = 2,
        kS1Start = 3,
        kS1Stop = 4,
        kS1StopStandby = 5,
        kS0RawEnter = 6,
        kS0RawLeave = 7,
        kS1RawEnter = 8,
        kS1RawLeave = 9,
        kS0StartMemory = 10,
        kS1StartMemory = 11,
        kS0ContextSwitch = 12,
        kS1ContextSwitch = 13,
    };
    // Capture streaming modes and the flow's start modes.
    static constexpr uint32_t kCapturePaused = 0, kCaptureMemory = 1, kCaptureDirect = 4, kCaptureRaw = 5;
    static constexpr uint32_t kFlowMemory = 1, kFlowDirect = 2, kFlowRaw = 5;
    static const sCFSMElem fsmDSC[];
    // How long a stopping channel waits for its capture filter.
    static constexpr int32_t kFullStopTimeoutMs = 1500;

    CDSControllerRilo(const char* name, CObject* parent, bool sharedCached, CBufferPoolDynamicManager* poolManager,
                      uint64_t channelCount, bool printEnabled, bool flag);
    ~CDSControllerRilo() override;

    int Reset() override;
    int Resume() override;
    int Start() override;
    int Stop() override;
    int ChannelSetup(uint64_t ch) override;
    int ChannelTearDown(uint64_t ch) override;
    int ChannelStart(uint64_t ch) override;
    // No other streaming camera holds the channel's sensor interface; else
    // the refusal is logged.
    bool SensorInterfaceFree(uint64_t ch) const;
    int ChannelStop(uint64_t ch, bool standby) override;
    int ChannelReset(uint64_t ch, uint32_t mode) override;
    void ContextSwitchNotificaiton(uint64_t ch, const void* params) override;
    int ContextSwitchPost(uint64_t ch, const void* params);

    virtual int ChannelConfigurationApply(sDSCChannelInfo* info);
    virtual int RestoreSettingsFromSetfile(sDSCChannelInfo*) { return 0; }
    virtual int FEStatSWReset(uint64_t ch);
    virtual int ImageFlowReset(uint64_t ch);
    virtual void DMAInfo();
    // The 180-byte session status record, from the message's start.
    int ProcessMultiCamSessionStatusCommand(uint8_t* status);
    // The multi-camera zoom's `entries` entries (at most six, from byte
    // 10): factors below 1.0 raised to it in the message, the last entry's
    // channel marked as zoomed. The groups' zoom comes with the zoom layer.
    virtual int ProcessMulitCamZoomCommand(uint8_t* message, uint32_t entries, const bool* notStreaming);
    int MBNRBuffersRequest(uint64_t ch, uint32_t width, uint32_t height) override;
    int LensControllerAsyncStopInit(uint64_t ch) override;
    int LensControllerStopWaitForFullStop(uint64_t ch) override;
    static int GetCTFDataBitDepth(uint32_t format);
    int ContextSwitchNotificaitonProcess(uint64_t ch, uint64_t params);
    int TemporalFilterStart(uint64_t ch, uint32_t w, uint32_t h, bool shared, bool scale0);
    int TemporalFilterStop(uint64_t ch, uint32_t a, uint32_t b);
    int TemporalFilterMotionHistoryStop(uint64_t, uint32_t, uint32_t) { return 0; }
    // Waits for the capture filter (bounded), stops the AF-engine and
    // statistics filters, the temporal filter, the raw output and the
    // working buffers, then the lens: -1 when the capture did not stop.
    int ChannelWaitForFullStop(uint64_t ch);

    // The machine and the records this layer keeps.
    void* DscMachine() const { return mFsmDSC; }
    int DscState() const;
    sDSCChannelInfoRilo* RiloChannel(uint64_t ch) const { return mRilo && ch < mChannelCount ? &mRilo[ch] : nullptr; }
    uint64_t CurrentChannel() const { return mCurrentChannel; }
    uint64_t SideChannel(int side) const { return side == 0 ? mSide0Channel : mSide1Channel; }
    void SuspendFlagSet(bool on) { mSuspending = on; }
    bool HPerfSharing() const { return mHPerfSharing; }
    // A single session of channels 2 and 3 that is not synchronised shares
    // the high-performance blocks; a disable ends the sharing.
    int EnableMultiCamSession(bool enable, const sMultiCamSession* session) override;
    void SessionMembersJoin(const sMultiCamSession& session);
    void SessionGroupsToAWB(uint64_t ch, const uint8_t* groups);
    void SessionMembersLeave(uint32_t mask);

    // The machine's actions (the controller is their context).
    static int Ch0StartEvent(void* self);
    static int Ch1StartEvent(void* self);
    static int Ch0StartEventDMA(void* self);
    static int Ch1StartEventDMA(void* self);
    static int Ch0StartEventDual(void* self);
    static int Ch1StartEventDual(void* self);
    static int Ch1StartEventInRawCh0Event(void* self);
    static int Ch0StartEventInRawCh1Event(void* self);
    static int Ch0RawStartEvent(void* self);
    static int Ch1RawStartEvent(void* self);
    static int Ch1RawStartInCh0Event(void* self);
    static int Ch0RawStartInCh1Event(void* self);
    static int Ch1RawStartInS0Event(void* self);
    static int Ch0RawStartInS1Event(void* self);
    static int Ch0RawStartInS0R1Event(void* self);
    static int Ch1RawStartInS1R0Event(void* self);
    static int Ch0Standby2RawEvent(void* self);
    static int Ch1Standby2RawEvent(void* self);
    static int Ch0StopEvent(void* self);
    static int Ch1StopEvent(void* self);
    // The channel's statistics pipe (ds_controller_rilo_stats.cpp).
    virtual int FEStatPipeInit(uint64_t ch, uint32_t mode, CAlgoControlFEStat* stat);
    void BlackLevelInit(uint64_t ch, CFEStat& s);
    int StatWindowsSet(uint64_t ch, uint32_t mode, CAlgoControlFEStat* stat);
    void ThumbnailsPlace(const sDSCChannelInfo& r, CAlgoControlFEStat* s);
    void HostWindowsPlace(const sDSCChannelInfo& r, const sDSCChannelInfoRilo& x, CAlgoControlFEStat* s);
    // The row and column sums' stored window to the channel's block; 0
    // and nothing sent while the window has no size.
    static int RowColWindowPlace(const sDSCChannelInfo& r, const sDSCChannelInfoRilo& x);
    // The maps between windows the host places, in thousandths of the
    // active back-end scaler's crop or of the whole raw frame, and the
    // statistics block's raw pixels (ds_controller_rilo_statmap.cpp). Each
    // answers -1 for a null record or rectangle, nothing written.
    struct sNormRect {
        uint16_t x, y, width, height;
    };
    static int StatWindowMap(const sDSCChannelInfo* info, const sNormRect* n, sBTRect* out);
    // The whole back-end view in statistics pixels: {base x, base y, span
    // w, span h} of the map above.
    static sBTRect StatBackEndRect(const sDSCChannelInfo& info);
    static int StatWindow2User(const sDSCChannelInfo* info, const sBTRect* rect, sNormRect* out);
    static int MapNormalizedRawRect2Stat(const sDSCChannelInfo* info, const sNormRect* n, sBTRect* out);
    // The valid-rectangle query's crop {x, y, width, height} narrowed, while
    // the front-end output adjusts itself, to the part that fills a
    // `width` x `height` output once its borders (on each side) are taken
    // off: centred, even sizes, the width aligned to 8 under the front
    // end's horizontal shift, else 4. Unchanged without a border or
    // without a border-free part (ds_controller_rilo_vision_cmd.cpp).
    static void BorderFreeCrop(const sDSCChannelInfo& info, uint32_t crop[4], uint32_t borderX, uint32_t borderY,
                               uint32_t width, uint32_t height);
    int LocalHistogramWindowSet(uint64_t ch, CAlgoControlFEStat* stat);
    // One zoom factor (10 fraction bits) over every stage's crop, from the
    // channel's 1.0x crops (ds_controller_rilo_zoom.cpp); residual: what
    // the crops of outputs 0 and 1 leave unreached. -1 for an unknown
    // channel, nothing written.
    struct sZoomCrops {
        sDSCRect sensor, dma, fes, bes[2], ycc;
        uint32_t residual[2];
        // The back ends' output sizes and output DMA regions.
        uint32_t outWidth[2], outHeight[2];
        sDSCRect outDma[2];
    };
    int MapZoomFactor(uint64_t ch, uint32_t zoom, bool forced, sZoomCrops* out);
    // A factor per output (BES, AUX, YCC; raised to 1.0x, limited to the
    // channel's maximum and written back): the front end takes the least
    // of the enabled outputs', the back ends the rest (ComputeBESZoomParam).
    int MapPerOutputZoomFactor(uint64_t ch, uint32_t zoom[3], bool forced, sZoomCrops* out);
    bool FrontEndPath(const sDSCChannelInfo& r) const;
    // The mapped factors kept as the channel's crops and the capture's
    // zoom record sent (its output DMA regions shrunk by the residual when
    // the outputs zoom), the statistics windows moved with the crop they
    // measure; -1 for an unknown channel or one without capture
    // (ds_controller_rilo_zoom_apply.cpp).
    int ApplyZoomFactor(uint64_t ch, uint32_t zoom[3], bool atStart, bool forced, const uint32_t ratios[2],
                        bool perOutput);
    int ApplyZoomFactor(uint64_t ch, uint32_t zoom, bool atStart, bool forced, const uint32_t ratios[2]);
    // A synchronised group: each member's per-output zoom in one record for
    // the capture (the last member's facade carries them all).
    struct sSyncGroupZoomFactor {
        uint16_t count, channel[4], zoom[4][3];
        uint8_t forced[4];
    };
    int ApplySynchronziedZoomFactor(sSyncGroupZoomFactor* group, const uint32_t ratios[2]);
    int ProcessSyncGroupZoomCommand(sSyncGroupZoomFactor* group);
    // The host's zoom (0x810's 16 bytes: channel word at 8, bit 31 the
    // dual-camera zoom of channels 0 and 1; factor at 12), on a streaming
    // channel at once, else kept for its start (ds_controller_rilo_zoom_cmd.cpp).
    int ProcessZoomCommand(const uint8_t* command, bool forced);
    int ZoomFactorSet(sDSCChannelInfo& r, uint8_t* message);
    // After an output change on a streaming channel: its group's last
    // multi-camera zoom again, or without a group its stored zoom command.
    int ZoomReapply(sDSCChannelInfo& r);
    int Set1xZoomFactor(uint64_t ch) override;
    // The statistics windows over the crop the active scaler takes.
    void StatsFollowZoom(sDSCChannelInfo& r, bool cascadeAux);
    // The host's crops and the front end's size (ds_controller_rilo_crops.cpp):
    // each the OR of the results of what it calls, nothing rolled back.
    virtual int ProcessFESCropCommand(uint64_t ch, const sDSCRect* rect);
    virtual int ProcessFESSizeCommand(uint64_t ch, uint32_t w, uint32_t h);
    // Output k (0 BES, 1 AUX): a new crop becomes its 1.0x crop too (a
    // channel that does not stream pauses its capture around it).
    int ProcessBESCropCommand(uint64_t ch, const sDSCRect* rect, uint32_t k);
    int ProcessYCCCropCommand(uint64_t ch, const sDSCRect* rect);
    int OutputCropSet(sDSCChannelInfo* info, uint32_t k) override;
    virtual int OutputCropSet(sDSCChannelInfo* info);
    // Every output's format, size and colour range to the back end and its
    // size to the capture; the pending configuration cleared.
    int OutputConfigSet(sDSCChannelInfo* info) override;
    // Modes 0 (BT.601 full range), 1 (BT.601 video) and 2 (BT.709 video);
    // any other -1, the range unchanged.
    virtual int OutputColorRangeConfig(sDSCChannelInfo* info, uint32_t mode, uint32_t k);
    int ComputeSinglePipelineMaxFESOutputSize(uint64_t ch);
    // The front end's output sized to what the host's crops need, at least
    // the pipeline's least with their aspect; then each host crop moved
    // into the new output.
    int OptimizeFESSize(uint64_t ch);
    int ApplyFESAdjustment(uint64_t ch) override;
    // vHDR (ds_controller_rilo_vhdr.cpp): the front-end raw buffers are
    // laid anew only on a streaming channel whose setting changes; the
    // enable or disable steps always run. Property 0x605 sets it.
    virtual int EnableVHDR(uint64_t ch, bool enable);
    // The layer's own properties (ds_controller_rilo_props.cpp), in front
    // of the base's.
    int PropertyWrite(uint64_t ch, uint32_t property, uint32_t value) override;
    int PropertyRead(uint64_t ch, uint32_t property, uint32_t* value) override;
    int BlackLevelSet(sDSCChannelInfo& r, sDSCChannelInfoRilo& x, uint32_t value);
    // The channel's crop option from its tuning object (none: nothing
    // enabled or aligned), a forced sensor crop with an alignment on.
    void CropOptionRead(sDSCChannelInfo& r);
    uint32_t VhdrSessionMembers(uint64_t ch) const;
    int VhdrBuffersRebuild(sDSCChannelInfo& r, bool enable);
    // A reprocessed frame's metadata (ds_controller_rilo_reprocess.cpp):
    // -1 for a block past the metadata's end, nothing changed.
    int RawReprocessConfigurationUpdate(sDSCChannelInfo* info, const uint8_t* meta, uint64_t bytes,
                                        bool force) override;
    CAlgoControl* Algo() const;
    // The back ends' crops at per-output factors (Q10, x and y for outputs
    // 0 and 1), their output sizes and output DMA regions; with the AUX
    // scaler cascaded on the BES output the factors come back as the zoom
    // now in force (ds_controller_rilo_bes_zoom.cpp).
    struct sBesZoom {
        sDSCRect crop[2];
        uint32_t width[2], height[2];
        sDSCRect outDma[2];
    };
    int ComputeBESZoomParam(uint64_t ch, uint16_t zx[2], uint16_t zy[2], sBesZoom* out);
    // A rectangle in thousandths of the reference camera's frame in the
    // channel's frame: zoomed about the centre by the factor the session's
    // mode and the channels' field-of-view ratios give.
    int MapRefCamNormalizedRect2TargetCam(uint64_t ch, const sNormRect* in, sNormRect* out) const;
    float RefCamZoom(uint64_t ch) const;
    void PrintPerOutput(uint64_t ch, const uint32_t zoom[3], const sZoomCrops& m) const;
    void LocalHistogramPlace(const sDSCChannelInfo& r, CAlgoControlFEStat* stat);
    // The channel's own statistics, and with its secondary statistics on
    // the partner's block (channel 1 for 0, 0 for the others) measuring
    // this channel's second output as well.
    virtual int SecondaryStatPipeConfig(sDSCChannelInfo* info);
    int CropRegionSet(sDSCChannelInfo* info) override;
    // The processing windows of the channel's pipes: the Bayer processor's
    // on the sensor output, the noise-and-colour's on the front end's.
    virtual int ProcWindowRegionSet(uint64_t ch, uint32_t configIndex);
    void LensShadingCropSet(const sDSCChannelInfo& info);
    void LensShadingModeSend(const sDSCChannelInfo& info);
    // A channel set-up's defaults: with front-end statistics the tile
    // grid, the 3A filters' and the colour defaults (the pixel output's
    // result, else 0); always the processing duty-cycle tables.
    virtual int DefaultConfigurationSetup(sDSCChannelInfo* info);
    // The colour defaults of the statistics block and what a start
    // re-applies of the host's (ds_controller_rilo_colour.cpp).
    int ColourDefaultsSetup(sDSCChannelInfo* info);
    virtual int DefaultConfigurationCSC2(uint64_t ch);
    virtual int UpdateSetFileParams(uint64_t ch);
    static const uint16_t* DefaultGamma();
    static int Ch0StopEventDual(void* self);
    static int Ch1StopEventDual(void* self);
    static int Ch0ContextSwitchEvent(void* self);
    static int Ch1ContextSwitchEvent(void* self);
    static void Ch0ContextSwitchRejected(void* self, int result);
    static void Ch1ContextSwitchRejected(void* self, int result);

    // The flow and the processing pipe (ds_controller_rilo_flow.cpp): the
    // exposure and tone-curve rates and the flow connection of a
    // configuration, with the partner's statistics when AF reads them; the
    // pipe's defaults at every channel reset. Nothing without the filters
    // they set up.
    static constexpr uint32_t kGammaEntries = 257;
    static const uint16_t* Bt709Gamma();
    virtual int FlowConfigurationApply(sDSCChannelInfo* info);
    virtual int SecondaryStatPipeSetup(sDSCChannelInfo* info);
    virtual int ProcessingPipeInit(uint64_t ch, uint32_t mode);
    int StaticDPCSetup(sDSCChannelInfo* info) override;
    void NoiseModelsInit(sDSCChannelInfo& r);
    // Raw reprocessing (ds_controller_rilo_raw.cpp): the switch posts the
    // machine's raw event of the channel's side and answers its result;
    // the configuration replaces a stream's while it lasts.
    int RawReprocessEnable(uint32_t ch, bool enable) override;
    int RawReprocessConfigurationApply(sDSCChannelInfo* info) override;
    // The pending zoom at a start: mapped and handed to the capture.
    virtual int ApplyZoomFactor(uint64_t ch);
    // The hardware generation's hooks around a channel's start and stop.
    virtual void PreCameraStartConfig(sDSCChannelInfo*) {}
    virtual void PostCameraStopConfig(sDSCChannelInfo*) {}
    virtual int UpdateDecimationConfig(uint64_t) { return 0; }
    virtual bool ShouldEnableSharedCTFPool(const sDSCChannelInfo*) { return false; }
    // Lays the capture filter's local buffers of a starting channel
    // (ds_controller_capture_init.cpp); -1 when one was not obtained.
    virtual int ImageCaptureInit(uint64_t ch, uint32_t mode);

protected:
    friend struct sDSCRiloCmdRows;
    friend struct sDSCRiloOutputRows;
    friend struct sDSCRiloStatRows;
    friend struct sDSCRiloProjectorRows;
    friend struct sDSCRiloTuningRows;
    friend struct sDSCRiloBracketRows;
    friend struct sDSCRiloWindowRows;
    friend struct sDSCRiloStatOutputRows;
    friend struct sDSCRiloVisionRows;
    struct sGeneralProcessSession {
        uint32_t type, inUse;
    } mGeneralProcessSessions[kGeneralProcessSessions] = {};
    bool mMultiBit = false;
    uint16_t GeneralProcessLink(sDSCCmd& c, uint32_t type, uint32_t outputs, CBuffer** held);
    int GeneralProcessPost(sDSCChannelInfo& r, sDSCCmd& c, uint32_t type, uint32_t outputs, bool tracked,
                           uint16_t& flags);
    // The machine and the per-channel records; the hardware generation's
    // constructor makes them.
    void DscMachineCreate();
    CImageFlowRidez* RiloFlow() const;
    static bool Side0(uint64_t ch) { return ch == 0 || ch == 3; }
    static bool ThroughMemory(uint32_t flowType) { return flowType == 1 || flowType == 3; }
    bool MultiCamExtra() const;
    // Capture mode m for channel ch; the result of the capture filter.
    int CaptureMode(uint64_t ch, uint32_t m);
    int FlowStart(uint64_t ch, uint32_t mode);
    int StartAction(int side, bool dual);
    int StartOrResume(uint32_t captureMode, uint32_t flowMode);
    int StopAction(int side);
    int StopDualAction(int side);
    int RawStartInOther(int side);
    void SessionLeave(uint64_t ch);
    void VhdrTemporalFilterStart(sDSCChannelInfo* r, sDSCChannelInfoRilo* x);
    void NoiseDefaults(uint64_t ch);
    void ClrBeTileStart(const sDSCChannelInfo& r);
    void MasterSuspendForSlaveStart(uint64_t ch);
    // The local raw requests of one channel: the frame (width, lines), the
    // streaming and still counts, and what the group shares.
    struct sLocalRawPlan {
        uint64_t width, height, count, stillCount, extraCount, sifrCount;
        uint32_t rawPool;
        bool sifrOn, sifrShared, vhdr;
    };
    virtual bool RawBuffersShared() const;
    bool GroupRawSize(const sDSCChannelInfo& r, uint32_t mask, bool sifrShared, uint64_t& q, uint64_t& h, uint64_t& j,
                      uint64_t& i) const;
    int LocalRawRequests(sDSCChannelInfo& r, const sLocalRawPlan& p);

    void* mFsmDSC = nullptr;
    sDSCChannelInfoRilo* mRilo = nullptr;
    uint64_t mCurrentChannel = 0, mSide0Channel = 0, mSide1Channel = 0;
    bool mSuspending = false;
    bool mHPerfSharing = false;
    bool mRegistrationShared = false;
    CAlgoControlBayerProc* mBayerProc = nullptr;
    CAlgoControlNoiClrProc* mNoiClrProc = nullptr;
    CAlgoControlBESProc* mBesProc = nullptr;
    uint32_t mGeneralProcessRequests = 0;
};
