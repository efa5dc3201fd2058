// GLB::UPBlock_ALSS: ambient-light screen sampling. Up to 64 windows of the
// shown frame whose content the hardware sums per channel; at each sampling
// interrupt the block takes the results and hands one sample per frame
// (time, frame number, a value per configured window) to the always-on
// side's callback, through an eight-entry ring and the block's own
// scheduler. The always-on side configures, starts and stops capture
// through the pipe (`AlssSampler`); the host reads and sets the
// configuration as block type 24.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"
#include "display/platform_pipe/alss_messages.h"

namespace GLB {

class BlockManager;
class UPAsynchronousScheduler;

namespace alss {
constexpr uint32_t kControl = 0x94004, kEnables = 0x94008, kCorner0 = 0x94108, kCorner1 = 0x94208, kRegions = 0x94308,
                   kLow = 0x94B20, kHigh = 0x94F20, kSequence = 0x95320, kAck = 0x97F80, kIrqStatus = 0x97F90,
                   kIrqEnable = 0x97F94;
constexpr uint32_t kWindows = 64, kChannels = 4, kRecordWindows = 16, kRing = 8, kReadyPolls = 17;
constexpr uint32_t kRecordBytes = 864, kBlockType = 24, kRegionLimit = 256;
}  // namespace alss

class UPBlock_ALSS : public UPBlock, public AlssSampler {
public:
    static constexpr uint32_t kTraceId = 1;

    class Host {
    public:
        virtual BlockManager* block_manager() { return nullptr; }
        // Nonzero when the pipe has the sampling hardware.
        virtual uint32_t alss_supported() { return 0; }
        virtual uint64_t now() { return 0; }
        virtual ~Host() = default;
    };
    struct Sample {
        uint64_t timestamp;
        uint32_t values[alss::kRecordWindows];
        uint32_t frame;
        uint32_t pad;
    };
    static_assert(sizeof(Sample) == 80);

    ~UPBlock_ALSS() override;
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }
    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    void will_power_off(CorvaneRegisterStream*) override { dirty_ = true; }
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    void enable_interrupts(CorvaneRegisterStream* stream, bool on) override {
        enableInterruptsAt(stream, alss::kIrqEnable, on);
    }
    bool handle_interrupt(CorvaneRegisterStream* stream) override {
        return handleInterruptAt(stream, alss::kIrqStatus);
    }
    // (stream, frame number)
    void service_interrupt(uint64_t stream, uint64_t frame) override;

    void capture_frame(CorvaneRegisterStream* stream, uint32_t frame);
    uint64_t get_value(uint32_t window, uint32_t channel) const;
    uint32_t capture_kind() const { return 35; }
    uint32_t region_size_bits() const { return 8; }
    uint32_t window_count() const { return alss::kWindows; }
    uint32_t get_config(uint8_t* record);
    uint32_t set_config(const uint8_t* record);
    uint32_t configure(const uint8_t* record, bool fromAlwaysOn);

    // What the always-on side's messages do (through the pipe).
    uint32_t configure(const AlssRecord& record) override;
    void start_capture(uint64_t now) override;
    void stop_capture() override;
    bool enabled() const override { return fromAlwaysOn_; }
    bool has_callback() const override { return holder_ != nullptr; }
    void set_callback(alssCallback callback, void* context) override;

    bool capture_active() const { return active_; }
    uint32_t ring_index() const { return ringIndex_; }
    // Tests: whether ring entry k waits for the callback.
    bool ring_busy(uint32_t k) const { return k < alss::kRing && ring_[k].busy; }

private:
    struct Window {
        uint8_t enable;
        uint32_t x0, y0, x1, y1;
    };
    struct Entry {
        uint8_t busy;
        Sample sample;
    };
    struct Holder {
        alssCallback callback;
        void* context;
    };
    void send_data(uint64_t timestamp, uint32_t frame);
    static void deliver(uint64_t block, uint64_t entry, uint64_t kind, uint64_t);

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    Window* windows_ = nullptr;
    uint32_t regions_[3] = {};
    uint32_t lastFrame_ = 0;
    bool active_ = false, fromAlwaysOn_ = false, dirty_ = false;
    uint32_t ringIndex_ = 0;
    Entry ring_[alss::kRing] = {};
    UPAsynchronousScheduler* scheduler_ = nullptr;
    Holder* holder_ = nullptr;
    uint32_t lastSequence_ = 0xFFFFFFFFu;
    uint64_t* results_[alss::kChannels] = {};
    uint32_t controlShadow_ = 0;
};

}  // namespace GLB
