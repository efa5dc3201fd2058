// GLB::UPBlock_Stats_v1: the pipe's content statistics (a 256-bin
// histogram per channel of the shown frame and three summary values). It
// tells the hardware the frame size and the pixel count's reciprocal,
// follows "GLBStatsTapPoint" for where in the pipe the counts are taken,
// and lets the host read the histogram (block type 11).
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

class BlockManager;
class PropMgr;

namespace stats {
constexpr uint32_t kControl = 0xFC004, kZero = 0xFC008, kFrameSize = 0xFC00C, kBins = 0xFC010, kReciprocal = 0xFC014;
constexpr uint32_t kSummary = 0xFC018, kHistogram = 0xFE000, kChannelStep = 0x400;
constexpr uint32_t kIrqStatus = 0xFFF88, kIrqEnable = 0xFFF8C;
constexpr uint32_t kReciprocalOfNothing = 1092, kBinMask = 0x3FFFFFF;
constexpr uint32_t kHistogramBytes = 3084, kBlockType = 11, kTapPoint = 79;
constexpr uint32_t kNoStatistics = 0x80000102u;
}  // namespace stats

class UPBlock_Stats_v1 : public UPBlock {
public:
    static constexpr uint32_t kTraceId = 20;
    static constexpr uint8_t kDirtyControl = 1 << 0, kDirtyConfig = 1 << 1;

    // What the block asks of its pipe and pipeline.
    class Host {
    public:
        virtual BlockManager* block_manager() { return nullptr; }
        virtual void request_refresh() {}
        virtual void frame_size(uint32_t* w, uint32_t* h) { *w = *h = 0; }
        virtual void stats_irq_handle() {}
        virtual void stats_irq_filter(uint64_t, bool, uint64_t) {}
        virtual bool pipeline_mode_is_4() { return false; }
        virtual bool statistics_available() { return true; }
        virtual CorvaneRegisterStream* current_stream() { return nullptr; }
        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    void enable_interrupts(CorvaneRegisterStream* stream, bool on) override;
    bool handle_interrupt(CorvaneRegisterStream* stream) override;
    void service_interrupt(uint64_t a, uint64_t b) override;
    uint32_t get_histogram(CorvaneRegisterStream* stream, void* record) override;

    uint32_t get_stats(CorvaneRegisterStream* stream, uint32_t* a, uint32_t* b, uint32_t* c);
    bool stats_available() const { return true; }
    void config(CorvaneRegisterStream* stream);
    // "GLBStatsTapPoint" (u32, default 1).
    void add_runtime_properties(PropMgr& manager);

    void set_enabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    uint16_t tap() const { return tap_; }
    uint8_t dirty() const { return dirty_; }

private:
    Host defaultHost_;
    Host* host_ = &defaultHost_;
    bool enabled_ = false;
    uint8_t dirty_ = 0;
    uint16_t binCount_ = 256;
    uint16_t tap_ = 1;
};

}  // namespace GLB
