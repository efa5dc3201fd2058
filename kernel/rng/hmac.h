// HMAC (FIPS 198-1) over any digest whose block and context fit the limits
// below (SHA-256 does): streaming and one-shot.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/prng.h"
#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIV_HMAC_MAX_BLOCK_BYTES 64
#define ZIV_HMAC_MAX_CONTEXT_BYTES 112

typedef struct ziv_hmac_ctx {
    const _ziv_digest_info* digest;
    uint64_t inner[ZIV_HMAC_MAX_CONTEXT_BYTES / 8];  // H((K0 ^ ipad) || text ...)
    uint64_t outer[ZIV_HMAC_MAX_CONTEXT_BYTES / 8];  // H((K0 ^ opad) ...), waiting for the inner digest
} ziv_hmac_ctx;

// True when HMAC can run over `digest` (present, block and context within
// the limits above).
bool ziv_hmac_digest_fits(const _ziv_digest_info* digest);

// ZIV_ST_INVALID_PARAMETER when the digest is missing or does not fit.
ziv_status_t ZIV_hmac_init(ziv_hmac_ctx* ctx, const _ziv_digest_info* digest, const void* key, size_t key_length);
void ZIV_hmac_update(ziv_hmac_ctx* ctx, const void* data, size_t length);
// Writes digest->output_size bytes and wipes the context.
void ZIV_hmac_final(ziv_hmac_ctx* ctx, uint8_t* out);
ziv_status_t ZIV_hmac(const _ziv_digest_info* digest, const void* key, size_t key_length, const void* data,
                      size_t length, uint8_t* out);

#ifdef __cplusplus
}
#endif
