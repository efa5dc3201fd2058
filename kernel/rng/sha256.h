// SHA-256 (FIPS 180-4) over the core's block step: streaming and one-shot.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZIV_SHA256_DIGEST_BYTES 32
#define ZIV_SHA256_BLOCK_BYTES 64

typedef struct ziv_sha256_ctx {
    uint32_t state[8];
    uint64_t length;  // message bytes absorbed so far
    uint8_t block[ZIV_SHA256_BLOCK_BYTES];
    uint32_t used;  // bytes waiting in `block`
} ziv_sha256_ctx;

void ZIV_sha256_init(ziv_sha256_ctx* ctx);
void ZIV_sha256_update(ziv_sha256_ctx* ctx, const void* data, size_t length);
// Writes the digest and wipes the context.
void ZIV_sha256_final(ziv_sha256_ctx* ctx, uint8_t out[ZIV_SHA256_DIGEST_BYTES]);
void ZIV_sha256(const void* data, size_t length, uint8_t out[ZIV_SHA256_DIGEST_BYTES]);

#ifdef __cplusplus
}
#endif
