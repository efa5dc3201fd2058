// Memory windows and device windows: requests resolved against the windows
// that hold them, addresses translated through device windows, strings
// copied out of them, and the image-header search of the loaders.
#include <stdlib.h>
#include <string.h>

#include "ziv/window.h"

namespace {

// Counts characters without the terminator, so a copy takes at most 257 bytes.
constexpr uint64_t kMostStringCharacters = 256;
constexpr uint32_t kHeaderVersion = 4;
// Tried in this order; the first offset that matches wins.
constexpr uint64_t kHeaderOffsets[] = {0x20, 0xC0, 0x204, 0xC00, 0x1020, 0x1204, 0x4020, 0x4204};

// Compares the size with the room left instead of adding it to the address, which could wrap. In a
// window from 0x1000 to 0x2000, address 0x1F00 holds size 0x100 but not 0x101.
bool holds(const _ziv_memory_window* w, uint64_t address, uint64_t size) {
    return address >= w->start && address <= w->end && size <= w->end - address;
}

// One window must hold the whole request, and the first in list order wins. A non-zero
// alternate_size replaces size in the check.
_ziv_memory_window* window_for(_ziv_memory_window* const* windows, const _ziv_window_request& r) {
    uint64_t size = r.alternate_size ? r.alternate_size : r.size;
    for (; *windows != nullptr; ++windows)
        if (holds(*windows, r.address, size)) return *windows;
    return nullptr;
}

// The upper bound is exclusive: an address at physical + size is outside.
const _ziv_device_window* device_window_for(const _ziv_device_window_table* table, uint64_t address) {
    for (uint32_t i = 0; i < table->count; ++i) {
        const _ziv_device_window& w = table->windows[i];
        if (address >= w.physical && address - w.physical < w.size) return &w;
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Opens the whole list before resolving anything, because base and attributes are asked of opened
// windows. An early return closes nothing; closing is done by _ziv_windows_release.
ziv_status_t _ziv_windows_resolve(_ziv_memory_window* const* windows, _ziv_window_request* requests, uint32_t count) {
    for (_ziv_memory_window* const* w = windows; *w != nullptr; ++w) {
        ziv_status_t status = (*w)->methods->open(*w);
        if (status != ZIV_ST_OK) return status;
    }
    for (uint32_t i = 0; i < count; ++i) {
        _ziv_memory_window* w = window_for(windows, requests[i]);
        if (w == nullptr) return ZIV_ST_NOT_FOUND;
        // Keeps the offset into the window: address 0x1200 with start 0x1000 and base 0x80000
        // resolves to 0x80200.
        requests[i].resolved = requests[i].address + w->methods->base(w) - w->start;
        requests[i].attributes = w->methods->attributes(w);
    }
    return ZIV_ST_OK;
}

void _ziv_windows_release(_ziv_memory_window* const* windows, _ziv_window_request* requests, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) requests[i].resolved = 0;
    for (; *windows != nullptr; ++windows) (*windows)->methods->close(*windows);
}

// Writes *out only on success. A window that holds the address but is not mapped answers
// NOT_ACTIVE, not NOT_FOUND.
ziv_status_t _ziv_window_translate(const _ziv_device_window_table* table, uint64_t address, uint64_t* out) {
    if (table == nullptr || table->count == 0 || table->windows == nullptr) return ZIV_ST_NOT_ACTIVE;
    const _ziv_device_window* w = device_window_for(table, address);
    if (w == nullptr) return ZIV_ST_NOT_FOUND;
    if (w->mapped == 0) return ZIV_ST_NOT_ACTIVE;
    *out = w->mapped + (address - w->physical);
    return ZIV_ST_OK;
}

// The caller owns the copy and frees it with free.
char* _ziv_window_string_copy(const _ziv_device_window_table* table, uint64_t address) {
    uint64_t mapped = 0;
    if (_ziv_window_translate(table, address, &mapped) != ZIV_ST_OK) return nullptr;
    // Cannot be null: the translation just found a window with the same search.
    const _ziv_device_window* w = device_window_for(table, address);
    // Stops the scan at the window's end: with size 0x1000 and offset 0xFF0, at most 16 characters
    // are read.
    uint64_t room = w->size - (address - w->physical);
    uint64_t limit = room < kMostStringCharacters ? room : kMostStringCharacters;
    const char* text = reinterpret_cast<const char*>(mapped);
    size_t length = strnlen(text, limit);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

ziv_status_t _ziv_find_image_header(const uint8_t** out, const uint8_t* image, uint64_t size) {
    for (uint64_t offset : kHeaderOffsets) {
        // The tag and the version take 8 bytes. Testing offset first keeps the subtraction from
        // wrapping: at offset 0x20, a size of 0x27 is skipped and 0x28 is examined.
        if (offset >= size || size - offset < 8) continue;
        uint32_t version = 0;
        // Copied out because the image need not be aligned for a 32-bit read.
        memcpy(&version, image + offset + 4, sizeof version);
        if (memcmp(image + offset, "uuid", 4) != 0 || version != kHeaderVersion) continue;
        *out = image + offset;
        return ZIV_ST_OK;
    }
    return ZIV_ST_NOT_FOUND;
}

}  // extern "C"
