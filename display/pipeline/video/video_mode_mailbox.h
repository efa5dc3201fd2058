// VideoModeMailboxHandler: the timing microcontroller's mailbox with its
// two notification queues. The microcontroller fills an InfoQ entry (per
// frame timing and mode) or an ActiveQ entry (the active video state) in
// its data memory and posts its index; the handler decodes the entry into
// a record of its 32-record ring and hands it to the owner's callback on
// the mailbox's scheduler. Records of an older generation (reception
// switched off and on meanwhile) are not delivered.
#pragma once
#include <stdint.h>

#include "display/framebuffer/m3/ctrl_mailbox.h"

namespace GLB {

class VideoModeMailboxHandler : public CtrlMailboxHandler {
public:
    static constexpr uint32_t kQueueEntries = 32;
    static constexpr uint32_t kInfoTiming = 4, kInfoRecord = 3;
    // InfoQ words W0-W13 (W7 onwards at their own arrays) and its drops.
    static constexpr uint32_t kInfoWords[14] = {0xF220, 0xF2A0, 0xF320, 0xF3A0, 0xF420, 0xF4A0, 0xF520,
                                                0xF620, 0xF720, 0xF7A0, 0xF820, 0xF8A0, 0xF920, 0xF9A0};
    static constexpr uint32_t kInfoDrops = 0xFA20;
    static constexpr uint32_t kActiveHigh = 0xE900, kActiveLow = 0xE980, kActiveState = 0xEA00, kActiveDrops = 0xEA80;

    struct TimingRecord {
        uint32_t words[5];  // W8-W12
    };
    struct InfoRecord {
        uint64_t timestamp;
        uint32_t w13, w7, w8;
        uint16_t w3;
        uint8_t w2, w6, w4, w5High, w5Mid;
        uint16_t flags;
        uint8_t moreFlags;
        TimingRecord timing;
        uint32_t generation;
        uint8_t inUse;
    };
    struct ActiveRecord {
        uint64_t timestamp;
        uint32_t state;
        uint8_t flags[8];
        uint32_t generation;
        uint8_t inUse;
    };
    using ActiveCallback = void (*)(void* context, const ActiveRecord& record, uint32_t generation);

    uint32_t getType() const override { return fourcc("VMBX"); }
    void setActiveCallback(ActiveCallback callback, void* context);
    void info_callback_notify_gated(uint32_t index) override;
    void activeq_callback_notify_gated(uint32_t index) override;

    uint64_t last_info_drop() const { return lastInfoDrop_; }
    uint64_t last_active_drop() const { return lastActiveDrop_; }
    uint32_t infoq_drops() const { return infoDrops_; }
    uint32_t activeq_drops() const { return activeDrops_; }

private:
    static void deliver_info(uint64_t handler, uint64_t record, uint64_t, uint64_t);
    static void deliver_active(uint64_t handler, uint64_t record, uint64_t, uint64_t);
    bool schedule(void (*deliver)(uint64_t, uint64_t, uint64_t, uint64_t), void* record);

    ActiveCallback activeCallback_ = nullptr;
    void* activeContext_ = nullptr;
    InfoRecord info_[kQueueEntries] = {};
    ActiveRecord active_[kQueueEntries] = {};
    uint32_t infoWrite_ = 0, activeWrite_ = 0;
    uint64_t lastInfoDrop_ = 0, lastActiveDrop_ = 0, infoDropTime_ = 0, activeDropTime_ = 0;
    uint32_t infoDrops_ = 0, activeDrops_ = 0;
};

}  // namespace GLB
