// Timer calls: one list sorted by deadline (timebase ticks), whose first
// deadline is always the one programmed into the decrementer. Arming and
// cancelling never wait and may be called from threads and from interrupt
// handlers, callbacks included. Expired calls run their callbacks from the
// decrementer's interrupt, without the timer spinlock, so a callback may arm
// or cancel timers (its own too) and signal semaphores, but must not block.
// A periodic call's deadline advances by exactly one period each time it
// fires, so one that ran late fires again at once for every period missed.
//
// Records belong to their callers and their links are trusted only while
// they are on the list: arming and cancelling find a record by walking the
// list, so an idle record with stale links is harmless.
#include "time/time_devices.h"
#include "time/timebase.h"
#include "ziv/lock.h"
#include "ziv/timer.h"

namespace {

struct timer_list {
    _ziv_timer_call* first;
    _ziv_timer_call** last_link;  // the last record's next field, or &first
    _ziv_spinlock lock;
    bool decrementer_set_up;
    bool same_clock;  // timebase and decrementer agree on ticks per microsecond
};

timer_list s_timers = {nullptr, &s_timers.first, ZIV_SPINLOCK_INITIALIZER, false, false};

ziv_status_t lock_timers(void) { return ZIV_spinlock_lock(&s_timers.lock); }
void unlock_timers(ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&s_timers.lock);
}

_ziv_device* decrementer(void) { return ZIV_dev_armv8_decrementer; }

ziv_status_t decrementer_control(uint32_t op, uint64_t argument) {
    return ZIV_DEVICE_CONTROL(decrementer(), op, argument, nullptr);
}
void stop_decrementer(void) { decrementer_control(ZIV_TIMER_OP_WAKE, 0); }

uint64_t decrementer_us_to_ticks(uint64_t us) {
    return ZIV_DEVICE_METHOD(decrementer(), ZIV_TIMER_US_TO_TICKS, ziv_time_convert_t)(decrementer(), us);
}

void unlink(_ziv_timer_call* timer) {
    *timer->prev = timer->next;
    if (timer->next) timer->next->prev = timer->prev;
    else s_timers.last_link = timer->prev;
    timer->next = nullptr;
    timer->prev = nullptr;
}

void link_before(_ziv_timer_call* timer, _ziv_timer_call* successor) {
    timer->next = successor;
    if (successor) {
        timer->prev = successor->prev;
        successor->prev = &timer->next;
    } else {
        timer->prev = s_timers.last_link;
        s_timers.last_link = &timer->next;
    }
    *timer->prev = timer;
}

bool is_armed(const _ziv_timer_call* timer) {
    for (const _ziv_timer_call* t = s_timers.first; t; t = t->next)
        if (t == timer) return true;
    return false;
}

// One walk: take the record off the list if it is on it, and find the first
// entry due strictly later, so equal deadlines keep arming order. Answers
// whether the record is now first.
bool insert(_ziv_timer_call* timer) {
    if (s_timers.first == nullptr) decrementer_control(ZIV_TIMER_OP_WAKE, 1);
    _ziv_timer_call* successor = nullptr;
    for (_ziv_timer_call *t = s_timers.first, *next; t; t = next) {
        next = t->next;
        if (t == timer) unlink(t);
        else if (successor == nullptr && t->deadline > timer->deadline) successor = t;
    }
    link_before(timer, successor);
    return s_timers.first == timer;
}

void expire(void*);

void set_up_decrementer_once(void) {
    if (s_timers.decrementer_set_up) return;
    ZIV_DEVICE_METHOD(decrementer(), ZIV_TIMER_SET_EXPIRY, ziv_timer_set_expiry_t)(decrementer(), expire, nullptr);
    s_timers.same_clock = ziv_timebase_us_to_ticks(1) == decrementer_us_to_ticks(1);
    s_timers.decrementer_set_up = true;
}

void program_decrementer(const _ziv_timer_call* first) {
    set_up_decrementer_once();
    uint64_t now = ziv_timebase_ticks();
    uint64_t delta = first->deadline > now ? first->deadline - now : 0;
    if (!s_timers.same_clock && delta != 0) delta = decrementer_us_to_ticks(ziv_timebase_ticks_to_us(delta));
    ZIV_DEVICE_METHOD(decrementer(), ZIV_TIMER_ARM, ziv_timer_arm_t)(decrementer(), delta);
}

void arm(_ziv_timer_call* timer, uint64_t microseconds, bool periodic) {
    if (timer == nullptr) return;
    uint64_t interval = ziv_timebase_us_to_ticks(microseconds);
    ziv_status_t token = lock_timers();
    timer->deadline = ziv_time_add(ziv_timebase_ticks(), interval);
    timer->period = periodic ? interval : 0;
    if (insert(timer)) program_decrementer(timer);
    unlock_timers(token);
}

// Takes the first due record off the list (re-queueing a periodic one) and
// answers it, or programs the decrementer for the first pending one and
// answers null.
_ziv_timer_call* take_due(void) {
    _ziv_timer_call* first = s_timers.first;
    if (first == nullptr) return nullptr;
    if (first->deadline > ziv_timebase_ticks()) {
        program_decrementer(first);
        return nullptr;
    }
    unlink(first);
    if (first->period != 0) {
        first->deadline = ziv_time_add(first->deadline, first->period);
        insert(first);
    } else if (s_timers.first == nullptr) {
        stop_decrementer();
    }
    return first;
}

// The decrementer's expiry, in interrupt context.
void expire(void*) {
    ziv_status_t token = lock_timers();
    while (_ziv_timer_call* due = take_due()) {
        if (due->callback == nullptr) continue;
        void (*callback)(void*) = due->callback;
        void* argument = due->argument;
        unlock_timers(token);
        callback(argument);
        token = lock_timers();
    }
    unlock_timers(token);
}

}  // namespace

extern "C" {

void ZIV_timer_call_after(_ziv_timer_call* timer, uint64_t microseconds) { arm(timer, microseconds, false); }

void ZIV_timer_call_every(_ziv_timer_call* timer, uint64_t microseconds) { arm(timer, microseconds, true); }

// The deadline (timebase ticks) is already in the record; the callers mask
// interrupts around it. A non-zero `one_shot` clears the period, 0 keeps it.
void _ziv_timer_enqueue(_ziv_timer_call* timer, uint32_t one_shot) {
    if (timer == nullptr) return;
    ziv_status_t token = lock_timers();
    if (one_shot) timer->period = 0;
    if (insert(timer)) program_decrementer(timer);
    unlock_timers(token);
}

void ZIV_timer_cancel(_ziv_timer_call* timer) {
    if (timer == nullptr) return;
    ziv_status_t token = lock_timers();
    if (s_timers.first == timer) {
        unlink(timer);
        if (s_timers.first) program_decrementer(s_timers.first);
        else stop_decrementer();
    } else if (is_armed(timer)) {
        unlink(timer);
    }
    unlock_timers(token);
}

ziv_status_t ZIV_timer_next_deadline(uint64_t* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = lock_timers();
    _ziv_timer_call* first = s_timers.first;
    uint64_t deadline = first ? first->deadline : 0;
    unlock_timers(token);
    if (first == nullptr) return ZIV_ST_EMPTY;
    *out = ziv_timebase_ticks_to_us(deadline);
    return ZIV_ST_OK;
}

}  // extern "C"
