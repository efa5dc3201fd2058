#include "camera/foundation/parammaths/scaler_taps.h"

#include <math.h>

#include <initializer_list>

#include "camera/foundation/parammaths/algo_misc.h"

namespace scalertaps {
namespace {

// No bank is stored value by value: each set is made once, at first
// use, from a windowed sinc whose cutoff follows the set's ratio (9 taps);
// the four-tap sets blend the cubic convolution (a = -0.5) towards a
// B-spline as the downscale grows. Each phase is rounded to 2.13 and its
// rounding remainder put on its largest tap, so it sums to 8192 exactly.
double Sinc(double x) { return fabs(x) < 1e-12 ? 1.0 : sin(M_PI * x) / (M_PI * x); }

double Wide(double x, double ratio) {
    constexpr double kSupport = 4.5;
    if (fabs(x) >= kSupport) return 0.0;
    return Sinc(x / ratio) * Sinc(x / kSupport);
}

double Cubic(double x, double blend) {
    const double a = fabs(x);
    const double keys = a < 1   ? 1.5 * a * a * a - 2.5 * a * a + 1
                        : a < 2 ? -0.5 * a * a * a + 2.5 * a * a - 4 * a + 2
                                : 0;
    const double spline = a < 1 ? (4 - 6 * a * a + 3 * a * a * a) / 6 : a < 2 ? (2 - a) * (2 - a) * (2 - a) / 6 : 0;
    return keys * (1 - blend) + spline * blend;
}

// Phase p (0..16) samples the kernel at tap t - 4 - (p - 8) / 16.
template <typename Kernel>
void Phase(uint32_t p, Kernel k, int16_t out[kTaps]) {
    const double d = (static_cast<double>(p) - 8.0) / 16.0;
    double w[kTaps], sum = 0;
    for (uint32_t t = 0; t < kTaps; ++t) sum += w[t] = k(static_cast<double>(t) - 4.0 - d);
    for (uint32_t t = 0; t < kTaps; ++t) out[t] = static_cast<int16_t>(lround(w[t] / sum * 8192.0));
    // The two phases the packed layout keeps halves of stay exactly
    // symmetric: the half-sample one's remainder split on its inner pair,
    // the on-sample one's on its centre.
    if (p == 0) {
        for (uint32_t t = 0; t < 4; ++t) out[7 - t] = out[t];
        out[8] = 0;
    } else if (p == 8) {
        for (uint32_t t = 5; t < kTaps; ++t) out[8 - t] = out[t];
    }
    int32_t total = 0;
    uint32_t top = 0;
    for (uint32_t t = 0; t < kTaps; ++t) {
        total += out[t];
        if (out[t] > out[top]) top = t;
    }
    const int32_t rest = 8192 - total;
    if (p == 0) {
        out[3] = static_cast<int16_t>(out[3] + rest / 2);
        out[4] = out[3];
    } else {
        if (p == 8) top = 4;
        out[top] = static_cast<int16_t>(out[top] + rest);
    }
}

// The packed BES layout: tap-major 9 rows x 8 columns; column c (1..7) is
// phase c; column 0 holds taps 0-3 of phase 0 and taps 4-8 of phase 8.
template <typename Kernel>
void PackBes(Kernel k, int16_t* set) {
    int16_t taps[kTaps];
    for (uint32_t c = 1; c < 8; ++c) {
        Phase(c, k, taps);
        for (uint32_t t = 0; t < kTaps; ++t) set[t * 8 + c] = taps[t];
    }
    Phase(0, k, taps);
    for (uint32_t t = 0; t < 4; ++t) set[t * 8] = taps[t];
    Phase(8, k, taps);
    for (uint32_t t = 4; t < kTaps; ++t) set[t * 8] = taps[t];
}

// The rows the banks are given: the on-sample phase (taps 0 to 3; the
// centre takes the rest of 8192, taps 5 to 8 mirror) of the main bank's
// sets 1, 2, 8, 16 and 31, its set 1's half-sample phase, and the four-tap
// bank's half-sample outer tap and on-sample neighbour of sets 0, 1, 2,
// 5, 11 and 13. Sets between two given ones take the taps linearly
// between them; set 15 is set 16.
struct sGivenRow {
    uint32_t set;
    int16_t taps[4];
};
constexpr sGivenRow kOnSample[] = {{1, {-25, 115, -268, 427}},
                                   {2, {0, 0, -68, 501}},
                                   {8, {0, -75, -353, 2142}},
                                   {16, {-144, -255, 574, 2298}},
                                   {31, {0, 441, 1074, 1644}}};
constexpr int16_t kHalfSampleSet1[4] = {-81, 374, -1233, 5036};
struct sGiven4Tap {
    uint32_t set;
    int16_t outer, neighbour;
};
constexpr sGiven4Tap kFourTap[] = {{0, -512, 0},    {1, -512, 0},     {2, -561, 157},
                                   {5, -368, 1362}, {11, 1144, 2191}, {13, 1610, 2194}};

int16_t Between(int16_t a, int16_t b, uint32_t from, uint32_t to, uint32_t at) {
    const double f = static_cast<double>(at - from) / static_cast<double>(to - from);
    return static_cast<int16_t>(lround(a + (b - a) * f));
}

// Taps 0-3 of a symmetric phase, the centre the rest, 5-8 mirrored.
void OnSample(const int16_t (&q)[4], int16_t out[kTaps]) {
    int32_t sum = 0;
    for (uint32_t t = 0; t < 4; ++t) out[t] = out[8 - t] = q[t], sum += q[t];
    out[4] = static_cast<int16_t>(8192 - 2 * sum);
}

double SetRatio(uint32_t set) { return set <= 1 ? 1.0 : (static_cast<double>(set) + 9.0) / 10.0; }

struct sBanks {
    int16_t bes[kBesSets][kBesSetWords];
    int16_t bes4[kBes4TapSets][kBesSetWords];
    int16_t fscl[kFsclSets][kFsclSetWords];
    sBanks() {
        for (uint32_t s = 0; s < kBes4TapSets; ++s) {
            const double blend = s <= 1 ? 0.0 : static_cast<double>(s - 1) / 12.0;
            int16_t* set = bes4[s];
            for (uint32_t i = 0; i < kBesSetWords; ++i) set[i] = 0;
            auto k = [blend](double x) { return x < -2.0 || x >= 2.0 ? 0.0 : Cubic(x, blend); };
            PackBes(k, set);
        }
        for (uint32_t s = 0; s < kBesSets; ++s) {
            if (s == 0) {
                for (uint32_t i = 0; i < kBesSetWords; ++i) bes[0][i] = bes4[0][i];
            } else {
                const double r = SetRatio(s);
                PackBes([r](double x) { return Wide(x, r); }, bes[s]);
            }
        }
        GivenFourTap();
        for (uint32_t s = 0; s < kFsclSets; ++s) {
            const double r = SetRatio(s);
            for (uint32_t p = 0; p < kPhases; ++p) {
                int16_t taps[kTaps];
                // FSCL phase p is the packed layout's phase p; set 0 the identity.
                if (s == 0) {
                    for (uint32_t t = 0; t < kTaps; ++t) taps[t] = t == 4 ? 8192 : 0;
                } else {
                    Phase(
                        p, [r](double x) { return Wide(x, r); }, taps);
                }
                for (uint32_t t = 0; t < kTaps; ++t) fscl[s][t * kPhases + p] = taps[t];
            }
        }
        GivenMain();
    }

