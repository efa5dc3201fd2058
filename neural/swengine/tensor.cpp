#include "neural/swengine/tensor.h"

#include <string.h>

namespace swe {

TensorIterator::TensorIterator(void* data, const sCTrevCmdProgramTensorShapeType& shape)
    : mBase(static_cast<uint8_t*>(data)), mCurrent(static_cast<uint8_t*>(data)), mShape(shape), mIndex{} {
    if (mShape.rank > kTensorMaxRank) mShape.rank = kTensorMaxRank;
}

void TensorIterator::next() {
    const uint32_t rank = mShape.rank ? mShape.rank : 1;
    for (uint32_t d = 0; d < rank; ++d) {
        ++mIndex.pos[d];
        mCurrent += mShape.stride[d];
        if (mIndex.pos[d] < mShape.size[d] || d + 1 == rank) return;
        mCurrent -= uint64_t{mShape.size[d]} * mShape.stride[d];
        mIndex.pos[d] = 0;
    }
}

void TensorIterator::set(const TensorIndex& index) {
    mIndex = index;
    mCurrent = mBase;
    for (uint32_t i = 0; i < mShape.rank; ++i) mCurrent += uint64_t{mIndex.pos[i]} * mShape.stride[i];
}

bool TensorIterator::operator==(const TensorIterator& o) const {
    return mCurrent == o.mCurrent && memcmp(&mIndex, &o.mIndex, sizeof mIndex) == 0;
}

}  // namespace swe
