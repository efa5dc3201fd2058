// Runs 5.12 s windows of 100 Hz accelerometer samples (g) through the
// classifier's views as the motion state module does: 2:1 decimation in
// batches of 32, the 100 Hz plain and 50 Hz windowed spectra of the newest
// 256 samples, the 25 features, and (classify) one decision of a fresh
// class model. Input: "w" then 512 lines "x y z", per window. Output, one
// line per window: the 25 features, then the decided type code in hex
// (classify).
#include <cstdio>
#include <cstring>
#include <vector>

#include "alwayson/motion/activity/class_model.h"
#include "alwayson/motion/activity/features.h"
#include "alwayson/motion/activity/preprocess.h"

namespace {

constexpr size_t kWindow = 512, kDecimated = 256;

struct Axes {
    std::vector<float> v[3];
};

void sum4(const float* a, const float* b, const float* c, float* out) {
    for (size_t k = 0; k < kMtqSpectrumBins; ++k) out[k] = a[k] + b[k] + c[k];
}

void window(const Axes& raw, bool classify, uint64_t t) {
    Axes fifty;
    for (size_t count = kMtqBatch; count <= kWindow; count += kMtqBatch)
        for (int a = 0; a < 3; ++a) {
            float out[kMtqBatch / 2];
            mtq_decimate_batch(raw.v[a].data(), count, out);
            fifty.v[a].insert(fifty.v[a].end(), out, out + kMtqBatch / 2);
        }
    MtqClassifierFeatures features;
    float spectra[4][kMtqSpectrumBins];
    for (int a = 0; a < 3; ++a) mtq_spectrum(raw.v[a].data() + (kWindow - kDecimated), kDecimated, spectra[a]);
    sum4(spectra[0], spectra[1], spectra[2], spectra[3]);
    const float* r[3] = {raw.v[0].data() + kWindow - kDecimated, raw.v[1].data() + kWindow - kDecimated,
                         raw.v[2].data() + kWindow - kDecimated};
    features.onSpectra({100, t, r[0], r[1], r[2], kDecimated}, spectra[0], spectra[1], spectra[2], spectra[3]);
    for (int a = 0; a < 3; ++a) mtq_windowed_spectrum(fifty.v[a].data(), kDecimated, spectra[a]);
    sum4(spectra[0], spectra[1], spectra[2], spectra[3]);
    features.onSpectra({50, t, fifty.v[0].data(), fifty.v[1].data(), fifty.v[2].data(), kDecimated}, spectra[0],
                       spectra[1], spectra[2], spectra[3]);
    for (size_t i = 0; i < kMtqFeatures; ++i) std::printf("%s%.9g", i ? " " : "", features.features()[i]);
    if (classify) {
        MtqGaussianClassModel model;
        model.start(&kMtqClassModel);
        MtqClassPosterior posterior(&model);
        std::printf(" %x", posterior.decide(features.features(), t));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool classify = argc > 1 && !strcmp(argv[1], "classify");
    char tag[8];
    uint64_t t = 10000000;
    while (std::scanf(" %7s", tag) == 1) {
        if (strcmp(tag, "w")) return 2;
        Axes raw;
        for (size_t i = 0; i < kWindow; ++i) {
            float x, y, z;
            if (std::scanf("%f %f %f", &x, &y, &z) != 3) return 2;
            raw.v[0].push_back(x);
            raw.v[1].push_back(y);
            raw.v[2].push_back(z);
        }
        window(raw, classify, t += 20000000);
    }
    return 0;
}
