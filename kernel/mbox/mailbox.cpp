// Mailbox driver ("mailbox", kind mailbox128e): the wrapper's inbox and
// outbox FIFOs of 128-bit messages.
//
// Contract: control runs on the start-up or power thread. Send may wait
// for FIFO room on the instance's semaphore (thread context only; timeout
// 0 never waits, 0xFFFFFFFF waits forever) and answers 0, 0x8000000E full
// without waiting, 0x8000000F timed out, 0x80000008 not mapped. Receive
// one and many never wait and may run in interrupt context (0x80000005
// when the FIFO is empty). One spinlock serialises the FIFO registers of
// both instances. An overflow or underflow error stops the core.
#include "mbox/mailbox.h"

#include "dev/intc.h"
#include "ziv/abort.h"
#include "ziv/lock.h"
#include "ziv/power.h"
#include "ziv/timer.h"

namespace {

constexpr uint32_t kWrapperMessageFormat = ZIV_MAILBOX_FORMAT_128;
constexpr uint32_t kLayoutGeneration = 1;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
constexpr uint32_t kDoorbellConfigure = 512;
// Receive answers this (the kernel's "no memory" code) for an empty FIFO.
constexpr ziv_status_t kFifoEmpty = 0x80000005u;
constexpr ziv_status_t kMoreWaiting = 1;
constexpr uint64_t kHostControlInbox = 0x110, kHostControlOutbox = 0x114;

enum : uint64_t { kQueryStatus = 1, kQueryMask = 2, kQueryHostControl = 3 };

// Held from the full or empty check through the FIFO access that follows it, so two callers cannot
// both act on the same check. It is never held across the wait in mailbox_send.
_ziv_spinlock s_mailbox_lock = ZIV_SPINLOCK_INITIALIZER;

// The cast needs the device header to stay at the very start of _ziv_mailbox, since callers hold a
// pointer to its base field.
_ziv_mailbox* as_mailbox(_ziv_device* device) { return reinterpret_cast<_ziv_mailbox*>(device); }

// ---- registers ----

uint32_t read32(const _ziv_mailbox* m, uint64_t offset) { return ZIV_reg_read32(m->base.rdi.base + offset); }
void write32(const _ziv_mailbox* m, uint64_t offset, uint32_t v) { ZIV_reg_write32(m->base.rdi.base + offset, v); }
uint32_t control_word(const _ziv_mailbox* m) { return read32(m, m->control); }
bool send_full(const _ziv_mailbox* m) { return (control_word(m) & ZIV_MAILBOX_CTL_SEND_FULL) != 0; }
bool read_empty(const _ziv_mailbox* m) { return (control_word(m) & ZIV_MAILBOX_CTL_READ_EMPTY) != 0; }

// Call with the lock held and after send_full has answered false; two senders at once could
// otherwise mix the halves of their messages.
void write_pair(_ziv_mailbox* m, uint64_t w0, uint64_t w1) {
    ZIV_reg_write64(m->base.rdi.base + m->send_pair, w0);
    ZIV_reg_write64(m->base.rdi.base + m->send_pair + 8, w1);
}
// Reading takes the message off the FIFO: drain repeats this until read_empty turns true. Hold the
// lock over both halves, and know beforehand that a message is there.
_ziv_mailbox_pair read_pair(_ziv_mailbox* m) {
    _ziv_mailbox_pair p;
    p.word0 = ZIV_reg_read64(m->base.rdi.base + m->read_pair);
    p.word1 = ZIV_reg_read64(m->base.rdi.base + m->read_pair + 8);
    return p;
}
bool is_last_waiting(const _ziv_mailbox_pair& p) { return (p.word1 & ZIV_MAILBOX_WAITING_MASK) == 0; }

// Scope guard: the lock is given back on each return path. The destructor unlocks only when the
// lock call answered 0, so a failed lock is not released by a caller that does not own it.
struct held_lock {
    ziv_status_t token;
    held_lock() : token(ZIV_spinlock_lock(&s_mailbox_lock)) {}
    ~held_lock() {
        if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&s_mailbox_lock);
    }
};

