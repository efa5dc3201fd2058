// Stand-ins for the camera services that later work brings: each is a
// named object under its own class with its class-wide instance pointer
// and constructor arguments, and what their callers already ask of them.
// Each class is replaced whole by its own service.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera/device/isp_utils.h"
#include "camera/flow/services/lens_service.h"
#include "camera/flow/services/motion_service.h"
#include "camera/flow/services/noise_model.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/object/object.h"

// The common shape: the instance pointer names the object while it lives
// (every service clears it on the way out, so none is left dangling).
template <typename Self>
class CServiceStandin : public CObject {
public:
    CServiceStandin(const char* name, CObject* parent) : CObject(name, parent) {
        Self::instance = static_cast<Self*>(this);
    }
    ~CServiceStandin() override {
        if (Self::instance == this) Self::instance = nullptr;
    }
};

// Of the processing-window database it keeps each channel's newest input
// crop, sensor configuration, window set and side-by-side still switch.
class CProcWindowService : public CServiceStandin<CProcWindowService> {
public:
    static constexpr uint32_t kChannels = 6, kRects = 16, kSizes = 9;
    struct sRect {
        uint32_t x, y, width, height;
    };
    struct sSize {
        uint32_t width, height;
    };
    struct sSensorCfg {
        uint32_t lens, width, height;
        bool binV, binH;
    };
    // One frame's windows: the masks name the valid rectangles and sizes.
    struct sWindowSet {
        uint32_t frame;
        sRect rects[kRects];
        sSize sizes[kSizes];
        uint32_t rectMask, sizeMask, binning;
        bool valid;
    };
    CProcWindowService(const char* name, CObject* parent, uint32_t) : CServiceStandin(name, parent) {}
    static inline CProcWindowService* instance = nullptr;
    using CObject::Info;
    // Each channel's newest windows as the capture applied them: the
    // readout region, the raw crop in it, the front end's and the first
    // back end's input.
    void Info() const override {
        const RuzOutputter out = Out();
        if (!out) return;
        static constexpr uint32_t kShown[] = {0, 1, 2, 3};
        static constexpr const char* kNames[] = {"readout", "raw crop", "front end", "back end"};
        for (uint32_t ch = 0; ch < kChannels; ++ch) {
            if (!mWindows[ch].valid) continue;
            out("ProcWin ch %u frame %u:", ch, mWindows[ch].frame);
            for (uint32_t i = 0; i < 4; ++i) {
                const sRect& r = mWindows[ch].rects[kShown[i]];
                out(" %s [%u %u %u %u]", kNames[i], r.x, r.y, r.width, r.height);
            }
            out("\n");
        }
    }
    void ISPInputCropSet(uint32_t ch, const sRect& crop) {
        if (ch < kChannels) mInputCrop[ch] = crop;
    }
    void SensorCfgSet(uint32_t ch, uint32_t lens, uint32_t width, uint32_t height, bool binV, bool binH) {
        if (ch < kChannels) mSensorCfg[ch] = {lens, width, height, binV, binH};
    }
    void ProcWindowSet(uint32_t ch, const sWindowSet& set) {
        if (ch >= kChannels) return;
        mWindows[ch] = set;
        ++mSets[ch];
    }
    // The front-end scaler's windows are in use (and a second switch the
    // windows' users read); the front-end crop command turns them on.
    void FsclEnableSet(uint32_t ch, bool enable, bool second) {
        if (ch < kChannels) mFscl[ch] = enable, mFsclSecond[ch] = second;
    }
    bool FsclEnable(uint32_t ch) const { return ch < kChannels && mFscl[ch]; }
    void SbsStillEnableSet(uint32_t ch, bool enable) {
        if (ch < kChannels) mSbsStill[ch] = enable;
    }
    bool SbsStillEnable(uint32_t ch) const { return ch < kChannels && mSbsStill[ch]; }
    // A rectangle in thousandths zoomed by `zoom` about the frame's centre
    // and clipped to it; one wholly outside is all zero.
    struct sNormRect {
        uint16_t x, y, width, height;
    };
    static void MapRawNormalizedRect(float zoom, const sNormRect* in, sNormRect* out) {
        if (!in || !out) return;
        if (!(zoom > 0.0f)) {
            *out = {};
            return;
        }
        const float m = (1.0f - zoom) / 2.0f;
        const float x0 = (in->x / 1000.0f - m) / zoom, x1 = x0 + in->width / 1000.0f / zoom;
        const float y0 = (in->y / 1000.0f - m) / zoom, y1 = y0 + in->height / 1000.0f / zoom;
        if (y1 < 0.0f || y0 > 1.0f || x0 > 1.0f || x1 < 0.0f) {
            *out = {};
            return;
        }
        const float l = x0 > 0.0f ? x0 : 0.0f, t = y0 > 0.0f ? y0 : 0.0f;
        const float r = x1 < 1.0f ? x1 : 1.0f, b = y1 < 1.0f ? y1 : 1.0f;
        *out = {static_cast<uint16_t>(l * 1000.0f), static_cast<uint16_t>(t * 1000.0f),
                static_cast<uint16_t>((r - l) * 1000.0f), static_cast<uint16_t>((b - t) * 1000.0f)};
    }
    // Until the processing-window database: every domain is the sensor
    // output's, so a rectangle maps to itself and every output size is
    // the channel's sensor configuration's (0 x 0 before one was set).
    int MapAbsoluteRect(uint32_t ch, uint32_t from, uint32_t to, const sRect* in, sRect* out, uint32_t frame,
                        uint32_t flags) const {
        if (!in || !out || ch >= kChannels) return -1;
        *out = *in;
        return 0;
    }
    int ProcWindowOutputSizeGet(uint32_t ch, uint32_t kind, sSize* out, uint32_t frame) const {
        if (!out || ch >= kChannels) return -1;
        *out = {mSensorCfg[ch].width, mSensorCfg[ch].height};
        return 0;
    }
    const sRect& InputCrop(uint32_t ch) const { return mInputCrop[ch < kChannels ? ch : 0]; }
    const sSensorCfg& SensorCfg(uint32_t ch) const { return mSensorCfg[ch < kChannels ? ch : 0]; }
    const sWindowSet& Windows(uint32_t ch) const { return mWindows[ch < kChannels ? ch : 0]; }
    uint32_t Sets(uint32_t ch) const { return ch < kChannels ? mSets[ch] : 0; }

private:
    sRect mInputCrop[kChannels] = {};
    sSensorCfg mSensorCfg[kChannels] = {};
    sWindowSet mWindows[kChannels] = {};
    uint32_t mSets[kChannels] = {};
    bool mSbsStill[kChannels] = {};
    bool mFscl[kChannels] = {}, mFsclSecond[kChannels] = {};
};

