// CImageCaptureCore: the capture filter of one camera channel. It owns the
// channel's devices, serves the image-capture commands its CICBase facades
// post, and runs the frame loop on its task: interrupt handlers (the
// generation class) only stamp times and signal its semaphores; every
// decision is taken here, on the task, in SignalProcessor.
//
// States (`frameState`): 0 never started, 1 started, 2 a frame in readout,
// 3 the last frame ended, 4 stop requested, 5 stopped. A stop ends at once
// when no frame ever came, else at the next frame end, or, when the frames
// no longer come, when the frame-done watchdog expires.
//
// A wrapper member has no task of its own: its wrapper's task runs its
// commands and signals (the generation class forwards Cmd and the
// acknowledgements to the wrapper).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "camera/foundation/records/awb_types.h"
#include "camera/frame/capture/capture_flash.h"
#include "camera/frame/capture/capture_focus.h"
#include "camera/frame/capture/capture_machine.h"
#include "camera/frame/capture/capture_projector.h"
#include "camera/frame/capture/capture_side_machines.h"
#include "camera/frame/capture/capture_types.h"
#include "camera/frame/capture/context_switch.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/capture/gms_notice.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/frame/capture/replay_control.h"
#include "camera/frame/capture/update_queues.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"

namespace hostmeta {
struct sRecordView;
}

class CBuffer;
class CBufferPool;
class CDMADrv;
class CImageSensorDummy;
class CLPDP;
class CMipiCsi2;
class CNVStorageDevice;
class CSensorInterface;
class CSMBusController;
class CSensorTuningParam;
class CStrobeDriver;
struct sNVStorageModule;
struct fakeSensorDetection;
struct sConnectivity;
struct sSensorDataTypeInfo;
struct sSensorStreamInfo;
struct sSensorStaticDefectTable;

class CImageCaptureCore : public CICBase, private CCaptureFlash::IHost {
public:
    // A command flagged to apply at the next trigger (opcode 0) waits for it
    // only while a trigger source drives this filter. The facades set the
    // flag on most commands and nothing in this build sends the trigger, so
    // without one a flagged command runs at once rather than never.
    void TriggerSourceSet(bool attached) { mTriggerSource = attached; }
    static constexpr uint32_t kSignalSlots = 33;
    static constexpr uint32_t kTaskStackWords = 6144;
    static constexpr uint32_t kModuleInfoBytes = 196;
    static constexpr uint32_t kFrameDoneTimeoutFrames = 4;
    static constexpr uint32_t kWatchdogOff = 0xFFFFFFFF;
    // The depth channel's time-of-flight rate (1/256 fps): 32 fps at a first
    // start, 120 fps once a stream stopped.
    static constexpr uint64_t kDepthChannel = 5;
    static constexpr uint32_t kTofStartRateQ8 = 0x2000, kTofStopRateQ8 = 0x7800;
    // Every frame period divides by the rate: one of 0 (a mode without a
    // clock, a sensor refusing the rate) is timed as 1 fps.
    static constexpr uint32_t kLeastRateQ8 = 256;
    static constexpr uint32_t kFeatureImage = 0x8000, kFeatureSideBands = 0x7;
    static constexpr uint32_t kFeatureSplitPD = 1u << 14;
    // The third side-band stream (the split phase-detection readout's) and
    // the mark that the frame's side-band packet came.
    static constexpr uint32_t kFeatureThirdSideBand = 1u << 2, kFeatureSideBandData = 1u << 13;
    static constexpr uint32_t kPoolNonImageFallback = 2, kPoolNonImage = 10;
    // Split phase-detection readout: asked off (1) or on (3) for the next
    // frame end, settled off (0) or on (2).
    static constexpr uint32_t kSplitPDOff = 0, kSplitPDRequestOff = 1, kSplitPDOn = 2, kSplitPDRequestOn = 3;
    static constexpr uint32_t kLogSplitPD = 1u << 1;
    static constexpr uint32_t kCmdPool = 12, kCmdQueue = 8, kCmdPayloadBytes = 160;
    static constexpr uint32_t kSensorModes = 13;
    // A sensor-mode record: four noise-model values, then the ISO base and
    // the value after it.
    static constexpr uint32_t kSensorModeIsoBase = 4;
    // The black levels and the pedestal are held in 16 bits, whatever the raw
    // bits of the configuration.
    static constexpr uint32_t kPedestalBits = 16;
    static constexpr uint32_t kParkTries = 8, kParkRetryPauseUs = 1000, kParkLongestWaitUs = 100000;
    static constexpr uint32_t kSifErrorReportEvery = 128;
    // The stream pause: requested by the exposure filter, two rising syncs,
    // then the sensor in standby; 0xFFFF is no least pause.
    static constexpr uint32_t kPauseRequested = 1, kPauseStandby = 4;
    static constexpr uint16_t kNoMinPause = 0xFFFF;
    static constexpr uint32_t kLogStreamPause = 1u << 31;

    CImageCaptureCore(const char* name, CObject* parent, int priority, unsigned long channel, bool autoRun);
    ~CImageCaptureCore() override;

