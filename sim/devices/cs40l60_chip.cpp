/*
 * Simulates a focus and stabiliser actuator as seen over its bus. Each acknowledged start() first
 * runs catch_up(), which moves the lens through the time since the last event under the old modes
 * and targets; only then do the transfer's bytes change anything. Register values go through
 * store() as they complete, whereas a packet is gathered whole and decoded by take_packet() at the
 * stop. Reads are answered from reg() or from a packet built by read_packet(). The pointer and
 * byte counters are shared by the register and memory ports.
 */
#include "sim/devices/cs40l60_chip.h"

#include <cmath>

namespace sim {

Cs40l60Chip::Cs40l60Chip(Clock& clock, LensPlant& plant, uint16_t revision)
    : clock_(clock), plant_(plant), last_tick_(clock.now()), revision_(revision) {
    regs_[0x0000] = 0x0040;
    regs_[0x0001] = 0xA600;
    regs_[0x0002] = revision;
    regs_[0x016E] = 1;
}

// Status is computed on each read rather than stored, and a register that was never written reads
// 0. Lookups use find() so that reading adds no entry to the map.
uint16_t Cs40l60Chip::reg(uint16_t r) const {
    if (r == kStatus) return status();
    if (r == kErrors && lockup_) {  // the locked-up controller keeps saying so
        auto it = regs_.find(r);
        return static_cast<uint16_t>((it == regs_.end() ? 0 : it->second) | 0x0008);
    }
    auto it = regs_.find(r);
    return it == regs_.end() ? 0 : it->second;
}

uint16_t Cs40l60Chip::status() const {
    auto get = [&](uint16_t r) {
        auto it = regs_.find(r);
        return it == regs_.end() ? uint16_t{0} : it->second;
    };
    uint16_t s = lockup_ ? 0x00FE : 0x00FF;
    if (control_written_) s |= 0x0800;
    if (get(kControl) & 0x0004) s |= 0x0100;
    if (get(kErrors) || lockup_) s |= 0x0200;
    if (get(kWarnings)) s |= 0x1000;
    return s;
}

bool Cs40l60Chip::loop_running() const { return revision_ != 0x12A0 && (reg(kMode) & 0x0008) && have_target_; }

bool Cs40l60Chip::ois_loop_running() const {
    return (reg(kMode) & kOisClosedLoop) == kOisClosedLoop && have_ois_target_;
}

double Cs40l60Chip::oscillation_um() const { return osc_um_ * std::sin(2 * 3.141592653589793 * osc_hz_ * ois_time_s_); }

// Brings the simulated lens up to the present clock. The elapsed time is charged to the state in
// force before the current transfer, so this must run before any register or target changes. A
// second call at the same tick has dt 0 and moves nothing.
void Cs40l60Chip::catch_up() {
    const uint64_t now = clock_.now();
    const double dt =
        now > last_tick_ ? static_cast<double>(now - last_tick_) / static_cast<double>(clock_.frequency_hz()) : 0;
    last_tick_ = now;
    ois_time_s_ += dt;
    if (ois_loop_running()) {
        // The exponential form gives the same lag however the interval is split between bus
        // events; a dt of 3 ms, one kOisTau, covers about 63% of the remaining distance.
        const double k = 1 - std::exp(-dt / kOisTau);
        for (int i = 0; i < 2; ++i) {
            const double p = ois_um_[i] + (ois_target_[i] * 0.25 - ois_um_[i]) * k;
            ois_um_[i] = std::fmax(-ois_stop_um_, std::fmin(ois_stop_um_, p));
            // The loop carries no velocity, so the spring plant starts from rest when the loop
            // ends.
            ois_vel_[i] = 0;
        }
    } else {
        advance_plant(dt);
    }
    // One sample is added for each whole millisecond passed. After a long gap several samples hold
    // the same, present shift, since positions in between are not reconstructed.
    for (; ois_trace_on_ && ois_traced_s_ + 0.001 <= ois_time_s_; ois_traced_s_ += 0.001)
        ois_trace_.emplace_back(ois_shift_um(0), ois_shift_um(1));
    if (!loop_running()) {
        plant_.advance(dt);
        lagged_um_ = plant_.position_um();
        return;
    }
    double target = af_target_ * 0.25;
    // Quarter micrometres times the scale give drive codes: a target of 400 is 100 µm, and a scale
    // of 2048 makes that 100 codes, which kMaPerCode turns into a current for rest_um().
    if (reg(kMode) & kOpenLoopBits)  // the open-loop forms: a drive from the zero-current rest
        target =
            plant_.rest_um(af_target_ * 0.25 * drive_scale_ / 2048.0 * LensPlant::kMaPerCode) - plant_.options().sag_um;
    plant_.follow(target, kLoopTau, dt);  // the lens's trace goes on under the chip's loop
    lagged_um_ = plant_.position_um();
}

// The coils' drive outside the closed loop: none without a mode, else the
// targets through the loop gains or the raw drive register, 11 bits.
int Cs40l60Chip::open_drive(int axis) const {
    if (reg(kMode) == 0) return 0;
    if (drive_from_targets_) {
        // A target of 40 is 10 µm; a gain register of 8192 is 4 codes a µm, so the drive is 40
        // codes, which advance_plant() rests at 10 µm again.
        const double gain = static_cast<int16_t>(reg(axis ? kOisGainY : kOisGainX)) / 2048.0;
        return static_cast<int>(std::lround(std::fmax(-1023, std::fmin(1023, ois_target_[axis] * 0.25 * gain))));
    }
    const uint16_t code = reg(static_cast<uint16_t>(kOisDriveX + axis)) & 0x7FF;
    // Sign extension from 11 bits: 0x7FF becomes -1 and 0x400 becomes -1024.
    return code & 0x400 ? static_cast<int>(code) - 0x800 : code;
}

// Each axis a damped spring under a constant coil force over the interval
// (the exact solution in steps of at most 50 µs, each ending at the stops
// without bounce); after a long quiet interval the lens rests.
void Cs40l60Chip::advance_plant(double dt) {
    // The quality factor is kept above 0.5 because the damped frequency below needs a positive
    // value under the root, and it is later a divisor.
    const double w0 = 2 * 3.141592653589793 * plant_hz_, q = std::fmax(plant_q_, 0.51);
    const double sigma = w0 / (2 * q), wd = w0 * std::sqrt(1 - 1 / (4 * q * q));
    for (int i = 0; i < 2; ++i) {
        const double rest = open_drive(i) / kOisDrivePerUm;
        // Beyond 0.2 s the result is set directly to the clamped rest position, which also avoids
        // thousands of 50 µs steps.
        if (dt > 0.2) {
            ois_um_[i] = std::fmax(-ois_stop_um_, std::fmin(ois_stop_um_, rest)), ois_vel_[i] = 0;
            continue;
        }
        for (double left = dt; left > 0;) {
            const double h = std::fmin(left, 50e-6);
            left -= h;
            // Displacement from rest and velocity are copied first, since both updates below need
            // the values from the start of the step.
            const double e0 = ois_um_[i] - rest, v0 = ois_vel_[i], E = std::exp(-sigma * h);
            const double c = std::cos(wd * h), sn = std::sin(wd * h);
            ois_um_[i] = rest + E * (e0 * c + (v0 + sigma * e0) / wd * sn);
            ois_vel_[i] = E * (v0 * c - (sigma * v0 + w0 * w0 * e0) / wd * sn);
            if (std::fabs(ois_um_[i]) >= ois_stop_um_) {
                ois_um_[i] = std::copysign(ois_stop_um_, ois_um_[i]);
                // Only velocity directed into the stop is removed; a lens already moving back
                // keeps its speed.
                if (ois_vel_[i] * ois_um_[i] > 0) ois_vel_[i] = 0;
            }
        }
    }
}

// Section 0's AF target and section 2's drive scale, by the revision's
// layout; a packet shorter than its mask's sections is ignored.
void Cs40l60Chip::take_packet(const std::vector<uint8_t>& f) {
    static const uint8_t kV1[5] = {5, 8, 6, 6, 10}, kV2[5] = {5, 13, 4, 4, 10};
    const uint8_t* len = revision_ == 0x12A2 ? kV2 : kV1;
    const uint16_t mask = reg(kWriteMask);
    size_t need = 0, scale_at = 0;
    for (int s = 0; s < 5; ++s) {
        if (!(mask & (1 << s))) continue;
        // Offsets depend on which earlier sections are present. With mask 7, layout 1 puts the
        // scale at 5 + 8 + 2 = 15 and needs 19 bytes; layout 2 puts it at 5 + 13 = 18 and needs
        // 22.
        if (s == 2) scale_at = need + (revision_ == 0x12A2 ? 0 : 2);
        need += len[s];
    }
    // Without section 0 the whole packet is ignored, including any gains or scale it carries.
    if (f.size() < need || !(mask & 1)) return;
    if (mask & 2) {  // section 1 follows section 0: the loop gains 3 and 4
        regs_[kOisGainX] = static_cast<uint16_t>(f[9] << 8 | f[10]);
        regs_[kOisGainY] = static_cast<uint16_t>(f[11] << 8 | f[12]);
    }
    // Each target has its sign bit in byte 3, four bits in a nibble of byte 0 and eight in its own
    // byte. For X, bytes F0, FC and 40 at positions 0, 1 and 3 give 0x1FFC, which is -4 or -1 µm.
    const int ox = (f[3] >> 6 & 1) << 12 | (f[0] >> 4) << 8 | f[1],
              oy = (f[3] >> 5 & 1) << 12 | (f[0] & 0xF) << 8 | f[2];
    const int tx = ox & 0x1000 ? ox - 0x2000 : ox, ty = oy & 0x1000 ? oy - 0x2000 : oy;
    // Repeating the same targets does not take the coils back from a later raw drive write; only a
    // first or changed target does.
    if (!have_ois_target_ || tx != ois_target_[0] || ty != ois_target_[1]) drive_from_targets_ = true;
    ois_target_[0] = tx, ois_target_[1] = ty;
    have_ois_target_ = true;
    const int t = (f[3] & 0x1F) << 8 | f[4];
    af_target_ = t & 0x1000 ? t - 0x2000 : t;
    if (mask & 4) drive_scale_ = static_cast<int16_t>(f[scale_at] << 8 | f[scale_at + 1]);
    if (!have_target_) lagged_um_ = plant_.position_um();
    have_target_ = true;
}

void Cs40l60Chip::store(uint16_t r, uint16_t v) {
    // Logged before the read-only check, so writes() also lists writes that change no register.
    writes_.emplace_back(r, v);
    if (r <= 0x0002 || r == kStatus) return;  // read-only
    if (r == kWarnings || r == kErrors) {
        regs_[r] = static_cast<uint16_t>(reg(r) & ~v);
        return;
    }
    regs_[r] = v;
    if (r == kControl) {
        if (v == 0x0080) {
            control_written_ = false;
            regs_[kMode] = 0;
        } else {
            control_written_ = true;
        }
    }
    if (r == kMode && v == 0) have_target_ = have_ois_target_ = false;  // a stopped loop waits for a new target
    if (r == kOisDriveX || r == kOisDriveX + 1) drive_from_targets_ = false;
    // A mode write re-evaluates the drive too, so a code stored while idle takes effect once a
    // mode starts, and mode 0 removes it. While the focus loop runs, follow() positions the lens
    // instead.
    if ((r == kAfDrive || r == kMode) && !loop_running()) {
        const uint16_t code = reg(kAfDrive) & 0x7FF;
        const int drive = code & 0x400 ? static_cast<int>(code) - 0x800 : code;
        plant_.set_drive(reg(kMode) != 0 ? drive : 0);
    }
}

bool Cs40l60Chip::start(int kind, uint8_t address_byte) {
    if (nak_) return false;
    catch_up();
    Port& p = kind == 0 ? regs_port_ : kind == 1 ? packet_port_ : mem_port_;
    const bool reading = address_byte & 1;
    if (kind == 1) {
        if (reading) {
            // The answer is built once at the start, so all its bytes describe the same instant.
            p.sending = read_packet();
            p.at = 0;
            ++p.reads;
        } else {
            p.frame.clear();
        }
        return true;
    }
    reading_ = reading;
    // Only a write start resets the register number. A read start keeps it, which lets a
    // controller write the number, restart and read from there.
    if (!reading) sub_bytes_ = 0, pointer_ = 0;
    data_bytes_ = 0;
    word_ = 0;
    return true;
}

bool Cs40l60Chip::write(int kind, uint8_t byte) {
    if (kind == 1) {
        packet_port_.frame.push_back(byte);
        return packet_port_.frame.size() <= 48;
    }
    const unsigned sub = kind == 0 ? 2 : 4, width = kind == 0 ? 2 : 4;
    if (sub_bytes_ < sub) {
        pointer_ = pointer_ << 8 | byte;
        ++sub_bytes_;
        return true;
    }
    // Refusal comes at the first data byte, so nothing of the value is stored. A negative count is
    // never decremented and therefore refuses for good.
    if (kind == 0 && data_bytes_ == 0 && pointer_ == refused_reg_ && refusals_ != 0) {
        if (refusals_ > 0) --refusals_;
        return false;
    }
    word_ = word_ << 8 | byte;
    // A value takes effect only when its last byte arrives; a partial one is dropped at the next
    // start or stop.
    if (++data_bytes_ < width) return true;
    if (kind == 0) {
        store(static_cast<uint16_t>(pointer_), static_cast<uint16_t>(word_));
        ++pointer_;
    } else {
        mem_words_.emplace_back(pointer_, word_);
        pointer_ += 4;
    }
    data_bytes_ = 0;
    word_ = 0;
    return true;
}

uint8_t Cs40l60Chip::read(int kind) {
    if (kind == 1)
        return packet_port_.at < packet_port_.sending.size() ? packet_port_.sending[packet_port_.at++] : 0xFF;
    if (kind == 2) return 0;
    const uint16_t v = reg(static_cast<uint16_t>(pointer_));
    // The high byte goes first, and the number advances only after the low byte, so continued
    // reading walks through successive registers.
    if (data_bytes_ == 0) {
        data_bytes_ = 1;
        return static_cast<uint8_t>(v >> 8);
    }
    data_bytes_ = 0;
    ++pointer_;
    return static_cast<uint8_t>(v);
}

void Cs40l60Chip::stop(int kind) {
    // Packets act here, not byte by byte. Clearing the frame afterwards keeps the stop of a later
    // read from applying it again.
    if (kind == 1 && !packet_port_.frame.empty()) {
        packet_port_.frames.push_back(packet_port_.frame);
        take_packet(packet_port_.frame);
    }
    packet_port_.frame.clear();
    data_bytes_ = 0;
}

int Cs40l60Chip::focus_hall() const {
    const int h = plant_.hall();
    const double x = ois_shift_um(0), y = ois_shift_um(1);
    const double c =
        crosstalk_[0] * x + crosstalk_[1] * x * x + crosstalk_[2] * y + crosstalk_[3] * x * y + crosstalk_[4] * y * y;
    // Without crosstalk the lens's code is returned untouched; otherwise the sum is limited to the
    // signed 12-bit range.
    if (c == 0) return h;
    return static_cast<int>(std::lround(std::fmax(-2048, std::fmin(2047, h + c))));
}

std::vector<uint8_t> Cs40l60Chip::read_packet() {
    static const uint8_t kBytes[7] = {8, 4, 3, 5, 5, 10, 5};
    const uint16_t mask = reg(kReadMask);
    std::vector<uint8_t> b;
    for (int s = 0; s < 7; ++s) {
        // Unselected sections take no space: mask 0x0011 yields 8 + 5 = 13 bytes, with section 4
        // directly after section 0.
        if (!(mask & (1 << s))) continue;
        std::vector<uint8_t> p(kBytes[s], 0);
        if (s == 0) {
            const uint16_t h = static_cast<uint16_t>(focus_hall() & 0xFFF);
            p[2] = p[3] = p[4] = static_cast<uint8_t>(h);
            p[6] = static_cast<uint8_t>((h >> 8) << 4 | (h >> 8));
            p[7] = static_cast<uint8_t>(h >> 8);
            int hall[2] = {ois_hall_[0], ois_hall_[1]};
            // Pinned values count only while the loop is stopped; a running loop reports the
            // simulated shift.
            if (ois_loop_running() || !hall_pinned_)
                for (int i = 0; i < 2; ++i)
                    hall[i] = static_cast<int>(
                        std::lround(std::fmax(-2048, std::fmin(2047, ois_shift_um(i) * kOisHallPerUm))));
            const unsigned x = static_cast<unsigned>(hall[0]) & 0xFFF, y = static_cast<unsigned>(hall[1]) & 0xFFF;
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y);
            p[5] = static_cast<uint8_t>((x >> 8) << 4 | (y >> 8));
        } else if (s == 1) {
            p[0] = static_cast<uint8_t>(thermistor_);
            p[1] = static_cast<uint8_t>(thermistor_ >> 8);
        } else if (s == 2) {
            p[1] = dead_ ? 0 : 1;
        } else if (s == 6) {
            int pos[2] = {ois_pos_[0], ois_pos_[1]};
            if (ois_loop_running() || !pos_pinned_)
                for (int i = 0; i < 2; ++i) pos[i] = static_cast<int>(std::lround(ois_shift_um(i) * 128));
            // Masking keeps 20 bits of two's complement: -1 µm is -128, sent as 0xFFF80 with its
            // top four bits in the shared last byte.
            const unsigned x = static_cast<unsigned>(pos[0]) & 0xFFFFF, y = static_cast<unsigned>(pos[1]) & 0xFFFFF;
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(x >> 8);
            p[2] = static_cast<uint8_t>(y), p[3] = static_cast<uint8_t>(y >> 8);
            p[4] = static_cast<uint8_t>((x >> 16) << 4 | (y >> 16));
        } else if (s == 4) {
            // Under the focus loop the drive register does not move the lens, so the plant's own
            // drive is reported.
            const uint16_t af = static_cast<uint16_t>((loop_running() ? plant_.drive() : reg(kAfDrive)) & 0x7FF);
            p[2] = static_cast<uint8_t>(af);
            p[4] = static_cast<uint8_t>(af >> 8 & 7);
            uint16_t d[2];
            for (int i = 0; i < 2; ++i) {  // the closed loop's coils hold the shift against the springs
                const long v = ois_loop_running()
                                   ? std::lround(std::fmax(-1023, std::fmin(1023, ois_shift_um(i) * kOisDrivePerUm)))
                                   : open_drive(i);
                d[i] = static_cast<uint16_t>(v) & 0x7FF;
            }
            p[0] = static_cast<uint8_t>(d[0]), p[1] = static_cast<uint8_t>(d[1]);
            p[3] = static_cast<uint8_t>((d[0] >> 8 & 7) << 4 | (d[1] >> 8 & 7));
        }
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

}  // namespace sim
