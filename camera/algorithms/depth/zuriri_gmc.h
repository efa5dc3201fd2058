// The structured-light path's calibration refit (GMC) state and the
// projector safety rules. GMC: a remote procedure refits the projector
// calibration; a failed procedure restarts the refit four times since the
// state was last cleared and the fifth gives up (state 2); a failed fit
// with a face scans 15 small turns of the calibration's GMC rotation
// before giving up and restoring it. Safety: the too-close check (FPD)
// on the depth bin 0 count, and the notice to image capture, which is
// sent on every path that ends a run.
#pragma once
#include <stdint.h>

namespace zuriri {

enum eGmcState : uint32_t {
    kGmcWanted = 0,
    kGmcRefitted = 1,
    kGmcFailed = 2,
    kGmcScan = 3,
    kGmcFrontPair = 4,
    kGmcInFlight = 100,
};

inline constexpr uint32_t kScanSteps = 15, kFaceCountdownStart = 30;
inline constexpr uint32_t kRotationAt = 13008;  // nine f64 in the calibration
inline constexpr float kNoGmcTemperature = 99999.0f;
inline constexpr int32_t kStatusRpcFailed = -100;

class CZuririGmc {
public:
    // Power down, channel 3 stop and property 0x400F: state 0, no
    // temperature, no failures counted.
    void Clear();
    // The result of one remote procedure. `calibration` is the active
    // record (13128 bytes) whose GMC rotation a scan step writes; null
    // skips the scan. Answers whether the engine must be reprogrammed.
    bool Result(bool rpcOk, double controllerStatus, bool frontPair, bool face, uint8_t* calibration,
                uint32_t gmcOptions, uint32_t frontOptions);

    uint32_t State() const { return mState; }
    void SetState(uint32_t s) { mState = s; }
    int32_t Status() const { return mStatus; }
    uint32_t Failures() const { return mFailures; }
    uint32_t ScanStep() const { return mScanStep; }
    uint16_t ResultState() const { return mResultState; }
    uint16_t ReportWord() const { return mReportWord; }
    uint32_t FaceCountdown() const { return mFaceCountdown; }
    // A frame outside a bracket while the face countdown runs: a face with
    // 24 or fewer frames left ends it and asks for the refit again (true);
    // otherwise the countdown drops by one.
    bool FaceCountdownFrame(bool face);
    float Temperature() const { return mTemperature; }
    void SetTemperature(float t) { mTemperature = t; }
    bool Scanning() const { return mState == kGmcScan; }

private:
    void ScanStepTaken(uint8_t* calibration);

    uint32_t mState = kGmcWanted, mFailures = 0, mScanStep = 0, mFaceCountdown = 0;
    int32_t mStatus = 0;
    uint16_t mResultState = 0, mReportWord = 0;
    float mTemperature = kNoGmcTemperature;
    double mSavedRotation[9] = {};
};

// The too-close check on the engine's depth bin 0 count.
bool FpdResult(uint32_t subMode, uint32_t bin0);

// The notice to image capture: {u32 bit 16 when an object is too close,
// low bits the sub-mode; u32 frame number; u64 timestamp}. Image capture
// reads bits 16-23 as its too-close flag: a notice of a safe frame keeps
// them clear, or every safe frame would hold the projector off.
inline constexpr uint32_t kTooCloseBit = 1u << 16;
struct sSafetyNotice {
    uint32_t word, frame;
    uint64_t timestamp;
};
static_assert(sizeof(sSafetyNotice) == 16);

class CZuririSafety {
public:
    // The notice for this run's end. Every run's end sends one, a
    // repeated hazard too, so the projector's firing budget counts every
    // frame; with safety mode 3, sub-mode 3 is reported as a hazard.
    sSafetyNotice Notify(bool hazard, uint32_t subMode, uint32_t safetyMode, uint32_t frame, uint64_t timestamp);
    bool Hazard() const { return mHazard; }

private:
    bool mHazard = false;
};

}  // namespace zuriri
