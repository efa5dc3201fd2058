// The pipe's frame statistics between collections: the sub-frames of each
// statistics period weighted by the statistics block's three figures, the
// panel power estimated from the content histogram, and the thirteen
// values the pipe publishes on the host's reporting channels.
#pragma once
#include <stdint.h>

namespace GLB {

class FrameStatistics {
public:
    static constexpr unsigned kValues = 13, kBins = 256;
    static constexpr uint32_t kInitialMark = 0x640000;  // 100.0
    // "GLBFS" then the channel's code, the first character highest.
    static uint64_t channel_id(unsigned index);

    struct Histogram {
        uint32_t counts[kBins][3];
        uint32_t bins;  // at most kBins are read
        uint8_t flag;
    };
    struct Coefficients {
        double r[kBins], g[kBins], b[kBins];
        double scale;
    };

    // The statistics block's histogram record (version 1: its bins' three
    // counts from byte 4, the bin count at 3076, the flag at 3080); at most
    // kBins are taken. False for another version.
    static bool read_histogram(const uint8_t* record, Histogram* out);

    // Ends the period at `now`, or restarts it there when a restart was asked.
    void mark_period(uint64_t now);
    void skip_next_mark() { __atomic_store_n(&periodSkip_, 1, __ATOMIC_RELEASE); }
    // The timings start at `now`: no sub-frame elapsed before, so a period
    // not yet ended begins there.
    void timings_started(uint64_t now) {
        if (!periodPending_) periodStart_ = now;
    }
    // Counts the ended period's sub-frames of `subframe` ticks each, weighted
    // by the block's figures; false when no period was waiting.
    bool count_period(uint64_t subframe, const uint32_t samples[3]);
    // Evaluates a histogram once per frame; true when the estimate changed.
    // A histogram whose flag changed needs the coefficients rebuilt first.
    bool estimate_power(const Histogram& h, uint32_t frame, const Coefficients& c);
    // The values of 4-6 after an estimate.
    void record_estimate();
    void set_host_values(uint64_t v7, uint64_t v9, uint64_t v10, uint64_t v11, uint64_t v12);
    bool histogram_flag_changed(const Histogram& h) const { return h.flag != histFlag_; }

    uint64_t value(unsigned index) const { return index < kValues ? report_[index] : 0; }
    double power_estimate() const { return powerEstimate_; }
    uint32_t period_value() const { return periodValue_; }

private:
    uint64_t periodStart_ = 0, periodEnd_ = 0;
    bool periodPending_ = false;
    uint32_t periodSkip_ = 0;
    uint32_t markValue_ = kInitialMark, periodValue_ = 0;
    uint32_t lastFrame_ = ~0u;
    bool histFlag_ = false;
    double powerEstimate_ = 0;
    uint64_t report_[kValues] = {};
};

}  // namespace GLB
