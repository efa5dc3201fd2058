// CVisCtrlDrv: one channel's per-frame video stabilisation, run by
// algorithm control before the back end warps the frame. It waits (at most
// 10 pause units) for the motion service to cover the frame, copies the
// new orientation samples into its ring, reads the lens service's OIS
// positions, runs the frame core and loads the back end's warper with the
// strip transforms. It writes the host's transform section (section 20).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/lens/stabilization/gvs_frame_core.h"
#include "framework/object/object.h"

class CISPBESProcDrvRidez;
struct GDCHeader;
struct GDCTable;
struct sGdcMetaInfo;

// What the controller reads of the frame's internal record.
struct sVisFrameFacts {
    uint64_t timeStamp;  // ISP ticks
    uint32_t readoutUs;
    uint32_t outputRows;  // rows of the sensor output
    uint32_t modeWord;    // below 0x7300 six rows; to 0x7800 two; above one
    uint8_t statusByte;   // copied into the frame record
    uint8_t halfScale;
    uint32_t exposureUs;
    uint16_t lensPosition;
    uint32_t firstRow[2];  // the two terms of the first read row
    uint16_t sensorRows;
};

class CVisCtrlDrv : public CObject {
public:
    struct sVisProcessFrameInfo {
        uint16_t inWidth, inHeight, outWidth, outHeight, destWidth, destHeight;
    };
    static constexpr uint32_t kRingSamples = 128, kTransformSection = 20, kTransformSectionBytes = 1736,
                              kHostTransforms = 48, kMaxPauses = 10;
    // The warper program's room: its 556-byte head (with distortion
    // correction) and 24 bytes a strip, a strip more.
    static constexpr uint32_t kWarpWords = (556 + 24 * (kGvsMaxStrips + 1)) / 4;

    CVisCtrlDrv(const char* name, CObject* parent, uint32_t channel);
    ~CVisCtrlDrv() override;
    CVisCtrlDrv(const CVisCtrlDrv&) = delete;
    CVisCtrlDrv& operator=(const CVisCtrlDrv&) = delete;
    using CObject::Info;
    void Info() const override;
    void SetPixSize(float size) { mPixelSize = size; }
    // Property 2050: bit 0 stabilisation, bit 1 the debug dump.
    void PropertySet(uint32_t value) { mEnabled = value & 1, mDebugDump = (value >> 1) & 1; }
    uint32_t PropertyGet() const { return mEnabled | mDebugDump << 1; }
    // A channel start: the core initialises again on the next frame.
    void ChannelStart();
    // One frame; `host` (may be none) is the frame's host metadata of
    // `hostBytes`. *result is 0 unless the debug dump is on.
    int Process(uint8_t* host, size_t hostBytes, const sVisFrameFacts& meta, CISPBESProcDrvRidez* backEnd,
                sVisProcessFrameInfo* info, uint32_t* result, GDCHeader* gdcHeader, GDCTable* gdcTable,
                const sGdcMetaInfo* gdcMeta);

    void CaptureOffsetSet(int32_t ms) { mCaptureOffsetMs = ms; }
    void HallOverrideSet(int32_t v) { mHallOverride = v; }
    void RowsOverrideSet(int32_t v) { mRowsOverride = v; }
    void StripShiftOverrideSet(int32_t v) { mStripShiftOverride = v; }
    void MarginSet(float v) { mMarginSetting = v; }
    bool Enabled() const { return mEnabled; }
    bool Initialised() const { return mInitialised; }
    bool Disabled() const { return mInitFailed; }
    uint32_t WarperLoads() const { return mWarperLoads; }
    float LongestWait() const { return mLongestWait; }
    uint32_t LastPauses() const { return mLastPauses; }
    const sGVSOptionIn& Options() const { return mOptions; }
    const _sGVSStorageCore& Core() const { return *mCore; }
    const _sGVSPicInData& FrameRecord() const { return *mFrame; }
    const float (*Transforms() const)[9] { return mTransforms; }
    const uint32_t* WarpProgram() const { return mWarp; }
    int32_t LastOisMode() const { return mLastOisMode; }
    uint32_t RingEntries() const { return (mMotionWrite + kRingSamples - mMotionRead) % kRingSamples; }

    // The first pause (units of 1 ms) and the samples wanted for a latest
    // sample `d` ms older than the frame needs.
    static uint32_t FirstPause(double d);
    static uint32_t WantedSamples(double d);

private:
    // A sample's time (ms) by the clock-synchronisation pair, else its
    // reception time.
    static double SampleMs(uint64_t receivedTicks, uint64_t remoteUs, double ticksPerMs);
    double NeededMs(const sVisFrameFacts& meta, const sVisProcessFrameInfo& info) const;
    float ZoomMargin() const;
    void CopyMotion(uint64_t latest, const sVisFrameFacts& meta, double ticksPerMs);
    void Initialise(const sVisFrameFacts& meta, const sVisProcessFrameInfo& info, int orientation);
    void ReadHall(double ticksPerS);
    uint8_t* Section(uint8_t* host, size_t hostBytes, uint32_t section, size_t bytes) const;

    sGVSMotionEntry mRing[kRingSamples] = {};
    float mGravity[kRingSamples][3] = {};
    uint32_t mMotionWrite = 0, mMotionRead = 0, mMotionCopied = 0;
    _sGVSStorageCore* mCore;
    sGVSPicInSource* mSource;
    _sGVSPicInData* mFrame;
    float mTransforms[kGvsMaxStrips][9] = {};
    uint32_t mWarp[kWarpWords] = {};
    sGVSOptionIn mOptions = {};
    uint64_t mNextHallIndex = 0, mNextMotionIndex = 0;
    int32_t mSizes[4] = {};
    bool mSourcePrimed = false, mInitialised = false, mInitFailed = false, mInitFailLogged = false;
    bool mEnabled = false, mDebugDump = false;
    int32_t mCaptureOffsetMs = 0, mHallOverride = -1, mLastOisMode = 0, mRowsOverride = -1, mStripShiftOverride = -1;
    float mMarginSetting = -1.0f, mPixelSize = 1.0f, mLongestWait = 0.0f;
    uint32_t mChannel, mWarperLoads = 0, mLastPauses = 0, mFrames = 0;
};
