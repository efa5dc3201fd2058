#include "camera/foundation/services/noise_model.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/log/logger.h"

CNoiseModel* CNoiseModel::instance = nullptr;

const uint16_t CNoiseModel::kGrid[kLevels] = {0,   2,   4,   6,   8,   10,  12,  14,  16,  20,  24,
                                              28,  32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                              192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1023};

namespace {

constexpr uint32_t kUnity = 256, kSteps = sNoiseModelSlot::kSteps, kLevels = CNoiseModel::kLevels;
constexpr uint32_t kStepGain[kSteps] = {256, 512, 1024, 2048, 4096};
constexpr double kScale = 4194304.0;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// The model's reals: conversion gain g, and the gain-dependent (s1) and
// gain-independent (s2) read noise from A and B. A tuning whose A and B
// would take the root of a negative number gives 0 for that term.
struct Model {
    double g, s1, s2;
};
Model reals(const sSensorNoiseModel& m) {
    const double g = m.words[1] / 65536.0, a = m.words[2] / 65536.0, b = m.words[3] / 65536.0;
    const double k64 = static_cast<double>(1.0158731f), k1 = static_cast<double>(0.015873017f);
    return {g, std::sqrt(std::max(0.0, a * a * k64 - b * b * k1)), std::sqrt(std::max(0.0, b * b * k64 - a * a * k64))};
}

uint64_t toU64(double v) { return v <= 0.0 ? 0 : v >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(v); }

// The deviation at gain k (a real) and level l.
uint64_t deviation(const Model& m, double k, double l) {
    const double inv = m.g > 0.0 ? 1.0 / m.g : 0.0;
    return toU64(std::floor(m.g * kScale * std::sqrt(m.s2 * m.s2 + k * k * m.s1 * m.s1 + k * l * inv) + 0.5));
}

void tables(const sSensorNoiseModel& model, uint64_t (*out)[kLevels]) {
    const Model m = reals(model);
    for (uint32_t s = 0; s < kSteps; ++s)
        for (uint32_t i = 0; i < kLevels; ++i) out[s][i] = deviation(m, kStepGain[s] / 256.0, CNoiseModel::kGrid[i]);
}

// The post gain a (8.8) on a table: the level-0 deviation scaled, the rest
// of each deviation by the root of a. A post gain of 0 (none, as the
// direct path takes it) or of 1.0 leaves the table as it is.
void postGain(uint64_t* s, uint32_t a) {
    if (a == 0 || a == kUnity) return;
    const float s0 = static_cast<float>(s[0]) / 65536.0f;
    const float f = static_cast<float>(a) * 256.0f;
    for (uint32_t i = kLevels; i-- > 0;) {
        const float si = static_cast<float>(s[i]) / 65536.0f;
        const float r = i ? s0 * s0 + (si * si - s0 * s0) * 256.0f / static_cast<float>(a) : s0 * s0;
        s[i] = toU64(static_cast<double>(f * std::sqrt(std::max(0.0f, r))));
    }
}

// The precomputed tables at gain G: the step's table, or between the two
// steps around it.
void interpolated(const uint64_t (*t)[kLevels], uint32_t G, uint64_t* s) {
    if (G <= kStepGain[0] || G >= kStepGain[kSteps - 1]) {
        memcpy(s, t[G <= kStepGain[0] ? 0 : kSteps - 1], sizeof(uint64_t) * kLevels);
        return;
    }
    uint32_t h = 1;
    while (G > kStepGain[h]) ++h;
    const uint64_t gl = kStepGain[h - 1], gh = kStepGain[h];
    for (uint32_t i = 0; i < kLevels; ++i) s[i] = (t[h][i] * (G - gl) + t[h - 1][i] * (gh - G)) / (gh - gl);
}

// The post gain already in the gain: each deviation's square scaled by K
// (16.16), the level-0 part of the scale added once.
void inGain(uint64_t* s, uint32_t G) {
    const uint64_t K = G <= 4096 ? 65536 : 16ull * G;
    uint64_t w[kLevels];
    for (uint32_t i = 0; i < kLevels; ++i) w[i] = (((s[i] * s[i]) >> 16) * K + 32768) >> 16;
    const uint64_t base = (w[0] * (K - 65536)) >> 16;
    for (uint32_t i = 0; i < kLevels; ++i) s[i] = toU64(std::floor(std::sqrt((w[i] + base) / 65536.0) * 65536.0));
}

uint32_t saturate(int64_t v) { return v < 0 || v > int64_t{kAllOnes} ? kAllOnes : static_cast<uint32_t>(v); }

struct Point {
    int64_t level, value;
};

// The value at x on the line through a and b (a's value when they meet).
int64_t line(const Point& a, const Point& b, int64_t x) {
    if (b.level == a.level) return a.value;
    return a.value + (b.value - a.value) * (x - a.level) / (b.level - a.level);
}

int64_t across(const Point* p, uint32_t n, int64_t x) {
    if (n == 1) return p[0].value;
    if (x <= p[0].level) return line(p[0], p[1], x);
    if (x >= p[n - 1].level) return line(p[n - 2], p[n - 1], x);
    uint32_t j = 1;
    while (p[j].level < x) ++j;
    return line(p[j - 1], p[j], x);
}

}  // namespace

