/*
 * Keeps the counts that bound the table, turns incoming 16-bit curves into packed byte planes, and
 * records which buffer serves which entry. A configuration comes first: its counts decide which
 * indices a LUT set may use, and installing one discards the sets still waiting. Each accepted set
 * is packed into a linked record that holds both polarities of one entry. Buffers are entered
 * separately, checked against the full table size instead of the configured counts. The pending
 * records are owned here, the buffers are only pointed to.
 */
#include "display/platform_pipe/prc_tables.h"

#include <string.h>

#include <new>

#include "display/framebuffer/object/glb_log.h"

namespace {

constexpr const char* kSetConfig = "prc_set_tab_config";
constexpr const char* kSetLUTs = "prc_set_normal_mode_LUTs";
constexpr const char* kSetPinned = "set_prc_pinned_buffer";
constexpr uint32_t kConfigVersion = 1, kLUTVersion = 2;
constexpr uint32_t kChannelValues = 257, kEndPoint = 256;

// The limit is exclusive although the log calls it the maximum: with a limit of 8, index 7 passes
// and 8 is refused.
bool index_ok(const char* where, const char* what, uint32_t value, uint32_t limit) {
    if (value < limit) return true;
    GLB_LOG("%s: invalid parameter %s: %u, max is %u\n", where, what, value, limit);
    return false;
}

}  // namespace

// The trailing parentheses zero the pointer array. The default list has 14 durations and must
// agree with the initial durationCount_; the last two of the 16 slots stay zero.
PRCTables::PRCTables() : distinct_(new PinnedBuffer*[kMaxBuffers]()) {
    static constexpr uint32_t kDefaultDurations[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 20, 24, 30};
    memcpy(durations_, kDefaultDurations, sizeof kDefaultDurations);
}

PRCTables::~PRCTables() {
    free_pending();
    delete[] distinct_;
}

void PRCTables::free_pending() {
    while (Pending* p = pending_) {
        // The head moves on before the record is deleted, because the link is stored inside the
        // record.
        pending_ = p->next;
        delete p;
    }
    pendingCount_ = 0;
}

// The caller must have checked that count does not exceed limit, as the copy itself has no bound.
// Clearing the whole array first removes values left from a longer earlier list.
bool PRCTables::copy_counted(const char* what, const uint32_t* values, uint32_t count, uint32_t limit, uint32_t* into,
                             uint32_t* storedCount) {
    memset(into, 0, limit * sizeof *into);
    memcpy(into, values, count * sizeof *into);
    GLB_LOG("%s: %s - [ ", kSetConfig, what);
    for (uint32_t i = 0; i < count; ++i) GLB_LOG("%u ", into[i]);
    GLB_LOG("]\n");
    *storedCount = count;
    return true;
}

// Every count is checked before anything is stored: a refused
// configuration leaves the tables as they were.
uint32_t PRCTables::set_tab_config(const PRCTabConfig* c) {
    if (!c) return GLB::kBadArgument;
    if (c->version != kConfigVersion) {
        GLB_LOG("GLB %s: Unsupported block version %d\n", kSetConfig, int(c->version));
        return GLB::kBadArgument;
    }
    if (c->polarityCount != 1 && c->polarityCount != 2) {
        GLB_LOG("%s: unexpected polarity count: %u\n", kSetConfig, c->polarityCount);
        return GLB::kBadArgument;
    }
    if (!c->durationCount || !c->backlightLevelCount || !c->temperatureCount) {
        GLB_LOG("%s: some counts are zero: (%u, %u, %u)\n", kSetConfig, c->durationCount, c->backlightLevelCount,
                c->temperatureCount);
        return GLB::kBadArgument;
    }
    // The configuration has room for 16 temperatures but the table for only 8, so a count of 9
    // fits the message and would still overrun temperatures_ if it were copied.
    const struct {
        const char* what;
        uint32_t count, limit;
    } limits[] = {{"temperatures", c->temperatureCount, kTemperatures},
                  {"backlight levels", c->backlightLevelCount, kBacklights},
                  {"durations", c->durationCount, kDurations}};
    for (const auto& l : limits)
        if (l.count > l.limit) {
            GLB_LOG("%s: %s count exceeds the limit: %u > %u\n", kSetConfig, l.what, l.count, l.limit);
            return GLB::kBadArgument;
        }
    copy_counted("temperatures", c->temperatures, c->temperatureCount, kTemperatures, temperatures_,
                 &temperatureCount_);
    copy_counted("backlight levels", c->backlightLevels, c->backlightLevelCount, kBacklights, backlights_,
                 &backlightCount_);
    copy_counted("durations", c->durations, c->durationCount, kDurations, durations_, &durationCount_);
    polarityCount_ = c->polarityCount;
    GLB_LOG("%s: polarities count: %u\n", kSetConfig, polarityCount_);
    // Waiting sets were accepted under the old counts and their indices may mean other conditions
    // now, so they are dropped and the host has to send its sets after the configuration.
    free_pending();
    return GLB::kSuccess;
}

