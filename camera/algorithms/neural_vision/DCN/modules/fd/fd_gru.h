// One gated recurrent unit layer over a grid of independent cells sharing
// its weights, all in caller memory: the face tracker of the face
// post-processing (7 x 8 cells, 128 inputs, 250 hidden units, one step).
// The W and U matrices are in the matrix kernel's packed layout
// (kernels/blaslite_lstm.h); the hidden state starts from zero at every call.
#pragma once
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_records.h"

struct FwDetectorGruConfigInternal {
    uint32_t columns, rows, steps;
};

class FwDetectorGru {
public:
    bool start(const FwDetectorGruConfigInternal& cfg, FwDetectorBuffer Wr, FwDetectorBuffer Wz, FwDetectorBuffer Wn,
               FwDetectorBuffer Ur, FwDetectorBuffer Uz, FwDetectorBuffer Un, FwDetectorBuffer br, FwDetectorBuffer bz,
               FwDetectorBuffer bn, FwDetectorBuffer scratch);
    // `input`: rows of columns x I values (cell (x, y) at row y, from x I);
    // `outputs`: one buffer a step, rows of columns x H values.
    bool process(FwDetectorBuffer input, FwDetectorBuffer* outputs);

    static uint64_t ScratchBytes(uint32_t inputs, uint32_t hidden, uint32_t cells);

private:
    // rows of C (cells x H) = bias, then += X (cells x K) W for the grid
    // rows of `x` when given, then += S W for the state S when given.
    void gate(float* c, const FwDetectorBuffer& bias, const FwDetectorBuffer* x, const FwDetectorBuffer& w,
              const float* state, const FwDetectorBuffer& u) const;

    uint32_t mInputs = 0, mHidden = 0, mColumns = 0, mRows = 0, mSteps = 0;
    FwDetectorBuffer mWr{}, mUr{}, mWz{}, mUz{}, mWn{}, mUn{}, mBr{}, mBz{}, mBn{};
    float* mH = nullptr;
    float* mR = nullptr;
    float* mZ = nullptr;
    float* mN = nullptr;
};
