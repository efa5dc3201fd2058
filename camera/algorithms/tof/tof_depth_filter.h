// CDepthProcTof "DepthProcTof": turns the time-of-flight camera's point
// clouds into focus aids. Per enabled channel and cloud it publishes a
// depth record (three regions' target depths, the autofocus region split
// into a near and a far part, channel 0's smoothing) to the depth
// service; it can forward each cloud (channel 0's output 1), and it turns
// a frame's phase-detection spots into one verdict for the lens
// controller (output 0).
//
// Pins of channel c: input 0 configuration records (156 bytes), input 1
// spot records (data messages, 88 bytes); output 0 the lens controller,
// output 1 of channel 0 the forwarded clouds with pool 1 of channel 0.
// The clouds arrive in a dynamic pool bound on an even pool pin: its
// buffer-ready callback puts them into a 16-entry FIFO on the pool owner's
// thread and wakes the task, which processes them. Commands (properties
// 1635 select a tuning parameter, 1636 set it) are posted under the
// base's lock and waited for without limit.
#pragma once
#include <stdint.h>

#include "camera/algorithms/tof/tof_depth.h"
#include "camera/foundation/records/tof_focus_depth.h"
#include "camera/foundation/records/tof_records.h"
#include "framework/active/io_object.h"

class CBuffer;
class CBufferPool;
class CBufferPoolDynamic;
class CFifo;
struct _ruz_mutex;

class CDepthProcBase : public CMultiFilter {
public:
    CDepthProcBase(const char* name, CObject* parent, int priority, unsigned long channels);
    ~CDepthProcBase() override;
    // 0 once run (and for a read the value), -1 refused.
    virtual int PropertyWrite(uint32_t property, uint32_t value, uint64_t channel);
    virtual int PropertyRead(uint32_t property, uint64_t channel, uint32_t* value);

protected:
    // kCmdInject is the filter's own: its task processes the injected cloud.
    enum eCommand : uint32_t { kCmdWrite = 0, kCmdRead = 1, kCmdInject = 2 };
    int Post(uint32_t id, uint32_t property, uint32_t value, uint64_t channel, uint32_t* answer);
    // As Post, the caller holding the lock.
    int Send(uint32_t id, uint32_t property, uint32_t value, uint64_t channel, uint32_t* answer);
    _ruz_mutex* mLock = nullptr;
    uint32_t mSequence = 0;
};

class CDepthProcTof : public CDepthProcBase {
public:
    static constexpr uint32_t kPropSelect = 1635, kPropValue = 1636, kNoParam = 0x7FFFFFFE, kParams = 5;
    static constexpr unsigned long kStackWords = 4096, kFifoEntries = 16;
    static constexpr uint8_t kVerdictKind = 0x60;

    CDepthProcTof(const char* name, CObject* parent, int priority, unsigned long channels);
    ~CDepthProcTof() override;
    using CObject::Info;
    void Info() const override;

    int BufferPool(unsigned long index, CBufferPool* pool) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;
    int CmdProcessor(unsigned long id, unsigned long length, unsigned long room, void* payload) override;
    // All four 0: the help; a 0 and d 1: a cloud read from the host's
    // "pointCloudData.bin" (into host-shared memory) processed as a
    // captured one, on the filter's task like every cloud; 0 done, 1 not
    // (no back channel, or one switched off: nothing is read).
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;

    // The pool callback (any thread).
    static void DataBuffRecieved(void* self, CBuffer* buffer);
    int DataBuffFifoDrain();
    void DepthPointCloudProcess(const tof::sCIspTofDepthPointCloud& cloud);
    void PDAFSpotRoiDataProcess(uint32_t ch, const uint8_t* spots, unsigned long length);
    int TuningParamSelect(uint32_t index);
    int TuningParamValueSet(uint32_t value);
    void ResetDepthProcParamsState();

    // ---- what tests read ----
    const tof::sDepthRecord& LastRecord(uint32_t ch) const { return mPublished[ch < tof::kChannels ? ch : 0]; }
    uint32_t Processed() const { return mProcessed; }
    // The thread that processed the last cloud.
    uint32_t ProcessedOn() const { return mProcessedOn; }
    const tof::sChannelConfig& Config(uint32_t ch) const { return mConfig[ch < tof::kChannels ? ch : 0]; }
    float Param(uint32_t i) const { return i < kParams ? mParam[i] : 0; }
    unsigned long Queued() const;

private:
    void FocusDepthKeep(const tof::sCIspTofDepthPointCloud& cloud);
    void Forward(const tof::sCIspTofDepthPointCloud& cloud);
    void ChannelRecord(uint32_t ch, const tof::sCIspTofDepthPointCloud& cloud, uint32_t width, uint32_t height);
    tof::sDepthResult Region(uint32_t ch, const tof::sCIspTofDepthPointCloud& cloud, const tof::sBounds& b,
                             float minRatio, uint32_t kind, const tof::sWindow& region, float secondMean);
    tof::sDepthResult PartitionedRegion(uint32_t ch, const tof::sCIspTofDepthPointCloud& cloud, const tof::sBounds& b,
                                        float minRatio, uint32_t kind, const tof::sWindow& region, float secondMean,
                                        tof::sPartition* partition);
    void ModeSpan(uint32_t ch, const tof::sCIspTofDepthPointCloud& cloud, uint32_t W, uint32_t H, uint32_t last,
                  uint32_t kind, float minRatio, bool temporal, float secondMean, tof::sDepthResult* out);
    void ModeExpand(uint32_t ch, const tof::sCIspTofDepthPointCloud& cloud, uint32_t W, uint32_t H, float secondMean,
                    tof::sDepthResult* out);
    bool Error() const;

    // The centre windows' fractions of the cloud.
    float mLargeX = 0.55f, mLargeY = 0.44f, mSmallX = 0.2f, mSmallY = 0.25f;
    _ruz_mutex* mFifoLock = nullptr;
    CFifo* mFifo = nullptr;
    volatile unsigned long* mFifoSem = nullptr;
    volatile unsigned long* mSems[1] = {};
    CBufferPoolDynamic* mCloudPool = nullptr;
    tof::sHistogram* mHistogram = nullptr;
    tof::sPartitionParts* mParts = nullptr;
    tof::sCIspTofDepthPointCloud* mInjected = nullptr;
    tof::sChannelConfig mConfig[tof::kChannels] = {};
    uint32_t mSelected = kNoParam;
    float mParam[kParams] = {};
    tof::sTemporalFilter mTemporal = {};
    uint8_t mPublishedFlag = 0;
    tof::sDepthRecord mPublished[tof::kChannels] = {};
    uint32_t mProcessed = 0, mProcessedOn = 0;
    tof::CTofFocusDepth mFocusDepth;
};
