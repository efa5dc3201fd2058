// CImageCaptureMultiCamWrapper: one task for up to five capture filters.
// It waits on every member's signal semaphores, routes commands (by the
// command's channel), pipe messages (by input) and signals (offered to the
// members in order) to the member, and starts and stops members channel by
// channel. Members have no task: their commands, binds and signals all run
// here, so two members never run at once.
//
// CImageCaptureRidezMultiSyncCams creates this generation's members: for
// each camera the channel's control bus, its CSI-2 receiver or the serial
// link, its sensor interface, then the filter and its sensor discovery.
// Unsynchronised its members run alone, each frame tagged with the group's
// frame counter. Synchronised (1331 = 3) the frame master's frame start is
// the group's: the counter advances once per master frame, a follower's
// stream start waits for the next one and starts with the master's matched
// exposure, and a follower issues one frame in its AE interval.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/capture_command_layout.h"
#include "camera/frame/capture/capture_types.h"
#include "camera/frame/capture/multi_sync_book.h"
#include "framework/active/io_object.h"

class CBuffer;
struct sAEMetaData;
namespace mssync {
struct sMatchLimits;
}
class CDistMultiDrv;
struct sDistStatic;
struct sDistortion;
struct sMetaData;
struct sDistortionParams;
class CImageSensor;
class CDMADrv;
class CICBase;
class CImageCaptureCoreRidez;
class CLPDP;
class CMipiCsi2;
class CSensorInterface;
class CSMBusController;
struct sConnectivity;

// The front-end drivers a wrapper attaches to a member.
struct cameraInterface {
    CSMBusController* smbus;
    CMipiCsi2* mipi;
    CLPDP* serialLink;
    CSensorInterface* sensorInterface;
    CDMADrv* outputDma;
    CDMADrv* thumbnailDma;
    CDMADrv* inputDma;
};

class CImageCaptureMultiCamWrapper : public CMultiFilter {
public:
    static constexpr uint32_t kMaxMembers = 5, kInputsPerMember = 13;
    static constexpr uint32_t kTaskStackWords = 16384;
    // The wrapper's own commands. The framework hands its command processor
    // only types from 0 up, so they take numbers above every capture opcode.
    static constexpr int32_t kOwnCommands = 0x7F000000;
    static constexpr int32_t kCmdBindInput = kOwnCommands + 75, kCmdBindBufferPool = kOwnCommands + 76,
                             kCmdBindOutput = kOwnCommands + 77, kCmdWaitAsyncStart = kOwnCommands + 78,
                             kCmdSessionStatus = kOwnCommands + 79;

    CImageCaptureMultiCamWrapper(const char* name, CObject* parent, int priority, uint64_t baseChannel,
                                 uint32_t members);
    ~CImageCaptureMultiCamWrapper() override;

    // Makes the members and starts the task.
    virtual int Run(bool flag);
    int ChannelStartAsync(uint64_t member);
    int WaitForAsyncStartDone(uint64_t channel);
    int ChannelStop(uint64_t member, int timeout) { return CMultiFilter::ChannelStop(member, timeout); }
    int ChannelReset(uint64_t channel);
    // The session status (sCIspCmdMultiCamSessionStatus): a 16-bit count at
    // 8, up to seven entries of 28 bytes from 12.
    static constexpr size_t kStatusCountAt = 8, kStatusEntriesAt = 12, kStatusEntryBytes = 28;
    static constexpr uint16_t kStatusEntries = 7;
    int CmdSessionStatusGet(void* status);
    void DistMultiDrvSet(CDistMultiDrv* d) { mDist = d; }
    CICBase* ImageCaptureChannelGet(uint32_t member) const;
    CImageCaptureCoreRidez* Member(uint32_t member) const { return member < mCount ? mMembers[member] : nullptr; }
    uint32_t MemberCount() const { return mCount; }
    // The member of a camera channel, -1 for none.
    int MapToRCAMId(uint64_t channel) const;
    // The hardware channel of camera i, -1 for none: the base's next ones.
    virtual int64_t ChannelOfCamera(uint32_t camera) const {
        return camera < mCount ? static_cast<int64_t>(mBase + camera) : -1;
    }
    // A camera's sensor interface by its kind (0-4; another: none) and its
    // CSI-2 receiver by its port.
    void SelectSifInterface(uint32_t camera, int32_t kind);
    virtual void SelectMIPIInterface(uint32_t camera, int32_t port);
    // A CSI-2 sensor found on a row that was given the serial link.
    void CsiReceiverForSensor(uint32_t camera);
    const cameraInterface& Interface(uint32_t camera) const { return mInterfaces[camera]; }

