/*
 * Carries messages between host and firmware through two bounded FIFOs. The firmware works through
 * read() and write(), the host through host_write(), host_take() and on_send, and both sides end
 * up in push() and pop(), which record overflow and underflow. Operations that change a queue, the
 * mask or the error bits finish with update(), which derives the six interrupt lines again from
 * the current state.
 */
#include "sim/devices/mailbox.h"

#include <algorithm>

#include "sim/devices/wrapper_intc.h"

namespace sim {

namespace {
constexpr unsigned kWaitingShift = 53;
constexpr uint64_t kMaxWaiting = 7;
constexpr uint64_t kPayloadBits64 = 0x00FFFFFFFFFFFFFFull;
}  // namespace

Mailbox::Mailbox(WrapperIntc& intc, unsigned depth) : intc_(intc), depth_(depth ? depth : 1) {}

void Mailbox::attach(Bus& bus, uint64_t wrapper_base) {
    bus.map(wrapper_base + kWindowOffset, kWindowBytes, this);
    update();
}

Mailbox::Pair Mailbox::encode(uint32_t endpoint, uint64_t payload) const {
    if (format_ == kFormat128) return {payload, endpoint};
    // Any format but 256 packs into one word, dropping endpoint bits above 7 and payload bits
    // above 55. Endpoint 0x20 with payload 5 becomes 0x2000000000000005.
    return {(payload & kPayloadBits64) | (static_cast<uint64_t>(endpoint & 0xFF) << 56), 0};
}

Mailbox::Message Mailbox::decode(const Pair& pair) const {
    // The cast also drops the waiting count that pop() may have put in bits 53-55.
    if (format_ == kFormat128) return {static_cast<uint32_t>(pair.word1), pair.word0};
    return {static_cast<uint32_t>(pair.word0 >> 56), pair.word0 & kPayloadBits64};
}

bool Mailbox::host_write(uint32_t endpoint, uint64_t payload) { return host_write_raw(encode(endpoint, payload)); }

bool Mailbox::host_write_raw(const Pair& pair) {
    bool ok = push(inbox_, pair);
    update();
    return ok;
}

std::vector<Mailbox::Message> Mailbox::host_take() {
    std::vector<Message> out;
    while (!outbox_.entries.empty()) out.push_back(decode(pop(outbox_, false)));
    update();
    return out;
}

uint32_t Mailbox::control(bool inbox) const {
    const Fifo& f = inbox ? inbox_ : outbox_;
    // Enable and error bits are stored at their register positions, so they combine directly; full
    // and empty are worked out on each call.
    uint32_t v = f.enable | f.errors;
    if (f.entries.size() >= depth_) v |= kSendFull;
    if (f.entries.empty()) v |= kReadEmpty;
    return v;
}

void Mailbox::raise_error(bool inbox, uint32_t bits) {
    (inbox ? inbox_ : outbox_).errors |= bits & (kOverflow | kUnderflow);
    update();
}

bool Mailbox::push(Fifo& fifo, const Pair& pair) {
    // Not a test for equality, because set_depth() can shrink the depth below what is already
    // queued.
    if (fifo.entries.size() >= depth_) {
        fifo.errors |= kOverflow;
        return false;
    }
    fifo.entries.push_back(pair);
    return true;
}

Mailbox::Pair Mailbox::pop(Fifo& fifo, bool with_waiting_count) {
    if (fifo.entries.empty()) {
        fifo.errors |= kUnderflow;
        return {0, 0};
    }
    Pair p = fifo.entries.front();
    fifo.entries.pop_front();
    if (with_waiting_count) {
        // Counted after the removal, so the message itself is left out: with 3 queued it reports
        // 2, with 12 queued it reports 7. It replaces whatever the sender had in those bits.
        uint64_t waiting = std::min<uint64_t>(fifo.entries.size(), kMaxWaiting);
        p.word1 = (p.word1 & ~(kMaxWaiting << kWaitingShift)) | (waiting << kWaitingShift);
    }
    return p;
}

uint32_t Mailbox::status_bits() const {
    uint32_t s = 0;
    if (inbox_.entries.size() < depth_) s |= kInboxNotFull;
    if (!inbox_.entries.empty()) s |= kInboxNotEmpty;
    if (outbox_.entries.size() < depth_) s |= kOutboxNotFull;
    if (!outbox_.entries.empty()) s |= kOutboxNotEmpty;
    return s;
}

void Mailbox::update() {
    // The mask gates only the first two lines. The four error lines ignore it and stay up until
    // their error bits are cleared.
    uint32_t active = status_bits() & ~mask_;
    intc_.set_internal_line(kInboxMainLine, (active & kInboxNotEmpty) != 0);
    intc_.set_internal_line(kOutboxNotFullLine, (active & kOutboxNotFull) != 0);
    intc_.set_internal_line(kInboxOverflowLine, (inbox_.errors & kOverflow) != 0);
    intc_.set_internal_line(kInboxUnderflowLine, (inbox_.errors & kUnderflow) != 0);
    intc_.set_internal_line(kOutboxOverflowLine, (outbox_.errors & kOverflow) != 0);
    intc_.set_internal_line(kOutboxUnderflowLine, (outbox_.errors & kUnderflow) != 0);
}

uint64_t Mailbox::read(uint64_t offset, unsigned) {
    uint64_t value = 0;
    switch (offset) {
        case kMaskSet:
        case kMaskClear: return mask_;
        case kInboxControl: return control(true);
        case kOutboxControl: return control(false);
        // The first word is only looked at; reading the second removes the message. The first must
        // therefore be read before the second, and on an empty FIFO only the second read sets
        // underflow.
        case kInboxRead: return inbox_.entries.empty() ? 0 : inbox_.entries.front().word0;
        case kInboxRead + 8: value = pop(inbox_, true).word1; break;
        case kOutboxRead: return outbox_.entries.empty() ? 0 : outbox_.entries.front().word0;
        case kOutboxRead + 8: value = pop(outbox_, true).word1; break;
        default: return 0;
    }
    update();
    return value;
}

void Mailbox::write(uint64_t offset, unsigned, uint64_t value) {
    uint32_t word = static_cast<uint32_t>(value);
    switch (offset) {
        case kMaskSet: mask_ |= word; break;
        case kMaskClear: mask_ &= ~word; break;
        case kInboxControl:
        case kOutboxControl: {
            Fifo& f = offset == kInboxControl ? inbox_ : outbox_;
            // One write both stores enable and clears errors, so clearing an error must repeat the
            // enable bit to keep it: 0x40001 clears overflow and leaves enable set.
            f.enable = word & kEnable;
            f.errors &= ~word;
            break;
        }
        // Only parks the word until the second one pushes the pair. Nothing the lines depend on
        // has changed, so update() is skipped.
        case kInboxSend: inbox_.pending_word0 = value; return;
        case kInboxSend + 8: push(inbox_, {inbox_.pending_word0, value}); break;
        case kOutboxSend: outbox_.pending_word0 = value; return;
        case kOutboxSend + 8:
            // With a callback set, the message leaves the outbox at once; if the outbox was full,
            // the push fails and the callback is not called. The interrupt lines follow after the
            // callback returns.
            if (push(outbox_, {outbox_.pending_word0, value}) && on_send) {
                on_send(decode(pop(outbox_, false)));
            }
            break;
        default: return;
    }
    update();
}

}  // namespace sim
