/*
 * Counts the spacing of display events in histograms and publishes 13 plain values, both fetched
 * by the kernel by index through callbacks. init registers the simple reporter, then the swap and
 * scan-out histograms, stopping at the first failure. After that tally adds to a histogram and
 * report_simple_value overwrites the 13 values. A registered object has two references, the
 * manager's and the kernel's, and the destructor gives back only the first.
 */
#include "display/pipeline/reporter/up_reporter_mgr.h"

#include <string.h>

#include <new>

#include "display/framebuffer/object/glb_log.h"
#include "ziv/ioreport.h"

namespace GLB {

namespace {

// 11 buckets make 11 * 16 + 80 = 256 bytes.
constexpr uint32_t kDescriptorBytes = HistogramReporter::kBuckets * 16 + 80;
constexpr uint32_t kSimpleCategory = 1;

// The context is the pointer handed over at registration, so its type there and in this cast must
// stay the same. An index past the last bucket reads as 0.
uint64_t bucket_of(void* context, uint32_t index) {
    return static_cast<const HistogramReporter*>(context)->bucket(index);
}

// A new histogram registered with the kernel (retained for the caller), or
// null. The kernel cannot forget a group, so its reference is never given
// back: the getter never reads a freed histogram.
HistogramReporter* registered(uint64_t id, const char* group) {
    HistogramReporter* h = HistogramReporter::create();
    if (!h) return nullptr;
    const _ziv_ioreport_group description = {
        id, group, "subframes", kDescriptorBytes, 0, HistogramReporter::kBuckets, ZIV_IOREPORT_KIND_ARRAY};
    ziv_status_t status = ZIV_ioreport_add_array(&description, bucket_of, h);
    if (status != 0) {
        GLB_LOG("GLB: %s: ZIV_io_reporting_register_array_reporter failed with 0x%x\n", "initWith", unsigned(status));
        // The kernel took no reference, so this drops the only one and frees the histogram.
        h->release();
        return nullptr;
    }
    // Taken only after registration succeeded; on the failure path above it would leak the
    // histogram.
    h->retain();  // the kernel's
    return h;
}

uint64_t simple_value_of(void* context, uint32_t index) {
    return static_cast<const SimpleReporter*>(context)->value(index);
}

}  // namespace

// The ids run from kSimpleGroup + 1 to kSimpleGroup + 13. The position in this table ties
// values[i] to its channel, so reordering it changes which value the host sees where.
const uint64_t UPReporterMgr::kSimpleChannelIds[kSimpleChannels] = {
    0x474C420001, 0x474C420002, 0x474C420003, 0x474C420004, 0x474C420005, 0x474C420006, 0x474C420007,
    0x474C420008, 0x474C420009, 0x474C42000A, 0x474C42000B, 0x474C42000C, 0x474C42000D,
};

HistogramReporter* HistogramReporter::create() {
    auto* h = new HistogramReporter();
    h->init();
    // The trailing parentheses zero the counters.
    h->counters_ = new (std::nothrow) uint64_t[kBuckets]();
    if (!h->counters_) {
        h->release();
        return nullptr;
    }
    // Set only once the array exists: bucket and count test the index against count_, so until
    // then they touch no memory.
    h->count_ = kBuckets;
    return h;
}

// Also runs for a histogram whose counters were never allocated, since deleting null does nothing.
// The base's free comes last, when the members are finished with.
void HistogramReporter::free() {
    delete[] counters_;
    counters_ = nullptr;
    count_ = 0;
    RefCounted::free();
}

// Each counter is cleared atomically but the set is not: an event counted meanwhile may survive or
// be lost, depending on its bucket.
void HistogramReporter::clear() {
    for (uint32_t i = 0; i < count_; ++i) __atomic_store_n(&counters_[i], 0, __ATOMIC_RELAXED);
}

// Works after a partial init as well, as whatever was not made is still null.
UPReporterMgr::~UPReporterMgr() {
    if (scanout_.histogram) scanout_.histogram->release();
    if (simple_) simple_->release();
    if (swap_.histogram) swap_.histogram->release();
    scanout_ = swap_ = {};
    simple_ = nullptr;
}

bool UPReporterMgr::init() {
    if (!init_simple()) {
        GLB_LOG("GLB: UPReporterMgr::init_simple failed\n");
        return false;
    }
    if (!init_hist(swap_, kSwapChannel, "swap")) {
        GLB_LOG("GLB: UPReporterMgr::init_hist for user failed\n");
        return false;
    }
    if (!init_hist(scanout_, kScanoutChannel, "scanout")) {
        GLB_LOG("GLB: UPReporterMgr::init_hist for scanout failed\n");
        return false;
    }
    return true;
}

// The 13 values go to the host as one group of the kernel's I/O
// reporting, a value per channel in the channels' order; as with the
// histograms the kernel keeps its reference for good.
bool UPReporterMgr::init_simple() {
    if (simple_) return true;
    simple_ = SimpleReporter::create(kSimpleCategory, 0, "GLB stats");
    // Channels are added before the group is registered, so the kernel's getter never meets a
    // half-filled reporter.
    for (uint64_t id : kSimpleChannelIds)
        if (!simple_->addChannel(id)) {
            GLB_LOG("%s: IOSimpleReporterCustom::addChannel returned 0x%x\n", __func__, kExhausted);
            return false;
        }
    const _ziv_ioreport_group description = {kSimpleGroup,           "GLB stats", "values", 0, 0, kSimpleChannels,
                                             ZIV_IOREPORT_KIND_ARRAY};
    if (ziv_status_t status = ZIV_ioreport_add_array(&description, simple_value_of, simple_)) {
        GLB_LOG("GLB: %s: ZIV_io_reporting_register_array_reporter failed with 0x%x\n", __func__, unsigned(status));
        return false;
    }
    // Only on success, as with the histograms; the reporter then has two references.
    simple_->retain();  // the kernel's
    return true;
}

bool UPReporterMgr::init_hist(HistogramRecord& record, uint64_t channelId, const char* group) {
    if (record.histogram) record.histogram->release();
    // Clears started too, so the first tally on the new histogram only records its time.
    record = {};
    record.histogram = registered(channelId, group);
    if (!record.histogram) {
        GLB_LOG("GLB %s: can't allocate IOHistogramReporter\n", __func__);
        return false;
    }
    return true;
}

// Times must not run backwards: the difference is unsigned and would wrap.
void UPReporterMgr::tally(HistogramRecord& record, uint64_t now) {
    if (record.started && record.histogram) {
        // Adding half a period rounds to nearest, with halves going up. For a period of 10, an
        // interval of 14 gives 19 / 10 = 1 and one of 15 gives 20 / 10 = 2. A zero period skips
        // the division.
        uint64_t periods = framePeriod_ ? (now - record.previous + framePeriod_ / 2) / framePeriod_ : 0;
        uint64_t bucket = periods ? periods - 1 : 0;
        // The cap is applied in 64 bits before narrowing, so a huge interval cannot wrap into a
        // low bucket.
        record.histogram->count(
            uint32_t(bucket < HistogramReporter::kBuckets ? bucket : HistogramReporter::kBuckets - 1));
    }
    record.previous = now;
    // A flag of its own, because 0 is a valid time for a first event.
    record.started = true;
}

// Static, so that a null manager can be passed and is logged rather than dereferenced.
void UPReporterMgr::report_simple_value(UPReporterMgr* manager, const uint64_t values[kSimpleChannels]) {
    if (!manager || !manager->simple_ || !values) {
        GLB_LOG("GLB %s: Bad Argument Passed\n", __func__);
        return;
    }
    // Values are stored one at a time, so a read in between can see new ones beside old ones.
    for (uint32_t i = 0; i < kSimpleChannels; ++i) manager->simple_->setValue(kSimpleChannelIds[i], values[i]);
}

}  // namespace GLB
