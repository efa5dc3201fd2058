// The detector's build checks every part of the blob it is given, and the
// layers and the decision hold to their definitions.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>

#include "alwayson/audio/voicetrigger/nde_detector.h"
#include "alwayson/audio/voicetrigger/tests/nde_blob_builder.h"

namespace {

using nde_test::BlobSpec;
using nde_test::floats;
using nde_test::LayerSpec;

// Layers point into this buffer, so a detector is usable only until the next builds call
// overwrites it.
alignas(16) uint8_t g_buffer[40960];

bool builds(const BlobSpec& spec, nde::Detector& detector) {
    std::vector<uint8_t> blob = spec.build();
    // A blob too large for the buffer also returns false, which looks the same as a refusal. Cases
    // that expect a refusal must stay below 40960 bytes to exercise the detector's own check.
    if (blob.size() > sizeof g_buffer) return false;
    memcpy(g_buffer, blob.data(), blob.size());
    nde::Container c;
    return nde::Container::parse(g_buffer, blob.size(), c) && detector.build(g_buffer, blob.size(), c);
}

bool builds(const BlobSpec& spec) {
    // The same detector is rebuilt for each spec, so every build also runs over whatever the
    // previous one left behind.
    static nde::Detector detector;
    return builds(spec, detector);
}

TEST(DetectorBuild, RefusesWhatTheBlobDoesNotHold) {
    // The unchanged spec has to build, or the refusals below would prove nothing about their one
    // change.
    ASSERT_TRUE(builds(BlobSpec{}));
    // Window lengths are in 100 ns units: at 16000 Hz, 160000 is 16 ms or 256 samples, and 320625
    // is 513 samples, one more than the 512-point transform takes.
    struct Case {
        const char* what;
        std::function<void(BlobSpec&)> change;
    } cases[] = {
        {"a window of 256 samples", [](BlobSpec& s) { s.windowLength = 160000.0f; }},
        {"a window of 513 samples", [](BlobSpec& s) { s.windowLength = 320625.0f; }},
        {"byte 46 set", [](BlobSpec& s) { s.byte46 = 1; }},
        {"delta features asked for", [](BlobSpec& s) { s.byte56 = 1; }},
        {"an unknown layer kind", [](BlobSpec& s) { s.layers[0].kind = 5; }},
        {"dense data 4 bytes short",
         [](BlobSpec& s) {
             // 13 x 13 weights and 13 biases need 728 bytes; 724 are given.
             s.layers[0] = {10, 13, std::vector<uint8_t>(4 * (13 * 13 + 13) - 4)};
         }},
        {"an 8-bit layer without its scale",
         [](BlobSpec& s) {
             // 13 inputs pad to rows of 16, so rows and biases fill 260 bytes and the scale would
             // need 4 more.
             s.layers[0] = {12, 13, std::vector<uint8_t>(13 * 16 + 13 * 4)};
         }},
        {"an element-wise layer changing the size", [](BlobSpec& s) { s.layers[0].out = 12; }},
        {"a layer wider than the stack scratch",
         [](BlobSpec& s) {
             // The data is complete for 300 outputs, so only the width, above kMaxDim, is wrong.
             // At 16800 bytes it still leaves the blob within g_buffer.
             s.layers = {{10, 300, std::vector<uint8_t>(4 * (300 * 13 + 300))}, {21, 2, {}}};
         }},
        {"the input dimension is not the feature count", [](BlobSpec& s) { s.inputDim = 12; }},
        {"a select without its closing pair",
         [](BlobSpec& s) {
             // Four bytes are half a pair, so the walk runs out of data before it can read a
             // count.
             s.layers = {{18, 2, floats({0.0f})}, {21, 2, {}}};
         }},
        {"a keyword output beyond the network's", [](BlobSpec& s) { s.models[0][0].first = 2; }},
        {"a keyword model beyond the section", [](BlobSpec& s) { s.keywordModel = 2; }},
        {"a filler model beyond the section", [](BlobSpec& s) { s.fillerModel = 5; }},
        {"a state duration below one step", [](BlobSpec& s) { s.models[0][0].second = 0.5f; }},
        {"a work area that runs out", [](BlobSpec& s) { s.workBytes = 4096; }},
        {"a rate of 0", [](BlobSpec& s) { s.rate = 0; }},
    };
    for (Case& c : cases) {
        BlobSpec spec;
        c.change(spec);
        EXPECT_FALSE(builds(spec)) << c.what;
    }
}

TEST(DetectorBuild, ContainerHeaderIsCheckedBeforeAnyPart) {
    std::vector<uint8_t> blob = BlobSpec{}.build();
    nde::Container c;
    EXPECT_TRUE(nde::Container::parse(blob.data(), blob.size(), c));
    // One byte less than the 48-byte header.
    EXPECT_FALSE(nde::Container::parse(blob.data(), 47, c));
    // Overwrites one header word in a copy of the good blob and returns true when parse refuses
    // it.
    auto broken = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = blob;
        nde_test::set32(b, at, value);
        return !nde::Container::parse(b.data(), b.size(), c);
    };
    EXPECT_TRUE(broken(0, 0x12345678));   // magic
    EXPECT_TRUE(broken(8, 1));            // version
    EXPECT_TRUE(broken(16, 0));           // front end before the decision block
    EXPECT_TRUE(broken(28, 0x7FFFFFFF));  // network runs past the keyword models
    EXPECT_TRUE(broken(44, 0xFFFFFFF0));  // work area beyond the blob
    // Adding the 16384-byte work size to this offset passes 2^32; a 32-bit sum would come out as
    // 0x3F00, which lies inside the blob.
    EXPECT_TRUE(broken(40, 0xFFFFFF00));
}

