// Wrapper interrupt controller ("kic", the device ZIV_dev_wrapper_icu):
// decodes interrupt identifiers, keeps the handler table and dispatches.
//
// Contract: dispatch runs in the interrupt entry with interrupts masked;
// reading the next-pending register acknowledges an interrupt and the
// controller masks its line until the handler has returned, so a line is
// masked from acknowledge to the end of its handler. A handler that
// disables its own line keeps it masked. Attach and configure allocate
// handler records and are for threads (or the start-up context); enable,
// trigger and the queries may be called from anywhere. Invalid identifiers
// answer 0x80000001, triggers of lines without a clear-before-handling
// record 0x8000000B, records without memory 0x80000005. A controller
// failure reported on the fast interrupt writes a crash log and halts.
#include <stdarg.h>
#include <stdlib.h>

#include "arch/cpu.h"
#include "dev/dev_window.h"
#include "dev/intc.h"
#include "dev/power_view.h"
#include "sched/sched.h"
#include "trace/hash_table.h"
#include "ziv/lock.h"

// The crash log joins the image through these (weak: an image without it
// halts without writing a log).
extern "C" ziv_status_t _ziv_crashlog_write(uint32_t reason, ziv_exception_frame* frame, const char* format,
                                            va_list args) __attribute__((weak));

namespace {

constexpr uint64_t kWrapperBase = 0x24A400000ull;
constexpr uint64_t kWrapperBytes = 0x6C000;

// Register offsets in the wrapper window.
constexpr uint64_t kResetControl = 0x808;
constexpr uint64_t kNextPending = 0x818;
constexpr uint64_t kFastAcknowledge = 0x820;
constexpr uint64_t kSoftTrigger = 0x900;
constexpr uint64_t kPendingClear = 0x980;
constexpr uint64_t kMaskSet = 0xA00;
constexpr uint64_t kMaskClear = 0xA80;
constexpr uint64_t kConfig0 = 0x1000, kConfig1 = 0x1004;
constexpr uint64_t kFailure = 0x100C;
constexpr uint64_t kTimerDisable = 0x1010, kTimerEnable = 0x1018;

constexpr uint32_t kConfigValue = 10;
constexpr uint32_t kTimerGroupValue = 2;
constexpr uint32_t kMaskWords = ZIV_INTC_EXTERNAL_LINES / 32;
constexpr uint32_t kTimerGroups = 2;
constexpr uint32_t kBuckets = 19;
// The self interrupt's register bit follows the external lines' (word 6, bit 0).
constexpr uint32_t kSelfLine = ZIV_INTC_EXTERNAL_LINES;
// Saved across a low-power state: the external lines' words and the self
// interrupt's.
constexpr uint32_t kSavedMaskWords = kMaskWords + 1;
constexpr uint32_t kDeepStateAbove = 8;
// Hibernate waits for the controller to drain; a source that keeps a line
// up (an internal line is not masked here) must not hold it forever.
constexpr uint32_t kDrainReads = 1024;

constexpr uintptr_t kClearBeforeHandling = 0x1;

struct kic_handler {
    ziv_interrupt_handler_t handler;
    void* context;
};
static_assert(sizeof(kic_handler) == 16, "handler record is 16 bytes");

struct kic_device {
    _ziv_device base;
    _ziv_hash_table handlers;  // identifier -> record address | clear-before-handling
    _ziv_lock create_lock;     // one creator of a record at a time
    // Per CPU (each dispatches its own sources at the same time): the
    // identifier being handled, ZIV_INTC_NONE when none, and whether its
    // line is re-enabled after its handler.
    uint32_t current[ZIV_CONFIG_NUM_CPUS];
    uint8_t reenable[ZIV_CONFIG_NUM_CPUS];
    uint32_t saved_masks[kSavedMaskWords];
};

kic_device s_kic;

kic_device* as_kic(_ziv_device* device) { return reinterpret_cast<kic_device*>(device); }

// ---- identifiers ----

struct decoded_id {
    uint32_t kind;
    uint32_t number;  // as normalised
    uint32_t id;      // the normalised identifier
};

bool decode(uint32_t raw, decoded_id* out) {
    uint32_t kind = (raw >> 16) & 0x7, number = raw & 0x3FF;
    switch (kind) {
        case ZIV_INTC_KIND_EXTERNAL:
            if (number >= ZIV_INTC_EXTERNAL_LINES) return false;
            break;
        case ZIV_INTC_KIND_INTERNAL:
            if (number >= ZIV_INTC_INTERNAL_LINES) return false;
            break;
        case ZIV_INTC_KIND_SELF: number = 0; break;
        case ZIV_INTC_KIND_TIMER:
            if (number >= ZIV_INTC_TIMER_NUMBERS) return false;
            number &= ~0x7u;
            break;
        default: return false;
    }
    *out = decoded_id{kind, number, ZIV_INTC_ID(kind, number)};
    return true;
}

uint32_t line_of(const decoded_id& d) { return d.kind == ZIV_INTC_KIND_SELF ? kSelfLine : d.number; }
uint32_t timer_group_of(const decoded_id& d) { return (d.number >> 3) & 1; }

// ---- registers ----

uint32_t read_reg(kic_device* kic, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&kic->base.rdi);
    return ZIV_reg_read32(kic->base.rdi.base + offset);
}

