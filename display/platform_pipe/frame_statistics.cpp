/*
 * Accumulates sub-frame and panel power figures between collections. A mark closes a period, and
 * count_period turns it into sub-frames and adds them to values 0 to 3. A histogram goes from
 * read_histogram through estimate_power to record_estimate, which fills values 4 to 6 from the
 * stored estimate. One period at most waits to be counted, and the host supplies the values
 * set_host_values takes.
 */
#include "display/platform_pipe/frame_statistics.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {
constexpr char kPrefix[] = "GLBFS";
constexpr const char* kCodes[FrameStatistics::kValues] = {"RED", "GRN", "BLC", "FCC", "APL", "APS", "APC",
                                                          "ENG", "IST", "AZL", "NIT", "BLU", "BLF"};
}  // namespace

bool FrameStatistics::read_histogram(const uint8_t* record, Histogram* out) {
    auto le32 = [record](uint32_t at) {
        return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
               uint32_t(record[at + 3]) << 24;
    };
    if (!record || !out || le32(0) != 1) return false;
    const uint32_t bins = le32(3076);
    // The counts of 256 bins fill bytes 4 to 3075, so reading more would run into the bin count
    // itself: 300 is cut to 256.
    out->bins = bins < kBins ? bins : kBins;
    for (uint32_t i = 0; i < out->bins; ++i)
        for (uint32_t c = 0; c < 3; ++c) out->counts[i][c] = le32(4 + 12 * i + 4 * c);
    out->flag = record[3080];
    return true;
}

uint64_t FrameStatistics::channel_id(unsigned index) {
    if (index >= kValues) return 0;
    uint64_t id = 0;
    // Index 0 gives "GLBFSRED", 0x474C424653524544.
    for (unsigned i = 0; i < 5; ++i) id = id << 8 | uint8_t(kPrefix[i]);
    for (unsigned i = 0; i < 3; ++i) id = id << 8 | uint8_t(kCodes[index][i]);
    return id;
}

void FrameStatistics::mark_period(uint64_t now) {
    if (__atomic_exchange_n(&periodSkip_, 0, __ATOMIC_ACQ_REL)) {
        periodStart_ = now;
        return;
    }
    // A period still waiting is stretched to the new end, since its start stays put.
    periodEnd_ = now;
    periodValue_ = markValue_;
    periodPending_ = true;
}

bool FrameStatistics::count_period(uint64_t subframe, const uint32_t samples[3]) {
    if (!periodPending_) return false;
    uint64_t count = 0;
    if (periodEnd_ < periodStart_) {
        GLB_LOG("GLB:%s Stats corrupt \n", "get_subframe_count");
    } else if (subframe) {
        const uint64_t span = periodEnd_ - periodStart_;
        // Rounds to the nearest, an exact half going down: with 10-tick sub-frames a span of 26
        // counts 3 and one of 25 counts 2.
        count = span / subframe + (span % subframe > subframe / 2 ? 1 : 0);
    }
    for (unsigned i = 0; i < 3; ++i) report_[i] += count * samples[i];
    report_[3] += count;
    periodPending_ = false;
    // The next period begins where this one ended, even after a reversed span, which counts 0.
    periodStart_ = periodEnd_;
    return true;
}

bool FrameStatistics::estimate_power(const Histogram& h, uint32_t frame, const Coefficients& c) {
    if (frame == lastFrame_) return false;
    // From here histogram_flag_changed answers false for this flag, so ask it before this call.
    histFlag_ = h.flag;
    const uint32_t bins = h.bins < kBins ? h.bins : kBins;
    double sum = 0;
    for (uint32_t i = 0; i < bins; ++i)
        sum += c.r[i] * h.counts[i][0] + c.g[i] * h.counts[i][1] + c.b[i] * h.counts[i][2];
    const double estimate = sum * c.scale;
    const bool changed = estimate != powerEstimate_;
    powerEstimate_ = estimate;
    lastFrame_ = frame;
    return changed;
}

void FrameStatistics::record_estimate() {
    // Cut to the 32-bit range first: a wild estimate cannot overflow the cast.
    double scaled = powerEstimate_ * 1000;
    // Only NaN differs from itself; it would pass both range tests below and reach the cast.
    if (scaled != scaled) scaled = 0;
    scaled = scaled < -2147483648.0 ? -2147483648.0 : scaled > 2147483647.0 ? 2147483647.0 : scaled;
    const int32_t milli = int32_t(scaled);
    report_[4] = uint64_t(int64_t(milli));
    report_[5] += report_[4];
    report_[6] += 1;
}

void FrameStatistics::set_host_values(uint64_t v7, uint64_t v9, uint64_t v10, uint64_t v11, uint64_t v12) {
    report_[7] = v7, report_[9] = v9, report_[10] = v10, report_[11] = v11, report_[12] = v12;
}

}  // namespace GLB
