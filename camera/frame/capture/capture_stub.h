// CImageCaptureRidezStub: the capture filter a dual wrapper hosts for each
// of its two cameras. Like every member of a multi-camera wrapper it has no
// task: its commands, binds and signals run on the wrapper's. It adds what
// a pair needs: an exposure held for the wrapper's own point of the frame,
// a slave start with a given frame length, and a frame divider that
// processes one frame in N outside a request.
#pragma once
#include <stdint.h>

#include "camera/frame/capture/exposure_update.h"
#include "camera/frame/capture/capture_ridez.h"

class CImageCaptureDualWrapper;

class CImageCaptureRidezStub : public CImageCaptureCoreRidez {
public:
    CImageCaptureRidezStub(const char* name, CObject* parent, int priority, unsigned long channel,
                           int32_t interfaceKind, CImageCaptureDualWrapper* wrapper);
    ~CImageCaptureRidezStub() override;

    // The camera index in the wrapper (the channel less the wrapper's base).
    uint32_t Camera() const { return mCamera; }
    int32_t InterfaceKind() const { return mInterfaceKind; }
    void InterfaceKindSet(int32_t kind) { mInterfaceKind = kind; }

    // Outside a request one frame in `interval` is processed (0 and 1:
    // every one); the counter restarts when asked.
    void AeIntervalSet(uint16_t interval, bool resetCounter);
    uint16_t AeInterval() const { return mInterval; }
    uint16_t AeCounter() const { return mCounter; }
    uint32_t FramesProcessed() const { return mProcessed; }
    uint32_t FramesSkipped() const { return mSkipped; }

    // Starts the sensor as a slave with `lines` per frame, an exposure in
    // the sensor's clock ticks and its gains; the frame rate follows from
    // the lines. Refused (-1) without a sensor or with 0 lines: a frame of
    // no lines has no rate and no period to watch.
    int StartStreamingSlave(uint32_t lines, uint64_t exposure, uint16_t gain, uint16_t sifrGain) override;

    // The data start's exposure is held (without flags) as the pair's
    // starting point, as a slave start's is.
    void CaptureDataStartExecute(uint32_t settleAdjust, bool keepConfiguration) override;

    // The exposure the wrapper applies at its own point of the frame while
    // the pair is synchronised.
    // (Taken from the heap at the first hold: most stubs never hold one.)
    const sAEMetaData& Held() const;
    bool HeldHasExposure() const { return mHeld && mHeld->exposure != 0; }
    void Hold(const sAEMetaData& r);
    void HeldFlagsClear() {
        if (mHeld) mHeld->updateFlags = 0;
    }
    void HeldClear();
    uint32_t targetFrameLength = 0;
    // A repeating infrared update (the pair's frame length into a running
    // sequence's queued frames, else queued as it is).
    void RepeatingIRVsizeUpdate(sAEMetaDataIR* r) { mExposure.AEUpdateRepeatingIRVsize(r); }
    // The record of the frame in preparation (null before the first).
    sMetaData* CurrentRecord() const { return mCurrentMeta; }

    // The focus relation the rear pair's wrapper writes: what the other
    // camera's lens predicts for this one (8.8 positions: the prediction and
    // its two-sigma bounds) and a history ring of the estimator's steps
    // (64 entries, the oldest overwritten; taken from the heap at the first
    // entry: most stubs never get one).
    struct sFocusHistoryEntry {
        float elapsedSeconds;
        uint64_t timeCode;
        float masterPosition, master25, masterInput;
        uint16_t masterTemperature;
        float slavePosition, slave25, slaveInput;
        uint16_t slaveTemperature;
        float slope, offset, offsetCovariance;
        uint32_t measurementStatus;
    };
    static constexpr uint32_t kFocusHistory = 64;
    struct sFocusSync {
        uint32_t targetFrameLength;
        int32_t predicted, upper, lower;  // 8.8
        int32_t position, distance;
        uint32_t index, count, valid;
        uint64_t startTimeCode;
        sFocusHistoryEntry history[kFocusHistory];
    };
    void FocusHistoryAdd(const sFocusHistoryEntry& e, uint64_t startTimeCode);
    void FocusPredictionSet(int32_t predicted, int32_t upper, int32_t lower);
    // Null before the first entry or prediction.
    const sFocusSync* FocusSync() const { return mFocus; }
    // The oldest entry's index: 0 until the ring is full, then the next
    // one to be overwritten.
    uint32_t FocusHistoryOldest() const { return mFocus && mFocus->count >= kFocusHistory ? mFocus->index : 0; }

    // The frame loop's next frame without the capture machine (the
    // divider's point): a skipped frame goes as a standby one.
    void NewFrameProcessing(uint32_t mode) override;

private:
    CImageCaptureDualWrapper* mPair;
    uint32_t mCamera;
    int32_t mInterfaceKind;
    uint16_t mInterval = 1, mCounter = 0;
    uint32_t mProcessed = 0, mSkipped = 0;
    sAEMetaData* mHeld = nullptr;
    sFocusSync* mFocus = nullptr;
    bool FocusMake();
};