void write_reg(kic_device* kic, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&kic->base.rdi);
    ZIV_reg_write32(kic->base.rdi.base + offset, value);
}

uint64_t word_offset(uint64_t block, uint32_t line) { return block + 4 * (line / 32); }
uint32_t line_bit(uint32_t line) { return 1u << (line % 32); }

void write_line_bit(kic_device* kic, uint64_t block, uint32_t line) {
    write_reg(kic, word_offset(block, line), line_bit(line));
}

bool line_is_masked(kic_device* kic, uint32_t line) {
    return (read_reg(kic, word_offset(kMaskSet, line)) & line_bit(line)) != 0;
}

void set_timer_group(kic_device* kic, uint32_t group, bool on) {
    write_reg(kic, (on ? kTimerEnable : kTimerDisable) + 4 * group, kTimerGroupValue);
}

// Unmasks (or masks) the source of an identifier; 1 when an unmask found
// the line masked.
uint32_t write_enable(kic_device* kic, const decoded_id& d, bool on) {
    if (d.kind == ZIV_INTC_KIND_TIMER) {
        set_timer_group(kic, timer_group_of(d), on);
        return 0;
    }
    uint32_t line = line_of(d);
    if (!on) {
        write_line_bit(kic, kMaskSet, line);
        return 0;
    }
    uint32_t was_masked = line_is_masked(kic, line) ? 1 : 0;
    write_line_bit(kic, kMaskClear, line);
    return was_masked;
}

// ---- handler table ----

// Record address and clear-before-handling bit of an identifier.
bool find_entry(kic_device* kic, uint32_t id, uintptr_t* entry) {
    void* value = nullptr;
    if (kic->handlers.buckets == nullptr) return false;
    if (_ziv_hash_lookup(&kic->handlers, id, &value) != ZIV_ST_OK) return false;
    *entry = reinterpret_cast<uintptr_t>(value);
    return true;
}

kic_handler* record_of(uintptr_t entry) { return reinterpret_cast<kic_handler*>(entry & ~kClearBeforeHandling); }

ziv_status_t allocate_record(kic_device* kic, uint32_t id, uintptr_t* entry) {
    auto* hashtable_entry = static_cast<kic_handler*>(calloc(1, sizeof(kic_handler)));
    if (hashtable_entry == nullptr) return ZIV_ST_NO_MEMORY;
    ZIV_ASSERT(((uintptr_t)hashtable_entry & (uintptr_t)0x3) == 0);
    uintptr_t fresh = reinterpret_cast<uintptr_t>(hashtable_entry);
    if (_ziv_hash_insert(&kic->handlers, id, reinterpret_cast<void*>(fresh)) != ZIV_ST_OK) {
        free(hashtable_entry);
        return ZIV_ST_NO_MEMORY;
    }
    *entry = fresh;
    return ZIV_ST_OK;
}

ziv_status_t find_or_create(kic_device* kic, uint32_t id, uintptr_t* entry) {
    if (kic->handlers.buckets == nullptr) return ZIV_ST_NOT_ACTIVE;
    if (find_entry(kic, id, entry)) return ZIV_ST_OK;
    ziv_status_t locked = ZIV_lock_lock(&kic->create_lock);
    ziv_status_t status = find_entry(kic, id, entry) ? ZIV_ST_OK : allocate_record(kic, id, entry);
    if (locked == ZIV_ST_OK) ZIV_lock_unlock(&kic->create_lock);
    return status;
}

// ---- methods ----

ziv_status_t kic_attach(_ziv_device* device, uint32_t identifier, ziv_interrupt_handler_t handler, void* context) {
    kic_device* kic = as_kic(device);
    decoded_id d;
    if (!decode(identifier, &d)) return ZIV_ST_INVALID_PARAMETER;
    uintptr_t entry;
    ziv_status_t status = find_or_create(kic, d.id, &entry);
    if (status != ZIV_ST_OK) return status;
    kic_handler* record = record_of(entry);
    ziv_status_t token = ZIV_spinlock_lock(&kic->handlers.lock);
    record->handler = handler;
    record->context = context;
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&kic->handlers.lock);
    return ZIV_ST_OK;
}