// ---- the parent interrupt controller ----

_ziv_device* parent_of(_ziv_mailbox* m) { return m->parent ? m->parent : ZIV_dev_wrapper_icu; }

ziv_status_t parent_attach(_ziv_mailbox* m, uint32_t line, ziv_interrupt_handler_t handler, void* context) {
    _ziv_device* p = parent_of(m);
    return ZIV_DEVICE_METHOD(p, ZIV_INTC_ATTACH, ziv_intc_attach_t)(p, line, handler, context);
}
void parent_enable(_ziv_mailbox* m, uint32_t line, bool on) {
    _ziv_device* p = parent_of(m);
    ZIV_DEVICE_METHOD(p, ZIV_INTC_ENABLE, ziv_intc_enable_t)(p, line, on ? 1 : 0);
}
void parent_configure(_ziv_mailbox* m, uint32_t line, uint32_t options) {
    _ziv_device* p = parent_of(m);
    ZIV_DEVICE_METHOD(p, ZIV_INTC_CONFIGURE, ziv_intc_configure_t)(p, line, options);
}

// ---- start ----

bool rings_doorbell(const _ziv_mailbox* m) { return m->channel_index != 0 && m->doorbell_line == 0; }

// The device layer maps the windows of devices: the second windows go
// through a view of the instance that carries them as its window.
ziv_status_t map_window(_ziv_mailbox* m, _ziv_rdi* window, uint64_t bytes) {
    // The view borrows the instance's method table and carries the second window as its own. A
    // size of 0 keeps the size the window already has, as for the doorbell window. The result is
    // copied back whatever the status.
    _ziv_device view{m->base.methods, *window};
    view.rdi.size = bytes ? bytes : view.rdi.size;
    ziv_status_t status = ZIV_dev_map_registers(&view);
    *window = view.rdi;
    return status;
}

ziv_status_t map_windows(_ziv_mailbox* m) {
    // Once the window is mapped, a second start leaves here, so the channel offset below is not
    // added to the base again.
    if (ZIV_dev_is_mapped(&m->base)) return ZIV_ST_OK;
    // A remote instance of generation 0 has its channel moved into the base, which is why
    // compute_generation0 gives it fixed offsets. Channel 2 adds 0xC000 + 0x8000 = 0x14000.
    if (m->remote && m->layout_generation == 0) m->base.rdi.base += 0xC000 + 0x4000ull * m->channel_index;
    m->base.rdi.size = ZIV_MAILBOX_WINDOW_BYTES;
    ziv_status_t status = ZIV_dev_map_registers(&m->base);
    if (status != ZIV_ST_OK) return status;
    if (rings_doorbell(m) && m->remote_doorbell_reg.base != 0) return map_window(m, &m->remote_doorbell_reg, 0);
    return ZIV_ST_OK;
}

// Worked for channel 1: a local inbox gets control 0x118, send 0x840, read 0x850 and the bits 1 <<
// 2 (not full) and 1 << 6 (not empty); a local outbox gets 0x11C, 0x860, 0x870, 1 << 10 and 1 <<
// 14.
void compute_generation1(_ziv_mailbox* m) {
    uint64_t c = m->channel_index;
    m->mask_set = 0x100;
    m->mask_clear = m->remote ? 0x104 : 0x108;
    m->control = (m->is_inbox ? 0x110 : 0x114) + 8 * c;
    m->send_pair = (m->is_inbox ? 0x800 : 0x820) + 0x40 * c;
    m->read_pair = (m->is_inbox ? 0x810 : 0x830) + 0x40 * c;
    // Remote instances keep both interrupt bits at 0, as compute_registers left them, and other
    // functions skip mask writes for them.
    if (m->remote) return;
    m->not_full_bit = 1u << (2 * c + (m->is_inbox ? 0 : 8));
    m->not_empty_bit = 1u << (2 * c + (m->is_inbox ? 4 : 12));
}

