// Log text as the firmware states it. The firmware prints its own
// addresses, never where a host happens to hold them: an object of the
// image by its link address, a page of a translation region by the address
// the chip's translation gives it, code by the port's code address. So a
// scenario run twice logs the same bytes.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The firmware's address of what `p` points at; anything the image, the
// translation regions and the code do not hold (a physical address, null)
// as it is.
uint64_t ZIV_firmware_address(const void* p);

// vsnprintf's contract, with %p printing ZIV_firmware_address of its
// pointer ("0x" and lower-case hex digits; null as "(nil)").
int ZIV_vformat(char* out, size_t size, const char* format, va_list arguments);
int ZIV_format(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
