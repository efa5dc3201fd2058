// The dual wrappers: a master/slave pair of cameras under one task, each
// camera a taskless stub filter. CImageCaptureDualWrapper holds what both
// pairs share: the two cameras' devices on the wrapper's base channel and
// the next, the pair's records, the synchronisation mode and the "MASTER"
// and per-camera "SLAVE" machines. CImageCaptureRidezDualFront runs the
// front colour camera (master) with the infrared one (slave);
// CImageCaptureRidezDualPrime a rear pair, in place of the multi-sync
// wrapper when boot argument 16 has bit 1.
#pragma once
#include <stdint.h>

#include "camera/foundation/records/awb_types.h"
#include "camera/frame/capture/master_slave_sync.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "framework/statemachine/fsm.h"

class CImageCaptureRidezStub;
class CAMSAFWrapper;

class CImageCaptureDualWrapper : public CImageCaptureMultiCamWrapper {
public:
    static constexpr uint32_t kCameras = 2, kMemberPriority = 60;
    // Property 1331's values 2, 3, 4 and 1 set modes 0, 1, 2 and 3.
    static constexpr uint32_t kSyncOff = 0, kSyncOn = 1, kSyncOwnRate = 2, kSyncCapture = 3;
    static constexpr uint32_t kSensorSyncNone = 0, kSensorSyncMaster = 1, kSensorSyncSlave = 2;
    static constexpr uint32_t kPropSifSelect = 1288, kPropAeInterval = 1289, kPropSyncMode = 1331, kPropAeRatio = 1332,
                              kPropHwMaster = 1333, kPropAePrimary = 1334, kPropSplitRatio = 1336,
                              kPropAeResend0 = 1338, kPropAeResend1 = 1339, kPropLongExposure = 1341;
    static constexpr uint32_t kOpCaptureStart = cic::kCmdCaptureStart, kOpCaptureNow = cic::kCmdCaptureNow,
                              kOpDistortionInfo = cic::kCmdDistortionInfoGet,
                              kOpDistortionData = cic::kCmdDistortionDataGet,
                              kOpPrepareToStop = cic::kCmdCapturePrepareToStop;
    enum : int { kIdle = 0 };
    // Events both pairs' machines take: a capture request, the master's
    // frame done (2) and rising sync (3), the exits (19 master, 20 slave),
    // the sync trigger (21), the slave's frame done (12) and rising sync (13).
    enum : int {
        kEvCaptureRequest = 0,
        kEvMasterFrame = 2,
        kEvMasterRising = 3,
        kEvSlaveFrame = 12,
        kEvSlaveRising = 13,
        kEvExit = 19,
        kEvSlaveExit = 20,
        kEvSyncTrigger = 21
    };

    // A camera of the pair as the synchronisation sees it.
    struct sCamSyncRecord {
        CImageCaptureDualWrapper* owner = nullptr;  // the context of its machine
        uint32_t camera = 0;
        void* machine = nullptr;  // its "SLAVE" machine
        uint64_t requestFramesLeft = 0;
        bool captureRequested = false, started = false, aeResend = false, firstSync = false, inRequest = false;
    };

    CImageCaptureDualWrapper(const char* name, CObject* parent, int priority, uint64_t baseChannel, uint32_t cameras);
    ~CImageCaptureDualWrapper() override;

