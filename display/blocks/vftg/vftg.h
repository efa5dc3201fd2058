// GLB::UPBlock_VFTG_v1: the video frame timing generator. It produces the
// panel's horizontal and vertical timing; its timings come from the
// running hardware, the static tunables of the pipe's target or the
// display's "display-timing-info", in that order.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

class UPBlock_VFTG_v1 : public UPBlock {
public:
    static constexpr uint32_t kTraceId = 9;
    static constexpr uint32_t kBase = 0x48000, kControl = 0x48024, kPacked0 = 0x4802C, kPacked2 = 0x48030,
                              kPacked3 = 0x48034, kPacked1 = 0x48038, kSubframeSetting = 0x48044, kExtension = 0x48050,
                              kBlankRed = 0x48148, kBlankMode = 0x48154, kSubframes = 0x4880C, kTriggered = 0x48928,
                              kTriggeredStatus = 0x4892C;
    static constexpr uint32_t kRunning = 1u << 30, kEnable = 1u << 31, kPowered = 1u << 29;
    static constexpr uint32_t kCommandControl = 0x8000, kCommandTimings = 0xC000;
    enum Origin : uint32_t { kNone = 0, kHardware = 1, kTunables = 2, kTimingInfo = 3 };

    // Horizontal active and blanking parts 1-3, vertical likewise, origin.
    struct Timings {
        uint32_t h[4], v[4];
        uint32_t origin;
        bool set() const { return h[0] && v[0]; }
        uint32_t htotal() const { return h[0] + h[1] + h[2] + h[3]; }
        uint32_t vtotal() const { return v[0] + v[1] + v[2] + v[3]; }
    };

    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    void will_power_off(CorvaneRegisterStream* stream) override;

    bool read_hw_timings(CorvaneRegisterStream* stream, Timings* out);
    // The target's static tunables (1 to 6), else "display-timing-info".
    bool read_default_timings(Timings* out) const;
    void set_timings(const Timings& t);
    bool program_timings(CorvaneRegisterStream* stream);
    bool set_enabled(CorvaneRegisterStream* stream, bool on);
    bool is_running(CorvaneRegisterStream* stream) const;
    uint32_t base_subframes() const { return subframes_ >> 8 & 0xFF; }
    uint32_t get_htotal() const { return timings_.htotal(); }

    // Output-signal routing: three selectors (0-2, 3 off) and the pulse
    // words; a change is written at the next swap and asks for a refresh.
    static constexpr uint32_t kRoutingA = 0x488D0, kRoutingB = 0x488D4, kPulse = 0x488E0;
    void set_signal_select(uint32_t s0, uint32_t s1, uint32_t s2);
    void reset_signal_timing();
    // The routing fields of the selectors (bits 0-23).
    static uint32_t routing_fields(const uint32_t select[3]);
    const Timings& timings() const { return timings_; }
    const uint32_t* packed() const { return packed_; }
    bool started() const { return started_; }

    // What the pipe knows of its display; given before boot.
    void set_target(uint32_t tunablesTarget) { target_ = tunablesTarget; }
    void set_timing_info(const uint32_t words[8]);
    void set_display_size_known(bool known) { sizeKnown_ = known; }
    void set_boot_args_allowed(bool allowed) { bootArgs_ = allowed; }

private:
    void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }
    Timings timings_ = {};
    uint32_t packed_[4] = {};
    uint32_t control_ = 0;
    uint32_t subframes_ = 0x100;
    uint32_t extension_ = 0;
    uint32_t blankColour_ = 0x0000FF;
    uint16_t dirty_ = 0;
    bool started_ = false, enabled_ = false;
    uint32_t target_ = 0;
    uint32_t timingInfo_[8] = {};
    uint32_t select_[3] = {0, 1, 2};
    uint32_t pulse_[3] = {2048, 0, 0};
    uint32_t bootRouting_[2] = {};
    static constexpr uint16_t kDirtyRouting = 1u << 5, kDirtyPulse = 1u << 6;
    bool hasTimingInfo_ = false, sizeKnown_ = false, bootArgs_ = false;
};

}  // namespace GLB
