/*
 * Plays the host's end of a call protocol in which 64-bit messages announce frames kept in shared
 * DRAM. on_message() answers the init request, hands firmware calls to serve(), and matches
 * replies to the Pending record that start_call() filled. serve() runs the handler and either
 * replies at once or keeps the Served record while a nested call runs. A frame is a 12-byte header
 * of selector, input size and output size, then the input, then room for the output.
 */
#include "sim/host/glazon_link_peer.h"

#include <cstring>

namespace sim {

namespace {

// A message holds its kind in bits 0-1, phase in 6-7, side in 8, new in 9, stream in 10-15, offset
// in 16-31 and size in 32-47. value() spans bits 16-47, so it overlaps the last two: a call
// carries offset and size there, a reply its status.
uint32_t kind(uint64_t m) { return m & 3; }
uint32_t phase(uint64_t m) { return (m >> 6) & 3; }
uint32_t side(uint64_t m) { return (m >> 8) & 1; }
bool is_new(uint64_t m) { return (m >> 9) & 1; }
uint32_t stream(uint64_t m) { return (m >> 10) & 0x3f; }
uint32_t offset(uint64_t m) { return (m >> 16) & 0xffff; }
uint32_t size(uint64_t m) { return (m >> 32) & 0xffff; }
uint32_t value(uint64_t m) { return static_cast<uint32_t>(m >> 16); }

uint64_t message(uint32_t k, uint32_t p, uint32_t s, bool n, uint32_t st, uint64_t v) {
    return k | uint64_t(p) << 6 | uint64_t(s) << 8 | uint64_t(n) << 9 | uint64_t(st) << 10 | (v & 0xffffffffull) << 16;
}

std::string selector_text(uint32_t s) {
    std::string t(4, '?');
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(s >> (24 - 8 * i));
        if (c >= 0x20 && c < 0x7f) t[i] = c;
    }
    return t;
}

uint32_t round_up(uint32_t v, uint32_t a) { return a ? (v + a - 1) / a * a : v; }

}  // namespace

GlazonLinkPeer::GlazonLinkPeer(HostLink& link, uint64_t region, uint32_t alignment, uint32_t endpoint)
    : link_(link), endpoint_(endpoint), region_(region), alignment_(alignment) {
    // The header lies where host stream 0's buffer starts, so the first call on that stream
    // overwrites it.
    uint32_t words[3] = {0, 0, alignment};
    link_.dram().write(region_, words, sizeof words);
}

std::string GlazonLinkPeer::describe(bool, uint64_t m) {
    switch (kind(m)) {
        case 0: return host_format("link: init %s 0x%x", phase(m) ? "acknowledged" : "request", value(m));
        case 1: return host_format("link: init ready, alignment 0x%x", value(m));
        case 2:
            if (phase(m) == 1)
                return host_format("link: reply side %u stream %u status 0x%x", side(m), stream(m), value(m));
            return host_format("link: call side %u stream %u%s, frame %u bytes at %u", side(m), stream(m),
                               is_new(m) ? " (new)" : " (nested)", size(m), offset(m));
        default: return "link: kind 3";
    }
}

void GlazonLinkPeer::fail(const std::string& why) { link_.say("glazon: check: link: " + why + ": FAILED"); }

void GlazonLinkPeer::on_message(uint64_t m) {
    // message() keeps only 32 bits of the address, so region_ has to fit in them.
    if (kind(m) == 0 && phase(m) == 0) {
        // The firmware starts init: the region's device address.
        link_.send(endpoint_, message(0, 1, 0, false, 0, region_));
        return;
    }
    if (kind(m) == 1) {
        firmware_alignment_ = value(m);
        up_ = true;
        return;
    }
    if (kind(m) != 2) return fail(host_format("message 0x%llx", ull(m)));
    if (phase(m) == 0) return serve(m);
    // A reply to a host call: the host's own stream, or one nested in a
    // firmware call on the firmware's stream.
    uint32_t s = stream(m);
    if (s >= 4) return fail("reply on stream " + std::to_string(s));
    Pending& p = side(m) == 0 ? host_streams_[s] : nested_[s];
    if (!p.busy) return fail("reply for a call not made");
    Bytes out(p.output_size);
    uint64_t buffer = side(m) == 0 ? region_ + s * kStreamBytes : region_ + kNested + s * kStreamBytes;
    if (!out.empty()) link_.dram().read(buffer + p.offset + 12 + p.input_size, out.data(), out.size());
    // The record is released and its callback moved out before the callback runs, since that may
    // start another call on this stream or put an outer call back into this record.
    p.busy = false;
    ++calls_done_;
    Done done = std::move(p.done);
    if (done) done(value(m), out);
}

// Writes the frame and fills p before sending, so the message doesn't announce a frame still being
// written or a call with no record. The caller sets p->done first. With 8 bytes in and 16 out the
// frame is 12 + 8 + 16 = 36 bytes.
void GlazonLinkPeer::start_call(uint32_t s_side, uint32_t s, bool n, uint64_t buffer, uint32_t top, uint32_t selector,
                                const Bytes& input, uint32_t output_size, Pending* p) {
    uint32_t frame = 12 + static_cast<uint32_t>(input.size()) + output_size;
    uint32_t words[3] = {selector, static_cast<uint32_t>(input.size()), output_size};
    link_.dram().write(buffer + top, words, sizeof words);
    if (!input.empty()) link_.dram().write(buffer + top + 12, input.data(), input.size());
    // A field the firmware should have left alone shows as 0xEE.
    Bytes fill(output_size, kUnwritten);
    if (!fill.empty()) link_.dram().write(buffer + top + 12 + input.size(), fill.data(), fill.size());
    p->busy = true;
    p->offset = top;
    p->size = frame;
    p->input_size = static_cast<uint32_t>(input.size());
    p->output_size = output_size;
    link_.send(endpoint_, message(2, 0, s_side, n, s, uint64_t(top) | uint64_t(frame) << 16));
}