// Process-wide: the registry reuses one that exists.
class CDepthService : public CObject {
public:
    CDepthService(const char* name, CObject* parent, uint32_t, uint32_t) : CObject(name, parent) {
        ms_depthService = this;
    }
    ~CDepthService() override {
        if (ms_depthService == this) ms_depthService = nullptr;
    }
    static inline CDepthService* ms_depthService = nullptr;
};

// Process-wide, named as is and parentless. Of the overlay it keeps the
// channel commands' time-lapse records (channels 0-4, each made on first
// use): the sampling rate, the recording and smoothing flags, the snap and
// frame counts.
class COverlayService : public CServiceStandin<COverlayService> {
public:
    static constexpr uint32_t kTimelapseChannels = 5, kTimelapseBytes = 3432, kRateAt = 3420, kRecordingAt = 3424,
                              kSmoothingAt = 3425, kSnapsAt = 3426, kFramesAt = 3428;
    COverlayService() : CServiceStandin("OverlayService", nullptr) {}
    ~COverlayService() override {
        for (uint8_t*& r : mTimelapse) _ruzFree(r), r = nullptr;
    }
    // The channel's record, made zeroed on first use; null past channel 4.
    uint8_t* TimelapseRecord(uint64_t ch) {
        if (ch >= kTimelapseChannels) return nullptr;
        if (!mTimelapse[ch]) mTimelapse[ch] = static_cast<uint8_t*>(_ruzCalloc(1, kTimelapseBytes));
        return mTimelapse[ch];
    }
    void setTimelapseSnap(uint64_t ch) {
        uint8_t* r = TimelapseRecord(ch);
        if (!r) return;
        if (!r[kRecordingAt])
            CLogger::Print("OvrSrv/WARNING:%s:%d:Timelapse: Snap while not recording ???\n", "setTimelapseSnap", __LINE__);
        bump(r + kSnapsAt);
        bump(r + kFramesAt);
    }
    void setTimelapseSamplingRate(uint64_t ch, uint32_t rateQ24) {
        uint8_t* r = TimelapseRecord(ch);
        if (!r) return;
        const float hz = static_cast<float>(rateQ24) / 16777216.0f;
        if (flags & 1) {
            uint16_t snaps, frames;
            memcpy(&snaps, r + kSnapsAt, 2);
            memcpy(&frames, r + kFramesAt, 2);
            CLogger::Print("OvrSrv:%s:%d:Timelapse: sampling changed to %.1f Hz at # %u / %u\n",
                           "setTimelapseSamplingRate", __LINE__, static_cast<double>(hz), snaps, frames);
        }
        memcpy(r + kRateAt, &hz, sizeof hz);
    }
    // The drawing flags and the setting word beside them, the host's.
    void setOverlayFlags(uint32_t f) { flags = f; }
    // Of the flags: the maps and the statistics are drawn.
    static constexpr uint32_t kMapOverlay = 1u << 4, kStatsOverlay = 1u << 5;
    // What a channel's tone map shows (its computation input and global
    // histograms), kept beside the channel's record; -1 past channel 4.
    int setLtmDebug(uint64_t ch, const void* input, const float* globalHists) {
        if (!TimelapseRecord(ch)) return -1;
        mLtmInput[ch] = input;
        mLtmGlobal[ch] = globalHists;
        return 0;
    }
    const void* LtmInput(uint64_t ch) const { return ch < kTimelapseChannels ? mLtmInput[ch] : nullptr; }
    const float* LtmGlobalHists(uint64_t ch) const { return ch < kTimelapseChannels ? mLtmGlobal[ch] : nullptr; }
    // The channel's latest named map (width, height, rows and the two
    // drawing modes); -1 past channel 4.
    struct sMap {
        const char* name;
        const void* data;
        int width, height, rows, genType, mapMode;
    };
    int setMap(int const& ch, const char* name, const void* data, int const& w, int const& h, int const& rows,
               int const& genType, int const& mapMode) {
        if (ch < 0 || ch >= static_cast<int>(kTimelapseChannels)) return -1;
        mMaps[ch] = {name, data, w, h, rows, genType, mapMode};
        return 0;
    }
    const sMap* Map(uint64_t ch) const { return ch < kTimelapseChannels && mMaps[ch].data ? &mMaps[ch] : nullptr; }
    uint32_t flags = 0;
    uint32_t setting = 0;
    static inline COverlayService* instance = nullptr;

private:
    static void bump(uint8_t* p) {
        uint16_t v;
        memcpy(&v, p, 2);
        ++v;
        memcpy(p, &v, 2);
    }
    uint8_t* mTimelapse[kTimelapseChannels] = {};
    const void* mLtmInput[kTimelapseChannels] = {};
    const float* mLtmGlobal[kTimelapseChannels] = {};
    sMap mMaps[kTimelapseChannels] = {};
};
