// A capture command's payload as the facades post it: the 64-bit channel,
// the apply-at-next-trigger flag byte at 8, the arguments from 16; replies
// go back into it or through pointers among the arguments. Each command's
// record is in capture_command_layout.h: Take reads it, Give writes it back.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/capture_command_layout.h"

namespace capture_payload {

using cic::Give;
using cic::Take;
inline constexpr size_t kFlagAt = cic::kPayloadFlagAt, kArgsAt = cic::kPayloadArgsAt;

// A reply through one of the arguments' pointers, when the caller gave one.
template <typename T, typename V>
void Reply(T* out, const V& value) {
    if (out) *out = static_cast<T>(value);
}

}  // namespace capture_payload
