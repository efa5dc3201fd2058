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
                              kTriggeredStatus = 0x4892C, kPulsePair = 0x488C8, kPulseSet0 = 0x48968,
                              kPulseSet1 = 0x48974, kStaticFlags = 0x48020;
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

    // What the block asks of its pipe.
    class Host {
    public:
        virtual void request_refresh() {}
        virtual uint32_t platform_kind() { return 0; }
        virtual bool external_display() { return false; }
        virtual bool has_2d_backlight() { return false; }
        virtual bool display_on() { return false; }
        // The panel's variable-refresh kind (1 and 2 vary, 0 does not).
        virtual uint32_t panel_kind() { return 0; }
        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) override;
    bool init(UPPipe* pipe) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    void will_power_off(CorvaneRegisterStream* stream) override;

    bool read_hw_timings(CorvaneRegisterStream* stream, Timings* out);
    // The target's static tunables (1 to 6), else "display-timing-info".
    bool read_default_timings(Timings* out) const;
    // Told of every new set of timings.
    class TimingListener {
    public:
        virtual void timings_changed(const Timings& t) = 0;
        virtual ~TimingListener() = default;
    };
    void set_timing_listener(TimingListener* listener) { listener_ = listener; }
    void set_timings(const Timings& t);
    bool program_timings(CorvaneRegisterStream* stream);
    bool set_enabled(CorvaneRegisterStream* stream, bool on);
    bool is_running(CorvaneRegisterStream* stream) const;
    // Live registers until the first power-on captured the context, the
    // saved ones after.
    uint32_t base_subframes() const;
    uint32_t extension() const;
    // The refresh bounds' extension (16 bits), written at the next swap;
    // false when it is the stored one.
    bool set_extension(uint32_t e);
    uint16_t subframe_setting() const;
    void set_pulse_pair(uint16_t a, uint32_t b);
    void reset_pulse_pair() { set_pulse_pair(1, 0); }
    bool enable_output_pulse(CorvaneRegisterStream* stream);
    // The host's pulse request: version 1, set 0 or 1, flag bytes a, b, c,
    // position and width.
    struct PulseRequest {
        uint32_t version, set;
        uint8_t a, b, c, pad;
        uint16_t position, pad2;
        uint32_t width;
    };
    static_assert(sizeof(PulseRequest) == 20, "pulse request layout");
    uint32_t configure_output_pulse(CorvaneRegisterStream* stream, const PulseRequest* request);
    // A pulse set's stored flags, position and width.
    const uint32_t* pulse_set(unsigned set) const { return pulseSets_[set & 1]; }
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
    bool capture_pending() const { return dirty_ & kDirtyCapture; }

    // What the pipe knows of its display; given before boot.
    void set_target(uint32_t tunablesTarget, bool targetPlatform = true) {
        target_ = tunablesTarget;
        targetPlatform_ = targetPlatform;
    }
    void set_timing_info(const uint32_t words[8]);
    void set_display_size_known(bool known) { sizeKnown_ = known; }
    void set_boot_args_allowed(bool allowed) { bootArgs_ = allowed; }

private:
    // The context the boot loader left: always the single registers and the
    // table at 0x48200, the rest only while the static bit is clear.
    static constexpr uint32_t kAlwaysSaved[6] = {0x4815C, 0x48160, 0x48164, 0x48170, 0x48804, kExtension};
    static constexpr uint32_t kTables[6] = {0x48300, 0x48400, 0x48500, 0x48600, 0x48700, 0x48200};
    static constexpr uint32_t kStaticSaved[21] = {0x48800, 0x48880, 0x48888, 0x48890, 0x48898, 0x4889C, 0x488A4,
                                                  0x488A8, 0x488AC, 0x48044, 0x4880C, 0x48808, 0x48884, 0x4888C,
                                                  0x48894, 0x488A0, 0x488D0, 0x488D4, 0x488D8, 0x488DC, 0x488C4};
    struct Context {
        bool isStatic;
        uint32_t always[6];
        uint32_t tables[6][32];
        uint32_t single[21];
    };
    void capture_context(CorvaneRegisterStream* stream);
    void restore_context(CorvaneRegisterStream* stream);
    uint32_t saved(uint32_t reg) const;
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
    static constexpr uint16_t kDirtyTimings = 1u << 0, kDirtyRestore = 1u << 1, kDirtyCapture = 1u << 2,
                              kDirtyBlank = 1u << 3, kDirtyExtension = 1u << 4, kDirtyRouting = 1u << 5,
                              kDirtyPulse = 1u << 6, kDirtyPulsePair = 1u << 8;
    Host defaultHost_;
    Host* host_ = &defaultHost_;
    TimingListener* listener_ = nullptr;
    CorvaneRegisterStream* live_ = nullptr;
    Context context_ = {};
    uint16_t pairFirst_ = 1;
    uint32_t pairSecond_ = 0;
    uint32_t pulseSets_[2][3] = {};
    bool targetPlatform_ = true;
    bool hasTimingInfo_ = false, sizeKnown_ = false, bootArgs_ = false;
};

}  // namespace GLB
