// Kernel status words. Informational results keep bit 31 clear; errors set it.
#pragma once
#include <stdint.h>

// Gives kernel calls one 32-bit result word for both success and failure. Zero is plain success,
// but other non-error results exist too, so testing for non-zero is not a failure test;
// ZIV_ST_IS_ERROR looks at bit 31 alone.
typedef uint32_t ziv_status_t;

#define ZIV_ST_OK                    0x00000000u
// Non-zero yet no error: _ziv_thread_wake_one answers it when nobody waited.
#define ZIV_ST_NOTHING_TO_DO         0x00020001u
#define ZIV_ST_ALREADY_OWNED         0x00020002u
#define ZIV_ST_SEMAPHORE_SIGNALLED   0x00020003u
#define ZIV_ST_SEMAPHORE_HAS_WAITERS 0x00020004u

#define ZIV_ST_INVALID_PARAMETER     0x80000001u
#define ZIV_ST_BAD_ADDRESS           0x80000002u
#define ZIV_ST_NOT_IMPLEMENTED       0x80000003u
#define ZIV_ST_BUFFER_TOO_SMALL      0x80000004u
#define ZIV_ST_NO_MEMORY             0x80000005u
#define ZIV_ST_BUSY                  0x80000006u
#define ZIV_ST_NOT_ACTIVE            0x80000007u
#define ZIV_ST_NOT_AVAILABLE         0x80000008u
#define ZIV_ST_ALREADY_EXISTS        0x80000009u
#define ZIV_ST_DEVICE_FAULT          0x8000000Au
#define ZIV_ST_NOT_SUPPORTED         0x8000000Bu
#define ZIV_ST_NOT_FOUND             0x8000000Cu
#define ZIV_ST_ALREADY_ATTACHED      0x8000000Du
#define ZIV_ST_FULL                  0x8000000Eu
#define ZIV_ST_TIMEOUT               0x8000000Fu
#define ZIV_ST_EMPTY                 0x80000010u
#define ZIV_ST_ABORTED               0x80000011u
#define ZIV_ST_INVALID_KEY           0x80000012u
// Also the SPMI read result for a byte whose status bit is clear (parity error).
#define ZIV_ST_CHECKSUM_MISMATCH     0x80000014u
// Shares its low bits with ZIV_ST_ABORTED but differs in bit 17, so an equality test for one
// misses the other.
#define ZIV_ST_WAIT_ABORTED          0x80020011u

// The cast drops bits above 31 and makes the test unsigned: 0x80020011 gives 1, 0x00020001 gives
// 0.
#define ZIV_ST_IS_ERROR(st) ((((uint32_t)(st)) & 0x80000000u) != 0)
