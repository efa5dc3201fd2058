// CDcnAttnKusk "ADDcn": the attention and object network filter of the
// face-authentication channel (3). Each frame set the face filter forwards
// over "FDDCN" gets a context of four: with a selected face the face crop
// becomes the input of the attention and landmark/occlusion networks,
// without one (on the platforms that have it) the whole reduced image
// becomes the object network's; the answers come back on this task through
// "PostProcPipe", the post-processing and the UX feedback fill the AD and
// OD results, the attention section (40) of the host metadata takes them
// and the host-metadata buffer goes on over "ADDCN-AE". Depth frame sets
// ("FDDCN_D") leave a copy of their depth image for the UX feedback.
//
// Choices: the resources are tried a bounded number of times (then the
// frame set is dropped and the next one tries again); a release the end
// point or the host asks for runs on this task once no frame is in flight;
// a channel stop releases every context still in use; an answer whose tag
// names no frame in flight is ignored with a line; host values outside
// the image are refused. The crops are cut on the camera core by the
// vision pipe's resize rule (the pipe's operation is not in this image).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/isp_utils.h"
#include "camera/algorithms/neural_vision/DCN/dcn_proc.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/attn_container.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/tavi_meta.h"

class CBuffer;
class CPipe;

// The platform identifier the detector modules expect for a platform code.
uint32_t dcnSysPlatformId(uint32_t code);
// Whether the detector modules support a platform code (some with an
// identifier do not).
bool dcnPlatformSupported(uint32_t code);
// The vision-pipe check (property 0x1930): `rounds` runs of a 512 x 512
// resize through vision pipe 1, each with the probe of a run-time resource
// and of an operation before it. The number of runs that completed.
uint32_t AttnVisPipeTest(uint32_t rounds);

// One pass of the vision pipe's resize and MMS statistics over a 16-bit
// plane, done on the core: output pixel (r, c) of the destination window
// is the bilinear sample at source x = srcX / 8 + (c - dstX + 0.5) step /
// 65536 - 0.5 (likewise y), edges repeated; MMS counts v = pixel >> 2
// within the range over the window. 0, or -1 for a request outside the
// source or the destination.
struct sAttnPlane {
    const uint8_t* data;
    uint32_t width, height, stride;
};
struct sAttnMms {
    uint32_t count;
    uint64_t sum, squares;
};
int AttnCropResize(const sAttnPlane& src, const FwDetectorCropResizeCfg& crop, uint8_t* dst, uint32_t dstWidth,
                   uint32_t dstHeight, uint32_t dstStride, const FwDetectorAdPreProcMmsCfg* mms, sAttnMms* stats);

class CDcnAttnKusk : public CDcnProcKusk {
public:
    static constexpr uint32_t kContexts = 8, kUsedContexts = 4;
    static constexpr uint32_t kUserId = 0x61646d74;
    static constexpr uint32_t kProgramAttention = 2, kProgramLandmarks = 3, kProgramObject = 8;
    static constexpr uint32_t kDepthStoreBytes = 0x1C000;
    static constexpr uint32_t kExtraBytes = 40;
    static constexpr uint32_t kInitTries = 20;
    enum eCommand : unsigned long { kCmdProperty = 1, kCmdRelease = 3 };
    enum eFrameFlag : uint64_t {
        kFlagAttention = 1u << 0,
        kFlagSkip = 1u << 1,
        kFlagNoContext = 1u << 2,
        kFlagContext = 1u << 3,
        kFlagInvalid = 1u << 9,
        kFlagPreFailed = 1u << 10,
        kFlagPostFailed = 1u << 11,
        kFlagNoFace = 1u << 12,
        kFlagObject = 1u << 16,
        kFlagOdPreFailed = 1u << 17,
        kFlagOdPostFailed = 1u << 18,
    };

