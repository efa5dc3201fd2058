// HMAC keyed hashing (FIPS 198-1, section 4). The key is reduced to one
// digest block K0 at init, and both padded keys are absorbed there, so the
// context holds no key bytes, only two digest states. Pure computation:
// callable from any context, no locks, no allocation.
#include "rng/hmac.h"

#include <string.h>

#include "rng/sha256.h"
#include "rng/wipe.h"

static_assert(sizeof(ziv_sha256_ctx) <= ZIV_HMAC_MAX_CONTEXT_BYTES, "SHA-256 fits the HMAC context");

namespace {

constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5c;

// K0 of steps 1-3: the key itself, or its digest when longer than a block,
// zero-padded to the block size.
void block_sized_key(const _ziv_digest_info* digest, const void* key, size_t key_length, uint8_t* k0) {
    memset(k0, 0, digest->block_size);
    if (key_length <= digest->block_size) {
        if (key_length) memcpy(k0, key, key_length);
        return;
    }
    uint64_t scratch[ZIV_HMAC_MAX_CONTEXT_BYTES / 8];
    digest->init(scratch);
    digest->update(scratch, key, key_length);
    digest->final(scratch, k0);
}

void absorb_padded_key(const _ziv_digest_info* digest, void* state, const uint8_t* k0, uint8_t pad) {
    uint8_t padded[ZIV_HMAC_MAX_BLOCK_BYTES];
    for (size_t i = 0; i < digest->block_size; ++i) padded[i] = k0[i] ^ pad;
    digest->init(state);
    digest->update(state, padded, digest->block_size);
    ziv_secure_wipe(padded, sizeof padded);
}

}  // namespace

extern "C" {

bool ziv_hmac_digest_fits(const _ziv_digest_info* digest) {
    return digest && digest->block_size <= ZIV_HMAC_MAX_BLOCK_BYTES &&
           digest->context_size <= ZIV_HMAC_MAX_CONTEXT_BYTES && digest->output_size <= digest->block_size;
}

ziv_status_t ZIV_hmac_init(ziv_hmac_ctx* ctx, const _ziv_digest_info* digest, const void* key, size_t key_length) {
    if (!ziv_hmac_digest_fits(digest) || (key == nullptr && key_length != 0)) return ZIV_ST_INVALID_PARAMETER;
    uint8_t k0[ZIV_HMAC_MAX_BLOCK_BYTES];
    block_sized_key(digest, key, key_length, k0);
    ctx->digest = digest;
    absorb_padded_key(digest, ctx->inner, k0, kInnerPad);
    absorb_padded_key(digest, ctx->outer, k0, kOuterPad);
    ziv_secure_wipe(k0, sizeof k0);
    return ZIV_ST_OK;
}

void ZIV_hmac_update(ziv_hmac_ctx* ctx, const void* data, size_t length) {
    ctx->digest->update(ctx->inner, data, length);
}

void ZIV_hmac_final(ziv_hmac_ctx* ctx, uint8_t* out) {
    const _ziv_digest_info* digest = ctx->digest;
    uint8_t inner_digest[ZIV_HMAC_MAX_BLOCK_BYTES];
    digest->final(ctx->inner, inner_digest);
    digest->update(ctx->outer, inner_digest, digest->output_size);
    digest->final(ctx->outer, out);
    ziv_secure_wipe(inner_digest, sizeof inner_digest);
    ziv_secure_wipe(ctx, sizeof *ctx);
}

ziv_status_t ZIV_hmac(const _ziv_digest_info* digest, const void* key, size_t key_length, const void* data,
                      size_t length, uint8_t* out) {
    ziv_hmac_ctx ctx;
    ziv_status_t st = ZIV_hmac_init(&ctx, digest, key, key_length);
    if (st != ZIV_ST_OK) return st;
    ZIV_hmac_update(&ctx, data, length);
    ZIV_hmac_final(&ctx, out);
    return ZIV_ST_OK;
}

}  // extern "C"
