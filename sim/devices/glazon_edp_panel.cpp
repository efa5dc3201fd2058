/*
 * Simulates the embedded panel as a DisplayPort sink. The constructor fills the capability
 * registers and EDID; set_supply() then tracks the power order, and carry() takes frames while
 * showing() holds. Out-of-order power steps and streams it cannot take are recorded as fault
 * strings and never stop the simulation. Brightness and link state are not kept as separate
 * fields: they are worked out on demand from the write log and the DPCD bytes.
 */
#include "sim/devices/glazon_edp_panel.h"

#include <zlib.h>

#include <numeric>

namespace sim {

namespace {

const char* name_of(GlazonEdpPanel::Supply s) {
    switch (s) {
        case GlazonEdpPanel::Supply::kLcd: return "lcd";
        case GlazonEdpPanel::Supply::kBacklight: return "backlight";
        case GlazonEdpPanel::Supply::kPmic: return "backlight PMIC";
    }
    return "?";
}

// Supported link rates in 200 kHz units, little-endian, as eDP lists them.
void put_rate(std::vector<uint8_t>* out, uint32_t kilo200) {
    // 8100 is 0x1FA4, so it is stored as A4 1F and stands for 1.62 Gbit/s.
    out->push_back(uint8_t(kilo200));
    out->push_back(uint8_t(kilo200 >> 8));
}

void put_word(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = uint8_t(value >> (8 * i));
}

}  // namespace

GlazonEdpPanel::GlazonEdpPanel() {
    // DPCD 1.4, 5.4 Gbit/s, 4 lanes with enhanced framing and TPS3,
    // downspread; eDP configuration: alternate scrambler reset, framing
    // change, display control capable.
    set_dpcd(0x000, {0x14, 0x14, 0xc4, 0x01});
    set_dpcd(0x00D, 0x0B);
    std::vector<uint8_t> rates;
    for (uint32_t r : {8100u, 13500u, 27000u}) put_rate(&rates, r);
    set_dpcd(0x010, rates);
    set_dpcd(0x700, 0x03);  // eDP 1.4
    set_dpcd(0x701, 0x01);  // TCON backlight adjustment
    set_dpcd(0x02E, 0x01);  // ALPM
    std::vector<uint8_t> agile(16, 0);
    agile[0] = 0x01;
    agile[4] = kAgileCurrentTap, agile[5] = kAgileBaseTap, agile[6] = kAgileTapCount;
    put_word(&agile, 8, kAgileStepHz);
    put_word(&agile, 12, kAgileRange);
    set_dpcd(kAgileTapsAddress, agile);
    std::vector<uint8_t> cdi(48, 0);
    cdi[0] = 0x01;
    cdi[8] = 4, cdi[10] = 1;
    put_word(&cdi, 16, 140000000);
    put_word(&cdi, 20, 1000000);
    put_word(&cdi, 24, 150000000);
    set_dpcd(kCdiAddress, cdi);
    set_edid(make_edid());
}

void GlazonEdpPanel::raise_tcon_interrupt(uint8_t status) {
    // The status goes in before the interrupt is raised, so it is already there when the host
    // comes to read it.
    set_dpcd(0x420, status);
    raise_irq(0x40);
}

void GlazonEdpPanel::set_supply(Supply s, bool on, uint64_t now_us) {
    bool& state = supplies_[int(s)];
    // Repeating the present state must not move the on and off times, or the HPD delay and the
    // minimum off time would start again.
    if (state == on) return;
    const bool lcd = supplies_[int(Supply::kLcd)];
    if (s == Supply::kLcd) {
        // lcd_was_off_ exempts the first power-on, which has no earlier switch-off to measure
        // from. With the default 125000 us, off at 200000 and on at 300000 records a fault of
        // 100000 us, and the supply still comes on.
        if (on && lcd_was_off_ && now_us < lcd_off_at_ + min_off_us_)
            fault("lcd back on " + std::to_string(now_us - lcd_off_at_) + " us after it went off");
        if (!on && (supplies_[int(Supply::kBacklight)] || supplies_[int(Supply::kPmic)]))
            fault("lcd off while the backlight is powered");
        if (on) lcd_on_at_ = now_us;
        else lcd_off_at_ = now_us, lcd_was_off_ = true;
    } else if (on && !lcd) {
        fault(std::string(name_of(s)) + " on while the lcd is off");
    }
    state = on;
}

bool GlazonEdpPanel::hpd_level(uint64_t now_us) const {
    // Switched on at 1000 us, the panel drives HPD high from 91000 us; switching the logic supply
    // off drops it at once.
    return supplies_[int(Supply::kLcd)] && now_us >= lcd_on_at_ + kHpdDelayUs;
}

GlazonEdpPanel::Levels GlazonEdpPanel::levels() const {
    Levels out;
    uint8_t level[2] = {0, 0};
    // Replays the logged writes from level 0. Both bytes of one write are judged together, while a
    // single byte is judged with the other byte's present value. From 0x0400 (1024), writing 0xFF
    // to 4001h would give 0x04FF (1279), above 1184, so it is counted as refused and 1024 stays.
    for (const Write& w : writes()) {
        uint8_t next[2] = {level[0], level[1]};
        bool touched = false;
        for (uint32_t i = 0; i < w.bytes.size(); ++i) {
            uint32_t a = w.address + i;
            if (a != kBrightnessAddress && a != kBrightnessAddress + 1) continue;
            next[a - kBrightnessAddress] = w.bytes[i];
            touched = true;
        }
        if (!touched) continue;
        if (uint16_t(next[0] << 8 | next[1]) > kBrightnessMax) {
            ++out.refused;
            continue;
        }
        level[0] = next[0], level[1] = next[1];
    }
    out.level = uint16_t(level[0] << 8 | level[1]);
    return out;
}

bool GlazonEdpPanel::link_trained() const {
    const uint32_t lanes = dpcd(0x101) & 0x1f;
    if (lanes != 1 && lanes != 2 && lanes != 4) return false;
    if ((dpcd(0x600) & 7) != 1) return false;
    for (uint32_t l = 0; l < lanes; ++l) {
        // Each status byte holds two lanes, the even one in the low nibble: lane 3 is the high
        // nibble of 203h. All three low bits of the nibble must be set.
        uint8_t status = dpcd(0x202 + l / 2) >> (4 * (l % 2));
        if ((status & 7) != 7) return false;
    }
    return (dpcd(0x204) & 1) != 0;
}

bool GlazonEdpPanel::showing() const {
    return supplies_[int(Supply::kLcd)] && supplies_[int(Supply::kBacklight)] && link_trained() && stream_;
}

void GlazonEdpPanel::carry(const Carried& frame, const Stream& stream) {
    if (!showing() || !frame.rgb) return;
    if (stream.width > kMaxActive || stream.height > kMaxActive) {
        fault("stream active size " + std::to_string(stream.width) + "x" + std::to_string(stream.height));
        return;
    }
    // Decoding and its CRC are redone only when the pixels or the stream attributes change. A
    // repeated frame is still logged below with the kept CRC, but a colour format fault is
    // recorded only once per decode.
    if (!decoded_ || frame.composition != decoded_composition_ || !(stream == decoded_stream_)) decode(frame, stream);
    shown_.push_back({frame.sequence, frame.frame_id, stream.width, stream.height, picture_crc_});
    bound_log(shown_, kShownKeep);
}

void GlazonEdpPanel::decode(const Carried& frame, const Stream& stream) {
    decoded_ = true;
    decoded_composition_ = frame.composition;
    decoded_stream_ = stream;
    // Starting from zeros leaves black wherever no source pixel is copied: outside the source
    // frame, past the end of a short pixel buffer, or everywhere if the format is refused.
    picture_.assign(size_t(stream.width) * stream.height, 0);
    if (stream.format != 0) {
        fault("stream colour format " + std::to_string(stream.format) + ": the panel takes RGB");
    } else {
        // Clears the low bits a shallower stream cannot carry: depth 6 gives cut 2, channel 0xFC
        // and mask 0xFCFCFC. Depths of 8 and more keep every bit.
        const uint32_t cut = stream.depth < 8 ? 8 - stream.depth : 0;
        const uint32_t channel = (0xFFu >> cut) << cut, mask = channel << 16 | channel << 8 | channel;
        const size_t source = frame.rgb->size();
        for (uint32_t y = 0; y < stream.height && y < frame.height; ++y)
            for (uint32_t x = 0; x < stream.width && x < frame.width; ++x) {
                const size_t at = size_t(y) * frame.width + x;
                if (at < source) picture_[size_t(y) * stream.width + x] = (*frame.rgb)[at] & mask;
            }
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<uint8_t> row(size_t(stream.width) * 4);
    for (uint32_t y = 0; y < stream.height; ++y) {
        for (uint32_t x = 0; x < stream.width; ++x)
            for (int b = 0; b < 4; ++b)
                row[size_t(x) * 4 + b] = uint8_t(picture_[size_t(y) * stream.width + x] >> (8 * b));
        // Feeding the previous value back in makes this one CRC over the whole picture, not one
        // per row.
        crc = crc32(crc, row.data(), uInt(row.size()));
    }
    picture_crc_ = uint32_t(crc);
}

// A base block of 128 bytes: maker "GLZ", digital 8 bits per colour on
// DisplayPort, 29 x 18 cm, the native 2560x1600 mode at 266.63 MHz as the
// preferred detailed timing, its name and no extensions.
std::vector<uint8_t> GlazonEdpPanel::make_edid() {
    std::vector<uint8_t> e = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    // Three five-bit letters with A as 1: G, L, Z are 7, 12, 26, which pack to 0x1D9A. This field
    // is stored high byte first, unlike the clock below.
    const uint16_t maker = uint16_t(('G' - '@') << 10 | ('L' - '@') << 5 | ('Z' - '@'));
    e.insert(e.end(), {uint8_t(maker >> 8), uint8_t(maker), 0x45, 0x0a, 0, 0, 0, 0, 1, 34, 1, 4});
    e.insert(e.end(), {0xa5, 29, 18, 120, 0x06});
    e.insert(e.end(), {0xee, 0x91, 0xa3, 0x54, 0x4c, 0x99, 0x26, 0x0f, 0x50, 0x54});  // sRGB-like chromaticity
    e.insert(e.end(), {0, 0, 0});                                                     // no established timings
    for (int i = 0; i < 8; ++i) e.insert(e.end(), {0x01, 0x01});
    // 2560x1600: blanking 82 and 82, front porches 8 and 32, syncs 32 and 8.
    const uint16_t clock = 26663, ha = kWidth, hb = 82, va = kHeight, vb = 82;
    const uint16_t hfp = 8, hs = 32, vfp = 32, vs = 8, wmm = 286, hmm = 179;
    // The clock is in 10 kHz units, low byte first: 26663 is 0x6827, stored as 27 68. Sizes are
    // split into a low byte and shared high nibbles, so width 2560 (0xA00) gives 00 and then A0.
    // The vertical porch of 32 has a zero low nibble; its upper bits go into the packed byte after
    // it.
    e.insert(
        e.end(),
        {uint8_t(clock), uint8_t(clock >> 8), uint8_t(ha), uint8_t(hb), uint8_t((ha >> 8) << 4 | (hb >> 8)),
         uint8_t(va), uint8_t(vb), uint8_t((va >> 8) << 4 | (vb >> 8)), uint8_t(hfp), uint8_t(hs),
         uint8_t((vfp & 15) << 4 | (vs & 15)), uint8_t((hfp >> 8) << 6 | (hs >> 8) << 4 | (vfp >> 4) << 2 | (vs >> 4)),
         uint8_t(wmm), uint8_t(hmm), uint8_t((wmm >> 8) << 4 | (hmm >> 8)), 0, 0, 0x1a});
    const char name[13] = {'G', 'L', 'Z', ' ', 'e', 'D', 'P', '\n', ' ', ' ', ' ', ' ', ' '};
    e.insert(e.end(), {0, 0, 0, 0xfc, 0});
    e.insert(e.end(), name, name + 13);
    // Two dummy descriptors fill the remaining 18-byte slots, so that the extension count and
    // checksum land on bytes 126 and 127.
    for (int d = 0; d < 2; ++d) {
        e.insert(e.end(), {0, 0, 0, 0x10, 0});
        e.insert(e.end(), 13, 0);
    }
    e.push_back(0);  // extensions
    // Must be appended last: it brings the sum of all 128 bytes to a multiple of 256. The outer
    // remainder turns 256 into 0 when the sum already is one.
    e.push_back(uint8_t((256 - std::accumulate(e.begin(), e.end(), 0u) % 256) % 256));
    return e;
}

}  // namespace sim
