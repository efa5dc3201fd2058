/*
 * Front end of one shared log ring: the typed helpers reserve words, fill them with arguments and
 * commit the record under its format's offset. The log lock is taken in `reserve` and released in
 * `commit`, so each `reserve` must be paired with one `commit`, even on an early exit. Settings
 * and draining take the same lock, so they never see a half-written record.
 */
#include "alwayson/motion/core/binary_log.h"

#include <string.h>

#include "alwayson/motion/core/log_lock.h"

extern "C" {
// Weak, so an image without this section still links; the start address is then null, which
// `formatOffset` tests.
extern const char __start___zma_log_string[] __attribute__((weak));
extern const char __stop___zma_log_string[] __attribute__((weak));
}

namespace {

// The padding records' format: the empty string every ring tail uses.
__attribute__((section(MTQ_LOG_SECTION), used)) const char kPadding[] = "";

struct Log {
    _ziv_eventsource* drainSource = nullptr;
    MtqLogRing ring;
};
constinit Log s_log;

// For work that ends within one call; `reserve` and `commit` can't use it because their lock spans
// both.
struct Held {
    Held() { mtq_log_lock(); }
    ~Held() { mtq_log_unlock(); }
};

}  // namespace

namespace MtqBinaryLog {

uint32_t formatOffset(const char* format) {
    const char* base = __start___zma_log_string;
    if (base == nullptr || format < base || format >= __stop___zma_log_string) return 0;
    return static_cast<uint32_t>(format - base) & kMtqLogOffsetMask;
}

uint32_t* reserve(uint32_t argc, int level) {
    mtq_log_lock();
    // Set on each reservation because `resetForTest` replaces the whole ring, this offset
    // included.
    s_log.ring.paddingOffset = formatOffset(kPadding);
    return s_log.ring.reserve(argc, level);
}

void commit(const char* format) {
    // Signalled before unlocking, so `setDrainSource` can't swap the source between the test and
    // the signal.
    if (s_log.ring.commit(formatOffset(format)) && s_log.drainSource) mtq_log_signal(s_log.drainSource);
    mtq_log_unlock();
}

uint32_t floatWord(float value) {
    uint32_t word;
    memcpy(&word, &value, sizeof word);
    return word;
}

void log0(int level, const char* format) {
    reserve(0, level);
    commit(format);
}

void logU32(int level, const char* format, uint32_t a) {
    uint32_t* w = reserve(1, level);
    w[0] = a;
    commit(format);
}

void logU32x2(int level, const char* format, uint32_t a, uint32_t b) {
    uint32_t* w = reserve(2, level);
    w[0] = a;
    w[1] = b;
    commit(format);
}

void logF32x2(int level, const char* format, float a, float b) { logU32x2(level, format, floatWord(a), floatWord(b)); }

void logU64U32x2(int level, const char* format, uint64_t a, uint32_t b, uint32_t c) {
    uint32_t* w = reserve(4, level);
    // Low word first: 0x100000002 gives w[0] = 2, w[1] = 1.
    putU64(w, a);
    w[2] = b;
    w[3] = c;
    commit(format);
}

void logF32x6(int level, const char* format, const float values[6]) {
    uint32_t* w = reserve(6, level);
    for (int i = 0; i < 6; ++i) w[i] = floatWord(values[i]);
    commit(format);
}

void setDrainSource(_ziv_eventsource* source) {
    Held held;
    s_log.drainSource = source;
}

void setThreshold(int8_t threshold) {
    Held held;
    s_log.ring.threshold = threshold;
}

void drain(bool silent, MtqLogRing::Send send, void* context) {
    Held held;
    s_log.ring.drain(silent, send, context);
}

const MtqLogRing& ring() { return s_log.ring; }

void resetForTest() {
    s_log.drainSource = nullptr;
    s_log.ring = MtqLogRing();
}

}  // namespace MtqBinaryLog
