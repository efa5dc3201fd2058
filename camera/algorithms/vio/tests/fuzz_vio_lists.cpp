// The visual-inertial filter's host lists under the fuzzing engine: an
// input is an operation list and an action list (the first two bytes give
// the operation list's length, the next two the room). Whatever arrives:
// each check reads only inside its list, and an accepted list's every
// entry, reference and placement is inside what the checks promise.
#include <cstring>
#include <vector>

#include "camera/algorithms/vio/vio_config.h"
#include "tools/fuzz/fuzz_target.h"

namespace {
uint32_t Word(const uint8_t* p, size_t at) {
    uint32_t v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    using namespace vio;
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) {
        if (size < 4) continue;
        size_t split = static_cast<size_t>(data[0] | data[1] << 8);
        const uint32_t room = static_cast<uint32_t>(data[2] | data[3] << 8) * 64u;
        if (split > size - 4) split = size - 4;
        std::vector<uint8_t> ops(data + 4, data + 4 + split), actions(data + 4 + split, data + size);
        if (CheckOperationList(ops.data(), ops.size()) == kListOk) {
            for (uint32_t i = 0; i < ListCount(ops.data(), ops.size()); ++i) {
                const uint32_t at = ListEntry(ops.data(), i);
                if (uint64_t{at} + kOpEntryBytes > ops.size()) ziv_fuzz::fail("an operation entry past its list");
                ApplyThreshold(ops.data() + at, ops.size() - at, 5);
            }
        }
        if (CheckActionList(actions.data(), actions.size(), room) == kListOk) {
            for (uint32_t i = 0; i < ListCount(actions.data(), actions.size()); ++i) {
                const uint32_t at = ListEntry(actions.data(), i);
                if (uint64_t{at} + kActionEntryBytes > actions.size()) ziv_fuzz::fail("an action entry past its list");
                if (Word(actions.data(), at + 4 * kActionCountWord) > kMaxBuffers) ziv_fuzz::fail("too many buffers");
            }
        }
    }
}
