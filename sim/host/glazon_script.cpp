// The host driver's calls of a script (--script FILE; its lines in
// glazon_script_lines.h), played after the host's own calls and checks
// (before the quiesce), one line at a time, each sent once the answer
// before it came. Every answer is printed decoded, with its category and
// its bytes; a line the run cannot send (an AV client not published, a
// picture the host cannot draw) is said and the script goes on.
#include <algorithm>
#include <cstring>

#include "sim/board/glazon_board.h"
#include "sim/host/glazon_av_peer.h"
#include "sim/host/glazon_block_types.h"
#include "sim/host/glazon_bytes.h"
#include "sim/host/glazon_peer.h"
#include "sim/host/glazon_pipe_host.h"

namespace sim {

namespace {

using Client = GlazonFramebufferClient;
using Line = GlazonScriptLine;

std::string hex_bytes(const GlazonLinkPeer::Bytes& b, size_t from = 0, size_t most = 32) {
    std::string t;
    for (size_t i = from; i < b.size() && i < from + most; ++i)
        t += host_format(i > from ? " %02x" : "%02x", unsigned(b[i]));
    if (b.size() > from + most) t += host_format(" ... (%zu bytes)", b.size() - from);
    return t.empty() ? "none" : t;
}

// The fields of an answer, read where the layout puts them.
std::string fields_of(const std::vector<GlazonAVField>& fields, const GlazonLinkPeer::Bytes& area, size_t base) {
    std::string t;
    for (const GlazonAVField& f : fields) {
        const size_t at = base + f.offset;
        if (at >= area.size()) continue;
        if (f.bytes) {
            const size_t room = f.width ? f.width : area.size() - at;
            t += host_format(" %s=[%s]", f.name, hex_bytes(area, at, std::min<size_t>(room, 16)).c_str());
            continue;
        }
        uint64_t v = 0;
        if (at + f.width <= area.size()) std::memcpy(&v, area.data() + at, f.width);
        t += host_format(" %s=0x%llx", f.name, static_cast<unsigned long long>(v));
    }
    return t;
}

}  // namespace

// The line's request as this run sends it: the last swap id, the test
// pictures in host memory, the target time from now. False (and why) when
// the run cannot send it.
bool GlazonPeer::script_request(const Line& line, Client::Request* r, std::string* why) {
    const uint32_t last = swap_ids_.empty() ? 0 : swap_ids_.back();
    switch (line.kind) {
        case Line::Kind::kStart: *r = framebuffer_.start(0x5C00 + script_next_); return true;
        case Line::Kind::kSwap: {
            Client::Swap swap = line.swap;
            swap.id = last;
            for (unsigned i = 0; i < 3; ++i) {
                if (line.pictures[i] == Line::Picture::kTranslucent && !draw_translucent())
                    return *why = "the translucent picture could not be drawn", false;
                if (line.pictures[i] != Line::Picture::kNone)
                    swap.layers[i].address = line.pictures[i] == Line::Picture::kPattern ? pattern_ : translucent_;
            }
            if (line.timed) swap.target_time = (link_.now_us() + line.target_ms * 1000) * 1000;
            script_timed_ = line.timed ? Timed{last, swap.target_time / 1000} : Timed{};
            *r = framebuffer_.submit(swap);
            return true;
        }
        case Line::Kind::kSignal: *r = framebuffer_.signal(last, line.layer); return true;
        case Line::Kind::kWait:
            script_waited_ = last;
            *r = framebuffer_.wait(0, last, line.mode, line.ms);
            return true;
        case Line::Kind::kBrightness: {
            // {u32 id 1, u64 values[4], u32 count 1}: the level in 16.16.
            GlazonLinkPeer::Bytes in(40, 0);
            const uint64_t value = line.nits16;
            in[0] = 1;
            std::memcpy(in.data() + 4, &value, 8);
            in[36] = 1;
            *r = {glazon_selector("A446"), in, 4};
            return true;
        }
        case Line::Kind::kCall:
        case Line::Kind::kBlock: *r = line.request; return true;
        case Line::Kind::kAv: return *why = "an AV command goes on its endpoint", false;
    }
    return false;
}

// The frame that showed the swap the wait was for: only when that swap has
// a target time and its completion said it was shown.
void GlazonPeer::script_shown_at(uint32_t category) {
    const Timed timed = script_timed_;
    if (!timed.target_us || !board_ || category != 0 || script_waited_ != timed.id) return;
    const auto& completes =
        completion_host_ ? completion_host_->completes() : std::vector<GlazonCompletionHost::Complete>{};
    auto done = std::find_if(completes.rbegin(), completes.rend(),
                             [&](const GlazonCompletionHost::Complete& c) { return c.swap_id == timed.id; });
    if (done == completes.rend() || !done->shown) return;
    script_timed_ = {};
    // The completion came at the end of the frame that showed it: the last
    // frame to end by the time it arrived, and that frame's start.
    constexpr uint64_t kTicksPerUs = 24;
    const GlazonScanout& scanout = board_->display().scanout();
    const auto& starts = scanout.frame_starts();
    const auto& ends = scanout.frame_ends();
    auto end = std::upper_bound(ends.begin(), ends.end(), done->at_us * kTicksPerUs);
    if (end == ends.begin()) return;
    auto shown = std::lower_bound(starts.begin(), starts.end(), *(end - 1));
    if (shown == starts.begin()) return;
    link_.say(host_format("script: shown by the frame started at %llu us, the target %llu us",
                          static_cast<unsigned long long>(*(shown - 1) / kTicksPerUs),
                          static_cast<unsigned long long>(timed.target_us)));
}

void GlazonPeer::run_script(std::function<void()> done) { script_step(std::move(done)); }

void GlazonPeer::script_step(std::function<void()> done) {
    if (script_next_ >= script_.size()) return done();
    const Line& line = script_[script_next_++];
    link_.say("script: " + line.text);
    if (line.kind == Line::Kind::kAv) return script_av(line, std::move(done));
    Client::Request r;
    std::string why;
    if (!script_request(line, &r, &why)) {
        link_.say("script: -> not sent: " + why);
        return script_step(done);
    }
    host_link_->call(r.selector, r.input, r.output_size,
                     [this, r, &line, done](uint32_t status, const GlazonLinkPeer::Bytes& out) {
                         link_.say(host_format("script: -> link status 0x%x, %s, bytes %s", status,
                                               script_answer(line, r, out).c_str(), hex_bytes(out).c_str()));
                         script_step(done);
                     });
}

std::string GlazonPeer::script_answer(const Line& line, const Client::Request& r, const GlazonLinkPeer::Bytes& out) {
    switch (line.kind) {
        case Line::Kind::kStart: {
            auto [id, category] = framebuffer_.started(r, out);
            if (!category) swap_ids_.push_back(id);
            return host_format("swap id %u, category %u", id, category);
        }
        case Line::Kind::kSwap: {
            auto [dropped, category] = framebuffer_.submitted(r, out);
            return host_format("%scategory %u", dropped ? "dropped, " : "", category);
        }
        case Line::Kind::kSignal:
        case Line::Kind::kBrightness: return host_format("category %u", framebuffer_.status(r, out));
        case Line::Kind::kWait: {
            const uint32_t category = framebuffer_.waited(r, out);
            script_shown_at(category);
            return host_format("category %u", category);
        }
        case Line::Kind::kBlock: {
            if (line.get) {
                if (out.size() != GlazonPipeHost::kDataBytes + 4) return "an answer of another length";
                const GlazonBlockType* type = glazon_block_type(line.block);
                const uint32_t category = glazon_u32(out, GlazonPipeHost::kDataBytes);
                return host_format("category %u%s", category,
                                   category || !type ? "" : fields_of(type->fields, out, 0).c_str());
            }
            return out.size() == 4 ? host_format("category %u", glazon_u32(out, 0)) : "an answer of another length";
        }
        case Line::Kind::kCall:
        case Line::Kind::kAv: break;
    }
    return out.size() >= 4 ? host_format("first word 0x%08x", glazon_u32(out, 0)) : "no word";
}

// An AV command on the endpoint of the client published under that name at
// that location; the answer is the message with its fields written.
void GlazonPeer::script_av(const Line& line, std::function<void()> done) {
    const AvClient* client = nullptr;
    for (const AvClient& c : av_clients_)
        if (c.name == line.client->name && c.location == line.location) client = &c;
    if (!client) {
        link_.say(host_format("script: -> not sent: no %s published at %s", line.client->name, line.location.c_str()));
        return script_step(done);
    }
    if (line.report) {
        report(client->endpoint, client->interface, GlazonAVPeer::kType, line.message);
        link_.say("script: -> sent as a report, no answer awaited");
        return script_step(done);
    }
    Endpoint* e = find(client->endpoint);
    const uint16_t sequence = e ? e->sequences[client->interface] : 0;
    awaited_[{client->endpoint, client->interface, sequence}] = [this, &line, done](const Reply& reply) {
        // The transport's status is the client's check of the message; the
        // answer is the message, its fields written by the handler.
        GlazonAVPeer::Answer a;
        std::string why, fields;
        if (!GlazonAVPeer::check_answer(line.message, 0, reply.data, &a, &why)) fields = " answer refused: " + why;
        else if (line.command) fields = fields_of(line.command->fields, reply.data, GlazonAVPeer::kHeader);
        else fields = host_format(" status=0x%x", a.status);
        link_.say(host_format("script: -> transport status 0x%x,%s", reply.status, fields.c_str()));
        script_step(done);
    };
    const uint32_t room = std::max<uint32_t>(512, uint32_t(line.message.size()) + 4);
    command(client->endpoint, client->interface, GlazonAVPeer::kType, line.message, 1, false, room);
}

// Who published which AV client: its name and location from the
// interface's properties; gone again with the interface.
void GlazonPeer::note_av_client(uint32_t endpoint, uint32_t interface_id, const QumbValue* properties) {
    const std::string name = qumb_text(properties, "OPUXName");
    if (name.empty() || !glazon_av_client(name)) return;
    av_clients_.push_back({endpoint, interface_id, name, qumb_text(properties, "OPUXLocation")});
}

void GlazonPeer::forget_av_client(uint32_t endpoint, uint32_t interface_id) {
    av_clients_.erase(
        std::remove_if(av_clients_.begin(), av_clients_.end(),
                       [&](const AvClient& c) { return c.endpoint == endpoint && c.interface == interface_id; }),
        av_clients_.end());
}

}  // namespace sim
