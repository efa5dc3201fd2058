// CtrlMailboxHandler: the timing microcontroller's mailbox. The
// microcontroller keeps its queue of items for the firmware (OutCmdQ) in
// its data memory and writes an item's index into its outbox; the handler
// reads the item (a timestamped event, an active or info notification, a
// log line or a fatal message), acts on it and gives it back: consumed
// bit set and the index into the inbox. Events reach the owner's callback
// on the mailbox's scheduler.
#pragma once
#include <stdint.h>

#include "display/framebuffer/m3/mailbox_handler.h"

namespace GLB {

class CtrlMailboxHandler : public MailboxHandler {
public:
    // The shared area in the microcontroller's data memory.
    static constexpr uint32_t kHeaders = 0xE4F8, kMessages = 0xE6F8, kDrops = 0xE8F8, kEventHigh = 0xEA88,
                              kEventLow = 0xEB08, kEventInfo = 0xEB88, kEventArgs = 0xEC08, kEventD = 0xEC88,
                              kEventDrops = 0xED08;
    static constexpr uint32_t kItems = 128, kRing = 32;
    static constexpr uint32_t kConsumed = 1u << 3, kResetRequest = 1u << 4;

    struct event_descriptor_t {
        uint64_t timestamp;
        uint32_t id, byteArgument, a, b, c, d;
        uint32_t generation;
        uint8_t inUse;
    };
    using EventCallback = void (*)(void* context, const event_descriptor_t& event);
    // (context, info type, record): the video-mode handler's info records.
    using InfoCallback = void (*)(void* context, uint32_t infoType, const void* record);

    uint32_t getType() const override { return fourcc("CTMB"); }
    uint32_t queueCapacity() override { return 128; }
    void outbox_read_callback(uint32_t word) override;
    void didSendWord(uint32_t word) override;
    // Set once: a second setting is logged and the first stays.
    void setEventCallback(EventCallback callback, void* context);
    void setInfoCallback(InfoCallback callback, void* context);
    void setEventMask(uint32_t mask) { eventMask_ = mask; }
    void setPrintEnabled(bool on) { print_ = on; }
    void setTimestampOffset(uint64_t offset) { __atomic_store_n(&timestampOffset_, offset, __ATOMIC_RELEASE); }
    // Consumed bit set and the index sent; a refused send clears the bit.
    void acknowledgeItem(uint32_t index);
    // The two notifications the video-mode handler serves.
    virtual void info_callback_notify_gated(uint32_t) {}
    virtual void activeq_callback_notify_gated(uint32_t) {}

    uint64_t last_ring_drop() const { return lastRingDrop_; }
    uint32_t last_event_drops() const { return lastEventDrops_; }
    const event_descriptor_t& ring(unsigned k) const { return ring_[k % kRing]; }

protected:
    InfoCallback infoCallback_ = nullptr;
    void* infoContext_ = nullptr;

private:
    void read_event(uint32_t header);
    // Words of the message area as text; false when out of bounds (logged).
    bool read_text(uint32_t header, char* text, size_t size);
    static void deliver(uint64_t handler, uint64_t record, uint64_t, uint64_t);

    bool print_ = false;
    EventCallback eventCallback_ = nullptr;
    void* eventContext_ = nullptr;
    uint64_t timestampOffset_ = 0;
    event_descriptor_t ring_[kRing] = {};
    uint32_t ringWrite_ = 0, eventMask_ = 0;
    uint64_t lastRingDrop_ = 0, lastEventDropTime_ = 0;
    uint32_t lastEventDrops_ = 0;
};

}  // namespace GLB
