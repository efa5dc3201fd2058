// The host driver's calls as a reader writes them (--script FILE), played
// after the host's own calls and checks (before the quiesce), one line at a time, each sent
// once the answer before it came. A line is a command and its fields by
// name; '#' starts a comment. Every answer is printed decoded, with its
// category and its bytes:
//   start                     "A407": a swap id for the swaps that follow
//   swap FIELD=VALUE ...      "A408" of the last id started: enabled=MASK
//                             completed=MASK intent=N options=N
//                             target_ms=N (ms from now, host time) and per
//                             layer L (0-2) L.surface=ID|pattern|translucent
//                             L.src=X,Y,W,H L.dst=X,Y,W,H L.size=W,H
//                             L.format=FOURCC L.alpha=0|1 L.rotation=N
//                             L.planes=N (the record's plane count)
//                             (pattern: the host's 640x400 test pattern;
//                             translucent: the same, its alpha 255 at the
//                             left edge falling to 0 at the right)
//   signal L                  "A409" layer L of the last id
//   wait [MODE] [MS]          "A466" on the last id (mode 1, 200 ms)
//   brightness NITS           "A446" parameter 1, NITS in 16.16
//   call SEL [HEX] [out=N]    any selector, its input in hex bytes
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/board/glazon_board.h"
#include "sim/host/glazon_bytes.h"
#include "sim/host/glazon_peer.h"

namespace sim {

namespace {

using Client = GlazonFramebufferClient;

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string hex_bytes(const GlazonLinkPeer::Bytes& b) {
    std::string t;
    for (size_t i = 0; i < b.size() && i < 32; ++i) t += host_format(i ? " %02x" : "%02x", unsigned(b[i]));
    if (b.size() > 32) t += host_format(" ... (%zu bytes)", b.size());
    return t.empty() ? "none" : t;
}

bool numbers(const std::string& text, int32_t* out, size_t count) {
    std::istringstream in(text);
    std::string part;
    size_t n = 0;
    while (n < count && std::getline(in, part, ',')) {
        char* end = nullptr;
        out[n++] = int32_t(std::strtol(part.c_str(), &end, 0));
        if (!end || *end) return false;
    }
    return n == count && in.peek() == EOF;
}

bool number(const std::string& text, uint64_t* out) {
    char* end = nullptr;
    *out = std::strtoull(text.c_str(), &end, 0);
    return !text.empty() && end && !*end;
}

}  // namespace

bool GlazonPeer::load_script(std::string* error) {
    if (script_path_.empty()) return true;
    std::ifstream in(script_path_);
    if (!in) return *error = "cannot read " + script_path_, false;
    for (std::string line; std::getline(in, line);)
        if (!words(line).empty()) script_.push_back(line);
    return true;
}

// One layer field of a swap line ("L.name=value"); false for a name or
// value it cannot take.
bool GlazonPeer::script_layer_field(Client::Swap& swap, unsigned layer, const std::string& name,
                                    const std::string& value) {
    Client::Layer& l = swap.layers[layer];
    uint64_t n = 0;
    if (name == "surface" && (value == "pattern" || value == "translucent")) {
        if (value == "translucent" && !draw_translucent()) return false;
        l = Client::surface_layer(l.surface_id ? l.surface_id : 100 + layer,
                                  value == "pattern" ? pattern_ : translucent_, 640, 400);
        return true;
    }
    if (name == "surface") return number(value, &n) && (l.surface = true, l.surface_id = uint32_t(n), true);
    if (name == "src") return numbers(value, l.src, 4);
    if (name == "dst") return numbers(value, l.dst, 4);
    if (name == "size") {
        int32_t wh[2];
        if (!numbers(value, wh, 2)) return false;
        l.width = uint32_t(wh[0]), l.height = uint32_t(wh[1]);
        return true;
    }
    if (name == "format" && value.size() == 4) {
        l.format = uint32_t(uint8_t(value[0])) << 24 | uint32_t(uint8_t(value[1])) << 16 |
                   uint32_t(uint8_t(value[2])) << 8 | uint8_t(value[3]);
        return true;
    }
    if (name == "alpha") return number(value, &n) && (l.alpha_blended = uint8_t(n != 0), true);
    if (name == "rotation") return number(value, &n) && (l.rotation = uint32_t(n), true);
    if (name == "planes") return number(value, &n) && (l.plane_count = uint32_t(n), true);
    return false;
}

bool GlazonPeer::script_swap(const std::vector<std::string>& w, Client::Swap* swap, std::string* error) {
    swap->id = swap_ids_.empty() ? 0 : swap_ids_.back();
    for (size_t i = 1; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos) return *error = "no value in " + w[i], false;
        const std::string name = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        uint64_t n = 0;
        if (name.size() > 2 && name[1] == '.' && name[0] >= '0' && name[0] <= '2') {
            if (!script_layer_field(*swap, unsigned(name[0] - '0'), name.substr(2), value))
                return *error = "bad layer field " + w[i], false;
            continue;
        }
        if (!number(value, &n)) return *error = "bad number in " + w[i], false;
        if (name == "enabled") swap->enabled = uint32_t(n);
        else if (name == "completed") swap->completed = uint32_t(n);
        else if (name == "intent") swap->intent = uint32_t(n);
        else if (name == "options") swap->options = uint32_t(n);
        else if (name == "target_ms") swap->target_time = (link_.now_us() + n * 1000) * 1000;
        else return *error = "unknown field " + name, false;
    }
    return true;
}