void compute_generation0(_ziv_mailbox* m) {
    uint64_t c = m->channel_index;
    if (m->remote) {
        m->mask_set = 0x100, m->mask_clear = 0x104, m->control = 0x110, m->send_pair = 0x800, m->read_pair = 0x810;
        return;
    }
    // Channel 3 gives the mask pair 0x100 and 0x108, control 0x12C, send 0x8E0, read 0x8F0 and the
    // bits 28 and 30.
    m->mask_set = c < 4 ? 0x100 : 0x104;
    m->mask_clear = c < 4 ? 0x108 : 0x10C;
    m->control = 0x120 + 4 * c;
    m->send_pair = 0x880 + 0x20 * c;
    m->read_pair = 0x890 + 0x20 * c;
    m->not_full_bit = 1u << (4 * c + 16);
    m->not_empty_bit = 1u << (4 * c + 18);
}

// Clearing the bits comes first because the remote branches return without setting them; all_bits
// is then 0 for a remote instance. The assertion cannot fire by way of start, which turns away a
// generation 0 outbox beforehand with a status.
void compute_registers(_ziv_mailbox* m) {
    m->not_full_bit = m->not_empty_bit = 0;
    if (m->layout_generation == 0) {
        _ziv_mailbox* instance = m;
        ZIV_ASSERT(instance->is_inbox);
        compute_generation0(m);
    } else {
        compute_generation1(m);
    }
    m->all_bits = m->not_full_bit | m->not_empty_bit;
}

void not_full_interrupt(void* context);
void doorbell_interrupt(void* context);
void overflow_interrupt(void* context);
void underflow_interrupt(void* context);

// Line number 0 means the instance has no such line. The error lines are enabled at once, but the
// not-full and doorbell lines are only attached: arm_room_interrupt enables them when a sender
// finds the FIFO full.
void attach_lines(_ziv_mailbox* m) {
    if (m->not_full_line) parent_attach(m, m->not_full_line, not_full_interrupt, m);
    if (m->overflow_line) {
        parent_attach(m, m->overflow_line, overflow_interrupt, m);
        parent_enable(m, m->overflow_line, true);
    }
    if (m->underflow_line) {
        parent_attach(m, m->underflow_line, underflow_interrupt, m);
        parent_enable(m, m->underflow_line, true);
    }
    if (m->doorbell_line) {
        parent_attach(m, m->doorbell_line, doorbell_interrupt, m);
        parent_configure(m, m->doorbell_line, kDoorbellConfigure);
    }
}

// The route starts its mailboxes again after the platform start did: the
// semaphore is registered once and only emptied afterwards.
void reset_room(_ziv_mailbox* m) {
    if (m->room_registered) {
        // Takes back a signal left from before the restart, without waiting. Initialising the
        // semaphore a second time would register it twice.
        ZIV_semaphore_try(&m->room);
        return;
    }
    ZIV_semaphore_init(&m->room);
    m->room_registered = 1;
}

// The host-side control of a local instance lives through the short
// low-power states (5..9) by a save on the way down and a restore on the
// way up; deep states rebuild the link, and a sleep transition keeps it.
bool keeps_host_control(uint32_t state) { return state >= 5 && state <= 9; }

void host_control_power(void* context, uint32_t old_state, uint32_t new_state) {
    auto* m = static_cast<_ziv_mailbox*>(context);
    if (_ziv_power_transition_target() == ZIV_POWER_SLEEP) return;
    // On to 8 takes the saving branch and 8 to on the restoring one. On to 3, or 3 to on, takes
    // neither, because 3 lies outside 5..9. A saved value of 0 is not written back.
    if (new_state == ZIV_POWER_ON && old_state != ZIV_POWER_ON && keeps_host_control(old_state)) {
        if (m->saved_host_control != 0) ZIV_reg_write32(m->ap_instance.base + m->ap_control, m->saved_host_control);
    } else if (old_state == ZIV_POWER_ON && new_state != ZIV_POWER_ON && keeps_host_control(new_state)) {
        m->saved_host_control = ZIV_reg_read32(m->ap_instance.base + m->ap_control);
    }
}

