/*
 * Checks the time-of-flight frames handed back to the host against a configuration rebuilt here,
 * so a frame passes only if the firmware returned what the host sent. `request` listens to the
 * host's own messages and notes the pulse count and any agile clocking; `delivery` then judges a
 * returned group through `depth_data` and `host_metadata`. Both keep the last values seen (stamp,
 * frame number, change counts, counter), so one object must see the groups in order of arrival,
 * and a request before the frames it affects. The expected image starts from `config`, which the
 * two configuration checks patch for the frame number and clock.
 */
#include "sim/host/zizazoz_tof_frames.h"

#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {

// Copied bytewise because fields may lie at unaligned offsets; the value takes the host's byte
// order, which agrees with `get16` on a little-endian host.
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The frame configuration's parts: the bank configuration at 4, the
// global one at 0x668; in them the fields the host sets and the record
// changes.
constexpr size_t kBank = 4, kGlobal = 0x668;
// Offsets here count from the bank configuration, those of the next line from the global one, so
// an image index needs kBank or kGlobal added.
constexpr size_t kBankNumber = 0x000, kSpx = 0x002, kSpy = 0x092, kFramePulses = 0x638, kExposurePulses = 0x63c;
constexpr size_t kPriEntry0 = 0x01, kIntensity = 0x82, kModes = 0x89;
constexpr size_t kSpots = 144;
// The side band's fields and the record's.
constexpr size_t kStampAt = 0, kNumberAt = 4, kValidAt = 6, kFlagsAt = 7, kVbdAt = 12;
constexpr uint8_t kWhole = 0x0C, kModesFlag = 0x80;
constexpr size_t kKindAt = 0, kImageAt = 4, kModuleAt = 0x804, kBankAt = 0x805, kPllAt = 0x806, kBiasAt = 0x808,
                 kChangesAt = 0x80c;
constexpr uint32_t kValid = 5;
// A frame of modes keeps 0.33 ms of blanking: pulses of PRI periods at
// 1.2 GHz.
constexpr uint32_t kBlankingPulses = 396000 / ZizazozTofFrameCheck::kPri;
static_assert(ZizazozTofFrameCheck::kLeastPulses == kBlankingPulses + 1);
// The host metadata: frame counter, time code, section 0's offset and its
// channel field.
constexpr size_t kCounterAt = 12, kTimeCodeAt = 4, kSection0At = 20, kChannelInSection = 458;

}  // namespace

// The image is zero except for the fields set below, and the checks compare the zeros too. The
// frame number stays 0 for the caller to fill in.
std::vector<uint8_t> ZizazozTofFrameCheck::config(uint32_t pulses) {
    std::vector<uint8_t> c(kConfigBytes, 0);
    c[kGlobal + kModes] = 1;
    c[kGlobal + kPriEntry0 + 1] = static_cast<uint8_t>(kPri);
    put32(&c[kBank + kFramePulses], pulses);
    put32(&c[kBank + kExposurePulses], pulses);
    // Columns 14 apart by pairs, rows 9 apart from 1.
    for (size_t k = 0; k < kSpots; ++k) {
        // Spot 27, for example, is in column 3 and row 2: x = 14 * (3 / 2) = 14, y = 1 + 9 * 2 =
        // 19.
        c[kBank + kSpx + k] = static_cast<uint8_t>(14 * (k % 12 / 2));
        c[kBank + kSpy + k] = static_cast<uint8_t>(1 + 9 * (k / 12));
    }
    return c;
}

