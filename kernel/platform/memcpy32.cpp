// The word copy out of a memory window ("memcpy32"). Other processors'
// memories may take only 32-bit accesses: then every access is one, eight
// words at a time while a block remains.
#include <string.h>

#include "ziv/abort.h"
#include "ziv/window.h"

namespace {

constexpr uint64_t kBlockBytes = 32;

void copy_words(uint8_t* dst, const uint8_t* src, uint64_t bytes) {
    ZIV_ASSERT(((uintptr_t)dst & 0x3) == 0);
    ZIV_ASSERT(((uintptr_t)src & 0x3) == 0);
    ZIV_ASSERT((bytes & 0x3) == 0);
    auto* d = reinterpret_cast<volatile uint32_t*>(dst);
    auto* s = reinterpret_cast<const volatile uint32_t*>(src);
    for (; bytes >= kBlockBytes; bytes -= kBlockBytes, d += 8, s += 8)
        for (int i = 0; i < 8; ++i) d[i] = s[i];
    for (; bytes != 0; bytes -= 4) *d++ = *s++;
}

}  // namespace

extern "C" ziv_status_t _ziv_memcpy32(_ziv_memory_window* window, _ziv_window_request* request) {
    if (request->destination == nullptr) return ZIV_ST_NOT_ACTIVE;
    uint64_t span = window->end - window->start;
    if (request->address > span || request->bytes > span - request->address) return ZIV_ST_INVALID_PARAMETER;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(window->methods->base(window) + request->address);
    auto* dst = static_cast<uint8_t*>(request->destination);
    if (request->access32) {
        copy_words(dst, src, request->bytes);
    } else {
        memcpy(dst, src, request->bytes);
    }
    return ZIV_ST_OK;
}
