// Random-number generator device: deterministic bytes from HMAC_DRBG over
// SHA-256, seeded once at start from the host's patch records or from the
// image's seed buffer. The kernel never gathers entropy and never reseeds:
// a generator that refuses to produce bytes stops the system.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"

#ifdef __cplusplus
extern "C" {
#endif

// A hash function as the HMAC and DRBG code see it. `context` is caller
// storage of at least `context_size` bytes, aligned for 64-bit words.
typedef struct _ziv_digest_info {
    size_t output_size;   // bytes
    size_t block_size;    // bytes
    size_t context_size;  // bytes
    void (*init)(void* context);
    void (*update)(void* context, const void* data, size_t length);
    void (*final)(void* context, uint8_t* out);  // writes output_size bytes, wipes the context
} _ziv_digest_info;

extern const _ziv_digest_info ZIV_sha256_digest_info;

// DRBG parameter block: which digest, and whether an exhausted reseed
// counter makes generate refuse (the image's configuration decides).
typedef struct _ziv_drbg_params {
    const _ziv_digest_info* digest;
    uint8_t enforce_reseed;
} _ziv_drbg_params;

// DRBG entry points. Lengths in bytes; results 0 or a negative error.
#define ZIV_DRBG_OK 0
#define ZIV_DRBG_RESEED_REQUIRED (-62)
#define ZIV_DRBG_BAD_PARAMETER (-63)

typedef int32_t (*ziv_drbg_instantiate_t)(void* context, const _ziv_drbg_params* params, size_t entropy_length,
                                          const void* entropy, size_t nonce_length, const void* nonce,
                                          size_t personalization_length, const void* personalization);
typedef int32_t (*ziv_drbg_reseed_t)(void* context, size_t entropy_length, const void* entropy,
                                     size_t additional_length, const void* additional);
typedef int32_t (*ziv_drbg_generate_t)(void* context, size_t length, void* out, size_t additional_length,
                                       const void* additional);
typedef int32_t (*ziv_drbg_done_t)(void* context);

typedef struct _ziv_drbg_info {
    size_t context_size;
    ziv_drbg_instantiate_t instantiate;
    ziv_drbg_reseed_t reseed;
    ziv_drbg_generate_t generate;
    ziv_drbg_done_t done;
} _ziv_drbg_info;

// HMAC_DRBG over a parameter block's digest (context size 160).
extern const _ziv_drbg_info ZIV_hmac_drbg_info;

// Seed supplied by the image instead of the patch records. The nonce and
// the personalization value enter the generator as their 8 bytes in memory.
typedef struct _ziv_prng_seed {
    const uint8_t* seed;
    size_t seed_len;  // at least 32; only the first 32 bytes are used
    uint64_t nonce;
    uint64_t personalization;
} _ziv_prng_seed;

// The device record. An image defines one with `methods` set to
// ZIV_dev_prng_dispatch, its parameter block, and optionally a seed and a
// state buffer; the rest is filled at start.
typedef struct _ziv_prng_device {
    const ziv_method_t* methods;
    const _ziv_prng_seed* seed_provider;  // null: the 'PRNG', 'NONC' and 'ECID' records
    void* state;                          // null: 256 bytes from the kernel heap at start
    size_t state_size;
    _ziv_lock lock;
    _ziv_drbg_params params;
    _ziv_drbg_info drbg;
} _ziv_prng_device;

// Method slots of the generator kind.
enum ziv_prng_slot : unsigned {
    ZIV_PRNG_CONTROL = 0,
    ZIV_PRNG_READ = 1,
    ZIV_PRNG_FINISH = 3,
    ZIV_PRNG_SLOTS = 4,
};

// Kind-specific control operations: the device lock, for callers that
// bracket several reads.
enum : uint32_t {
    ZIV_PRNG_OP_LOCK = 13,
    ZIV_PRNG_OP_UNLOCK = 14,
};

// Read flags: bit 0 generates; bit 1 alone (a non-blocking read) is not
// supported.
#define ZIV_PRNG_READ_GENERATE 0x1u
#define ZIV_PRNG_READ_NONBLOCK 0x2u

// read(device, flags, buffer, length): fills *length bytes (threads only).
typedef ziv_status_t (*ziv_prng_read_t)(_ziv_device* device, uint32_t flags, void* buffer, size_t* length);
// finish(device): wipes the generator state.
typedef ziv_status_t (*ziv_prng_finish_t)(_ziv_device* device);

extern const ziv_method_t ZIV_dev_prng_dispatch[ZIV_PRNG_SLOTS];

#ifdef __cplusplus
}
#endif