// The line's request and how its answer reads; false for a line the host
// cannot send (said, and the script goes on).
bool GlazonPeer::script_request(const std::string& line, Client::Request* r, ScriptAnswer* kind, std::string* error) {
    const std::vector<std::string> w = words(line);
    const std::string& c = w[0];
    uint64_t n = 0;
    if (c == "start") {
        *r = framebuffer_.start(0x5C00 + script_next_);
        *kind = ScriptAnswer::kStarted;
        return true;
    }
    if (c == "swap") {
        Client::Swap swap;
        if (!script_swap(w, &swap, error)) return false;
        script_target_us_ = swap.target_time / 1000;
        *r = framebuffer_.submit(swap);
        *kind = ScriptAnswer::kSubmitted;
        return true;
    }
    const uint32_t last = swap_ids_.empty() ? 0 : swap_ids_.back();
    if (c == "signal" && w.size() == 2 && number(w[1], &n)) {
        *r = framebuffer_.signal(last, uint32_t(n));
        *kind = ScriptAnswer::kStatus;
        return true;
    }
    if (c == "wait") {
        uint64_t mode = 1, ms = 200;
        if ((w.size() > 1 && !number(w[1], &mode)) || (w.size() > 2 && !number(w[2], &ms)))
            return *error = "wait [MODE] [MS]", false;
        *r = framebuffer_.wait(0, last, uint32_t(mode), uint32_t(ms));
        *kind = ScriptAnswer::kWaited;
        return true;
    }
    if (c == "brightness" && w.size() == 2 && number(w[1], &n)) {
        GlazonLinkPeer::Bytes in(40, 0);
        const uint64_t fixed = n << 16;
        in[0] = 1;
        std::memcpy(in.data() + 4, &fixed, 8);
        in[36] = 1;
        *r = {glazon_selector("A446"), in, 4};
        *kind = ScriptAnswer::kStatus;
        return true;
    }
    if (c == "call" && w.size() >= 2 && w[1].size() == 4) {
        r->selector = glazon_selector(w[1].c_str());
        r->input.clear();
        r->output_size = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            if (!w[i].compare(0, 4, "out=")) {
                if (!number(w[i].substr(4), &n) || n > 0x10000) return *error = "bad " + w[i], false;
                r->output_size = uint32_t(n);
                continue;
            }
            for (size_t at = 0; at + 1 < w[i].size(); at += 2)
                r->input.push_back(uint8_t(std::strtoul(w[i].substr(at, 2).c_str(), nullptr, 16)));
        }
        *kind = ScriptAnswer::kRaw;
        return true;
    }
    *error = "unknown line";
    return false;
}

// A swap with a target time, waited for: the start of the frame that
// showed it (the completion came at its end) beside the target.
void GlazonPeer::script_shown_at() {
    if (!script_target_us_ || !board_) return;
    const GlazonScanout& scanout = board_->display().scanout();
    const auto& starts = scanout.frame_starts();
    const auto& ends = scanout.frame_ends();
    if (ends.empty()) return;
    auto shown = std::lower_bound(starts.begin(), starts.end(), ends.back());
    if (shown == starts.begin()) return;
    constexpr uint64_t kTicksPerUs = 24;
    link_.say(host_format("script: shown by the frame started at %llu us, the target %llu us",
                          static_cast<unsigned long long>(*(shown - 1) / kTicksPerUs),
                          static_cast<unsigned long long>(script_target_us_)));
}

void GlazonPeer::run_script(std::function<void()> done) {
    std::string error;
    if (!load_script(&error)) check("script: read", false, error);
    script_step(std::move(done));
}

void GlazonPeer::script_step(std::function<void()> done) {
    if (script_next_ >= script_.size()) return done();
    const std::string line = script_[script_next_++];
    link_.say("script: " + line);
    Client::Request r;
    ScriptAnswer kind = ScriptAnswer::kRaw;
    std::string error;
    if (!script_request(line, &r, &kind, &error)) {
        link_.say("script: -> not sent: " + error);
        return script_step(done);
    }
    host_link_->call(
        r.selector, r.input, r.output_size, [this, r, kind, done](uint32_t status, const GlazonLinkPeer::Bytes& out) {
            std::string decoded;
            switch (kind) {
                case ScriptAnswer::kStarted: {
                    auto [id, category] = framebuffer_.started(r, out);
                    if (!category) swap_ids_.push_back(id);
                    decoded = host_format("swap id %u, category %u", id, category);
                    break;
                }
                case ScriptAnswer::kSubmitted: {
                    auto [dropped, category] = framebuffer_.submitted(r, out);
                    decoded = host_format("%scategory %u", dropped ? "dropped, " : "", category);
                    break;
                }
                case ScriptAnswer::kStatus: decoded = host_format("category %u", framebuffer_.status(r, out)); break;
                case ScriptAnswer::kWaited:
                    decoded = host_format("category %u", framebuffer_.waited(r, out));
                    script_shown_at();
                    break;
                case ScriptAnswer::kRaw:
                    decoded = out.size() >= 4
                                  ? host_format("first word 0x%08x",
                                                unsigned(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24))
                                  : "no word";
                    break;
            }
            link_.say(host_format("script: -> link status 0x%x, %s, bytes %s", status, decoded.c_str(),
                                  hex_bytes(out).c_str()));
            script_step(done);
        });
}

}  // namespace sim