    CImageCaptureRidezStub* Stub(uint32_t camera) const;
    CImageSensor* SensorOf(uint32_t camera) const;
    const sCamSyncRecord& Record(uint32_t camera) const { return mRecords[camera < kCameras ? camera : 0]; }
    // Whether the camera's frame belongs to a multi-frame request.
    bool InRequest(uint32_t camera) const { return camera < kCameras && mRecords[camera].inRequest; }
    uint32_t SyncMode() const { return mSyncMode; }
    uint32_t HardwareSyncMaster() const { return mHwMaster; }
    uint32_t FrameCounter() const { return mFrameCounter; }
    float AeRatio() const { return mAeRatio; }
    float SplitRatio() const { return mSplitRatio; }
    bool LongExposure() const { return mLongExposure; }
    uint64_t RequestLength() const { return mRequestLength; }
    int MasterState() const { return StateOf(mMaster); }
    int SlaveState(uint32_t camera) const { return camera < kCameras ? StateOf(mRecords[camera].machine) : kIdle; }
    void MasterPost(int event) {
        MachinesMake();
        Post(mMaster, event);
    }
    void SlavePost(uint32_t camera, int event) {
        MachinesMake();
        if (camera < kCameras) Post(mRecords[camera].machine, event);
    }
    // While synchronised an AE result with update flags is held by its
    // camera's stub for the pair's own point of the frame.
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    // The stubs serve the signal; unsynchronised, a camera's rising sync
    // is a frame of the pair (its counter in both tags); after the stub
    // served its rising sync its staged geometry goes to its sensor.
    int SignalProcessor(volatile unsigned long* sem) override;
    using CObject::Info;
    void Info() const override;
    // Once every member's channel has started, AllChannelsReady runs (the
    // pairs' own step at the start of the group).
    void ChannelStarted(unsigned long member) override;
    void ChannelStopped(unsigned long member) override;
    virtual void AllChannelsReady() {}
    // Machine actions both kinds of pair take alike: a capture request
    // marks every camera; a camera's sync trigger makes its sensor follow
    // the line, its exit lets it go; its first rising sync is noted.
    static int FSMMasterCaptureFrame(void* self);
    static int FSMSlaveHWSyncTrigger(void* context);
    static int FSMSlaveFirstSyncingRising(void* context);
    static int FSMSlaveSyncExit(void* context);
    // A slave frame of a multi-frame request counts the request down; past
    // its end, unsynchronised, the camera's machine leaves the pair.
    static int FSMSlaveRequestCountDown(void* context);

protected:
    void InstallDevices(bool flag) override;
    void SetupExecute() override;
    uint8_t FrameMasterByte(uint32_t m) const override { return mSyncMode == kSyncOff || m == mHwMaster; }
    uint8_t HardwareMasterByte(uint32_t m) const override { return mSyncMode == kSyncOff || m == mHwMaster; }
    // The machines' tables. The machines are made at their first event:
    // a pair that never synchronises costs its boot nothing.
    void MachinesCreate(const sCFSMElem* master, const sCFSMElem* slave) {
        mMasterTable = master;
        mSlaveTable = slave;
    }
    void MachinesMake();
    void MachinesDelete();
    void AwbSlaveKeep(uint32_t camera, unsigned long count, CBuffer** b);
    int StateOf(void* machine) const;
    void Post(void* machine, int event);
    // A property's id (at 16) and value (at 20); a read's answer at 20.
    static uint32_t PropertyId(const uint8_t* p);
    static uint32_t PropertyValue(const uint8_t* p);
    static void PropertyAnswer(uint8_t* p, uint32_t value);
    // The command's camera (its channel word less the base); -1 outside.
    int CameraOf(const void* payload) const;
    // The camera's sensor interface re-selected by its kind and attached;
    // refused (-1) while the camera streams.
    int SifSelect(uint32_t camera, int32_t kind);
    // The AE interval of a camera: 1 restarts its counter.
    void IntervalSet(uint32_t camera, uint16_t interval);
    // The camera's configured interval (1289), 3 when none was given.
    uint16_t ConfiguredInterval(uint32_t camera) const {
        return mConfiguredInterval[camera] ? mConfiguredInterval[camera] : 3;
    }
    void WrongValue();
    // The pair's frame while synchronised, with `aeOwner` at full AE
    // rate: pending capture requests take the request's length, held
    // exposures go to their sensors, the frame's sync tag (the group
    // count: the cameras processing this frame) goes to both stubs, and
    // the master's request counts down. The group count.
    uint32_t PairFrameUpdate(uint32_t aeOwner);
    // Tag = group count (1 when below 2, else its low 4 bits) << 24 |
    // frame counter | bit 31 with a mode on.
    void SyncTagWrite(uint32_t count);
    // The common properties (1332, 1336, 1338, 1339, 1341; 91's 1331 and
    // 1341): 0 taken, 1 not one of them (passed on).
    int CommonProperty(unsigned long opcode, uint8_t* p, int camera);
    // Actions of a camera's machine: its context is the camera's record.
    static sCamSyncRecord& RecordOf(void* context) { return *static_cast<sCamSyncRecord*>(context); }
    static int SlaveSyncModeSet(void* context, uint32_t mode);
    // 155 with a negative channel and argument 1: a capture of the request's
    // length.
    bool CaptureNow(unsigned long opcode, const uint8_t* p);
    // The pair's own answers to a command: a capture now, and a property
    // (90, 91) that this pair serves, its result also at byte 12. True when
    // answered (*answer the result).
    bool PairCommand(unsigned long opcode, uint8_t* p, int camera, int* answer);
    // A property of this kind of pair: 1 when it is not one (passed on).
    virtual int Property(unsigned long opcode, uint8_t* p, int camera) = 0;

