// The host's answers to the unified pipeline's own calls, each checked
// against its layout from the host's side: the service queries "D107"
// (provider), "D108" (product), "D109" (PMU), "D110" (the framebuffer's
// service), "D111" (backlight) and "D116"-"D118" (no input, four bytes
// whose first says yes), the notices "D100" (nothing either way) and
// "D593" (a u32), the brightness scale "D211" (a u32, 16.16), the idle-cache
// state "D112" ({u32 state, u32 value}: a state of 0-2, 4 or 6-8), published numbers "D102" ({64-byte name, u32}),
// removals "D106" (64-byte name), arrays "D119" ({name, u32 count,
// u32 values[8]} in, {values[8], u8 ok} out) and properties sent in
// chunks ("D121" start {u32 length + 1}, "D122" {u8 data[4096], u32 offset,
// u32 length}, "D123" end {64-byte name}, each answered with four bytes
// whose first says done). A name is NUL-terminated within its 64 bytes with
// zeros after it. Every call is kept in order; what fails in problems().
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonPipelineHost {
public:
    explicit GlazonPipelineHost(GlazonLinkPeer& peer);

    // Which of "D107"-"D111" and "D116"-"D118" answer yes (all but "D117"
    // and "D118" by default).
    void set_answer(const std::string& selector, bool yes) { answers_[selector] = yes; }
    // An array property "D119" answers (absent: not ok).
    void set_array(const std::string& name, std::vector<uint32_t> values) { arrays_[name] = std::move(values); }

    const std::vector<std::string>& calls() const { return calls_; }
    const std::map<std::string, uint32_t>& numbers() const { return numbers_; }
    const std::vector<std::string>& removed() const { return removed_; }
    const std::vector<uint32_t>& brightness_scales() const { return scales_; }
    // Each "D112" report as it arrives, printed decoded.
    void set_say(std::function<void(const std::string&)> say) { say_ = std::move(say); }
    // "D112" reports: {state, value}.
    const std::vector<std::pair<uint32_t, uint32_t>>& idle_states() const { return idle_; }
    // Chunked properties as they arrived whole.
    const std::map<std::string, std::vector<uint8_t>>& av_properties() const { return av_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    using Bytes = GlazonLinkPeer::Bytes;
    bool sizes(const std::string& sel, const Bytes& in, size_t in_want, uint32_t out, uint32_t out_want);
    bool name_at(const std::string& sel, const Bytes& in, size_t at, std::string* name);
    static GlazonLinkPeer::Answer yes(bool ok, size_t bytes = 4);

    std::map<std::string, bool> answers_;
    std::map<std::string, std::vector<uint32_t>> arrays_;
    std::vector<std::string> calls_, removed_, problems_;
    std::map<std::string, uint32_t> numbers_;
    std::vector<uint32_t> scales_;
    std::vector<std::pair<uint32_t, uint32_t>> idle_;
    std::function<void(const std::string&)> say_;
    void idle_state(const Bytes& in, uint32_t out);
    std::map<std::string, std::vector<uint8_t>> av_;
    std::vector<uint8_t> pending_;
    uint32_t pending_length_ = 0;
    bool started_ = false;
};

}  // namespace sim
