// The argmax reduction. The inner scan walks one input line with a fixed
// byte stride; the profiler's three nodes time the operation, the walk of
// the output and each scan.
#include <string.h>

#include "framework/log/logger.h"
#include "neural/controller/trace_buffer.h"
#include "neural/swengine/sw_engine.h"

namespace swe {

namespace {

// Gives false in every case, so a check can log and fail in one return; callers that return int
// turn it into -1 with "? 0 : -1".
bool refuse(const char* text) {
    RUZ_ERR(__FILE_NAME__, "reduce refused: %s\n", text);
    return false;
}

// The output walks along the input: every output dimension but the
// reduced one must lie within the input's, and both shapes within 16.
bool shapesFit(const CTrevTensor& in, const CTrevTensor& out, unsigned axis) {
    // The rank is bounded first because the later checks index the shapes by it, and ArgmaxOp uses
    // rank - 1, which would wrap at 0.
    if (in.shape.rank == 0 || in.shape.rank > kTensorMaxRank) return refuse("rank outside 1..16");
    if (axis >= in.shape.rank) return refuse("Invalid axes");
    if (out.shape.rank != in.shape.rank) return refuse("input/output dimension should be equal");
    if (!in.data || !out.data) return refuse("tensor without data");
    // With input 4x8 and axis 1, an output of 4x1 passes and 5x1 is refused. The output's size
    // along the axis is not limited: ArgmaxOp zeroes that coordinate, so it never leads outside
    // the input.
    for (unsigned d = 0; d < in.shape.rank; ++d)
        if (d != axis && out.shape.size[d] > in.shape.size[d]) return refuse("output larger than the input");
    return true;
}

template <typename T>
T startMax() {
    return T{0};
}
template <>
float startMax<float>() {
    return 1.17549435e-38f;  // the smallest positive normal float
}

}  // namespace

// For each output element, scans the input line at the same index along the axis and writes the
// position of the best value. The comparison is strict, so the first of equal values wins:
// unsigned 3, 9, 9 sets the position to 0, then 1, and the second 9 changes nothing.
template <typename T, typename U>
int ArgmaxOp(const CTrevTensor& in, CTrevTensor& out, unsigned axis) {
    CProfileUtility* prof = CVektSwEngineMaster::Profiler();
    if (prof) prof->startNode(0);
    const uint32_t stride = in.shape.stride[axis];
    if (sizeof(T) == 4 && stride % 4 != 0) {
        // Node 0 is already running here, so this early return must stop it too.
        if (prof) prof->stopNode(0);
        return refuse("reduce stride not a multiple of base type size") ? 0 : -1;
    }
    const uint32_t count = in.shape.size[axis];
    if (prof) prof->startNode(1);
    TensorIterator o(out.data, out.shape);
    TensorIterator end(out.data, out.shape);
    TensorIndex last{};
    // The end lies one past the last dimension with every other coordinate 0: {0, 2} for an output
    // of {4, 2}. The loop relies on next() arriving there.
    last.pos[out.shape.rank - 1] = out.shape.size[out.shape.rank - 1];
    end.set(last);
    TensorIterator i(in.data, in.shape);
    bool empty = false;
    // An output of {0, 2} has no elements, yet its start {0, 0} differs from its end {0, 2};
    // without this flag the loop would write to it.
    for (unsigned d = 0; d < out.shape.rank; ++d) empty |= out.shape.size[d] == 0;
    for (; !empty && !(o == end); o.next()) {
        TensorIndex at = o.index();
        at.pos[axis] = 0;
        i.set(at);
        if (prof) prof->startNode(2);
        const uint8_t* p = i.current();
        T best = startMax<T>();
        uint32_t pos = 0;
        for (uint32_t k = 0; k < count; ++k, p += stride) {
            T v;
            // Copied out by bytes, so the read does not depend on the alignment of the input data.
            memcpy(&v, p, sizeof v);
            if (v > best) {
                best = v;
                pos = k;
            }
        }
        if (prof) prof->stopNode(2);
        const U result = static_cast<U>(pos);
        memcpy(o.current(), &result, sizeof result);
    }
    if (prof) {
        prof->stopNode(1);
        prof->stopNode(0);
    }
    return 0;
}

// The template's body is in this file alone, so these lines make the four pairs available to other
// files at link time. They match the type pairs Compute accepts.
template int ArgmaxOp<int8_t, uint32_t>(const CTrevTensor&, CTrevTensor&, unsigned);
template int ArgmaxOp<uint8_t, uint32_t>(const CTrevTensor&, CTrevTensor&, unsigned);
template int ArgmaxOp<uint32_t, uint32_t>(const CTrevTensor&, CTrevTensor&, unsigned);
template int ArgmaxOp<float, float>(const CTrevTensor&, CTrevTensor&, unsigned);

int OpReduce::Compute(CVektSwEngineJob::Config* req) {
    if (!req) return -1;
    if (req->numTensors != 2) return refuse("req.numTensors == 2") ? 0 : -1;
    if (!req->params || req->params->numAxes != 1) {
        CLogger::Print("Reduce operaation only on 1 axes\n");
        return -1;
    }
    const unsigned axis = req->params->axis;
    const CTrevTensor& in = req->tensors[0];
    CTrevTensor& out = req->tensors[1];
    // Must come before the dispatch: ArgmaxOp indexes the strides and sizes by axis without checks
    // of its own.
    if (!shapesFit(in, out, axis)) return -1;
    if (in.type == eTensorS8 && out.type == eTensorU32) return ArgmaxOp<int8_t, uint32_t>(in, out, axis);
    if (in.type == eTensorU8 && out.type == eTensorU32) return ArgmaxOp<uint8_t, uint32_t>(in, out, axis);
    if (in.type == eTensorU32 && out.type == eTensorU32) return ArgmaxOp<uint32_t, uint32_t>(in, out, axis);
    if (in.type == eTensorF32 && out.type == eTensorF32) return ArgmaxOp<float, float>(in, out, axis);
    refuse("unsuppoorted reduce data types");
    return -1;
}

}  // namespace swe
