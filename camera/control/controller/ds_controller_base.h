// CDSControllerBase: the stream controller "MSC", owner of the six camera
// channels' records. The top controller's machines call it: Setup and
// TearDown around the first start and the last stop (the sensor-interface
// queues are sized here), the channel set-up, start, stop and tear-down of
// the hardware layer, the channel commands. Abstract: the hardware layers
// (CDSControllerRilo, CDSControllerRidez) give the pure operations and make
// the image flow. All of it runs on the top controller's task; no lock.
//
// Channel indices reaching the records are 0-5 only, and a sensor
// interface of 6 or more in the configuration's mask is refused with a
// line: neither indexes past the six records.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/ae/ae_types.h"
#include "camera/foundation/records/data_file_load.h"
#include "framework/object/object.h"

class CBufferPoolDynamic;
class CBufferPoolDynamicDummy;
class CBufferPoolDynamicManager;
class CBufferPoolStatic;
class CAlgoControl;
class CICBase;
class CLensController;
class CPDEProc;
class CDepthProcTof;
class CImageFlow;
class CPipe;
class CTimeProfiler;
struct ruzInterProcMsgBuff;
class CCispChannelList;

struct sDSCRect {
    uint32_t x, y, width, height;
};

// Zoom limits, 10-bit fixed point (1024 = 1.0).
struct sMaxZoomFactor {
    uint16_t fesMaxX, fesMaxY, besMaxX, auxMaxX, besMaxY, auxMaxY, maxZoom, besPathMax, auxPathMax, yccPathMax;
};

// One host output of a channel: what its last output configuration set.
struct sDSCOutput {
    uint32_t firstWord;
    uint32_t width, height, colourRange, format;
    uint32_t strides[3];
    uint32_t paddingRows, bufferHeight, bufferWidth;
    uint8_t compression;
    CBufferPoolDynamic* pool;
};

// The output configuration message (the host's layout, little-endian).
struct sDSCOutputConfigMessage {
    static constexpr uint32_t kWidthAt = 12, kHeightAt = 16, kColourRangeAt = 20, kFormatAt = 24, kStridesAt = 28,
                              kPaddingRowsAt = 40, kBufferHeightAt = 44, kCompressionAt = 48, kBufferWidthAt = 52,
                              kBytes = 56;
};

// The output-buffer information query.
struct sDSCOutputBufferInfo {
    uint32_t format;
    uint16_t subsampleX, subsampleY, factor, width, height;
    uint32_t alignment;
};

struct sStatPixelOutputInfo {
    uint16_t subsampleX, subsampleY, bytesPerPixel, width, height;
};

// One channel's record. The fields the base and the layers built so far
// use; the later layers add theirs.
struct sDSCChannelInfo {
    uint64_t channel;
    CBufferPoolDynamic** bufferPools;  // poolsPerChannel entries
    CICBase* hIC;                      // the capture facade, from the image flow
    void* hAF;
    void* hAE;
    void* hAWB;
    uint8_t channelSetUp;
    uint8_t secondaryStatAF;
    uint8_t useSecondaryStatAF;
    // The channel's block measures a partner's second output (bound on
    // its next configuration); the partner's secondary statistics are
    // linearised.
    uint8_t dualStatBinding, secondaryStatLinearise;
    uint32_t flowConnection;
    uint8_t recycling;
    uint8_t recycleEmptyOnly;
    uint32_t resetConfigIndex, configIndex;
    uint32_t faceDetectState, faceDetectCapacity, faceDetectConfig, faceDetectEnableMask;
    uint32_t aeMaxGain, aeMaxGainLimited;
    uint8_t ltmEnable;
    uint8_t ltmStarted;  // the host started the channel's tone map (0x2000)
    uint64_t frameVaultDepth;
    uint32_t maxFrameRateAllowed;
    uint8_t previewScaler;
    uint32_t previewStream;
    uint8_t multiCamBit;
    uint8_t resumed, streaming;
    uint32_t rawReprocessMode, rawFormat, rawPackType;
    uint8_t compression, companding;
    uint16_t vioMode;
    uint8_t auxCascade;
    uint8_t outOfBoundDepth;
    uint16_t rawWidth, rawHeight;
    uint16_t fesOutputWidth, fesOutputHeight, pendingFesWidth, pendingFesHeight, maxFesWidth, maxFesHeight;
    uint8_t fesCropPending, fesSizePending;
    uint16_t multiCamWords[2];
    uint32_t zoomSequence;
    uint8_t besVirtualCrop, clrBeTileEnable, ispZoomBypass, bMSTFScale0En, fusionTypeSet;
    uint32_t fusionType, registrationMode, registrationScheme;
    uint8_t registrationBypass;
    uint16_t registrationRateNeeded, registrationRateHeld;
    uint8_t auxPyramidEnable, auxPyramidSecond, auxPyramidLevels;
    uint32_t auxPyramidFormat, auxPyramidPackType;
    uint8_t platformByte;
    int32_t resetWord;  // -1 at reset
    uint8_t pdeOutputEnable;

