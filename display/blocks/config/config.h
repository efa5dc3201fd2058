// GLB::UPBlock_Config: the pipe's top-level configuration registers
// (0x46000 and up). It keeps a shadow of 71 of them taken from the hardware
// once at boot, writes them back after every power-on and applies the
// debug options of the boot arguments and the host's device tree: gating on
// underruns or interrupts, the output FIFO threshold, the PIO trace filter,
// latency statistics and the QoS debug switch.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

class PropMgr;

class UPBlock_Config : public UPBlock {
public:
    static constexpr uint32_t kTraceId = 6;
    static constexpr unsigned kShadowWords = 71, kBaseShadowWords = 57;
    static constexpr uint32_t kTimingA = 0x4603C, kTimingB = 0x46040, kTimingReset = 0x200020;
    static constexpr uint32_t kGating = 0x4613C, kIntrGating = 0x45874, kOutFifo = 0x4608C;
    static constexpr uint32_t kLatencyStats0 = 0x46144, kLatencyStats1 = 0x46148, kEnable = 0x46134;
    static constexpr uint32_t kPioCtl = 0x46114, kPioMaskLo = 0x46218, kPioMaskHi = 0x46228;
    static constexpr uint32_t kPioFilterLo = 0x46238, kPioFilterHi = 0x46248;
    static constexpr uint32_t kTraceLatency[5] = {0x31800188u, 0x3180018Cu, 0x31800190u, 0x31800194u, 0x3180019Cu};
    // dirty bits
    static constexpr uint8_t kDirtyQos = 1 << 0, kDirty46044 = 1 << 2, kDirtyTiming = 1 << 3, kDirty4615C = 1 << 4,
                             kDirtyGroup = 1 << 5;

    // What the block asks of its pipe; the defaults are a pipe without a
    // host link, tunables or timing generator.
    class Host {
    public:
        virtual bool property_u32_array(const char*, uint32_t, uint32_t*) { return false; }
        virtual bool host_linked() { return false; }
        virtual bool latency_mode() { return false; }
        virtual void fill_timing_pair(uint32_t*, uint32_t*) {}
        // The display is active and its timing generator not running.
        virtual bool may_write_directly() { return false; }
        // Registers kept over the power cycle: nothing to restore.
        virtual bool static_condition() { return false; }
        virtual void request_refresh() {}
        // The static tunables word programming 0x4615C for the pipe's
        // target, null without one.
        virtual uint32_t* static_tunables_4615c() { return nullptr; }
        virtual bool generated_tunables() { return false; }

        virtual ~Host() = default;
    };

    struct PioTrace {
        uint32_t ctl;
        uint64_t filter[4], mask[4];
    };

    UPBlock_Config() = default;
    ~UPBlock_Config() override;
    void set_host(Host* host) { host_ = host; }

    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    void will_power_off(CorvaneRegisterStream*) override { dirty_ |= 0x1F; }
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;

    bool read_status_words(CorvaneRegisterStream* stream, uint32_t out[4]);
    uint32_t read_status_word(CorvaneRegisterStream* stream) { return stream->read(0x46138); }
    void set_timing_pair(uint32_t a, uint32_t b);
    void get_timing_pair(uint32_t* a, uint32_t* b) const { *a = timingA_, *b = timingB_; }
    void program_timing_word(CorvaneRegisterStream* stream);
    void trace_latency(CorvaneRegisterStream* stream);
    bool is_qos_enabled() const { return shadow_ && (shadow_[1] >> 1 & 1); }
    bool apply_latency_flag();
    void mark_register_group_dirty() { dirty_ |= kDirtyGroup; }

    // "QoSDebug", with the hardware's default once booted.
    void add_runtime_properties(PropMgr& manager);
    void set_latency_stats(bool on) { latencyStats_ = on; }

    static uint32_t shadow_register(unsigned word);
    uint8_t dirty() const { return dirty_; }
    const uint32_t* shadow() const { return shadow_; }
    const PioTrace& pio_trace() const { return pio_; }
    bool pio_trace_set() const { return pioSet_; }
    uint32_t ocla_profile() const { return oclaProfile_; }

private:
    void find_pio_trace();
    void program_pio_trace(CorvaneRegisterStream* stream);
    static void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    uint8_t dirty_ = 0;
    uint32_t timingA_ = 0, timingB_ = 0;
    bool latencyStats_ = false, gateOnUnderrun_ = false;
    uint32_t gateOnIntr_ = 0, outFifoThresh_ = 0;
    PioTrace pio_ = {};
    bool pioSet_ = false;
    uint32_t oclaProfile_ = 0;
    bool extendedShadow_ = false, bootArgs_ = false;
    uint32_t* shadow_ = nullptr;
    uint32_t qosDebug_ = 0;
};

}  // namespace GLB