    void GivenFourTap() {
        for (uint32_t k = 0; k + 1 < sizeof kFourTap / sizeof kFourTap[0]; ++k) {
            const sGiven4Tap &lo = kFourTap[k], &hi = kFourTap[k + 1];
            for (uint32_t s = lo.set; s <= hi.set; ++s) {
                const int16_t outer = Between(lo.outer, hi.outer, lo.set, hi.set, s);
                const int16_t neighbour = Between(lo.neighbour, hi.neighbour, lo.set, hi.set, s);
                int16_t* set = bes4[s];
                set[2 * 8] = outer, set[3 * 8] = static_cast<int16_t>(4096 - outer);
                set[4 * 8] = static_cast<int16_t>(8192 - 2 * neighbour), set[5 * 8] = neighbour;
                for (uint32_t t : {6u, 7u, 8u}) set[t * 8] = 0;
            }
        }
        for (uint32_t i = 0; i < kBesSetWords; ++i) bes[0][i] = bes4[0][i];
    }

    void GivenMain() {
        int16_t taps[kTaps];
        for (uint32_t k = 0; k + 1 < sizeof kOnSample / sizeof kOnSample[0]; ++k) {
            const sGivenRow &lo = kOnSample[k], &hi = kOnSample[k + 1];
            for (uint32_t s = lo.set; s <= hi.set; ++s) {
                int16_t q[4];
                for (uint32_t t = 0; t < 4; ++t) q[t] = Between(lo.taps[t], hi.taps[t], lo.set, hi.set, s);
                OnSample(q, taps);
                for (uint32_t t = 0; t < kTaps; ++t) fscl[s][t * kPhases + 8] = taps[t];
                for (uint32_t t = 4; t < kTaps; ++t) bes[s][t * 8] = taps[t];
            }
        }
        for (uint32_t t = 0; t < 4; ++t) {
            fscl[1][t * kPhases] = fscl[1][(7 - t) * kPhases] = kHalfSampleSet1[t];
            bes[1][t * 8] = kHalfSampleSet1[t];
        }
        fscl[1][8 * kPhases] = 0;
        for (uint32_t i = 0; i < kFsclSetWords; ++i) fscl[15][i] = fscl[16][i];
        for (uint32_t i = 0; i < kBesSetWords; ++i) bes[15][i] = bes[16][i];
    }
};

const sBanks& Banks() {
    static const sBanks banks;
    return banks;
}

}  // namespace

int8_t SetForRatio(uint32_t ratio) {
    if (ratio == 0x10000) return 0;
    const double r = fmax(1.0, ratio / 65536.0);
    const double set = ceil(10.0 * r) - 9.0;
    return static_cast<int8_t>(set < 1 ? 1 : set > 31 ? 31 : set);
}

int8_t Set4TapForRatio(uint32_t ratio) {
    static constexpr uint32_t kUpTo[] = {67535,  69501,  74744,  87196,  109478, 116556,
                                         120160, 123503, 131105, 183534, 235962};
    if (ratio < 0x10000) return 0;
    if (ratio == 0x10000) return 1;
    int8_t set = 2;
    for (uint32_t limit : kUpTo) {
        if (ratio <= limit) return set;
        ++set;
    }
    return 13;
}

const int16_t* BesSet(uint32_t set) { return set < kBesSets ? Banks().bes[set] : nullptr; }
const int16_t* Bes4TapSet(uint32_t set) { return set < kBes4TapSets ? Banks().bes4[set] : nullptr; }
const int16_t* FsclSet(uint32_t set) { return set < kFsclSets ? Banks().fscl[set] : nullptr; }
void BuildBanks() { Banks(); }

}  // namespace scalertaps

const int16_t* AlgoMisc::GetBESCoeffs(uint32_t ratio, int8_t& set) {
    set = scalertaps::SetForRatio(ratio);
    return scalertaps::BesSet(static_cast<uint32_t>(set));
}

const int16_t* AlgoMisc::GetBESCoeffs4Taps(uint32_t ratio, int8_t& set) {
    set = scalertaps::Set4TapForRatio(ratio);
    return scalertaps::Bes4TapSet(static_cast<uint32_t>(set));
}

const int16_t* AlgoMisc::GetFSCLCoeffs(uint32_t ratio, int8_t& set) {
    set = scalertaps::SetForRatio(ratio);
    return scalertaps::FsclSet(static_cast<uint32_t>(set));
}