bool GlazonLinkPeer::call(uint32_t selector, const Bytes& input, uint32_t output_size, Done done) {
    for (uint32_t s = 0; s < 4; ++s) {
        if (host_streams_[s].busy) continue;
        host_streams_[s].done = std::move(done);
        start_call(0, s, true, region_ + s * kStreamBytes, 0, selector, input, output_size, &host_streams_[s]);
        return true;
    }
    return false;
}

void GlazonLinkPeer::serve(uint64_t m) {
    uint32_t s = stream(m), sd = side(m);
    if (s >= 4) return fail("call on stream " + std::to_string(s));
    // The firmware's frame: its own stream buffer (side 1), or its nested
    // buffer of the host's stream (side 0).
    uint64_t buffer = sd == 1 ? region_ + kHalf + s * kStreamBytes : region_ + kHalf + kNested + s * kStreamBytes;
    uint64_t off = offset(m), sz = size(m);
    // Offset 0x7ff0 with size 0x20 ends at 0x8010, past the 0x8000 of a stream, and is refused.
    // Such a frame gets a report but no reply.
    if (sz < 12 || off + sz > kStreamBytes)
        return fail(host_format("frame %llu+%llu outside the stream", ull(off), ull(sz)));
    uint32_t words[3];
    link_.dram().read(buffer + off, words, sizeof words);
    // The sum is 64-bit so that huge sizes can't wrap round to sz. Once it matches, the input and
    // the output room both lie inside the frame.
    if (uint64_t(12) + words[1] + words[2] != sz) return fail("frame sizes disagree");
    if (sd == 0) {
        uint32_t unit = firmware_alignment_ > alignment_ ? firmware_alignment_ : alignment_;
        unsigned depth = unit ? static_cast<unsigned>(off / unit) + 1 : 1;
        if (depth > deepest_) deepest_ = depth;
    }
    Served& served = served_[sd][s];
    served = {m, buffer + off, words[1], words[2], 0, {}};
    Bytes input(words[1]);
    if (!input.empty()) link_.dram().read(buffer + off + 12, input.data(), input.size());
    auto it = handlers_.find(words[0]);
    if (it == handlers_.end()) {
        link_.say("glazon: link: no host selector '" + selector_text(words[0]) + "'");
        // Clearing bits 6-7 and setting 0x40 turns the call into its reply with side and stream
        // kept: low bits 0x0b02 become 0x0b42. Bits 16-47 then carry status 3.
        link_.send(endpoint_, (m & 0xff3f) | 0x40 | (uint64_t(3) << 16) | (m & 0xffff000000000000ull));
        return;
    }
    served.answer = it->second(input, words[2]);
    if (!served.answer.nested_selector) return reply_served(served, served.answer.output);
    // A nested call back on the same stream: the host's nested buffer on the
    // firmware's stream (side 1), or above the host's own frame (side 0).
    Pending* p = sd == 1 ? &nested_[s] : &host_streams_[s];
    uint64_t nested_buffer = sd == 1 ? region_ + kNested + s * kStreamBytes : region_ + s * kStreamBytes;
    // On side 0 the outer frame is still in use, so the nested one starts past it: offset 0, size
    // 100 and alignment 64 give 128.
    uint32_t top = sd == 1 ? 0 : round_up(host_streams_[s].offset + host_streams_[s].size, alignment_ ? alignment_ : 1);
    if (p->busy && sd == 1) return fail("nested call while one is outstanding");
    // A nested call on side 0 borrows the outer call's record, and start_call() overwrites its
    // offset and sizes. Without this copy the outer reply would be read from the wrong place and
    // its callback lost.
    Pending saved = sd == 0 ? host_streams_[s] : Pending{};
    p->done = [this, sd, s, saved](uint32_t status, const Bytes& out) mutable {
        if (sd == 0) {
            // The host's outer call on this stream is still outstanding.
            Done outer = std::move(saved.done);
            host_streams_[s] = saved;
            host_streams_[s].done = std::move(outer);
            host_streams_[s].busy = true;
        }
        if (status != 0) fail("nested call status");
        Served& again = served_[sd][s];
        reply_served(again, again.answer.then ? again.answer.then(out) : again.answer.output);
    };
    start_call(sd, s, false, nested_buffer, top, served.answer.nested_selector, served.answer.nested_input,
               served.answer.nested_output_size, p);
}

// Copies the smaller of the output and the room given; after a short output the rest of the frame
// keeps its bytes. The reply's status is 0 here, so a handler's refusal has to travel inside the
// output.
void GlazonLinkPeer::reply_served(Served& served, const Bytes& output) {
    size_t n = output.size() < served.output_size ? output.size() : served.output_size;
    if (n) link_.dram().write(served.frame + 12 + served.input_size, output.data(), n);
    uint64_t m = served.request;
    ++calls_served_;
    link_.send(endpoint_, (m & 0xff3f) | 0x40 | (m & 0xffff000000000000ull));
}

}  // namespace sim