    // Pools, pipes and outputs of a set-up channel (ds_controller_pools.cpp).
    CPipe* pipeReprocess;
    CPipe* pipeGeneralProcess;
    CPipe* pipeStereoDepthGP;
    CPipe* pipeUserAgentGP;
    CPipe* pipeOfflineFD;
    CPipe* pipeOfflineFDDcn;
    CBufferPoolStatic* controllerMetaPool;
    sDSCOutput outputs[3];
    uint16_t rawInWidth, rawInHeight;
    uint32_t sensorRawStride;      // row stride of the raw input pool's plane 0
    uint8_t poolCompressKind[32];  // the host's last compressed layout kind per pool
    sDSCRect sensorOutputRect;
    // The selected configuration's raw format and levels (its own scale).
    uint32_t sensorPixelFormat, sensorWhiteLevel;
    uint16_t sensorBlackLevel;
    // A quad-Bayer sensor's full-resolution readout (sensor 400, configuration 3).
    uint8_t quadFullRes;
    uint32_t quadFullResMode;
    sDSCRect besCrop, auxCrop, yccCrop;
    const sDSCRect* previewCrop;
    uint8_t besEnable, yccEnable;
    // The second readout of the configuration: the height shift (0 off),
    // its binning factor and least readout offset while on.
    uint8_t dmaCropVerticalOff, sifrBinning;
    uint16_t sifrOffset;
    uint32_t sifrControl;
    uint32_t frameRate;  // 24.8 fixed point
    uint32_t sharingDivider;
    uint32_t splitPDSize, splitPDCount;
    uint8_t splitPDEnable;
    // Set-up defaults.
    uint8_t standby, stopToStandby, aeEnable, aeSuspended, awbEnable, highFpsAF, toneCurveHold, visControl,
        autoFrameSkip, yccCropAlign, zoomReceived, crop1xChanged, hasFocus;
    uint32_t frameSkipRatio;
    uint16_t fdInputWidth, fdInputHeight;
    uint32_t pendingZoom[3], pendingRatios[2];
    uint8_t pendingPerOutput;  // the pending factors are per output (a multi-camera zoom)
    // The crops the host gave for the BES, AUX and YCC outputs and whether
    // it gave each (the front end's automatic size works from them); the
    // output windows and configuration still to reach the capture.
    sDSCRect hostCrop[3];
    uint8_t cropByHost[3], outputWindowsPending, outputConfigPending;
    // The host's last zoom command (16 bytes) and the last multi-camera
    // zoom entry: channel and the three factors, with its valid word.
    uint8_t zoomCommand[16];
    struct {
        uint16_t channel, zoom[3], valid;
    } lastMultiCamZoom;
    uint32_t sensorId, bayerOrder;
    uint32_t installedSensor;       // the host's sensor install (0x50B)
    uint16_t nativeFocusLimits[2];  // the actuator's, as last set or read
    // The channel's stabiliser and position systems (first kind: a
    // position sensor; second: gravity-compensated open loop), as the lens
    // controller drives them.
    uint32_t oisPresent, apsPresent[2];
    uint16_t fullResLscTable[4];  // the host's full-resolution lens-shading words (0xA10)
    uint8_t fullResLsc;
    uint16_t fdWindow[4];  // the host's face-detection window, in thousandths
    // The window in pixels, and the cropped and scaled image the window is
    // mapped into in input mode 1 (its crop in the reference, its size).
    uint32_t fdRect[4], fdInputMode;
    sDSCRect fdCrop;
    uint32_t fdScaled[2];
    uint32_t gainCorrection[2];
    uint16_t fovDeltaH, fovDeltaV;
    // Zoom: the crops at 1.0x (front end, back end, auxiliary) and what
    // limits the factors.
    sDSCRect fesCrop1x, besCrop1x, auxCrop1x;
    // The stages' crops the last zoom mapped, and how the sensor and raw
    // DMA crops align; the capture crops the box of what stays visible
    // takes at 1.0x.
    struct sCropOption {
        uint8_t sensorCropEnable, dmaCropEnable;
        uint16_t alignX, alignY, dmaAlignX, dmaAlignY;
        uint8_t sensorCropForce, cropLock;
    } cropOption;
    sDSCRect sensorCrop, dmaCrop, yccCaptureCrop;
    uint8_t captureCropEnable, yccCaptureCropEnable;
    // 0: the back-end outputs keep their size; else what the crops leave
    // of a zoom shrinks their DMA regions.
    uint32_t outputZoomMode;
    uint8_t resetZoomFlag;
    uint8_t zoomMargin, auxEnable, fesEnabled, sbsEnable;
    uint16_t fesHorizontalInput;
    uint8_t configSelected, fesHShift;
    uint32_t contextSwitchConfig;
    // The selected configuration's: context switching and the largest raw
    // size of its contexts, the binning words, the SIFR buffer sizes, the
    // split-PD word, and the hardware's sensor mode. The binning type
    // (which binned mode a binned configuration is) and the HDR flag pick
    // the configuration's noise mode.
    uint32_t contextSwitchMode;
    uint16_t contextSwitchRawWidth, contextSwitchRawHeight;
    uint16_t binning[2];
    uint8_t binningType, hdrConfig;
    uint64_t sifrBufferSize[2];
    uint32_t splitPDWord;
    // Also the channel's statistics kind: 2 has no front-end statistics.
    uint32_t hwSensorMode;
    // The hardware's statistics window: its kind and, for kind 2, the tile
    // window's width and height in percent of the frame.
    uint32_t hwSensorWord;
    uint32_t hwWindowPercent[2];
    uint8_t pdafSensor[40];  // the capture's phase-detection pixel description
    // The AE frame-rate limits the host set (24.8) and the frame-size
    // limits they give.
    uint32_t aeMinFrameRate, aeMaxFrameRate, aeMinFrameLimit, aeMaxFrameLimit;
    uint32_t aeGainCap;  // the host's, once the exposure filter took it
    // The host's custom exposure table (type 4), given to the AE again with
    // every configuration's boundaries: its selector, count and entries.
    struct sExpTableOverride {
        static constexpr uint32_t kEntries = 16;
        uint8_t enable;
        uint16_t count;
        aecore::sCAEExpGainEntry entries[kEntries];
    } aeExpTableOverride;
    // AF windows in thousandths of the frame, and which are on.
    sDSCRect afWindow[16];
    uint8_t afWindowEnable[16];
    // The host's last focus-now (0x8415), whole: its continuous-focus mode
    // and peak-tracking words choose what a focus hint (0x8413) starts
    // while phase detection does not run. 0 (mode 0) until one came.
    uint8_t focusNowKept[44];
    // The channel lifecycle's (CDSControllerRilo): the flow type (1 and 3
    // pass every frame through memory), the processing mode, vHDR, the
    // lens-shading table, the front end's auto-adjust, the tone curve, the
    // front-end crop a start applies when the host set none, and the
    // multi-camera session member's companion word. vHDR switched through
    // its property is not switched again by the host's vHDR row.
    uint32_t flowType;
    uint8_t camProcMode, vhdrEnabled, vhdrByProperty, lscTableSet, fesAutoAdjust, toneCurveEnable, toneCurveSuspended;
    sDSCRect pendingFesCrop;
    int32_t multiCamCompanion;

