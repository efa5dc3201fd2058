// UPBlock: the base of every display pipe block. The pipe owns its blocks
// and calls their lifecycle operations at boot (init, did_boot), power-on
// (did_power_on, did_program_static), each swap (program_swap) and
// power-off (will_power_off). A block never touches the hardware itself:
// it records its register writes into the stream the pipe hands it. The
// virtual operations keep their slot order; a block overrides what it
// needs and keeps the defaults of the rest.
#pragma once
#include "display/framebuffer/object/heap_object.h"
#include <stdint.h>

#include "display/framebuffer/regstream/register_stream.h"
#include "display/framebuffer/swap/swap_records.h"

namespace GLB {
class UPPipe;
}

class UPBlock : public GLB::HeapObject {
public:
    // flags
    static constexpr uint8_t kProgramAll = 1 << 0;  // program in full at the next opportunity
    static constexpr uint8_t kOverride = 1 << 1;
    // Block status words.
    static constexpr uint32_t kNotOnThisPath = 0x8000000Au;
    static constexpr uint32_t kUnsupported = 0x8000000Bu;
    // Trace events around every block's swap programming.
    static constexpr uint32_t kTraceProgramStart = 0x318001D5u;
    static constexpr uint32_t kTraceProgramEnd = 0x318001D6u;

    virtual ~UPBlock() = default;
    virtual bool init(GLB::UPPipe* pipe);
    virtual bool is_present() { return true; }
    virtual uint32_t program_swap(CorvaneRegisterStream* stream, GLB::SwapRequest* swap, bool flag) = 0;
    virtual void program_reset(CorvaneRegisterStream*) {}
    virtual void will_power_off(CorvaneRegisterStream*) {}
    virtual bool did_boot(CorvaneRegisterStream* stream) = 0;
    virtual bool did_program_static(CorvaneRegisterStream*, bool) { return true; }
    virtual bool did_power_on(CorvaneRegisterStream* stream);
    virtual uint32_t read_status(CorvaneRegisterStream*) { return 0; }
    virtual bool read_channel_values(CorvaneRegisterStream*, uint32_t[3]) { return false; }
    virtual void reserved_hook() {}
    virtual void accumulate_bandwidth(GLB::SwapRequest*, float*, float*, bool) {}
    virtual uint32_t ltm_hook_a() { return 0; }
    virtual uint32_t ltm_hook_b() { return 0; }
    virtual void enable_interrupts(CorvaneRegisterStream*, bool) {}
    virtual bool handle_interrupt(CorvaneRegisterStream*) { return false; }
    virtual void service_interrupt(uint64_t, uint64_t) {}
    virtual bool has_pending_interrupt() const { return __atomic_load_n(&pending_, __ATOMIC_ACQUIRE) != 0; }
    virtual void clear_pending_interrupt() { __atomic_exchange_n(&pending_, 0, __ATOMIC_ACQ_REL); }
    virtual void aux_hook() {}
    virtual bool is_settled() { return true; }
    virtual uint32_t get_histogram(CorvaneRegisterStream*, void*) { return kUnsupported; }
    virtual uint32_t timing_hook() { return 0; }
    virtual uint32_t spare_hook() { return 0; }
    // The pipe's interrupt handler: at every frame done, and when the pipe's
    // pending bits share one of interrupt_mask() (a non-zero answer is the
    // handler's result), each with the swap in flight.
    virtual void frame_done(CorvaneRegisterStream*, uint32_t) {}
    virtual uint32_t pipe_interrupt(CorvaneRegisterStream*, uint32_t, uint32_t) { return 0; }

    GLB::UPPipe* pipe() const { return pipe_; }
    uint8_t flags() const { return flags_; }
    void setFlags(uint8_t flags) { flags_ = flags; }
    uint32_t selector() const { return selector_; }
    void setSelector(uint32_t selector) { selector_ = selector; }
    bool irqEnabled() const { return irq_enabled_; }
    // The interrupt bits the block owns (0: none).
    uint32_t interrupt_mask() const { return irq_mask_; }

    // The brightness or nits-cap value the pipe last passed on: a new one
    // reaches the block only when it moved, and by at least the threshold.
    struct BrightnessListener {
        uint32_t last = 0, threshold = 0;
    };
    // True when `value` was passed on (`brightness_changed` ran).
    bool offer_brightness(uint32_t value);
    const BrightnessListener& brightness_listener() const { return brightness_; }
    virtual void brightness_changed(uint32_t) {}

    // Brackets a block's swap programming with its trace events (the swap's
    // id, 0 without a swap).
    class ProgramTrace {
    public:
        ProgramTrace(uint32_t traceId, const GLB::SwapRequest* swap);
        ~ProgramTrace();

    private:
        uint32_t traceId_, swapId_;
    };

protected:
    // For blocks that raise interrupts, at their own registers.
    void enableInterruptsAt(CorvaneRegisterStream* stream, uint32_t enableOffset, bool on);
    // Acknowledges the status register (write one to clear); only bits in
    // irq_mask become pending.
    bool handleInterruptAt(CorvaneRegisterStream* stream, uint32_t statusOffset);
    // Takes the pending bits; answers true when the block's interrupt work
    // is due (enabled, bit 0 taken).
    bool takeInterruptWork();

    GLB::UPPipe* pipe_ = nullptr;
    uint8_t flags_ = 0;
    uint32_t selector_ = 0;
    uint32_t pending_ = 0;
    uint32_t irq_mask_ = 0;
    uint8_t irq_enabled_ = 0;
    BrightnessListener brightness_;
};