// Serves both start and restart, so each step must bear repeating. The windows are mapped before
// the first register access, and the offsets are computed before the mask write that uses them. A
// failure returns at once and leaves the earlier steps in place.
ziv_status_t start(_ziv_mailbox* m) {
    if (m->layout_generation == 0 && !m->is_inbox) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t status = map_windows(m);
    if (status != ZIV_ST_OK) return status;
    compute_registers(m);
    reset_room(m);
    m->accessed = 0;
    m->hibernating = 0;
    if (m->ap_instance.base != 0) {
        status = map_window(m, &m->ap_instance, ZIV_MAILBOX_WINDOW_BYTES);
        if (status != ZIV_ST_OK) return status;
        // The host side has its own offsets, 8 bytes per channel: inbox channel 1 uses 0x118,
        // outbox channel 1 uses 0x11C.
        m->ap_control = (m->is_inbox ? kHostControlInbox : kHostControlOutbox) + 8ull * m->channel_index;
        // The flag is set only after the registration succeeded, so a restart does not add a
        // second callback, while a failed registration is tried again at the next start.
        if (!m->remote && !m->power_registered) {
            status = ZIV_power_register_callback(host_control_power, m);
            if (status != ZIV_ST_OK) return status;
            m->power_registered = 1;
        }
    }
    // Masks the instance's own bits before any handler is attached. The not-empty bit stays masked
    // until ZIV_MAILBOX_OP_RECEIVE_INTERRUPT opens it, the not-full bit until a sender has to
    // wait.
    if (!m->remote) write32(m, m->mask_set, m->all_bits);
    attach_lines(m);
    // Leaves one signal pending, so the first sender that waits may return at once. That costs one
    // more pass of the loop in mailbox_send, which checks the FIFO again.
    ZIV_semaphore_signal(&m->room);
    return ZIV_ST_OK;
}

// ---- interrupt handlers ----

void not_full_interrupt(void* context) {
    auto* m = static_cast<_ziv_mailbox*>(context);
    // The interrupt works as a one-shot: it is shut off in the mailbox and at the parent, and
    // arm_room_interrupt opens both again for the next wait.
    write32(m, m->mask_set, m->not_full_bit);
    parent_enable(m, m->not_full_line, false);
    ZIV_semaphore_signal(&m->room);
}

void doorbell_interrupt(void* context) {
    auto* m = static_cast<_ziv_mailbox*>(context);
    // Only the parent's line is shut off here, matching the doorbell branch of arm_room_interrupt,
    // which does not touch the mailbox's own mask.
    parent_enable(m, m->doorbell_line, false);
    ZIV_semaphore_signal(&m->room);
}

void stop_on_error(_ziv_mailbox* m, const char* kind) {
    uint32_t value = control_word(m);
    // An interrupt without an error bit in the control word is ignored.
    if ((value & ZIV_MAILBOX_CTL_ERRORS) == 0) return;
    // With the mapped flag gone, mailbox_send answers ZIV_ST_NOT_AVAILABLE and a restart skips its
    // control write. The control word was read beforehand for the message.
    m->base.rdi.flags &= static_cast<uint8_t>(~ZIV_RDI_MAPPED);
    ZIV_abort("Mbox:%s (h=%p %x=%x)", kind, static_cast<void*>(m), static_cast<unsigned>(m->control), value);
}

void overflow_interrupt(void* context) { stop_on_error(static_cast<_ziv_mailbox*>(context), "overflow"); }
void underflow_interrupt(void* context) { stop_on_error(static_cast<_ziv_mailbox*>(context), "underflow"); }

// ---- control ----

bool mailbox_is_accessible(const _ziv_mailbox* m) { return !m->hibernating && (!m->remote || m->accessed); }

ziv_status_t query(_ziv_mailbox* m, uint64_t selector, uint32_t* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    if (!mailbox_is_accessible(m)) return ZIV_ST_NOT_ACTIVE;
    switch (selector) {
        case kQueryStatus: *out = control_word(m); return ZIV_ST_OK;
        case kQueryMask: *out = read32(m, m->mask_set); return ZIV_ST_OK;
        case kQueryHostControl:
            if (m->ap_instance.base == 0) return ZIV_ST_NOT_AVAILABLE;
            *out = 0;
            return ZIV_ST_OK;
        default: return ZIV_ST_INVALID_PARAMETER;
    }
}

