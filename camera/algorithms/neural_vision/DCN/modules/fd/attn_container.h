// TaviAttnAlgoContainer: the attention filter's modules in one place, the
// attention pre- and post-processing, the object pre- and post-processing
// and the UX feedback, with their built-in configurations, the network
// input descriptors and the attention post-processing's work area. The
// built-in test vectors are owner data; here they are fixed patterns made
// into the caller's block when a bit-exact test asks for them.
#pragma once
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/mt_post_proc.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/mt_pre_proc.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/od_ux.h"

class TaviAttnAlgoContainer {
public:
    static constexpr uint32_t kTestCropBytes = 32768, kTestGocBytes = 16384, kTestLoBytes = 8192, kTestAttnBytes = 128,
                              kTestDepthBytes = 114688, kTestOdInputBytes = 16384, kTestOdOutputBytes = 2048;
    static TaviAttnAlgoContainer* build();
    virtual ~TaviAttnAlgoContainer() { deallocate(); }

    int32_t initialize(uint32_t platform, bool singleFrame);
    int32_t deallocate();
    virtual void platformInitialize() = 0;
    virtual uint64_t memCount() const;
    virtual void setNetInputs(uint8_t* dst, uint64_t length, const sCIspFwDetectorFace& face, const uint8_t* src);
    virtual void saveNetIO(const uint8_t* attentionOut, const uint8_t* landmarkOut, const uint8_t* attentionIn,
                           uint64_t frame, uint32_t index) const;

    FwDetectorMtPreProc* pre() const { return mPre; }
    FwDetectorMtPostProc* post() const { return mPost; }
    FwDetectorOdPreProc* odPre() const { return mOdPre; }
    FwDetectorOdPostProc* odPost() const { return mOdPost; }
    FwDetectorUxFeedbackProc* ux() const { return mUx; }
    const FwDetectorAdPreProcParams& params() const { return mParams; }
    const FwDetectorMetaBuffer& attentionBlob() const { return mAttentionBlob; }
    const FwDetectorBuffer& netInput(uint32_t i) const { return mInputs[i < 7 ? i : 0]; }

    // The test vectors, written into the caller's block.
    // A network input's row pitch: width x the format's bytes (none past 7), in 64-byte steps.
    static uint32_t inputPitch(uint32_t width, uint32_t format);
    static void testCrop(uint8_t* dst);        // 128 x 128 16-bit, values below 16384
    static void testDepth(uint8_t* dst);       // 256 rows of 448 bytes
    static void testOdInput(uint8_t* dst);     // 128 x 128 8-bit
    static void testAttnOutput(uint8_t* dst);  // the attention blob: both logits 0
    static void testLoOutput(uint8_t* dst);    // the landmark blob: eight planes, rows of 64 bytes
    // A test hook: the networks' outputs against the test outputs (the
    // attention blob's 128 bytes, the landmark blob's 128 rows of 16 bytes
    // at a pitch of 64); the counts are kept, nothing reported, result 0.
    struct NetOutputDifference {
        uint32_t attnBytes, loBytes;
        uint64_t attnSum, loSum;
    };
    int32_t verifyNetOutput(const FwDetectorMetaBuffer& attention, const FwDetectorMetaBuffer& landmarks);
    const NetOutputDifference& lastDifference() const { return mDifference; }

protected:
    FwDetectorMtPreProc* mPre = nullptr;
    FwDetectorMtPostProc* mPost = nullptr;
    FwDetectorOdPreProc* mOdPre = nullptr;
    FwDetectorOdPostProc* mOdPost = nullptr;
    FwDetectorUxFeedbackProc* mUx = nullptr;
    FwDetectorBuffer mInputs[7] = {};
    FwDetectorMetaBuffer mAttentionBlob{};
    FwDetectorMtPostProcState* mWork = nullptr;
    FwDetectorAdPreProcParams mParams{};
    // The modules live in the container: made once with it.
    FwDetectorUxFeedbackProc mUxObject;
    FwDetectorOdPreProc mOdPreObject;
    FwDetectorOdPostProc mOdPostObject;
    FwDetectorMtPostProcState mWorkArea{};
    NetOutputDifference mDifference{};
};

class TaviAttnAlgoContainerEyeOc : public TaviAttnAlgoContainer {
public:
    void platformInitialize() override;

private:
    FwDetectorMtPreProcAdSimple mPreObject;
    FwDetectorMtPostProcAdEyes mPostObject;
};