    sCamSyncRecord mRecords[kCameras];
    // Per camera, the white balance its last result matched for the other
    // camera (its record's slave entry for that channel), kept while the
    // pair is synchronised (taken from the heap then: most pairs never are).
    struct sAwbSlave {
        bool valid;
        uint8_t bytes[sizeof(sSlaveCameraAWBParam)];
    };
    sAwbSlave* mAwbSlave = nullptr;
    uint16_t mConfiguredInterval[kCameras] = {};
    void* mMaster = nullptr;
    void* mRegistry = nullptr;
    const sCFSMElem* mMasterTable = nullptr;
    const sCFSMElem* mSlaveTable = nullptr;
    uint32_t mSyncMode = kSyncOff, mHwMaster = 0, mFrameCounter = 0, mSlaveStarting = 0;
    uint32_t mChannelsStarted = 0;  // a bit per member whose channel runs
    uint64_t mRequestLength = 0;
    float mAeRatio = 2.8286f, mSplitRatio = 1.0f;
    bool mLongExposure = false;
};

class CImageCaptureRidezDualFront : public CImageCaptureDualWrapper {
public:
    static constexpr uint32_t kMasterCamera = 0, kSlaveCamera = 1;
    // The master's events: a slave frame came first (6), the three-frame
    // timer fired (10).
    static constexpr int evSlaveFirst = 6, evTimer = 10;
    // Its states: synchronising, synchronised, waiting for the slave,
    // the slave first, out of step.
    enum : int {
        kMasterSyncing = 1,
        kMasterSynced = 4,
        kMasterWaitSlave = 5,
        kMasterSlaveFirst = 6,
        kMasterOutOfStep = 7
    };

    CImageCaptureRidezDualFront(const char* name, CObject* parent, int priority, uint64_t baseChannel,
                                uint32_t cameras = kCameras);
    ~CImageCaptureRidezDualFront() override;

    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync, void* payload) override;
    int SignalProcessor(volatile unsigned long* sem) override;
    // The colour camera's start gives the distortion model its record as
    // distortion camera 4 and the front lens pair with its extrinsics.
    void ChannelStarted(unsigned long member) override;
    bool AePrimaryFlag() const { return mAePrimary; }
    // Starts the pair's synchronisation (a mode on): the machines' triggers
    // and the cameras' AE intervals.
    void TriggerSyncStart();
    uint32_t Restarts() const { return mRestarts; }
    // The infrared camera's start from the pair's frame (above PairFrame);
    // true when it started; the starts made.
    bool SlaveStart();
    uint32_t SlaveStarts() const { return mSlaveStarts; }
    uint32_t SlaveStarting() const { return mSlaveStarting; }

    static int FSMMasterHWSyncTrigger(void* self);
    static int FSMMasterSyncTagUpdate(void* self);
    static int FSMMasterSyncProcessFrame(void* self);
    static int FSMMasterSyncingRising(void* self);
    static int FSMMasterSyncExit(void* self);
    static int FSMMasterErrHandleRestart(void* self);
    static int FSMSlaveSyncingRising(void* self);
    static int FSMSlaveSyncProcessFrame(void* self);
    static int FSMSlaveErrorHandling(void* self);

    // The pair's synchronised frame and the infrared camera's update for
    // it (dual_front_wrapper.cpp); the updates made and the last one.
    void PairFrame();
    void InfraredUpdate(bool pending);
    uint32_t InfraredUpdates() const { return mInfraredUpdates; }
    struct sInfraredUpdate {
        uint16_t flags;
        int32_t kind;
        uint32_t frameLength;
        uint64_t exposure;
    };
    const sInfraredUpdate& LastInfraredUpdate() const { return mLastInfrared; }
    // The colour camera's bracket for the infrared camera; the brackets
    // sent and the last one's frame count, first frame length and exposure.
    void ProcessBracketingRequest(const sAEMetaData& m, uint16_t flags);
    struct sBracketSent {
        uint32_t frames, frameLength;
        uint64_t exposure;
    };
    uint32_t BracketsSent() const { return mBracketsSent; }
    const sBracketSent& LastBracket() const { return mLastBracket; }

