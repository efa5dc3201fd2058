#include "sim/host/zizazoz_aon_peer.h"

#include <cmath>

#include <cstring>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim {

namespace {

constexpr uint32_t kHeader = 192, kGranule = 64, kEntry = 16;
constexpr uint32_t kLengthAt = 0, kVersionAt = 4, kReadAt = 64, kWriteAt = 128, kVersion7 = 0x00070000;
// The packet: mark byte, record header from 16, payload from 40.
constexpr uint32_t kRecord = 16, kCategory = 21, kType = 22, kSeq = 24, kTime = 26, kRouting = 36, kBody = 40;
constexpr uint32_t kRateProperty = 213, kRequestRouting = 256;
constexpr uint8_t kRelayData = 0x5A;
constexpr uint32_t kRate = 200;

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
}
void wr16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void wrf(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    wr32(p, u);
}
uint32_t granules(uint32_t n) { return (n + kEntry + kGranule - 1) / kGranule * kGranule; }

std::vector<uint8_t> packet(uint16_t type, uint16_t seq, uint8_t category, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> m(kBody + body.size(), 0);
    m[0] = 2;
    wr32(&m[kRecord], static_cast<uint32_t>(body.size()));
    m[kCategory] = static_cast<uint8_t>(category << 4);
    wr16(&m[kType], type);
    wr16(&m[kSeq], seq);
    std::copy(body.begin(), body.end(), m.begin() + kBody);
    return m;
}

// A sample of 94 bytes: attitude, prediction, gravity, acceleration, rates.
// A scripted turn (rad/s about y, from the first sample) gives the attitude
// its integral, the rates the turn's and a converged fusion status.
// `turning`: the attitude is y's angle after x's (the rates those of the
// body), else a fixed one; `wx`, `wy` the angles' rates.
std::vector<uint8_t> sample(uint16_t seq, uint64_t us, bool still, bool turning, double ax, double ay, double wx,
                            double wy, bool fast = false) {
    std::vector<uint8_t> p(94, 0);
    p[0] = turning ? 2 : 1, p[1] = 94;
    wr32(&p[2], static_cast<uint32_t>(us)), wr32(&p[6], static_cast<uint32_t>(us >> 32));
    float q[4] = {0.1f, 0.2f, 0.3f, 0.9f};  // x, y, z, w
    const double cx = std::cos(ax / 2), sx = std::sin(ax / 2), cy = std::cos(ay / 2), sy = std::sin(ay / 2);
    if (turning)
        q[0] = static_cast<float>(cy * sx), q[1] = static_cast<float>(sy * cx), q[2] = static_cast<float>(-sy * sx),
        q[3] = static_cast<float>(cy * cx);
    for (int i = 0; i < 4; ++i) wrf(&p[10 + 4 * i], q[i]), wrf(&p[26 + 4 * i], q[i]);
    wrf(&p[50], -9.8f);
    p[54] = 7, p[57] = fast ? 3 : 1;  // bit 1: 800 Hz
    const double w[3] = {wx, wy * std::cos(ax), -wy * std::sin(ax)};
    for (int i = 0; i < 3; ++i) {
        wrf(&p[66 + 4 * i], still || turning ? (i == 2 ? 1.0f : 0.0f) : 1.0f + i);
        wrf(&p[82 + 4 * i], turning ? static_cast<float>(w[i]) : 0.25f * (i + 1));
    }
    return packet(200, seq, 0, p);
}

// The same sample cut to `size` payload bytes, its size byte saying so
// (82: the acceleration block without the rates).
std::vector<uint8_t> sample_cut(std::vector<uint8_t> m, uint8_t size) {
    m.resize(kBody + size);
    m[kBody + 1] = size;
    wr32(&m[kRecord], size);
    return m;
}

// A proximity report: the time (us), the state byte at 8, the message
// type (0, a report) at 14.
std::vector<uint8_t> proximity_report(uint64_t us, uint8_t state) {
    std::vector<uint8_t> p(24, 0);
    wr32(&p[0], static_cast<uint32_t>(us)), wr32(&p[4], static_cast<uint32_t>(us >> 32));
    p[8] = state;
    return packet(234, 0, 0, p);
}

}  // namespace

ZizazozAonPeer::ZizazozAonPeer(Dram& dram, Clock& clock, Line line103, Say say)
    : dram_(dram), clock_(clock), line_(std::move(line103)), say_(std::move(say)) {}

