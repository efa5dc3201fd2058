// The two codec controllers, one per client: CHEVCController and
// CAVCController. Construction, initialisation (defaults once, then the
// encoding parameters and the parameter sets in the host's header
// buffer), the pipe and transcode resets; HEVC's pipe start, its interim
// runs, reference pictures and rate-control feedback (encoder/hevc/). The
// H.264 stage operations are the common controller's until its pipe is
// built: they touch no hardware and answer 0.
#pragma once
#include <stdint.h>

#include "encoder/bitstream/slice_prep.h"
#include "encoder/codec/common_controller.h"
#include "encoder/dpb/hevc_dpb.h"
#include "encoder/hevc/hevc_pipe_start.h"
#include "encoder/hevc/hevc_rps.h"
#include "encoder/hevc/hevc_stream_values.h"
#include "encoder/ratecontrol/rc_records.h"

struct sCOrvoTranscodeDoneInternal;

// One parameter-set NAL unit range to hand to the host: the record's
// bytes and its length in bits, with the record's capacity.
struct sOrvoHeaderPart {
    const uint8_t* data;
    uint32_t bits;
    uint32_t capacity;
};

// Copies the parts back to back into the host's header buffer; the
// status the host sees (0xEE0000, 0xEE0003 too small, 0xEE0005 a length
// past its record, 0xEE0001 a buffer that cannot be mapped).
uint32_t OrvoCopyHeaders(uint32_t headerBufAddr, uint32_t headerBufSize, const sOrvoHeaderPart* parts, int count,
                         uint32_t* totalBits);

class CHEVCController : public CORVOCommonController {
public:
    CHEVCController(const char* name, CObject* parent, int priority, unsigned long stack, bool debug);
    ~CHEVCController() override;
    void SetStitchingPtrAndSemas(void* flags, void* semaphores) override;
    void ProcessPipeReset() override;
    void ProcessTranscodeReset() override;
    int ProcessInit(CORVOControllerHevcInitCmd* record) override;
    uint32_t InitEncodingParameters(CORVOControllerHevcInitCmd* record) override;
    int ProcessPipeStart(void* request) override;
    int ProcessLRMEStart(void* request) override;
    void ProcessLRMEDone() override;
    int ProcessPipeDone() override;
    int ProcessTranscodeStart(void* request) override;
    int ProcessTranscodeDone(void* argument) override;
    int ProcessRateControlAccumulateBits() override;
    int GetFrameDropStatusFlag() override { return mPipe.frameDropped; }
    int IsDataRateLimitMode() override;
    // The pipe context's picture failed at its start (a refused RPS block).
    bool PipeFailed(uint32_t ctx) const { return !mPipe.ctx[ctx & 1] || mPipe.ctx[ctx & 1]->failed; }
    const sHevcPipeState& PipeState() const { return mPipe; }

    static int32_t g_LastBlkSSDClientID;
    static void* g_LastBlkSSDBuffer;
    uint32_t HeaderBits() const { return mHeaderBits; }
    // The scaling-list data of the PPS record: the controller's matrices.
    void GenerateScalingListDataPPS();
    // The stream's rate controller and frame-type decision from the payload.
    void SetUpRateControl(const uint8_t* videoParams);
    void SetUpFrameType(const uint8_t* videoParams);

private:
    void SetDefaultParameters();
    void ResetPipeStages(bool ownLowRes);
    void ResetLargeIntra();
    void TakeRegions(const uint8_t* cmd);
    void TakePictureOrder(sHevcPipeContext& c, uint8_t* cmd, bool convertedToP);
    void SetUpReferences(const uint8_t* videoParams);
    void TakeReferenceSets(sHevcPipeContext& c, uint32_t lsb);
    void ManageDPB(sHevcPipeContext& c, uint8_t* pic);
    void TakeHostQp(sHevcPipeContext& c);
    void SetUpPipe(const uint8_t* videoParams, const CORVOControllerHevcInitCmd* record);
    void setPipe(uint32_t ctx, uint32_t secondContext);
    void StartMcpus();
    uint32_t SliceRowShift() const;
    uint32_t SliceOfEntry(const sHevcPipeContext& c, uint32_t entry) const;
    void TakeRateControlQp(sHevcPipeContext& c);
    void ChargeTranscodeBits(const sHevcPipeContext& c, const uint8_t* hdr, uint32_t runBytes);
    void HandleDPBForFrameDrop();
    bool WriteCodedDataHeader(const sHevcPipeContext& c, const sCOrvoTranscodeDoneInternal* done, uint32_t bytes);
    uint32_t mClientId = 0;
    sHevcPipeState mPipe{};
    sSlicePrepParams mCommon{};
    sHevcStreamValues mValues{};          // derived at the set-up
    sCRCStatPerFrame mStats{};            // rate control's record of the picture
    sHevcRpsState mRpsState{};           // the reference sets between pictures
    H265VideoEncoderDPB* mDpb = nullptr;  // firmware-managed streams only  // what the slice preparation keeps between pictures
    uint32_t mVerbose = 0;  // the payload's diagnostics word, copied at init
    uint8_t* mVps = nullptr;  // the header records, copied at init
    uint8_t* mSps = nullptr;
    uint8_t* mPps = nullptr;
    uint8_t* mRps = nullptr;
    uint32_t mHeaderBits = 0;
    uint8_t* blkSsdBuffer = nullptr;
    void* stitchingFlags = nullptr;
    void* stitchingSemaphores = nullptr;
};

class CAVCController : public CORVOCommonController {
public:
    CAVCController(const char* name, CObject* parent, int priority, unsigned long stack, bool debug);
    ~CAVCController() override;
    void ProcessPipeReset() override;
    void ProcessTranscodeReset() override;
    int ProcessInit(CORVOControllerHevcInitCmd* record) override;
    uint32_t InitEncodingParameters(CORVOControllerHevcInitCmd* record) override;
    uint32_t HeaderBits() const { return mHeaderBits; }

private:
    void SetDefaultParameters();
    uint32_t mVerbose = 0;
    uint8_t* mSps = nullptr;
    uint8_t* mPps = nullptr;
    uint32_t mHeaderBits = 0;
    uint8_t secondEngine = 0;
    uint8_t largeIntraOnly = 0;
};
