// Stand-ins for the camera services that later work brings: each is a
// named object under its own class with its class-wide instance pointer
// and constructor arguments, and nothing more. Each class is replaced
// whole by its own service.
#pragma once
#include <stdint.h>
#include <string.h>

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

class CMotionService : public CServiceStandin<CMotionService> {
public:
    CMotionService(const char* name, CObject* parent, uint32_t, uint32_t) : CServiceStandin(name, parent) {}
    static inline CMotionService* instance = nullptr;
};

class CLensService : public CServiceStandin<CLensService> {
public:
    CLensService(const char* name, CObject* parent, uint32_t, uint32_t) : CServiceStandin(name, parent) {}
    static inline CLensService* instance = nullptr;
};

class CNoiseModel : public CServiceStandin<CNoiseModel> {
public:
    CNoiseModel(const char* name, CObject* parent, uint32_t) : CServiceStandin(name, parent) {}
    static inline CNoiseModel* instance = nullptr;
};




class CProcWindowService : public CServiceStandin<CProcWindowService> {
public:
    CProcWindowService(const char* name, CObject* parent, uint32_t) : CServiceStandin(name, parent) {}
    static inline CProcWindowService* instance = nullptr;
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
                              kSnapsAt = 3426, kFramesAt = 3428;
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
    uint8_t flags = 0;
    static inline COverlayService* instance = nullptr;

private:
    static void bump(uint8_t* p) {
        uint16_t v;
        memcpy(&v, p, 2);
        ++v;
        memcpy(p, &v, 2);
    }
    uint8_t* mTimelapse[kTimelapseChannels] = {};
};
