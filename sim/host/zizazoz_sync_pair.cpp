/*
 * Follows the sync words of two camera channels and pairs the frames that carry the same group
 * counter. metadata() takes one frame at a time, runs fod(), exposure_of() and summaries_of() on
 * it, and files the result in groups_ under its counter. The second frame of a group completes the
 * pair: the words are compared, the exposure ratio is printed, and summary_matches() holds the
 * master's slot against the follower's own sections. Order matters: a channel's counters must
 * rise, and the master is known only after a synchronised frame that counts one camera.
 */
#include "sim/host/zizazoz_sync_pair.h"

#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {

uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Group frames this far behind both channels are done with.
constexpr uint32_t kKeptGroups = 64;

}  // namespace

bool ZizazozSyncPairCheck::fod(const uint8_t* s, uint32_t count, std::string* line) {
    const uint32_t value = get32(s + kFodValueAt), fixed = get32(s + kFodScoreAt), result = s[kFodResultAt];
    // All three fields zero means the frame carries no report, which passes and is not counted.
    if (!value && !fixed && !result) return true;
    ++reports_;
    const double score = fixed / 65536.0;
    *line += host_format("; fod: score %u, %.4f, result %u", value, score, result);
    // The 0..255 form is the 0..1 score times 255, truncated; the 16.16
    // form truncates too.
    const double scaled = score * 255.0;
    // Both forms are truncated, so one step either way is allowed: a fixed score of 32768 is 0.5,
    // scaled 127.5, and takes a value of 127 or 128 but not 126 or 129.
    const bool ok =
        count >= 2 && result == 1 && fixed <= 65536 && value <= 255 && value + 1.0 >= scaled && value <= scaled + 1.0;
    if (!ok) *line += count >= 2 ? " (not one report)" : " (on a frame of one camera)";
    return ok;
}

double ZizazozSyncPairCheck::exposure_of(const uint8_t* b, size_t bytes, std::string* line) {
    const uint32_t at = get32(b + 20 + 4 * kExposureSection);
    // A result of 0 stands for no exposure, and metadata() then prints no ratio for the pair.
    if (at < kMetaHeaderBytes || at > bytes || bytes - at < kIspAt + 2) return 0;
    const auto get16 = [&](uint32_t o) { return static_cast<uint32_t>(b[at + o] | b[at + o + 1] << 8); };
    const uint32_t us = get32(b + at + kExposureUsAt), a = get16(kAnalogAt), d = get16(kDigitalAt), i = get16(kIspAt);
    *line += host_format(", exposure %u us gains 0x%x 0x%x 0x%x", us, a, d, i);
    // The gains are in 1/256 steps: 10000 us with 0x200, 0x100 and 0x180 gives 10000 x 2 x 1 x 1.5
    // = 30000.
    return us * (a / 256.0) * (d / 256.0) * (i / 256.0);
}

namespace {

// The bytes of section n: from its offset to the next section's or the
// buffer's end; empty when absent or outside the buffer.
std::vector<uint8_t> section_bytes(const uint8_t* b, size_t bytes, uint32_t n) {
    const uint32_t at = get32(b + 20 + 4 * n);
    if (at < ZizazozSyncPairCheck::kMetaHeaderBytes || at >= bytes) return {};
    uint64_t end = bytes;
    // The nearest larger offset ends the section, whatever the table's order: with offsets 2000,
    // 5000 and 3000, the section at 2000 ends at 3000.
    for (uint32_t k = 0; k < 64; ++k) {
        const uint32_t other = get32(b + 20 + 4 * k);
        if (other > at && other < end) end = other;
    }
    return std::vector<uint8_t>(b + at, b + end);
}

uint32_t get16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }

}  // namespace

