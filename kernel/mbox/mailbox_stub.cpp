// Mailbox instances of the wrapper (ZIV_DEV_WRAPPER_INBOX and
// ZIV_DEV_WRAPPER_OUTBOX), until the FIFO driver exists: start maps the
// windows, the message-format query answers the format, and nothing
// touches a mailbox register yet.
//
// Contract: control runs on the start-up or power thread; start answers the
// mapping status (0x80000005 when a window cannot be mapped); operations
// the kind does not decode answer 0x80000003.
#include "mbox/mailbox.h"

namespace {

// The always-on wrapper's mailbox carries 128-bit messages {payload, endpoint}.
constexpr uint32_t kWrapperMessageFormat = ZIV_MAILBOX_FORMAT_128;

_ziv_mailbox* as_mailbox(_ziv_device* device) { return reinterpret_cast<_ziv_mailbox*>(device); }

// The doorbell window is only rung by instances on another channel that
// have no doorbell interrupt of their own.
bool needs_doorbell_window(const _ziv_mailbox* mailbox) {
    return mailbox->channel_index != 0 && mailbox->doorbell_line == 0 && mailbox->remote_doorbell_reg.base != 0;
}

// The device layer maps the windows of devices: the doorbell window goes
// through a view of the instance that carries it as its window.
ziv_status_t map_doorbell(_ziv_mailbox* mailbox) {
    _ziv_device doorbell{mailbox->base.methods, mailbox->remote_doorbell_reg};
    ziv_status_t status = ZIV_dev_map_registers(&doorbell);
    mailbox->remote_doorbell_reg = doorbell.rdi;
    return status;
}

ziv_status_t start(_ziv_mailbox* mailbox) {
    if (!ZIV_dev_is_mapped(&mailbox->base)) {
        mailbox->base.rdi.size = ZIV_MAILBOX_WINDOW_BYTES;
        ziv_status_t status = ZIV_dev_map_registers(&mailbox->base);
        if (status != ZIV_ST_OK) return status;
        if (needs_doorbell_window(mailbox)) {
            status = map_doorbell(mailbox);
            if (status != ZIV_ST_OK) return status;
        }
    }
    mailbox->hibernating = 0;
    return ZIV_ST_OK;
}

ziv_status_t mailbox_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_mailbox* mailbox = as_mailbox(device);
    switch (op) {
        case ZIV_DEV_START:
        case ZIV_DEV_RESTART:
            return start(mailbox);
        case ZIV_DEV_STOP:
            return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE:
            mailbox->hibernating = 1;
            return ZIV_ST_OK;
        case ZIV_DEV_RESUME:
            mailbox->hibernating = 0;
            return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD:
            return ZIV_device_get_method(device, ZIV_MAILBOX_SLOTS, argument, out);
        case ZIV_MAILBOX_OP_FORMAT:
            if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
            *static_cast<uint32_t*>(out) = mailbox->message_format;
            return ZIV_ST_OK;
        default:
            return ZIV_ST_NOT_IMPLEMENTED;
    }
}

ziv_status_t mailbox_unsupported(_ziv_device*) { return ZIV_ST_NOT_IMPLEMENTED; }

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_mailbox128_dispatch[ZIV_MAILBOX_SLOTS] = {
    reinterpret_cast<ziv_method_t>(&mailbox_control),      // 0
    reinterpret_cast<ziv_method_t>(&mailbox_unsupported),  // 1
    nullptr,                       // 2
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),  // 3 attach receive interrupt
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),  // 4 send
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),  // 5 receive one
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),  // 6 receive many
};

}  // extern "C"

namespace {
// Windows are given by the platform start (wrapper base + 0x4000; the
// outbox's doorbell window at + 0x8000).
_ziv_mailbox s_inbox = {{ZIV_dev_mailbox128_dispatch, {}}, {}, 1, 0, 0, kWrapperMessageFormat, 0};
_ziv_mailbox s_outbox = {{ZIV_dev_mailbox128_dispatch, {}}, {}, 0, 0, 0, kWrapperMessageFormat, 0};
}  // namespace

extern "C" {

_ziv_device* const ZIV_DEV_WRAPPER_INBOX = &s_inbox.base;
_ziv_device* const ZIV_DEV_WRAPPER_OUTBOX = &s_outbox.base;

void ZIV_mailbox_configure_doorbell(_ziv_device* mailbox, uint64_t base, uint64_t size) {
    _ziv_rdi& doorbell = as_mailbox(mailbox)->remote_doorbell_reg;
    doorbell.base = base;
    doorbell.size = size;
    doorbell.flags &= static_cast<uint8_t>(~ZIV_RDI_MAPPED);
}

}  // extern "C"
