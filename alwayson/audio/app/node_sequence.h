// The tables of a sequence client manager that powers one list of nodes up
// in order and another down in order (any step up walks the first, any step
// down the second).
#pragma once
#include <stdint.h>

#include "alwayson/audio/framework/power_state.h"
#include "alwayson/audio/framework/key_table.h"

namespace af {

struct NodeSequence {
    static constexpr uint32_t kMaxNodes = 4;

    // Lists longer than kMaxNodes keep their first kMaxNodes nodes.
    void init(const uint32_t* upList, const uint32_t* downList, uint32_t count) {
        if (count > kMaxNodes) count = kMaxNodes;
        nodes.init(nodeKeys, nullptr, kMaxNodes, false);
        up.init(upKeys, nullptr, kMaxNodes, true);
        down.init(downKeys, nullptr, kMaxNodes, true);
        for (uint32_t i = 0; i < count; ++i) {
            nodes.insert(upList[i]);
            up.insert(upList[i]);
            down.insert(downList[i]);
        }
        sequences.init(sequenceKeys, sequenceValues, 2, false);
        sequences.insertWithValue(kAnyStepUp, &up);
        sequences.insertWithValue(kAnyStepDown, &down);
    }

    uint32_t nodeKeys[kMaxNodes] = {}, upKeys[kMaxNodes] = {}, downKeys[kMaxNodes] = {};
    uint32_t sequenceKeys[2] = {};
    void* sequenceValues[2] = {};
    KeyTable nodes, up, down, sequences;
};

}  // namespace af
