// The pipe's frame statistics: the statistics block's interrupt ends a
// period; a job on "glb_cdfd" counts its sub-frames, estimates the panel
// power from the frame's histogram and publishes the thirteen values.
#include <math.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/reporter/up_reporter_mgr.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

using namespace GLB;

namespace {

// Runs one statistics job at a time, guarded by statisticsBusy_. statistics_requested reads the
// frame number and request_statistics claims the flag and queues statistics_job, which has
// get_subframe_count read the block, update statistics_, publish and clear the flag.
// wait_statistics polls the same flag. build_lut256 makes the per-bin weights that the power
// estimate needs, and is run again when the histogram's flag changes. Requests are dropped until
// make_statistics_scheduler has succeeded.
constexpr uint32_t kTraceRequest = 0x31800368, kTraceWait = 0x31800374, kTraceMark = 0x3180036C;
constexpr uint32_t kTraceJobStart = 0x31800365, kTraceJobEnd = 0x31800366;
constexpr uint32_t kStatisticsDone = 0xFFF80, kFrameCount = 0x46034;
// The driver's own priority (16), not one below it: a job that waits behind
// the driver lets a second frame end before it runs, and that frame's
// estimate is lost.
constexpr uint32_t kCdfdPriority = 16;

// The sRGB curve back to linear light, with its straight part near black: bin 128 of 255, about
// 0.502, decodes to about 0.216.
double srgb_decode(double x) { return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4); }

}  // namespace

// Null gains keep those of the last call, so the curve can change alone. An entry is the channel's
// gain times the bin's level: gain 2 with linear input puts 0.4 in bin 51.
void UPPipeLyx_Vardon::build_lut256(const float* gains, bool linear) {
    if (gains)
        for (unsigned c = 0; c < 3; ++c) lutGains_[c] = gains[c];
    double* tables[3] = {coefficients_.r, coefficients_.g, coefficients_.b};
    for (unsigned i = 0; i < FrameStatistics::kBins; ++i) {
        const double x = i / 255.0, v = linear ? x : srgb_decode(x);
        for (unsigned c = 0; c < 3; ++c) tables[c][i] = lutGains_[c] * v;
    }
    // The owner's display size, or before the pipe has an owner (at boot)
    // the size the owner will take from the pipe.
    uint32_t w = owner_ ? owner_->display_width() : 0, h = owner_ ? owner_->display_height() : 0;
    if (!w || !h) active_size(&w, &h);
    // Widened before the multiplication so that the product cannot wrap at 32 bits. An unknown
    // size gives a scale of 0 instead of a division by zero.
    const uint64_t pixels = uint64_t(w) * h;
    coefficients_.scale = pixels ? 1.0 / double(pixels) : 0;
    lutLinear_ = linear;
}

// Can be called again: a scheduler that exists is kept.
bool UPPipeLyx_Vardon::make_statistics_scheduler() {
    if (cdfdScheduler_) return true;
    cdfdScheduler_ = UPAsynchronousScheduler::create(this, "glb_cdfd", 0, kCdfdPriority);
    if (!cdfdScheduler_) GLB_LOG("%s : Couldnt get the asyncronous scheduler for reporting cdfd stats\n", "init");
    return cdfdScheduler_ != nullptr;
}

void UPPipeLyx_Vardon::request_statistics(CorvaneRegisterStream* stream, bool readSamples, uint32_t frame) {
    if (!cdfdScheduler_) return;
    // Sets the flag and reads its old value in one step, so of two callers at once a single one
    // goes on. A request that finds a job pending is dropped, not queued behind it.
    if (__atomic_fetch_or(&statisticsBusy_, 1u, __ATOMIC_ACQ_REL) & 1) return;
    _ziv_ktr_record(kTraceRequest, 1, frame);
    UPAsynchronousScheduler::ArgumentID id = 0;
    // Arguments travel as 64-bit numbers, so the pipe and the stream must stay alive until the job
    // has run. A nonzero result means no job will come to clear the flag, hence the store below.
    if (cdfdScheduler_->createArgumentEntry(statistics_job, &id, uint64_t(uintptr_t(this)), uint64_t(uintptr_t(stream)),
                                            frame, readSamples ? 1 : 0)) {
        __atomic_store_n(&statisticsBusy_, 0u, __ATOMIC_RELEASE);  // nothing queued: the next may ask again
    }
}

