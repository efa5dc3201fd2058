#include "camera/hardware/actuators/ois_controller_sets.h"

namespace {

// Placeholder gains: an integral drive of 20 per second (Cc = -Ki), no
// state feedback or observer correction, unit modal inputs, scalings and
// first output directions. Well below every set's resonance (loop gain
// about 0.3 there at Q 6), so each loop is stable on its plant.
constexpr float kGains[17] = {-20, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0};

constexpr sOisLoadBucket bucket(float fr1Lo, float fr1Hi, float q1Lo, float q1Hi, float fr1, float q1, float fr2 = 0,
                                float q2 = 0, float fr2Lo = 0, float fr2Hi = 0, float q2Lo = 0, float q2Hi = 0) {
    sOisLoadBucket b{};
    for (int i = 0; i < 17; ++i) b.gains[i] = kGains[i];
    b.modal[0] = fr1, b.modal[1] = fr2, b.modal[2] = q1, b.modal[3] = q2;
    const float r[8] = {fr1Lo, fr1Hi, q1Lo, q1Hi, fr2Lo, fr2Hi, q2Lo, q2Hi};
    for (int i = 0; i < 8; ++i) b.ranges[i] = r[i];
    return b;
}

// Every linear pair (0, 1): a mapped value is the measured one.
constexpr sOisLoadSet base(const char* name) {
    sOisLoadSet s{};
    s.name = name;
    s.buckets = 1;
    s.notch[0] = 230, s.notch[1] = 150, s.notch[2] = 0.7f;
    for (int i = 0; i < 12; i += 2) s.coef[i + 1] = 1;
    s.modes[1] = s.modes[2] = s.modes[5] = 1;
    return s;
}

constexpr sOisLoadSet twoMode(const char* name, bool notch) {
    sOisLoadSet s = base(name);
    s.bucket[0] = bucket(70, 80, 4, 9, 75, 6, 209.9f, 25, 193.1f, 226.7f, 17.5f, 32.5f);
    s.modes[0] = notch ? 1 : 0;
    return s;
}

constexpr sOisLoadSet oneMode(const char* name, bool notch) {
    sOisLoadSet s = base(name);
    s.bucket[0] = bucket(70, 80, 4, 9, 75, 6);
    s.modes[0] = notch ? 1 : 0;
    return s;
}

// A disturbance observer without an inner loop: its inverse filter is
// only designed with one, so these run their feedback alone.
constexpr sOisLoadSet observer(const char* name) {
    sOisLoadSet s = oneMode(name, false);
    s.dob = {true, 1, 35, 1, false, false, false};
    return s;
}

// The shaping biquads: a 2nd-order low-pass near 110 Hz (200 Hz motion)
// and near 190 Hz (800 Hz motion), unity at 0 Hz.
constexpr sOisFeedForwardParams feedForward(bool temperature) {
    sOisFeedForwardParams f{};
    f.enable = true;
    f.gain = 0.95f;
    f.rateLimitOn = true;
    f.rateLimit = 15;
    f.delay = 2;
    const float n1[3] = {0.05714836f, 0.1142967f, 0.05714836f}, d1[3] = {1, -1.043771f, 0.2723645f};
    const float n2[3] = {0.1025926f, 0.2051851f, 0.1025926f}, d2[3] = {1, -0.7187971f, 0.1291673f};
    for (int i = 0; i < 3; ++i) f.num[0][i] = n1[i], f.den[0][i] = d1[i], f.num[1][i] = n2[i], f.den[1][i] = d2[i];
    f.temperatureModel = temperature;
    f.omega = {{0, -1.008382f, 0.008782953f}, 411.2272f};
    f.halfInvQ = {{0, 0, 0}, 0.1510726f};
    f.referenceC = 30;
    f.stepC = 1;
    return f;
}

constexpr sOisLoadSet shaped(const char* name, bool temperature) {
    sOisLoadSet s = oneMode(name, false);
    s.ff = feedForward(temperature);
    return s;
}

// Mapped plants: fr1 and q1 by their linear pairs, the second mode's Q by
// the power law of its frequency.
constexpr sOisLoadSet mapped(const char* name) {
    sOisLoadSet s = twoMode(name, false);
    s.coef[0] = 1, s.coef[1] = 0.98f, s.coef[2] = 0.2f, s.coef[3] = 0.95f;
    s.coef[12] = 0.25f, s.coef[13] = 0.5f;
    s.modes[1] = 2, s.modes[2] = 3, s.modes[3] = 1, s.modes[4] = 6, s.modes[5] = 3;
    return s;
}

// An inner-loop controller with observer and feed-forward: three buckets
// by fr1, the modal frequency and Q from the inner loop's quadratics (or
// the closed plant's when it agrees with the module's measurement).
constexpr sOisLoadSet innerLoop(const char* name, float shift) {
    sOisLoadSet s = base(name);
    s.buckets = 3;
    s.bucket[0] = bucket(52 + shift, 59 + shift, -1, 5, 59.76516f + shift, 1.161159f);
    s.bucket[1] = bucket(59 + shift, 64 + shift, -1, 5, 67.98562f + shift, 1.071481f);
    s.bucket[2] = bucket(64 + shift, 71 + shift, -1, 5, 74.04559f + shift, 1.014114f);
    s.modes[1] = s.modes[2] = s.modes[5] = 0;
    s.modes[6] = s.modes[7] = 2;
    s.coef[14] = 5.3331f, s.coef[15] = 0.8087f, s.coef[16] = 0.0031f;
    s.coef[17] = 1;
    s.inner.enable = 1, s.inner.gain = 3.774f, s.inner.pole = -0.5095f;
    s.dob = {true, 1, 35, 1, true, true, false};
    s.ff = feedForward(true);
    return s;
}

constexpr sOisLoadSet kSets[kOisLoadSets] = {
    twoMode("OIS_Set0_twoMode", false),
    oneMode("OIS_Set1_oneMode", false),
    oneMode("OIS_Set2_oneModeNotch", true),
    twoMode("OIS_Set3_twoModeNotch", true),
    {},
    {},
    {},
    {},
    {},
    {},
    observer("OIS_Set10_observer"),
    observer("OIS_Set11_observer"),
    {},
    {},
    shaped("OIS_Set14_feedForward", false),
    shaped("OIS_Set15_feedForward", false),
    {},
    {},
    mapped("OIS_Set18_mapped"),
    mapped("OIS_Set19_mapped"),
    shaped("OIS_Set20_feedForwardTemp", true),
    shaped("OIS_Set21_feedForwardTemp", true),
    innerLoop("OIS_Set22_innerLoop", -2),
    innerLoop("OIS_Set23_innerLoop", -1),
    innerLoop("OIS_Set24_innerLoop", 0),
    innerLoop("OIS_Set25_innerLoop", 1),
    innerLoop("OIS_Set26_innerLoop", 2),
    innerLoop("OIS_Set27_innerLoop", 3),
    {},
    {},
    {},
    {},
    {},
};

// The chip's own controller coefficients are the maker's: placeholder
// words, each set's own, with the chip's default control word last.
struct sRegisterSet {
    uint16_t words[kOisOnChipRegisters];
};

constexpr sRegisterSet registers(uint16_t seed) {
    sRegisterSet r{};
    for (uint32_t i = 0; i + 1 < kOisOnChipRegisters; ++i) r.words[i] = static_cast<uint16_t>(seed + 0x0101 * i);
    r.words[kOisOnChipRegisters - 1] = 0x0018;
    return r;
}

constexpr sRegisterSet kOnChip[kOisOnChipSets] = {registers(0x1000), registers(0x2000), registers(0x3000),
                                                  registers(0x4000)};
constexpr const char* kOnChipNames[kOisOnChipSets] = {"VSK_AR_C4", "VSK_WI_C4", "VSK_QC_C53c", "VSK_DB_C4a"};

}  // namespace

const sOisLoadSet& OisLoadSet(uint32_t id) {
    static constexpr sOisLoadSet kEmpty{"OIS_Empty", 1, {}, {}, {}, {}, {}, {}, {}};
    if (id >= kOisLoadSets || !kSets[id].name) return kEmpty;
    return kSets[id];
}

const uint16_t* OisOnChipRegisters(uint32_t kind, const char** name) {
    if (kind >= kOisOnChipSets) return nullptr;
    if (name) *name = kOnChipNames[kind];
    return kOnChip[kind].words;
}
