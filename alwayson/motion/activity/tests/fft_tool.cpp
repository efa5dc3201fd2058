// The decimator and the spectra for the host's checks: reads floats from
// standard input and prints the results, one value a line.
//   fft_tool plain|windowed    256 samples -> 128 bins
//   fft_tool halfband          N samples -> the filtered value at every n >= 40
//   fft_tool decimate          N samples (N >= 32, even) -> the last batch's 16 outputs
#include <cstdio>
#include <cstring>
#include <vector>

#include "alwayson/motion/activity/preprocess.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::vector<float> x;
    float v;
    while (std::scanf("%f", &v) == 1) x.push_back(v);
    std::vector<float> out;
    if (!strcmp(argv[1], "plain") || !strcmp(argv[1], "windowed")) {
        float bins[kMtqSpectrumBins];
        if (!strcmp(argv[1], "plain")) mtq_spectrum(x.data(), x.size(), bins);
        else mtq_windowed_spectrum(x.data(), x.size(), bins);
        out.assign(bins, bins + kMtqSpectrumBins);
    } else if (!strcmp(argv[1], "halfband")) {
        for (size_t n = 40; n < x.size(); ++n) out.push_back(mtq_halfband(x.data(), n));
    } else if (!strcmp(argv[1], "decimate")) {
        if (x.size() < kMtqBatch) return 2;
        float d[kMtqBatch / 2];
        mtq_decimate_batch(x.data(), x.size(), d);
        out.assign(d, d + kMtqBatch / 2);
    } else {
        return 2;
    }
    for (float f : out) std::printf("%.9g\n", f);
    return 0;
}