CNoiseModel::CNoiseModel(const char* name, CObject* parent, uint32_t) : CObject(name, parent) {
    for (sNoiseModelSlot& s : mSlots) s.sensorId = kAllOnes;
    instance = this;
}

CNoiseModel::~CNoiseModel() {
    if (instance == this) instance = nullptr;
}

void CNoiseModel::SensorNoiseModelSet(uint8_t slot, uint32_t sensorId, const sSensorNoiseModel* m, uint32_t mode,
                                      bool second) {
    if (slot >= kSlots || !m) return;
    sNoiseModelSlot& s = mSlots[slot];
    s.sensorId = sensorId;
    CSensorTuningParam* t = CTuningParamService::instance ? CTuningParamService::instance->ChannelParam(slot) : nullptr;
    s.nonMonotonic = t && t->NoiseModelNonMonotonicGet() ? 1 : 0;
    if (second) {
        s.model[1] = *m;
        tables(*m, s.model2);
    } else {
        s.model[0] = *m;
        tables(*m, s.model1);
        if (mode == 0) memcpy(s.current, s.model1, sizeof s.current);
    }
    // The key names only the request: a table of the old model must go.
    s.cacheValid = 0;
}

void CNoiseModel::Compute(const sNoiseModelSlot& s, const sRequest& q, uint64_t* table) const {
    const bool b1 = q.b[0], b2 = q.b[1], b4 = q.b[3];
    const uint32_t u2 = q.u[1], u3 = q.u[2], u5 = q.u[4];
    if (u5 == kUnity && b4) {
        const uint32_t G = b1 ? ((u2 * u3) >> 8) & 0xFFFF : u2;
        interpolated(b2 ? s.model2 : s.current, G, table);
        if (b1) inGain(table, G);
        else postGain(table, u2 <= 4096 ? u3 : ((u2 * u3) >> 12) & 0xFFFF);
        return;
    }
    const Model m = reals(s.model[b2 ? 1 : 0]);
    for (uint32_t i = 0; i < kLevels; ++i) table[i] = deviation(m, u2 / 256.0, kGrid[i]);
    postGain(table, u3);
}

