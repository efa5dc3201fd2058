// A capture command's payload as the facades post it: the 64-bit channel,
// the apply-at-next-trigger flag byte at 8, the arguments from 16; replies
// go back into it or through pointers among the arguments.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace capture_payload {

inline constexpr size_t kFlagAt = 8, kArgsAt = 16;

template <typename T>
T Arg(const uint8_t* payload, size_t at) {
    T v;
    memcpy(&v, payload + kArgsAt + at, sizeof v);
    return v;
}

template <typename T>
void ReplyThrough(const uint8_t* payload, size_t at, const T& value) {
    if (T* out = Arg<T*>(payload, at)) *out = value;
}

}  // namespace capture_payload