uint32_t ZizazozAonPeer::word(uint64_t at) const {
    uint8_t b[4];
    dram_.read(at, b, 4);
    return rd32(b);
}
void ZizazozAonPeer::set_word(uint64_t at, uint32_t v) {
    uint8_t b[4];
    wr32(b, v);
    dram_.write(at, b, 4);
}

void ZizazozAonPeer::init_ring(uint64_t at) {
    std::vector<uint8_t> zero(kRingBytes, 0);
    dram_.write(at, zero.data(), zero.size());
    set_word(at + kLengthAt, kRingBytes - kHeader);
    set_word(at + kVersionAt, kVersion7);
}

void ZizazozAonPeer::place(uint64_t base) {
    base_ = base;
    for (uint32_t ep = 0; ep < kEndpoints; ++ep) init_ring(in(ep)), init_ring(out(ep));
}

// From byte 8: endpoint; the read ring at 20 (its length at 28), the write
// ring at 32 (40), the notifier at 44 and its value at 52. Endpoint 3 has
// no outgoing ring.
std::vector<uint32_t> ZizazozAonPeer::endpoint_words(uint32_t ep) const {
    std::vector<uint32_t> w(12, 0);
    const uint64_t write = ep == 3 ? 0 : out(ep);
    w[0] = ep;
    w[3] = static_cast<uint32_t>(in(ep)), w[4] = static_cast<uint32_t>(in(ep) >> 32), w[5] = kRingBytes;
    w[6] = static_cast<uint32_t>(write), w[7] = static_cast<uint32_t>(write >> 32), w[8] = ep == 3 ? 0 : kRingBytes;
    w[9] = static_cast<uint32_t>(base_ + 8 * kRingBytes - 4 - 4 * ep), w[10] = 0, w[11] = 1;  // a word the host polls
    return w;
}

bool ZizazozAonPeer::put(uint64_t ring, const std::vector<uint8_t>& m) {
    const uint32_t L = word(ring + kLengthAt), rd = word(ring + kReadAt), wr = word(ring + kWriteAt);
    const uint32_t n = static_cast<uint32_t>(m.size()), s = granules(n);
    uint32_t at = wr, next = wr + s;
    if (rd > wr) {
        if (wr + s >= rd) return false;
    } else if (wr + s == L) {
        if (rd == 0) return false;
        next = 0;
    } else if (wr + s > L) {
        if (s >= rd) return false;
        if (wr + kEntry <= L) {  // the header alone marks the wrap
            uint8_t h[kEntry] = {};
            wr32(h + 4, n);
            dram_.write(ring + kHeader + wr, h, kEntry);
        }
        at = 0, next = s;
    }
    uint8_t h[kEntry] = {};
    wr32(h + 4, n);
    dram_.write(ring + kHeader + at, h, kEntry);
    dram_.write(ring + kHeader + at + kEntry, m.data(), n);
    set_word(ring + kWriteAt, next);
    return true;
}

bool ZizazozAonPeer::get(uint64_t ring, std::vector<uint8_t>* m) {
    const uint32_t L = word(ring + kLengthAt), rd = word(ring + kReadAt), wr = word(ring + kWriteAt);
    if (rd == wr) return false;
    auto len = [&](uint32_t at) { return word(ring + kHeader + at + 4); };
    uint32_t at = rd;
    if (rd > wr && (rd + kEntry > L || rd + granules(len(rd)) > L)) at = 0;
    const uint32_t n = len(at);
    if (n > L || at + granules(n) > L) {
        check(false, host_format("entry of %u bytes at 0x%x runs past the ring", n, at));
        set_word(ring + kReadAt, wr);
        return false;
    }
    m->assign(n, 0);
    dram_.read(ring + kHeader + at + kEntry, m->data(), n);
    set_word(ring + kReadAt, at + granules(n) == L ? 0 : at + granules(n));
    return true;
}

void ZizazozAonPeer::check(bool good, const std::string& what) {
    if (good) return;
    ok_ = false;
    say_("always-on WRONG: " + what);
}

// A reply or a sample the camera's drain should have made room for; the
// lens-motion ring is read only by the lens controller's reader, so a full
// one drops its sample as the always-on processor would.
void ZizazozAonPeer::send(uint32_t ep, const std::vector<uint8_t>& m) {
    if (put(in(ep), m)) {
        line_(true);
        return;
    }
    if (ep == 3) {
        ++dropped_;
        return;
    }
    check(false, host_format("endpoint %u's ring full", ep));
}

void ZizazozAonPeer::proximity(uint8_t state) {
    say_(host_format("always-on: proximity state 0x%02x from %llu us", state,
                     static_cast<unsigned long long>(clock_.now() / clock_.us_to_ticks(1))));
    proximity_on_ = true;
    proximity_state_ = state;
}

