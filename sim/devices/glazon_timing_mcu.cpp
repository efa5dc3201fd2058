/*
 * Runs the microcontroller's side of a protocol held in shared registers: queue entries become
 * clock events, a replayed frame kicks the engine and is reported to the firmware, and the
 * report's item index travels through the outbox. The firmware hands indexes back through the
 * inbox, which frees the items it has marked consumed. Posting depends on the run state, a free
 * item and room in the outbox, and a report's fields are stored before its index is pushed.
 * Register accesses end by recomputing the interrupt line, since even a read can pop a FIFO.
 */
#include "sim/devices/glazon_timing_mcu.h"

namespace sim {

namespace {
constexpr uint32_t kInboxEmptyIrq = 1u << 0, kOutboxIrq = 1u << 3;
constexpr uint32_t kTypeEvent = 0, kTypeLog = 3, kTypeFatal = 4, kConsumed = 1u << 3, kResetFlag = 1u << 4;
}  // namespace

// The scheduled events capture this object, so they must not outlive it.
GlazonTimingMcu::~GlazonTimingMcu() {
    for (Clock::EventId e : events_) clock_.cancel(e);
}

void GlazonTimingMcu::entry(uint32_t control) {
    const uint64_t time = uint64_t(read_(kEntryHigh)) << 32 | read_(kEntryLow);
    forget_oldest();
    frames_.push_back({time, read_(kEntryA), read_(kEntryB), control, false, 0, false});
    // The event carries a commit number rather than an index or pointer, because trimming shifts
    // frames_ and growth can move it.
    const uint64_t entry = first_ + frames_.size() - 1;
    const uint64_t now = queue_time_ ? queue_time_() : 0;
    // An entry whose time has passed is scheduled with delay 0 rather than a wrapped difference.
    events_.push_back(clock_.schedule_after(time > now ? time - now : 0, [this, entry] { play(entry); }));
}

// A long run keeps the latest kFrameKeep entries at least; an entry let go
// is played no more (its event, long due, is cancelled).
void GlazonTimingMcu::forget_oldest() {
    if (frames_.size() < 2 * kFrameKeep) return;
    // With 2048 entries held, 1024 go at once and first_ rises by 1024, so commit numbers already
    // captured still find their frames.
    const size_t drop = frames_.size() - kFrameKeep;
    for (size_t i = 0; i < drop; ++i) clock_.cancel(events_[i]);
    frames_.erase(frames_.begin(), frames_.begin() + std::ptrdiff_t(drop));
    events_.erase(events_.begin(), events_.begin() + std::ptrdiff_t(drop));
    first_ += drop;
}

// A stopped program lets its frames pass unplayed.
void GlazonTimingMcu::play(uint64_t entry) {
    if (entry < first_ || entry - first_ >= frames_.size()) return;
    Frame& f = frames_[size_t(entry - first_)];
    if (state_ != kRunning) return;
    f.played = true, f.played_at = clock_.now();
    take_direct_matrix();
    if (f.b && kick_) kick_(f.a, f.b);
    // While the scan-out runs, posted stays false and frame_ended reports the frame later.
    if (scanning_ && scanning_()) return;
    f.posted = true;
    post_active(f, f.time);
}

// The frames replayed before the ended frame started are the ones it showed.
void GlazonTimingMcu::frame_ended(uint64_t start) {
    if (state_ != kRunning) return;
    take_direct_matrix();
    const uint64_t now = clock_.now(), queue = queue_time_ ? queue_time_() : 0;
    // Translates the start from the clock into queue time by its age: with now 900, start 700 and
    // queue 5000, the frames are stamped 4800. An age beyond the queue time gives 0.
    const uint64_t shown = queue > now - start ? queue - (now - start) : 0;
    for (Frame& f : frames_)
        if (f.played && !f.posted && f.played_at <= start) {
            f.posted = true;
            post_active(f, shown);
        }
}

void GlazonTimingMcu::take_direct_matrix() {
    const unsigned first = nextDirect_;
    for (unsigned n = 0; n < 2; ++n) {
        // Begins with the slot expected next. If both are ready, both are copied in turn, so the
        // second one's values remain and the expected slot ends up unchanged.
        const unsigned s = first ^ n;
        if (!read_(kDirectReady + 4 * s)) continue;
        auto copy = [this](uint64_t from, uint64_t to, unsigned count) {
            for (unsigned k = 0; k < count; ++k) store_(to + 4 * k, read_(from + 4 * k));
        };
        copy(kDirectPre + 0xC * s, kWhitePre, 3);
        copy(kDirectCoefficients + 0x24 * s, kWhiteCoefficients, 9);
        copy(kDirectPost + 0xC * s, kWhitePost, 3);
        store_(kDirectReady + 4 * s, 0);
        nextDirect_ = s ^ 1;
    }
}

void GlazonTimingMcu::post_active(const Frame& f, uint64_t time) {
    const int item = free_item();
    if (item < 0) return;
    const unsigned k = nextActive_;
    nextActive_ = (nextActive_ + 1) % kQueueSlots;
    store_(kActiveHigh + 4 * k, uint32_t(time >> 32));
    store_(kActiveLow + 4 * k, uint32_t(time));
    store_(kActiveState + 4 * k, (f.control & 0xF) | 1u << 7 | 1u << 10);
    if (!post_item(1u | k << 8, unsigned(item))) return;
    // post_item has marked the first item used, so this search finds a different one.
    const int info = free_item();
    if (info < 0) return;
    const unsigned j = nextInfo_;
    nextInfo_ = (nextInfo_ + 1) % kQueueSlots;
    store_(kInfoHigh + 4 * j, uint32_t(time >> 32));
    store_(kInfoLow + 4 * j, uint32_t(time));
    post_item(2u | j << 8, unsigned(info));
}

bool GlazonTimingMcu::in_block(uint64_t offset) {
    const uint64_t r = fold(offset);
    return r >= kBlock && r - kBlock < kBlockBytes;
}

void GlazonTimingMcu::written(uint64_t offset) {
    const uint64_t r = fold(offset);
    if (r >= kImem && r - kImem < kImemBytes) imemLoaded_ = true;
    if (r >= kDmem && r - kDmem < kDmemBytes) dmemLoaded_ = true;
}

// Bit 0 is set while the inbox is idle, so enabling it with nothing queued raises the line at
// once.
uint32_t GlazonTimingMcu::interrupt_status() const {
    return (inbox_.words.empty() ? kInboxEmptyIrq : 0) | (outbox_.words.empty() ? 0 : kOutboxIrq);
}

void GlazonTimingMcu::update_line() {
    const bool level = (interrupt_status() & enable_) != 0;
    if (level == lineLevel_) return;
    lineLevel_ = level;
    if (line_) line_(level);
}

uint32_t GlazonTimingMcu::read(uint64_t offset) {
    uint32_t value = 0;
    switch (uint32_t(fold(offset) - kBlock)) {
        case kVersionReg: value = kVersion; break;
        case kRunControl: value = state_ == kDisabled ? 2 : state_ == kInReset ? 3 : 1; break;
        case kIntEnable: value = enable_; break;
        case kIntStatus: value = interrupt_status(); break;
        case kInboxControl: value = inbox_.status(); break;
        case kOutboxControl: value = outbox_.status(); break;
        case kInboxRead: value = inbox_.pop(); break;
        case kOutboxRead: value = outbox_.pop(); break;
        default: break;
    }
    update_line();
    return value;
}

void GlazonTimingMcu::write(uint64_t offset, uint32_t value) {
    switch (uint32_t(fold(offset) - kBlock)) {
        case kRunControl:
            if (value == 2) {
                state_ = kDisabled;
                // Both memories must be written again before the next start, while the slot
                // counters and given_back_ carry on.
                imemLoaded_ = dmemLoaded_ = false;
                inbox_.words.clear(), outbox_.words.clear();
                in_use_.assign(kItemCount, false);
            } else if (value == 3) {
                state_ = kInReset;
            } else if (value == 1 && state_ == kInReset && loaded() && !neverStarts_) {
                state_ = kRunning;
            }
            break;
        case kIntEnable: enable_ = value & 0xFF; break;
        case kInboxControl: inbox_.control = value, inbox_.overflow = inbox_.underflow = false; break;
        case kOutboxControl: outbox_.control = value, outbox_.overflow = outbox_.underflow = false; break;
        case kInboxWrite: inbox_.push(value); break;
        case kOutboxWrite: outbox_.push(value); break;
        default: break;
    }
    // Runs after each register write, so words queued during reset are taken as soon as run
    // control starts the program.
    take_inbox();
    update_line();
}

// The running program empties its inbox at once: each word gives an item back.
void GlazonTimingMcu::take_inbox() {
    if (state_ != kRunning) return;
    while (!inbox_.words.empty()) {
        const uint32_t w = inbox_.pop();
        given_back_.push_back(w);
        const unsigned i = w & 0x7F;
        // An index whose header lacks the consumed bit is recorded but frees nothing. post_item
        // rewrites the header, and no type posted here sets that bit.
        if (read_(kItems + 4 * i) & kConsumed) in_use_[i] = false;
    }
}

size_t GlazonTimingMcu::items_in_use() const {
    size_t n = 0;
    for (bool b : in_use_) n += b;
    return n;
}

// Only finds the lowest free index; post_item reserves it, so nothing else may post in between.
int GlazonTimingMcu::free_item() {
    for (unsigned i = 0; i < kItemCount; ++i)
        if (!in_use_[i]) return int(i);
    return -1;
}

bool GlazonTimingMcu::post_item(uint32_t header, unsigned index) {
    if (outbox_.words.size() >= kDepth) return false;
    store_(kItems + 4 * index, header);
    in_use_[index] = true;
    outbox_.push(index);
    update_line();
    return true;
}

bool GlazonTimingMcu::post_text(uint32_t type, const std::string& text, bool reset) {
    const int item = state_ == kRunning ? free_item() : -1;
    // Five bytes of text take 2 words, eight take 3.
    const uint32_t words = uint32_t(text.size() / 4 + 1);  // a terminating zero byte included
    if (item < 0 || words > kMessageWords) return false;
    // A message is never split across the end: with nextMessage_ at 120, a message of 10 words
    // starts over at 0.
    if (nextMessage_ + words > kMessageWords) nextMessage_ = 0;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t packed = 0;
        for (uint32_t b = 0; b < 4; ++b) {
            const size_t at = size_t(w) * 4 + b;
            if (at < text.size()) packed |= uint32_t(uint8_t(text[at])) << (8 * b);
        }
        store_(kMessages + 4 * (nextMessage_ + w), packed);
    }
    // A 5-byte log line placed at word 3 gives 3 | 3 << 8 | 2 << 15, which is 0x10303.
    const uint32_t header = type | (reset ? kResetFlag : 0) | (nextMessage_ & 0x7F) << 8 | (words & 0x7F) << 15;
    nextMessage_ += words;
    return post_item(header, unsigned(item));
}

bool GlazonTimingMcu::post_log(const std::string& text) { return post_text(kTypeLog, text, false); }

bool GlazonTimingMcu::post_fatal(const std::string& text, bool reset) { return post_text(kTypeFatal, text, reset); }

bool GlazonTimingMcu::post_event(uint32_t id, uint64_t timestamp, uint32_t info_rest, uint32_t args, uint32_t word) {
    const int item = state_ == kRunning ? free_item() : -1;
    if (item < 0) return false;
    const unsigned k = nextEvent_;
    nextEvent_ = (nextEvent_ + 1) % kEventSlots;
    store_(kEventHigh + 4 * k, uint32_t(timestamp >> 32));
    store_(kEventLow + 4 * k, uint32_t(timestamp));
    // The id keeps five bits and info_rest loses its low byte, so bits 5 to 7 are stored as 0.
    store_(kEventInfo + 4 * k, (id & 0x1F) | (info_rest & ~0xFFu));
    store_(kEventArgs + 4 * k, args);
    store_(kEventWord + 4 * k, word);
    return post_item(kTypeEvent | k << 8, unsigned(item));
}

}  // namespace sim
