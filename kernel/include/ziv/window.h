// Memory windows: ranges of another memory (the loaders that place other
// processors' firmware reach it through them), the requests resolved
// against them, a word copy out of a window, and device windows that map
// registers on demand. Thread context (opening a window may map it).
#pragma once
#include <stdint.h>

#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ziv_memory_window _ziv_memory_window;

// A window's methods: open maps it (0 or why not), base is where its start
// is mapped, attributes the byte resolved requests carry, close undoes open.
typedef struct _ziv_memory_window_methods {
    ziv_status_t (*open)(_ziv_memory_window* window);
    uint64_t (*base)(_ziv_memory_window* window);
    uint8_t (*attributes)(_ziv_memory_window* window);
    void (*close)(_ziv_memory_window* window);
} _ziv_memory_window_methods;

struct _ziv_memory_window {
    const _ziv_memory_window_methods* methods;
    uint64_t start;  // [start, end) of the other memory
    uint64_t end;
};

// A request: a range of the other memory to resolve, or (for the word
// copy) an offset into a window with a destination.
typedef struct _ziv_window_request {
    uint64_t address;         // resolve: the other memory's address; copy: offset into the window
    uint64_t bytes;           // copy: bytes to copy
    uint64_t size;            // resolve: the range's size
    uint64_t alternate_size;  // used instead of size when non-zero
    void* destination;        // copy: where the bytes go
    uint64_t resolved;        // address + window base - window start, 0 when released
    uint8_t attributes;       // the window's attribute byte
    uint8_t access32;         // copy: 32-bit accesses only
    uint8_t reserved[6];
} _ziv_window_request;

// Copies request->bytes from window base + request->address: 0, 0x80000007
// without a destination, 0x80000001 when the range exceeds the window. With
// 32-bit access the destination, source and length must be multiples of 4
// (a stop otherwise).
ziv_status_t _ziv_memcpy32(_ziv_memory_window* window, _ziv_window_request* request);

// Opens every window of the null-terminated list (the first failure's
// status is answered), then resolves each request against the window that
// holds its whole range: 0, or 0x8000000C for a request in no window.
ziv_status_t _ziv_windows_resolve(_ziv_memory_window* const* windows, _ziv_window_request* requests, uint32_t count);
// Clears every request's resolved address and closes every window.
void _ziv_windows_release(_ziv_memory_window* const* windows, _ziv_window_request* requests, uint32_t count);

// Device registers mapped on demand: physical range and mapped address
// (0 until mapped).
typedef struct _ziv_device_window {
    uint64_t physical;
    uint64_t size;
    uint64_t mapped;
} _ziv_device_window;
typedef struct _ziv_device_window_table {
    uint32_t count;
    _ziv_device_window* windows;
} _ziv_device_window_table;

// The mapped address of `address`: 0, 0x80000007 for no table, an empty
// table or a window not mapped, 0x8000000C when no window holds it.
ziv_status_t _ziv_window_translate(const _ziv_device_window_table* table, uint64_t address, uint64_t* out);
// A heap copy of the NUL-terminated string at `address` (at most 256
// characters, and never past its window), or NULL.
char* _ziv_window_string_copy(const _ziv_device_window_table* table, uint64_t address);

// The image header in an image of `size` bytes: the first of the offsets
// 0x20, 0xC0, 0x204, 0xC00, 0x1020, 0x1204, 0x4020, 0x4204 where "uuid" and
// version 4 lie; *out points at the "uuid" field. 0 or 0x8000000C.
ziv_status_t _ziv_find_image_header(const uint8_t** out, const uint8_t* image, uint64_t size);

#ifdef __cplusplus
}
#endif