// `pulses` must be at least kLeastPulses, or the unsigned subtraction of the blanking wraps. The
// default 100000 gives an exposure of 100000 - 3960 = 96040. The frame number goes in high byte
// first, the reverse of its order in the frame record.
std::vector<uint8_t> ZizazozTofFrameCheck::sensor_bank(uint16_t number, uint32_t pulses) {
    const std::vector<uint8_t> c = config(pulses);
    std::vector<uint8_t> b(c.begin() + kBank, c.begin() + kBank + kBankBytes);
    const auto be32 = [&b](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    b[kBankNumber] = static_cast<uint8_t>(number >> 8);
    b[kBankNumber + 1] = static_cast<uint8_t>(number);
    be32(kFramePulses, pulses);
    be32(kExposurePulses, pulses - kBlankingPulses);
    return b;
}

// The return value says only whose group it is: a malformed group of this channel still returns
// true, with `ok` false and the reason in `line`.
bool ZizazozTofFrameCheck::delivery(uint32_t pin, const std::vector<uint32_t>& pools,
                                    const std::vector<std::vector<uint8_t>>& data, const uint8_t* extra,
                                    uint32_t extra_bytes, bool* ok, std::string* line) {
    if (!ours(pools)) return false;
    *ok = false;
    if (pin != kPin || pools.size() != 2 || pools[0] != kDataPool || pools[1] != kMetaPool || data.size() != 2) {
        *line = host_format(
            "time-of-flight delivery on pin %u of %zu buffer(s): not the depth data and its metadata on "
            "pin %u",
            pin, pools.size(), kPin);
        return true;
    }
    // The size is compared first, so the copy runs only when exactly eight bytes are there.
    uint64_t code = 0;
    if (extra_bytes != sizeof code || (std::memcpy(&code, extra, sizeof code), code != kCode)) {
        *line = host_format("time-of-flight delivery with %u bytes of extra data, not the code %llu", extra_bytes,
                            static_cast<unsigned long long>(kCode));
        return true;
    }
    // The metadata check stands left of the `&&` so it runs even after bad depth data; otherwise
    // its counter would fall behind and the next group would be faulted too. It gets its own
    // string because both checks overwrite theirs.
    std::string meta;
    *ok = depth_data(data[0].data(), data[0].size(), line);
    *ok = host_metadata(data[1].data(), data[1].size(), &meta) && *ok;
    *line += meta;
    if (*ok) ++frames_;
    return true;
}

// Faults are gathered rather than returned at the first one, so the line names them together. Only
// a buffer below 63088 + 2062 = 65150 bytes returns early, leaving the stored state untouched.
bool ZizazozTofFrameCheck::depth_data(const uint8_t* d, size_t n, std::string* line) {
    if (n < kRecordAt + kRecordBytes) {
        *line = host_format("time-of-flight data of %zu bytes: no room for the frame record", n);
        return false;
    }
    const uint32_t stamp = get32(d + kStampAt), number = get16(d + kNumberAt);
    const uint8_t* r = d + kRecordAt;
    const uint8_t bank = r[kBankAt];
    float bias;
    std::memcpy(&bias, r + kBiasAt, sizeof bias);
    const uint16_t changes = get16(r + kChangesAt), pll = get16(r + kPllAt);
    *line = host_format("time-of-flight frame %u at the host: bank %u, kind %u, PLL %u, SPAD bias %.2f V, changes %u",
                        number, bank, get32(r + kKindAt), pll, static_cast<double>(bias), changes);
    std::string wrong;
    const auto fault = [&wrong](const std::string& what) { wrong += (wrong.empty() ? "" : ", ") + what; };
    if (!stamp || stamp <= last_stamp_) fault(host_format("time stamp %u not after %u", stamp, last_stamp_));
    if (d[kValidAt] != 1) fault(host_format("valid byte %u", d[kValidAt]));
    if (d[kFlagsAt] != (kWhole | kModesFlag)) fault(host_format("flag byte 0x%02x", d[kFlagsAt]));
    const uint16_t vbd = get16(d + kVbdAt);
    if (!vbd || vbd > 1023) fault(host_format("VBD %u", vbd));
    if (number >= kCycleFrames) fault("a frame no sequence holds");
    // The first frame may have any number of the cycle, as -1 means none seen yet. After 5 comes
    // 0.
    if (last_number_ >= 0 && number != (last_number_ + 1) % kCycleFrames)
        fault(host_format("after frame %lld", static_cast<long long>(last_number_)));
    if (get32(r + kKindAt) != kValid) fault("not a valid record");
    // The configuration as sent (the fields the capture owns set to theirs),
    // or after an agile change the one for the new clock.
    // Frames written before the change may still come after one written
    // after it: once asked, either form passes.
    std::string config_fault, agile_fault;
    const bool sent = config_as_sent(r + kImageAt, number, &config_fault);
    const bool changed = agile_ && !sent && config_agile(r + kImageAt, number, &agile_fault);
    if (!sent && !changed) fault(agile_ ? config_fault + " (" + agile_fault + ")" : config_fault);
    if (changed) *line += ", at the new clock";
    // The byte comparison expects zero here as well but stops at its first difference, so this
    // names the intensity even when an earlier byte differs.
    if (get16(r + kImageAt + kGlobal + kIntensity) != 0) fault("laser intensity not the frame's own");
    if (r[kModuleAt] != 0) fault(host_format("module byte %u", r[kModuleAt]));
    // `this->` is needed because the local `bank`, read from the record, hides the member
    // function.
    if (number < kCycleFrames && bank != this->bank(number)) fault(host_format("bank %u", bank));
    // Latched before the comparison, so the first record with the asked multiplier passes; from
    // then on the nominal one is a fault.
    if (agile_ && pll == agile_pll_) agile_clock_ = true;
    if (pll != (agile_clock_ ? agile_pll_ : kPll)) fault("VT-PLL multiplier");
    // Written as a negated range so that a NaN bias fails too.
    if (!(bias >= -23.0f && bias <= -17.0f)) fault("SPAD bias outside -23 V to -17 V");
    // The bank comes from the record, so it is bounded before it indexes the counts. A bank of 4
    // or more has already been faulted by the number or bank check.
    if (bank < 4 && (changes == 0 || changes < changes_[bank])) fault("change count");
    if (bank < 4) changes_[bank] = changes;
    // Stored even for a faulty frame, so a gap is reported once: with 4 after 2, frame 4 is
    // faulted and a following 5 is in order.
    last_stamp_ = stamp;
    last_number_ = number;
    if (!wrong.empty()) *line += ": " + wrong;
    return wrong.empty();
}

namespace {

// `image` against `want` byte for byte, but the exposure pulses: those
// between `least` and `most`.
bool same_config(const uint8_t* image, std::vector<uint8_t> want, uint32_t least, uint32_t most, const char* clock,
                 std::string* wrong) {
    const uint32_t e = get32(image + kBank + kExposurePulses);
    if (e < least || e > most) {
        *wrong = host_format("exposure pulses %u, not %u to %u%s", e, least, most, clock);
        return false;
    }
    // The accepted exposure is copied into the private copy `want`, so the byte loop cannot trip
    // over it.
    put32(&want[kBank + kExposurePulses], e);
    for (size_t i = 0; i < want.size(); ++i)
        if (image[i] != want[i]) {
            *wrong = host_format("configuration byte 0x%zx is 0x%02x, not 0x%02x%s", i, image[i], want[i], clock);
            return false;
        }
    return true;
}

// The exposure of a frame in effect at an agile change loses the PLL's
// settling: at most a tenth.
uint32_t settled(uint32_t e) { return e - e / 10; }

}  // namespace

// Until agile clocking is asked the exposure must match exactly; afterwards a shortened one passes
// as well.
bool ZizazozTofFrameCheck::config_as_sent(const uint8_t* image, uint32_t number, std::string* wrong) const {
    std::vector<uint8_t> want = config(pulses_);
    want[kBank + kBankNumber] = static_cast<uint8_t>(number);
    want[kBank + kBankNumber + 1] = static_cast<uint8_t>(number >> 8);
    const uint32_t e = pulses_ - kBlankingPulses;
    return same_config(image, std::move(want), agile_ ? settled(e) : e, e, "", wrong);
}

// `frame` is both input and output: 0 asks for the count, anything else is kept and only limits
// the exposure. With 100000 pulses, PLL 1000 and both PRIs 100, the frame takes about 125000
// pulses; 0.33 ms is 4950 of them, leaving an exposure near 120050. Conversions truncate, hence
// the one-pulse tolerance in `config_agile`.
void ZizazozTofFrameCheck::agile_pulses(uint32_t pulses, uint16_t pll, uint8_t pri0, uint8_t pri1, uint32_t* frame,
                                        uint32_t* exposure) {
    // The frame's time as validated (its sent pulses at the nominal clock),
    // then its pulses at the new period over the pair's mean (`frame` as
    // given when not 0), the blanking kept for its one mode.
    const double nominal = 1.0 / 1.2e9, t = static_cast<double>(pulses) * kPri * nominal;
    const double p = nominal * 800.0 / pll, a = (pri0 + pri1) / 2.0;
    if (*frame == 0) *frame = static_cast<uint32_t>(t / (p * a));
    *exposure = static_cast<uint32_t>(t / (p * a));
    const double limit = (pri0 * static_cast<double>(*frame) * p * 1000.0 - 0.33) / (pri0 * p * 1000.0);
    if (limit < *exposure) *exposure = static_cast<uint32_t>(limit);
}

bool ZizazozTofFrameCheck::config_agile(const uint8_t* image, uint32_t number, std::string* wrong) const {
    const uint8_t b = bank(number), pri0 = agile_pri_[b][0], pri1 = agile_pri_[b][1];
    std::vector<uint8_t> want = config(pulses_);
    want[kBank + kBankNumber] = static_cast<uint8_t>(number);
    want[kBank + kBankNumber + 1] = static_cast<uint8_t>(number >> 8);
    want[kGlobal + 0x00] = 1;
    want[kGlobal + kPriEntry0 + 1] = pri0;
    want[kGlobal + kPriEntry0 + 4 + 1] = pri1;
    // The frame pulses within one of the host's reckoning, the exposure
    // within one of what they leave.
    uint32_t frame = 0, exposure = 0;
    agile_pulses(pulses_, agile_pll_, pri0, pri1, &frame, &exposure);
    const uint32_t f = get32(image + kBank + kFramePulses);
    // One is added on both sides rather than subtracted, so a count of 0 cannot wrap.
    if (f + 1 < frame || f > frame + 1) {
        *wrong = host_format("frame pulses %u at PLL %u, not %u", f, agile_pll_, frame);
        return false;
    }
    uint32_t e = 0;
    // The second pass starts from the frame count actually in the image, because the blanking
    // limit depends on it; a frame one pulse off would otherwise shift the exposure allowed.
    frame = f;
    agile_pulses(pulses_, agile_pll_, pri0, pri1, &frame, &e);
    put32(&want[kBank + kFramePulses], f);
    return same_config(image, std::move(want), settled(e) - 1, e + 1, " at the new clock", wrong);
}

void ZizazozTofFrameCheck::request(uint16_t id, const std::vector<uint32_t>& words) {
    constexpr uint16_t kAgileArraySet = 0x015D;
    constexpr uint32_t kExplicit = 0xFFFFFFFFu, kWords = 9;
    // TOF_FRAME_SET: the configuration from byte 18 of the message.
    constexpr uint16_t kFrameSet = 0x3301;
    // `words` begins at byte 8 of the message, so the pulses lie at byte 10 + 4 + 0x638 = 1606,
    // which is not word-aligned and takes at least 403 words to reach.
    constexpr size_t kPulsesAt = 18 - 8 + kBank + kFramePulses;
    if (id == kFrameSet && !words.empty() && words[0] == kChannel && words.size() * 4 >= kPulsesAt + 4) {
        pulses_ = get32(reinterpret_cast<const uint8_t*>(words.data()) + kPulsesAt);
        return;
    }
    if (id != kAgileArraySet || words.size() < 3 + kWords || words[0] != kChannel || words[1] != kExplicit ||
        words[2] != kWords)
        return;
    // Nothing clears this again; a later array only replaces the multiplier and PRIs. Words 4 to
    // 11 hold the pairs, bank 2's being words 8 and 9.
    agile_ = true;
    agile_pll_ = static_cast<uint16_t>(words[3]);
    for (unsigned b = 0; b < 4; ++b)
        for (unsigned k = 0; k < 2; ++k) agile_pri_[b][k] = static_cast<uint8_t>(words[4 + 2 * b + k]);
}

bool ZizazozTofFrameCheck::host_metadata(const uint8_t* m, size_t n, std::string* line) {
    if (n < kSection0At + 4) {
        *line = host_format(", host metadata of %zu bytes", n);
        return false;
    }
    const uint32_t counter = get32(m + kCounterAt), section = get32(m + kSection0At);
    uint64_t code;
    std::memcpy(&code, m + kTimeCodeAt, sizeof code);
    *line = host_format(", metadata frame %u", counter);
    bool ok = code != 0 && (last_counter_ < 0 || counter == last_counter_ + 1);
    // The offset is compared with `n` before the subtraction, which could wrap otherwise; the
    // section must then hold 460 bytes for its channel to be read.
    if (!section || section > n || n - section < kChannelInSection + 2 ||
        get16(m + section + kChannelInSection) != kChannel)
        ok = false;
    // Kept even when the check failed, so a single jump of the counter is not reported again for
    // the next group.
    last_counter_ = counter;
    if (!ok) *line += ": its time code, counter or channel wrong";
    return ok;
}

}  // namespace sim
