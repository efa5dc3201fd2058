// Random-number generator device: HMAC_DRBG over SHA-256, seeded once at
// start. Start and restart instantiate from the image's seed provider or the
// host's 'PRNG', 'NONC' and 'ECID' records; any set-up fault stops the
// system, as does a generator that refuses a read ("prng reseed"): the
// kernel has no entropy of its own and never reseeds. Reads and the lock
// operations take the device lock (a kernel lock), so they are for threads
// only and are serialised; a thread that already holds the lock through
// operation 13 may read inside it.
#include <stdlib.h>
#include <string.h>

#include "rng/wipe.h"
#include "startup/patchbay.h"
#include "ziv/abort.h"
#include "ziv/prng.h"

namespace {

constexpr size_t kEntropyBytes = 32;
constexpr size_t kNonceBytes = 8;
constexpr size_t kPersonalizationBytes = 8;
constexpr size_t kAllocatedStateBytes = 256;

// The generator's seed inputs as the DRBG takes them.
struct seed_block {
    uint8_t entropy[kEntropyBytes];
    uint8_t nonce[kNonceBytes];
    uint8_t personalization[kPersonalizationBytes];
};

_ziv_prng_device* prng_of(_ziv_device* device) { return reinterpret_cast<_ziv_prng_device*>(device); }

void seed_from_provider(const _ziv_prng_seed* provider, seed_block* seed) {
    if (provider->seed == nullptr || provider->seed_len < kEntropyBytes)
        ZIV_abort("PRNG !setup seed=%p, seed_len=%zu < %zu", static_cast<const void*>(provider->seed),
                  provider->seed_len, kEntropyBytes);
    memcpy(seed->entropy, provider->seed, kEntropyBytes);
    memcpy(seed->nonce, &provider->nonce, kNonceBytes);
    memcpy(seed->personalization, &provider->personalization, kPersonalizationBytes);
}

// The records hold what the host wrote before it started the core; the
// image never carries seed values of its own (they link as zero).
void seed_from_patch_records(const _ziv_prng_device* prng, seed_block* seed) {
    uint64_t ecid = 0;
#if ZIV_CONFIG_RNG_RECORDS
    ziv_bytes32 entropy = ziv_patch_read(_ziv_patch_prng_seed);
    ecid = ziv_patch_read(_ziv_patch_ecid);
    uint64_t nonce = ziv_patch_read(_ziv_patch_nonce);
    memcpy(seed->entropy, entropy.b, kEntropyBytes);
    memcpy(seed->nonce, &nonce, kNonceBytes);
    memcpy(seed->personalization, &ecid, kPersonalizationBytes);
    ziv_secure_wipe(&entropy, sizeof entropy);
    ziv_secure_wipe(&nonce, sizeof nonce);
#else
    (void)seed;  // a kernel without the records has no seed: the ECID check stops it
#endif
    const _ziv_digest_info* di = prng->params.digest;
    if (ecid == 0 || di == nullptr)
        ZIV_abort("PRNG !patchbay ecid=%llx di=%p", static_cast<unsigned long long>(ecid),
                  static_cast<const void*>(di));
}

// The image's buffer when it gave one, else 256 bytes of kernel heap, kept
// in the record so that a restart reuses it.
void provide_state_buffer(_ziv_prng_device* prng) {
    size_t context_size = prng->drbg.context_size;
    if (prng->state != nullptr) {
        size_t state_size = prng->state_size;
        ZIV_ASSERT(context_size <= state_size);
        return;
    }
    ZIV_ASSERT(context_size <= kAllocatedStateBytes);
    void* state = malloc(kAllocatedStateBytes);
    ZIV_ASSERT(state != 0);
    prng->state = state;
    prng->state_size = kAllocatedStateBytes;
}

void instantiate(_ziv_prng_device* prng) {
    seed_block seed;
    memset(&seed, 0, sizeof seed);
    ZIV_lock_init(&prng->lock);
    if (prng->seed_provider) seed_from_provider(prng->seed_provider, &seed);
    else seed_from_patch_records(prng, &seed);

    prng->drbg = ZIV_hmac_drbg_info;
    provide_state_buffer(prng);
    int32_t status = prng->drbg.instantiate(prng->state, &prng->params, kEntropyBytes, seed.entropy, kNonceBytes,
                                            seed.nonce, kPersonalizationBytes, seed.personalization);
    ziv_secure_wipe(&seed, sizeof seed);
    ZIV_ASSERT(status == 0);
}

ziv_status_t prng_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_prng_device* prng = prng_of(device);
    switch (op) {
        case ZIV_DEV_START:
        case ZIV_DEV_RESTART: instantiate(prng); return ZIV_ST_OK;
        case ZIV_DEV_STOP:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_PRNG_SLOTS, argument, out);
        case ZIV_PRNG_OP_LOCK: return ZIV_lock_lock(&prng->lock);
        case ZIV_PRNG_OP_UNLOCK: return ZIV_lock_unlock(&prng->lock);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

ziv_status_t prng_read(_ziv_device* device, uint32_t flags, void* buffer, size_t* length) {
    if (!(flags & ZIV_PRNG_READ_GENERATE))
        return (flags & ZIV_PRNG_READ_NONBLOCK) ? ZIV_ST_NOT_SUPPORTED : ZIV_ST_INVALID_PARAMETER;
    if (length == nullptr) return ZIV_ST_INVALID_PARAMETER;
    _ziv_prng_device* prng = prng_of(device);
    if (prng->drbg.generate == nullptr) return ZIV_ST_NOT_ACTIVE;

    // A caller holding the lock through operation 13 keeps it afterwards.
    bool taken_here = ZIV_lock_lock(&prng->lock) == ZIV_ST_OK;
    int32_t status = prng->drbg.generate(prng->state, *length, buffer, 0, nullptr);
    if (status != 0) ZIV_abort("prng reseed");
    if (taken_here) ZIV_lock_unlock(&prng->lock);
    return ZIV_ST_OK;
}

ziv_status_t prng_finish(_ziv_device* device) {
    _ziv_prng_device* prng = prng_of(device);
    if (prng->drbg.done == nullptr) return ZIV_ST_NOT_ACTIVE;
    return prng->drbg.done(prng->state) == 0 ? ZIV_ST_OK : ZIV_ST_DEVICE_FAULT;
}

}  // namespace

extern "C" {
__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_prng_dispatch[ZIV_PRNG_SLOTS] = {
    reinterpret_cast<ziv_method_t>(&prng_control),
    reinterpret_cast<ziv_method_t>(&prng_read),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&prng_finish),
};
}
