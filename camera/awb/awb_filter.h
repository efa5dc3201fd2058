// CAWBCorvane: the white-balance filter, the least form: per channel one
// core (CAWBChannel) run on the filter's task for every statistics message
// on input 0 ("Stat2AWB" or "Algo2AWB": the statistics record, then the
// frame's metadata buffer); the frame's white-balance record goes, in one
// buffer of the channel's pool, to image capture on "AWB2IC" (output 0)
// and to algorithm control on "AWB2Algo" (output 1). The calibration and
// set-up requests the controller makes are still only noted (CAWBBase).
#pragma once
#include <stdint.h>

#include "camera/awb/awb_channel.h"
#include "camera/flow/standins/flow_filters.h"
#include "framework/active/io_object.h"

class CAWBFilterTask : public CMultiFilter {
public:
    static constexpr uint32_t kChannels = 6, kInputs = 2, kOutputs = 2, kStackWords = 4096;
    static constexpr unsigned long kInStats = 0, kOutIC = 0, kOutAlgo = 1;

    CAWBFilterTask(const char* name, CObject* parent, int priority);
    ~CAWBFilterTask() override;
    CAWBChannel* Channel(uint64_t ch) const { return ch < kChannels ? mChannels[ch] : nullptr; }
    uint32_t Posted(uint64_t ch) const { return ch < kChannels ? mPosted[ch] : 0; }

    // The channel's reset on the task: full (the filter's reset command) or
    // the per-stream one (the channel's clean-up).
    static constexpr int32_t kCmdReset = 1;
    int ResetChannel(uint64_t ch, bool full);

protected:
    void ChannelStarted(unsigned long channel) override;
    int CmdProcessor(unsigned long cmd, unsigned long length, unsigned long sync, void* payload) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;

private:
    CAWBChannel* Make(uint64_t ch);
    void Post(uint64_t ch, const sAWBMetaData& r);
    CAWBChannel* mChannels[kChannels] = {};
    uint32_t mPosted[kChannels] = {};
};

class CAWBCorvane : public CAWBBase {
public:
    static constexpr int kDefaultPriority = 40;
    CAWBCorvane(const char* name, CObject* parent, int priority = kDefaultPriority, int channelHint = 0);
    ~CAWBCorvane() override;

    int BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) override;
    int BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) override;
    int BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool) override;
    int ChannelStart(unsigned long ch) override;
    int ChannelStop(unsigned long ch, int timeout) override;
    int Reset(uint64_t ch, bool full) override;
    CAWBFilterTask* Task() const { return mTask; }

private:
    CAWBFilterTask* mTask;
};
