// CGDRProc "GDR": refines a rear stereo run's normalised disparity with
// the depth-refinement block, guided by the camera frame, on its own task
// so that the depth engine is free for the next pair. A request (a buffer
// message from the depth-engine filter: the frame, the 640-wide internal
// disparity, the metadata, the disparities x and y, the matched points,
// the output disparity, the pool-4 buffer and the out-of-bound metadata,
// with its record as extra data) runs an optional rotation, the landscape
// pre-pass (with the previous frame and VGA result as temporal input
// once there are), the QVGA post-pass that writes the request's output
// and hands it on to the sink ("GDR2Sink"), and the VGA post-pass whose
// result is the next frame's temporal input. Requests that come while
// one runs wait in a ring of 15 (14 held); a full ring drops the request
// with its buffers.
//
// The block's line is the filter's only while the output configuration
// (opcode 3) asks for refinement (flags bit 3): its handler masks the
// line, keeps the read status and wakes the task, which starts the next
// pass. A pass that never reports done holds the filter busy (later
// requests wait, then drop) until the channel stops, which waits for it
// at most 500 ms and lets the request go.
#pragma once
#include <stdint.h>

#include "camera/algorithms/depth/gdr_passes.h"
#include "framework/active/io_object.h"

class CBuffer;
class CGDRDrv;
struct _ruz_mutex;

namespace gdr {

inline constexpr uint32_t kChannels = 6, kRequestBuffers = 9, kRing = 15, kCodeRequest = 9, kCodeResult = 7;
inline constexpr uint32_t kWidth = 640, kVgaBytes = 614400, kQvgaBytes = 153600, kQqvgaBytes = 38400;
inline constexpr uint32_t kRefineOutput = 1u << 3;
enum eRequestBuffer : uint32_t {
    kFrame,
    kDisparity,
    kMeta,
    kDispX,
    kDispY,
    kMatched,
    kOutput,
    kPool4,
    kOutOfBound,
};
// The request's extra data.
struct sRequestData {
    uint32_t code;  // kCodeRequest
    uint32_t syncTag, channel, dumpFlags, dumpPeriod;
    uint8_t rotate, reserved[3];
};
static_assert(sizeof(sRequestData) == 24);

struct sRequest {
    CBuffer* buffer[kRequestBuffers];
    sRequestData data;
};

}  // namespace gdr

class CGDRProc : public CMultiFilter {
public:
    static constexpr unsigned long kStackWords = 1024, kOutSink = 0;
    static constexpr uint32_t kLine = 92;  // the depth block's line, shared by its two areas
    enum eOpcode : uint32_t { kOpOutputConfig = 3 };

    CGDRProc(const char* name, CObject* parent, int priority, int = 0);
    ~CGDRProc() override;
    using CObject::Info;
    void Info() const override;
    int DbgLevelSet(int level) override;

    // The host's output configuration of a channel: width, height and the
    // flags word (bit 3: refine); runs on the task.
    int OutputConfig(uint64_t channel, uint16_t width, uint16_t height, uint32_t flags);
    int CmdPropertyWrite(uint32_t, uint32_t) { return 0; }
    int CmdPropertyRead(uint32_t, uint32_t*) { return 0; }

    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long id, unsigned long length, unsigned long room, void* payload) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;
    static int ISR_GDRProc(void* self);

    // ---- what tests read ----
    bool Busy() const { return mBusy; }
    uint32_t Queued() const { return mQueued; }
    uint32_t RunsStarted() const { return mStarted; }
    uint32_t RunsCompleted() const { return mCompleted; }
    uint32_t Frames() const { return mFrames; }
    // The last pre-pass's trigger channel and temporal input.
    uint32_t PreTrigger() const { return mPreTrigger; }
    bool PreTemporal() const { return mPreTemporal; }
    bool IsrRegistered() const { return mIsr != 0; }
    uint32_t Height() const { return mHeight; }
    const uint16_t* Rotated() const { return reinterpret_cast<const uint16_t*>(mR); }
    bool PreviousHeld() const { return mSeq.previous; }

private:
    bool Error() const;
    void StartRequest(const gdr::sRequest& r);
    bool StartPass(uint32_t pass);
    void PassDone();
    void Dump(uint32_t bit, const char* what, const void* data, uint32_t bytes) const;
    void Deliver();
    void FinishRequest();
    void ReleaseRequest(gdr::sRequest& r);
    void Forget();

    CGDRDrv* mDrv = nullptr;
    volatile unsigned long* mSem = nullptr;
    volatile unsigned long* mSems[1] = {};
    uint32_t mIsr = 0;
    volatile bool mDone = false;
    gdr::sGdrSequence mSeq;
    gdr::sRequest mCurrent = {};
    CBuffer* mPreviousFrame = nullptr;
    bool mBusy = false;
    uint64_t mPassStart = 0;
    uint32_t mStarted = 0, mCompleted = 0, mFrames = 0, mPreTrigger = 0;
    bool mPreTemporal = false;
    uint32_t mChannelMask = 0;
    int32_t mMaster = -1;
    uint16_t mOutWidth = 0, mOutHeight = 0;
    uint32_t mHeight = 480;
    bool mEnable = false;
    gdr::sRequest mRing[gdr::kRing] = {};
    uint32_t mHead = 0, mQueued = 0;
    uint8_t *mA = nullptr, *mB[6] = {}, *mR = nullptr;
    _ruz_mutex* mLock = nullptr;
    uint32_t mSequence = 0;
};