// The result must point to a real structure, as it is cleared without a test. Clearing leaves the
// slots beyond each count at zero. The initial state reads back as one temperature, one backlight
// level, 14 durations and two polarities.
uint32_t PRCTables::get_tab_config(PRCTabConfig* out) const {
    memset(out, 0, sizeof *out);
    out->version = kConfigVersion;
    memcpy(out->temperatures, temperatures_, temperatureCount_ * sizeof(uint32_t));
    out->temperatureCount = temperatureCount_;
    memcpy(out->backlightLevels, backlights_, backlightCount_ * sizeof(uint32_t));
    out->backlightLevelCount = backlightCount_;
    memcpy(out->durations, durations_, durationCount_ * sizeof(uint32_t));
    out->durationCount = durationCount_;
    out->polarityCount = polarityCount_;
    return GLB::kSuccess;
}

// High-plane word j of a channel holds the high bytes of values 4j..4j+3,
// least significant first; the low plane their low bytes.
void PRCTables::pack(const GLBPRCLUTs& luts, uint32_t half[kHalfWords]) {
    uint32_t* high = half;
    uint32_t* highEnd = half + kPlaneWords;
    // The half is laid out as words 0 to 191 for the high plane, 192 to 194 for its end points,
    // 195 to 386 for the low plane and 387 to 389 for its end points, 390 words in all.
    uint32_t* low = highEnd + 3;
    uint32_t* lowEnd = low + kPlaneWords;
    for (uint32_t c = 0; c < 3; ++c) {
        const uint16_t* v = luts.channels[c];
        for (uint32_t j = 0; j < kPlaneWords / 3; ++j) {
            uint32_t h = 0, l = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                // With k = 1, a value of 0x1234 puts 0x12 into bits 8 to 15 of the high word and
                // 0x34 into the same bits of the low word. The 64 words per channel take 256
                // values; the 257th goes to the end point words.
                h |= uint32_t(v[4 * j + k] >> 8) << (8 * k);
                l |= uint32_t(v[4 * j + k] & 0xFF) << (8 * k);
            }
            high[c * 64 + j] = h;
            low[c * 64 + j] = l;
        }
        highEnd[c] = v[kEndPoint] >> 8;
        lowEnd[c] = v[kEndPoint] & 0xFF;
    }
}

void PRCTables::default_words(uint32_t out[kPackedWords]) {
    GLBPRCLUTs identity = {};
    for (uint32_t c = 0; c < 3; ++c) {
        // Starting at 1 keeps value 0 at zero, where 64 * 0 - 1 would wrap to 65535. The curve
        // then runs 63, 127 and so on up to 16319, and the end point is set to 16384 apart from
        // the formula.
        for (uint32_t k = 1; k < kEndPoint; ++k) identity.channels[c][k] = uint16_t(64 * k - 1);
        identity.channels[c][kEndPoint] = 16384;
    }
    pack(identity, out);
    pack(identity, out + kHalfWords);
}

