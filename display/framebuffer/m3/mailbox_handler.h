// MailboxHandler: mailbox pair 0 of one pipe microcontroller. Words the
// firmware sends wait in a send queue and go into the inbox FIFO on its
// "empty" interrupts; words the microcontroller sends are read from the
// outbox on its "not empty" interrupts, at most the FIFO's depth per
// interrupt. Everything runs on the handler's "glb_mailbox" workloop under
// its gate; the filter touches only the status register and the pending
// bits. Derived handlers take the words (outbox_read_callback) and learn
// of each word sent (didSendWord).
#pragma once
#include <stdint.h>

#include "display/framebuffer/m3/m3_diags.h"
#include "display/framebuffer/m3/m3_hal.h"

struct _ziv_device;

namespace GLB {

class InterruptEventSource;
class UPWorkloop;
class UPGate;
class UPAsynchronousScheduler;

class MailboxHandler : public RefCounted, public MailboxCommandSender {
public:
    static constexpr uint32_t kInboxEmpty = 1u << 0, kOutboxNotEmpty = 1u << 3;
    static constexpr uint32_t kMessageWords = 128;
    uint32_t getType() const override { return fourcc("MBHD"); }
    bool init() override { return false; }
    void free() override;
    virtual bool init(M3Hal* hal, _ziv_device* provider, uint32_t interruptIndex, CorvaneRegisterStream* stream);
    // The send queue's words; 1 is single-slot mode.
    virtual uint32_t queueCapacity() { return 32; }
    virtual void outbox_read_callback(uint32_t) {}
    virtual void didSendWord(uint32_t) {}
    virtual bool setup_ints(uint32_t index);
    // Interrupt level: acknowledges the status, keeps the enabled bits
    // pending; true when there is work.
    virtual bool filterInterrupt();

    // Gated: false when disabled, when a single slot is taken, or when the
    // ring is full (a push that made the tail reach the head would make a
    // full ring look empty).
    bool queue_push(uint32_t word);
    uint32_t queued() const;
    // The base has no channel: nothing goes (logged).
    bool send_cmd_gated(void* command, uint32_t set) override;
    void setEnabled_gated(bool on);
    void setIntsEnabled(uint32_t mask, bool on);
    void setReceiveEnabled(bool on);
    static bool check_bounds(uint32_t offset, uint32_t length);
    // The gated interrupt action (the workloop runs it after the filter).
    void inbox_empty_irq_gated();

    bool enabled() const { return enabled_; }
    bool receive_enabled() const { return receiveEnabled_; }
    uint32_t generation() const { return generation_; }
    uint32_t mask() const { return mask_; }
    UPGate* gate() const { return gate_; }
    const RegisterWindow& window() const { return window_; }

protected:
    UPAsynchronousScheduler* scheduler() const { return scheduler_; }

private:
    void writeMask();
    void send_loop();
    void outbox_not_empty_irq_gated();
    void flush_gated();

    RegisterWindow window_;
    UPAsynchronousScheduler* scheduler_ = nullptr;
    _ziv_device* provider_ = nullptr;
    UPWorkloop* workloop_ = nullptr;
    UPGate* gate_ = nullptr;
    InterruptEventSource* irq_ = nullptr;
    M3Hal* hal_ = nullptr;
    MailboxHal* inbox_ = nullptr;
    MailboxHal* outbox_ = nullptr;
    uint32_t statusOffset_ = 0;
    bool enabled_ = false, receiveEnabled_ = true;
    uint32_t generation_ = 0, mask_ = 0, pending_ = 0;
    uint32_t head_ = 0, tail_ = 0, capacity_ = 0;
    uint32_t* queue_ = nullptr;
};

}  // namespace GLB