// The digital gain u5 moves every point to a lower level and deviation;
// the lowest points, now past the grid's start, are dropped and the grid
// read again from the rest (with a second, flatter curve at the top for
// a non-monotonic sensor).
void CNoiseModel::Fold(const sNoiseModelSlot& s, const uint64_t* table, uint16_t u5, uint32_t* out) const {
    Point folded[kLevels], list[2 * kLevels];
    // At least two points stay to draw a line through.
    const uint32_t t = std::min<uint32_t>(((u5 >> 2) + 128) >> 8, kLevels - 2), m = kLevels - t;
    for (uint32_t i = t; i < kLevels; ++i)
        folded[i - t] = {int64_t{kGrid[i]} * kUnity / u5,
                         static_cast<int64_t>(std::min<uint64_t>(table[i] * kUnity / u5, INT64_MAX / 4))};
    uint32_t n = 0;
    if (s.nonMonotonic) {
        const int64_t below = folded[std::max<uint32_t>(m, 5) - 5].level,
                      above = folded[std::max<uint32_t>(m, 2) - 2].level;
        for (uint32_t i = 0; i < m; ++i)
            if (folded[i].level < below) list[n++] = folded[i];
        const double s0 = table[0] / 65536.0;
        for (uint32_t i = 0; i < kLevels; ++i) {
            const double si = table[i] / 65536.0;
            const double r = i ? s0 * s0 + (si * si - s0 * s0) * 0.5 : s0 * s0;
            if (kGrid[i] > above)
                list[n++] = {kGrid[i], static_cast<int64_t>(toU64(std::sqrt(std::max(0.0, r)) * 131072.0))};
        }
    }
    if (n < 2) {
        memcpy(list, folded, sizeof(Point) * m);
        n = m;
    }
    for (uint32_t j = 0; j < kLevels; ++j) out[j] = saturate(across(list, n, kGrid[j]));
}

int CNoiseModel::GetStdTable(uint8_t slot, const sRequest& q, const uint16_t* levels, uint8_t n, uint32_t* out,
                             bool force) {
    if (slot >= kSlots || !out || (!levels && (n != kLevels || force))) return -1;
    sNoiseModelSlot& s = mSlots[slot];
    bool custom = n != kLevels || force;
    for (uint32_t i = 0; levels && !custom && i < kLevels; ++i) custom = levels[i] != kGrid[i];
    bool hit = s.cacheValid;
    for (uint32_t k = 0; hit && k < sNoiseModelSlot::kKeys; ++k)
        hit = s.keyFlags[k] == q.b[k] && s.keyValues[k] == q.u[k];
    if (!hit) {
        for (uint32_t k = 0; k < sNoiseModelSlot::kKeys; ++k) s.keyFlags[k] = q.b[k], s.keyValues[k] = q.u[k];
        uint64_t table[kLevels];
        Compute(s, q, table);
        if (q.b[0] || q.u[4] <= kUnity) {
            for (uint32_t i = 0; i < kLevels; ++i)
                s.cached[i] = static_cast<uint32_t>(std::min<uint64_t>(table[i], kAllOnes));
        } else {
            Fold(s, table, q.u[4], s.cached);
        }
        s.cacheValid = 1;
    }
    if (!custom) {
        memcpy(out, s.cached, sizeof s.cached);
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = levels[i];
        if (v == 0 || v >= 1023) {
            out[i] = s.cached[v ? kLevels - 1 : 0];
            continue;
        }
        uint32_t j = 1;
        while (kGrid[j] < v) ++j;
        const uint64_t lo = kGrid[j - 1], hi = kGrid[j];
        out[i] = static_cast<uint32_t>((uint64_t{s.cached[j - 1]} * (hi - v) + uint64_t{s.cached[j]} * (v - lo)) /
                                       (hi - lo));
    }
    return 0;
}

int CNoiseModel::GetStdTableByID(uint32_t sensorId, const sRequest& q, const uint16_t* levels, uint8_t n, uint32_t* out,
                                 bool force) {
    uint8_t slot = 0;
    while (slot < kSlots && mSlots[slot].sensorId != sensorId) ++slot;
    if (slot == kSlots) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Error("", "CNoiseModel", 639,
                           "No matched sensor found for ID=%#x! Choose the default sensorID=%#x", sensorId,
                           mSlots[0].sensorId);
        slot = 0;
    }
    return GetStdTable(slot, q, levels, n, out, force);
}

int CNoiseModel::GetStdTableByID(uint32_t sensorId, uint32_t, uint32_t gain, const uint16_t* levels, uint32_t count,
                                 uint32_t* out) const {
    for (const sNoiseModelSlot& s : mSlots)
        if (s.sensorId == sensorId) {
            computeNoiseModelCurve(&s.model[0], gain, 0, levels, count, out);
            return 0;
        }
    return -1;
}
