// The mailboxes of the compensation microcontrollers (BLM, LTM, LED).
// Each core leaves an out-command queue (OutCmdQ: 128 descriptors and a
// 128-word print buffer) and an event queue (EventQ: 32 entries) in a
// shared area of its data memory and names a descriptor slot through its
// outbox; the handler reads the slot, logs prints, hands events to the
// installed listener on its scheduler's thread and gives slots back
// through the inbox. The BLM core also answers diagnostics commands on
// its second mailbox set (BLMDiagsMailboxChannel), which its handler
// services beside set 0.
#pragma once
#include <stdint.h>

#include "display/framebuffer/m3/mailbox_handler.h"

namespace GLB {

class InterruptEventSource;

// The BLM core's HAL: set 1 beside the base's set 0.
class BLMM3Hal final : public M3Hal_v1 {
public:
    bool init(const descriptor& d) override;
    void free() override;
    MailboxHal* inbox1() const override { return inbox1_; }
    MailboxHal* outbox1() const override { return outbox1_; }

private:
    MailboxHal* inbox1_ = nullptr;
    MailboxHal* outbox1_ = nullptr;
};

struct CompEventRecord {
    uint32_t b, a, id, argument, d, epoch;
    uint8_t busy;
};

// Who takes a handler's events: `event` on the scheduler's thread, with
// the record valid for the call; `release` when the handler goes.
class CompEventListener {
public:
    virtual void event(const CompEventRecord& record) = 0;
    virtual void release() {}

protected:
    ~CompEventListener() = default;
};

class PCC2DMailboxBase;

// A command channel on one mailbox set of a core, serviced by the handler
// it is attached to.
class MailboxChannel : public RefCounted {
public:
    using IntsChange = void (*)(void* context, uint32_t bits, bool on);
    struct IntsCallback {
        IntsChange function;
        void* context;
    };
    uint32_t getType() const override { return fourcc("MBCH"); }
    bool init() override { return false; }
    void free() override;
    virtual bool init(M3Hal_v1* hal, CorvaneRegisterStream* stream, uint32_t set, IntsCallback intsChange,
                      UPAsynchronousScheduler* scheduler);
    virtual uint32_t queueCapacity() const { return 1; }
    virtual void outbox_read_callback(uint32_t) {}

    // The owning handler's service (its gate).
    virtual void set_ints_enabled(bool on);
    void service(uint32_t pending);
    void flush_gated();
    uint32_t inbox_bit() const { return inboxBit_; }
    uint32_t outbox_bit() const { return outboxBit_; }
    bool initialised() const { return initialised_; }

protected:
    bool inbox_write(uint32_t word, const char* where);
    bool queue_empty() const { return readIndex_ == writeIndex_; }
    void drop_queued() { readIndex_ = writeIndex_; }
    uint32_t area_read(uint32_t offset) const { return window_.read(areaBase_ + offset); }
    void area_write(uint32_t offset, uint32_t value) const { window_.write(areaBase_ + offset, value); }
    UPAsynchronousScheduler* scheduler_ = nullptr;

private:
    void drain_outbox(const char* where);
    RegisterWindow window_;
    uint32_t areaBase_ = 0;
    MailboxHal* inbox_ = nullptr;
    MailboxHal* outbox_ = nullptr;
    uint32_t inboxBit_ = 0, outboxBit_ = 0;
    IntsCallback intsChange_ = {};
    uint32_t readIndex_ = 0, writeIndex_ = 0, capacity_ = 0;
    uint32_t* queue_ = nullptr;
    bool intsEnabled_ = false, initialised_ = false;
};

// The BLM core's diagnostics commands and their completion.
class BLMDiagsMailboxChannel final : public MailboxChannel {
public:
    static constexpr uint32_t kCode = 0x42D0, kArg0 = 0x42D4, kArg1 = 0x42D8;
    using Command = diags_cmd_t;
    struct Completion {
        uint32_t status, value;  // status 0 done, 2 failed
    };
    // The callback owns the record it is given and frees it here.
    static void free_completion(Completion* record);
    using Done = void (*)(void* context, Completion* record);
    struct Callback {
        Done function;
        void* context;
    };
    uint32_t getType() const override { return fourcc("BLMC"); }
    void free() override;
    void set_callback(Callback callback);
    // The BLM handler's gate. One command at a time: a second one while the
    // first is unanswered would overwrite the words the core is still
    // reading and take the first one's answer. A command the core never
    // answers is given up when the handler is turned off.
    bool send_cmd_gated(const Command& command);
    void outbox_read_callback(uint32_t word) override;
    void set_ints_enabled(bool on) override;
    bool outstanding() const { return outstanding_; }

private:
    static void complete(uint64_t channel, uint64_t record, uint64_t, uint64_t);
    Callback* callback_ = nullptr;
    bool outstanding_ = false;
};

// What both handlers share: OutCmdQ and EventQ on mailbox set 0.
class PCC2DMailboxBase : public MailboxHandler {
public:
    static constexpr uint32_t kRing = 32;
    static constexpr uint32_t kEventA = 0x41C, kEventB = 0x49C, kEventControl = 0x51C, kEventD = 0x61C,
                              kEventStatus = 0x69C, kDescriptors = 0x82C, kPrint = 0xA2C, kOutStatus = 0xC2C;
    void free() override;
    bool init(M3Hal* hal, _ziv_device* provider, uint32_t irq, CorvaneRegisterStream* stream) override;
    uint32_t queueCapacity() override { return 128; }
    void outbox_read_callback(uint32_t word) override;

