// The kernel's printf: the C library's conversions, with one difference:
// a pointer (%p) is printed as the firmware's own address
// (ziv_firmware_address), never as where the host running a simulated core
// keeps it. Every text the firmware hands the host is formatted here.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The firmware's own address of `address` (docs/kernel.md, "Addresses in
// the firmware's output"): on hardware the address itself; on the
// simulated core a firmware region's address as it is, one in the image
// relative to its link base, one on a thread's stack as on the thread's own
// firmware stack.
uint64_t ziv_firmware_address(uint64_t address);
static inline uint64_t ziv_firmware_pointer(const volatile void* pointer) {
    return ziv_firmware_address((uint64_t)(uintptr_t)pointer);
}

// vsnprintf and snprintf as the C library has them (the result is the
// length the whole text would have), %p through ziv_firmware_address.
int ziv_vsnprintf(char* out, size_t room, const char* format, va_list arguments) __attribute__((format(printf, 3, 0)));
int ziv_snprintf(char* out, size_t room, const char* format, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