    // The task, then set-up on it.
    int Run() override;
    void SetupExecute() override;
    void TearDownExecute() override;
    void Stopped() override;
    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync, void* payload) override;
    int SignalProcessor(volatile unsigned long* sem) override;
    CImageSensor* ImageSensorGet() override { return mSensor; }
    CStrobeDriver* StrobeDriverGet() override { return mStrobe; }
    // Diagnostics (capture_info.cpp): the state, sections and devices; the
    // interface's DMAs.
    void Info() const override;
    virtual void DMAInfo(unsigned long level) const;
    // The focus actuator, and the stabiliser when the actuator discovered
    // is one (capture_discovery.cpp).
    CAutoFocusDevice* FocusDeviceGet() override;
    COisDevice* StabiliserDeviceGet() override { return mStabiliser; }
    void* ModuleDataGet() override { return mModuleInfo; }
    void LensControllerFocusSet(bool on) override { mLensControllerFocus = on; }
    unsigned long long SpecialFn(unsigned long long kind, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;

    // The signal semaphores and their count (33 slots, unused ones null).
    volatile unsigned long* const* SignalSemaphoresGet(uint32_t* count) const;
    virtual void AttachDevice(eDeviceType type, CDeviceDriver* device);
    virtual uint64_t SensorDiscover();
    // The module's storage chip (capture_nv_storage.cpp): forgets the one
    // found before, walks the probe table from `index` and loads the
    // sections of the chip that answers; the index to remember.
    virtual uint64_t NVStorageDiscover(uint64_t index, const char* name);
    virtual void ProcessNVStorage();
    const CNVStorageDevice* NVStorageChip() const { return mNVStorageChip; }
    const sNVStorageModule* NVStorageSections() const { return mNVStorage; }
    // 0xBEEF: the dummy sensor becomes the channel's image sensor; another
    // id replaces the discovered sensor by the fake one of that id (the
    // attached sensor stays when none answers); 0 is refused. False when
    // no sensor was installed.
    bool InstallFakeSensor(uint32_t sensorId);
    virtual uint64_t FakeSensorDiscover(uint64_t index, const char* name, const fakeSensorDetection* table,
                                        uint32_t sensorId);
    // The focus actuator on the channel's focus bus (capture_discovery.cpp):
    // the first of the table that answers; the index of its entry, the
    // table's end when none did.
    virtual uint64_t AutoFocusDiscover();
    // The sensor's LED device when the slot is empty; `index` back.
    virtual uint64_t LEDDiscover(uint64_t index, const char* name);
    CDeviceDriver* LedDevice() const { return mLed; }
    // The LED walk's per-channel start index (the focus walk always starts
    // at its first entry).
    static std::atomic<uint64_t> ledDiscoverIndex[6];
    void SifIndexSet(int32_t sif) { mSifIndex = sif; }
    // A task now waits on the signal semaphores: its exit gives them back.
    void SemaphoresHandedOver() { mSemaphoresHandedOver = true; }
    // The group's sync tag, from the wrapper (bits 0-23 its frame counter,
    // 24-27 the group count, 31 synchronised): each frame's host metadata
    // carries the tag of its rising sync.
    void SyncTagSet(uint32_t tag) { mSyncTag = tag; }
    // The wrapper's immediate-apply byte (property 1348): a manual
    // exposure's forced flag.
    void ImmediateApplySet(bool on) { mImmediateApply = on; }
    bool ImmediateApply() const { return mImmediateApply; }
    uint32_t SyncTag() const { return mSyncTag; }

    // What the wrappers and the tests read.
    uint64_t Channel() const { return mChannel; }
    int32_t SifIndex() const { return mSifIndex; }
    uint32_t FrameState() const { return mFrameState.load(); }
    const CCaptureMachine& Machine() const { return mMachine; }
    bool SetupFailed() const { return mSetupFailed; }
    CCaptureSideMachines& SideMachines() { return mSide; }
    // None when the heap had no room for it (the channel then moves no focus).
    CCaptureFocus* FocusMove() { return mFocusMove; }
    int32_t FrameCount() const { return mFrameCount.load(); }
    // The last frame start's and frame end's time codes (0: none yet).
    uint64_t FrameStartTime() const { return mTRVSync; }
    uint32_t ConfigIndex() const { return mConfigIndex; }
    // The record of the frame being captured (null between frames).
    sMetaData* CurrentMetaGet() const { return mCurrentMeta; }
    uint64_t FrameEndTime() const { return mTFrameEnd; }
    uint32_t FeatureFlags() const { return mFeatureFlags; }
    // The sensor's tuning object, registered with the tuning service for
    // the channel while this filter has it.
    CSensorTuningParam* TuningParams() const { return mTuning; }
    int32_t DmaChainId() const { return mDmaChainId; }
    uint32_t DmaChainActive() const { return mDmaChainActive; }
    void DmaChainModeSet(int32_t mode) { mDmaChainMode = mode; }
    // The binning of the current configuration from the channel's tuning
    // entry: horizontal and vertical shifts (0 without an entry); the
    // record's third word is kept.
    virtual void SifBinParamGet(uint32_t* hShift, uint32_t* vShift);
    uint32_t SifBinExtra() const { return mSifBinExtra; }
    // Processing windows and zoom: a window's input rectangle, output size
    // (windows 0-4) and output rectangles (1-3), and the two zoom
    // rectangles: the readout region in the frame the sensor sends and the
    // raw crop inside that region. Commands write the staged set; the
    // next frame's preparation makes it the applied one.
    struct sWindowRect {
        uint32_t x, y, width, height;
    };
    struct sWindowSize {
        uint32_t width, height;
    };
    struct sProcWindow {
        sWindowRect input;
        sWindowSize output;
        sWindowRect out[2];
    };
    static constexpr uint32_t kWindows = 7;
    struct sWindowSet {
        sProcWindow windows[kWindows];
        sWindowRect zoom[2];
    };
    static constexpr size_t kZoomParamBytes = 304, kZoomKeepForStartAt = 292;
    // A zoom record's sections (its valid bytes 0-5) and the pending bits
    // they set; the input group is marked when the windows start anew.
    enum eZoomSection : uint32_t {
        kZoomReadout = 0,
        kZoomRawCrop = 1,
        kZoomFrontEnd = 2,
        kZoomBackEnd = 3,
        kZoomYcc = 4,
        kZoomFace = 5,
        kZoomInput = 6
    };
    // The extent a window may reach: the 14-bit size fields of the sensor
    // interface and its DMAs.
    static constexpr uint32_t kWindowExtent = 0x3FFF;
    // A zoom record (sZoomParam); the wrappers call it for synchronised
    // zoom. A record with a rectangle past the extent, or an empty readout,
    // raw crop or front-end window among its valid sections, is refused
    // whole (-1, with a line).
    int ProcessZoomUpdate(const uint8_t* zoom);
    bool ZoomRecordValid(const uint8_t* zoom);
    void CmdProcWindowSizeSet(uint32_t window, const sWindowRect* rect, const sWindowSize* size);
    // Every window the full frame of the configuration, staged and applied.
    void InitProcWindow(uint16_t width, uint16_t height);
    // At a rising sync (the wrappers): staged zoom and windows become the
    // applied ones, the frame-skip interval reaches the sensor.
    void UpdateSensorParams();
    const sProcWindow& Window(uint32_t w) const { return mStaged.windows[w < kWindows ? w : 0]; }
    const sWindowRect& ZoomRect(uint32_t i) const { return mStaged.zoom[i & 1]; }
    const sWindowSet& AppliedWindows() const { return mApplied; }
    uint32_t ZoomPending() const { return mZoomPending; }
    bool SyncZoomPending() const { return mSyncZoomPending; }
    // The crop the sensor interface and its raw DMA take, and the readout
    // region it lies in (frame coordinates).
    const sBTRect& Crop() const { return mCrop; }
    const sWindowRect& ReadoutRegion() const { return mRegion; }
    uint32_t ZoomSequence() const { return mZoomWords[1]; }
    // The calibration's principal point in the current configuration
    // (capture_calibration.cpp); false without one.
    void ComputeCameraCalData();
    bool CalibratedPoint(double* x, double* y, double* second) const {
        if (!mCalPointValid) return false;
        *x = mCalPoint[0], *y = mCalPoint[1], *second = mCalSecond;
        return true;
    }
    // One line of a sensor script: up to `count` integers (mode 0) or
    // decimals stored as floats (mode 10), other modes only counted.
    static int ParseScriptCmd(const char* line, void* values, int count, int mode);
    // A configuration's defect table as the sensor interface binned by 2
    // sees it: each entry at its binned pixel, one per pixel, sorted.
    static void UpdateDPCForSIFBinning(sSensorStaticDefectTable* table);
    // The channel's numbered properties: a read returns the value, a write 0.
    virtual uint32_t PropertyAccess(uint32_t id, uint32_t value, bool write);
    uint32_t StoredProperty(uint32_t id) const;  // a stored word or flag, 0 for others
    static constexpr uint32_t kStoredProperties = 32;
    static constexpr uint32_t kPropertyCarryOver = 0x53C;  // the next start takes the stop's exposure
    uint32_t StatsInterval() const { return mStatsInterval; }
    // The table's records, for the tests.
    float CameraAlignment(unsigned i) const { return i < 3 ? mCameraAlignment[i] : 0.0f; }
    bool OisExtendedStroke() const { return mOisExtendedStroke; }
    // Once per frame end: moves a capture request on (capture_request.cpp).
    void CaptureRequestProcess();
    void CaptureRequestFromBracket();
    // The projector mode of a strobe type, as a frame's record names it.
    static uint32_t ProjectorModeConvert(uint32_t strobeType);
    // A follower's start by its leader (capture_slave_start.cpp): the
    // leader's frame length, exposure (main-clock ticks) and gains, or its
    // frame rate (8.8 fps); -1 without a sensor or with a frame of 0 lines.
    virtual int StartStreamingSlave(uint32_t lines, uint64_t exposure, uint16_t gain, uint16_t sifrGain);
    // A follower's stream start held for its group's master: its frame
    // watchdog runs from here, so a master that never streams is reported
    // as a frame-done timeout (once) rather than waited for in silence.
    void LeaderWaitBegin();
    void LeaderWaitEnd() { mLeaderWait = false; }
    virtual int StartStreamingSlaveVUpdate(uint32_t rateQ8);
    const CCaptureContextSwitch& ContextSwitch() const { return mContextSwitch; }
    uint8_t CaptureRequestState() const { return mCaptureRequestState; }
    uint32_t CaptureRequestCountdown() const { return mCaptureRequestCountdown; }
    uint32_t SensorModeValue(uint32_t mode, uint32_t i) const {
        return mode < kSensorModes && i < 6 ? mSensorModeTable[mode][i] : 0;
    }
    uint8_t FramePropertyCount() const { return mFramePropertyCount; }
    int32_t CalibrationConfig() const { return mCalibrationValid ? mCalibConfig : -2; }
    bool StreamingStarted() const { return mStreamingStarted; }
    uint32_t StreamingModeGet() const { return mStreamingMode; }
    bool TofSensorPresent() const;
    // A sensor the time-of-flight resume powered on anew: its capture
    // started again, the configuration kept.
    void TofCaptureRestart();
    // The frame time-out started again for a frame the time-of-flight
    // self-test recorded; the frame-sync timer's last expiry.
    void TofFrameTimeoutRestart(const char* caller) { WatchdogArm(mFrameDoneSpan, caller); }
    uint64_t TofTimerExpiry() const { return mTofTimerTime; }
    int DebugLevel() const { return mDbgLevel; }
    CStrobeDriver* Strobe() const { return mStrobe; }
    // The flash sequence (capture_flash_host.cpp): null before the set-up
    // or without a machine registry. The wrappers' and inputs' flash
    // notifications post its white-balance (8), focus (7) and frame-state
    // (3) events while it runs.
    CCaptureFlash* Flash() const { return mFlash; }
    void SignalFlashAWBDone(bool done);
    // An exposure result (the AE input's, or a synchronised master's
    // matched for this camera) into the exposure path, which may change it.
    // A plain record with a repeating-IR kind lacks the cycle's pattern:
    // refused with a line.
    void AeResultApply(sAEMetaData& r);
    void AeResultApply(sAEMetaDataIR& r);
    // The exposure the sensor runs with now (ticks, microseconds, gains).
    const sICFrameAE& ExposureApplied() const { return mExposure.Current(); }
    bool ExposureFitEarlier() const { return mExposure.EarlierPipelineFit(); }
    void SignalFlashAFDone(bool done);
    void UpdateFlashState();
    uint32_t MissedArmCount() const { return mMissedArmCount.load(); }
    uint32_t SifErrorCount() const { return mSifErrorCount; }
    uint32_t FrameRateQ8() const { return mFrameRateQ8; }
    // The time-of-flight rate: the one asked while streaming, else the
    // channel's; the frame-sync timer's interrupt.
    uint32_t TofRateQ8() const { return mTofRateAsked ? mTofRateQ8 : mFrameRateQ8; }
    static void TofTimerISRCallBack(uint64_t count, void* user);
    static void FakeMipiErrCallBack(uint64_t count, void* user);
    uint32_t TimingRateQ8() const { return mFrameRateQ8 < kLeastRateQ8 ? kLeastRateQ8 : mFrameRateQ8; }
    uint32_t HostMetaDataSize() const { return mHostMetaSize; }
    const hostmeta::sSection* Sections() const { return mSections; }
    uint16_t ErrorFlags() const { return mErrorFlags; }
    uint32_t MipiRecoveryCount() const { return mMipiRecoveryCount; }
    // The restart after the group lost its synchronisation: the stream
    // starts again on its configuration without a stop first.
    void OutOfSyncErrorRecoverStart();
    CImageSensorDummy* DummySensor() const { return mDummy; }
    CSensorInterface* SensorInterface() const { return mSif; }
    CMipiCsi2* Mipi() const { return mMipi; }
    volatile unsigned long* Signal(eICSignal s) const { return mSig[s]; }
    uint32_t CaptureStartState() const { return mCaptureStartState; }
    // The time-out of the frame-done watchdog, frames.
    uint32_t FrameDoneTimeoutFrames() const { return mFrameDoneSpan; }

    // The channel's pool ports and the back end's output.
    // A frame record buffer: the record with the room the flow lays for it.
    static constexpr unsigned long kMetaRecordBytes = 13032;
    static constexpr unsigned long kPoolRawFirst = 0, kPoolRaw = 1, kPoolSifrOwn = 3, kPoolFep = 4, kPoolMeta = 5,
                                   kPoolHostMeta = 6, kPoolStat0 = 7, kPoolStat1 = 8, kPoolHostMeta2 = 11,
                                   kPoolStillRaw = 12, kPoolSifr = 13;
    static constexpr unsigned long kOutBackEnd = 0;
    // The depth channel's frames go to the sink instead (code 2).
    static constexpr unsigned long kOutSink = 12;
    static constexpr uint64_t kCodeDepth = 2;
    static bool TofSideBandWhole(const uint8_t* data);
    // The back end's frame message: its entries, the code as extra data.
    static constexpr uint64_t kCodeFrame = 11;
    static constexpr uint32_t kFrameEntries = 11;
    enum eFrameEntry : uint32_t { kEntryRaw = 0, kEntryMeta = 1, kEntryHostMeta = 2, kEntryHostMeta2 = 3 };

    // A pool of frame records (port 5) must hold one record.
    int BufferPool(unsigned long index, CBufferPool* pool) override;
    // The frame handshake of camera channel ch (0-5), null for none.
    static sICFrameHandshake* Handshake(uint64_t ch);
    static constexpr unsigned long kOutStat0 = 1, kOutStat1 = 2, kOutLSC = 4, kOutLTM = 5;
    static constexpr uint64_t kCodeToneMap = 1, kCodeLensShading = 2, kCodeAFEFrame = 1;
    static constexpr unsigned long kOutAFEProc = 11;
    // The lens controller's frame timing and focus start (both code 6).
    static constexpr unsigned long kOutLC = 8;
    static constexpr uint64_t kCodeLens = 6;
    static constexpr uint32_t kLensEntries = 6;
    static constexpr int64_t kAFEAckUs = 3000;
    static constexpr uint64_t kCodeStats = 8;
    static constexpr int64_t kStatsAckUs = 10000;
    // The vision resize's frame (code 3), acknowledged once its registers
    // are programmed: a frame whose secondary-processing request (the
    // registration mode the controller gives, command 215) names the vision
    // resize; property 0x5C0 forces it on every frame.
    static constexpr unsigned long kOutVisionRes = 7;
    static constexpr uint64_t kCodeVisionResize = 3;
    static constexpr int64_t kVisionResizeAckUs = 3000;
    static constexpr uint32_t kForceVisionResize = 0x5C0;
    static constexpr uint32_t kSecondaryVisionResize = 1;
    bool VisionResizeRequested() const;
    // The registration filter's frames (capture_registration.cpp) and the
    // registration a frame asks for: motion sensors only, or its image.
    static constexpr unsigned long kOutNcc = 13;
    static constexpr uint32_t kRegistrationMotionOnly = 1, kRegistrationImage = 2;
    // The inputs (capture_inputs.cpp).
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;
    // Where the white-balance result's four applied gains lie in its record.
    static constexpr size_t kAwbGainsAt = offsetof(sAWBMetaData, gain), kAwbCctAt = offsetof(sAWBMetaData, cct),
                            kAwbCct16At = offsetof(sAWBMetaData, cctForRgb);
    // The white-balance filter's flash-sequence byte in the record: 0 after
    // a normal frame, a preflash frame's done result, 1 on the main flash.
    static constexpr size_t kAwbFlashAt = offsetof(sAWBMetaData, filter.flash);
    int32_t InitialExposureUs() const { return mInitialExposureUs; }
    uint32_t PendingProximity() const { return mPendingProximity; }
    uint32_t StreamPauseState() const { return mStreamPauseState; }
    uint32_t DroppedFrames() const { return mDroppedFrames; }
    uint32_t FramesSent() const { return mFramesSent; }
    uint32_t RegistrationFramesSent() const { return mRegistrationFramesSent; }
    uint32_t StatsTimeouts() const { return mStatsTimeouts; }

    // Lays out the host-metadata sections: sizes, default enables, offsets.
    virtual void HostMetadataSectionInit();
    const void* MetaDataOffsetGet(const void* base, unsigned long section) const;
    // The capture part of a host metadata buffer of `size` bytes.
    void HostMetaDataWrite(uint8_t* buffer, size_t size) const;
    // The range curves' gains from the sensor's HDR information; a white
    // level at or below the pedestal keeps the previous gains.
    void HDRSlinCurveUpdate(const sSensorHDRInfo* info);
    uint32_t CurveGainA() const { return mCurveGainA; }
    // The raw replay (capture_replay.cpp): its list (null before the first
    // request) and what it read.
    const CReplayControl* Replay() const { return mReplay; }
    uint32_t ReplayFilesRead() const { return mReplayFilesRead; }
    uint32_t ReplayUpgradeSteps() const { return mReplayUpgradeSteps; }
    // A recorded file the replay holds at most (metadata or one raw frame).
    static constexpr uint64_t kReplayFileMostBytes = 256ull << 20;
    uint32_t CurveGainB() const { return mCurveGainB; }

protected:
    void AeResultApplyAny(sAEMetaData& r);
    // Commands.
    virtual int CmdProcessorCommon(unsigned long opcode, unsigned long length, unsigned long sync, void* payload);
    int Unknown(unsigned long opcode);
    int CmdCaptureStart();  // -1: the set-up failed
    int CmdStreamingStart(uint8_t* payload);
    int StreamingStartOrRefuse();
    void CmdCaptureStop();
    void CmdWaitForFullStop();
    void CmdWaitDeviceReady(const uint8_t* args);
    int CmdInformation(unsigned long opcode, uint8_t* args, bool* served);
    // The settings the stream controller makes while it sets a channel up and
    // starts it (capture_settings.cpp).
    int CmdChannelSettings(unsigned long opcode, uint8_t* args, bool* served);
    // The rest of the table (capture_rows.cpp).
    int CmdRows(unsigned long opcode, uint8_t* args, bool* served);
    int CmdWithoutDevice(unsigned long opcode, uint8_t* args);
    // The focus actuator's rows (capture_focus_rows.cpp).
    static bool IsFocusRow(unsigned long opcode);
    int CmdFocusRows(unsigned long opcode, uint8_t* args);
    void FocusConfigWrite(uint8_t* record);
    // The time-of-flight frames and sequences (capture_tof.cpp).
    int CmdTofRows(unsigned long opcode, uint8_t* args);
    // The projector's LUT entry and script (capture_projector.cpp).
    int CmdProjectorRows(unsigned long opcode, uint8_t* args);
    void TofStreamStop();
    // The time-of-flight programming's result: 0, or why the sensor is
    // not to stream.
    uint32_t TofStreamStart();
    void TofStreamStarted();
    void TofInitModuleNVM();
    uint32_t TofInitCtrlLoop();
    // The sequencer's per-frame progress: a frame's start, its end with the
    // sensor's side band (null without one), the frame record's place and
    // a flag byte.
    void TofFrameStart();
    // The time-of-flight sequencer runs this channel's frames (its side
    // band's syncs start them).
    bool TofSequenceActive() const;
    // The firmware-timed frame sync: the timer's interrupt, its expiry on
    // the task, a side-band error's restart, a rate asked while streaming
    // (the rate the sequencer runs at: the channel's until one is asked).
    void TofFakeSync();
    void TofSideBandError();
    void TofFrameRateUpdate(uint32_t rateQ8);
    void TofFrameDone(const uint8_t* sideband, uint8_t* record, uint8_t* flags);
    uint32_t TofBankOverride(uint32_t selector, uint32_t value);
    uint32_t TofAgileSet(const uint32_t* array, uint32_t count);
    void TofConfigurationSet(uint32_t index);
    static constexpr uint32_t kStrobeKindTof = 12;
    uint32_t TofProperty(uint32_t id, uint32_t value, bool write);
    int CmdSensorModeSet(unsigned long opcode, const uint8_t* args);
    int CmdFramePropertySet(const uint8_t* args);
    int CmdCalibrationSet(const uint8_t* args);
    int CmdErrorCountGet(const uint8_t* args);
    int CmdSensorRows(unsigned long opcode, uint8_t* args, bool* served);
    int CmdSensorFrequency(unsigned long opcode, uint8_t* args);
    int CmdModuleMemoryGet(uint8_t* args);
    uint64_t NVStorageRead(uint32_t device, uint8_t* buffer, uint64_t offset, uint32_t length) const;
    void NVStorageInfoWrite(uint8_t* info) const;
    int CmdModuleMemoryReload(const uint8_t* args);
    bool ModuleOffsetFits(uint64_t offset) const;
    int32_t TuningBlackOffset(const sMetaData& m) const;
    void BlackHistoryClear();
    // The strobe's rows and its discovery (capture_strobe.cpp).
    int CmdStrobeRows(unsigned long opcode, uint8_t* args, bool* served);
    int CmdFlashRows(unsigned long opcode, uint8_t* args, bool* served);
    int CmdSoftLanding(unsigned long opcode, uint8_t* args);
    int CmdCameraAlignmentSet(const uint8_t* args);
    int CmdDoFlash(uint8_t* args);
    int CmdProjectorRequest(const uint8_t* args);
    // A projector request's answer words; word 3 an array of `count`.
    struct sProjectorAnswer {
        uint32_t *w1, *w2, *w3;
        uint64_t count;
    };
    void ProjectorRequestServe(uint32_t key, const sProjectorAnswer& w);
    void IlluminatorRequestServe(uint32_t key, const sProjectorAnswer& w);
    int CmdPowerSupplyInfo(const uint8_t* args);
    int CmdHdrRatioSet(const uint8_t* args);
    // Opcode 2's record of configuration `index` in context `context`
    // (capture_config_record.cpp): -1 without a sensor or for a
    // configuration it lacks.
    static constexpr size_t kConfigRecordBytes = cfgrecord::kAfeBufferSizeAt + 4;
    int ConfigurationRecordWrite(uint32_t index, uint32_t context, uint8_t* record) const;
    void ExposureBoundariesWrite(int16_t row, const sCImageSensorConfig& c, uint8_t* record) const;
    void SifrWordsWrite(int16_t row, const sCImageSensorConfig& c, uint8_t* record) const;
    // The hardware information (command 26): zero without a sensor.
    int HwInfoRecordWrite(uint8_t* record) const;
    // The sensor information (command 200): zero without a sensor.
    int SensorInfoWrite(uint8_t* record) const;
    void AppliedExposureWrite(sMetaData* m) const;
    // The structured-light fields of an infrared frame, on a channel whose
    // strobe is the projector (capture_depth_fields.cpp).
    void DepthFieldsWrite(sMetaData* m) const;
    // A time-of-flight result older than this is not present in a frame.
    static constexpr uint64_t kTofMaxAgeMs = 200;
    static constexpr float kTofFarMm = 32000.0f;
    void TofFieldsWrite(sMetaData* m) const;
    // The rear stereo pair a wide frame belongs to (capture_depth_fields.cpp).
    void PairSelectorWrite(sMetaData* m) const;
    // The depth filter's lens-model corrections (capture_gms_notices.cpp):
    // a notice taken while streaming, its calibration id in each later
    // frame's record beside whether the lens's focus moves.
    void GmsNoticeTake(gmsnotice::eSource source, const void* data, unsigned long length);
    void CalibrationFieldsWrite(sMetaData* m) const;
    bool FocusMovingAtFrame() const;
    // The frame's place in its camera group (frame_meta.h).
    void GroupFieldsWrite(sMetaData* m) const;
    // The sync tag of the frame in readout and the occlusion request it
    // makes. A record is filled before its frame's rising sync brings the
    // tag: its frame end writes it again, as into the host metadata.
    void GroupTagWrite(sMetaData* m) const;
    // The channels streaming, a bit each, over every capture filter.
    static std::atomic<uint32_t> sStreamingChannels;
    // The sensor's temperature (capture_temperature.cpp).
    int CmdSensorTemperatureGet(const uint8_t* args);
    void SensorTemperatureSample();
    void SensorTemperatureWrite(uint8_t* capture) const;
    void CaptureModeFieldsWrite(uint8_t* capture) const;
    // The sensor mode's and the strobe's words (capture_host_meta_mode.cpp).
    void SensorModeFieldsWrite(uint8_t* capture) const;
    uint32_t SensorConfigModeOf(int32_t config) const;
    uint32_t WhiteLevelScaleQ8() const;  // the raw range over the pedestal, 8.8
    // Section 4's lens-shading words from the held result (zeros without one).
    void LensShadingSectionWrite(uint8_t* section, size_t bytes) const;
    void SensorTemperatureRelease();
    virtual uint64_t StrobeDiscover(uint64_t index, const char* name);
    void StrobeRelease();
    // The sensor's boot blob and key exchange (capture_sensor_keys.cpp).
    int CmdSensorSecureBootSeqSet(const uint8_t* args);
    int CmdSensorPublicKey(const uint8_t* args);
    // Host values checked at intake; -1 with a line, nothing written.
    int CmdIntakeCheck(unsigned long opcode, unsigned long length, const uint8_t* args);
    int Refused(const char* what, unsigned long opcode, uint32_t value);
    // Zoom and processing windows (capture_zoom.cpp).
    int CmdZoom(unsigned long opcode, const uint8_t* args);
    // Properties (capture_properties.cpp).
    int CmdProperty(unsigned long opcode, uint8_t* args);
    uint32_t PropertySection(uint32_t section, bool write);
    uint32_t PropertyBusOverride(uint32_t bus, bool write);
    bool PropertyProjector(uint32_t id, uint32_t value, bool write);
    bool PropertyDevices(uint32_t id, uint32_t value, bool write, uint32_t* result);
    // The module parts' properties (capture_property_parts.cpp): true when
    // `id` was one of them.
    bool PropertyModuleParts(uint32_t id, uint32_t value, bool write);
    void OisCalibrationFactorSet(float factor);
    // The strobe's debug and limit properties (capture_strobe_properties.cpp):
    // true when `id` was one of them.
    bool PropertyStrobe(uint32_t id, uint32_t value, bool write, uint32_t* result);
    unsigned long long AgileFreqDebugSet(uint32_t index, unsigned long long first, unsigned long long second);
    static constexpr uint32_t kTofLastDebugTunable = 15;
    void TofTunableDebugSet(uint32_t id, unsigned long long value);
    void DebugReplayRequest();
    void SensorBootSchedule();
    static void SensorBootTask();
    void StoredPropertySet(uint32_t id, uint32_t value);
    struct sCmdEntry;
    using CmdHandler = void (*)(CImageCaptureCore* ic, unsigned long opcode, unsigned long length, uint8_t* payload);
    static CmdHandler HandlerOf(unsigned long opcode);
    void EventExeCmd(bool one = false);
    int HeldToReady();
    // The machine's hold on the commands (capture_commands.cpp): the posted
    // one onto its queue, the ready ones run, a dropped one given back.
    void CommandsToMachine();
    int CmdQueue();
    void CmdDropped();
    int CmdPost(sCmdEntry* e);
    int QueueFull(unsigned long opcode);
    void ReadyRunAtRest();
    static void CmdTrigger(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t*);
    static void CmdReset(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t*);
    static void CmdConfigurationSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdCaptureConfig(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdStreamingModeSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdInitExposureTimeSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdNothing(CImageCaptureCore*, unsigned long, unsigned long, uint8_t*) {}
    static void CmdCapturePrepare(CImageCaptureCore* ic, unsigned long, unsigned long length, uint8_t* payload);
    static void CmdTestPatternConfig(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdWarmStartupSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdSifConfig(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdSetfileInfoSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdInitFrameRateSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdStoreWord(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* payload);
    static void CmdFocusPositionSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    // The manual exposure commands (capture_exposure.cpp): before streaming
    // they set the start exposure, while streaming they go through the
    // exposure path.
    static void CmdExposureTimeSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);
    static void CmdAGCSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* payload);
    static void CmdSDGCSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* payload);
    static void CmdDGCSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* payload);
    void ManualGainSet(unsigned long opcode, uint16_t gain);
    static void CmdExposureGainSet(CImageCaptureCore* ic, unsigned long opcode, unsigned long, uint8_t* payload);
    // 94's projector mode: its pointer among the arguments, the copy the
    // entry holds after them and whether it holds one.
    // 94's mode pointer, and where its entry holds the mode (the layout's).
    static constexpr size_t kProjectorModePtrAt = offsetof(cic::sManualExposureGainProjectorSet, mode),
                            kProjectorModeHeld = offsetof(cic::sManualExposureGainProjectorHeld, modeHeld),
                            kProjectorModeAt = offsetof(cic::sManualExposureGainProjectorHeld, mode);
    static void ProjectorModeTake(uint8_t* entry, unsigned long length);
    static void CmdFrameRateSet(CImageCaptureCore* ic, unsigned long, unsigned long, uint8_t* payload);

    // State handling.
    int MachinePost(int event);  // -1: the machine refused it
    // The stop's answer wakes the host at once, on its own core; the machine
    // takes its new state only after a transition's action and entry ran.
    // Held while a post runs (or a frame end's stop and its post), it is
    // given once the machine stands where the stop ended.
    struct sStopAnswerHold {
        explicit sStopAnswerHold(CImageCaptureCore& c) : ic(c) { ++ic.mStopAnswerHolds; }
        ~sStopAnswerHold();
        sStopAnswerHold(const sStopAnswerHold&) = delete;
        sStopAnswerHold& operator=(const sStopAnswerHold&) = delete;
        CImageCaptureCore& ic;
    };
    void StopAnswer();
    uint32_t mStopAnswerHolds = 0;
    bool mStopAnswerHeld = false;
    void ProcessPowerUp();
    void ProcessReset();
    void ProcessTearDown();
    void LensModuleInfoSend(const sCImageSensorModuleInfo& module) const;
    void ProcessStart();
    void ProcessStopping();
    // The stop roads' park of the focus actuator (the machine's hook); false:
    // the actuator never confirmed it within kParkTries.
    static void FocusParkHook(void* self);
    bool FocusPark();
    // The capture's own focus movement (capture_focus_moves.cpp), on a
    // channel whose actuator it drives.
    bool FocusMoveOwned() const;
    void FocusMoveSetup();
    // The sensor context machines (capture_context_switch.cpp).
    void ContextSwitchSetup();
    void ContextSwitchFrameEnd();
    void ContextSwitchFrameDone();
    void ContextSwitchStop();
    uint16_t ContextSwitchRequired(int from, int to, int* reached);
    void SensorConfigurationSwitch(uint16_t config);
    int CmdISPConfigured(const uint8_t* p);
    void FocusMoveStart();
    bool FocusMovePark();
    void FocusMoveParked();
    void FocusMoveFrame(sMetaData* meta);
    void FocusHostWrite(uint8_t* buffer, size_t size) const;
    void FocusAfResult(CBuffer* b);
    // The focus filter's AF windows in the pyramid and their layout, from
    // its last AF record, into each frame's record (for the blur metric).
    void FocusWindowsKeep(const CBuffer* b);
    void FocusWindowsWrite(sMetaData* meta) const;
    void FocusDriverFailurePost();
    void ProcessStoppedOTF();
    void StopStreaming();
    void ShortStreamWarn();
    void ProcessStopped();
    void ProcessFrameDone();
    void ProcessFVSync();
    void ProcessRVSync();
    // Frames that began while the interface was off: counted from the gap
    // between two frame starts' time codes.
    void CountFramesBegunUnarmed();
    // The frame length the exposure path last sent, in the ISP's ticks.
    uint64_t SentFrameTicks() const;
    void StartOfFrameWork();
    // The machine's device hooks.
    static void MachineStartHook(void* self);
    static void MachineRisingSyncHook(void* self);
    static void MachineStoppingHook(void* self);
    static void MachineStoppedHook(void* self);
    static void MachineAbortHook(void* self);
    static void MachineNewFrameHook(void* self);
    static int MachineModeGoHook(void* self, int kind);
    static void MachineFrameDoneHook(void* self);
    static void MachineRecoverHook(void* self);
    // The link-error recovery: the stream stopped, the receiver recovered,
    // the configuration started again and streamed.
    void MipiErrorRecovery();
    bool Restartable() const;
    void StreamRestart();
    // The machine prepares the stream's first frame (the start's) and every
    // frame of a stream; one it may not prepare gets no go either.
    bool mMachineFirstFrame = false, mMachineFrameUnprepared = false;
    void DebugHaltRefuse();
    // The stream pause on the rising syncs: requested, two syncs, then the
    // sensor in standby with the least pause it must keep.
    bool StreamPauseStep();
    void StreamPauseBegin();
    // Ending a pause: the least pause waited out (the stop names itself as
    // `caller`, the exposure filter's resume none).
    void StreamPauseMinimumWait(const char* caller);
    void UpdateCoolDownState();
    void ProcessSifError();
    void ProcessSifArm();
    void Initialization();
    void DeInitialization();
    void PendingControlFlush();
    // The channel's sensor rail (6), when a power-supply driver exists.
    void SensorPowerOn();
    void SensorPowerOff();
    void SensorRailRelease();

    // The frame loop.
    virtual void OneFrameDone();
    void SplitPDSwitch();
    int CmdCaptureNow(const uint8_t* p);
    virtual void NewFrameProcessing(uint32_t mode);
    // Whether the frame being prepared is issued: asked once per frame; a
    // frame not issued (a group's member skips it) is not sent on.
    virtual bool FrameIssued() { return true; }
    // The frame-master byte its group's wrapper gives the camera (1 the
    // camera paces the group, 0 it follows), -1 for a camera no wrapper
    // hosts.
    virtual int FrameMasterMark() const { return -1; }
    // NewFrameProcessing's halves: the next frame's preparation and its go
    // by the machine's frame kind (the kind events 8 to 13).
    static constexpr uint32_t kKindSkip = 8, kKindStandby = 9, kKindDma = 10, kKindOtf = 11, kKindDmaOtf = 12,
                              kKindSifDma = 13;
    void NewFramePrepare();
    static uint32_t FrameKindOf(uint32_t mode);
    uint32_t FrameGo(uint32_t kind);
    void ProcessAtSOF();
    void DMAModeGo();
    void SifDMAModeGo();
    uint32_t DmaGo(bool statistics);  // non-zero: no DMA armed
    void ReadyToArm();
    void FrameDoneTimeout();
    void AxiErrorReport();
    void WatchdogArm(uint32_t frames, const char* caller);
    void TimeoutRecordsDeliver();
    void WatchdogStop(const char* caller);
    // The exposure path released a longer frame: the watchdog waits it.
    static void FrameRateDropped(void* self, uint32_t rateQ8);
    static void StrobeUnitApplied(void* self, uint32_t durationUs);

    // Buffers and the hand-over (capture_buffers.cpp).
    void MetaBufferGet();
    void MiscBufferRequest();
    void HostMetaTooSmall(CBuffer* b);
    void BuffersRelease();
    void MetaBufferRelease();
    void FrameBuffersRelease();
    bool FrameGoesOn(CBuffer* meta) const;
    virtual void CaptureDataSend(CBuffer* meta);
    void DepthDataSend();
    virtual void CaptureDataSend2Stat(CBuffer* unused, CBuffer* fepFrame, CBuffer* fepFrame2);
    virtual void CaptureDataSend2AFEProc(CBuffer* meta);
    void VisionResizeSetup();
    // The registration filter's frame on "IC2NCC" (capture_registration.cpp):
    // the record, the front end's frame of the step (0 the first, 1 the
    // split frame's second) and the step; RegistrationAtFrameEnd and
    // RegistrationAtSourceDone choose the step a frame goes with.
    virtual void CaptureDataSend2NCC(CBuffer* meta, uint32_t step);
    void RegistrationAtFrameEnd(CBuffer* meta);
    void RegistrationAtSourceDone(CBuffer* meta);
    // Laid as the statistics filter reads it: code at 0, width and height
    // at 4 and 6, bank at 8, armed and skipped semaphores at 16 and 24,
    // flags at 38 (bit 5 a go request, bit 6 a second image).
    struct sStatsExtra {
        uint32_t code;
        uint16_t width, height;
        uint32_t bank, reserved;
        uint64_t armed, skipped;
        uint8_t spare[6];
        uint8_t flags, pad;
    };
    static_assert(sizeof(sStatsExtra) == 40 && offsetof(sStatsExtra, flags) == 38);
    sStatsExtra StatsExtra() const;
    virtual void CaptureDataSend2LC(CBuffer* meta);
    bool LensControlled() const;
    void LensFocusStart();
    void StatsPost(unsigned long output, CBuffer* const* entries);
    // The held tone-map buffer and a new lens-shading result go on with the frame.
    void ForwardHeldResults(CBuffer* meta);
    void HandshakeRefresh();
    void HandshakeRelease();
    void UpdateHostMetaData();
    void RawDmaSectionFill();
    void InputBuffersRelease();
    // A motion sample the motion capture posted, appended to the frame's
    // motion section in both host buffers.
    void MotionSampleTake(CBuffer* b);
    // The white-balance result's red and blue gains for the sensor.
    void HdrWhiteBalanceTell(CBuffer* b);
    void MotionSampleAppend(CBuffer* host, const uint8_t* sample);
    void AePause(uint32_t value);
    static sMetaData* RecordOf(CBuffer* b);
    void RecordRefresh(sMetaData* m) const;
    void FlashRefresh(sMetaData* m) const;
    uint16_t FlashWord() const;
    uint8_t FlashByte() const;

    // Start and stop.
    void CaptureDataReset();
    // The binned size of the pixel path, and whether it bins: the shifts
    // of SifBinParamGet with a tuning service, none without.
    bool SifBinning(uint32_t* hShift, uint32_t* vShift);
    virtual void CaptureDataConfig();
    virtual void SetOutputSize(const sCImageSensorConfig* config, uint16_t width, uint16_t height);
    virtual void CaptureDataStart(uint32_t settleAdjust, bool keepConfiguration);
    virtual void CaptureDataStartExecute(uint32_t settleAdjust, bool keepConfiguration);
    virtual void StartStreaming();
    uint32_t StartDeviceStreaming();
    // What every stream start does before its sensor starts and after.
    void StreamStartPrepare();
    void StreamStartFinish(uint32_t started, const char* caller);
    virtual void CaptureDataStop(bool);
    // The raw buffers the generation holds for the frame after the last
    // let go (a replay's pass ended: no next frame takes their place).
    virtual void RawBuffersDrop() {}
    static void CapturePrepTask();

    // The generation's slots.
    virtual void InstallDevices() = 0;
    virtual void InterruptsRegister() = 0;
    virtual void InterruptsControl(bool mask, int sif) = 0;
    virtual void InterruptsUnregister() = 0;
    virtual void InterruptsUnregisterSideband() {}
    virtual uint32_t CheckBusySource() = 0;
    virtual uint32_t CheckDestinations(uint32_t polls) = 0;
    virtual bool SensorInterfaceGo(int sif) = 0;
    virtual void SensorInterfaceUnArm(bool keep) = 0;
    virtual uint32_t RawBufferRequest(bool) { return 0; }
    // Lays out the second readout's views of the stream's raw buffers.
    virtual void InitSifrBuffer() {}
    // The raw height of h lines of one readout, and whether the frame's
    // second readout stays out of the output DMA (the generation's).
    virtual uint32_t RawHeightGet(uint32_t h) const { return h; }
    virtual uint32_t IsSifrFrameDisableInDMA() const { return 0; }
    // The second readout: on for the configuration, handled by this path
    // (the SIFR control byte), and whether the frame being armed is split.
    bool SifrOn() const;
    uint32_t SifrCtrl() const;
    bool SifrSplitFrame() const;
    // The statistics' second go of a split frame.
    void TriggerStatsGo2();
    // The chain from the pixel path to the statistics unit (the generation's).
    virtual void DMAChainSetup() {}
    void DMAChainRelease();

    const sConnectivity* Connectivity() const;
    // The interface's and the side band's memory bandwidth, reserved.
    void BandwidthReserve();
    // The serial link's start and side bands (capture_start.cpp).
    bool SerialLink() const;
    bool Replaying() const;
    void SerialLinkStart(uint32_t pixelFormat);
    static int SideBandStream(const sSensorStreamInfo& info);
    void SideBandConfigure(const sSensorDataTypeInfo& stream, int index, bool on);
    void SideBandStart();
    void SideBandStop();
    void Trace(uint32_t event) const;
    uint64_t NowUs() const;

    // Devices.
    CSMBusController* mSmb = nullptr;
    CMipiCsi2* mMipi = nullptr;
    CSensorInterface* mSif = nullptr;
    CDMADrv* mSifDmaIn = nullptr;
    CDMADrv* mOutDma = nullptr;
    CDMADrv* mThumbDma = nullptr;
    CImageSensor* mSensor = nullptr;
    CImageSensor* mDiscoveredSensor = nullptr;
    void DiscoveredSensorDelete();
    // The module record a fake sensor is probed with (its id, flag 1); the
    // sensor keeps it.
    uint8_t mFakeModule[64] = {};
    CNVStorageDevice* mNVStorageChip = nullptr;
    sNVStorageModule* mNVStorage = nullptr;
    uint32_t mNVStorageKind = 0;  // the probe that found the chip
    void NVStorageForget();
    uint64_t NVStorageDiscoverAvoiding(uint64_t index, const char* name, int avoid);
    void NVStorageDiscoverOnce(int avoid);
    void NVStorageHandTo(CImageSensor* sensor) const;
    // The serial section's first configuration code, 0 without one.
    uint8_t NVStorageModuleConfig() const;
    CImageSensorDummy* mDummy = nullptr;
    CDeviceDriver* mFocus = nullptr;
    // The focus table's entries: the probe, and whether the chip is the
    // module's stabiliser as well.
    using FocusProbe = CAutoFocusDevice* (*)(CSMBusController* bus, const char* name, CObject* parent, const void* info,
                                             unsigned long channel);
    struct sFocusProbe {
        FocusProbe attach;
        bool stabiliser;
    };
    static const sFocusProbe focusArray[];
    CAutoFocusDevice* mDiscoveredFocus = nullptr;  // the one this filter found and deletes
    COisDevice* mStabiliser = nullptr;
    CDeviceDriver* mLed = nullptr;
    bool mImmediateApply = false;
    void DiscoveredFocusDelete();
    void ModulePartsDiscover();
    bool mLensControllerFocus = false;
    CCaptureFocus* mFocusMove = nullptr;  // on the heap: the filter is often a task's local
    CCaptureContextSwitch mContextSwitch;
    struct sFocusWindows {
        uint16_t window[4][16];  // x, y, width, height in thousandths
        uint16_t face, tap;      // the layout's face window and covering window
    } mFocusWindows = {};
    CISPTimer* mFocusTimer = nullptr;
    uint32_t mFaultSeed = 1;  // the fault injection's pseudo-random period
    void MipiFaultInject(uint32_t count);
    uint32_t mFocusFailureSequence = 0;
    CStrobeDriver* mStrobe = nullptr;
    CStrobeDriver* mDiscoveredStrobe = nullptr;  // the one this filter made and deletes
    // What the flash sequence asks of this filter (capture_flash_host.cpp).
    CStrobeDriver* FlashStrobe() override;
    CImageSensor* FlashSensor() override;
    bool FlashFocusDevice() override;
    uint32_t FlashRateQ8() override;
    void FlashTimerStart(uint32_t ms) override;
    void FlashTimerStop() override;
    bool FlashLensController() override;
    bool FlashLensMove(uint32_t focusMode, bool toFlash) override;
    bool FlashStreamRuns() override;
    const char* FlashName() override;
    void FlashTrace(uint32_t event) override;
    uint64_t FlashNowUs() override;
    int FlashDbgLevel() override;
    void FlashCaptureDone() override;
    // The sequence lives with the filter (no heap: a firmware allocation
    // that fails halts); mFlash points at it once its machine is made.
    CCaptureFlash mFlashSequence{*this};
    CCaptureFlash* mFlash = nullptr;
    // The projector's safety per frame, on a structured-light channel.
    friend class CCaptureProjector;
    CCaptureProjector mProjector{*this};
    void FlashCreate();
    void FlashDelete();
    // Posts `event` while the sequence runs (not in state 0).
    void FlashEvent(int event);
    static void FlashSettingsApplied(void* self);
    bool mFlashAWBDone = false, mFlashAFDone = false;
    uint64_t mTorchOnUs = 0, mTorchOffUs = 0;
    // The last flash the host asked for, and the strobe load it set.
    static constexpr size_t kFlashParamBytes = 28;
    uint8_t mFlashParams[kFlashParamBytes] = {};
    uint32_t mStrobeMaxLoad = 0;
    uint32_t mProjectorBusStatus = 0;             // the projector control's last bus status
    volatile unsigned long* mTempDone = nullptr;  // signalled when the sensor's read is in
    bool mTempReading = false;
    float mSensorTemp = 0;
    bool mProjectorUse = false;
    CLPDP* mLpdp = nullptr;
    CSensorTuningParam* mTuning = nullptr;
    void TuningInstall(CObject* tuning);
    void TuningRelease();
    uint8_t mModuleInfo[kModuleInfoBytes] = {};
    // The part's optical black as read at its reset, while it is powered:
    // the configuration queries answer with it (signed, the sensor's words).
    int32_t mResetBlack = 0;
    bool mResetBlackRead = false;

    uint64_t mChannel;
    int32_t mSifIndex;
    bool mAutoRun;
    bool mSemaphoresHandedOver = false;
    bool mDiscovered = false, mInitialised = false;
    // A machine or update queue the heap could not give: no stream starts.
    bool mSetupFailed = false;

    // Commands: the entry pool, the execution and deferred queues.
    struct sCmdEntry {
        uint32_t kind, serial;
        unsigned long opcode, length;
        uint8_t payload[kCmdPayloadBytes];
        CmdHandler handler;
        bool used;
    };
    struct sCmdQueue {
        sCmdEntry* entries[kCmdQueue];
        uint32_t head, count;
        bool Put(sCmdEntry* e);
        sCmdEntry* Get();
        sCmdEntry* Last() const;
        void TakeLast();
    };
    sCmdEntry mCmdPool[kCmdPool] = {};
    // The ready and held queues; the commands posted to the machine that
    // it has not queued or dropped yet, oldest first.
    sCmdQueue mExeQueue = {}, mDeferredQueue = {}, mPostedQueue = {};
    uint32_t mCmdSerial = 0;

    // State.
    CCaptureMachine mMachine;
    CCaptureSideMachines mSide;
    std::atomic<uint32_t> mFrameState{0};
    uint32_t mStreamPauseState = 0;
    uint32_t mCaptureStartState = 0;  // 0 idle, 1 started, 2 done
    bool mStreamStartPending = false;
    bool mLeaderWait = false;  // held for the group's master (LeaderWaitBegin)
    // Why the start work left nothing to stream (the sensor refused its
    // configuration), or null; the streaming start is refused with it.
    const char* mStartRefusal = nullptr;
    // The stream's sensor was not started (its start failed): no frame
    // will come, so a stop ends at once.
    bool mDeviceStartFailed = false;
    uint8_t* mPendingStartPayload = nullptr;  // a deferred streaming start's command, for its result
    uint32_t mSensorBootState = 0;
    // Set while "SensorBootTask" runs on this filter: the filter outlives it.
    std::atomic<bool> mBootTaskRunning{false};
    void SensorBootWait();
    uint8_t mStreamingMode = 1;
    uint32_t mConfigIndex = 0;
    bool mStartOnTask = true;
    bool mFrameEndFromDma = false;
    bool mMultiCamStarted = false;

    static constexpr uint32_t kAeQueues = 10, kAeQueueDepth = 64;
    CImageCaptureAEMultiQ mAeQueues[2] = {{kAeQueues, kAeQueueDepth}, {kAeQueues, kAeQueueDepth}};
    CICExposurePath mExposure{&mAeQueues[0], mChannel, &mAeQueues[1]};

    // Signals and timers.
    volatile unsigned long* mSig[kSignalSlots] = {};
    CTimer mTimer = {};
    CTimer mFrameDoneTimer = {};
    uint32_t mFrameDoneSpan = kFrameDoneTimeoutFrames;
    uint32_t mFrameDoneRateQ8 = 0;  // the slowest released rate of the stream, 0 none

    // Counters; those the interrupts write are atomic, and the task
    // exchanges them, so that an arrival between a read and a clear counts.
    uint32_t mSifErrorCount = 0, mMotionPktErrorCount = 0, mLpdpErrorCount = 0, mProjErrorCount = 0, mFlagThrottle = 0;
    std::atomic<uint32_t> mMissedArmCount{0};
    std::atomic<uint32_t> mAxiErrorDetail[8] = {};
    std::atomic<uint32_t> mAxiErrorStatus{0};
    std::atomic<uint32_t> mSifErrorStatus{0};

    // Per frame.
    std::atomic<int32_t> mFrameCount{-1};
    int32_t mRVSyncProcessed = -1;
    int32_t mRVSyncFrameIndex = -1;
    uint32_t mDroppedFrames = 0;
    uint64_t mLastSyncGap = 0;     // ticks between the last two frame starts
    uint64_t mLastFrameTicks = 0;  // the frame length sent before the current one, in ticks
    uint32_t mStartupCountdown = 3;
    volatile uint8_t mFrameDoneHandled = 0, mFvsyncSeen = 0, mIsrFrameEnd = 0;
    uint8_t mArmValid = 1, mFepDualBank = 0, mArmedPreviously = 0;
    // The stream interleaves a second readout (a two-readout configuration
    // with a positive skip ratio at the start).
    uint8_t mSifrEnabled = 0;
    // The second readout's pools and halves: its own pool (port 3) for a
    // frame asking a separate one, the local still pool (port 12), both
    // halves through the pixel path. No command sets them: off, the second
    // readout follows the first in the frame's raw buffer.
    uint8_t mSifrSeparatePool = 0, mStillLocalRaw = 0, mFepSifrSplit = 0;
    uint8_t mSifrSplitGoPending = 0;  // a split frame's first go went: the second follows
    uint16_t mErrorFlags = 0;
    uint32_t mMipiRecoveryCount = 0;
    uint32_t mSyncTag = 0, mFrameSyncTag = 0;  // the wrapper's, and the one of the frame in readout
    uint32_t mFeatureFlags = kFeatureImage;
    bool mStreamingStarted = false;
    volatile uint64_t mTRVSync = 0, mTRVSyncPrev = 0, mTFrameEnd = 0, mTFrameEndPrev = 0, mTSifTimeCode = 0,
                      mTSourceDone = 0, mTDmaDone = 0, mTSifGo = 0;
    uint64_t mTRVSyncUs = 0;
    volatile uint64_t mTofTimerTime = 0;  // the frame-sync timer's last expiry
    uint32_t mTofRateQ8 = 0;              // a time-of-flight rate asked, when one was
    bool mTofRateAsked = false;
    uint32_t mFrameRateQ8 = 0, mFrameTimeUs = 0;
    uint64_t mFrameTicks = 0;
    uint64_t mPauseStartUs = 0;
    uint16_t mMinPause = 0xFFFF;
    uint16_t mPauseHistogram[4] = {};

    // Configuration.
    uint16_t mInputWidth = 0, mInputHeight = 0;
    uint32_t mPixelFormat = 0;
    uint16_t mOutputWidth = 0, mOutputHeight = 0;
    uint16_t mRequestedWidth = 0, mRequestedHeight = 0;
    sBTRect mCrop = {};
    int32_t mLastProgrammed = -1;
    int32_t mTestPattern = -1;
    uint32_t mRawFormatCode = 3, mPackType = 0, mDmaParam = 1;
    bool mCompressed = false;
    // The DMA chain: its handle (-1 none), its mode (below 0 automatic,
    // 1 always on, else off) and whether an automatic one is up.
    int32_t mDmaChainId = -1, mDmaChainMode = -1;
    uint32_t mDmaChainActive = 0;
    std::atomic<uint32_t> mDmaChainOverflowStatus{0};  // written by the interrupt
    uint32_t mSifBinShiftX = 0, mSifBinShiftY = 0, mSifBinExtra = 0;
    uint8_t mSifBinned[2] = {};  // horizontal, vertical: into each frame's record
    uint32_t mManualRate = 0, mPrevRate = 0, mDefaultRate = 0;
    uint32_t mRateLower = 0, mRateUpper = 0;  // the host's frame-rate limits, 0 none
    int32_t mInitialExposureUs = -1, mManualExposureUs = -1;
    uint32_t mExposureLines = 0, mExposureUs = 0;
    int32_t mProjectorSetting = 0;
    // The exposure-information index of the last start exposure (-1 none)
    // and when the host last started streaming (0 not since the last stop).
    int32_t mStartExposureIndex = -1;
    uint64_t mStreamingStartUs = 0;
    bool mWarmStartup = false;
    uint32_t mSetfileVersion[2] = {};
    uint8_t mLscTableSource = 0, mStatsUseSlin = 0;
    uint32_t mOrientation = 0, mPreviewStream = 0, mFullResMode = 0;
    uint32_t mFullResConfig = 0;
    uint8_t mAfStatConfig = 0;
    // The capture request (capture_request.cpp): 0 idle, 1 requested, 2
    // waiting, 3 done; the frames it still waits.
    uint8_t mCaptureRequestState = 0;
    uint32_t mCaptureRequestCountdown = 0, mCaptureRequestsServed = 0;
    uint16_t mBlackPedestal = 0;

    // Host metadata.
    hostmeta::sSection mSections[hostmeta::kSections] = {};
    uint32_t mHostMetaSize = 0;
    size_t mHostMetaTooSmallLogged = 0;  // the last too small host buffer's size logged
    uint16_t mCurvePedestal = 0;
    uint32_t mCurveGainA = 256, mCurveGainB = 256;
    int32_t mPedestalOverride = -1;

    uint32_t mSensorModeTable[kSensorModes][6] = {};
    float mCameraAlignment[3] = {};  // the module's alignment record, checked against its identity
    bool mOisExtendedStroke = false;

    // The frame loop's buffers: the record in flight (being prepared), the
    // done frame's (armed, ends next), a prepared next one; the host
    // metadata, statistics results and raw output of the frame being armed.
    CBuffer* mMetaBuf = nullptr;
    CBuffer* mMetaBufDone = nullptr;
    CBuffer* mMetaBufNext = nullptr;
    sMetaData* mCurrentMeta = nullptr;
    CBuffer* mHostMetaBuf = nullptr;
    CBuffer* mHostMetaBuf2 = nullptr;
    CBuffer* mStatBuf[2] = {};
    CBuffer* mRawBuffer = nullptr;
    CBuffer* mFepBuffer = nullptr;
    CBuffer* mSifrRawBuffer = nullptr;   // the frame's second readout (a view, or a buffer of its own)
    CBuffer* mFepSplitBuffer = nullptr;  // the pixel path's second half of a split frame
    CBuffer* mNonImageBuffer = nullptr;  // the frame's split phase-detection side band
    CBuffer* mLeftoverRaw = nullptr;
    uint32_t mFramesSent = 0;
    sICFrameHandshake mHandshake = {};
    uint32_t mStatsTimeouts = 0;
    // Held from the inputs: the high-resolution tone-map setting, the
    // lens-shading result, the tone-map buffer, input 6's buffer.
    CBuffer* mHRLTM = nullptr;
    CBuffer* mLscHeld = nullptr;
    CBuffer* mLscForwarded = nullptr;  // the result last sent on "ICLSCOut"
    bool mLscPending = false;
    CBuffer* mLtmHeld = nullptr;
    CBuffer* mInput6Held = nullptr;
    uint32_t mPendingProximity = 0;
    uint16_t mStartAnalogGain = 0;
    // The exposure a stop carried over for the next start (property 0x53C).
    struct sCarriedExposure {
        bool valid;
        uint32_t exposureUs;
        uint16_t analogGain;
    } mCarried = {};
    uint8_t mDepthSafety[16] = {};
    // The last correction notice taken (its id 0 until one is, and after
    // the filter's reset), and the notices taken, refused and resets.
    gmsnotice::sCorrection mGmsCorrection{};
    uint32_t mGmsNotices = 0, mGmsRefused = 0, mGmsResets = 0;

    bool mTriggerSource = false;

    // The channel's settings (capture_settings.cpp).
    struct sBTRectStore {
        uint32_t x, y, width, height;
    };
    float mFovDelta[2][2] = {};  // x, y: (d / 1024, 1024 / d)
    sBTRectStore mFsclRect = {}, mProcWindow0 = {};
    uint16_t mFsclSize[2] = {}, mProcWindow0Size[2] = {};
    bool mSbsEnable = false, mTfEnable = false, mFepRawOutput = false;
    uint32_t mRegistrationMode[2] = {};
    uint32_t mRegistrationFramesSent = 0;

    // What the table's rows keep (capture_rows.cpp).
    static constexpr uint32_t kFrameProperties = 12, kMaxCustomSettings = 64;
    uint8_t mDynamicBlc[4] = {};  // enable, config enable, interval, sensor read
    bool mMetaNvm = false;
    sBTRectStore mFesCrop = {}, mControlRoi = {};
    uint16_t mBlackLevel = 0, mBlackLevel16 = 0;
    uint32_t mStoredSwitches[5] = {};  // 191, 195, 198, 213, 224
    uint32_t mTofControl[3] = {};
    uint8_t mFrameProperty[kFrameProperties] = {};
    uint16_t mFramePropertyValue[kFrameProperties] = {};
    uint8_t mFramePropertyCount = 0;
    uint8_t mCalibration[40] = {};
    bool mCalibrationValid = false;
    int32_t mCalibConfig = -1;
    double mCalPoint[2] = {}, mCalSecond = 0;
    bool mCalPointValid = false;

    // Properties (capture_properties.cpp).
    uint32_t mStoredProperty[kStoredProperties] = {};
    uint32_t mDebugControl = 1, mFrameSkipInterval = 1, mStatsInterval = 1, mTofClient[2] = {}, mTofProjectorMode = 0,
             mSplitPDRequest = 0, mBusOverride = 0xFFFF, mLogControl = 0, mProjectorRequest = 1020,
             mWindowMargin = 1020;
    bool mFrameSkipPending = false;
    bool mDebugHalt = false, mDebugHaltLogged = false;  // no debugger to halt for here
    uint32_t mTofRate = 0;
    bool mFrameSkipSent = false;  // the sensor took a new interval: the watchdog widens
    bool mSplitPDActive = false;

    // The black level (capture_black.cpp), at each rising sync: a ring of
    // the optical-black readings (five values each: four colours and the
    // combined one; the second reading; the split readout's).
    static constexpr uint32_t kBlackRing = 64;
    struct sBlackEntry {
        uint32_t first[5], second[5], split[5];
    };
    void ComputeBLC();
    void BlackReadingTake(sMetaData* frame);
    void BlackSectionWrite(const sBlackEntry& e);
    sBlackEntry mBlackRing[kBlackRing] = {};
    uint32_t mBlackRingLength = kBlackRing, mBlackCount = 0, mBlackGain = 0;
    uint16_t mBlackIndex = 0;
    uint32_t mBlackCurrent[5] = {};
    // The sensor's clamp is off (its frames keep their black, the averages
    // are the frame's), and one value stands for every colour. The tuning
    // says at each start (capture_start.cpp).
    void BlackLevelClampSet();
    void OutputDmasOff();
    void SifrSplitSectionWrite(uint8_t* buffer, size_t size) const;
    bool FlashPending(const char* command) const;
    static uint16_t CarriedGain(const sCarriedExposure& c, uint32_t appliedUs);
    uint32_t StartReadoutOffset(float lineUs) const;
    bool mBlackClampOff = false, mBlackOneForAll = true;

    // Raw replay (capture_replay.cpp): the request staged by command 193,
    // the machine's request action, the recorded files held in shared
    // memory (grown only for a larger file), the recording's format.
    struct sReplayFile {
        uint8_t* data;
        uint64_t room, bytes;
    };
    struct sReplayFormat {
        uint32_t pixelFormat, packType, dmaParam, width, height, lineBytes;
        uint8_t compressed;
    };
    static const sCFSMElem kReplayTable[];
    static int ReplayRequestAction(void* self);
    int CmdReplayRows(unsigned long opcode, uint8_t* args, bool* served);
    int CmdReplay(const uint8_t* args);
    // A request into the replay machine: taken, kept for the pass end, or refused (-1).
    int ReplayRequestStage(const sReplayRequest& r);
    void FSMProcessReplayCmd();
    void ReplayDevicesToDummy();
    bool ReplayFrameFilesRead(bool raw);
    bool ReplayFileRead(int file, sReplayFile* f, uint32_t tag);
    bool ReplayReadFailed(const char* name, const sReplayFile* f);
    void ReplayMetaUpgrade();
    void ReplayMetaRelayout();
    void ReplayFilesFree();
    int ReplayStop();
    CReplayControl::sStep ReplayFrameTake(uint8_t* dst, uint64_t stride, uint64_t bytes);
    // The memory input DMA for the replayed frame: the recording's size and
    // format, its bytes as the input (the first readout's half height with
    // the split readout).
    void ReplayInputDmaSetup();
    virtual void ReplayTriggerSIFRFrame() {}
    // The forced split: the second readout has buffers of its own, so a
    // replayed frame is split and its second readout read from a file of
    // its own; the buffer that takes that readout.
    virtual bool ReplaySplitForced() const { return false; }
    virtual CBuffer* ReplaySplitBuffer() { return mSifrRawBuffer; }
    void ReplaySplitLinesCopy(uint64_t lines);
    // The replay's frame loop: command 196 starts it in the replay modes;
    // each frame is laid into the raw buffer, started from the memory
    // input (the generation's trigger) and, at its end, handed on as a
    // frame of memory and followed by the next while the list lasts.
    int ReplayStart();
    bool ReplayActive() const { return mReplay && mReplay->Active() && Replaying(); }
    void ReplayFrameGo();
    void ReplayFrameRawInputSetup(uint64_t rawStride);
    void ReplayFrameEnded();
    void ReplayStartDeferredGo();
    // A 32-bit word of the recording's capture section (0 when absent).
    uint32_t ReplayRecordedWord(size_t at) const;
    // The recording turned into the frame's records (replay_convert.cpp):
    // the frame record from the recorded fields, the frame's host record
    // with the recording's exposure.
    struct sReplayExposure {
        bool present;
        uint32_t us, rateQ8, requestWord;
        uint16_t analog, digital, hostDigital, second;
        uint16_t product;  // the recorded gain product, at most 0xFF00
        uint8_t bracket[4];
    };
    void ReplayRecordConvert(sMetaData* m);
    void ReplayModeWordTake(sMetaData* m);
    void RecordConvert(const hostmeta::sRecordView& rec, sMetaData* m);
    void ReplaySplitCountConvert(const hostmeta::sRecordView& rec, sMetaData* m);
    void HostMetaDataConvert(const hostmeta::sRecordView& rec, sMetaData* m);
    static void RecordedFocusConvert(const hostmeta::sRecordView& rec, sMetaData* m);
    // A reprocessed frame's first-frame flag: the frame counter wrapped to
    // 0, else the recording's own mark (section 8's byte at 552 clear).
    static uint8_t FirstFrameFlag(const hostmeta::sRecordView& rec, uint32_t frameNumber);
    // The filter's sizes for a reprocessed frame of `config`: the input the
    // configuration's, the output by the generation, the crop the whole
    // input (this generation then takes the recorded crop and region).
    virtual void RawImageProcessSizeSetup(const sCImageSensorConfig* config, const hostmeta::sRecordView& rec);
    void ToneMapForward();
    // Raw reprocessing (capture_reprocess.cpp): one raw frame and its host
    // record from the buffer input run through the front end once.
    void RawImageProcess(CBuffer* in, CBuffer* meta, CBuffer* hostMeta, CBuffer* extra);
    bool RawFrameFits(CBuffer* in, uint32_t line, uint32_t height) const;
    void MissingSectionsName(uint8_t* rec, size_t size) const;
    // The front-end source of a recorded raw format index (255 none).
    virtual uint32_t InputSourceGet(uint32_t kind) const;
    bool mReprocessOnDummy = false;
    uint32_t mReprocessSource = 255, mReprocessed = 0;
    void ReplayHostRecordWrite(uint8_t* buffer, size_t size) const;
    void RecordedExposureWrite(uint8_t* buffer, size_t size) const;
    void ReplayHostFieldsCopy(const hostmeta::sRecordView& from, uint8_t* buffer, size_t size) const;
    sReplayExposure mReplayExposure = {};
    bool mReplayPassEnded = false, mReplayFrameEnded = false, mReplayStartDeferred = false;
    uint8_t mReplaySifDma = 1;  // the replay's sifDmaEnable: boot argument 16 bit 2 clear, or command 195
    // The raw DMA's pixel format of a pixel-format code (-1: none).
    static int32_t RawDmaFormatOf(uint32_t code);
    // Made at the first request: a channel that never replays keeps no
    // request records.
    CReplayControl* mReplay = nullptr;
    sReplayFile mReplayMeta = {}, mReplayRaw = {}, mReplaySifr = {};
    sReplayFormat mReplayFormat = {};
    uint32_t mReplayFilesRead = 0, mReplayFramesRead = 0, mReplayUpgradeSteps = 0;
    bool mReplayOnDummy = false;
    // The replay's frame watchdog: while its flag is on, each replayed
    // frame holds its host record and re-arms the 200 ms timer, whose
    // expiry (sigPoolReturn) gives the held record back, so a frame that
    // never ends cannot keep it.
    void ReplayWatchdogRearm();
    void ReplayHeldReturn();
    CTimer mReplayWatchdog = {};
    CBuffer* mReplayHeld = nullptr;

    // Zoom (capture_zoom.cpp, capture_windows.cpp).
    void UpdateZoomParam();
    void UpdateProcWindow();
    void UpdateZoomParamForSif();
    // The armed back-end crops and the front end's output into the frame's record.
    void BackEndWindowsWrite(sMetaData* m) const;
    void ReadoutProgram(const sWindowRect& region);
    void SplitPDZoom();
    // The sensor's skip ratio as the zoom update last took it, and the HR
    // flag it gives the frames (a second readout every n-th frame, n > 0).
    void SkipRatioStep();
    int32_t mSkipRatioTaken = 0;
    uint8_t mSkipRatioHr = 0;
    sWindowSet mStaged = {}, mApplied = {};
    // The windows of the frame the crop was last armed with: the front
    // end's and the two back ends' (windows 0 to 2).
    sProcWindow mArmedWindows[3] = {};
    uint32_t mZoomPending = 0, mZoomWords[2] = {};
    uint8_t mZoomOption = 0, mZoomCopied = 0;
    uint8_t mSyncZoom[kZoomParamBytes] = {};
    bool mSyncZoomPending = false;
    // The geometry the next armed frame takes (set at the sync, taken at
    // the arm), the applied readout region and whether this stream has
    // told the sensor its readout window yet.
    sBTRect mZoomCrop = {};
    sWindowRect mZoomRegion = {}, mRegion = {};
    bool mZoomUpdatePending = false, mReadoutProgrammed = false;
    // The zoom window changed since the split readout's crop was last set.
    bool mSplitPDCropPending = false;
};
