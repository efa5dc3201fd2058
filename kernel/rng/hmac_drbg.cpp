// HMAC_DRBG of SP 800-90A (10.1.2) over the parameter block's digest. No
// prediction resistance and no entropy source of its own: the caller brings
// entropy to instantiate and reseed. Every entry checks its lengths against
// the limits in hmac_drbg.h and answers ZIV_DRBG_BAD_PARAMETER, so a bad
// request never touches the state; generate answers ZIV_DRBG_RESEED_REQUIRED
// once the counter passes the interval and the block enforces reseeding.
// Pure computation on the caller's context: the caller serialises; no
// allocation. A repeated output block (continuous test) wipes the state and
// stops the system.
#include <string.h>

#include "rng/hmac.h"
#include "rng/hmac_drbg.h"
#include "rng/wipe.h"
#include "ziv/abort.h"

namespace {

struct piece {
    const void* data;
    size_t length;
};

ziv_hmac_drbg_state* state_of(void* context) { return static_cast<ziv_hmac_drbg_state*>(context); }

size_t digest_bytes(const ziv_hmac_drbg_state* s) { return s->params->digest->output_size; }

bool instantiated(const ziv_hmac_drbg_state* s) { return s && s->params && s->reseed_counter != 0; }

bool bad_input(const void* data, size_t length, size_t limit) {
    return length > limit || (data == nullptr && length != 0);
}

bool params_usable(const _ziv_drbg_params* params) {
    return params && ziv_hmac_digest_fits(params->digest) && params->digest->output_size <= ZIV_DRBG_MAX_DIGEST_BYTES;
}

// out = HMAC(K, V || parts...). `out` may be K or V: both are read before
// the result is written.
void hmac_over_value(const ziv_hmac_drbg_state* s, const piece* parts, size_t count, uint8_t* out) {
    ziv_hmac_ctx h;
    ZIV_hmac_init(&h, s->params->digest, s->key, digest_bytes(s));
    ZIV_hmac_update(&h, s->value, digest_bytes(s));
    for (size_t i = 0; i < count; ++i) ZIV_hmac_update(&h, parts[i].data, parts[i].length);
    ZIV_hmac_final(&h, out);
}

void next_value(ziv_hmac_drbg_state* s) { hmac_over_value(s, nullptr, 0, s->value); }

// One half of HMAC_DRBG_Update: K = HMAC(K, V || round || provided), then
// V = HMAC(K, V). Provided data comes as up to three pieces.
constexpr size_t kMaxPieces = 3;
void mix(ziv_hmac_drbg_state* s, uint8_t round, const piece* provided, size_t count) {
    piece parts[1 + kMaxPieces] = {{&round, 1}};
    for (size_t i = 0; i < count; ++i) parts[1 + i] = provided[i];
    hmac_over_value(s, parts, 1 + count, s->key);
    next_value(s);
}

// HMAC_DRBG_Update (10.1.2.2): the second half only with provided data.
void update(ziv_hmac_drbg_state* s, const piece* provided, size_t count) {
    size_t provided_length = 0;
    for (size_t i = 0; i < count; ++i) provided_length += provided[i].length;
    mix(s, 0x00, provided, count);
    if (provided_length == 0) return;
    mix(s, 0x01, provided, count);
}

[[noreturn]] void fail_continuous_test(ziv_hmac_drbg_state* s) {
    ziv_secure_wipe(s, sizeof *s);
    ZIV_abort("PRNG !continuous test");
}

int32_t drbg_instantiate(void* context, const _ziv_drbg_params* params, size_t entropy_length, const void* entropy,
                         size_t nonce_length, const void* nonce, size_t personalization_length,
                         const void* personalization) {
    if (!context || !params_usable(params)) return ZIV_DRBG_BAD_PARAMETER;
    size_t min_entropy = params->digest->output_size / 2;
    if (bad_input(entropy, entropy_length, ZIV_DRBG_MAX_ENTROPY_BYTES) || entropy_length < min_entropy ||
        (nonce == nullptr && nonce_length != 0) ||
        bad_input(personalization, personalization_length, ZIV_DRBG_MAX_PERSONALIZATION_BYTES))
        return ZIV_DRBG_BAD_PARAMETER;

    ziv_hmac_drbg_state* s = state_of(context);
    ziv_secure_wipe(s, sizeof *s);
    s->params = params;
    memset(s->key, 0x00, digest_bytes(s));
    memset(s->value, 0x01, digest_bytes(s));
    const piece seed_material[3] = {
        {entropy, entropy_length}, {nonce, nonce_length}, {personalization, personalization_length}};
    update(s, seed_material, 3);
    s->reseed_counter = 1;
    return ZIV_DRBG_OK;
}

int32_t drbg_reseed(void* context, size_t entropy_length, const void* entropy, size_t additional_length,
                    const void* additional) {
    ziv_hmac_drbg_state* s = state_of(context);
    if (!instantiated(s)) return ZIV_DRBG_BAD_PARAMETER;
    if (bad_input(entropy, entropy_length, ZIV_DRBG_MAX_ENTROPY_BYTES) || entropy_length < digest_bytes(s) / 2 ||
        bad_input(additional, additional_length, ZIV_DRBG_MAX_ADDITIONAL_BYTES))
        return ZIV_DRBG_BAD_PARAMETER;
    const piece seed_material[2] = {{entropy, entropy_length}, {additional, additional_length}};
    update(s, seed_material, 2);
    s->reseed_counter = 1;
    return ZIV_DRBG_OK;
}

int32_t drbg_generate(void* context, size_t length, void* out, size_t additional_length, const void* additional) {
    ziv_hmac_drbg_state* s = state_of(context);
    if (!instantiated(s) || bad_input(out, length, ZIV_DRBG_MAX_REQUEST_BYTES) ||
        bad_input(additional, additional_length, ZIV_DRBG_MAX_ADDITIONAL_BYTES))
        return ZIV_DRBG_BAD_PARAMETER;
    if (s->reseed_counter > ZIV_DRBG_RESEED_INTERVAL && s->params->enforce_reseed) return ZIV_DRBG_RESEED_REQUIRED;

    const piece extra = {additional, additional_length};
    if (additional_length) update(s, &extra, 1);
    uint8_t* dst = static_cast<uint8_t*>(out);
    size_t block = digest_bytes(s);
    uint8_t previous[ZIV_DRBG_MAX_DIGEST_BYTES];
    for (size_t done = 0; done < length;) {
        memcpy(previous, s->value, block);
        next_value(s);
        if (memcmp(previous, s->value, block) == 0) fail_continuous_test(s);
        size_t take = length - done < block ? length - done : block;
        memcpy(dst + done, s->value, take);
        done += take;
    }
    ziv_secure_wipe(previous, sizeof previous);
    update(s, &extra, additional_length ? 1 : 0);
    s->reseed_counter++;
    return ZIV_DRBG_OK;
}

int32_t drbg_done(void* context) {
    if (!context) return ZIV_DRBG_BAD_PARAMETER;
    ziv_secure_wipe(context, sizeof(ziv_hmac_drbg_state));
    return ZIV_DRBG_OK;
}

}  // namespace

extern "C" const _ziv_drbg_info ZIV_hmac_drbg_info = {
    ZIV_HMAC_DRBG_CONTEXT_BYTES, drbg_instantiate, drbg_reseed, drbg_generate, drbg_done,
};
