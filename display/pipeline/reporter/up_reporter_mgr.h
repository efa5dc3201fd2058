// The pipeline's statistics for the host: a simple reporter of 13 values
// and two histograms of how many frame periods separate consecutive swaps
// and scan-outs, each registered with the kernel's I/O reporting as an
// 11-element array. The kernel cannot forget a group, so a registered
// histogram keeps one reference for it and outlives its manager.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/byte_window.h"
#include "display/framebuffer/object/heap_object.h"
#include "display/framebuffer/object/ref_counted.h"

namespace GLB {

class HistogramReporter : public RefCounted {
public:
    static constexpr uint32_t kBuckets = 11;
    // Null when its counters cannot be allocated.
    static HistogramReporter* create();
    uint32_t getType() const override { return fourcc("HIRE"); }
    void free() override;
    uint64_t bucket(uint32_t index) const { return index < count_ ? counters_[index] : 0; }
    void count(uint32_t index) {
        if (index < count_) __atomic_add_fetch(&counters_[index], 1, __ATOMIC_RELAXED);
    }
    void clear();

private:
    uint32_t count_ = 0;
    uint64_t* counters_ = nullptr;
};

struct HistogramRecord {
    HistogramReporter* histogram;
    uint64_t previous;
    bool started;
};

class UPReporterMgr : public HeapObject {
public:
    static constexpr uint32_t kSimpleChannels = 13;
    // The channels' ids, in the order report_simple_value takes the values.
    static const uint64_t kSimpleChannelIds[kSimpleChannels];
    static constexpr uint64_t kSwapChannel = 0x474C4253574150ull, kScanoutChannel = 0x474C425343414Eull;
    // The simple reporter's group: its channels' common prefix.
    static constexpr uint64_t kSimpleGroup = 0x474C420000ull;

    // `framePeriod` in the time unit of the times given to tally.
    explicit UPReporterMgr(uint64_t framePeriod) : framePeriod_(framePeriod) {}
    ~UPReporterMgr();
    UPReporterMgr(const UPReporterMgr&) = delete;
    UPReporterMgr& operator=(const UPReporterMgr&) = delete;

    // The simple reporter and the "swap" and "scanout" histograms; false,
    // logged, when any of them fails.
    bool init();
    bool init_simple();
    bool init_hist(HistogramRecord& record, uint64_t channelId, const char* group);
    // The interval since the record's previous event, in whole frame
    // periods rounded to nearest, counted in bucket n - 1 (0 to 10).
    void tally(HistogramRecord& record, uint64_t now);
    // The 13 values into the simple reporter's channels.
    static void report_simple_value(UPReporterMgr* manager, const uint64_t values[kSimpleChannels]);

    HistogramRecord& swaps() { return swap_; }
    HistogramRecord& scanouts() { return scanout_; }
    SimpleReporter* simple() const { return simple_; }
    uint64_t framePeriod() const { return framePeriod_; }

private:
    SimpleReporter* simple_ = nullptr;
    HistogramRecord swap_ = {}, scanout_ = {};
    uint64_t framePeriod_ = 0;
};

}  // namespace GLB
