// The capture filter's side of its focus movement: on a channel whose
// focus actuator the capture itself drives (not the lens controller's
// channel), the focus machine is the side machines' focus slot, its steps
// go to the capture's own actuator (the filter has no handle on the lens
// controller, which runs no AF driver on such a channel), its timer's expiry is the focus-timer signal, the stop's
// park runs through it to the main machine's event 26, and every frame
// reports the lens position, whether it moves and the completed request in
// its record and its host AF section.
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

namespace {

// The host AF section's lens fields.
constexpr uint32_t kSectionAf = 3;
constexpr size_t kAfLensPositionAt = 3390, kAfCompletedAt = 2724, kAfOpenLoopAt = 2774, kAfLensMovingAt = 2790;
// The focus-driver failure notification: a data message of 160 bytes,
// identifier 2.
constexpr uint32_t kFailureBytes = 160, kFailureId = 2;

CImageCaptureCore* Of(void* self) { return static_cast<CImageCaptureCore*>(self); }

}  // namespace

bool CImageCaptureCore::FocusMoveOwned() const { return mFocusMove && mFocus && !mLensControllerFocus; }

void CImageCaptureCore::FocusMoveSetup() {
    if (!mFocusMove) return;
    mFocusMove->NameSet(Name());
    mSide.FocusTableSet(CCaptureFocus::Table(), mFocusMove);
    CCaptureFocus::sHooks h;
    h.move = [](void* self, uint16_t position, uint16_t fraction, bool withFraction) -> int {
        CImageCaptureCore* ic = Of(self);
        CAutoFocusDevice* f = ic->FocusDeviceGet();
        if (!f) return 1;
        if (withFraction) {
            f->MoveToPosition(position, uint32_t{fraction});
            f->CurrentPositionSet(position);
            return 0;
        }
        return static_cast<int>(f->MoveToPosition(position));
    };
    h.mainEvent = [](void* self, int event) {
        CImageCaptureCore* ic = Of(self);
        if (event == CCaptureFocus::kMainFocusSettled && ic->mMachine.stream.focusToPark) ic->FocusMoveParked();
        ic->MachinePost(event);
    };
    h.failure = [](void* self) { Of(self)->FocusDriverFailurePost(); };
    h.post = [](void* self, int event) { return Of(self)->mSide.Post(CCaptureSideMachines::eFocus, event); };
    h.state = [](const void* self) {
        return const_cast<CImageCaptureCore*>(static_cast<const CImageCaptureCore*>(self))
            ->mSide.State(CCaptureSideMachines::eFocus);
    };
    h.context = this;
    mFocusMove->HooksSet(h);
}

void CImageCaptureCore::FocusDriverFailurePost() {
    if (!OutputPipe(kOutBackEnd)) return;
    uint32_t payload[kFailureBytes / 4] = {};
    payload[0] = kFailureId;
    payload[1] = ++mFocusFailureSequence;
    ruzMsg m;
    if (m.SetData(0, sizeof payload, payload)) Deliver(kOutBackEnd, &m, 0);
    CLogger::Print("%s: focus driver failed its initialisation\n", Name());
}

// At the stream's start: the actuator's settings (once), its timer, the
// frame timing the metadata delay reads, then the start target.
void CImageCaptureCore::FocusMoveStart() {
    if (!FocusMoveOwned()) return;
    CAutoFocusDevice* f = FocusDeviceGet();
    if (mFocusMove->Device() != f) {
        mFocusMove->DeviceSet(f, mChannel);
        mFocusMove->FocusInit();
        mFocusMove->FocusDriverInitCheck();
    }
    if (!mFocusTimer && CSystemConfigurator::instance) mFocusTimer = CSystemConfigurator::instance->ISPTimerGet();
    mFocusMove->TimerSet(mFocusTimer, mSig[sigFocusTimer]);
    mFocusMove->FrameTimingSet(TimingRateQ8(), mInputHeight);
    mFocusMove->StreamingModeSet(mStreamingMode);
    mFocusMove->PoweredSet(true);
    mFocusMove->FocusStart();
}