void set_receive_interrupt(_ziv_mailbox* m, bool on) {
    // A remote instance has no not-empty bit of its own, so the request does nothing and
    // mailbox_control still answers 0.
    if (m->remote) return;
    write32(m, on ? m->mask_clear : m->mask_set, m->not_empty_bit);
}

// Throws the waiting messages away under the lock. A FIFO whose enable bit was off is enabled just
// for the reads and then put back; the final write carries the enable bit alone, with the other
// control bits as 0.
void drain(_ziv_mailbox* m) {
    held_lock lock;
    if (read_empty(m)) return;
    uint32_t before = control_word(m) & ZIV_MAILBOX_CTL_ENABLE;
    if (!before) write32(m, m->control, ZIV_MAILBOX_CTL_ENABLE);
    while (!read_empty(m)) read_pair(m);
    write32(m, m->control, before);
}

ziv_status_t host_control(_ziv_mailbox* m, uint64_t argument) {
    if (m->ap_instance.base == 0) return ZIV_ST_INVALID_PARAMETER;
    // Any non-zero argument becomes 1: an argument of 5 writes 1.
    ZIV_reg_write32(m->ap_instance.base + m->ap_control, argument != 0 ? 1 : 0);
    return ZIV_ST_OK;
}

ziv_status_t mailbox_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_mailbox* m = as_mailbox(device);
    switch (op) {
        case ZIV_DEV_START: return start(m);
        case ZIV_DEV_STOP: return ZIV_ST_OK;
        case ZIV_DEV_RESTART:
            // Before the first start there is no mapped window to write to, so the control word is
            // cleared only when one exists; start maps it otherwise.
            if (ZIV_dev_is_mapped(device)) write32(m, m->control, 0);
            return start(m);
        case ZIV_DEV_HIBERNATE: m->hibernating = 1; return ZIV_ST_OK;
        case ZIV_DEV_RESUME: m->hibernating = 0; return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_MAILBOX_SLOTS, argument, out);
        case ZIV_MAILBOX_OP_QUERY: return query(m, argument, static_cast<uint32_t*>(out));
        case ZIV_MAILBOX_OP_ENABLE:
            if (!m->remote) write32(m, m->control, argument != 0 ? ZIV_MAILBOX_CTL_ENABLE : 0);
            return ZIV_ST_OK;
        case ZIV_MAILBOX_OP_RECEIVE_INTERRUPT: set_receive_interrupt(m, argument != 0); return ZIV_ST_OK;
        case ZIV_MAILBOX_OP_DRAIN: drain(m); return ZIV_ST_OK;
        case ZIV_MAILBOX_OP_FORMAT:
            if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
            *static_cast<uint32_t*>(out) = m->message_format;
            return ZIV_ST_OK;
        case ZIV_MAILBOX_OP_HOST_CONTROL: return host_control(m, argument);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

ziv_status_t mailbox_unsupported(_ziv_device*) { return ZIV_ST_NOT_IMPLEMENTED; }

// ---- attach, send, receive ----

ziv_status_t attach_receive(_ziv_device* device, ziv_interrupt_handler_t handler, void* context) {
    _ziv_mailbox* m = as_mailbox(device);
    // The outbox below names no main line and so answers ZIV_ST_NOT_AVAILABLE.
    if (m->main_line == 0) return ZIV_ST_NOT_AVAILABLE;
    ziv_status_t status = parent_attach(m, m->main_line, handler, context);
    if (status != ZIV_ST_OK) return status;
    // A null handler is passed on to the parent, but the line's enable is left as it was. This
    // opens the parent's side only, not the not-empty mask in the mailbox.
    if (handler != nullptr) parent_enable(m, m->main_line, true);
    return ZIV_ST_OK;
}

// Checks and writes under one lock, so the slot seen as free cannot go to another sender in
// between. Returning false instead of waiting here lets the lock go before the caller blocks.
bool try_send(_ziv_mailbox* m, const _ziv_mailbox_message* message) {
    held_lock lock;
    if (send_full(m)) return false;
    write_pair(m, message->data, message->info);
    return true;
}

