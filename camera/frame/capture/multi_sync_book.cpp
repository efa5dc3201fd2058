/*
 * Pairs the frame starts, frame ends and source dones of up to five cameras, whose order can vary,
 * and reports when the group's frame is done. RisingSync arms a camera; SourceDone disarms it and
 * looks for other streaming cameras still armed. The two frame-end calls match a slave's end with
 * the master's, whichever comes first, through flags in mCam. Handled late, they also disarm early
 * and leave a credit in sourceDoneHandled, which SourceDone later uses up.
 */
#include "camera/frame/capture/multi_sync_book.h"

bool CMultiSyncBook::RisingSync(uint32_t camera, int32_t frameCount, bool issueGo) {
    if (camera >= kCameras) return false;
    sCamera& c = mCam[camera];
    c.vsyncSeen = true;
    c.frameEndSeen = false;
    c.masterFrameEndSeen = false;
    if (frameCount <= 0) return false;
    if (issueGo && camera != kOutsideGroup) c.sourceDonePending = true;
    return !issueGo;
}

bool CMultiSyncBook::SourceDone(uint32_t camera, uint32_t master) {
    if (camera >= kCameras) return false;
    sCamera& c = mCam[camera];
    // With one credit, the first signal is swallowed here and the second is processed; otherwise
    // the first could disarm a frame that started since.
    if (c.sourceDoneHandled) {
        --c.sourceDoneHandled;
        return false;
    }
    return ProcessSourceDone(camera, master);
}

// A source done nobody waits for (a skipped frame's, a first frame's)
// ends nothing: the group's frame ends once, at its last issued camera.
bool CMultiSyncBook::ProcessSourceDone(uint32_t camera, uint32_t master) {
    sCamera& c = mCam[camera];
    if (!c.sourceDonePending) return false;
    c.sourceDonePending = false;
    // A camera no longer streaming is passed over, so its armed frame cannot hold the group open.
    for (uint32_t j = 0; j < kCameras; ++j)
        if (mCam[j].streaming && mCam[j].sourceDonePending) return false;
    if (master < kCameras) mCam[master].masterFrameEndSeen = false;
    return true;
}

CMultiSyncBook::sSlaveEnd CMultiSyncBook::ProcessSlaveFrameEnd(uint32_t camera, uint32_t master, bool issued) {
    sSlaveEnd r;
    sCamera& c = mCam[camera];
    const bool masterEnded = master < kCameras && mCam[master].masterFrameEndSeen;
    // Pending means the master ended first; its flag being gone means the group's completion or
    // the master's next rising sync cleared it before this end came.
    r.hitMismatch = c.slaveFrameEndPending && !masterEnded && issued;
    if (masterEnded || c.slaveFrameEndPending) {
        c.vsyncSeen = false;
        c.frameEndSeen = false;
    } else {
        c.frameEndSeen = true;
    }
    c.slaveFrameEndPending = false;
    return r;
}

CMultiSyncBook::sSlaveEnd CMultiSyncBook::SlaveFrameEnd(uint32_t camera, uint32_t master, bool issued, bool late) {
    if (camera >= kCameras) return {};
    sCamera& c = mCam[camera];
    sSlaveEnd r;
    if (!c.sourceDoneHandled) r = ProcessSlaveFrameEnd(camera, master, issued);
    if (late && c.sourceDonePending) {
        r.groupDone = ProcessSourceDone(camera, master);
        ++c.sourceDoneHandled;
    }
    return r;
}

bool CMultiSyncBook::MasterFrameEnd(uint32_t master, bool late, bool stopping, const bool* issued) {
    if (master >= kCameras) return false;
    sCamera& m = mCam[master];
    m.masterFrameEndSeen = true;
    for (uint32_t j = 0; j < kCameras; ++j) {
        sCamera& c = mCam[j];
        if (j == master || j == kOutsideGroup || !c.streaming || !c.vsyncSeen) continue;
        if (!c.frameEndSeen) {
            c.slaveFrameEndPending = true;
        } else {
            c.vsyncSeen = false;
            c.frameEndSeen = false;
        }
    }
    m.vsyncSeen = false;
    if (!late) return false;
    // Handled after the next frame started: what waited for this frame
    // end is done now, and the signals still to come are taken as handled.
    bool done = false;
    if (m.sourceDonePending) {
        // The call stands left of the || so that it runs even when done is already true. With the
        // master and one streaming slave armed, this gives false, the slave's turn in the loop
        // gives true, and each keeps one credit.
        done = ProcessSourceDone(master, master) || done;
        ++m.sourceDoneHandled;
    }
    if (stopping) return done;
    for (uint32_t j = 0; j < kCameras; ++j) {
        sCamera& c = mCam[j];
        if (j == master || j == kOutsideGroup || !c.streaming) continue;
        if (c.slaveFrameEndPending) ProcessSlaveFrameEnd(j, master, issued && issued[j]);
        if (c.sourceDonePending) {
            done = ProcessSourceDone(j, master) || done;
            ++c.sourceDoneHandled;
        }
    }
    return done;
}

void CMultiSyncBook::CaptureEnd(uint32_t camera) {
    if (camera >= kCameras) return;
    mCam[camera].slaveFrameEndPending = false;
    mCam[camera].sourceDonePending = false;
    // A credit left over would swallow a source done of the next capture.
    mCam[camera].sourceDoneHandled = 0;
}
