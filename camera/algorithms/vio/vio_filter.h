// CVioProcRidez "Vio": per frame of a channel that asks for it, the host's
// list of keypoint operations (resource-key operations of the engine) on
// one level of the frame's pyramid, into one output buffer a frame: the
// fixed header, the operations' results (the blob), the reserve area and
// a copy of the input plane. The host gives the operation and action
// lists (checked whole before they are taken), the areas' sizes and two
// run-time parameters; the operations are made once and re-initialised
// from the list each frame, and run one after another, each waited for.
//
// Commands (opcode 0 a list, 1 the run-time parameters, 2 a property)
// are posted to the task and waited for without limit; the sizes and the
// enables are set directly by the controller. The engine resources come
// with the first enabled output and go with the last.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/vio/vio_config.h"
#include "framework/active/io_object.h"

class CBuffer;
class CIspOperationResKeyRidez;
class CIspOperationRuntimeResourceRidez;
struct _ruz_mutex;

class CVioProc : public CMultiFilter {
public:
    CVioProc(const char* name, CObject* parent, int priority, uint32_t unused, unsigned long channels,
             unsigned long inputs, unsigned long outputs, unsigned long pools);
    ~CVioProc() override;
    // The output's enable flag of a channel.
    virtual uint32_t EnableWord(uint64_t channel) const = 0;

    // The facade: each runs on the task; its result.
    int SetConfig(uint64_t channel, uint32_t type, const uint8_t* data, uint32_t size);
    int SetParameters(uint64_t channel, uint32_t frameRate, uint32_t thresh);
    int PropertyWrite(uint64_t channel, uint32_t id, uint32_t value);

protected:
    // Opcode 3 is the filter's own: the engine resources up or down.
    enum eOpcode : uint32_t { kOpConfig = 0, kOpParameters = 1, kOpProperty = 2, kOpResources = 3 };
    struct sPayload {
        uint64_t channel;
        uint32_t type, size, a, b;
        const uint8_t* data;
        int32_t result;
    };
    int Post(uint32_t opcode, const sPayload& p);
    _ruz_mutex* mLock = nullptr;
    uint32_t mSequence = 0, mUnused;
};

class CVioProcRidez : public CVioProc {
public:
    static constexpr unsigned long kStackWords = 16384;
    static constexpr uint32_t kPoolSlots = 257;

    CVioProcRidez(const char* name, CObject* parent, int priority, uint32_t unused, unsigned long channels);
    ~CVioProcRidez() override;
    using CObject::Info;
    void Info() const override;

    uint32_t EnableWord(uint64_t ch) const override { return ch < vio::kOutputs ? mEnables.enable[ch] : 0; }
    int SetBlobSize(uint64_t ch, uint32_t size);
    int SetReserveSize(uint64_t ch, uint32_t reserve, uint32_t dump);
    uint32_t GetOutputSize(uint64_t ch);
    int SetEnable(uint64_t ch, uint32_t value);

    void Started() override { FilterStarted(); }
    void Stopped() override { FilterStopped(); }
    virtual void FilterStarted() {}
    virtual void FilterStopped() {}
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long id, unsigned long length, unsigned long room, void* payload) override;
    int SignalProcessor(volatile unsigned long*) override { return 0; }

    // ---- what tests read ----
    bool Initialised() const { return mResources; }
    const vio::sOutputSizes& Sizes(uint32_t ch) const { return mOut[ch < vio::kOutputs ? ch : 0].sizes; }
    const vio::CVioLists& Lists(uint32_t ch) const { return mOut[ch < vio::kOutputs ? ch : 0].lists; }
    int32_t FrameRate(uint32_t ch) const { return mOut[ch < vio::kOutputs ? ch : 0].frameRate; }
    int32_t Thresh(uint32_t ch) const { return mOut[ch < vio::kOutputs ? ch : 0].thresh; }
    uint32_t Frames() const { return mFrames; }
    uint32_t Runs() const { return mRuns; }

private:
    struct sOutput {
        vio::CVioLists lists;
        vio::sOutputSizes sizes;
        int32_t frameRate = -1, thresh = -1;
    };
    bool Error() const;
    void PostInit();
    void PostDeInit();
    void Release(unsigned long count, CBuffer** buffers);
    bool UpdateGlobalOps(uint32_t ch);
    CIspOperationResKeyRidez* LocalOp(uint32_t ch, uint32_t index);
    bool RunActions(uint32_t ch, const CBuffer& input, uint32_t level, uint8_t* out, uint32_t outBytes);

    sOutput mOut[vio::kOutputs];
    vio::sEnables mEnables;
    bool mResources = false;  // the task's: the engine resources are up
    CIspOperationRuntimeResourceRidez* mRt[2] = {};
    CIspOperationResKeyRidez* mGlobal[kPoolSlots] = {};
    CIspOperationResKeyRidez* mLocal[kPoolSlots] = {};
    bool mPrepared[kPoolSlots] = {};
    uint32_t* mGl = nullptr;                        // 512 slots of PIO memory
    uint32_t* mPmem = nullptr;                      // 3 slots, kept as the layout has them
    uint32_t mPio = 0;                              // one slot's bytes
    uint8_t mEntry[vio::kOpEntryBytes + 256] = {};  // an entry with its override
    uint32_t mFrames = 0, mRuns = 0;
    // In time-code units: the first frame's arrival, the last one's end and
    // the three stages' totals.
    unsigned long long mFirstTime = 0, mLastTime = 0, mPrepTime = 0, mOpsTime = 0, mOutTime = 0;
};