    // The channel commands' state (ds_controller_cmd_*.cpp,
    // ds_controller_reset.cpp).
    uint32_t configCount;
    sDSCRect fesCrop;
    sDSCRect savedCrops[4];  // back end, auxiliary, YCC and capture before a context switch
    // The selected configuration's secondary output (its record's u32 at
    // 136 and 140): the capture crop a selection resets to.
    uint32_t secondaryOutput[2];
    uint32_t isoTable[14][2];
    uint8_t recycleModeLocked, pairedChannel, setFileAllowed, localRawBuffer, multiCamEnable, capturePrepared,
        skippingEnabled, cameraControlByte, compressionOverride;
    uint32_t setfileAddress[6], setfileSize[6];
    uint16_t streamingMode;
    uint32_t fullResMode, inputMode, outputFormat, cameraControlMode, bracketingMode, minFrameSkipRatio;
    uint32_t oisBracketingMode;
    uint8_t localHistogramEnable, localHistogramRequest;
    uint8_t lumaRowSumsEnable;  // component 4 measures: the flicker detector's rows
    // The capture output's crop, the colour calibration's two inverse
    // gains, the sensor noise model per mode (its last two words swapped).
    sDSCRect captureCrop;
    uint16_t colorCalInverse[2];
    static constexpr uint32_t kNoiseModes = 16;
    uint32_t noiseModel[kNoiseModes][4];
    // A multi-camera group's words: its most active slaves, its frame
    // histories.
    uint16_t maxActiveSlaves, frameVaultCount;
    uint8_t outputConfigured[32];  // by pool index: the host configured that output
    // This generation's choices (ds_controller_ridez_channel.cpp).
    int32_t flowTypeOverride, statDecimationOverride;  // -1: none
    uint8_t decimationFlags[2], sbsOverride, nonIRChannel, hrEnable;
    // Colour calibration (low-CCT R/G, B/G, high-CCT R/G, B/G).
    uint8_t colorCalChannel;
    struct {
        uint8_t valid;
        uint16_t v[4];
    } idealColorCal, absColorCalOverride;
};

