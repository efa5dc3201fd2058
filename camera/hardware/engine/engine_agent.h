// The engine agent ("UserAgent"): the image flow's filter for back-end
// work software submits outside algorithm control. Per channel its input 0
// takes back-end buffer sets (strip and tile warps) for the back-end agent
// and its input 1 the host's vision jobs for the vision agent; both
// sub-agents run on tasks of their own and send what they finish to the
// agent's frame output. It also takes a small set of commands: most are
// accepted without effect, the property write carries three debug
// properties, and two reach the back-end agent's strip processing.
//
// CIspEngineAgent is the task with the command facades; CIspEngineAgentRidez
// is the flow's node: it keeps the flow's bindings (CBoundFilter) and
// hands each on to the task (the frame output also to both sub-agents, so
// a sub-agent's frames leave on whatever pipe the flow bound there).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/bindings/bound_filter.h"
#include "framework/active/io_object.h"

class CBuffer;
class CIspEngineAgentBesRidez;
class CIspEngineAgentVisionRidez;
struct sBTRect;
struct sCIspCmdChGeneralProcessCompressConfig;
struct sCIspGeneralProcessGCPrimConf_VadoruResKey;

class CIspEngineAgent : public CMultiFilter {
public:
    enum eCmd : uint32_t {
        kCmdReset = 0,
        kCmdModeSet = 1,
        kCmdOTFOutputEnable = 2,
        kCmdRegSettingsLoad = 3,
        kCmdOutputSizeSet = 4,
        kCmdOutputFormatSet = 5,
        kCmdSubBlockEnable = 6,
        kCmdRegisterBankOpModeSet = 7,
        kCmdScalerCropSet = 8,
        kCmdChromaSampleOffsetSet = 10,
        kCmdZoom1xCropSet = 11,
        kCmdPropertyWrite = 12,
        kCmdVisAlgParamSet = 14,
        kCmdPicTileWarpProcess = 15,
        kCmdScalerSharpnessKnobSet = 16,
        kCmdScalerSharpnessKnobGet = 17,
        kCmdStripFrameCntGet = 18,
        kCmdStripCompressConfigSet = 19,
    };
    // Payload offsets (after the id) of a channel command: the channel, the
    // marker byte, the arguments.
    static constexpr uint32_t kChannelAt = 4, kMarkAt = 12, kArgsAt = 20;
    static constexpr uint32_t kPropDualBank = 0x5201, kPropStats = 0x5202, kPropKeySelfTest = 0x5203;

    CIspEngineAgent(const char* name, CObject* parent, int priority, unsigned long channels, unsigned long inputs,
                    unsigned long outputs, unsigned long pools);

    // Each posts one command and waits until the agent takes it: 0 once
    // taken, -1 when the post failed (the handler's result stays inside).
    virtual int OutputSizeSet(uint64_t ch, uint16_t width, uint16_t height, uint16_t third, uint32_t output);
    virtual int RegisterBankOpModeSet(uint64_t ch, uint32_t mode);
    virtual int ScalerCropSet(uint64_t ch, const sBTRect* rect, uint32_t output);
    virtual int ChromaSampleOffsetSet(uint64_t ch, uint8_t x, uint8_t y, uint32_t output);
    virtual int Zoom1xCropSet(uint64_t ch, const sBTRect* rect, uint8_t flag);
    virtual int VisAlgParamSet(uint64_t ch, int32_t a, int32_t b, int32_t c, float x);
    virtual int ScalerSharpnessKnobSet(uint64_t ch, uint8_t knob);
    // No handler answers it: the reply byte is 0.
    virtual int ScalerSharpnessKnobGet(uint64_t ch, uint8_t* knob);
    virtual int StripProcessingFrameCntGet(uint32_t* count);
    // The host's message: `length` bytes from `config` must hold the whole
    // configuration, or nothing is posted (-1).
    virtual int StripProcessingCompressConfigSet(const sCIspCmdChGeneralProcessCompressConfig* config, uint32_t length);
    virtual void Spare() {}
    int PropertyWrite(uint64_t ch, uint32_t property, uint32_t value);

protected:
    // Posts command `id` of `size` bytes (id included); the reply comes
    // back into `payload` (size - 4 bytes after the id).
    int post(uint32_t id, void* payload, size_t size);
    static void channelArgs(uint8_t* payload, uint64_t ch);
};

// This generation's agent task: 2 inputs and 3 outputs per channel (frame
// output, back-end agent, vision agent), 1 pool.
class CIspEngineAgentTaskRidez : public CIspEngineAgent {
public:
    static constexpr unsigned long kInputs = 2, kOutputs = 3, kStackWords = 16384, kSubPipeDepth = 4;

    CIspEngineAgentTaskRidez(const char* name, CObject* parent, int priority, unsigned long records,
                             unsigned long channels);
    ~CIspEngineAgentTaskRidez() override;

    // Binds the frame output of both sub-agents too.
    int FrameOutputBind(unsigned long ch, CPipe* pipe);
    uint32_t stripProcessingFrameCnt() const;
    int CompressConfigSet(const sCIspCmdChGeneralProcessCompressConfig* config);
    void StatReset();
    void StatInfo() const;
    void SetVisionDualBank(bool on);
    uint32_t Requests() const { return mRequests; }
    CIspEngineAgentBesRidez* Bes() const { return mBes; }
    CIspEngineAgentVisionRidez* Vision() const { return mVision; }

    // From the task that made the agent, once.
    void SubAgentsStart();

protected:
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long id, unsigned long length, unsigned long sync, void* payload) override;

private:
    void propertyWrite(uint32_t property, uint32_t value);
    // engine_agent_selftest.cpp
    void keySelfTest();
    void runKeySelfTest(const sCIspGeneralProcessGCPrimConf_VadoruResKey& c, const uint8_t* entries, uint32_t bytes,
                        const void* files);

    volatile unsigned long* mSem = nullptr;
    bool mSignal = false, mSpawned = false;
    uint32_t mRequests = 0;
    uint64_t mFirst = 0, mLast = 0;
    CPipe** mBesPipes = nullptr;
    CPipe** mVisionPipes = nullptr;
    CIspEngineAgentBesRidez* mBes = nullptr;
    CIspEngineAgentVisionRidez* mVision = nullptr;
    unsigned long mChannels = 0;
    bool mBuilt = false;
};

class CIspEngineAgentRidez : public CBoundFilter {
public:
    CIspEngineAgentRidez(const char* name, CObject* parent, int priority, unsigned long records,
                         unsigned long channels);
    ~CIspEngineAgentRidez() override;
    using CBoundFilter::BindBufferPool;
    using CBoundFilter::BindInput;
    using CBoundFilter::BindOutput;
    int BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) override;
    int BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) override;
    int BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool) override;
    int ChannelStart(unsigned long ch) override;
    int ChannelStop(unsigned long ch, int timeout) override;
    int PropertyWrite(uint64_t ch, uint32_t property, uint32_t value) {
        return mTask ? mTask->PropertyWrite(ch, property, value) : -1;
    }
    CIspEngineAgentTaskRidez* Agent() const { return mTask; }

private:
    CIspEngineAgentTaskRidez* mTask = nullptr;
    unsigned long mChannels;
};
