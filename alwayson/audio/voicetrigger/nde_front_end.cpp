#include "alwayson/audio/voicetrigger/nde_front_end.h"

#include <math.h>
#include <string.h>

#include "alwayson/hub/dsp/vector_kernels.h"

namespace nde {
namespace {

constexpr double kMaxPosition = 1.0e6;  // filter positions beyond this are not a bank

double mel(double hz) { return 2595.0 * log10(1.0 + hz / 700.0); }

bool finite(float v) { return isfinite(v) != 0; }

}  // namespace

FrontEndParams FrontEndParams::parse(const uint8_t* b) {
    FrontEndParams p;
    p.frameShift = readF32(b + 0);
    p.windowLength = readF32(b + 4);
    p.preEmphasis = readF32(b + 8);
    p.subtractMean = b[12];
    p.hamming = b[13];
    p.filterBankOut = b[14];
    p.usePower = b[15];
    p.channels = readU32(b + 16);
    p.lowHz = readF32(b + 20);
    p.highHz = readF32(b + 24);
    p.warp = readF32(b + 28);
    p.minHalfWidthHz = readF32(b + 32);
    p.cepstra = readU32(b + 36);
    p.lifter = readU32(b + 40);
    p.addC0 = b[44];
    p.c0First = b[45];
    p.mustBeZero = b[46];
    p.floorA = readF32(b + 48);
    p.floorB = readF32(b + 52);
    p.deltas = b[56];
    return p;
}

bool FrontEnd::build(const FrontEndParams& params, uint32_t rate, WorkArea& area) {
    params_ = params;
    const FrontEndParams& p = params_;
    if (p.mustBeZero != 0 || p.deltas != 0) return false;
    const float values[] = {p.frameShift, p.windowLength,   p.preEmphasis, p.lowHz, p.highHz,
                            p.warp,       p.minHalfWidthHz, p.floorA,      p.floorB};
    for (float v : values)
        if (!finite(v)) return false;
    if (rate == 0 || p.channels == 0 || p.channels > kMaxChannels) return false;
    double n = double(p.windowLength) * rate / 1e7, h = double(p.frameShift) * rate / 1e7;
    // The transform is fixed at 512 points: shorter windows would need a
    // smaller one, longer ones do not fit it.
    if (!(n >= 257.0 && n < 513.0)) return false;
    window_ = uint32_t(n);
    if (!(h < double(window_) + 1.0)) return false;
    hop_ = h >= 1.0 ? uint32_t(h) : 1;
    features_ = p.filterBankOut ? p.channels : p.cepstra + (p.addC0 ? 1 : 0);
    if (features_ == 0 || features_ > kMaxFeatures) return false;
    fps_ = float(rate) / float(hop_);
    long chunk = lrintf(float(rate) / fps_);
    if (chunk < 1 || chunk > long(window_)) return false;
    chunk_ = uint32_t(chunk);
    floor_ = p.floorA * p.floorB;

    windowCoeffs_ = area.array<float>(window_);
    frame_ = area.array<float>(window_ + 1);
    fftIn_ = area.array<float>(kFftSize);
    spectrum_ = area.array<float>(kFftSize);
    logEnergies_ = area.array<float>(p.channels);
    pendingCapacity_ = window_ + 1 + chunk_;
    pending_ = area.array<int16_t>(pendingCapacity_);
    pendingCount_ = 0;
    if (!windowCoeffs_ || !frame_ || !fftIn_ || !spectrum_ || !logEnergies_ || !pending_) return false;
    for (uint32_t i = 0; i < window_; i++)
        windowCoeffs_[i] = p.hamming ? float(0.54 - 0.46 * cos(6.28318 * i / double(window_ - 1))) : 1.0f;
    return buildFilterBank(rate, area) && (p.filterBankOut || buildDct(area));
}

bool FrontEnd::buildFilterBank(uint32_t rate, WorkArea& area) {
    const FrontEndParams& p = params_;
    const uint32_t c = p.channels;
    filterStart_ = area.array<uint32_t>(c);
    filterLength_ = area.array<uint32_t>(c);
    filterWeights_ = area.array<float*>(c);
    if (!filterStart_ || !filterLength_ || !filterWeights_) return false;
    const double half = rate / 2.0;
    double melLow = p.lowHz < 0 ? 0.0 : mel(p.lowHz), melHigh;
    if (p.highHz < 0) melHigh = mel(half);
    else if (p.highHz > half + 1) melHigh = 0.0;
    else if (p.highHz > half) melHigh = mel(half);
    else melHigh = p.lowHz < p.highHz ? mel(p.highHz) : 0.0;
    const double delta = (melHigh - melLow) / (c + 1);
    const double minWidth = p.minHalfWidthHz / half * kBins;
    double positions[kMaxChannels + 2];
    for (uint32_t k = 0; k < c + 2; k++) {
        double f = (pow(10.0, (melLow + k * delta) / 2595.0) - 1.0) * 700.0;
        positions[k] = p.warp * f / half * kBins;
        if (!(fabs(positions[k]) <= kMaxPosition)) return false;
    }
    for (uint32_t j = 0; j < c; j++) {
        double left = positions[j], centre = positions[j + 1], right = positions[j + 2];
        if (centre - left < minWidth) left = centre - minWidth;
        if (right - centre < minWidth) right = centre + minWidth;
        long l = lrint(left), mid = lrint(centre), r = lrint(right);
        long s = l > 0 ? l : 0, last = r < long(kBins) - 1 ? r : long(kBins) - 1;
        uint32_t length = last >= s ? uint32_t(last - s + 1) : 0;
        filterStart_[j] = uint32_t(s < long(kBins) ? s : kBins);
        filterLength_[j] = length;
        filterWeights_[j] = area.array<float>(length ? length : 1);
        if (!filterWeights_[j]) return false;
        for (uint32_t i = 0; i < length; i++) {
            long b = s + long(i);
            bool below = centre > double(mid) ? b <= mid : b < mid;
            double num = below ? b - left : right - b, den = below ? centre - left : right - centre;
            double w = den > 0 ? num / den : 0.0;
            filterWeights_[j][i] = w > 0 ? float(w) : 0.0f;
        }
    }
    return true;
}

bool FrontEnd::buildDct(WorkArea& area) {
    const uint32_t c = params_.channels, f = features_;
    dct_ = area.array<float>(uint64_t(f) * c);
    lifterWeights_ = area.array<float>(f);
    if (!dct_ || !lifterWeights_) return false;
    const double scale = sqrt(2.0 / c);
    for (uint32_t k = 0; k < f; k++) {
        float a = 3.14159f / float(c) * float(k);
        for (uint32_t n = 0; n < c; n++) dct_[k * c + n] = float(scale * cosf(float(double(a) * (n + 0.5))));
    }
    const uint32_t lifter = params_.lifter;
    lifterWeights_[0] = float(1.4144271226587684 / sqrt(2.0));
    for (uint32_t k = 1; k < f; k++)
        lifterWeights_[k] = lifter ? float(1.0 + (lifter / 2.0) * sin(k * 3.14159 / lifter)) : 1.0f;
    return true;
}

void FrontEnd::push(const int16_t* samples, uint32_t count) {
    uint32_t room = pendingCapacity_ - pendingCount_;
    if (count > room) count = room;
    memcpy(pending_ + pendingCount_, samples, count * sizeof(int16_t));
    pendingCount_ += count;
}

bool FrontEnd::nextFrame(float* out) {
    if (pendingCount_ < window_ + 1) return false;
    float* x = frame_;
    vec_int16_to_float(pending_, 1, x, 1, window_ + 1);
    frameFromSamples(x, out);
    pendingCount_ -= hop_;
    memmove(pending_, pending_ + hop_, pendingCount_ * sizeof(int16_t));
    return true;
}

void FrontEnd::frameFromSamples(const float* x, float* out) {
    const FrontEndParams& p = params_;
    const uint32_t n = window_, c = p.channels;
    float* y = fftIn_;
    for (uint32_t i = 0; i < n; i++) y[i] = x[i + 1] - p.preEmphasis * x[i];
    float mean;
    vec_mean(y, 1, &mean, n);
    if (isnan(mean)) {
        for (uint32_t i = 0; i < n; i++)
            if (isnan(y[i])) y[i] = 0.0f;
        vec_mean(y, 1, &mean, n);
    }
    for (uint32_t i = 0; i < n; i++) y[i] = (p.subtractMean ? y[i] - mean : y[i]) * windowCoeffs_[i];
    memset(y + n, 0, (kFftSize - n) * sizeof(float));
    float* s = spectrum_;
    rfft256(y, s);
    // Packed: s[0] DC, s[1] Nyquist, then (re, im) of bins 1..255; the
    // transform gives twice the spectrum, hence the quarter below.
    const float nyquist = s[1];
    s[kFftSize / 2] = 0.0f;
    for (uint32_t k = 0; k + 1 < kBins; k++) s[k] = s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1];
    s[kBins - 1] = nyquist * nyquist;
    for (uint32_t k = 0; k < kBins; k++) {
        s[k] = s[k] * 0.25f + 1.0f;
        if (!p.usePower) s[k] = sqrtf(s[k]);
    }
    for (uint32_t j = 0; j < c; j++) {
        float e = 0.0f;
        const float* w = filterWeights_[j];
        for (uint32_t i = 0; i < filterLength_[j]; i++) e += s[filterStart_[j] + i] * w[i];
        logEnergies_[j] = logf(e + floor_);
    }
    if (p.filterBankOut) {
        memcpy(out, logEnergies_, c * sizeof(float));
        return;
    }
    for (uint32_t k = 0; k < features_; k++) {
        float sum = 0.0f;
        for (uint32_t j = 0; j < c; j++) sum += dct_[k * c + j] * logEnergies_[j];
        out[k] = lifterWeights_[k] * sum;
    }
    if (p.addC0 && !p.c0First) {
        float c0 = out[0];
        memmove(out, out + 1, (features_ - 1) * sizeof(float));
        out[features_ - 1] = c0;
    }
}

}  // namespace nde
