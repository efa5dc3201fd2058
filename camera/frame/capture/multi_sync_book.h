// The synchronised group's frame bookkeeping: which camera's frame started,
// ended and is done at its source in the current master frame. The group's
// frame is done once every camera that issued it has its source done; only
// then may the frame master change. A slave whose frame ends after its
// master's is marked pending and completed by its own frame end, or by the
// master's when that one was handled after the next frame had started.
#pragma once
#include <stdint.h>

class CMultiSyncBook {
public:
    static constexpr uint32_t kCameras = 5;
    // Camera 3 (the group's fourth, the depth camera) never takes part in
    // the group's frame.
    static constexpr uint32_t kOutsideGroup = 3;
    struct sCamera {
        bool vsyncSeen = false, frameEndSeen = false, masterFrameEndSeen = false;
        bool slaveFrameEndPending = false, streaming = false;
        // The issued frame waits for its source done (a frame start sets it
        // again: a source done that never came holds nothing past it);
        // source dones taken early (a frame end handled late) whose signals
        // are still to come.
        bool sourceDonePending = false;
        uint32_t sourceDoneHandled = 0;
    };

    void Reset(uint32_t camera) {
        if (camera < kCameras) mCam[camera] = sCamera{};
    }
    void StreamingSet(uint32_t camera, bool on) {
        if (camera < kCameras) mCam[camera].streaming = on;
    }
    // A camera's frame starts: one it issues waits for its source done; a
    // frame it does not issue is a mismatch (true) once it counts frames.
    bool RisingSync(uint32_t camera, int32_t frameCount, bool issueGo);
    // Whether the group's frame is done now (the last pending source done).
    bool SourceDone(uint32_t camera, uint32_t master);
    struct sSlaveEnd {
        bool hitMismatch = false;  // pending, issued, and the master's frame already done at its source
        bool groupDone = false;
    };
    // A slave's frame end; `late` when its next frame had started already.
    sSlaveEnd SlaveFrameEnd(uint32_t camera, uint32_t master, bool issued, bool late);
    // The frame master's frame end; `late` as above, `stopping` keeps the
    // slaves' pending work for their own signals. Whether the group's
    // frame is done now.
    bool MasterFrameEnd(uint32_t master, bool late, bool stopping, const bool* issued);
    const sCamera& Camera(uint32_t camera) const { return mCam[camera < kCameras ? camera : 0]; }
    // A camera's capture ends: nothing of it is waited for any more.
    void CaptureEnd(uint32_t camera);

private:
    bool ProcessSourceDone(uint32_t camera, uint32_t master);
    sSlaveEnd ProcessSlaveFrameEnd(uint32_t camera, uint32_t master, bool issued);
    sCamera mCam[kCameras];
};
