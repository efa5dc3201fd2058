// The fixed state-space members: y = C·x + D·u from the old state, then
// x := A·x + B·u, over the blaslite kernels (padded states stay 0).
#include "camera/hardware/actuators/aps_controllers.h"
#include "camera/foundation/maths/blaslite.h"

template <int N>
float CApsStateSpaceMember<N>::run(float target, float measured) {
    const float u[2] = {target, measured};
    mY = blaslite_dot<N>(mM.C, mX) + blaslite_dot<2>(mM.D, u) - mOffset;
    float next[N] = {};
    blaslite_matrix_vector_mul_add<N, N>(BlasliteNoTrans, mM.A, mX, next);
    blaslite_matrix_vector_mul_add<N, 2>(BlasliteNoTrans, mM.B, u, next);
    for (int i = 0; i < N; ++i) mX[i] = next[i];
    return mY;
}

template <int N>
void CApsStateSpaceMember<N>::reset() {
    for (float& x : mX) x = 0;
    mOffset = 0;
}

template class CApsStateSpaceMember<4>;
template class CApsStateSpaceMember<8>;

// The states that hold a drive of x0 with no error; the offset is the
// first output coefficient's share of it.
void CApsControllerPositionStabilization85HzNotch150_190::init(float x0) {
    for (int i = 0; i < 4; ++i) {
        mX[i] = x0 * aps_tables::kNotch85Init[0][i];
        mX[4 + i] = x0 * aps_tables::kNotch85Init[1][i];
    }
    mOffset = aps_tables::kNotch85.C[0] * mX[0];
}
