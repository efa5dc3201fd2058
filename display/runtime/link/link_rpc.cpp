// Calls over the link: the callee side of a frame the host wrote, and the
// firmware's own calls with their nested callbacks. A frame the host
// describes is checked whole against the stream buffer before any byte
// of it is read.
#include <string.h>

#include <initializer_list>

#include "display/runtime/link/link_internal.h"
#include "display/runtime/object/qumb_log.h"
#include "ziv/abort.h"
#include "ziv/mbi.h"
#include "ziv/status.h"
#include "ziv/thread.h"
#include "ziv/thread_cond.h"
#include "ziv/workloop_wait.h"

namespace {

// An alignment of 0 leaves the size as it is; with 0x4000, a size of 12 becomes 0x4000.
uint32_t round_up(uint32_t v, uint32_t a) { return a ? (v + a - 1) / a * a : v; }

// Turns a failed check into a stop with its own text. `header` may be null when the check ran
// without one, because kMismatch, the only case that reads it, cannot come up then.
void check_frame(const char* where, LinkFrameCheck check, const LinkMessage& m, uint64_t buffer,
                 const LinkCallFrame* header) {
    switch (check) {
        case LinkFrameCheck::kOk: return;
        case LinkFrameCheck::kTooBig:
            ZIV_abort("ap_link: %s: payload too big: %u > %u", where, m.size(), unsigned(buffer));
        case LinkFrameCheck::kTooSmall:
            ZIV_abort("ap_link: %s: payload size too small: %u < %lu", where, m.size(),
                      (unsigned long)kLinkFrameHeader);
        case LinkFrameCheck::kHeaderOutside:
            QUMB_LOG(3, "ap_link", "ap_link: %s: shared buffer underflow [%u]\n", "shared_to_ptr_memcpy", m.offset());
            ZIV_abort("ap_link: %s: shared_to_ptr_memcpy failed with 0x%x", where, 6u);
        case LinkFrameCheck::kFrameOutside:
            ZIV_abort("ap_link: %s: frame outside the stream buffer: %u + %u > %u", where, m.offset(), m.size(),
                      unsigned(buffer));
        case LinkFrameCheck::kMismatch:
            ZIV_abort("ap_link: %s: payload size mismatch: %u != %lu", where, m.size(),
                      (unsigned long)(uint64_t(kLinkFrameHeader) + header->input_size + header->output_size));
    }
}

}  // namespace