class CDSControllerBase : public CObject {
public:
    static constexpr uint64_t kPoolsPerChannel = 32;
    static constexpr uint64_t kDummyPoolId = 32;
    static constexpr int kDummyPoolBuffers = 72;
    static constexpr uint32_t kMaxChannels = 6;
    static constexpr uint32_t kSifInterfaces = 6;
    static constexpr uint16_t kNoPreviewRate = 0xFFFF;
    static constexpr uint32_t kNoConfig = 0xFFFF;

    CDSControllerBase(const char* name, CObject* parent, bool sharedCached, CBufferPoolDynamicManager* poolManager,
                      uint64_t channelCount, bool printEnabled, bool flag);
    ~CDSControllerBase() override;
    using CObject::Info;
    void Info() const override;

    // Once, by the hardware layer's constructor.
    virtual void CommonInitialization();
    void ChannelCommonInit(uint64_t ch);
    virtual int ProcessBackEndInit();
    virtual int ProcessBackEndDeInit();
    virtual void PipelineFrequencyRequest(sDSCChannelInfo* info);
    // Image registration between synchronised cameras shares one budget
    // of frames a second: 0 when the channel holds its rate, -1 when it
    // takes no registration.
    virtual int AcquireRegistrationResource(uint64_t ch);
    virtual int ReleaseRegistrationResource(uint64_t ch) {
        if (sDSCChannelInfo* r = Channel(ch)) r->registrationRateHeld = 0;
        return 0;
    }
    virtual int SetRegistrationBypass(uint64_t ch, bool bypass) {
        if (sDSCChannelInfo* r = Channel(ch)) r->registrationBypass = bypass;
        return 0;
    }
    virtual int DetermineFlowType(sDSCChannelInfo* info);
    // The first start and the last stop of the controller (mask: the
    // requested channels).
    virtual int Setup(uint32_t mask);
    virtual int TearDown(uint32_t mask);
    virtual int Reset() = 0;
    virtual int Resume() = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int ChannelSetup(uint64_t ch) = 0;
    virtual int ChannelTearDown(uint64_t ch) = 0;
    virtual int ChannelStart(uint64_t ch) = 0;
    virtual int ChannelStop(uint64_t ch, bool standby) = 0;
    // The base half of a channel reset: the configuration selected again,
    // the outputs at the sensor window, the raw input laid out.
    virtual int ChannelReset(uint64_t ch, uint32_t config);
    // A channel property (ds_controller_properties.cpp) and its read-back;
    // for 0x505 the channel is a bus number.
    virtual int PropertyWrite(uint64_t ch, uint32_t property, uint32_t value);
    // The channel's face-detection path (ds_controller_cmd_fd.cpp):
    // enabled from disabled when the flow takes it, started, stopped, and
    // disabled only once stopped (-1 while started).
    virtual int FDEnable(sDSCChannelInfo* info);
    virtual int FDDisable(sDSCChannelInfo* info);
    virtual int FDStart(sDSCChannelInfo* info);
    virtual int FDStop(sDSCChannelInfo* info);
    // The host's window (thousandths of the reference rectangle, the
    // preview scaler's crop) in pixels; with input mode 1 mapped into the
    // cropped and scaled image.
    void UpdateFDCrop(sDSCChannelInfo* info);
    virtual int PropertyRead(uint64_t ch, uint32_t property, uint32_t* value);
    // A channel command on `message` (`length` bytes): 0 done; the reply
    // length and the status word may be set.
    virtual int ChannelCommand(uint8_t* message, uint32_t length, uint32_t& replyLength, uint16_t& status,
                               bool internal);
    // A channel's pools, pipes and outputs (ds_controller_pools.cpp,
    // ds_controller_outputs.cpp). Host messages are checked: a pool number
    // past the table, an absent pool, more than four planes or an output
    // above 2 is refused with -1 and a line.
    static constexpr uint32_t kMetaDataAlignment = 64, kRawAlignment = 64, kOutputAlignment = 64,
                              kControllerMetaBytes = 13032, kPoolInfoEntries = 33, kPoolInfoEntryBytes = 16,
                              kPoolInfoAt = 16, kPoolInfoBytes = kPoolInfoAt + kPoolInfoEntries * kPoolInfoEntryBytes,
                              kPoolConfigBytes = 156, kMaxPlanes = 4;
    int ChannelSetupBase(sDSCChannelInfo* info);
    int ChannelTearDownBase(sDSCChannelInfo* info);
    int BufferReturn(sDSCChannelInfo* info);
    int BufferRecycleStart(sDSCChannelInfo* info);
    int BufferRecycleStop(sDSCChannelInfo* info);
    int BufferInputConfigure(sDSCChannelInfo* info);
    int BufferOutputConfigure(sDSCChannelInfo* info, const uint8_t* message, uint32_t output);
    // Every output the host configured fits its pictures in the blocks of
    // the pool it laid out; else logs the first that does not and answers
    // false (an unconfigured output's misfit is only logged).
    bool OutputsFitPools(const sDSCChannelInfo* info) const;
    int BufferPoolConfig(sDSCChannelInfo* info, const uint8_t* message, uint32_t length);
    int BufferPoolInfoGet(sDSCChannelInfo* info, uint8_t* message, uint32_t length);
    int OutputBufferInfoGet(sDSCChannelInfo* info, sDSCOutputBufferInfo* query);
    static int StatPixelOutputSrcConvert(uint32_t src);
    int StatPixelOutputWidthRatioGet(sDSCChannelInfo* info, uint32_t src, sStatPixelOutputInfo* out);
    int StatPixelOutputBufferConfigure(sDSCChannelInfo* info, sDSCChannelInfo* poolInfo, uint32_t src);
    virtual uint64_t LocalStreamingBufferCountGet(sDSCChannelInfo* info, bool shared, uint64_t* fepCount,
                                                  uint64_t* extraCount, uint64_t* sifrCount);
    int DeterminePreviewScaler(sDSCChannelInfo* info, uint64_t ch);
    // The largest front-end and raw outputs of the session's channels
    // (ds_controller_config.cpp).
    int GetMaxFESOutputSize(uint64_t* w, uint64_t* h);
    int GetMaxRawOutputSize(uint64_t* w, uint64_t* h);
    int ComputeMaxZoomFactor(uint64_t ch, sMaxZoomFactor* f);
    // Selects configuration `config` of channel ch: without sensor data
    // 640 x 480 and no AE set-up; with it the configuration's sizes and,
    // unless the AE is kept, its exposure boundaries (AEConfigure).
    int ChannelConfigSelect(uint64_t ch, uint32_t config, bool keepAE, uint32_t contextSwitch);
    int MasterChannelReset(uint64_t ch);
    virtual int ChannelConfigurationApply(sDSCChannelInfo* info);
    virtual int RawReprocessConfigurationApply(sDSCChannelInfo* info);
    // Feeds each command of a wired set file (`bytes` long) back into the
    // switch on info's channel; commands are checked against the file.
    int SetFileLoad(sDSCChannelInfo* info, uint32_t address, uint8_t* file, uint32_t bytes);
    // A reprocessed frame's host metadata (`bytes` long, may be null):
    // clock, lens positions and motion entries, each section inside it.
    int RawReprocessMetadataProcess(const uint8_t* meta, uint64_t bytes);
    // 3A (ds_controller_3a.cpp).
    uint32_t GetAEMaxGain(sDSCChannelInfo* info, uint32_t config);
    // The exposure filter's boundaries for configuration `config` from its
    // capture record `cfg` (512 bytes): context 0, and contexts 1-4 with
    // context switching; 0xFFFF switches it off (ds_controller_ae_setup.cpp).
    int AEConfigure(sDSCChannelInfo* info, uint32_t config, const uint8_t* cfg);
    virtual int SlaveCameraFrameSkippingControl(sDSCChannelInfo* info);
    int AEEnable(uint64_t ch, bool on);
    int AWBEnable(uint64_t ch, bool on);
    int AFEnable(uint64_t, bool) { return 0; }
    // The AE frame-size limits of a frame-rate limit (24.8) on the
    // selected configuration: the minimum or the maximum one.
    int AEMinMaxFrameRateSet(sDSCChannelInfo* info, uint32_t rate, bool isMin);
    // Unless the tone curve is held, it follows the switch at once.
    int ToneCurveEnable(uint64_t ch, bool on);
    // The 3A filters' defaults from the channel's tuning object; nothing
    // (0) for a channel without the filter or the object.
    virtual int DefaultSetupAE(uint64_t ch);
    virtual int DefaultSetupAF(uint64_t ch);
    virtual int DefaultSetupAWB(uint64_t ch);
    virtual int DefaultSetupLSC(uint64_t ch);
    virtual int DefaultSetupToneCurve(uint64_t ch);
    // The sensor clock and the colour calibration of the channels taking
    // part in the channel's white balance; the hardware query's result.
    virtual int ControlLoopInit(uint64_t ch, uint32_t mode);
    virtual int ConfigABSColorCal(sDSCChannelInfo* info);
    virtual int ConfigDualColorReCalData(sDSCChannelInfo* info);
    // Whether the last taking part had valid ideal data.
    virtual bool GetIdealColorCalData(sDSCChannelInfo* info);
    int SetStatsMaster(uint64_t ch, uint32_t mode);
    void SetPreviewFrameRate(uint32_t rateQ8);
    // Entries of 12 bytes: slot, run mask, period.
    struct sDSCProcessingDutyCycleConfig {
        uint32_t slot, runMask, period;
    };
    int PipelineDutyCyclControlInit(uint64_t ch, const sDSCProcessingDutyCycleConfig* configs, uint32_t count,
                                    int& table);
    // The four absolute calibration biases of `hw` (the capture filter's
    // hardware record) against the channel's ideal data; false, outputs
    // untouched, without valid calibration.
    bool GetAbsColorCalBias(sDSCChannelInfo* info, const uint8_t* hw, uint32_t* lowRG, uint32_t* lowBG,
                            uint32_t* highRG, uint32_t* highBG);
    // Operations of layers still to come: they succeed and do nothing.
    virtual int Set1xZoomFactor(uint64_t) { return 0; }
    virtual int InitProcWindowService(uint64_t) { return 0; }
    virtual int OutputConfigSet(sDSCChannelInfo*) { return 0; }
    // The layer's crop of one output (0, 1 the scalers, 2 the capture).
    virtual int OutputCropSet(sDSCChannelInfo*, uint32_t) { return 0; }
    virtual int CropRegionSet(sDSCChannelInfo*) { return 0; }
    virtual int ApplyFESAdjustment(uint64_t) { return 0; }
    virtual int StaticDPCSetup(sDSCChannelInfo*) { return 0; }
    virtual int RawReprocessEnable(uint32_t, bool) { return 0; }
    // A reprocessed frame's metadata (`bytes` long) applied to the channel.
    virtual int RawReprocessConfigurationUpdate(sDSCChannelInfo*, const uint8_t*, uint64_t, bool) { return 0; }
    virtual int PerformDiagnosis(sDSCChannelInfo*, uint32_t, uint32_t) { return 0; }
    // A host data file (its message parsed); the base takes none.
    virtual int ProcessDataFile(sDSCChannelInfo*, const sCIspCmdChDataFileLoad*) { return 0; }
    virtual int PersistFile(sDSCChannelInfo*, uint8_t*, uint32_t, bool) { return 0; }
    virtual uint32_t GetNumberOfChannelsInSync(uint64_t ch);
    // The channel's sensor-interface latencies, before it streams.
    virtual void SensorInterfacesConfig(sDSCChannelInfo*) {}
    bool MsSync() const { return mMsSync; }
    bool MsGroupMode() const { return mMsGroupMode; }
    bool ContrastFocus() const { return mContrastFocus; }
    bool MultiCamSession() const { return mMultiCamSession; }
    void SessionChannelsSet(uint32_t mask, uint32_t count) {
        mSessionChannelMask = mask;
        mSessionChannelCount = count;
    }
    void SyncGroupSet(uint64_t ch, uint8_t group) {
        if (ch < kMaxChannels) mSyncGroup[ch] = group;
    }
    void MsSyncSet(bool on) { mMsSync = on; }
    uint8_t SyncGroupGet(uint64_t ch) const { return ch < kMaxChannels ? mSyncGroup[ch] : 0xFF; }
    uint32_t SyncGroupMaskGet(uint32_t g) const { return g < 3 ? mSyncGroupMask[g] : 0; }
    // The most slave cameras a group runs at once (the group commands').
    uint32_t SlaveCameraLimit() const { return mSlaveCameraLimit; }
    void SlaveCameraLimitSet(uint32_t n) { mSlaveCameraLimit = n; }
    uint32_t SyncGroupMasterGet(uint32_t g) const { return g < 3 ? mSyncGroupMaster[g] : 0; }
    uint32_t SessionChannelMask() const { return mSessionChannelMask; }