ziv_status_t kic_configure(_ziv_device* device, uint32_t identifier, uint32_t options) {
    kic_device* kic = as_kic(device);
    decoded_id d;
    if (!decode(identifier, &d)) return ZIV_ST_INVALID_PARAMETER;
    if (options & ZIV_INTC_OPT_RECORD_MASK) {
        uintptr_t entry;
        ziv_status_t status = find_or_create(kic, d.id, &entry);
        if (status != ZIV_ST_OK) return status;
        uintptr_t flagged = reinterpret_cast<uintptr_t>(record_of(entry));
        if (options & ZIV_INTC_OPT_CLEAR_BEFORE_HANDLING) flagged |= kClearBeforeHandling;
        // The key exists, so this only updates its value.
        _ziv_hash_insert(&kic->handlers, d.id, reinterpret_cast<void*>(flagged));
    }
    return (options & ZIV_INTC_OPT_UNSUPPORTED_MASK) ? ZIV_ST_NOT_SUPPORTED : ZIV_ST_OK;
}

uint32_t kic_enable(_ziv_device* device, uint32_t identifier, uint32_t on) {
    kic_device* kic = as_kic(device);
    decoded_id d;
    if (!decode(identifier, &d) || d.kind == ZIV_INTC_KIND_INTERNAL) return 0;
    // The line being handled is unmasked (or not) when its handler returns.
    uint32_t cpu = ziv_this_cpu();
    if (d.id == kic->current[cpu]) {
        uint32_t was_set = kic->reenable[cpu];
        kic->reenable[cpu] = on != 0;
        return was_set;
    }
    return write_enable(kic, d, on != 0);
}

ziv_status_t kic_trigger(_ziv_device* device, uint32_t identifier) {
    kic_device* kic = as_kic(device);
    decoded_id d;
    bool triggerable = decode(identifier, &d) && (d.kind == ZIV_INTC_KIND_EXTERNAL || d.kind == ZIV_INTC_KIND_SELF) &&
                       (identifier & 0x3FF) < ZIV_INTC_EXTERNAL_LINES;
    if (!triggerable) return ZIV_ST_INVALID_PARAMETER;
    uintptr_t entry;
    if (!find_entry(kic, d.id, &entry) || (entry & kClearBeforeHandling) == 0) return ZIV_ST_NOT_SUPPORTED;
    write_line_bit(kic, kSoftTrigger, line_of(d));
    return ZIV_ST_OK;
}

uint32_t kic_current(_ziv_device* device) { return as_kic(device)->current[ziv_this_cpu()]; }

uint32_t kic_is_current(_ziv_device* device, uint32_t identifier) {
    decoded_id d;
    if (identifier == ZIV_INTC_NONE || !decode(identifier, &d)) return 0;
    return d.id == as_kic(device)->current[ziv_this_cpu()] ? 1 : 0;
}

// ---- dispatch ----

ziv_status_t write_crash_log(uint32_t reason, ...) {
    va_list args;
    va_start(args, reason);
    ziv_status_t status =
        _ziv_crashlog_write ? _ziv_crashlog_write(reason, nullptr, nullptr, args) : ZIV_ST_NOT_AVAILABLE;
    va_end(args);
    return status;
}

void dispatch_fast(kic_device* kic) {
    read_reg(kic, kFastAcknowledge);
    if (read_reg(kic, kFailure) == 0) return;
    write_crash_log(ZIV_INTC_CRASH_REASON);
    _ziv_halt(ZIV_HALT_HOST_REQUEST);
}

void handle_one(kic_device* kic, const decoded_id& d) {
    uint32_t cpu = ziv_this_cpu();
    kic->current[cpu] = d.id;
    kic->reenable[cpu] = 1;
    uintptr_t entry = 0;
    kic_handler* record = find_entry(kic, d.id, &entry) ? record_of(entry) : nullptr;
    bool served = record != nullptr && record->handler != nullptr;
    if (d.kind == ZIV_INTC_KIND_EXTERNAL && (entry & kClearBeforeHandling))
        write_line_bit(kic, kPendingClear, d.number);
    if (served) record->handler(record->context);
    kic->current[cpu] = ZIV_INTC_NONE;
    // A line nobody serves stays masked rather than interrupting again at once.
    if (served && kic->reenable[cpu] && d.kind != ZIV_INTC_KIND_INTERNAL) write_enable(kic, d, true);
}

void kic_dispatch(_ziv_device* device, uint32_t kind) {
    kic_device* kic = as_kic(device);
    if (kind == ZIV_INTC_DISPATCH_FIQ) {
        dispatch_fast(kic);
        return;
    }
    for (;;) {
        uint32_t raw = read_reg(kic, kNextPending);
        if (raw == 0) return;
        decoded_id d;
        if (decode(raw, &d)) handle_one(kic, d);
    }
}

// ---- control ----