bool ZizazozSyncPairCheck::summaries_of(int channel, const uint8_t* b, size_t bytes, uint32_t count, Summaries* out,
                                        std::string* line) {
    for (uint32_t k = 0; k < 4; ++k) {
        std::vector<uint8_t> s = section_bytes(b, bytes, kBlocks[k].section);
        // A section that is absent or too short leaves the copy unassigned, and summary_matches()
        // then expects cleared bytes in the slot.
        if (s.size() >= kBlocks[k].bytes) out->own[k].assign(s.begin(), s.begin() + kBlocks[k].bytes);
    }
    // A zero offset means the frame has no slaves section, which is accepted.
    if (!get32(b + 20 + 4 * kSlavesSection)) return true;
    const std::vector<uint8_t> s = section_bytes(b, bytes, kSlavesSection);
    if (s.size() < kSlotBytes) {
        *line += host_format("; slaves section of %zu bytes, a slot is %u", s.size(), kSlotBytes);
        return false;
    }
    out->section = true;
    bool ok = true, empty_before = false;
    for (uint32_t k = 0; k < kSlots && (k + 1) * kSlotBytes <= s.size(); ++k) {
        const uint8_t* t = s.data() + k * kSlotBytes;
        if (!get16(t + kSlotValidAt)) {
            bool zero = true;
            // An empty slot must be zero throughout, and no filled slot may follow it.
            for (uint32_t i = 0; i < kSlotBytes; ++i) zero = zero && t[i] == 0;
            if (!zero) *line += host_format("; slot %u empty but not cleared", k);
            ok = ok && zero;
            empty_before = true;
            continue;
        }
        const uint32_t ch = get16(t + kSlotChannelAt), mstf = t[kSlotMstfAt];
        *line += host_format("; slaves: slot %u ch %u, mstf %u", k, ch, mstf);
        // Kept before it is judged, so a bad slot still counts in the total below.
        out->slots.emplace_back(t, t + kSlotBytes);
        const bool fine = get16(t + kSlotValidAt) == 1 && ch < 6 && ch != static_cast<uint32_t>(channel) && mstf <= 1;
        if (!fine) *line += " (not a slave's slot)";
        if (empty_before) *line += " (after an empty slot)";
        ok = ok && fine && !empty_before;
    }
    // The frame's own camera plus its slots may not exceed the group: two cameras allow one slot,
    // a lone frame (count 0, taken as 1) none.
    if (out->slots.size() + 1 > (count ? count : 1)) {
        *line += host_format(" (%zu summaries on a frame of %u camera(s))", out->slots.size(), count);
        ok = false;
    }
    return ok;
}

bool ZizazozSyncPairCheck::summary_matches(const Group& g, int master, std::string* line) {
    const int follower = 1 - master;
    const Summaries& m = g.summaries[master];
    if (!g.summaries[follower].slots.empty()) {
        *line += host_format(" (a summary in the follower ch %d's frame)", follower);
        return false;
    }
    // Without a slaves section there is nothing to compare, so the pair passes but no summary is
    // counted.
    if (!m.section) return true;
    if (m.slots.size() != 1 || get16(m.slots[0].data() + kSlotChannelAt) != static_cast<uint32_t>(follower)) {
        *line += host_format(" (no summary of ch %d in the master ch %d's frame)", follower, master);
        return false;
    }
    const std::vector<uint8_t>& t = m.slots[0];
    for (uint32_t k = 0; k < 4; ++k) {
        const Block& b = kBlocks[k];
        const std::vector<uint8_t>& own = g.summaries[follower].own[k];
        bool same = true;
        // A follower without this section must have left its part of the slot cleared; otherwise
        // the copy must match byte for byte.
        if (own.empty())
            for (uint32_t i = 0; i < b.clear_bytes; ++i) same = same && t[b.clear_at + i] == 0;
        else same = std::memcmp(t.data() + b.at, own.data(), b.bytes) == 0;
        if (!same) {
            *line += host_format(" (the summary's copy of section %u is not ch %d's)", b.section, follower);
            return false;
        }
    }
    ++summaries_;
    *line += host_format("; summary of ch %d as its frame", follower);
    return true;
}

