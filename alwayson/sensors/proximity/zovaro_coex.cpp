/*
 * Places proximity scans inside the windows the projector leaves free and drops the scans that
 * missed them. Packets go from onPacket through packet to the session and window handlers, which
 * update the shared records and cancel or fire the bound timer. At a timer step schedule works out
 * when the next scan goes, and at a scan's end discard decides whether it counts, which feeds back
 * into how many scans are still due. DummyZuririDriver calls the same four handlers from its own
 * timer loop in place of packets.
 */
#include "alwayson/sensors/proximity/zovaro_coex.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/proximity/zovaro_log.h"
#include "alwayson/hub/service/qel_types.h"
#include "ziv/interrupts.h"

namespace {

// The masked section covers one copy only, so two calls give two separate snapshots. The earlier
// interrupt state is put back, not simply enabled, so a caller that already masked interrupts
// stays masked.
template <typename T>
T load(const T& record) {
    uint32_t state = ZIV_disable_interrupts();
    T copy = record;
    ZIV_restore_interrupts(state);
    return copy;
}

template <typename T>
void store(T& record, const T& value) {
    uint32_t state = ZIV_disable_interrupts();
    record = value;
    ZIV_restore_interrupts(state);
}

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

ZovaroSession ZovaroZuririCoexManager::session() const { return load(session_); }
ZovaroWindow ZovaroZuririCoexManager::window() const { return load(window_); }
ZovaroSchedule ZovaroZuririCoexManager::scheduleRecord() const { return load(schedule_); }

// Makes the timer expire at once, so the scan step runs on the timer's loop and not in the
// caller's context. Does nothing until bind has supplied a timer.
void ZovaroZuririCoexManager::signalTimer() {
    if (timer_ == nullptr) return;
    TimerRunLoopEventSource::cancel(timer_);
    timer_->intervalUs = 0;
    TimerRunLoopEventSource::start(timer_);
}

void ZovaroZuririCoexManager::stopTimer() {
    if (timer_) TimerRunLoopEventSource::cancel(timer_);
}

void ZovaroZuririCoexManager::onPacket(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                       const void* data, uint64_t dataLength, uint32_t) {
    if (context == nullptr || header == nullptr) return;
    // Delivered with the header in front of the payload, or the payload alone.
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t length = header->length;
    // When the buffer has room for header and payload, the payload is its last header->length
    // bytes, so the pointer moves past whatever precedes them. A buffer shorter than the stated
    // length lowers length, and packet then refuses it by size.
    if (dataLength >= sizeof(QelRecordHeader) + length) bytes += dataLength - length;
    else if (dataLength < length) length = dataLength;
    static_cast<ZovaroZuririCoexManager*>(context)->packet(header->type, bytes, length);
}

void ZovaroZuririCoexManager::packet(uint16_t type, const uint8_t* p, uint64_t length) {
    if (type != kPacketType) {
        ZOVARO_LOG(3, "zovaro_coex", "Invalid packet type");
        return;
    }
    if (length != 16 || p == nullptr) {
        ZOVARO_LOG(3, "zovaro_coex", "Invalid Zuriri packet size %u %lu", unsigned(length), 16ul);
        return;
    }
    uint64_t t;
    uint32_t value;
    // The payload holds the time at 0, the session type at 10, the kind at 11 and a 32-bit value
    // at 12; bytes 8 and 9 are not read. The value is the session period for kind 1 and the window
    // duration for kind 3. Copying avoids any alignment demand on p.
    memcpy(&t, p, 8);
    memcpy(&value, p + 12, 4);
    uint8_t sessionType = p[10], kind = p[11];
    switch (kind) {
        case 0: return sessionOff(t, sessionType);
        case 1: return sessionOn(t, sessionType, value);
        case 2: return windowClose(t);
        case 3: return windowOpen(t, value);
        default: return;
    }
}

void ZovaroZuririCoexManager::sessionOn(uint64_t t, uint8_t type, uint64_t period) {
    ZovaroSession s = load(session_);
    // Only a repeat with the same period is ignored. A new period during a session goes on and
    // restarts the schedule and window records.
    if (active() && s.sessionPeriod == period) {
        ZOVARO_LOG(7, "zovaro_coex", "Zuriri session state [%s] ignored @(%llu)", "On", ull(t));
        return;
    }
    ZOVARO_LOG(6, "zovaro_coex", "Zuriri session type [%d] period [T=%llu] On @(%llu)", type, ull(period), ull(t));
    if (type > 1) {
        ZOVARO_LOG(3, "zovaro_coex", "Invalid session type");
        return;
    }
    __atomic_store_n(&sessionActive_, 1, __ATOMIC_RELEASE);
    ZovaroSchedule sch = load(schedule_);
    // The schedule counts from the local clock at arrival, not from the packet's t, because
    // schedule and windowOpen compare it with local time.
    sch.scheduleStart = Qel_get_current_timestamp();
    sch.scansDone = 0;
    store(schedule_, sch);
    ZovaroWindow w = load(window_);
    // A session begins with its window closed, so the first windowOpen is accepted even if the
    // last session ended with a window still open. openTime and windowEnd keep their old values.
    w.open = 0;
    w.closeTime = t;
    store(window_, w);
    signalTimer();
    store(session_, ZovaroSession{1, type, t, s.offTime, period});
}

void ZovaroZuririCoexManager::sessionOff(uint64_t t, uint8_t type) {
    if (!active()) {
        ZOVARO_LOG(7, "zovaro_coex", "Zuriri session state [%s] ignored @(%llu)", "Off", ull(t));
        return;
    }
    ZOVARO_LOG(6, "zovaro_coex", "Zuriri session type [%d] Off @(%llu)", type, ull(t));
    // The flag is cleared before the timer fires, so the step it triggers already finds no active
    // session. The window record is left alone; sessionOn closes it.
    __atomic_store_n(&sessionActive_, 0, __ATOMIC_RELEASE);
    signalTimer();  // the scan step returns to the service's own period
    ZovaroSession s = load(session_);
    s.on = 0;
    s.offTime = t;
    store(session_, s);
}

void ZovaroZuririCoexManager::windowClose(uint64_t t) {
    ZovaroWindow w = load(window_);
    if (!w.open) {
        ZOVARO_LOG(3, "zovaro_coex", "Invalid scan state [%s] received @(%llu)", "Close", ull(t));
        return;
    }
    w.open = 0;
    w.closeTime = t;
    store(window_, w);
    // Cancels a scan still waiting on the timer, which would otherwise start after the window has
    // gone.
    stopTimer();
    ZOVARO_LOG(7, "zovaro_coex", "Zuriri scan window Close @(%llu)", ull(t));
}

void ZovaroZuririCoexManager::windowOpen(uint64_t t, uint64_t duration) {
    ZovaroWindow w = load(window_);
    if (w.open) {
        ZOVARO_LOG(3, "zovaro_coex", "Invalid scan state [%s] received @(%llu)", "Open", ull(t));
        return;
    }
    ZOVARO_LOG(7, "zovaro_coex", "Zuriri scan window with duration [%llu] Open @(%llu)", ull(duration), ull(t));
    stopTimer();
    // The previous close time is carried over, and the end is computed here once: opening at 5000
    // for 20000 gives windowEnd 25000.
    store(window_, ZovaroWindow{1, t, w.closeTime, t + duration});
    ZovaroSchedule sch = load(schedule_);
    uint64_t now = Qel_get_current_timestamp();
    // Counts the periods begun since the schedule started, the current one included. With a period
    // of 200000 and 450000 elapsed, 450000 / 200000 + 1 = 3, so a scan is due while fewer than 3
    // are done. A zero period stops before the division.
    bool due = sch.scanPeriod && (now - sch.scheduleStart) / sch.scanPeriod + 1 > sch.scansDone;
    // scanDuration_ is the value from the last schedule call. With 8000, the window must last
    // until at least now + 8350.
    bool fits = t + duration >= now + scanDuration_ + kScanLeadTime;
    if (due && fits && active()) signalTimer();
}

void ZovaroZuririCoexManager::schedule(uint64_t period, uint64_t scanDuration, uint64_t now) {
    ZovaroSchedule sch = load(schedule_);
    // A changed proximity period starts the count again from now; an unchanged one keeps the scans
    // already done.
    if (sch.scanPeriod != period) {
        sch = {period, now, 0};
        store(schedule_, sch);
    }
    scanDuration_ = scanDuration;
    ZovaroWindow w = load(window_);
    ZovaroSession s = load(session_);
    if (!w.open || w.windowEnd < now) {
        ZOVARO_LOG(7, "zovaro_coex", "Current time too late");
        return;
    }
    // n caps the scans planned at the number of proximity periods in one session period, and is 0
    // when the session period is the shorter. due counts whole periods up to the window's end: a
    // start at 0, an end at 450000 and a period of 200000 give 2. The comparison with
    // scheduleStart keeps the unsigned subtraction from wrapping.
    uint64_t n = period ? s.sessionPeriod / period : 0;
    uint64_t due = period && w.windowEnd > sch.scheduleStart ? (w.windowEnd - sch.scheduleStart) / period : 0;
    if (n == 0 || sch.scansDone >= due) {
        ZOVARO_LOG(7, "zovaro_coex", "No need for another scan");
        return;
    }
    uint64_t remaining = w.windowEnd - now;
    if (remaining < scanDuration + kScanLeadTime) {
        ZOVARO_LOG(7, "zovaro_coex", "No time to fit another scan");
        return;
    }
    // One scan is known to fit, and each further kScanSpacing adds another. With 30000 remaining
    // and a scan of 8000, r starts at 21650 and the loop ends with k = 3 and r = 1050.
    uint64_t k = 1, r = remaining - (scanDuration + kScanLeadTime);
    while (r > kScanSpacing) {
        ++k;
        r -= kScanSpacing;
    }
    if (k > n) k = n;
    uint64_t used = kScanSpacing * (k - 1) + scanDuration;
    int64_t slack = int64_t(remaining) - int64_t(used);
    int64_t need = int64_t((kScanOverhead + kScanLeadTime) * k);
    // With k = 3 in that example, used is 28600 and slack 1400, below the 7050 needed, so the scan
    // starts at once instead of being spread out.
    if (slack < need) {
        signalTimer();
        lastTimerUs_ = 0;
        ZOVARO_LOG(7, "zovaro_coex", "Immediate scan : Remaining scans : [%d] Current scan dur : [%llu] Timer : [%llu]",
                   int(k), ull(scanDuration), ull(uint64_t(slack > 0 ? slack : 0)));
        return;
    }
    // Spare time is shared over k + 1 gaps, before, between and after the scans. If n had capped k
    // at 1, slack would be 22000 and need 2350, giving (22000 - 2350) / 2 = 9825.
    uint64_t interval = uint64_t(slack - need) / (k + 1);
    lastTimerUs_ = interval;
    if (timer_) {
        TimerRunLoopEventSource::cancel(timer_);
        timer_->intervalUs = uint32_t(interval);
        TimerRunLoopEventSource::start(timer_);
    }
    ZOVARO_LOG(7, "zovaro_coex", "Remaining scans : [%d] Current scan dur : [%llu] Timer : [%llu]", int(k),
               ull(scanDuration), ull(interval));
}

bool ZovaroZuririCoexManager::discard(uint64_t scanStart, uint64_t scanEnd) {
    if (!active()) return false;
    ZovaroWindow w = load(window_);
    // A scan is kept only if it lies within the window. For a window from 1000 to 9000, a scan
    // from 2000 to 8000 counts, while one ending at 9500 is dropped. A zero closeTime means no
    // close is on record, and nothing is dropped.
    bool overlapped =
        w.open ? w.openTime > scanStart : w.closeTime != 0 && (w.openTime > scanStart || w.closeTime < scanEnd);
    if (overlapped) {
        ZOVARO_LOG(6, "zovaro_coex", "Current scan @(%llu) overlapped with Zuriri, discarding!", ull(scanStart));
        return true;
    }
    ZovaroSchedule sch = load(schedule_);
    // Only kept scans are counted, so a discarded one remains due and can be placed again.
    ++sch.scansDone;
    store(schedule_, sch);
    return false;
}

void ZovaroZuririCoexManager::snapshot(uint8_t out[35]) const {
    ZovaroSession s = load(session_);
    ZovaroWindow w = load(window_);
    // Fields are copied one by one because the structs contain padding: 3 flag bytes and four
    // 8-byte times make 35. The session period and window end are not part of it.
    out[0] = s.on;
    out[1] = s.sessionType;
    out[2] = w.open;
    memcpy(out + 3, &s.onTime, 8);
    memcpy(out + 11, &s.offTime, 8);
    memcpy(out + 19, &w.openTime, 8);
    memcpy(out + 27, &w.closeTime, 8);
}

uint32_t DummyZuririDriver::configure(const uint8_t request[4]) {
    uint8_t enable = request[0], type = request[1], rate = request[2], share = request[3];
    if (share > 99) return kQelError;
    // The loop and timer are made on the first accepted request and reused by later ones.
    if (loop_ == nullptr) {
        loop_ = RunLoop::create("dummy_zuriri", nullptr, 1024, 14);
        TimerRunLoopEventSource::init(&timer_, onTimer, this);
        loop_->addEventSource(&timer_.source);
    }
    // A rate of 30 with a share of 50 gives a period of 33333 and an open length of 16666. A rate
    // of 0 gives 0 for both.
    uint64_t period = rate ? 1000000 / rate : 0;
    uint64_t open = period * share / 100;
    ZOVARO_LOG(6, "zovaro_coex", "Zuriri scan window : %llu, open window : %llu", ull(open), ull(period - open));
    ZOVARO_LOG(6, "zovaro_coex", "%s : %s", "enable", enable ? "true" : "false");
    if (!enable) {
        enabled_ = 0;  // the timer ends the session at its next expiry
        return 0;
    }
    type_ = type;
    period_ = period;
    openLength_ = open;
    manager_->sessionOn(Qel_get_current_timestamp(), type, period);
    enabled_ = 1;
    // Marked closed so that the immediate expiry takes the opening branch of onTimer.
    open_ = 0;
    fireAfter(0);
    return 0;
}

void DummyZuririDriver::fireAfter(uint64_t us) {
    TimerRunLoopEventSource::cancel(&timer_);
    timer_.intervalUs = uint32_t(us);
    TimerRunLoopEventSource::start(&timer_);
}

// Each expiry switches between closing and opening the window. Disabling takes effect here, so an
// open window is closed before its session ends.
uint32_t DummyZuririDriver::onTimer(void* context) {
    auto* self = static_cast<DummyZuririDriver*>(context);
    uint64_t now = Qel_get_current_timestamp();
    if (self->open_) {
        self->open_ = 0;
        self->manager_->windowClose(now);
        if (!self->enabled_) {
            TimerRunLoopEventSource::cancel(&self->timer_);
            self->manager_->sessionOff(now, 255);
            return 0;
        }
        // The wait runs from the window's opening, so a late close shortens it: opened at 0 with a
        // period of 33333 and closed at 16700, the next opening is 16633 later. If that moment has
        // passed, it fires at once.
        uint64_t next = self->windowStart_ + self->period_;
        self->fireAfter(next > now ? next - now : 0);
        return 0;
    }
    if (!self->enabled_) {
        self->manager_->sessionOff(now, 255);
        return 0;
    }
    self->open_ = 1;
    self->windowStart_ = now;
    self->manager_->windowOpen(now, self->openLength_);
    self->fireAfter(self->openLength_);
    return 0;
}
