// Replies to the host and the work flag. Every reply goes out on endpoint 32
// and is logged by the endpoint that answers; sending waits as long as the
// outgoing mailbox needs (service thread only). signalWork may be called
// from any context.
#include "kernel/mbox/mailbox.h"
#include "peripheral_io/core/endpoint.h"
#include "ziv/abort.h"
#include "ziv/mbi.h"

namespace vorio {

volatile uint8_t gWorkPending;
_ziv_semaphore gServiceSemaphore;

void signalWork() {
    gWorkPending = 1;
    ZIV_semaphore_signal(&gServiceSemaphore);
}

void sendReply(Endpoint& endpoint, uint64_t word) {
    endpoint.record(word);
    ZIV_mbi_endpoint_send_msg(kMessageEndpoint, word, ZIV_MBI_WAIT_FOREVER);
}

void acknowledge(Endpoint& endpoint, const IoMessage& request, uint8_t type, uint32_t value) {
    IoMessage reply{request.endpoint, request.tag, type, 0, 0};
    if (type == kReplyAcknowledge) {
        reply.value = request.type;
    } else if (type == kReplyResult) {
        reply.subtype = request.subtype;
        reply.value = value;
    } else {
        ZIV_abort("attempted to send unsupported reply %d", type);
    }
    sendReply(endpoint, reply.word());
}

void sendError(Endpoint& endpoint, const IoMessage& request, uint8_t code, uint32_t value) {
    if (code < kFirstErrorCode || code > kLastErrorCode) ZIV_abort("attempt to send unsupported error %d", code);
    IoMessage reply{request.endpoint, request.tag, kReplyError, code, value};
    if (code == kErrorBadEndpoint) {
        reply.value = request.endpoint;
        reply.endpoint = 0;
    }
    sendReply(endpoint, reply.word());
}

bool outboxHasRoom() {
    // The wrapper outbox's own control word and interrupt mask: when it is
    // full, unmask its not-full interrupt so the mailbox reports the drain.
    auto* outbox = reinterpret_cast<_ziv_mailbox*>(ZIV_DEV_WRAPPER_OUTBOX);
    uint64_t base = outbox->base.rdi.base;
    if (!(ZIV_reg_read32(base + outbox->control) & ZIV_MAILBOX_CTL_SEND_FULL)) return true;
    ZIV_reg_write32(base + outbox->mask_clear, outbox->not_full_bit);
    return false;
}

}  // namespace vorio
