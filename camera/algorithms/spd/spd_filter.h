// CSPD "SPD" + channel: prepares each split-photodiode raw frame (input 0,
// "FrameVault2SPD": the image buffer and the frame's record) for the depth
// engine. In extremely low light (total gain above 12.5, chosen per frame
// while the mode is automatic) the image is smoothed on the host (remote
// procedure 19) or on the filter's task, which runs on core 1; otherwise
// it passes untouched. Either way the same image buffer goes on with its
// record on "SPD2PCE". Properties 0x6A01 (dump count and flags), 0x6A02
// (log flags, not readable), 0x6A03 (execution mode) and 0x6A04 (tuning).
//
// The frame's record carries the sensor's two gains (analog and digital,
// 8.8) and no gain scale, so the third factor is 1.0; its geometry is the
// frame's width, half its height in line pairs and the image plane's
// stride and payload. The lens position is the record's own.
#pragma once
#include <stdint.h>

#include "camera/algorithms/blurm/remote_frame_filter.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/spd/spd_context.h"

class CBuffer;
class CBufferPoolStatic;
struct sMetaData;

class CSPD : public CRemoteFrameFilter {
public:
    static constexpr uint32_t kPropWrite = 0x6A01, kPropLog = 0x6A02, kPropExecMode = 0x6A03, kPropTuning = 0x6A04;
    static constexpr uint32_t kProcedure = 19, kCapabilityBit = 19, kTag = 0x00535044;
    enum eMode : uint32_t { kBypass = 0, kLocal = 1, kRpcBlocking = 2, kRpcNonBlocking = 3 };
    static constexpr uint16_t kDumpInput = 0x1000, kDumpOutput = 0x2000, kDumpHeader = 0x0100, kDumpContext = 0x0200;
    static constexpr uint32_t kHeaderBytes = 76, kMessageMetaBytes = 40, kNameBytes = 192;
    static constexpr float kLowLightGain = 12.5f;

    CSPD(const char* name, CObject* parent, int priority, unsigned long channel);
    ~CSPD() override;

    uint32_t Mode() const { return mMode; }
    bool Automatic() const { return mAutomatic != 0; }
    int32_t Tuning(unsigned i) const { return i < SPD::kTunings ? mTuning[i] : -1; }
    uint16_t WriteCount() const { return mWriteCount; }
    uint16_t WriteFlags() const { return mWriteFlags; }
    // The last frame's total gain and mode (for the traces and tests).
    float LastTotalGain() const { return mLastGain; }
    uint32_t LastMode() const { return mLastMode; }
    static const char* ModeName(uint32_t mode);

protected:
    bool Property(bool write, uint32_t id, uint32_t* value) override;
    void OnStandby() override;
    void OnStart() override;
    void OnProcess(CMsgQueue::sEntry* input) override;
    void OnDone() override;
    void OnDiscard() override;
    void OnDrop() override;

private:
    struct sTask {
        uint8_t* address;
        SPD::Context* view;
        CBuffer* context;
        CBuffer* image;
        CBuffer* metadata;
        sMetaData* meta;
        uint8_t messageMeta[kMessageMetaBytes];
        uint64_t start;
        uint32_t mode;
        CRPCClient::_sRPCUserRequestCmd request;
        bool remote;
    };
    void Process();
    float TotalGain() const;
    int16_t LensPosition(uint64_t channel) const;
    uint32_t ImageBytes() const;
    void DumpImage(const char* suffix, bool clean);
    void DumpContext(bool clean);
    void WriteFile(const char* name, const void* data, uint32_t size);
    void ReleaseFrame();
    void LogImage(const char* which, const sMetaData::sSplitPdImage& d) const;

    sTask mTask = {};
    void* mContextMemory = nullptr;
    bool mContextShared = false;
    CBufferPoolStatic* mContextPool = nullptr;
    CBuffer* mHeld = nullptr;
    uint16_t mWriteCount = 0, mWriteFlags = 0;
    uint32_t mLogFlags = 0;
    int32_t mTuning[SPD::kTunings];
    uint32_t mMode = kLocal;
    uint8_t mAutomatic = 1;
    float mLastGain = 0;
    uint32_t mLastMode = kBypass;
};
