// Wrapper interrupt controller: decodes identifiers, keeps the handler
// table and dispatches pending interrupts. An external line stays masked
// while its handler runs, so a level source cannot re-enter it.
#include "arch/cpu.h"
#include "dev/intc.h"
#include "ziv/lock.h"

namespace {

constexpr uint64_t kWrapperBase = 0x24A400000ull;
constexpr uint64_t kNextPending = 0x818;
constexpr uint64_t kSoftTrigger = 0x900, kPendingClear = 0x980;
constexpr uint64_t kMaskSet = 0xA00, kMaskClear = 0xA80;
constexpr uint64_t kTimerDisable = 0x1010, kTimerEnable = 0x1018;
constexpr uint32_t kExternalLines = 192;
constexpr uint32_t kTimerGroups = 2;
constexpr unsigned kSlots = 10;

struct handler_record {
    ziv_interrupt_handler_t handler;
    void* context;
};

struct kic_device {
    _ziv_device base;
    handler_record external[kExternalLines];
    handler_record timer[kTimerGroups];
    handler_record self;
    uint32_t handling;
};

kic_device s_kic;

enum decoded_kind { INVALID, EXTERNAL, TIMER, SELF };

decoded_kind decode(uint32_t id, uint32_t* number) {
    uint32_t kind = (id >> 16) & 7, n = id & 0x3FF;
    switch (kind) {
        case 1:
            *number = n;
            return n < kExternalLines ? EXTERNAL : INVALID;
        case 6:
            *number = 0;
            return SELF;
        case 7:
            *number = (n & ~7u) >> 3;
            return *number < kTimerGroups ? TIMER : INVALID;
        default:
            return INVALID;
    }
}

handler_record* record_for(uint32_t id) {
    uint32_t n;
    switch (decode(id, &n)) {
        case EXTERNAL: return &s_kic.external[n];
        case TIMER: return &s_kic.timer[n];
        case SELF: return &s_kic.self;
        default: return nullptr;
    }
}

void mask_line(uint32_t n, bool masked) {
    ZIV_reg_write32(kWrapperBase + (masked ? kMaskSet : kMaskClear) + 4 * (n / 32), 1u << (n % 32));
}

ziv_status_t kic_control(_ziv_device*, uint32_t op, uint64_t argument, void* out) {
    switch (op) {
        case ZIV_DEV_START:
            s_kic.handling = 0xFFFFFFFFu;
            for (uint32_t k = 0; k < kExternalLines / 32; ++k) ZIV_reg_write32(kWrapperBase + kMaskSet + 4 * k, ~0u);
            return ZIV_ST_OK;
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME:
            return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD:
            return ZIV_device_get_method(&s_kic.base, kSlots, argument, out);
        default:
            return ZIV_ST_NOT_IMPLEMENTED;
    }
}

void kic_dispatch(_ziv_device*, uint32_t) {
    for (;;) {
        uint32_t id = ZIV_reg_read32(kWrapperBase + kNextPending);
        if (id == 0) return;
        uint32_t n;
        decoded_kind kind = decode(id, &n);
        handler_record* rec = record_for(id);
        if (kind == EXTERNAL) mask_line(n, true);
        s_kic.handling = id;
        if (rec && rec->handler) rec->handler(rec->context);
        s_kic.handling = 0xFFFFFFFFu;
        if (kind == EXTERNAL && rec && rec->handler) mask_line(n, false);
    }
}

void kic_enable(_ziv_device*, uint32_t id, uint32_t on) {
    uint32_t n;
    switch (decode(id, &n)) {
        case EXTERNAL: mask_line(n, !on); return;
        case TIMER: ZIV_reg_write32(kWrapperBase + (on ? kTimerEnable : kTimerDisable) + 4 * n, 2); return;
        default: return;
    }
}

ziv_status_t kic_raise(_ziv_device*, uint32_t id) {
    uint32_t n;
    if (decode(id, &n) != EXTERNAL) return ZIV_ST_INVALID_PARAMETER;
    ZIV_reg_write32(kWrapperBase + kSoftTrigger + 4 * (n / 32), 1u << (n % 32));
    return ZIV_ST_OK;
}

ziv_status_t kic_attach(_ziv_device*, uint32_t id, ziv_interrupt_handler_t handler, void* context) {
    handler_record* rec = record_for(id);
    if (!rec) return ZIV_ST_INVALID_PARAMETER;
    rec->context = context;
    rec->handler = handler;
    return ZIV_ST_OK;
}

ziv_status_t kic_configure(_ziv_device*, uint32_t id, uint32_t) {
    return record_for(id) ? ZIV_ST_OK : ZIV_ST_INVALID_PARAMETER;
}

ziv_status_t kic_pending_clear(_ziv_device*, uint32_t id) {
    uint32_t n;
    if (decode(id, &n) != EXTERNAL) return ZIV_ST_INVALID_PARAMETER;
    ZIV_reg_write32(kWrapperBase + kPendingClear + 4 * (n / 32), 1u << (n % 32));
    return ZIV_ST_OK;
}

}  // namespace

extern "C" {
__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_kic_dispatch[kSlots] = {
    reinterpret_cast<ziv_method_t>(&kic_control),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&kic_pending_clear),
    reinterpret_cast<ziv_method_t>(&kic_dispatch),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&kic_enable),
    reinterpret_cast<ziv_method_t>(&kic_raise),
    reinterpret_cast<ziv_method_t>(&kic_attach),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&kic_configure),
};
extern _ziv_device* const ZIV_dev_wrapper_icu = &s_kic.base;

// The platform start gives built-in devices their method tables.
void _ziv_kic_install(void) { s_kic.base.methods = ZIV_dev_kic_dispatch; }
}