    // A member's command: its binds become the wrapper's internal commands,
    // everything else is posted to the wrapper's mailbox as it is.
    int MemberCmd(CImageCaptureCoreRidez* member, sCIOObjectCmd* cmd, int timeout);
    // Whether a member issues the frame it prepares now (asked once per
    // frame); alone, every one.
    virtual bool MemberIssues(const CImageCaptureCoreRidez*) { return true; }
    // The member's frame-master byte as its frames' records carry it; -1
    // for a filter that is not a member.
    int MemberFrameMaster(const CImageCaptureCoreRidez* member) const;
    static void CameraInterfaceSelect(CImageCaptureCoreRidez* member, const cameraInterface* ci);

    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync, void* payload) override;
    int SignalProcessor(volatile unsigned long* sem) override;

    // Zoom (97): a count and entries of a channel word (its low byte the
    // channel) and a zoom record each, at most one per camera channel. An
    // entry goes to its member at once, or, with synchronised zoom on and
    // not kept for the start, waits as the member's pending zoom until the
    // group's synchronisation point applies every pending one together.
    static constexpr uint32_t kZoomOpcode = 97, kZoomEntryBytes = 308, kMaxZoomEntries = 6;
    static constexpr size_t kZoomRecordBytes = 304, kZoomSection0At = 12, kZoomKeepAt = 294;
    int ProcessMultiCamZoomCmd(const void* payload);
    void ApplySynchronizedZoom();
    void SyncZoomModeSet(bool on) { mSyncZoomMode = on; }
    bool MemberZoomPending(uint32_t member) const { return member < mCount && mZoomPending[member]; }
    void ChannelStarted(unsigned long member) override;
    void ChannelStopped(unsigned long member) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;

protected:
    virtual void InstallDevices(bool flag) = 0;
    // Stops the task's work and deletes the members; idempotent.
    void MembersDelete();
    int MemberOf(const void* payload) const;
    void SessionStatusAppend(uint8_t* status) const;
    void MemberStatusWrite(uint32_t member, uint8_t* entry) const;
    // A member's roles in its group; alone, it is its own master.
    virtual uint8_t FrameMasterByte(uint32_t) const { return 1; }
    virtual uint8_t HardwareMasterByte(uint32_t) const { return 1; }
    // Camera i's control bus, receiver and interface from its channel's
    // connectivity row (null: none).
    const sConnectivity* InterfacesInstall(uint32_t camera);
    // After the members: they use the interfaces until they are gone.
    void InterfacesDelete();
    // Spawns the task on every member's signal semaphores; -1 (not
    // spawned) when the list of them finds no memory.
    int SpawnOnMemberSignals();

    uint64_t mBase;
    uint32_t mCount;
    CImageCaptureCoreRidez* mMembers[kMaxMembers] = {};
    volatile unsigned long* mAsyncStartDone[kMaxMembers] = {};
    CDistMultiDrv* mDist = nullptr;
    uint64_t mCmdCounter = 0;
    bool mRunning = false;
    uint8_t mPendingZoom[kMaxMembers][kZoomRecordBytes] = {};
    bool mZoomPending[kMaxMembers] = {};
    bool mSyncZoomMode = false;
    cameraInterface mInterfaces[kMaxMembers] = {};
};