// Unmasks the room interrupt (or the doorbell) before waiting, so that room
// made after the last check still wakes the sender.
void arm_room_interrupt(_ziv_mailbox* m) {
    // Channel 0 learns of room from its not-full interrupt; other channels rely on the reader
    // ringing their doorbell.
    if (m->channel_index != 0) {
        parent_enable(m, m->doorbell_line, true);
        return;
    }
    write32(m, m->mask_clear, m->not_full_bit);
    parent_enable(m, m->not_full_line, true);
}

// Answers only 0 or ZIV_ST_TIMEOUT; any other status fails the assertion. A 0 does not promise
// room, only that the FIFO is worth checking again.
ziv_status_t wait_for_room(_ziv_mailbox* m, bool forever, int64_t remaining_us) {
    ziv_status_t status = forever ? ZIV_semaphore_wait(&m->room) : ZIV_semaphore_wait_timeout(&m->room, remaining_us);
    if (status == ZIV_ST_TIMEOUT) return status;
    ZIV_ASSERT(ZIV_ST_OK == status);
    return status;
}

ziv_status_t mailbox_send(_ziv_device* device, const _ziv_mailbox_message* message, int64_t timeout_us) {
    _ziv_mailbox* m = as_mailbox(device);
    _ziv_mailbox* instance = m;
    ZIV_ASSERT(!instance->rcv_only);
    if (!ZIV_dev_is_mapped(device)) return ZIV_ST_NOT_AVAILABLE;
    // The comparison is made in 64 bits, so forever is 4294967295 and not -1. A negative timeout
    // makes one attempt and then answers ZIV_ST_TIMEOUT.
    bool forever = timeout_us == kWaitForever;
    uint64_t started = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
    for (;;) {
        bool sent = try_send(m, message);
        // Set even when the FIFO was full, since the attempt already read the control register.
        m->accessed = 1;
        if (sent) {
            // Passes the wake-up on: the room interrupt shuts itself off after one signal, so a
            // second waiting sender would otherwise miss room that is still left. A sender woken
            // for nothing finds the FIFO full and waits again.
            ZIV_semaphore_signal(&m->room);
            return ZIV_ST_OK;
        }
        if (timeout_us == 0) return ZIV_ST_FULL;
        // Measured from the first attempt, so repeated wake-ups do not stretch the timeout: of
        // 1000, with 300 gone, 700 are left for the next wait.
        int64_t remaining = timeout_us - static_cast<int64_t>(ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - started);
        if (!forever && remaining <= 0) return ZIV_ST_TIMEOUT;
        arm_room_interrupt(m);
        ziv_status_t status = wait_for_room(m, forever, remaining);
        if (status != ZIV_ST_OK) return status;
    }
}

// Tells the sending side that the FIFO has been emptied. Only mailbox_receive_one calls it, and
// only on finding nothing to read. With doorbell bit 3 it writes 8; without a mapped doorbell
// window it does nothing.
void ring_doorbell(_ziv_mailbox* m) {
    if (!rings_doorbell(m) || !(m->remote_doorbell_reg.flags & ZIV_RDI_MAPPED)) return;
    ZIV_reg_write32(m->remote_doorbell_reg.base, 1u << m->doorbell_bit);
}

ziv_status_t mailbox_receive_one(_ziv_device* device, _ziv_mailbox_pair* out) {
    _ziv_mailbox* m = as_mailbox(device);
    _ziv_mailbox* instance = m;
    ZIV_ASSERT(!instance->xmt_only);
    held_lock lock;
    m->accessed = 1;
    if (read_empty(m)) {
        *out = {0, 0};
        ring_doorbell(m);
        return kFifoEmpty;
    }
    *out = read_pair(m);
    return ZIV_ST_OK;
}

