// HMAC_DRBG (SP 800-90A, 10.1.2) state as the descriptor's context holds it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/prng.h"

#define ZIV_DRBG_MAX_DIGEST_BYTES 64
// The descriptor's context size: the state and 16 reserved bytes.
#define ZIV_HMAC_DRBG_CONTEXT_BYTES 160

typedef struct ziv_hmac_drbg_state {
    const _ziv_drbg_params* params;  // null until instantiated, and after done
    uint8_t key[ZIV_DRBG_MAX_DIGEST_BYTES];
    uint8_t value[ZIV_DRBG_MAX_DIGEST_BYTES];
    uint64_t reseed_counter;  // 1 after instantiate and reseed, +1 per generate
} ziv_hmac_drbg_state;

static_assert(sizeof(ziv_hmac_drbg_state) == 144, "the state done wipes");
static_assert(sizeof(ziv_hmac_drbg_state) <= ZIV_HMAC_DRBG_CONTEXT_BYTES, "state fits the context");

// Limits applied by the implementation (bytes).
#define ZIV_DRBG_MAX_ENTROPY_BYTES 65536u
#define ZIV_DRBG_MAX_PERSONALIZATION_BYTES 65536u
#define ZIV_DRBG_MAX_ADDITIONAL_BYTES 65536u
#define ZIV_DRBG_MAX_REQUEST_BYTES 65536u
#define ZIV_DRBG_RESEED_INTERVAL (1ull << 48)
