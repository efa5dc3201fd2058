#include <gtest/gtest.h>

#include <vector>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_gru.h"
#include "gru_vectors.inc"

namespace {

FwDetectorBuffer matrix(const float* data, uint32_t rows, uint32_t width) {
    return {reinterpret_cast<uint64_t>(data), rows, width, width * 4, kFwDetectorF32, 1.0f, 0.0f};
}

struct GruRig {
    uint32_t I, H, columns, rows, steps;
    std::vector<float> scratch;
    FwDetectorGru gru;
    GruRig(uint32_t i, uint32_t h, uint32_t c, uint32_t r, uint32_t s)
        : I(i), H(h), columns(c), rows(r), steps(s), scratch(FwDetectorGru::ScratchBytes(i, h, c * r) / 4) {}
    bool start(const float* Wr, const float* Wz, const float* Wn, const float* Ur, const float* Uz, const float* Un,
               const float* br, const float* bz, const float* bn, uint64_t scratchBytes = 0) {
        const uint64_t bytes = scratchBytes ? scratchBytes : scratch.size() * 4;
        FwDetectorBuffer s{reinterpret_cast<uint64_t>(scratch.data()),
                           1,
                           static_cast<uint32_t>(bytes),
                           static_cast<uint32_t>(bytes),
                           kFwDetectorU8,
                           1.0f,
                           0.0f};
        return gru.start({columns, rows, steps}, matrix(Wr, I, H), matrix(Wz, I, H), matrix(Wn, I, H), matrix(Ur, H, H),
                         matrix(Uz, H, H), matrix(Un, H, H), matrix(br, 1, H), matrix(bz, 1, H), matrix(bn, 1, H), s);
    }
};

TEST(FdGru, TwoStepsAgainstNumpy) {
    GruRig rig(kGruI, kGruH, kGruColumns, kGruRows, kGruSteps);
    ASSERT_TRUE(rig.start(kGruWr, kGruWz, kGruWn, kGruUr, kGruUz, kGruUn, kGruBr, kGruBz, kGruBn));
    std::vector<float> out0(kGruColumns * kGruRows * kGruH), out1(out0.size());
    FwDetectorBuffer outs[2] = {matrix(out0.data(), kGruRows, kGruColumns * kGruH),
                                matrix(out1.data(), kGruRows, kGruColumns * kGruH)};
    ASSERT_TRUE(rig.gru.process(matrix(kGruX, kGruRows, kGruColumns * kGruI), outs));
    for (size_t i = 0; i < out0.size(); ++i) {
        EXPECT_NEAR(out0[i], kGruOut0[i], 2e-5) << i;
        EXPECT_NEAR(out1[i], kGruOut1[i], 2e-5) << i;  // the second step's z h and r-gated U_n terms
    }
    // Every call starts from zero: the first step again.
    ASSERT_TRUE(rig.gru.process(matrix(kGruX, kGruRows, kGruColumns * kGruI), outs));
    EXPECT_NEAR(out0[7], kGruOut0[7], 2e-5);
}

TEST(FdGru, ZeroWeightsGiveWhatTheBiasesSay) {
    // The face tracker's shape with zero weights: its output is the biases'.
    constexpr uint32_t I = 128, H = 250, C = 7, R = 8;
    std::vector<float> W(I * H), U(H * H), zero(H), bz(H, -100.0f), bn(H, 100.0f), x(C * R * I, 1.0f);
    GruRig rig(I, H, C, R, 1);
    std::vector<float> out(C * R * H, -1.0f);
    FwDetectorBuffer o = matrix(out.data(), R, C * H);
    ASSERT_TRUE(
        rig.start(W.data(), W.data(), W.data(), U.data(), U.data(), U.data(), zero.data(), zero.data(), zero.data()));
    ASSERT_TRUE(rig.gru.process(matrix(x.data(), R, C * I), &o));
    for (float v : out) ASSERT_EQ(v, 0.0f);  // z = 0.5, n = 0
    ASSERT_TRUE(
        rig.start(W.data(), W.data(), W.data(), U.data(), U.data(), U.data(), zero.data(), bz.data(), bn.data()));
    ASSERT_TRUE(rig.gru.process(matrix(x.data(), R, C * I), &o));
    for (float v : out) ASSERT_EQ(v, 1.0f);  // exp(200) is infinite: n = 1 exactly
    EXPECT_EQ(FwDetectorGru::ScratchBytes(I, H, C * R), 250000u);
    EXPECT_FALSE(rig.start(W.data(), W.data(), W.data(), U.data(), U.data(), U.data(), zero.data(), zero.data(),
                           zero.data(), 249999));
    EXPECT_TRUE(rig.start(W.data(), W.data(), W.data(), U.data(), U.data(), U.data(), zero.data(), zero.data(),
                          zero.data(), 250000));
}

TEST(FdGru, ShapesThatDoNotFitAreRefused) {
    GruRig rig(kGruI, kGruH, kGruColumns, kGruRows, 1);
    std::vector<float> shortBias(kGruH - 1);
    FwDetectorBuffer s{reinterpret_cast<uint64_t>(rig.scratch.data()),
                       1,
                       static_cast<uint32_t>(rig.scratch.size() * 4),
                       static_cast<uint32_t>(rig.scratch.size() * 4),
                       kFwDetectorU8,
                       1.0f,
                       0.0f};
    const FwDetectorGruConfigInternal cfg{kGruColumns, kGruRows, 1};
    auto W = [](uint32_t rows, uint32_t width) { return matrix(kGruWr, rows, width); };
    // W's widths differ; W and U differ in width; a bias shorter than H.
    EXPECT_FALSE(rig.gru.start(cfg, W(kGruI, kGruH), W(kGruI, kGruH - 1), W(kGruI, kGruH), W(kGruH, kGruH),
                               W(kGruH, kGruH), W(kGruH, kGruH), W(1, kGruH), W(1, kGruH), W(1, kGruH), s));
    EXPECT_FALSE(rig.gru.start(cfg, W(kGruI, kGruH), W(kGruI, kGruH), W(kGruI, kGruH), W(kGruH, kGruH + 1),
                               W(kGruH, kGruH + 1), W(kGruH, kGruH + 1), W(1, kGruH), W(1, kGruH), W(1, kGruH), s));
    EXPECT_FALSE(rig.gru.start(cfg, W(kGruI, kGruH), W(kGruI, kGruH), W(kGruI, kGruH), W(kGruH, kGruH), W(kGruH, kGruH),
                               W(kGruH, kGruH), matrix(shortBias.data(), 1, kGruH - 1),
                               matrix(shortBias.data(), 1, kGruH - 1), matrix(shortBias.data(), 1, kGruH - 1), s));
    ASSERT_TRUE(rig.start(kGruWr, kGruWz, kGruWn, kGruUr, kGruUz, kGruUn, kGruBr, kGruBz, kGruBn));
    std::vector<float> out(kGruColumns * kGruRows * kGruH);
    FwDetectorBuffer o = matrix(out.data(), kGruRows, kGruColumns * kGruH);
    EXPECT_FALSE(rig.gru.process(matrix(kGruX, kGruRows, kGruColumns * kGruI - 1), &o));
    FwDetectorBuffer narrow = matrix(out.data(), kGruRows, kGruColumns * kGruH - 1);
    EXPECT_FALSE(rig.gru.process(matrix(kGruX, kGruRows, kGruColumns * kGruI), &narrow));
}

}  // namespace
