// CORVOCommonController: what both codec controllers share. Each stage
// request runs in the caller's task when its wait argument is negative
// (the flow controller's always is) and is otherwise posted to the
// controller's own task; the chip reset pulse and the stop bits.
#pragma once
#include <stdint.h>

#include "encoder/codec/frame_type.h"
#include "encoder/flow/filter_base.h"

class CRateControl;

// The running task's id, for the traces.
long OrvoTaskId();

// The argument record of an init, in the caller's task or posted.
struct CORVOControllerHevcInitCmd {
    uint64_t reserved;
    void* videoParams;
    void* mcpuController;
    uint32_t clientId;
    uint32_t status;
    uint8_t flagA, flagB, flagC;
    uint32_t payloadBytes;  // bytes of the payload the host sent
};

class CORVOCommonController : public CORVOControllerBase {
public:
    CORVOCommonController(const char* name, CObject* parent, int priority, unsigned long stack, bool debug);
    ~CORVOCommonController() override;

    using CORVOControllerBase::Stop;
    int Reset(int wait) override;
    int Init(uint32_t codec, sCOrvoInitCmdInternalParams params, int wait, unsigned* status) override;
    int Stop(int which) override;
    int StartLRME(sCmdInformation* info, int wait) override;
    int StartPipe(sCmdInformation* info, int wait) override;
    int StartTranscode(sCmdInformation* info, int wait) override;
    int LRMEDone(sCmdInformation* info, int wait) override;
    int PipeDone(sCmdInformation* info, int wait) override;
    int TranscodeDone(sCOrvoTranscodeDoneInternal* done, int wait) override;
    int TranscodeError(int wait) override;
    int RateControlAccumulateBits(int wait) override;
    int GetFrameDropStatus() override { return GetFrameDropStatusFlag(); }
    int GetDataRateLimitModeFlag() override { return IsDataRateLimitMode(); }
    int GetFrameType(void* frameInfo, void* rcUpdate, unsigned* lowDelay, unsigned short* temporalId,
                     unsigned short* layerId, unsigned* lastP) override;
    void ConfigOptionsSet(unsigned a, unsigned b) override {
        mOptions[0] = a;
        mOptions[1] = b;
    }
    int CmdProcessor(unsigned long id, unsigned long length, unsigned long sync, void* argument) override;

    // The stages each codec implements.
    virtual void ProcessLRMEDone() {}                                          // 43
    virtual void ProcessPipeReset() {}                                         // 44
    virtual void ProcessTranscodeReset() = 0;                                  // 45
    virtual int ProcessInit(CORVOControllerHevcInitCmd* record) = 0;           // 46
    virtual int ProcessLRMEStart(void*) { return 0; }                          // 47
    virtual int ProcessPipeStart(void*) { return 0; }                          // 48
    virtual int ProcessTranscodeStart(void*) { return 0; }                     // 49
    virtual int ProcessPipeDone() { return 0; }                                // 50
    virtual int ProcessTranscodeDone(void*) { return 0; }                      // 51
    virtual uint32_t InitEncodingParameters(CORVOControllerHevcInitCmd*) = 0;  // 52
    virtual int ProcessRateControlAccumulateBits() { return 0; }               // 53
    virtual int GetFrameDropStatusFlag() { return 0; }                         // 54
    virtual int IsDataRateLimitMode() { return 0; }                            // 55

    static constexpr uint32_t kBlockReset = 0x1050000, kPipeStop = 0x1110130, kPipeStop2 = 0x111012C;
    uint32_t Option(int i) const { return mOptions[i & 1]; }
    const AdaptiveB& AdaptiveBFrames() const { return mAdaptiveB; }
    const CRateControl* RateController() const { return mRateControl; }

protected:
    void ProcessChipReset();
    const char* TraceName() const { return mAvc ? "CAVCommonController" : "CORVOCommonController"; }
    bool mAvc = false;
    uint8_t defaultsSet = 0;
    void* mcpuController = nullptr;
    // Made at the first set-up and kept: rate control (when the stream
    // runs it) and the frame-type decision with its adaptive B count.
    CRateControl* mRateControl = nullptr;
    CFrameType* mFrameType = nullptr;
    AdaptiveB mAdaptiveB;

private:
    int Post(uint32_t id, const void* argument, uint32_t bytes, int wait, void* reply = nullptr);
    uint32_t mOptions[2] = {};
    uint32_t mMessageCount = 0;  // the posted commands' sequence numbers
};
