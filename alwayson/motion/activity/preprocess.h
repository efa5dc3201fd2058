// The classifiers' sample views (plain code): the 2:1 half-band decimator
// that turns 100 Hz accelerometer axes into 50 Hz ones, and the magnitude
// spectra of 256 samples (plain, or Hamming-windowed) that the spectrum
// listeners take. Spectrum element k (1..127) is |X(k)| / 32 of the real
// FFT; element 0 is 0.
#pragma once
#include <stddef.h>

inline constexpr size_t kMtqSpectrumInputs = 256, kMtqSpectrumBins = 128;
inline constexpr size_t kMtqHalfBandTaps = 41, kMtqHalfBandCentre = 20;
inline constexpr size_t kMtqBatch = 32;
// The taps from the centre outwards (c[k] is k samples from it).
extern const float kMtqHalfBand[21];

// The filtered value centred on input n - 20, from x[n - 40 .. n] (n >= 40).
float mtq_halfband(const float* x, size_t n);
// The newest batch of 32 of `count` inputs (count >= 32) decimated into 16
// outputs, one per even index; inputs before index 40 pass unfiltered.
void mtq_decimate_batch(const float* x, size_t count, float out[kMtqBatch / 2]);

// `samples` in time order, `count` of them (at most 256, the rest zero).
void mtq_spectrum(const float* samples, size_t count, float out[kMtqSpectrumBins]);
void mtq_windowed_spectrum(const float* samples, size_t count, float out[kMtqSpectrumBins]);