bool ZizazozSyncPairCheck::metadata(int channel, const uint8_t* b, size_t bytes, std::string* line) {
    if (channel < 0 || channel > 1 || bytes < kMetaHeaderBytes) {
        *line = host_format("sync word: ch %d, host metadata of %zu bytes: not a pair's record", channel, bytes);
        return false;
    }
    const uint32_t frame = get32(b + 12), first = get32(b + 20);
    // These bounds cover both the sync word and the fields fod() reads, as fod() tests none
    // itself.
    if (first < kMetaHeaderBytes || first > bytes || bytes - first < kSyncWordAt + 4 ||
        bytes - first < kFodResultAt + 1) {
        *line = host_format("sync word: ch %d frame %u: section 0 at %u outside the buffer", channel, frame, first);
        return false;
    }
    const uint32_t word = get32(b + first + kSyncWordAt), counter = word & kCounterMask, count = (word >> 24) & 0xF;
    const bool synced = (word & kSyncedBit) != 0;
    *line = host_format("sync word: ch %d frame %u: group frame %u, %u camera(s), %s", channel, frame, counter, count,
                        synced ? "synchronised" : "alone");
    // Bits 28-30 must be clear. A synchronised frame names one or two cameras, a lone one zero.
    bool ok = (word & 0x70000000u) == 0 && (synced ? count >= 1 && count <= 2 : count == 0);
    ok = fod(b + first, count, line) && ok;
    const double exposure = exposure_of(b, bytes, line);
    Summaries summaries;
    ok = summaries_of(channel, b, bytes, synced ? count : 0, &summaries, line) && ok;
    // The channel that is synchronised while still the group's only camera is taken as the master
    // for later pairs.
    if (synced && count == 1) master_ = channel;
    // A channel joining or leaving the group starts a new run of counters:
    // the group's starts again with its synchronisation.
    if (synced != synced_[channel]) {
        last_[channel] = -1;
        // Old groups go only when the counter has fallen back, say to 3 with 500 stored. Otherwise
        // they stay, so a joining channel can complete a group already waiting.
        if (synced && !groups_.empty() && counter < groups_.rbegin()->first) groups_.clear();
    }
    synced_[channel] = synced;
    // Within a run the counter must rise strictly; gaps are allowed, repeats are not.
    if (last_[channel] >= 0 && counter <= static_cast<uint64_t>(last_[channel])) {
        *line += host_format(" (after group frame %lld)", static_cast<long long>(last_[channel]));
        ok = false;
    }
    last_[channel] = counter;
    // Frames alone are no group's.
    if (!synced) return ok;
    Group& g = groups_[counter];
    const int other = 1 - channel;
    if (g.frame[channel] >= 0) {
        *line += host_format(" (a second frame of ch %d in it)", channel);
        ok = false;
    }
    g.frame[channel] = frame;
    g.exposure[channel] = exposure;
    g.summaries[channel] = std::move(summaries);
    // Whichever channel comes second does the pairing, so either may arrive first.
    if (g.frame[other] >= 0) {
        if (g.word != word || count < 2) {
            *line += host_format(" (ch %d's frame of it says 0x%08x)", other, g.word);
            ok = false;
        } else {
            ++pairs_;
            *line += host_format("; pair: ch 0 frame %lld with ch 1 frame %lld", static_cast<long long>(g.frame[0]),
                                 static_cast<long long>(g.frame[1]));
            if (g.exposure[0] > 0 && g.exposure[1] > 0)
                *line += host_format(", exposure x gain ch 1 / ch 0 %.4f", g.exposure[1] / g.exposure[0]);
            // Until a master is known the summaries are left uncompared.
            if (master_ >= 0) ok = summary_matches(g, master_, line) && ok;
        }
    }
    // Stored after the comparison above, for the other channel's frame to be held against. The
    // cleanup that follows drops groups below 36 when the counter is 100.
    g.word = word;
    while (!groups_.empty() && groups_.begin()->first + kKeptGroups < counter) groups_.erase(groups_.begin());
    return ok;
}

}  // namespace sim