uint32_t PRCTables::set_normal_mode_LUTs(const GLBPRCLUTs* luts, uint32_t t, uint32_t b, uint32_t d, bool polarity) {
    if (!luts) return GLB::kBadArgument;
    if (luts->version != kLUTVersion) {
        GLB_LOG("GLB %s: Unsupported block version %d\n", kSetLUTs, int(luts->version));
        return GLB::kBadArgument;
    }
    if (!index_ok(kSetLUTs, "temperature", t, temperatureCount_) ||
        !index_ok(kSetLUTs, "backlight", b, backlightCount_) || !index_ok(kSetLUTs, "duration", d, durationCount_))
        return GLB::kBadArgument;
    Pending* record = nullptr;
    uint32_t walked = 0;
    for (Pending* p = pending_; p && !record; p = p->next) {
        // Insertion keeps the list within 2048 records, so a longer walk means the links are
        // broken or circular; giving up prevents an endless loop.
        if (++walked > kMaxPending) {
            GLB_LOG("%s: more pending LUTs than expected, bailing\n", kSetLUTs);
            return GLB::kRefused;
        }
        if (p->temperature == t && p->backlight == b && p->duration == d) record = p;
    }
    const bool fresh = !record;
    if (fresh) {
        // The limit equals 8 x 16 x 16, one record per entry, because the second polarity joins
        // the record of the first.
        if (pendingCount_ >= kMaxPending) {
            GLB_LOG("%s: too many LUTs pending: %u, max is %u\n", kSetLUTs, pendingCount_, kMaxPending);
            return GLB::kExhausted;
        }
        // Pending sets take 3 KiB each: a host that sends more than the heap
        // holds is refused, not allowed to stop the firmware.
        record = new (std::nothrow) Pending();
        if (!record) {
            GLB_LOG("%s: no memory for LUT set (%u, %u, %u)\n", kSetLUTs, t, b, d);
            return GLB::kRefused;
        }
        record->temperature = t, record->backlight = b, record->duration = d;
    }
    // False fills words 0 to 389, true words 390 to 779, and the mask gets bit 0 or bit 1
    // accordingly. Sending the same polarity again overwrites its half.
    pack(*luts, record->words + (polarity ? kHalfWords : 0));
    record->polarityMask |= 1u << (polarity ? 1 : 0);
    if (fresh) {
        record->next = pending_;
        pending_ = record;
        ++pendingCount_;
        dirty_ = true;
    }
    // With a single polarity, a fresh record has mask 1 or 2 at this point, so the same curves are
    // packed into the other half. That second pass finds the record, brings the mask to 3 and ends
    // the recursion.
    if (polarityCount_ == 1 && record->polarityMask != 3) return set_normal_mode_LUTs(luts, t, b, d, !polarity);
    return GLB::kSuccess;
}

// An entry can be filled once; replacing it takes clear_buffers first. Several entries may share
// one buffer, which is then listed once in distinct_.
uint32_t PRCTables::set_pinned_buffer(uint32_t t, uint32_t b, uint32_t d, PinnedBuffer* buffer) {
    if (!index_ok(kSetPinned, "temperature", t, kTemperatures) || !index_ok(kSetPinned, "backlight", b, kBacklights) ||
        !index_ok(kSetPinned, "duration", d, kDurations))
        return GLB::kBadArgument;
    if (table_[t][b][d]) {
        GLB_LOG("%s: pinned buffer already set: (%u, %u, %u)\n", kSetPinned, t, b, d);
        return GLB::kBadArgument;
    }
    bool listed = false;
    for (uint32_t i = 0; i < distinctCount_ && !listed; ++i) listed = distinct_[i] == buffer;
    if (!listed) {
        // Tested before the table is written, so a refused call leaves the entry empty.
        if (distinctCount_ >= kMaxBuffers) {
            GLB_LOG("%s: reached max allocated pinned buffers count\n", kSetPinned);
            return GLB::kExhausted;
        }
        distinct_[distinctCount_++] = buffer;
    }
    table_[t][b][d] = buffer;
    return GLB::kSuccess;
}

void PRCTables::clear_buffers() {
    memset(table_, 0, sizeof table_);
    // distinct_ is a pointer, not an array, so the size has to be spelled out; sizeof alone would
    // clear just one pointer's worth of bytes.
    memset(distinct_, 0, kMaxBuffers * sizeof *distinct_);
    distinctCount_ = 0;
}

uint32_t PRCTables::count_word() const {
    // The initial counts of 1 backlight level, 1 temperature and 14 durations give 0x0101000E.
    return backlightCount_ << 24 | (temperatureCount_ & 0xFF) << 16 | (durationCount_ & 0xFF);
}
