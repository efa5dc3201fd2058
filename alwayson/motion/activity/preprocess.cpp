/*
 * Prepares accelerometer samples for analysis: a half-band filter halves the rate of the newest
 * batch, and a real FFT gives magnitude spectra, plain or windowed. The functions keep no state,
 * so the caller passes the filter's history in with the samples.
 */
#include "alwayson/motion/activity/preprocess.h"

#include <math.h>
#include <string.h>

#include "alwayson/hub/dsp/vector_kernels.h"

// Centre tap first, then one side of the symmetric filter. Counting the side twice, the taps sum
// to about 0.9995, so a steady level passes nearly unchanged.
const float kMtqHalfBand[21] = {0.5f,       0.31654f,    0,         -0.10088f,  0,          0.05526f,    0,
                                -0.034322f, 0,           0.022012f, 0,          -0.013983f, 0,           0.0085521f,
                                0,          -0.0048923f, 0,         0.0025077f, 0,          -0.0010509f, 0};

namespace {
constexpr float kSpectrumScale = 1.0f / 32.0f;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

// Reads x[n] and the 2 * kMtqHalfBandCentre samples before it, so n must be at least that large.
// The output is centred kMtqHalfBandCentre samples before n.
float mtq_halfband(const float* x, size_t n) {
    float y = kMtqHalfBand[0] * x[n - kMtqHalfBandCentre];
    for (size_t j = 0; j < kMtqHalfBandCentre; ++j)
        y += kMtqHalfBand[kMtqHalfBandCentre - j] * (x[n - 2 * kMtqHalfBandCentre + j] + x[n - j]);
    return y;
}

void mtq_decimate_batch(const float* x, size_t count, float out[kMtqBatch / 2]) {
    size_t written = 0;
    // count must be at least kMtqBatch, or the unsigned start index wraps.
    for (size_t n = count - kMtqBatch; n < count; ++n) {
        if (n % 2) continue;
        // Without enough history the raw sample is passed through.
        out[written++] = n < 2 * kMtqHalfBandCentre ? x[n] : mtq_halfband(x, n);
    }
}

void mtq_spectrum(const float* samples, size_t count, float out[kMtqSpectrumBins]) {
    float in[kMtqSpectrumInputs] = {};
    float packed[kMtqSpectrumInputs];
    memcpy(in, samples, (count < kMtqSpectrumInputs ? count : kMtqSpectrumInputs) * sizeof(float));
    rfft128(in, packed);
    // The constant part is dropped, so a steady offset does not show in bin 0.
    out[0] = 0;
    for (size_t k = 1; k < kMtqSpectrumBins; ++k) {
        float re = packed[2 * k], im = packed[2 * k + 1];
        out[k] = sqrtf(re * re + im * im) * kSpectrumScale;
    }
}

void mtq_windowed_spectrum(const float* samples, size_t count, float out[kMtqSpectrumBins]) {
    float in[kMtqSpectrumInputs] = {};
    memcpy(in, samples, (count < kMtqSpectrumInputs ? count : kMtqSpectrumInputs) * sizeof(float));
    for (size_t i = 0; i < kMtqSpectrumInputs / 2; ++i) {
        // A Hamming window, 0.08 at both ends. It spans the full padded length, even when count is
        // shorter.
        float w = static_cast<float>(0.54 - 0.46 * cos(kTwoPi * double(i) / double(kMtqSpectrumInputs - 1)));
        in[i] *= w;
        in[kMtqSpectrumInputs - 1 - i] *= w;
    }
    mtq_spectrum(in, kMtqSpectrumInputs, out);
}