// The stop's park: through the focus machine, whose event 26 tells the
// main machine; false when the machine cannot run it (the caller parks).
bool CImageCaptureCore::FocusMovePark() {
    if (!FocusMoveOwned() || !mFocusTimer || mSide.State(CCaptureSideMachines::eFocus) < 0) return false;
    CAutoFocusDevice* f = FocusDeviceGet();
    if (!f || f->StandbyStateGet() == 1) return false;
    mMachine.stream.focusToPark = true;
    mFocusMove->StartMoveToPosition(0, true);
    return true;
}

// The main machine heard the park's event 26: the actuator is parked and
// unpowered for moves until the next start; the timer goes back.
void CImageCaptureCore::FocusMoveParked() {
    if (!mFocusMove) return;
    mMachine.stream.focusToPark = false;
    mFocusMove->PoweredSet(false);
    mFocusMove->TimerSet(nullptr, nullptr);
    if (mFocusTimer) {
        mFocusTimer->Stop();
        if (CSystemConfigurator::instance) CSystemConfigurator::instance->ISPTimerReturn(mFocusTimer);
        mFocusTimer = nullptr;
    }
}

void CImageCaptureCore::FocusMoveFrame(sMetaData* meta) {
    if (!FocusMoveOwned()) return;
    mFocusMove->StreamingModeSet(mStreamingMode);
    mFocusMove->NewFrame();
    if (meta) {
        mFocusMove->Frame().exposureUs = meta->exposureUs;
        meta->lensPosition = static_cast<int16_t>(mFocusMove->Frame().lensPosition);
    }
}

void CImageCaptureCore::FocusHostWrite(uint8_t* buffer, size_t size) const {
    if (!FocusMoveOwned() || !buffer) return;
    const hostmeta::sSection& af = mSections[kSectionAf];
    if (!af.enable || af.offset >= size || size - af.offset < kAfLensPositionAt + 2 || af.size < kAfLensPositionAt + 2)
        return;
    uint8_t* s = buffer + af.offset;
    const uint16_t pos = mFocusMove->Frame().lensPosition, moving = mFocusMove->Frame().moving;
    const uint32_t done = mFocusMove->CompletedRequestId();
    memcpy(s + kAfLensPositionAt, &pos, sizeof pos);
    memcpy(s + kAfOpenLoopAt, &pos, sizeof pos);
    memcpy(s + kAfLensMovingAt, &moving, sizeof moving);
    memcpy(s + kAfCompletedAt, &done, sizeof done);
}

void CImageCaptureCore::FocusAfResult(CBuffer* b) {
    if (!FocusMoveOwned() || !b || !b->BlockCount() || !b->BlockAddress(0)) return;
    mFocusMove->AfControl(0, b->BlockAddress(0), b->BlockSize(0));
}

// The AF record's pyramid windows (four arrays of 16 i16) and its layout
// flags (grid of 15, face window, covering window), read in the record's
// own places; a record too short for them changes nothing.
void CImageCaptureCore::FocusWindowsKeep(const CBuffer* b) {
    static constexpr size_t kPyrWindowsAt = 944, kLayoutAt = 1072, kEnd = kLayoutAt + 6;
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < kEnd) return;
    const auto* r = static_cast<const uint8_t*>(b->BlockAddress(0));
    for (unsigned a = 0; a < 4; ++a)
        for (unsigned i = 0; i < 16; ++i) {
            int16_t v;
            memcpy(&v, r + kPyrWindowsAt + 32 * a + 2 * i, sizeof v);
            mFocusWindows.window[a][i] = static_cast<uint16_t>(v < 0 ? 0 : v);
        }
    memcpy(&mFocusWindows.face, r + kLayoutAt + 2, 2);
    memcpy(&mFocusWindows.tap, r + kLayoutAt + 4, 2);
}

void CImageCaptureCore::FocusWindowsWrite(sMetaData* meta) const {
    if (!meta) return;
    uint16_t* to[4] = {meta->afWindowX, meta->afWindowY, meta->afWindowWidth, meta->afWindowHeight};
    for (unsigned a = 0; a < 4; ++a) memcpy(to[a], mFocusWindows.window[a], sizeof mFocusWindows.window[a]);
    meta->isDEFAULT = 1;
    meta->isFD = mFocusWindows.face ? 1 : 0;
    meta->isTTF = mFocusWindows.tap ? 1 : 0;
}
