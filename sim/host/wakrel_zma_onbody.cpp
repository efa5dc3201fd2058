// The host's side of on-body detection: the detector's parameters (motion
// command 12, the 77-byte record from byte 4) by their layout, and the
// on-body reports (kind 13) that follow, decoded: undecided (3) while the
// vote window fills, then the model's verdict with its confidence.
#include <cstring>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint8_t kOnBodyParameters = 12, kOnBodyKind = 13;
constexpr size_t kCommandBytes = 81, kRecordAt = 4;
constexpr uint8_t kUndecided = 3;

void put_f32(std::vector<uint8_t>& v, size_t at, float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(bits >> (8 * i));
}

void put_u32(std::vector<uint8_t>& v, size_t at, uint32_t w) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(w >> (8 * i));
}

}  // namespace

// A model whose shortcut thresholds on the first band's energy (p6, p7)
// lie so far above any motion that every window reads off body.
std::vector<uint8_t> WakrelPeer::off_body_parameters(uint32_t window) {
    std::vector<uint8_t> c(kCommandBytes, 0);
    c[0] = kOnBodyParameters;
    const size_t r = kRecordAt;
    put_f32(c, r + 24, 1e6f);  // p6: below it, off body at once
    put_f32(c, r + 28, 1e7f);  // p7: above it, on body at once
    put_u32(c, r + 36, 1);     // band 1: bins 1..10
    put_u32(c, r + 40, 10);
    put_u32(c, r + 44, 11);  // band 2: bins 11..20
    put_u32(c, r + 48, 20);
    put_f32(c, r + 56, 0.5f);  // T1: the vote
    put_u32(c, r + 64, window);
    put_f32(c, r + 68, 0.5f);  // T3: confidence
    c[r + 74] = 1;             // a mode, not one with the second band's shortcut
    return c;
}

void WakrelPeer::check_off_body(size_t from, uint32_t window) {
    auto reports = zma_packets_of(from, kOnBodyKind);
    std::string states;
    for (const auto& p : reports) states += host_format(" %u/%u", p[1], p[2]);
    link_.say(host_format("wakrel zma: %zu on-body reports (state/confident):", reports.size()) + states);
    check(reports.size() > window, "zma: on-body reports come once the vote window has filled");
    bool filling = reports.size() > window, decided = filling;
    for (size_t i = 0; i < reports.size(); ++i) {
        if (i < window) filling &= reports[i][1] == kUndecided;
        else decided &= reports[i][1] == 0 && reports[i][2] == 1;
    }
    check(filling, "zma: on-body reports say undecided (3) while the vote window fills");
    check(decided, "zma: then every on-body report says off body (0), confident, as the model gives");
}

}  // namespace sim