void ZizazozAonPeer::start(uint32_t samples, uint32_t withheld, bool still) {
    samples_ = samples, withheld_ = withheld, still_ = still;
    if (running_) return;
    running_ = true;
    start_ticks_ = clock_.now();
    clock_.schedule_after(clock_.us_to_ticks(kTickUs), [this] { tick(); });
}

constexpr double kShakeHz = 2.0, kTwoPi = 6.283185307179586;

// At the anchor's own time on the samples' time line (sample n is sent a
// sample period after its time n x 5 ms): the phase does not move with
// the 5 ms grid the samples started on. Before the samples start: from
// their first.
void ZizazozAonPeer::anchor_shake() {
    if (anchored_) return;
    anchored_ = true;
    if (!running_) return;  // from the first sample
    const double since = static_cast<double>(clock_.now() - start_ticks_) / static_cast<double>(clock_.us_to_ticks(1));
    shake_origin_s_ = (since - kSampleEveryUs) * 1e-6;
}

ZizazozAonPeer::Motion ZizazozAonPeer::motion_at(double t) const {
    const double w = kTwoPi * kShakeHz;
    if (shake_ == 0 && pitch_ == 0 && pan_ == 0) return {0, turn_ * t, 0, turn_};
    if (shake_waits_) {
        // Held at the extreme until the anchor, then from it.
        const double s = anchored_ ? std::fmax(0.0, t - shake_origin_s_) : 0.0;
        return {-pitch_ * std::cos(w * s), -shake_ * std::cos(w * s) + pan_ * t, pitch_ * w * std::sin(w * s),
                shake_ * w * std::sin(w * s) + pan_};
    }
    return {pitch_ * std::sin(w * t), shake_ * std::sin(w * t) + pan_ * t, pitch_ * w * std::cos(w * t),
            shake_ * w * std::cos(w * t) + pan_};
}

std::array<double, 2> ZizazozAonPeer::attitude_at_us(double us) const {
    const double start_us = static_cast<double>(start_ticks_) / static_cast<double>(clock_.us_to_ticks(1));
    const double t = running_ ? std::fmax(0.0, (us - start_us - kSampleEveryUs) * 1e-6) : 0.0;
    const Motion m = motion_at(t);
    return {m.x, m.y};
}

void ZizazozAonPeer::tick() {
    ++ticks_;
    // At 800 Hz endpoint 3 has its own samples, four to each of the others.
    if (fast_ && samples_ && ticks_ % (kFastEveryUs / kTickUs) == 0) {
        const uint64_t us = clock_.now() / clock_.us_to_ticks(1);
        const double t = fast_sent_ * kFastEveryUs * 1e-6;
        const Motion m = motion_at(t);
        send(3, sample(fast_seq_, us, still_, moving(), m.x, m.y, m.wx, m.wy, true));
        ++fast_seq_, ++fast_sent_;
    }
    for (uint32_t ep = 0; ep < 3; ++ep) {
        std::vector<uint8_t> m;
        while (get(out(ep), &m)) answer(ep, m);
    }
    if (proximity_on_ && ticks_ % (kSampleEveryUs / kTickUs) == 0) {
        send(2, proximity_report(clock_.now() / clock_.us_to_ticks(1), proximity_state_));
        ++proximity_sent_;
    }
    if (samples_ && ticks_ % (kSampleEveryUs / kTickUs) == 0) {
        --samples_;
        const uint64_t us = clock_.now() / clock_.us_to_ticks(1);
        const double t = sent_ * kSampleEveryUs * 1e-6;
        const Motion m = motion_at(t);
        if (seq_ != withheld_) send(0, sample(seq_, us, still_, moving(), m.x, m.y, m.wx, m.wy));
        // The lens-motion ring's faults: a message of another kind and a
        // sample cut short before the 150th sample, the 200th left out; the
        // 250th carries no rates, a good sample all the same.
        if (faults_ && sent_ == 150) {
            send(3, packet(201, seq_, 0, std::vector<uint8_t>(94, 0)));
            send(3, packet(200, seq_, 0, std::vector<uint8_t>(20, 0)));
        }
        if (!fast_ && (!faults_ || sent_ != 200)) {
            std::vector<uint8_t> s = sample(seq_, us, still_, moving(), m.x, m.y, m.wx, m.wy);
            send(3, faults_ && sent_ == 250 ? sample_cut(std::move(s), 82) : s);
        }
        ++seq_, ++sent_;
        if (!samples_) {
            say_(
                host_format("always-on: %u samples sent at 200 Hz on endpoints 0 and 3, sequence %u withheld on 0, %u "
                            "dropped on 3 (its ring full)",
                            sent_, withheld_, dropped_));
            for (uint32_t ep = 0; ep < 3; ++ep) send(ep, packet(0, ping_seq_++, 1, {1, 2, 3, 4, 5, 6, 7}));
        }
    }
    clock_.schedule_after(clock_.us_to_ticks(kTickUs), [this] { tick(); });
}

