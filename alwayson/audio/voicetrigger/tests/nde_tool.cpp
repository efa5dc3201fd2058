// Runs the detector's stages over values read from stdin, for the numpy
// references: `features BLOB` (16-bit samples), `frames BLOB` (N + 1 raw
// values per frame, NaN allowed), `layers BLOB` (network inputs; every
// layer's output), `decode BLOB CALL` (score vectors, CALL frames a call)
// and `detect BLOB` (16-bit samples in 320-sample calls).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "alwayson/audio/voicetrigger/nde_detector.h"

namespace {

// The blob is read straight into this fixed array; a longer file is cut off at 40960 bytes, and
// the size passed on is what was really read.
alignas(16) uint8_t g_blob[40960];

std::vector<double> readValues() {
    std::vector<double> values;
    // A word holds at most 63 characters and the terminator. strtod also accepts "nan", which the
    // `frames` mode relies on.
    char word[64];
    while (scanf("%63s", word) == 1) values.push_back(strtod(word, nullptr));
    return values;
}

void print(const float* v, uint32_t n) {
    // Nine significant digits are enough to get the same float back when the text is parsed.
    for (uint32_t i = 0; i < n; i++) printf(i ? " %.9g" : "%.9g", double(v[i]));
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    FILE* f = fopen(argv[2], "rb");
    if (!f) return 2;
    size_t size = fread(g_blob, 1, sizeof g_blob, f);
    fclose(f);
    nde::Container c;
    static nde::Detector detector;
    // Parsing fills the container that build() then takes, so the order matters; failure of either
    // ends with exit code 3.
    if (!nde::Container::parse(g_blob, size, c) || !detector.build(g_blob, size, c)) {
        fprintf(stderr, "the blob does not build\n");
        return 3;
    }
    std::string mode = argv[1];
    std::vector<double> in = readValues();
    const nde::FrontEnd& fe = detector.frontEnd();
    float out[nde::kMaxDim], x[nde::kMaxDim], y[nde::kMaxDim];
    if (mode == "features" || mode == "detect") {
        std::vector<int16_t> samples(in.begin(), in.end());
        if (mode == "features") {
            nde::FrontEnd copy = fe;
            for (size_t at = 0; at < samples.size(); at += copy.chunk()) {
                // The last push takes what is left: with a chunk of 160, 400 samples go in as 160,
                // 160 and 80.
                uint32_t n = uint32_t(samples.size() - at < copy.chunk() ? samples.size() - at : copy.chunk());
                copy.push(samples.data() + at, n);
                while (copy.nextFrame(out)) print(out, copy.features());
            }
            return 0;
        }
        uint32_t state[nde::kStateWords];
        // Samples short of a full call at the end are not processed: 1000 samples give three calls
        // and leave 40.
        for (size_t at = 0; at + 320 <= samples.size(); at += 320) {
            bool hit = detector.process(samples.data() + at, 320, state);
            float best;
            // State word 3 carries the bits of a float, so it is copied bytewise, not converted
            // like an integer.
            memcpy(&best, &state[3], 4);
            printf("%d %u %u %u %.9g\n", hit ? 1 : 0, state[0], state[1], state[2], double(best));
        }
        return 0;
    }
    if (mode == "frames") {
        nde::FrontEnd copy = fe;
        std::vector<float> raw(in.begin(), in.end());
        for (size_t at = 0; at + fe.window() + 1 <= raw.size(); at += fe.window() + 1) {
            copy.frameFromSamples(raw.data() + at, out);
            print(out, fe.features());
        }
        return 0;
    }
    nde::Network& net = detector.network();
    if (mode == "layers") {
        for (size_t at = 0; at + net.inputDim() <= in.size(); at += net.inputDim()) {
            for (uint32_t i = 0; i < net.inputDim(); i++) x[i] = float(in[at + i]);
            for (uint32_t l = 0; l < net.layerCount(); l++) {
                net.forwardLayer(l, x, y);
                print(y, net.layer(l).out);
                // Each layer's output becomes the input of the next one.
                memcpy(x, y, sizeof y);
            }
        }
        return 0;
    }
    if (mode == "decode" && argc > 3) {
        nde::KeywordDecoder dec = detector.decoder();
        // A CALL that atoi turns into 0 prints nothing, because inCall is raised before it is
        // compared.
        uint32_t perCall = uint32_t(atoi(argv[3])), dim = net.outputDim(), inCall = 0;
        for (size_t at = 0; at + dim <= in.size(); at += dim) {
            for (uint32_t i = 0; i < dim; i++) x[i] = float(in[at + i]);
            // The decoder scores a vector when it is due, but every frame is reported as done.
            if (dec.due()) dec.step(x);
            dec.frameDone();
            if (++inCall == perCall) {
                // Read ahead of decide(), so the printed values are the ones the decision started
                // from.
                float best = dec.best();
                long long end = dec.bestEnd(), duration = dec.bestDuration();
                bool hit = dec.decide(inCall);
                printf("%d %.9g %lld %lld\n", hit ? 1 : 0, double(best), end, duration);
                inCall = 0;
            }
        }
        return 0;
    }
    // An unknown mode, or `decode` without CALL, ends like a missing argument.
    return 2;
}
