// CNccProcRidez "NCC": the frame-to-frame registration of each channel.
// Image capture hands each frame (its record, the image to register, a
// host metadata buffer) to input 1; the filter makes the frame's
// registration image (the image itself, or a quarter-size copy made by
// the vision pipe), finds keypoints in it, matches them against the
// previous registration image and writes the transform with its status
// and confidence into the frame's record (result 0 on the temporal
// filter's path, result 1 on the video HDR's), then passes the frame on:
// mode 0 on output 0 ("NCC2AlgoTf"), mode 1 on output 1 ("NCC2AlgoVhdr").
// A frame is never held back: every path releases its buffers.
//
// Commands (opcodes 0 properties, 1 nothing, 2 the radial gains, 3 the
// phase-pixel description) are posted to the task and waited for without
// limit. The estimation state is common to all channels; only the images
// and keypoints are per channel.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/services/motion_service.h"
#include "camera/algorithms/ncc/ncc_resource.h"
#include "camera/algorithms/ncc/registration_estimation.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "framework/active/io_object.h"

class CBuffer;
struct sMetaData;
struct _ruz_mutex;

namespace ncc {

// The frame data of one frame (exposure times in ISP ticks).
struct sFrameData {
    float lensX, lensY;
    uint64_t timeStamp, start, middle, end;
    uint64_t secondTimeStamp, secondStart, secondMiddle, secondEnd;
    uint16_t channel;
    int16_t lensHeight;
    uint32_t lensStatus;
    uint8_t valid;
};
// `ticksPerUs` the ISP time code's rate.
sFrameData getFrameData(const sMetaData& md, double ticksPerUs);

inline constexpr uint32_t kPropBitPerfect = 25857, kPropTrace = 25858, kPropTripod = 25859;

}  // namespace ncc

class CNccProc : public CMultiFilter {
public:
    // Inputs: 2 a channel; outputs 3; pools 2.
    CNccProc(const char* name, CObject* parent, int priority, unsigned long count, unsigned long channels);
    ~CNccProc() override;
    using CObject::Info;
    void Info() const override;

    // The facade: each runs on the filter's task; its result.
    int PropertyWrite(uint64_t channel, uint32_t property, uint32_t value);
    int ResizeRadialGainInit(uint64_t channel, uint8_t enable, const uint16_t* table);
    int PDAFSensorInfoSet(uint64_t channel, const PDAF::Sensor& sensor);

protected:
    enum eOpcode : uint32_t { kOpProperty = 0, kOpNone = 1, kOpRadialGain = 2, kOpSensor = 3 };
    int Post(uint32_t opcode, const void* payload, size_t length);

    unsigned long mCount;
    _ruz_mutex* mLock = nullptr;
    uint32_t mSequence = 0;
};

class CNccProcRidez : public CNccProc {
public:
    static constexpr unsigned long kStackWords = 16384, kChannels = ncc::kChannels;
    static constexpr unsigned long kOutTf = 0, kOutVhdr = 1, kPoolRegistration = 0;
    // FrameDone's flags.
    static constexpr unsigned long kDonePost = 1, kDoneNoResource = 0x10, kDoneWrongInput = 0x20;

    CNccProcRidez(const char* name, CObject* parent, int priority, unsigned long count, unsigned long channels);
    ~CNccProcRidez() override;
    using CObject::Info;
    void Info() const override;

    void Started() override {}
    void Stopped() override {}
    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long id, unsigned long length, unsigned long room, void* payload) override;
    void FrameDone(unsigned long pin, unsigned long flags, unsigned long count, CBuffer** buffers, uint32_t mode);

    // The estimation of Ha's successor between the previous and the
    // current registration image (both null: motion sensors only).
    uint32_t RunNccRansac(CBuffer* current, CBuffer* previous, sMetaData& md, ncc::sMat3& H, float& confidence,
                          uint32_t& nccMs, uint32_t& ransacMs, uint32_t channel);

    // ---- what tests read ----
    struct sControl {
        uint64_t received, completed;
        bool disabled, bitPerfect;
    };
    sControl& Control() { return mCb; }
    const ncc::Resource& Res() const { return mRes; }
    ncc::Resource& Res() { return mRes; }
    bool TraceEnabled(uint32_t ch) const { return ch < kChannels && mTrace[ch] && mTrace[ch]->enabled; }
    const PDAF::Sensor& SensorInfo(uint32_t ch) const { return mSensor[ch < kChannels ? ch : 0]; }
    const ncc::sMat3& Accepted() const { return mGate.accepted; }

private:
    struct sTrace {
        uint32_t channel;
        uint8_t enabled;
    };
    void Property(uint64_t ch, uint32_t property, uint32_t value);
    void SetTrace(uint64_t ch, uint32_t value);
    bool Error() const;
    bool SelectImage(uint32_t ch, CBuffer** buffers, const sMetaData& md, uint32_t source);
    void KeepAsPrevious(uint32_t ch);
    uint32_t DetectKeypoints(uint32_t ch, CBuffer* image, const sMetaData& md);
    void Estimate(uint32_t ch, sMetaData& md, uint32_t slot);
    void Remember(uint32_t ch, uint32_t status, float confidence, const float transform[9]);

    sControl mCb = {};
    ncc::Resource mRes;
    sTrace* mTrace[kChannels] = {};
    PDAF::Sensor mSensor[kChannels] = {};
    unsigned long mChannels;
    ncc::sGateState mGate;
    ncc::sMat3 mLastGyro = ncc::kIdentity;  // Hg of the last estimation
    sDynDistortionParams mPreviousDistortion = {};
    ncc::sFrameData mCurrent = {}, mPrevious = {};
    _sQuaternion mQuaternion = {1, 0, 0, 0};
    uint32_t mMode = 0, mPreviousMode = 0;
    // Each channel's last result, as the information shows it.
    struct sLastResult {
        uint64_t frames;
        uint32_t status;
        float confidence;
        float transform[9];
    };
    sLastResult mLast[kChannels] = {};
    bool mConstructed = false;
};