// Every request the camera sends: the packet mark, zero header bytes,
// category 1, routing 256, the payload length its type has.
void ZizazozAonPeer::answer(uint32_t ep, const std::vector<uint8_t>& m) {
    if (m.size() < kBody) return check(false, host_format("endpoint %u: a packet of %zu bytes", ep, m.size()));
    const uint16_t type = rd16(&m[kType]), seq = rd16(&m[kSeq]);
    const uint32_t payload = rd32(&m[kRecord]);
    const uint8_t category = m[kCategory] >> 4;
    bool zeros = m[0] == 2 && m[20] == 0 && m[34] == 0 && m[35] == 0;
    for (uint32_t i = 1; i < 16; ++i) zeros = zeros && m[i] == 0;
    check(zeros, host_format("endpoint %u type %u: header bytes not as laid out", ep, type));
    if (type == 128) {
        check(m.size() == kBody + 7 && category == 2 && rd32(&m[kRecord]) == 7 && m[kBody + 6] == 7,
              host_format("endpoint %u: ping reply of %zu bytes, category %u", ep, m.size(), category));
        say_(host_format("always-on: ping back on endpoint %u: type 128, category %u, %zu bytes", ep, category,
                         m.size()));
        ++pings_;
        return;
    }
    auto request = [&](uint32_t length, uint32_t body) {
        check(m.size() == length && payload == body && category == 1 && rd32(&m[kRouting]) == kRequestRouting &&
                  rd32(&m[kTime]) == 0 && rd32(&m[kTime + 4]) == 0,
              host_format("endpoint %u type %u: %zu bytes, payload %u, category %u, routing %u", ep, type, m.size(),
                          payload, category, rd32(&m[kRouting])));
    };
    std::vector<uint8_t> reply(4, 0);
    if (ep == 0 && (type == 4 || type == 10)) {
        request(52, type == 4 ? 12 : 8);
        check(rd32(&m[kBody]) == 0 && rd32(&m[kBody + 4]) == kRateProperty && (type == 4 || rd32(&m[kBody + 8]) == 0),
              "rate request's property words");
        if (type == 4)
            say_(host_format("always-on: type 4 {0, %u, %u}, length %zu", rd32(&m[kBody + 4]), rd32(&m[kBody + 8]),
                             m.size()));
        if (type == 10) reply.resize(8), wr32(&reply[4], kRate);
    } else if (ep == 1 && type == 32) {
        request(53, 13);
        say_(host_format("always-on: type 32, length %zu, device 0x%x register 0x%x count %u", m.size(), m[kBody + 9],
                         rd16(&m[kBody + 10]), m[kBody + 12]));
        reply.push_back(kRelayData);
    } else if (ep == 1 && type == 33) {
        request(181, 141);
    } else if (ep == 2 && type >= 32 && type <= 35) {
        request(44, 4);
        if (type == 34) reply.resize(28), reply[4 + 14] = 1;
    } else if (ep == 2 && type == 196) {
        // Payload: the time (64 bits), the kind word 2, the signal's value and
        // type (a byte each), its argument (the period or the window's length).
        const bool header = m.size() == 56 && payload == 16 && category == 0 && rd32(&m[kRouting]) == 0;
        check(header, "projector signal's header");
        if (!header) return;
        check(rd16(&m[kBody + 8]) == 2, "projector signal's kind word");
        const uint8_t type = m[kBody + 11];
        check(type <= 3, host_format("projector signal type %u", type));
        ++projector_signals_[type & 3];
        if (projector_signals_[type & 3] <= 3)
            say_(host_format("always-on: projector signal value %u type %u argument %u", m[kBody + 10], type,
                             rd32(&m[kBody + 12])));
        return;
    } else {
        return check(false, host_format("endpoint %u: unexpected type %u", ep, type));
    }
    ++answered_;
    send(ep, packet(static_cast<uint16_t>(type + 128), seq, 2, reply));
}

}  // namespace sim