uint32_t rpc_callee_gated(LinkState* link, LinkStream* stream, bool free_after) {
    const char* where = "rpc_callee_gated";
    // A copy, because the handler may call the host on this same stream and rpc_caller_gated then
    // overwrites stream->last. The reply at the end is built from this word.
    LinkMessage m{stream->last};
    uint8_t* base = stream->remote.address;
    uint64_t buffer = stream->remote.size;
    if (m.kind() != kLinkCall || m.phase() != kLinkRequest)
        ZIV_abort("ap_link: %s: message is not ok: 0x%llx", where, (unsigned long long)m.word);
    check_frame(where, link_check_frame(m.offset(), m.size(), buffer, nullptr), m, buffer, nullptr);
    link_shared_invalidate(stream->remote.offset + m.offset(), kLinkFrameHeader);
    // The sizes are checked and used from this private copy, so a later write by the host to the
    // shared header changes neither.
    LinkCallFrame header;
    memcpy(&header, base + m.offset(), sizeof header);
    check_frame(where, link_check_frame(m.offset(), m.size(), buffer, &header), m, buffer, &header);
    LinkHandler handler = link_rpc_lookup(header.selector);
    if (!handler) {
        char name[5];
        link_selector_text(header.selector, name);
        if (link_selector_known(header.selector))
            ZIV_abort("ap_link: %s: link_rpc_lookup callback not registered: '%s'", where, name);
        ZIV_abort("ap_link: %s: link_rpc_lookup callback not found: '%s'", where, name);
    }
    // Cannot wrap: the second check made the header plus both sizes equal m.size(), a 16-bit
    // field.
    uint32_t io = header.input_size + header.output_size;
    uint32_t at = m.offset() + kLinkFrameHeader;
    if (io) link_shared_invalidate(stream->remote.offset + at, io);
    // The handler works in place in the shared buffer. An empty side is passed as null, so a
    // handler has to look at the size before it touches the pointer.
    uint8_t* input = header.input_size ? base + at : nullptr;
    uint8_t* output = header.output_size ? base + at + header.input_size : nullptr;
    uint32_t status = handler(link, input, header.input_size, output, header.output_size);
    char name[5];
    link_selector_text(header.selector, name);
    uint64_t answer = 0;
    if (status == kLinkReplyTooShort) {
        // The host's mistake, answered as one: its reply says so.
        QUMB_LOG(3, "ap_link", "ap_link: %s: '%s' refused: reply area of %u bytes too short\n", where, name,
                 unsigned(header.output_size));
        // The status travels in bits 16-47, where LinkMessage::value() reads it: 6 << 16 is
        // 0x60000.
        answer = uint64_t(kLinkCopyFailed) << 16;
    } else if (status != 0) {
        ZIV_abort("ap_link: callback failed with: 0x%x ('%s')", unsigned(link_status_from_kernel(status)), name);
    }
    // Written back before the reply goes out, since the host may read the output as soon as the
    // reply arrives.
    if (io) link_shared_clean(stream->remote.offset + at, io);
    if (free_after) {
        // The stream is freed before the reply, because the host may answer that with a new call
        // on the same stream, which must find it free. A nested callback skips this: its stream
        // still belongs to the outer call.
        link_gate_close();
        link_stream_free(link, stream);
        link_gate_open();
    }
    // Keeps kind, side, new flag, stream and the echo in the top 16 bits, sets the phase to reply
    // and drops offset and size. A new 12-byte call on stream 0, 0x0000000c00000202, is answered
    // with 0x242.
    uint64_t reply = (m.word & 0xffff & ~0x80ull) | 0x40ull | answer | (m.word & 0xffff000000000000ull);
    if (ZIV_mbi_endpoint_send_msg(link_endpoint(), reply, ZIV_MBI_WAIT_FOREVER) != ZIV_ST_OK) return kLinkFailed;
    return kLinkOk;
}