private:
    int Property(unsigned long opcode, uint8_t* p, int camera) override;
    // The distortion replies (179, 184) of camera 0 (distortion camera 4)
    // or 1 (5); -1 when the camera, its filter, sensor or record is missing.
    int DistortionCommand(unsigned long opcode, uint8_t* p, int camera);
    bool mAePrimary = false;
    uint32_t mRestarts = 0, mInfraredUpdates = 0, mBracketsSent = 0, mSlaveStarts = 0;
    sInfraredUpdate mLastInfrared = {};
    sBracketSent mLastBracket = {};
};

class CImageCaptureRidezDualPrime : public CImageCaptureDualWrapper {
public:
    enum : int { kMasterSynced = 4, kSlaveSynced = 4, kSlaveFirstSync = 6 };

    CImageCaptureRidezDualPrime(const char* name, CObject* parent, int priority, uint64_t baseChannel,
                                uint32_t cameras = kCameras);
    ~CImageCaptureRidezDualPrime() override;

    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync, void* payload) override;
    uint32_t AePrimaryCamera() const { return mAePrimary; }
    // Port 0 only; another port is none, without a line.
    void SelectMIPIInterface(uint32_t camera, int32_t port) override;

    static int FSMMasterHWSyncTrigger(void* self);
    static int FSMMasterSyncExit(void* self);
    static int FSMMasterSyncProcessFrame(void* self);
    int SignalProcessor(volatile unsigned long* sem) override;

    // The master/slave focus estimator's defaults, read from channel 0's
    // sensor tuning once the pair runs.
    static constexpr float kEstimatorSlope = 2.72f, kEstimatorOffset = -4.2f;
    void AllChannelsReady() override;
    float EstimatorSlope() const { return mEstimatorSlope; }
    float EstimatorOffset() const { return mEstimatorOffset; }

    // The camera whose exposure the pair follows, and the other camera's
    // exposure matched to it (dual_prime_wrapper.cpp); the matches made.
    uint32_t AeSourceCamera() const;
    void PairExposureMatch(uint32_t source);
    void BracketMatch(const sAEMetaData& m, uint32_t other, const CImageSensor& master, const CImageSensor& slave,
                      float ratio, const mssync::sMatchLimits& limits, sAEMetaData* work);
    uint32_t Matched() const { return mMatched; }
    // The other camera's frame takes the white balance the source's last
    // result matched for it (dual_prime_wrapper.cpp); the matches made.
    void SlaveAWBMatching(uint32_t source);
    uint32_t AwbMatched() const { return mAwbMatched; }

    // The slave's start at the pair's frame (dual_prime_focus.cpp): while
    // synchronised, camera 1's own stream start is held (its capture
    // prepared, its sensor not streaming), and the pair starts it from
    // the hardware master's held exposure matched to it; until its first
    // rising sync the pair's frames do nothing more. True when it started.
    bool SlaveStart(uint32_t source);
    uint32_t SlaveStarting() const { return mSlaveStarting; }
    uint32_t SlaveStarts() const { return mSlaveStarts; }
    static int FSMSlaveFirstSyncingRising(void* context);
    // The focus relation ("AMSAFDrv"): initialised at each slave start
    // (channel 0's tuning record with the defaults read at
    // AllChannelsReady, else its own), then at each synchronised frame the
    // other camera's lens predicted from the AE source's and, where the
    // other camera's frame asks it, the estimator taught both positions.
    void MasterSlaveSyncForAF(uint32_t camera);
    const CAMSAFWrapper* Estimator() const { return mEstimator; }
    uint32_t EstimatorUpdates() const { return mEstimatorUpdates; }
    // The pair's report and the slave starts and the focus relation.
    using CObject::Info;
    void Info() const override;

private:
    int Property(unsigned long opcode, uint8_t* p, int camera) override;
    void EstimatorStart();
    uint32_t mAePrimary = 0, mMatched = 0, mAwbMatched = 0, mSlaveStarts = 0, mEstimatorUpdates = 0;
    float mEstimatorSlope = kEstimatorSlope, mEstimatorOffset = kEstimatorOffset;
    CAMSAFWrapper* mEstimator = nullptr;
    uint64_t mEstimatorStartUs = 0;
    bool mSlaveStartHeld = false;  // camera 1's stream start waits for the pair
};