    // Once only: a second listener is refused (logged).
    bool set_event_listener(CompEventListener* listener);
    void set_event_mask_gated(uint32_t mask) { eventMask_ = mask; }
    void setPrintEnabled(bool on) { print_ = on; }
    // Gated: the mailbox on or off with its interrupts (and the attached
    // channel's).
    virtual void set_active_gated(bool on);
    uint32_t event_mask() const { return eventMask_; }
    uint32_t ring_index() const { return ringIndex_; }
    UPAsynchronousScheduler* async_scheduler() const { return scheduler(); }

protected:
    virtual const char* where() const = 0;
    virtual uint32_t argument(uint32_t control) const = 0;
    virtual bool acknowledges_events() const = 0;
    void acknowledge(uint32_t slot);
    InterruptEventSource* source_ = nullptr;
    _ziv_device* provider_ = nullptr;
    uint32_t statusOffset_ = 0;

private:
    void read_event(uint32_t descriptor, uint32_t slot);
    bool read_print(uint32_t descriptor, char* text);
    static void deliver(uint64_t handler, uint64_t record, uint64_t, uint64_t);

    CompEventListener* listener_ = nullptr;
    CompEventRecord* ring_ = nullptr;
    uint32_t ringIndex_ = 0, eventMask_ = 0, areaBase_ = 0;
    bool print_ = true;
};

// The BLM core's handler: its own interrupt line, every event slot given
// back, and the diagnostics channel serviced beside set 0.
class PCC2DBLMMailboxHandler final : public PCC2DMailboxBase {
public:
    uint32_t getType() const override { return fourcc("MBLM"); }
    void free() override;
    bool setup_ints(uint32_t index) override;
    bool filterInterrupt() override;
    void set_active_gated(bool on) override;
    // The channel on the core's set 1 (the handler keeps a reference).
    void attach_channel(MailboxChannel* channel);
    // A diagnostics command for the attached channel, run on the handler's
    // gate; without a diagnostics channel nothing goes (logged).
    bool send_cmd_gated(void* command, uint32_t set) override;
    MailboxChannel::IntsCallback ints_callback() { return {ints_change, this}; }
    // The interrupt action (the workloop runs it after the filter).
    void service_gated();

private:
    static void ints_change(void* self, uint32_t bits, bool on);
    const char* where() const override { return "PCC2DBLMMailboxHandler::outbox_read_callback"; }
    uint32_t argument(uint32_t control) const override { return control >> 5 & 0x1F; }
    bool acknowledges_events() const override { return true; }
    MailboxChannel* channel_ = nullptr;
    uint32_t channelPending_ = 0;
};

// The LTM and LED cores' handler. Their blocks own the interrupt and call
// filterInterrupt; the work then runs on the handler's workloop. Event
// slots are never given back.
class PCC2DMailboxHandler final : public PCC2DMailboxBase {
public:
    uint32_t getType() const override { return fourcc("PTMB"); }
    static PCC2DMailboxHandler* create(M3Hal* hal, _ziv_device* provider, CorvaneRegisterStream* stream);
    bool setup_ints(uint32_t index) override;
    bool filterInterrupt() override;
    void service_gated();

private:
    const char* where() const override { return "PCC2DMailboxHandler::outbox_read_callback"; }
    uint32_t argument(uint32_t control) const override { return control >> 8 & 0xFF; }
    bool acknowledges_events() const override { return false; }
};

}  // namespace GLB
