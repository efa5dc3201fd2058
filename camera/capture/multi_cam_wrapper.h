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
// Until the synchronisation exists its members run unsynchronised, each
// frame tagged with the group's frame counter.
#pragma once
#include <stdint.h>

#include "camera/capture/capture_types.h"
#include "framework/active/io_object.h"

class CDistMultiDrv;
class CDMADrv;
class CICBase;
class CImageCaptureCoreRidez;
class CLPDP;
class CMipiCsi2;
class CSensorInterface;
class CSMBusController;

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
    int CmdSessionStatusGet(void* status);
    void DistMultiDrvSet(CDistMultiDrv* d) { mDist = d; }
    CICBase* ImageCaptureChannelGet(uint32_t member) const;
    CImageCaptureCoreRidez* Member(uint32_t member) const { return member < mCount ? mMembers[member] : nullptr; }
    uint32_t MemberCount() const { return mCount; }
    // The member of a camera channel, -1 for none.
    int MapToRCAMId(uint64_t channel) const;

    // A member's command: its binds become the wrapper's internal commands,
    // everything else is posted to the wrapper's mailbox as it is.
    int MemberCmd(CImageCaptureCoreRidez* member, sCIOObjectCmd* cmd, int timeout);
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
};

class CImageCaptureRidezMultiSyncCams : public CImageCaptureMultiCamWrapper {
public:
    static constexpr uint32_t kMemberPriority = 60;
    using CImageCaptureMultiCamWrapper::CImageCaptureMultiCamWrapper;
    ~CImageCaptureRidezMultiSyncCams() override;

    // The hardware channel of camera i (base + 0, 1, 4, 5), -1 for none.
    int64_t ChannelOfCamera(uint32_t camera) const;
    void SelectSifInterface(uint32_t camera, int32_t kind);
    void SelectMIPIInterface(uint32_t camera, int32_t port);
    const cameraInterface& Interface(uint32_t camera) const { return mInterfaces[camera]; }
    // Unsynchronised, each member's rising sync is a frame of the group:
    // the frame counter advances and every member takes it as its sync tag.
    int SignalProcessor(volatile unsigned long* sem) override;
    uint32_t FrameCounter() const { return mFrameCounter; }

protected:
    void InstallDevices(bool flag) override;
    void SetupExecute() override;

private:
    cameraInterface mInterfaces[kMaxMembers] = {};
    uint32_t mFrameCounter = 0;
};
