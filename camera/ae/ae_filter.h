// CAECorvane: the exposure filter, the least form: per channel one core
// (CAEChannel) run on the filter's task for every statistics message on
// input 0 ("Stat2AE" or "Algo2AE": the statistics record, then the frame's
// metadata buffer); the result goes to image capture on "AE2IC" (output 0)
// in a buffer of the channel's pool. The controller's exposure boundaries
// (configuration selection) replace the simulated sensor's mode; its
// other facades and set-up requests are still only noted (CAEBase).
//
// The object the image flow holds keeps the flow's bookkeeping and hands
// every bind, channel start and stop to its task, CAEFilterTask.
#pragma once
#include <stdint.h>

#include <atomic>

#include "camera/ae/ae_channel.h"
#include "camera/flow/standins/flow_filters.h"
#include "framework/active/io_object.h"

class CAEFilterTask : public CMultiFilter {
public:
    static constexpr uint32_t kChannels = 6, kInputs = 5, kStackWords = 4096;
    static constexpr unsigned long kInStats = 0, kOutIC = 0;
    static constexpr uint32_t kPostWaitUs = 10000;

    CAEFilterTask(const char* name, CObject* parent, int priority);
    ~CAEFilterTask() override;
    CAEChannel* Channel(uint64_t ch) const { return ch < kChannels ? mChannels[ch] : nullptr; }
    uint32_t Posted(uint64_t ch) const { return ch < kChannels ? mPosted[ch] : 0; }
    uint32_t Dropped(uint64_t ch) const { return ch < kChannels ? mDropped[ch] : 0; }

    // The channel's reset on the task: full (the filter's reset command) or
    // the per-stream one (the channel's clean-up).
    static constexpr int32_t kCmdReset = 1, kCmdEITSet = 2, kCmdEITUpdate = 3, kCmdTableSet = 4, kCmdTableGet = 5;
    int ResetChannel(uint64_t ch, bool full);
    // The controller's exposure boundaries of a context, and the context
    // made current: they replace the simulated sensor's mode, also at a
    // full reset. A record the core refuses changes nothing.
    int EITBoundariesSet(uint64_t ch, uint32_t context, const aecore::sEITParams& p);
    int EITBoundariesUpdate(uint64_t ch, uint32_t context);
    // A typed exposure-gain table into the channel's core; the entries are
    // read on the task while the caller waits. A custom table (type 4) of
    // the host's entries is kept for the channel's full resets; a custom
    // table without entries asks the sensor tuning's, which the host-style
    // stand-in table stands in for.
    int ExpGainTableSet(uint64_t ch, uint32_t type, uint16_t count, const aecore::sCAEExpGainEntry* entries,
                        uint8_t selector);
    // A typed table's count, kind and entries (room for 16) from the core.
    int ExpGainTableGet(uint64_t ch, uint32_t type, uint16_t* count, aecore::sCAEExpGainEntry* entries,
                        uint8_t* kind);

protected:
    void ChannelStarted(unsigned long channel) override;
    int CmdProcessor(unsigned long cmd, unsigned long length, unsigned long sync, void* payload) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;

private:
    CAEChannel* Make(uint64_t ch);
    void Post(uint64_t ch, const ::sAEMetaData& r);
    int SetupCommand(int32_t cmd, const uint8_t* payload, unsigned long length);
    int TableCommand(const uint8_t* payload, unsigned long length);
    int TableQuery(const uint8_t* payload, unsigned long length);
    int CustomTableSetup(uint64_t ch, const aecore::sEITParams& mode);
    struct sGivenMode {
        aecore::sEITParams context[aecore::kConfigurations];
        uint32_t given;  // bit i: context i's record came from the controller
        uint32_t current;
        uint32_t tableCount;  // the host's custom table, 0: none
        aecore::sCAEExpGainEntry table[aecore::kTableEntries];
    };
    sGivenMode mGiven[kChannels] = {};
    std::atomic<int> mEitResult{0};
    CAEChannel* mChannels[kChannels] = {};
    uint32_t mPosted[kChannels] = {};
    uint32_t mDropped[kChannels] = {};
};

class CAECorvane : public CAEBase {
public:
    static constexpr int kDefaultPriority = 40;
    CAECorvane(const char* name, CObject* parent, int priority = kDefaultPriority, int channelHint = 0);
    ~CAECorvane() override;

    int BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) override;
    int BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) override;
    int BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool) override;
    int ChannelStart(unsigned long ch) override;
    int ChannelStop(unsigned long ch, int timeout) override;
    int Reset(uint64_t ch, bool full) override;
    int EITBoundariesSet(uint64_t ch, uint32_t context, const aecore::sEITParams* p, bool wait) override;
    int EITBoundariesUpdate(uint64_t ch, uint32_t context, bool wait) override;
    int ExpGainTableSet(uint64_t ch, uint32_t type, uint16_t count, const aecore::sCAEExpGainEntry* entries,
                        uint8_t selector, bool wait) override;
    int ExpGainTableGet(uint64_t ch, uint32_t type, uint16_t* count, aecore::sCAEExpGainEntry* entries,
                        uint8_t* kind) override;
    CAEFilterTask* Task() const { return mTask; }

private:
    CAEFilterTask* mTask;
};
