// SHA-256 message schedule around the core's compression step: the kernel
// keeps the partial block, the padding and the bit length (FIPS 180-4,
// 5.1.1); the core compresses whole blocks. Pure computation: callable from
// any context, no locks, no allocation.
#include "rng/sha256.h"

#include <string.h>

#include "arch/cpu.h"
#include "rng/wipe.h"
#include "ziv/prng.h"

namespace {

// FIPS 180-4, 5.3.3.
constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// The last 8 bytes of the final block hold the message length in bits, so the padding must end at
// offset 56.
constexpr uint32_t kLengthFieldBytes = 8;

void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void store_be64(uint8_t* p, uint64_t v) {
    store_be32(p, uint32_t(v >> 32));
    store_be32(p + 4, uint32_t(v));
}

// These three adapt the typed functions to the void-pointer signatures of the digest table; the
// context passed in must be a ziv_sha256_ctx.
void digest_init(void* ctx) { ZIV_sha256_init(static_cast<ziv_sha256_ctx*>(ctx)); }
void digest_update(void* ctx, const void* data, size_t length) {
    ZIV_sha256_update(static_cast<ziv_sha256_ctx*>(ctx), data, length);
}
void digest_final(void* ctx, uint8_t* out) { ZIV_sha256_final(static_cast<ziv_sha256_ctx*>(ctx), out); }

}  // namespace

extern "C" {

const _ziv_digest_info ZIV_sha256_digest_info = {
    ZIV_SHA256_DIGEST_BYTES, ZIV_SHA256_BLOCK_BYTES, sizeof(ziv_sha256_ctx), digest_init, digest_update, digest_final,
};

void ZIV_sha256_init(ziv_sha256_ctx* ctx) {
    memcpy(ctx->state, kInitialState, sizeof ctx->state);
    ctx->length = 0;
    ctx->used = 0;
}

void ZIV_sha256_update(ziv_sha256_ctx* ctx, const void* data, size_t length) {
    // An empty update returns before `data` is used, so a null pointer with length 0 is accepted.
    if (length == 0) return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    ctx->length += length;
    if (ctx->used) {
        size_t take = ZIV_SHA256_BLOCK_BYTES - ctx->used;
        if (take > length) take = length;
        memcpy(ctx->block + ctx->used, in, take);
        ctx->used += uint32_t(take);
        in += take;
        length -= take;
        // Still short of a block means the input is used up. Falling through would set `used` to 0
        // and lose the waiting bytes.
        if (ctx->used < ZIV_SHA256_BLOCK_BYTES) return;
        ziv_cpu_sha256_block(ctx->state, ctx->block);
        ctx->used = 0;
    }
    for (; length >= ZIV_SHA256_BLOCK_BYTES; in += ZIV_SHA256_BLOCK_BYTES, length -= ZIV_SHA256_BLOCK_BYTES)
        ziv_cpu_sha256_block(ctx->state, in);
    // The block is empty here and under 64 bytes remain. With 10 bytes waiting and 130 more, 54
    // complete the block, 64 are compressed straight from the input and 12 are kept.
    memcpy(ctx->block, in, length);
    ctx->used = uint32_t(length);
}

void ZIV_sha256_final(ziv_sha256_ctx* ctx, uint8_t out[ZIV_SHA256_DIGEST_BYTES]) {
    // The bit length is taken before the padding changes the byte count.
    uint64_t bits = ctx->length << 3;
    // Update compresses a block as soon as it fills, so `used` is at most 63 here and the marker
    // byte has room.
    ctx->block[ctx->used++] = 0x80;
    // With 55 waiting bytes the marker brings `used` to 56 and the length still fits. With 56 it
    // becomes 57, so this block is zero-filled and compressed, and the length goes into a further
    // one.
    if (ctx->used > ZIV_SHA256_BLOCK_BYTES - kLengthFieldBytes) {
        memset(ctx->block + ctx->used, 0, ZIV_SHA256_BLOCK_BYTES - ctx->used);
        ziv_cpu_sha256_block(ctx->state, ctx->block);
        ctx->used = 0;
    }
    memset(ctx->block + ctx->used, 0, ZIV_SHA256_BLOCK_BYTES - kLengthFieldBytes - ctx->used);
    store_be64(ctx->block + ZIV_SHA256_BLOCK_BYTES - kLengthFieldBytes, bits);
    ziv_cpu_sha256_block(ctx->state, ctx->block);
    for (unsigned i = 0; i < 8; ++i) store_be32(out + 4 * i, ctx->state[i]);
    ziv_secure_wipe(ctx, sizeof *ctx);
}

void ZIV_sha256(const void* data, size_t length, uint8_t out[ZIV_SHA256_DIGEST_BYTES]) {
    ziv_sha256_ctx ctx;
    ZIV_sha256_init(&ctx);
    ZIV_sha256_update(&ctx, data, length);
    ZIV_sha256_final(&ctx, out);
}

}  // extern "C"