// 0 with the number read; 1 when the caller's array filled while more were
// waiting.
ziv_status_t mailbox_receive_many(_ziv_device* device, _ziv_mailbox_pair* out, uint32_t* count) {
    _ziv_mailbox* m = as_mailbox(device);
    _ziv_mailbox* instance = m;
    ZIV_ASSERT(!instance->xmt_only);
    // An array without room is refused before the lock is taken, and the FIFO is left untouched.
    if (*count == 0) return ZIV_ST_FULL;
    held_lock lock;
    m->accessed = 1;
    if (read_empty(m)) {
        *count = 0;
        return kFifoEmpty;
    }
    // At least one message is read, as room is 1 or more and the FIFO was just seen not to be
    // empty.
    uint32_t room = *count, n = 0;
    bool drained = false;
    while (n < room && !drained) {
        out[n] = read_pair(m);
        // Each message carries its own waiting field, so the loop need not read the control
        // register again. A message arriving after one marked as last stays for the next call.
        drained = is_last_waiting(out[n]);
        ++n;
    }
    *count = n;
    // With room for 4 and 6 waiting, the fourth still reports more and the answer is 1. With
    // exactly 4 waiting, the fourth reports none and the answer is 0, although the array is full
    // too.
    return drained ? ZIV_ST_OK : kMoreWaiting;
}

}  // namespace

extern "C" {

// The position in the table is the method's number, so entries must keep their places and an
// unused slot must stay as a null.
__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_mailbox128_dispatch[ZIV_MAILBOX_SLOTS] = {
    ZIV_METHOD(&mailbox_control),       // 0
    ZIV_METHOD(&mailbox_unsupported),   // 1
    nullptr,                            // 2
    ZIV_METHOD(&attach_receive),        // 3
    ZIV_METHOD(&mailbox_send),          // 4
    ZIV_METHOD(&mailbox_receive_one),   // 5
    ZIV_METHOD(&mailbox_receive_many),  // 6
};

}  // extern "C"

namespace {
// Windows are given by the platform start (both FIFOs at wrapper + 0x4000;
// the outbox's doorbell window at + 0x8000). Channel 0 of layout
// generation 1.
_ziv_mailbox s_inbox = {
    .base = {ZIV_dev_mailbox128_dispatch, {}},
    .is_inbox = 1,
    .main_line = ZIV_MAILBOX_LINE_INBOX_MAIN,
    .overflow_line = ZIV_MAILBOX_LINE_INBOX_OVERFLOW,
    .underflow_line = ZIV_MAILBOX_LINE_INBOX_UNDERFLOW,
    .rcv_only = 1,
    .message_format = kWrapperMessageFormat,
    .layout_generation = kLayoutGeneration,
};
// Fields not named here start as 0: no parent, which selects ZIV_dev_wrapper_icu, channel 0, not
// remote, and nothing registered yet.
_ziv_mailbox s_outbox = {
    .base = {ZIV_dev_mailbox128_dispatch, {}},
    .is_inbox = 0,
    .not_full_line = ZIV_MAILBOX_LINE_OUTBOX_NOT_FULL,
    .overflow_line = ZIV_MAILBOX_LINE_OUTBOX_OVERFLOW,
    .underflow_line = ZIV_MAILBOX_LINE_OUTBOX_UNDERFLOW,
    .xmt_only = 1,
    .message_format = kWrapperMessageFormat,
    .layout_generation = kLayoutGeneration,
};
}  // namespace

extern "C" {

_ziv_device* const ZIV_DEV_WRAPPER_INBOX = &s_inbox.base;
_ziv_device* const ZIV_DEV_WRAPPER_OUTBOX = &s_outbox.base;

// Call this before the mailbox's first start. The doorbell window is mapped in map_windows, which
// returns early once the main window is mapped; a window given later stays unmapped and
// ring_doorbell skips it.
void ZIV_mailbox_configure_doorbell(_ziv_device* mailbox, uint64_t base, uint64_t size) {
    _ziv_rdi& doorbell = as_mailbox(mailbox)->remote_doorbell_reg;
    doorbell.base = base;
    doorbell.size = size;
    doorbell.flags &= static_cast<uint8_t>(~ZIV_RDI_MAPPED);
}

}  // extern "C"