void reset_pulse(kic_device* kic) {
    write_reg(kic, kResetControl, 1);
    read_reg(kic, kResetControl);
    write_reg(kic, kResetControl, 0);
    read_reg(kic, kResetControl);
}

ziv_status_t resume(kic_device* kic, uint64_t state) {
    for (uint32_t k = 0; k < kSavedMaskWords; ++k) {
        write_reg(kic, kMaskSet + 4 * k, kic->saved_masks[k]);
        write_reg(kic, kMaskClear + 4 * k, ~kic->saved_masks[k]);
    }
    write_reg(kic, kConfig0, kConfigValue);
    write_reg(kic, kConfig1, kConfigValue);
    if (state <= kDeepStateAbove) {
        set_timer_group(kic, 0, true);
        set_timer_group(kic, 0, true);
    }
    return ZIV_ST_OK;
}

ziv_status_t hibernate(kic_device* kic, uint64_t state) {
    bool deep = state > kDeepStateAbove || ziv_power_targets_sleep();
    for (uint32_t k = 0; k < kSavedMaskWords; ++k) kic->saved_masks[k] = read_reg(kic, kMaskSet + 4 * k);
    if (deep) return ZIV_ST_OK;
    for (uint32_t k = 0; k < kMaskWords; ++k) write_reg(kic, kMaskSet + 4 * k, 0xFFFFFFFFu);
    for (uint32_t g = 0; g < kTimerGroups; ++g) set_timer_group(kic, g, false);
    for (uint32_t reads = 0; reads < kDrainReads && read_reg(kic, kNextPending) != 0; ++reads) {}
    return ZIV_ST_OK;
}

ziv_status_t start(kic_device* kic) {
    ZIV_spinlock_init(&kic->handlers.lock);
    if (kic->base.rdi.base == 0) {
        kic->base.rdi.base = kWrapperBase;
        kic->base.rdi.size = kWrapperBytes;
    }
    ziv_status_t status = ziv_dev_map_window(&kic->base);
    if (status != ZIV_ST_OK) return status;
    // Handlers attached before a restart stay attached.
    if (kic->handlers.buckets == nullptr) {
        status = _ziv_hash_init(&kic->handlers, kBuckets, nullptr);
        if (status != ZIV_ST_OK) return status;
    }
    for (uint32_t& current : kic->current) current = ZIV_INTC_NONE;
    for (uint32_t k = 0; k < kSavedMaskWords; ++k) kic->saved_masks[k] = 0xFFFFFFFFu;
    return resume(kic, 1);
}

ziv_status_t kic_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    kic_device* kic = as_kic(device);
    switch (op) {
        case ZIV_DEV_START: return start(kic);
        case ZIV_DEV_STOP: return ZIV_ST_OK;
        case ZIV_INTC_OP_RESET: reset_pulse(kic); return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: return hibernate(kic, argument);
        case ZIV_DEV_RESUME: return resume(kic, argument);
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_INTC_SLOTS, argument, out);
        case ZIV_INTC_OP_TRIGGER_SELF:
            return kic_trigger(device, ZIV_INTC_ID(ZIV_INTC_KIND_SELF, static_cast<uint32_t>(argument & 0x3FF)));
        case ZIV_INTC_OP_SELF_ID:
            if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
            *static_cast<uint32_t*>(out) = ZIV_INTC_SELF_ID;
            return ZIV_ST_OK;
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {
__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_kic_dispatch[ZIV_INTC_SLOTS] = {
    ZIV_METHOD(&kic_control),          // 0
    ZIV_METHOD(&_ziv_dev_bad_method),  // 1
    ZIV_METHOD(&_ziv_dev_bad_method),  // 2
    ZIV_METHOD(&kic_dispatch),         // 3
    ZIV_METHOD(&kic_current),          // 4
    ZIV_METHOD(&kic_enable),           // 5
    ZIV_METHOD(&kic_trigger),          // 6
    ZIV_METHOD(&kic_attach),           // 7
    ZIV_METHOD(&_ziv_dev_bad_method),  // 8
    ZIV_METHOD(&kic_configure),        // 9
    ZIV_METHOD(&_ziv_dev_bad_method),  // 10
    ZIV_METHOD(&_ziv_dev_bad_method),  // 11
    ZIV_METHOD(&_ziv_dev_bad_method),  // 12
    ZIV_METHOD(&_ziv_dev_bad_method),  // 13
    ZIV_METHOD(&_ziv_dev_bad_method),  // 14
    ZIV_METHOD(&_ziv_dev_bad_method),  // 15
    ZIV_METHOD(&_ziv_dev_bad_method),  // 16
    ZIV_METHOD(&kic_is_current),       // 17
};
extern _ziv_device* const ZIV_dev_wrapper_icu = &s_kic.base;

void _ziv_kic_install(void) { s_kic.base.methods = ZIV_dev_kic_dispatch; }
}
