// Panel response correction tables of normal mode: the pipe's microcontroller
// picks a LUT set by panel temperature, backlight level and frame duration.
// The host installs the table configuration and then one LUT set per entry
// and polarity; the sets wait as pending records (at most 2048) until the
// microcontroller's next configuration turns them into pinned buffers, one
// per entry of the 8 x 16 x 16 table. All calls run gated on the pipe's
// workloop.
#pragma once
#include <stdint.h>

#include "display/framebuffer/regstream/register_stream.h"

#pragma pack(push, 2)
// The table configuration the host exchanges (212 bytes).
struct PRCTabConfig {
    uint32_t version;
    uint32_t temperatures[16];
    uint32_t temperatureCount;
    uint32_t backlightLevels[16];
    uint32_t backlightLevelCount;
    uint32_t durations[16];
    uint32_t durationCount;
    uint32_t polarityCount;
};
// One LUT set: three channels of 257 values, the last the end point.
struct GLBPRCLUTs {
    uint32_t version;
    uint16_t channels[3][257];
};
#pragma pack(pop)
static_assert(sizeof(PRCTabConfig) == 212);
static_assert(sizeof(GLBPRCLUTs) == 1546);

class PRCTables {
public:
    static constexpr uint32_t kTemperatures = 8, kBacklights = 16, kDurations = 16;
    static constexpr uint32_t kMaxPending = 2048, kMaxBuffers = 2048;
    // One polarity's half: high plane, high end points, low plane, low end points.
    static constexpr uint32_t kPlaneWords = 192, kHalfWords = 2 * (kPlaneWords + 3), kPackedWords = 2 * kHalfWords;
    using PinnedBuffer = CorvaneRegisterStream::PinnedBuffer;

    struct Pending {
        uint32_t temperature, backlight, duration, polarityMask;
        uint32_t words[kPackedWords];
        Pending* next;
    };

    PRCTables();
    ~PRCTables();

    uint32_t set_tab_config(const PRCTabConfig* config);
    uint32_t get_tab_config(PRCTabConfig* out) const;
    uint32_t set_normal_mode_LUTs(const GLBPRCLUTs* luts, uint32_t temperature, uint32_t backlight, uint32_t duration,
                                  bool polarity);
    uint32_t set_pinned_buffer(uint32_t temperature, uint32_t backlight, uint32_t duration, PinnedBuffer* buffer);
    PinnedBuffer* entry(uint32_t t, uint32_t b, uint32_t d) const {
        return t < kTemperatures && b < kBacklights && d < kDurations ? table_[t][b][d] : nullptr;
    }
    // Forgets every entry and the distinct list (the buffers are the
    // caller's to release).
    void clear_buffers();

    uint32_t pending_count() const { return pendingCount_; }
    const Pending* pending() const { return pending_; }
    uint32_t distinct_count() const { return distinctCount_; }
    PinnedBuffer* distinct(uint32_t i) const { return i < distinctCount_ ? distinct_[i] : nullptr; }
    bool dirty() const { return dirty_; }
    void set_dirty(bool d) { dirty_ = d; }
    // The count word the microcontroller reads: backlights << 24 |
    // temperatures << 16 | durations.
    uint32_t count_word() const;
    uint32_t duration(uint32_t i) const { return i < kDurations ? durations_[i] : 0; }
    uint32_t polarity_count() const { return polarityCount_; }
    // The built-in identity set, packed.
    static void default_words(uint32_t out[kPackedWords]);
    static void pack(const GLBPRCLUTs& luts, uint32_t half[kHalfWords]);
    void free_pending();

private:
    bool copy_counted(const char* what, const uint32_t* values, uint32_t count, uint32_t limit, uint32_t* into,
                      uint32_t* storedCount);

    uint32_t temperatures_[kTemperatures] = {}, temperatureCount_ = 1;
    uint32_t backlights_[kBacklights] = {}, backlightCount_ = 1;
    uint32_t durations_[kDurations] = {}, durationCount_ = 14;
    uint32_t polarityCount_ = 2;
    Pending* pending_ = nullptr;
    uint32_t pendingCount_ = 0;
    PinnedBuffer* table_[kTemperatures][kBacklights][kDurations] = {};
    PinnedBuffer** distinct_;
    uint32_t distinctCount_ = 0;
    bool dirty_ = true;
};
