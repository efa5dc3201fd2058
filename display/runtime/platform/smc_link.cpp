/*
 * Describes the firmware's ends of the SMC mailbox pair as two constant-initialized devices over
 * one register window, told apart by direction flags and interrupt line. The endpoint
 * configuration and the exported pointers refer to the same two objects, so both routes share
 * their state.
 */
#include "display/runtime/platform/smc_link.h"

#include "dev/intc.h"
#include "mbox/mailbox.h"

namespace {

constexpr uint32_t kInternal = 4;

// Channel 0 of layout generation 1, 128-bit messages, like the host pair.
constexpr _ziv_mailbox smc_mailbox(bool inbox) {
    _ziv_mailbox m{};
    m.base = _ziv_device{ZIV_dev_mailbox128_dispatch, _ziv_rdi{kSmcMailboxBase, ZIV_MAILBOX_WINDOW_BYTES, 0}};
    m.is_inbox = inbox ? 1 : 0;
    m.main_line = inbox ? ZIV_INTC_ID(kInternal, 6) : 0;
    m.not_full_line = inbox ? 0 : ZIV_INTC_ID(kInternal, 7);
    m.rcv_only = inbox ? 1 : 0;
    m.xmt_only = inbox ? 0 : 1;
    m.message_format = ZIV_MAILBOX_FORMAT_128;
    m.layout_generation = 1;
    return m;
}

// Constant initialization makes both objects ready before any constructor runs, so their addresses
// can be handed out from the start.
constinit _ziv_mailbox s_smc_inbox = smc_mailbox(true);
constinit _ziv_mailbox s_smc_outbox = smc_mailbox(false);

const QumbMailboxEndpointConfig kSmcEndpoint = {kSmcEndpointNumber, 8, "lyx-2-smc", &s_smc_inbox.base,
                                                &s_smc_outbox.base};

}  // namespace

_ziv_device* const gSmcInbox = &s_smc_inbox.base;
_ziv_device* const gSmcOutbox = &s_smc_outbox.base;

const QumbMailboxEndpointConfig* smc_endpoint_config() { return &kSmcEndpoint; }
