/*
 * Registers one handler per selector on the link peer and plays the host's end of the pipeline's
 * calls, recording what arrives for later inspection. A handler notes its selector first, then
 * checks the record's sizes and only then reads fields, so a malformed call still shows in the
 * call list. Chunked properties alone carry state across calls: a start opens one, chunks append
 * to a shared buffer, and the end files the bytes under a name.
 */
#include "sim/host/glazon_pipeline_host.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;
constexpr size_t kName = 64, kChunk = 4096;

}  // namespace

// The handlers capture this, so the object must stay at the same address for as long as the peer
// can call them.
GlazonPipelineHost::GlazonPipelineHost(GlazonLinkPeer& peer) {
    for (const char* sel : {"D107", "D108", "D109", "D110", "D111", "D116"}) answers_[sel] = true;
    answers_["D117"] = answers_["D118"] = false;
    for (const char* sel : {"D107", "D108", "D109", "D110", "D111", "D116", "D117", "D118"}) {
        std::string s = sel;
        // s is captured by copy because the loop's string is gone when a call arrives. answers_ is
        // looked up per call, so a later set_answer() takes effect from the next query.
        peer.handle(glazon_selector(s), [this, s](const Bytes& in, uint32_t out) {
            calls_.push_back(s);
            if (!sizes(s, in, 0, out, 4)) return GlazonLinkPeer::Answer{};
            return yes(answers_[s]);
        });
    }
    peer.handle(glazon_selector("D100"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D100");
        sizes("D100", in, 0, out, 0);
        return GlazonLinkPeer::Answer{};
    });
    peer.handle(glazon_selector("D593"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D593");
        sizes("D593", in, 4, out, 0);
        return GlazonLinkPeer::Answer{};
    });
    peer.handle(glazon_selector("D211"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D211");
        if (sizes("D211", in, 4, out, 0)) scales_.push_back(glazon_u32(in, 0));
        return GlazonLinkPeer::Answer{};
    });
    peer.handle(glazon_selector("D112"), [this](const Bytes& in, uint32_t out) {
        idle_state(in, out);
        return GlazonLinkPeer::Answer{};
    });
    peer.handle(glazon_selector("D102"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D102");
        std::string name;
        // sizes() must come first in the condition: name_at() reads up to 64 bytes without looking
        // at the input's length.
        if (sizes("D102", in, kName + 4, out, 0) && name_at("D102", in, 0, &name))
            numbers_[name] = glazon_u32(in, kName);
        return GlazonLinkPeer::Answer{};
    });
    peer.handle(glazon_selector("D106"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D106");
        std::string name;
        if (sizes("D106", in, kName, out, 0) && name_at("D106", in, 0, &name)) removed_.push_back(name);
        return GlazonLinkPeer::Answer{};
    });
    peer.handle(glazon_selector("D119"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D119");
        std::string name;
        GlazonLinkPeer::Answer a;
        if (!sizes("D119", in, kName + 4 + 32, out, 36) || !name_at("D119", in, 0, &name)) return a;
        uint32_t count = glazon_u32(in, kName);
        if (count > 8) problems_.push_back("D119: count " + std::to_string(count));
        // Eight u32 values, then the ok byte at offset 32 with three zero bytes behind it. An
        // unknown array leaves it all zero; the requested count does not shorten the values
        // returned.
        a.output.assign(36, 0);
        auto it = arrays_.find(name);
        if (it == arrays_.end()) return a;
        for (size_t i = 0; i < it->second.size() && i < 8; ++i) std::memcpy(&a.output[4 * i], &it->second[i], 4);
        a.output[32] = 1;
        return a;
    });
    peer.handle(glazon_selector("D121"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D121");
        if (!sizes("D121", in, 4, out, 4)) return yes(false);
        if (started_) problems_.push_back("D121: a start while another property is open");
        started_ = true;
        pending_.clear();
        pending_length_ = glazon_u32(in, 0);
        // The length is one more than the property's bytes, so an empty property starts with 1 and
        // 0 is refused.
        return yes(pending_length_ > 0);
    });
    peer.handle(glazon_selector("D122"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D122");
        if (!sizes("D122", in, kChunk + 8, out, 4)) return yes(false);
        uint32_t offset = glazon_u32(in, kChunk), length = glazon_u32(in, kChunk + 4);
        // Chunks must arrive in order without gaps, and the strict < leaves out the extra one in
        // the start's length. For 5000 bytes the start says 5001: 4096 bytes at offset 0 pass,
        // then 904 at 4096, as 5000 < 5001, with data bytes 904 to 4095 zero.
        bool ok = started_ && offset == pending_.size() && length <= kChunk && length > 0 &&
                  offset + length < pending_length_;
        for (size_t i = length; ok && i < kChunk; ++i) ok = in[i] == 0;
        if (!ok) {
            problems_.push_back("D122: chunk at " + std::to_string(offset) + " of " + std::to_string(length) +
                                " bytes");
            return yes(false);
        }
        pending_.insert(pending_.end(), in.begin(), in.begin() + length);
        return yes(true);
    });
    peer.handle(glazon_selector("D123"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D123");
        std::string name;
        if (!sizes("D123", in, kName, out, 4) || !name_at("D123", in, 0, &name)) return yes(false);
        // Only a complete property is stored: 5000 gathered bytes plus 1 match a start of 5001. A
        // mismatch closes the transfer as well.
        if (!started_ || pending_.size() + 1 != pending_length_) {
            problems_.push_back("D123: " + std::to_string(pending_.size()) + " bytes for a start of " +
                                std::to_string(pending_length_));
            started_ = false;
            return yes(false);
        }
        started_ = false;
        av_[name] = pending_;
        return yes(true);
    });
}

bool GlazonPipelineHost::sizes(const std::string& sel, const Bytes& in, size_t in_want, uint32_t out,
                               uint32_t out_want) {
    return glazon_sizes(problems_, sel, in, in_want, out, out_want);
}

// Needs 64 bytes of input from at, which the callers establish with sizes(). For "abc" n stops at
// 3 and bytes 3 to 63 must be zero. An empty name passes; on failure *name is left as it was.
bool GlazonPipelineHost::name_at(const std::string& sel, const Bytes& in, size_t at, std::string* name) {
    size_t n = 0;
    while (n < kName && in[at + n]) ++n;
    bool ok = n < kName;
    for (size_t i = n; ok && i < kName; ++i) ok = in[at + i] == 0;
    if (!ok) {
        problems_.push_back(sel + ": a name not NUL-terminated with zeros after it");
        return false;
    }
    name->assign(reinterpret_cast<const char*>(&in[at]), n);
    return true;
}

GlazonLinkPeer::Answer GlazonPipelineHost::yes(bool ok, size_t bytes) {
    GlazonLinkPeer::Answer a;
    a.output.assign(bytes, 0);
    a.output[0] = ok ? 1 : 0;
    return a;
}

void GlazonPipelineHost::idle_state(const Bytes& in, uint32_t out) {
    calls_.push_back("D112");
    if (!sizes("D112", in, 8, out, 0)) return;
    const uint32_t state = glazon_u32(in, 0), value = glazon_u32(in, 4);
    // 3 is no state; 5, the start's, is never reported.
    if (state > 8 || state == 3 || state == 5) problems_.push_back("D112: state " + std::to_string(state));
    idle_.push_back({state, value});
    // Calling an empty std::function throws, so without set_say() the report is only recorded.
    if (say_)
        say_("pipeline host: \"D112\" idle-cache state " + std::to_string(state) + ", value " + std::to_string(value));
}

}  // namespace sim
