// Tensors of the software engine: element data with a type code and a
// shape of up to 16 dimensions (sizes and byte strides, dimension 0 the
// fastest), and the iterator that walks one in element order.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kTensorMaxRank = 16;

enum eCTrevTensorType : uint16_t {
    eTensorU8 = 0,
    eTensorU32 = 2,
    eTensorS8 = 4,
    eTensorF32 = 9,
};

struct sCTrevCmdProgramTensorShapeType {
    uint32_t rank;
    uint32_t size[kTensorMaxRank];
    uint32_t stride[kTensorMaxRank];
    uint32_t rsvd;
};

struct CTrevTensor {
    void* data;
    uint16_t type;
    sCTrevCmdProgramTensorShapeType shape;
};

namespace swe {

struct TensorIndex {
    uint32_t pos[kTensorMaxRank];
};

class TensorIterator {
public:
    TensorIterator(void* data, const sCTrevCmdProgramTensorShapeType& shape);
    // One element on: dimension 0 first, carrying upwards; the highest
    // dimension never wraps, so the walk ends at index {0, ..., size}.
    void next();
    void set(const TensorIndex& index);

    uint8_t* current() const { return mCurrent; }
    const TensorIndex& index() const { return mIndex; }
    bool operator==(const TensorIterator& o) const;

private:
    uint8_t* mBase;
    uint8_t* mCurrent;
    sCTrevCmdProgramTensorShapeType mShape;
    TensorIndex mIndex;
};

}  // namespace swe
