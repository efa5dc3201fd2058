#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_gru.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/maths/blaslite_lstm.h"
#include "framework/log/logger.h"

namespace {

void fail(const char* text) { RUZ_ERR(__FILE__, "%s\n", text); }

const float* floatsOf(const FwDetectorBuffer& b) {
    return reinterpret_cast<const float*>(static_cast<uintptr_t>(b.data));
}

bool sameShape(const FwDetectorBuffer& a, const FwDetectorBuffer& b) {
    return a.height == b.height && a.width == b.width;
}

float sigmoid(float v) { return 1.0f / (1.0f + expf(-v)); }
float tanhOf(float v) {
    const float e = expf(2.0f * v);
    return isinf(e) ? 1.0f : (e - 1.0f) / (e + 1.0f);
}

}  // namespace

uint64_t FwDetectorGru::ScratchBytes(uint32_t inputs, uint32_t hidden, uint32_t cells) {
    const uint64_t weights = uint64_t{inputs > hidden ? inputs : hidden} * hidden * 4;
    const uint64_t states = uint64_t{hidden} * cells * 16;
    return weights > states ? weights : states;
}

bool FwDetectorGru::start(const FwDetectorGruConfigInternal& cfg, FwDetectorBuffer Wr, FwDetectorBuffer Wz,
                          FwDetectorBuffer Wn, FwDetectorBuffer Ur, FwDetectorBuffer Uz, FwDetectorBuffer Un,
                          FwDetectorBuffer br, FwDetectorBuffer bz, FwDetectorBuffer bn, FwDetectorBuffer scratch) {
    if (!sameShape(Wr, Wz) || !sameShape(Wr, Wn) || !sameShape(Ur, Uz) || !sameShape(Ur, Un) || Wr.width != Ur.width) {
        fail("Weight sizes mismatch!");
        return false;
    }
    // Beyond the layer's own checks: U square, biases H wide, every table
    // present, so no product reads past its matrix.
    const uint32_t H = Wr.width;
    const FwDetectorBuffer* all[9] = {&Wr, &Wz, &Wn, &Ur, &Uz, &Un, &br, &bz, &bn};
    bool present = H && Wr.height && cfg.columns && cfg.rows && cfg.steps;
    for (const FwDetectorBuffer* b : all) present = present && b->data;
    if (!present || Ur.height != H) {
        fail("Weight sizes mismatch!");
        return false;
    }
    if (!sameShape(br, bz) || !sameShape(br, bn) || br.width != H || br.height < 1) {
        fail("Bias sizes mismatch!");
        return false;
    }
    const uint64_t cells = uint64_t{cfg.columns} * cfg.rows;
    const uint64_t need = ScratchBytes(Wr.height, H, static_cast<uint32_t>(cells > 0xFFFFFFFFu ? 0xFFFFFFFFu : cells));
    const uint64_t room = uint64_t{scratch.pitch} * scratch.height;
    if (!scratch.data || room < need) {
        RUZ_ERR(__FILE__, "GRU scratch buffer too small (%d < %d)!\n", static_cast<int>(room), static_cast<int>(need));
        return false;
    }
    mInputs = Wr.height;
    mHidden = H;
    mColumns = cfg.columns;
    mRows = cfg.rows;
    mSteps = cfg.steps;
    mWr = Wr, mWz = Wz, mWn = Wn, mUr = Ur, mUz = Uz, mUn = Un, mBr = br, mBz = bz, mBn = bn;
    float* s = reinterpret_cast<float*>(static_cast<uintptr_t>(scratch.data));
    const uint64_t matrix = cells * H;
    mH = s, mR = s + matrix, mZ = s + 2 * matrix, mN = s + 3 * matrix;
    return true;
}

void FwDetectorGru::gate(float* c, const FwDetectorBuffer& bias, const FwDetectorBuffer* x, const FwDetectorBuffer& w,
                         const float* state, const FwDetectorBuffer& u) const {
    const uint32_t cells = mColumns * mRows, H = mHidden;
    for (uint32_t i = 0; i < cells; ++i) memcpy(c + uint64_t{i} * H, floatsOf(bias), H * sizeof(float));
    for (uint32_t y = 0; x && y < mRows; ++y) {
        const float* row = reinterpret_cast<const float*>(static_cast<uintptr_t>(x->data + uint64_t{y} * x->pitch));
        blaslite_lstm_sgemm_arm64(mColumns, H, mInputs, floatsOf(w), row, c + uint64_t{y} * mColumns * H);
    }
    if (state) blaslite_lstm_sgemm_arm64(cells, H, H, floatsOf(u), state, c);
}

bool FwDetectorGru::process(FwDetectorBuffer input, FwDetectorBuffer* outputs) {
    const uint32_t cells = mColumns * mRows, H = mHidden;
    if (!mH || !input.data || input.width != mColumns * mInputs || input.height != mRows ||
        uint64_t{input.width} * 4 > input.pitch) {
        fail("Incorrect input size!");
        return false;
    }
    memset(mH, 0, uint64_t{cells} * H * sizeof(float));
    memset(mR, 0, uint64_t{cells} * H * sizeof(float));
    for (uint32_t t = 0; t < mSteps; ++t) {
        FwDetectorBuffer& out = outputs[t];
        if (!out.data || out.width != mColumns * H || out.height != mRows || uint64_t{out.width} * 4 > out.pitch) {
            fail("Incorrect output size!");
            return false;
        }
        const float* h = t > 0 ? mH : nullptr;
        gate(mR, mBr, &input, mWr, h, mUr);
        gate(mZ, mBz, &input, mWz, h, mUz);
        const uint64_t n = uint64_t{cells} * H;
        for (uint64_t i = 0; i < n; ++i) {
            mR[i] = sigmoid(mR[i]);
            mZ[i] = sigmoid(mZ[i]);
        }
        if (t > 0)
            for (uint64_t i = 0; i < n; ++i) mR[i] *= mH[i];
        gate(mN, mBn, &input, mWn, t > 0 ? mR : nullptr, mUn);
        for (uint64_t i = 0; i < n; ++i) mN[i] = tanhOf(mN[i]);
        for (uint64_t i = 0; i < n; ++i) {
            const float z = mZ[i];
            mH[i] = (t > 0 ? z * mH[i] : 0.0f) + (1.0f - z) * mN[i];
        }
        for (uint32_t y = 0; y < mRows; ++y)
            memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(out.data + uint64_t{y} * out.pitch)),
                   mH + uint64_t{y} * mColumns * H, uint64_t{mColumns} * H * sizeof(float));
    }
    return true;
}
