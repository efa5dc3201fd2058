#include "alwayson/audio/framework/node_list.h"

#include "alwayson/audio/framework/node.h"

namespace af {

void NodeList::add(Node* node) {
    if (mCount < mCapacity) mStorage[mCount++] = node;
}

uint32_t NodeList::toSelector32Vec(void* out, size_t* inoutSize) const {
    if (!out || !inoutSize) return AF_NULL_FAIL("inoutData", kBadArgument);
    size_t needed = sizeof(uint32_t) * mCount + sizeof(uint32_t);
    if (!(needed <= *inoutSize)) return AF_COND_FAIL(outSize <= inoutDataSize, kTooSmall);
    auto* words = static_cast<uint32_t*>(out);
    words[0] = mCount;
    for (uint32_t i = 0; i < mCount; ++i) words[1 + i] = mStorage[i]->getIdentifier();
    *inoutSize = needed;
    return kOk;
}

}  // namespace af