    struct ControlBlock {
        uint8_t adNetsSkipped = 0;
        uint8_t output0Disabled = 1;
        uint8_t perfTest = 0, bitPerfect = 0, bitPerfectOd = 0, forceOd = 0, storeDepth = 0, fakeAttention = 0;
        uint8_t skipAfterEngage = 1;
        uint8_t saveIntermediate = 0, singleFrameMode = 0, forceUsability = 0, disablePdp = 0, bypass = 0;
        uint32_t flowType = 0;
        uint32_t retryType = 0;
        uint8_t engaged = 0;
        uint8_t useDummyAttention = 0;
        sCIspFwDetectorADResults dummyAttention{};
    };

    struct AttnFrameContext {
        FrameContext run;  // the runner's share, first
        uint8_t inUse;
        CBuffer* buffers[4];
        uint32_t extraLength;
        uint8_t extra[kExtraBytes];
        uint64_t channel;
        uint32_t frame;
        uint64_t faceCrop, upright, loInput, attnInput, attnOutput, loOutput, odCrop, odInput, odOutput;
        sCIspFwDetectorFace face;
        uint32_t faceSlot;
        sCIspFwDetectorADResults ad;
        sCIspFwDetectorOdResults od;
        CDcnTAVIMetaManager* meta;
        uint8_t bio, skip;
        uint64_t flags;
        uint64_t requestTime;
    };

    CDcnAttnKusk(const char* name, CObject* parent, int priority, unsigned long value, unsigned long channels);
    ~CDcnAttnKusk() override;
    using CObject::Info;
    void Info() const override;

    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long length,
                         void* data) override;
    int CmdProcessor(unsigned long type, unsigned long length, unsigned long sync, void* payload) override;
    FrameContext* ctxs(unsigned long index) override;
    int PostProcessor(unsigned index) override;
    int CmdPropertyWrite(void* filter, unsigned long command, unsigned long length, const void* arguments) override;
    static void IpcDownCb(void* filter);
    static void AttnNetProcDone(void* record, unsigned length, void* filter);

    // For the tests and the debug tool.
    const ControlBlock& Control() const { return mControl; }
    ControlBlock& Control() { return mControl; }
    bool ResourcesReady() const { return mResourcesReady; }
    bool Disabled() const { return mDisabled; }
    uint32_t ContextsInUse() const;
    void PlatformCodeSet(uint32_t code) { mPlatformCode = code; }
    uint32_t FramesToExposure() const { return mToExposure; }
    uint32_t DepthStatus() const;
    unsigned long SharedTotal() const;
    uint64_t ContainerMemCount() const;

private:
    struct Resource;
    int Initialize();
    void Release();
    void ReleaseWhenIdle();
    void Drop(unsigned long count, CBuffer** buffers);
    void AdFrameProcessor(uint32_t k);
    void OdFrameProcessor(uint32_t k);
    int PreProcessor(AttnFrameContext& c);
    int OdPreProcessor(AttnFrameContext& c);
    int AdPostProcessor(uint32_t k);
    int OdPostProcessor(uint32_t k);
    void FrameDone(unsigned long channel, unsigned long count, CBuffer** buffers, unsigned long length,
                   const void* data, AttnFrameContext* c, uint64_t flags);
    void ReturnContext(AttnFrameContext& c, bool releaseBuffers);
    void FrameOutput(unsigned long channel, CBuffer* const* buffers, unsigned long length, const void* data);
    void ForgetDepth();
    int32_t SetPropertyWithRetry();

    bool mResourcesReady = false;
    bool mReleaseAsked = false;
    bool mDisabled = false;
    ControlBlock mControl;
    Resource* mRes = nullptr;
    uint32_t mPlatformCode = 195;  // the code of the platform this image runs on (identifier 3)
    uint32_t mSequence = 0;
    uint32_t mToExposure = 0;
};

// This generation's filter: the Kusk filter under its own name.
class CDcnAttnRidez : public CDcnAttnKusk {
public:
    using CDcnAttnKusk::CDcnAttnKusk;
};
