// CBlurM "BlurM" + channel: turns each frame's 8-bit luma pyramid (input
// 0, "VFlowBlurMOut": the pyramid buffer, plane k level k, and the frame's
// record; trailer u32 frame, u16 W, u16 H) into the blur metric's tile
// scores, on its own task or on the host (remote procedure 18), and posts
// the 5,472-byte sBlurMOutput on "BlurM2CAF" for the channel's focus
// filter. Properties 0x6701 (frames to dump into the host's files), 0x6702
// (log flags) and 0x6703 (remote mode: 0 local, 1 blocking, 2
// non-blocking).
//
// The frame's record gives the AF windows, the face and tap windows'
// flags and the lens-update flag; the DEFAULT window is always scored.
#pragma once
#include <stdint.h>

#include "camera/algorithms/blurm/blurm_context.h"
#include "camera/algorithms/blurm/remote_frame_filter.h"

class CBuffer;
class CBufferPoolStatic;
struct sMetaData;

class CBlurM : public CRemoteFrameFilter {
public:
    static constexpr uint32_t kPropWrite = 0x6701, kPropLog = 0x6702, kPropRpcMode = 0x6703;
    static constexpr uint32_t kProcedure = 18, kCapabilityBit = 18, kTag = 0x424C5552;  // 'BLUR'
    static constexpr uint32_t kMessageMetaBytes = 40, kNameBytes = 192;

    CBlurM(const char* name, CObject* parent, int priority, unsigned long channel);
    ~CBlurM() override;

    uint32_t WriteCount() const { return mWriteCount; }
    uint32_t LogFlags() const { return mLogFlags; }
    uint32_t RpcMode() const { return mRpcMode; }
    bool HasContext() const { return mContextPool != nullptr; }

protected:
    bool Property(bool write, uint32_t id, uint32_t* value) override;
    void OnProcess(CMsgQueue::sEntry* input) override;
    void OnDone() override;
    void OnDiscard() override;

private:
    struct sTask {
        CBuffer* context;
        uint8_t* address;
        BlurM::Context* view;
        CBuffer* pyramid;
        CBuffer* metadata;
        const sMetaData* meta;
        uint8_t messageMeta[kMessageMetaBytes];
        CBuffer* output;
        CRPCClient::_sRPCUserRequestCmd request;
        bool remote;  // the host ran it
        uint16_t lens;
    };
    void Process();
    void FillContext();
    void DumpInputs();
    void DumpContext();
    void WriteFile(const char* name, const void* data, uint32_t size);
    void ReleaseFrame();
    uint32_t Frame() const;
    uint16_t LensPosition() const;
    uint16_t LevelSize(uint32_t size, unsigned k) const;

    sTask mTask = {};
    void* mContextMemory = nullptr;
    bool mContextShared = false;
    CBufferPoolStatic* mContextPool = nullptr;
    CBufferPoolStatic* mOutputPool = nullptr;
    uint32_t mWriteCount = 0, mLogFlags = 0, mRpcMode = 0;
};