class CImageCaptureRidezMultiSyncCams : public CImageCaptureMultiCamWrapper {
public:
    static constexpr uint32_t kMemberPriority = 60;
    // Synchronisation modes (property 1331's values 2, 3 and 1 set 0, 1
    // and 3): off, hardware-synchronised streaming, a single synchronised
    // capture.
    static constexpr uint32_t kSyncOff = 0, kSyncStreaming = 1, kSyncCapture = 3;
    // The sensors' sync modes: the master drives the line, slaves follow it.
    static constexpr uint32_t kSensorSyncNone = 0, kSensorSyncMaster = 1, kSensorSyncSlave = 2;
    static constexpr uint32_t kPropSifSelect = 1288, kPropAeInterval = 1289, kPropSyncMode = 1331, kPropAeRatio = 1332,
                              kPropHwMaster = 1333, kPropFrameMaster = 1334, kPropSplitRatio = 1336,
                              kPropImmediateApply = 1348, kPropStatsMaster = 1349, kPropForcedInterval = 1351;
    // The forced-interval mask's value for 0: every channel.
    static constexpr uint32_t kForcedAll = 255;
    // The "MASTER" machine's states and events.
    enum : int { kMasterIdle = 0, kMasterSynced = 1 };
    enum : int { evCaptureRequest = 0, evExit = 1, evHwSyncTrigger = 2 };
    CImageCaptureRidezMultiSyncCams(const char* name, CObject* parent, int priority, uint64_t baseChannel,
                                    uint32_t members);
    ~CImageCaptureRidezMultiSyncCams() override;
    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync, void* payload) override;
    // While synchronised the frame master's exposure results go to every
    // streaming camera, matched by the AE ratio; the others' own are dropped.
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    uint32_t SyncMode() const { return mSyncMode; }
    uint32_t HardwareSyncMaster() const { return mHwMaster; }
    uint32_t FrameMaster() const { return mFrameMaster; }
    uint32_t NextFrameMaster() const { return mNextFrameMaster; }
    uint32_t StatsMaster() const { return mStatsMaster; }
    // Slaves (a bit per hardware channel) that issue every frame while the
    // frame master's flash capture runs.
    uint32_t ForcedIntervalMask() const { return mForcedIntervalMask; }
    float AeRatio(uint32_t camera) const { return camera < kMaxMembers ? mAeRatio[camera] : 0.0f; }
    int MasterState() const;
    // The machine's actions.
    static int FSMMultiSyncHWSyncTrigger(void* self);
    static int FSMMultiSyncCaptureFrame(void* self);
    static int FSMMultiSyncExit(void* self);

    // The hardware channel of camera i (base + 0, 1, 4, 5), -1 for none.
    int64_t ChannelOfCamera(uint32_t camera) const override;
    // Unsynchronised, each member's rising sync is a frame of the group:
    // the frame counter advances and every member takes it as its sync tag.
    int SignalProcessor(volatile unsigned long* sem) override;
    uint32_t FrameCounter() const { return mFrameCounter; }
    // A follower's frames: one in `interval` is issued while synchronised
    // (3 unless 1289 names another); the frame master issues every one.
    static constexpr uint16_t kDefaultSlaveInterval = 3;
    bool MemberIssues(const CImageCaptureCoreRidez* member) override;
    uint16_t AeInterval(uint32_t camera) const { return camera < kMaxMembers ? mIssue[camera].current : 0; }
    // Synchronised, the frame master's exposure results with update flags
    // wait in a cache of 3 for the group's next frame, which applies the
    // oldest (to the master and, matched, to the others); a full cache
    // drops the result with a line. Leaving synchronisation empties it.
    static constexpr uint32_t kAeCacheEntries = 3;
    uint32_t AeCached() const { return mAeCacheCount; }
    // A follower whose stream start waits for its leader's next frame.
    bool WaitsForLeader(uint32_t camera) const { return camera < kMaxMembers && mIssue[camera].waitsForLeader; }
    // Synchronised, the group's frame is done once every camera that issued
    // it is done at its source: then the cameras' SIFR skip ratios are
    // checked against the frame master's and a frame master asked for
    // takes over.
    const CMultiSyncBook& Book() const { return mBook; }
    uint32_t GroupFramesDone() const { return mGroupFramesDone; }
    bool SkipRatiosMatch() const { return mSkipRatiosMatch; }
    uint32_t UpdatedMask() const { return mUpdatedMask; }

    // A camera's start gives the distortion model its calibration and,
    // once both cameras of a rear lens pair have started, the pair.
    void ChannelStarted(unsigned long member) override;
    void ChannelStopped(unsigned long member) override;
    // A camera's frame record as its frame starts: the camera's image size
    // and centre to the distortion model, the record's distortion blocks
    // from it (the pair's by the frame master).
    void DistortionMetaWrite(uint32_t camera, sMetaData* m);

protected:
    void InstallDevices(bool flag) override;
    void SetupExecute() override;
    uint8_t FrameMasterByte(uint32_t m) const override { return mSyncMode == kSyncOff || m == mFrameMaster; }
    uint8_t HardwareMasterByte(uint32_t m) const override { return mSyncMode == kSyncOff || m == mHwMaster; }