namespace {

// Runs inside the link gate. A thread that already holds a busy stream gets that one again, so a
// call made from a handler stacks its frame there instead of taking a second stream; is_new is
// false then.
LinkStream* acquire(LinkState* link, bool* is_new) {
    const void* self = _ziv_thread_get_current_thread_pointer();
    for (LinkStream* table : {link->caller, link->callee})
        for (uint32_t s = 0; s < kLinkStreams; ++s)
            if (table[s].owner == self && table[s].state == kStreamBusy) {
                *is_new = false;
                return &table[s];
            }
    for (;;) {
        for (LinkStream& s : link->caller)
            if (s.state == kStreamFree) {
                s.state = kStreamBusy;
                s.owner = self;
                s.side = link->side;
                *is_new = true;
                return &s;
            }
        // A wake is no promise of a stream, so the table is scanned again. Closed streams do not
        // count as free, which keeps new callers waiting here while the link is quiesced.
        link_sleep(&link->quiesced);
    }
}

// Packs a call into the one pointer that ZIV_workloop_run_gated hands on. It lives on rpc_caller's
// stack, which stays in place until the gated function has returned.
struct CallArguments {
    LinkState* link;
    LinkStream* stream;
    uint32_t selector;
    const void* input;
    uint32_t input_size;
    void* output;
    uint32_t output_size;
    bool is_new;
};

// Puts a frame on top of the stream's local buffer, sends it and sleeps until the reply comes,
// running the host's callbacks meanwhile. Frames form a stack: a nested call takes the space above
// frame_top and returns it before the outer call goes on.
uint32_t rpc_caller_gated(void* argument) {
    auto* a = static_cast<CallArguments*>(argument);
    const char* where = "rpc_caller_gated";
    LinkStream* stream = a->stream;
    uint64_t size = uint64_t(kLinkFrameHeader) + a->input_size + a->output_size;
    if (size > stream->local.size) {
        QUMB_LOG(3, "ap_link", "ap_link: %s: payload too big: %u bytes\n", where, unsigned(size));
        return kLinkPayloadTooBig;
    }
    // Rounding keeps frame_top a multiple of the alignment, so a nested frame starts aligned too.
    // At 0x4000 even a 12-byte frame takes 16 KiB, and a 32 KiB buffer has room for two.
    uint32_t rounded = round_up(uint32_t(size), a->link->alignment);
    uint32_t offset = stream->frame_top;
    if (uint64_t(offset) + rounded > stream->local.size)
        ZIV_abort("ap_link: %s: shared buffer overflow [%u]", "link_shared_alloc", rounded);
    stream->frame_top += rounded;
    uint8_t* frame = stream->local.address + offset;
    LinkCallFrame header = {a->selector, a->input_size, a->output_size};
    link_shared_invalidate(stream->local.offset + offset, kLinkFrameHeader + a->input_size);
    memcpy(frame, &header, sizeof header);
    if (a->input_size) memcpy(frame + kLinkFrameHeader, a->input, a->input_size);
    // Has to reach memory before the message is sent. The output area is left out because the host
    // writes it; it is invalidated once the reply is in.
    link_shared_clean(stream->local.offset + offset, kLinkFrameHeader + a->input_size);
    uint32_t status = kLinkOk;
    uint64_t request = link_call(kLinkRequest, a->is_new, offset, uint32_t(size));
    // Cleared before the send; doing it afterwards could wipe out a reply that had already come.
    stream->last = 0;
    if ((status = link_send_message(a->link, stream, request)) != kLinkOk) {
        QUMB_LOG(3, "ap_link", "ap_link: %s: link_send_message failed with 0x%x\n", where, status);
    } else {
        for (;;) {
            ZIV_workloop_sleep(stream->workloop, stream);
            LinkMessage m{stream->last};
            // Woken with nothing new. Zero can stand for this because a call word has kind 2 and
            // so is never 0.
            if (stream->last == 0) continue;
            if (m.kind() == kLinkCall && m.phase() == kLinkReply) break;
            // The other side calls back on this stream: run it here.
            status = rpc_callee_gated(a->link, stream, false);
            // If the callback made a call of its own, `last` now holds that call's reply, which
            // would otherwise be taken for the answer to this one.
            stream->last = 0;
            if (status != kLinkOk) {
                QUMB_LOG(3, "ap_link", "ap_link: %s: link_cond_wait_priv failed with 0x%x\n", where, status);
                break;
            }
        }
        LinkMessage reply{stream->last};
        if (status == kLinkOk && reply.value() != 0)
            ZIV_abort("ap_link: %s: callee link failure: 0x%x", where, reply.value());
        if (status == kLinkOk && a->output_size) {
            uint32_t out = offset + kLinkFrameHeader + a->input_size;
            link_shared_invalidate(stream->local.offset + out, a->output_size);
            memcpy(a->output, stream->local.address + out, a->output_size);
            link_shared_clean(stream->local.offset + out, a->output_size);
        }
    }
    // Failed sends and failed callbacks come through here too, so frame_top drops back whatever
    // the status.
    if (stream->frame_top < rounded) ZIV_abort("ap_link: %s: shared buffer overflow [%u]", "link_shared_free", rounded);
    stream->frame_top -= rounded;
    return status;
}

}  // namespace

LinkStatus rpc_caller(uint32_t selector, const void* input, uint32_t input_size, void* output, uint32_t output_size) {
    if (!link_calls_allowed()) ZIV_abort("NO LINK CALLS ALLOWED -- id %x\n", selector);
    LinkState* link = link_state();
    // A null pointer takes its size with it, so the frame does not describe bytes that nobody
    // supplies or wants.
    if (!input) input_size = 0;
    if (!output) output_size = 0;
    link_gate_close();
    while (!link->ready) link_sleep(&link->ready);
    bool is_new = false;
    LinkStream* stream = acquire(link, &is_new);
    // Given up before the stream's gate is entered: rpc_callee_gated takes the link gate while
    // inside a stream's gate, and the opposite nesting here could deadlock.
    link_gate_open();
    CallArguments a = {link, stream, selector, input, input_size, output, output_size, is_new};
    uint32_t status = ZIV_workloop_run_gated(stream->workloop, rpc_caller_gated, &a);
    // Only the call that took the stream frees it; a nested call leaves it to the outer one, whose
    // frame still lies in it.
    if (is_new) {
        link_gate_close();
        link_stream_free(link, stream);
        link_gate_open();
    }
    return LinkStatus(status);
}
