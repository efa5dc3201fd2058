// The second mailbox pair of the video-encoder build, `ZIV_dev_tyxo_inbox`
// and `ZIV_dev_tyxo_outbox`: channel 1 of the wrapper's mailbox block
// (128-bit messages, layout generation 1), beside the host pair on channel
// 0. They carry no interrupt lines of their own: a sender waiting for room
// is woken through the remote doorbell, whose window is given with
// ZIV_mailbox_configure_doorbell before the start. The image starts them;
// the platform start leaves them alone.
#include "mbox/mailbox.h"

namespace {

constexpr uint64_t kMailboxBlock = 0x24A404000ull;  // wrapper block + 0x4000
constexpr uint32_t kChannel = 1;
constexpr uint32_t kLayoutGeneration = 1;

// Built in a constant expression: the image has no static constructors.
constexpr _ziv_mailbox channel_one(bool inbox) {
    _ziv_mailbox m{};
    m.base = _ziv_device{ZIV_dev_mailbox128_dispatch, _ziv_rdi{kMailboxBlock, 0, 0}};
    m.is_inbox = inbox ? 1 : 0;
    m.rcv_only = inbox ? 1 : 0;
    m.xmt_only = inbox ? 0 : 1;
    m.message_format = ZIV_MAILBOX_FORMAT_128;
    m.channel_index = kChannel;
    m.layout_generation = kLayoutGeneration;
    return m;
}

constinit _ziv_mailbox s_tyxo_inbox = channel_one(true);
constinit _ziv_mailbox s_tyxo_outbox = channel_one(false);

}  // namespace

extern "C" {
_ziv_device* const ZIV_dev_tyxo_inbox = &s_tyxo_inbox.base;
_ziv_device* const ZIV_dev_tyxo_outbox = &s_tyxo_outbox.base;
}