// Must not be called from the job itself, which clears the flag at its end: the loop would then
// not finish. The acquire load pairs with the job's release store, so its results are visible on
// return.
void UPPipeLyx_Vardon::wait_statistics() {
    while (__atomic_load_n(&statisticsBusy_, __ATOMIC_ACQUIRE)) {
        _ziv_ktr_record(kTraceWait, 0);
        QumbSleepMilliseconds(1);
    }
}

void UPPipeLyx_Vardon::mark_statistics_period() {
    _ziv_ktr_record(kTraceMark, 0);
    statistics_.mark_period(QumbAbsoluteTicks());
}

// Publishes at once instead of leaving the new values to the next job.
void UPPipeLyx_Vardon::set_report_values(uint64_t v7, uint64_t v9, uint64_t v10, uint64_t v11, uint64_t v12) {
    statistics_.set_host_values(v7, v9, v10, v11, v12);
    publish_statistics();
}

void UPPipeLyx_Vardon::statistics_ready() { mark_statistics_period(); }

void UPPipeLyx_Vardon::statistics_requested() {
    if (!stream_) return;
    // The frame number is the register's upper half: 0x00120003 gives 18.
    request_statistics(stream_, true, stream_->read(kFrameCount) >> 16);
}

void UPPipeLyx_Vardon::statistics_job(uint64_t pipe, uint64_t stream, uint64_t frame, uint64_t readSamples) {
    auto* self = reinterpret_cast<UPPipeLyx_Vardon*>(uintptr_t(pipe));
    self->get_subframe_count(reinterpret_cast<CorvaneRegisterStream*>(uintptr_t(stream)), uint32_t(frame),
                             readSamples != 0);
}

// False without a block, when the block cannot be read or when the record cannot be decoded. The
// raw record passes through histogramRecord_, a shared buffer that the one-job rule keeps to one
// user.
bool UPPipeLyx_Vardon::read_histogram(CorvaneRegisterStream* stream, FrameStatistics::Histogram* out) {
    UPBlock_Stats_v1* block = stats_block();
    if (!block || block->get_histogram(stream, histogramRecord_) != kSuccess) return false;
    return FrameStatistics::read_histogram(histogramRecord_, out);
}

void UPPipeLyx_Vardon::get_subframe_count(CorvaneRegisterStream* stream, uint32_t frame, bool readSamples) {
    _ziv_ktr_record(kTraceJobStart, 0);
    if (stream && owner_ && owner_->pipe_powered()) {
        uint32_t samples[3] = {};
        if (readSamples)
            if (UPBlock_Stats_v1* block = stats_block())
                block->get_stats(stream, &samples[0], &samples[1], &samples[2]);
        // The three samples are counted as zeros when they were not asked for or there is no
        // statistics block.
        statistics_.count_period(m3Timing_.subframeDuration, samples);
        if (readSamples && read_histogram(stream, &histogram_)) {
            // The tables must match the histogram's flag before the estimate below uses them, so a
            // change rebuilds them first, with the gains kept.
            if (statistics_.histogram_flag_changed(histogram_)) build_lut256(nullptr, histogram_.flag != 0);
            statistics_.estimate_power(histogram_, frame, coefficients_);
        }
        // Recording and publishing go on even when no histogram could be read.
        statistics_.record_estimate();
        publish_statistics();
        write(stream, kStatisticsDone, 1);
        ++statisticsJobs_;
    }
    _ziv_ktr_record(kTraceJobEnd, 0);
    // Reached on the path that skipped the work too. Were the flag left set, wait_statistics would
    // not return and later requests would be dropped.
    __atomic_store_n(&statisticsBusy_, 0u, __ATOMIC_RELEASE);
}

void UPPipeLyx_Vardon::publish_statistics() {
    if (!owner_) return;
    uint64_t values[FrameStatistics::kValues];
    for (unsigned i = 0; i < FrameStatistics::kValues; ++i) values[i] = statistics_.value(i);
    UPReporterMgr::report_simple_value(owner_->stats(), values);
}