private:
    // Property 90 / 91 for the group; -1 refused, 1 not the group's.
    int SyncProperty(unsigned long opcode, uint8_t* payload, int camera);
    int SyncModeSet(uint32_t value);
    CImageSensor* SensorOf(uint32_t camera) const;
    bool AnyStreaming() const;
    void MasterPost(int event);
    // At the frame master's rising sync: the group's frame, the tag every
    // member's frame starting now carries (the count of the cameras that
    // issue it), then the followers waiting to start.
    void GroupFrame();
    // A member's frame that starts after synchronisation came on but before
    // the master's first edge: a frame alone, with a counter of its own.
    void AloneFrame(uint32_t camera);
    void MasterSlaveSynchronousUpdate();
    int StartFollower(uint32_t camera);
    // Unsynchronised again: a follower still waiting starts on its own.
    void WaitingFollowersStart();
    void IntervalTargetsSet();
    bool HoldsStreamStart(int camera) const;
    // Opcode 220: the group's masters and the slaves' intervals; -1 for a
    // master the group does not hold.
    static constexpr uint32_t kParamSlaves = 3, kParamSlaveBytes = 16;
    static constexpr size_t kParamMasterAt = 16, kParamGivenAt = 20, kParamCountAt = 24, kParamSlavesAt = 28;
    int MasterSlaveParams(const uint8_t* p);
    // Opcode 222: the camera's capture ends; the last one's ends the
    // synchronisation.
    void CapturePrepareStop(int camera);
    int NamedCamera(uint32_t channel) const;
    // The frame master asked for takes over (the old one's frame done).
    void MasterSwitch();
    // The group's frame bookkeeping around a member's signal, after the
    // member served it; true when the group's frame is done.
    bool FrameBook(uint32_t camera, volatile unsigned long* sem);
    void GroupFrameDone();
    bool ValidateForFdto();
    uint32_t DistCamera(uint32_t camera) const;
    void DistortionCalibrationLoad(uint32_t camera);
    void LensPairsSetUp(uint32_t camera);
    bool mDistStarted[kMaxMembers] = {};
    // The distortion replies (179, 184); -1 when the camera, its sensor or
    // its record is missing.
    static constexpr unsigned long kOpDistortionInfo = cic::kCmdDistortionInfoGet,
                                   kOpDistortionData = cic::kCmdDistortionDataGet;
    int DistortionCommand(unsigned long opcode, uint8_t* p);
    int DistortionInfo(uint8_t* p, int camera);
    int DistortionData(uint8_t* p, int camera);
    int DistReplyCamera(int camera, uint32_t* dist) const;
    uint32_t DistPairOf(uint32_t dist, uint32_t* role) const;
    void BinnedCentreSet(uint32_t camera, sDistortionParams* params);
    void DistSensorSizeSet(int camera);
    void DistPairReset(int camera);
    // Each frame start: the cameras' image sizes and centres to the model,
    // and the frame's distortion blocks (kDistAllCameras: every camera).
    static constexpr uint32_t kDistAllCameras = 5;
    void DistortionMetaUpdate(uint32_t camera);
    void DistPairBlockWrite(uint32_t camera, sMetaData* m);
    int DistParamsByCam(uint32_t dist, sDistortion* out);
    void AeCachePush(uint32_t camera, const void* record);
    // The oldest cached result to its camera and its followers.
    void MultiAeControl();
    // The master result's slave entries (two at most: the group's other
    // cameras) to their cameras; `taken` marks each camera served.
    static constexpr uint32_t kSlaveEntriesRead = 2;
    void SlaveEntriesApply(uint32_t master, const sAEMetaData& r, bool* taken);
    void BracketBlocksApply(uint32_t master, const sAEMetaData& r, bool* taken);
    // The streaming cameras no entry served, matched from the master's
    // result by the two cameras' AE ratios.
    void FollowersMatch(uint32_t master, const sAEMetaData& r, const bool* taken = nullptr);
    void SifrLimits(uint32_t slave, mssync::sMatchLimits* limits) const;

    struct sIssue {
        uint16_t configured = 0, current = 1, target = 1, countdown = 0;
        bool changed = false, issueGo = true, waitsForLeader = false, captureActive = false;
        uint16_t leaderWaits = 0;  // master frames waited for its first applied exposure
    };
    // Master frames a follower's start waits for the master's first
    // applied exposure (its AE's first result comes within two or three).
    static constexpr uint16_t kLeaderExposureFrames = 4;
    sIssue mIssue[kMaxMembers];
    CMultiSyncBook mBook;
    uint32_t mGroupFramesDone = 0, mUpdatedMask = 0;
    bool mSkipRatiosMatch = true, mStopping = false;
    uint32_t mFrameCounter = 0;
    bool mCounterRestart = false;  // the group's counter starts again at its first edge
    uint32_t mSyncMode = kSyncOff, mHwMaster = 0, mFrameMaster = 0, mNextFrameMaster = 0, mStatsMaster = 0;
    bool mCaptureRequest = false;
    uint32_t mForcedIntervalMask = 0;
    bool FlashForced(uint32_t camera) const;
    float mAeRatio[kMaxMembers] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float mSplitRatio = 1.0f;
    void* mMaster = nullptr;
    void* mRegistry = nullptr;
    // The frame master's exposure record and a slave's matched one.
    sAEMetaData* mHandOver;
    struct sAeCacheEntry;  // a camera and its result
    static sAeCacheEntry* AeCacheNew();
    static void AeCacheDelete(sAeCacheEntry* c);
    sAeCacheEntry* mAeCache;
    uint32_t mAeCacheHead = 0, mAeCacheCount = 0;
};
