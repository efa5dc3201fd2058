#include "camera/hardware/engine/reg_layout.h"

namespace ispreg {

namespace {

// Parts sorted by register offset, built once (the layout tables list them
// by section).
struct SortedParts {
    uint8_t order[kPartCount];
    bool built;
};
SortedParts gSorted;

void buildSorted() {
    for (uint32_t i = 0; i < kPartCount; ++i) gSorted.order[i] = static_cast<uint8_t>(i);
    for (uint32_t i = 1; i < kPartCount; ++i) {
        const uint8_t v = gSorted.order[i];
        uint32_t j = i;
        for (; j > 0 && kParts[gSorted.order[j - 1]].first > kParts[v].first; --j)
            gSorted.order[j] = gSorted.order[j - 1];
        gSorted.order[j] = v;
    }
    gSorted.built = true;
}

}  // namespace

const sPart* PartOf(uint32_t offset) {
    if (!gSorted.built) buildSorted();
    uint32_t lo = 0, hi = kPartCount;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const sPart& p = kParts[gSorted.order[mid]];
        if (offset < p.first) hi = mid;
        else if (offset > p.last) lo = mid + 1;
        else return (offset & 3) == 0 ? &p : nullptr;
    }
    return nullptr;
}

uint32_t PackedOffsetOf(uint32_t offset) {
    const sPart* p = PartOf(offset);
    return p ? p->packed + (offset - p->first) : kNoPosition;
}

int TableOfPort(uint32_t offset, bool data) {
    const uint32_t port = data ? offset - 4 : offset;
    for (uint32_t t = 0; t < kTables; ++t)
        if (kTableList[t].port == port) return static_cast<int>(t);
    return -1;
}

int PipeSelectOf(uint32_t offset) {
    for (uint32_t i = 0; i < kPipeSelects; ++i)
        if (kPipeSelFirst[i] == offset || kPipeSelSecond[i] == offset) return static_cast<int>(i);
    return -1;
}

}  // namespace ispreg