// 25 ms and 10 ms at 16000 Hz give 400 and 160 samples; 12 cepstra and C0 give 13 features.
TEST(DetectorBuild, DefaultFrontEndGeometry) {
    nde::Detector d;
    ASSERT_TRUE(builds(BlobSpec{}, d));
    EXPECT_EQ(d.frontEnd().window(), 400u);
    EXPECT_EQ(d.frontEnd().hop(), 160u);
    EXPECT_EQ(d.frontEnd().chunk(), 160u);
    EXPECT_EQ(d.frontEnd().features(), 13u);
}

TEST(DetectorLayers, DenseReadsWeightsThenBiases) {
    BlobSpec spec;
    spec.inputDim = 13;
    std::vector<uint8_t> select;
    // Takes 2 values from index 0, then the closing pair. This narrows the 13 features to the 2
    // inputs the dense layer is meant to have.
    for (uint32_t v : {0u, 2u, 0u, 0u}) nde_test::put32(select, v);
    // Three rows of two weights, then three biases.
    spec.layers = {{18, 2, select}, {10, 3, floats({1, 2, 3, 4, 5, 6, 0.5f, -1, 2})}};
    spec.models = {{{0, 10.0f}}, {{1, 2.0f}}};
    nde::Detector d;
    ASSERT_TRUE(builds(spec, d));
    float x[2] = {1.0f, -1.0f}, y[3];
    // Runs the dense layer alone, so x is its input and the select is bypassed.
    d.network().forwardLayer(1, x, y);
    EXPECT_FLOAT_EQ(y[0], 1 - 2 + 0.5f);
    EXPECT_FLOAT_EQ(y[1], 3 - 4 - 1);
    EXPECT_FLOAT_EQ(y[2], 5 - 6 + 2);
}

TEST(DetectorLayers, EightBitRowsArePaddedAndInputsQuantised) {
    // I = 17: rows of 32 bytes; weights 1 at inputs 0 and 16 of row 0.
    BlobSpec spec;
    std::vector<uint8_t> select;
    // 13 values from index 0 and 4 more from index 0 make 17 inputs; ranges may overlap, which is
    // how a select can widen its input.
    for (uint32_t v : {0u, 13u, 0u, 4u, 0u, 0u}) nde_test::put32(select, v);
    std::vector<uint8_t> q(2 * 32 + 2 * 4, 0);
    q[0] = 1;
    q[16] = 1;
    q[32 + 1] = 0xFF;  // -1
    // The biases begin after two rows of 32 bytes, so this is row 0's.
    nde_test::set32(q, 64, 10);
    std::vector<uint8_t> scale = floats({255.0f});
    q.insert(q.end(), scale.begin(), scale.end());
    spec.layers = {{18, 17, select}, {12, 2, q}};
    nde::Detector d;
    ASSERT_TRUE(builds(spec, d));
    // 1.0 quantises to 255 and 0.2 to 51. Input 16 is the first in the second 16 bytes of a row,
    // so row 0 comes out right only if the whole padded row is summed.
    float x[17] = {1.0f, 0.2f};
    x[16] = 0.2f;
    float y[2];
    d.network().forwardLayer(1, x, y);
    EXPECT_FLOAT_EQ(y[0], 255 + 51 + 10);  // scale 255 / 255
    EXPECT_FLOAT_EQ(y[1], -51);
}

TEST(DetectorLayers, LogSoftmaxOfEqualInputs) {
    float x[4] = {2, 2, 2, 2}, y[4];
    nde::logSoftmax(x, y, 4);
    for (float v : y) EXPECT_NEAR(v, -logf(4), 1e-6);
}

// Scores fed straight to the decoder: output 0 the keyword, 1 the filler.
struct DecoderRun {
    nde::KeywordDecoder dec;
    explicit DecoderRun(float refractory) {
        BlobSpec spec;
        spec.refractory = refractory;
        static nde::Detector d;
        EXPECT_TRUE(builds(spec, d));
        // The decoder is copied out so that call can feed it chosen scores without running the
        // front end or the network.
        dec = d.decoder();
    }
    // Plays one audio call of the given number of frames: a step only when one is due, frameDone
    // for every frame, and a single decision at the end.
    bool call(float keyword, float filler, uint32_t frames) {
        float o[2] = {keyword, filler};
        for (uint32_t i = 0; i < frames; i++) {
            if (dec.due()) dec.step(o);
            dec.frameDone();
        }
        return dec.decide(frames);
    }
};

TEST(DetectorDecision, RefractoryPeriodHoldsOffRepeats) {
    // 2 seconds at 100 frames per second (a hop of 160 samples at 16000 Hz) is the count of 200
    // expected below.
    DecoderRun held(2.0f);
    EXPECT_FALSE(held.call(-8, 0, 20));
    EXPECT_TRUE(held.call(0, -8, 20));
    EXPECT_FALSE(held.call(0, -8, 2));  // re-arms, does not trigger
    EXPECT_EQ(held.dec.refractory(), 200);
    EXPECT_FALSE(held.call(0, -8, 0));  // a call without vectors changes nothing
    EXPECT_EQ(held.dec.refractory(), 200);

    // With a negative period the same strong scores trigger on two calls in a row.
    DecoderRun free(-1.0f);
    EXPECT_TRUE(free.call(0, -8, 20));
    EXPECT_TRUE(free.call(0, -8, 2));
}

}  // namespace