    // The channels a channel command addresses (its channel word: the
    // single-channel form, or the group form with bit 31), at most four;
    // 0 when it names none ("chTot=0").
    uint32_t MultiChannelCommandCheck(const uint8_t* message, uint32_t length, CCispChannelList& list);
    // Around the per-channel dispatch of a command for two or more
    // channels: a stop ends with the group's master, the lens controller
    // stopping first and the channels' power after.
    uint32_t MultiChannelsCommandPreprocess(const uint8_t* message, CCispChannelList& list);
    void MultiChannelsCommandPostprocess(const uint8_t* message, const CCispChannelList& list);
    bool MultiChannelStop() const { return mMultiChannelStop; }
    // Whether the channel has what the command needs (the white-balance
    // commands an AWB filter, the focus commands a focus actuator).
    bool ChannelSupportsCommand(uint64_t ch, uint16_t id) const;
    virtual int LensControllerAsyncStopInit(uint64_t) { return 0; }
    virtual int LensControllerStopWaitForFullStop(uint64_t) { return 0; }
    // The multi-camera session the host creates: its channels and up to
    // three groups (synchronisation type 1: the members run as one).
    struct sMultiCamSession {
        uint16_t channels, channelMask, groups;
        struct sGroup {
            uint16_t channels, channelMask;
            uint32_t syncType;
        } group[3];
    };
    virtual int EnableMultiCamSession(bool enable, const sMultiCamSession* session);
    void SetMultiCamBit(uint64_t ch, uint32_t sessionValue, bool on);

