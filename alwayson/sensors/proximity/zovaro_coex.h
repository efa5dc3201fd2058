// Projector coexistence: the depth camera's infrared projector and the
// proximity sensor must not emit together. ZovaroZuririCoexManager learns
// the projector's sessions and free windows from the packets "ispzuriri"
// publishes (record type 231), places the proximity scans inside the
// windows and discards scans that overlapped projector activity.
// DummyZuririDriver makes the same sessions and windows from a timer.
//
// The three records are exchanged whole (interrupts masked around the
// copy), so the packet handler on the camera link's thread and the "prox"
// run loop never see a torn one. Session times are 64-bit throughout.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/run_loop.h"

struct QelServiceTableEntry;
struct QelRecordHeader;

struct ZovaroSession {
    uint8_t on, sessionType;
    uint64_t onTime, offTime, sessionPeriod;
};
struct ZovaroWindow {
    uint8_t open;
    uint64_t openTime, closeTime, windowEnd;
};
struct ZovaroSchedule {
    uint64_t scanPeriod, scheduleStart;
    uint32_t scansDone;
};

class ZovaroZuririCoexManager {
public:
    static constexpr uint16_t kPacketType = 231;
    static constexpr uint64_t kScanLeadTime = 350, kScanOverhead = 2000, kScanSpacing = 10300;

    // The service's coexistence timer (its handler is the scan step).
    void bind(TimerRunLoopEventSource* timer) { timer_ = timer; }
    // The data callback on "ispzuriri".
    static void onPacket(void* context, QelServiceTableEntry* row, const QelRecordHeader* header, uint32_t headerLength,
                         const void* data, uint64_t dataLength, uint32_t flags);
    void packet(uint16_t type, const uint8_t* payload, uint64_t length);
    void sessionOn(uint64_t t, uint8_t type, uint64_t period);
    void sessionOff(uint64_t t, uint8_t type);
    void windowOpen(uint64_t t, uint64_t duration);
    void windowClose(uint64_t t);

    bool active() const { return __atomic_load_n(&sessionActive_, __ATOMIC_ACQUIRE) & 1; }
    // The scheduling step (a session is active): arms the timer or starts a
    // scan at once. `period` the proximity period, `scanDuration` of one scan.
    void schedule(uint64_t period, uint64_t scanDuration, uint64_t now);
    // At a scan's end: true when it overlapped projector activity (dropped).
    bool discard(uint64_t scanStart, uint64_t scanEnd);
    // The 35-byte snapshot of debug item 97 and report 161.
    void snapshot(uint8_t out[35]) const;

    ZovaroSession session() const;
    ZovaroWindow window() const;
    ZovaroSchedule scheduleRecord() const;
    uint64_t lastTimerUs() const { return lastTimerUs_; }
    uint64_t scanDuration() const { return scanDuration_; }

private:
    void signalTimer();
    void stopTimer();

    TimerRunLoopEventSource* timer_ = nullptr;
    ZovaroSession session_ = {};
    ZovaroWindow window_ = {};
    ZovaroSchedule schedule_ = {};
    uint8_t sessionActive_ = 0;
    uint64_t scanDuration_ = 0, lastTimerUs_ = 0;
};

// The test source of sessions and windows (debug item 96).
class DummyZuririDriver {
public:
    explicit DummyZuririDriver(ZovaroZuririCoexManager* manager) : manager_(manager) {}
    // {enable, session type, rate in Hz, open share in percent}.
    uint32_t configure(const uint8_t request[4]);
    bool enabled() const { return enabled_ != 0; }

private:
    static uint32_t onTimer(void* context);
    void fireAfter(uint64_t us);

    ZovaroZuririCoexManager* manager_;
    RunLoop* loop_ = nullptr;
    TimerRunLoopEventSource timer_ = {};
    volatile uint8_t enabled_ = 0;
    uint8_t open_ = 0, type_ = 0;
    uint64_t period_ = 0, openLength_ = 0, windowStart_ = 0;
};