    // Sensor queries through the image flow: without one, no sensor.
    virtual const void* ChannelSensorInfoGet(uint64_t ch);
    virtual bool ChannelSensorPresent(uint64_t ch);
    virtual int ChannelHardwareSetup(uint64_t ch);
    virtual void ContextSwitchNotificaiton(uint64_t ch, const void* params) {}
    // The data rates (bits per second) of the six sensor interfaces of
    // `mask`: each channel's sensor's lane rate times its lanes, 0 without one.
    virtual int MaxDataRateGet(uint32_t mask, uint32_t channels, uint64_t* rates);
    // Whether the host may write `address` on control bus `bus`: each
    // channel's devices on that bus (its connectivity row's four buses)
    // are asked through the channel's capture; the first that answers an
    // error or a refusal decides. 0 and allowed when nothing objects.
    virtual int DevBusAccessAllowed(uint32_t bus, uint32_t address, bool* allowed);

    void Print(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void PrintEnable(bool on) { mPrintEnabled = on; }
    bool PrintEnabled() const { return mPrintEnabled; }
    int NotificationPipeInstall(uint64_t ch, CPipe* pipe);
    int NotificationAckProcess(uint64_t ch, uint32_t notification);
    static int BuffersToHost(void* context, const ruzInterProcMsgBuff* message);

    // The suspend hook (ds_controller_suspend.cpp): false the suspend
    // sequence before the core sleeps, true the resume sequence after.
    void SuspendHook(bool resume);

    uint64_t ChannelCount() const { return mChannelCount; }
    sDSCChannelInfo* Channel(uint64_t ch) const { return mChannels && ch < mChannelCount ? &mChannels[ch] : nullptr; }
    CImageFlow* ImageFlow() const { return mImageFlow; }
    CBufferPoolDynamicManager* PoolManager() const { return mPoolManager; }
    bool SharedCached() const { return mSharedCached; }
    // The sensor interfaces the last Setup sized (the configuration's
    // cameraEnableBits) and the queue count each got.
    uint32_t SifMask() const { return mSifMask; }
    uint32_t SifQueues(uint32_t sif) const { return sif < kSifInterfaces ? mSifQueues[sif] : 0; }
    // The queue count a data rate needs (0 stays 0 here; Setup raises it).
    static uint32_t SifQueueCount(uint64_t bitsPerSecond);

protected:
    friend struct sDSCChannelCmdRows;
    // The image flow's channel graph as the pools' set-up needs it; the
    // hardware layer that owns the flow gives them (0: nothing to do).
    virtual int FlowBind(uint64_t) { return 0; }
    virtual int FlowUnbind(uint64_t) { return 0; }
    virtual int FlowBindSink(uint64_t) { return 0; }
    virtual int FlowUnbindSink(uint64_t) { return 0; }
    virtual uint32_t FlowFDBufferOutputSize() { return 0; }
    // The flow's lens controller, where the layer has one.
    virtual CLensController* LensController() { return nullptr; }
    // The flow's motion capture's ring, reset before a suspend.
    virtual int MotionRingReset() { return 0; }
    void SuspendSequence();
    void ResumeSequence();
    void TunablesReload();
    void Mark(const char* label);
    virtual CPDEProc* DepthProc() { return nullptr; }
    virtual CDepthProcTof* DepthProcTof() { return nullptr; }
    bool maxOutputSize(bool fes, uint64_t& w, uint64_t& h) const;
    bool statsMasterTaken(uint16_t id, const uint8_t* message, uint32_t length) const;
    // The property table's parts (ds_controller_properties.cpp):
    // kNotForwarded when the id is not theirs.
    static constexpr int kNotForwarded = 0x7FFF;
    int forwardWrite(sDSCChannelInfo* r, uint64_t ch, uint32_t property, uint32_t value);
    int keptWrite(sDSCChannelInfo* r, uint64_t ch, uint32_t property, uint32_t value);
    int algoWrite(sDSCChannelInfo* r, uint64_t ch, uint32_t property, uint32_t value);
    void auxPyramidWrite(sDSCChannelInfo& r, CAlgoControl& algo, uint64_t ch, uint32_t property, uint32_t value);
    int busClockSet(uint64_t bus, uint32_t hz);
    int busTraceSet(uint64_t bus, uint32_t devices);
    bool filterRead(uint64_t ch, uint32_t property, uint32_t* value);
    // The services' and debugging facilities' ids (kNotForwarded when not theirs).
    int serviceWrite(sDSCChannelInfo* r, uint64_t ch, uint32_t property, uint32_t value);
    int serviceRead(uint64_t ch, uint32_t property, uint32_t* value);
    int debugWrite(uint32_t property, uint32_t value);
    int tunablesWrite(uint32_t property, uint32_t value);
    int snapShotOne(uint64_t ch);
    int freqDither(uint32_t value);
    // The noise-reduction buffers of a channel's front-end size; the layer
    // that owns the flow gives them (-1: none).
    virtual int MBNRBuffersRequest(uint64_t, uint32_t, uint32_t) { return -1; }
    void groupList(uint16_t id, uint32_t word, const uint8_t* message, uint32_t length, CCispChannelList& list);
    int ConfigurationTake(sDSCChannelInfo* r, uint32_t config, bool keepAE);
    // What a hardware layer lays out from the record of the configuration
    // being selected (`cfg`, as the capture wrote it).
    virtual void ConfigurationRecordTaken(sDSCChannelInfo*, const uint8_t*) {}
    uint64_t poolId(const sDSCChannelInfo* info, uint64_t k) const { return info->channel * 34 + k; }
    void poolConfigure1(CBufferPoolDynamic* pool, unsigned long size, unsigned long alignment, unsigned long stride);

    void notImplemented(const char* operation, size_t line) const;
    void sifQueuesSize(uint32_t mask, const uint64_t* rates);

    bool mPrintEnabled;
    bool mDirectFocus = false;
    bool mVisionRawResize = false;  // the capture's vision raw resize is on
    uint16_t mPreviewRateReference = kNoPreviewRate;
    bool mMultiChannelStop = false;
    bool mFlag;
    bool mSharedCached;
    CBufferPoolDynamicManager* mPoolManager;
    uint64_t mChannelCount;
    sDSCChannelInfo* mChannels = nullptr;
    uint64_t mPoolsPerChannel = 0;
    CImageFlow* mImageFlow = nullptr;  // made by the hardware layer
    CTimeProfiler* mTimeProfiler;
    CObject* mServices = nullptr;  // "<name>Services", once the services registry exists
    CBufferPoolDynamicDummy* mDummyPool = nullptr;
    bool mMsGroupMode = false, mMsSync = false, mContrastFocus = false, mAfWindowDisplay = false;
    uint32_t mPreviewFrameRate = 0;
    uint32_t mSessionChannelCount = 0, mSessionChannelMask = 0;
    uint32_t mSlaveCameraLimit = 0;
    uint64_t mSessionWord = 0;
    uint32_t mSessionMode = 0;
    uint8_t mSyncGroup[kMaxChannels] = {};
    uint32_t mSyncGroupMask[3] = {}, mSyncGroupMaster[3] = {};
    bool mMultiCamSession = false;
    // The multi-camera sessions as the host created them: how many, how
    // many synchronised, and each one's entry (a word, its channels, type).
    struct sSessionDescriptor {
        uint16_t word;
        uint16_t channelMask;
        uint32_t type;
    };
    uint32_t mSessionCount = 0, mSyncSessionCount = 0;
    sSessionDescriptor mSessionDescriptor[3] = {};
    bool mReplayDone = false;
    uint32_t mSifMask = 0;
    uint32_t mSifQueues[kSifInterfaces] = {};
};
