// SHA-256, HMAC-SHA-256 and HMAC_DRBG on the simulated core against the
// vectors of gen_vectors.py (hashlib, hmac, and a DRBG written from the
// standard): padding boundaries, chunked input, short and long keys, the
// DRBG's state and reseed counter, its limits, and what done wipes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rng/hmac.h"
#include "rng/hmac_drbg.h"
#include "rng/sha256.h"
#include "rng_test_util.h"

namespace {

using namespace rng_test;
namespace v = rng_vectors;

// One comparison kept as text. Tests fill a list of these inside run_on_core and check it after
// the run, so the expectations stay out of the simulated core.
struct Named {
    std::string name, got, want;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong vector by name. An
// empty list passes.
void expect_all_equal(const std::vector<Named>& results) {
    for (const Named& r : results) EXPECT_EQ(r.got, r.want) << r.name;
}

std::string sha256_hex(const Bytes& data) {
    uint8_t digest[ZIV_SHA256_DIGEST_BYTES];
    ZIV_sha256(data.data(), data.size(), digest);
    return hex(digest, sizeof digest);
}

TEST(Sha256, DigestsMatchTheReferenceAcrossPaddingBoundaries) {
    ziv_test::KernelHarness h;
    std::vector<Named> results;
    run_on_core(h, [&] {
        for (const v::ShaCase& c : v::kSha256) results.push_back({c.name, sha256_hex(bytes_of(c.message)), c.digest});
    });
    // Without this count a body that produced no results would pass the comparison below.
    ASSERT_EQ(results.size(), std::size(v::kSha256));
    expect_all_equal(results);
}

TEST(Sha256, ChunkedUpdatesGiveTheOneShotDigest) {
    // Chunks that start, fill and straddle the partial block, including empty ones.
    const size_t chunks[] = {1, 63, 0, 64, 65, 7, 128, 0, 200};
    ziv_test::KernelHarness h;
    std::vector<Named> results;
    run_on_core(h, [&] {
        for (const v::ShaCase& c : v::kSha256) {
            Bytes m = bytes_of(c.message);
            ziv_sha256_ctx ctx;
            ZIV_sha256_init(&ctx);
            size_t at = 0;
            // The index moves on even for a zero chunk, so an empty update cannot stall the loop.
            // A 130-byte message is fed as 1, 63, 0, 64 and 2 bytes; an empty message gets no
            // update call at all.
            for (unsigned i = 0; at < m.size(); ++i) {
                size_t n = std::min(chunks[i % std::size(chunks)], m.size() - at);
                ZIV_sha256_update(&ctx, m.data() + at, n);
                at += n;
            }
            uint8_t digest[ZIV_SHA256_DIGEST_BYTES];
            ZIV_sha256_final(&ctx, digest);
            results.push_back({c.name, hex(digest, sizeof digest), c.digest});
        }
    });
    expect_all_equal(results);
}

TEST(Hmac, MacsMatchTheReferenceForShortBlockSizedAndLongKeys) {
    ziv_test::KernelHarness h;
    std::vector<Named> results;
    run_on_core(h, [&] {
        for (const v::HmacCase& c : v::kHmacSha256) {
            Bytes key = bytes_of(c.key), data = bytes_of(c.data);
            uint8_t mac[ZIV_SHA256_DIGEST_BYTES];
            ziv_status_t st = ZIV_hmac(&ZIV_sha256_digest_info, key.data(), key.size(), data.data(), data.size(), mac);
            // The buffer is turned into hex only on success, so a refusal shows up as "error" and
            // not as leftover bytes.
            results.push_back({c.name, st == ZIV_ST_OK ? hex(mac, sizeof mac) : "error", c.mac});
            // The same MAC with the data split in two updates.
            ziv_hmac_ctx ctx;
            ZIV_hmac_init(&ctx, &ZIV_sha256_digest_info, key.data(), key.size());
            ZIV_hmac_update(&ctx, data.data(), data.size() / 3);
            // The second piece takes whatever the integer division left: 50 bytes split into 16
            // and 34, and 1 or 2 bytes give an empty first piece.
            ZIV_hmac_update(&ctx, data.data() + data.size() / 3, data.size() - data.size() / 3);
            ZIV_hmac_final(&ctx, mac);
            results.push_back({std::string(c.name) + " split", hex(mac, sizeof mac), c.mac});
        }
    });
    ASSERT_EQ(results.size(), 2 * std::size(v::kHmacSha256));
    expect_all_equal(results);
}

TEST(Hmac, RefusesAMissingDigestOrAMissingKey) {
    ziv_test::KernelHarness h;
    std::vector<ziv_status_t> got;
    run_on_core(h, [&] {
        uint8_t mac[ZIV_SHA256_DIGEST_BYTES];
        got.push_back(ZIV_hmac(nullptr, "k", 1, "d", 1, mac));
        // The length is 4, so this is a missing key and not an empty one.
        got.push_back(ZIV_hmac(&ZIV_sha256_digest_info, nullptr, 4, "d", 1, mac));
    });
    EXPECT_EQ(got, (std::vector<ziv_status_t>{ZIV_ST_INVALID_PARAMETER, ZIV_ST_INVALID_PARAMETER}));
}

// A DRBG context as the device holds it, zeroed as never instantiated.
struct DrbgFixture {
    // state() views these bytes as a struct holding a pointer and a 64-bit counter, hence the
    // alignment.
    alignas(8) uint8_t context[ZIV_HMAC_DRBG_CONTEXT_BYTES];
    // Instantiate stores the address of this block in the state and does not copy it. It must live
    // as long as the context, and a change to enforce_reseed counts from the next generate.
    _ziv_drbg_params params{&ZIV_sha256_digest_info, 1};
    const _ziv_drbg_info& drbg = ZIV_hmac_drbg_info;

    // Zero bytes give a null params pointer and a reseed counter of 0, which the DRBG takes as not
    // instantiated.
    DrbgFixture() { memset(context, 0, sizeof context); }
    ziv_hmac_drbg_state& state() { return *reinterpret_cast<ziv_hmac_drbg_state*>(context); }
    // SHA-256 fills only the first 32 of the 64 bytes reserved for the key, and likewise for the
    // value.
    std::string key() { return hex(state().key, ZIV_SHA256_DIGEST_BYTES); }
    std::string value() { return hex(state().value, ZIV_SHA256_DIGEST_BYTES); }

    // The fixed inputs behind the kDrbg reference values: 32 bytes of entropy, 8 of nonce and 8 of
    // personalization. Changing a pattern number or a size invalidates them.
    int32_t instantiate_reference() {
        Bytes e = pattern(11, 32), n = pattern(12, 8), p = pattern(13, 8);
        return drbg.instantiate(context, &params, e.size(), e.data(), n.size(), n.data(), p.size(), p.data());
    }
    // A refusal comes back as text that cannot equal a hex string, so callers need no separate
    // status check.
    std::string generate(size_t length, const Bytes& additional = {}) {
        Bytes out(length);
        int32_t st = drbg.generate(context, length, out.data(), additional.size(), additional.data());
        return st == ZIV_DRBG_OK ? hex(out) : "error " + std::to_string(st);
    }
};

TEST(HmacDrbg, InstantiateAndTwoGeneratesFollowTheReference) {
    ziv_test::KernelHarness h;
    std::vector<Named> results;
    std::vector<uint64_t> counters;
    run_on_core(h, [&] {
        DrbgFixture d;
        results.push_back({"instantiate", std::to_string(d.instantiate_reference()), "0"});
        results.push_back({"K after instantiate", d.key(), v::kDrbgKeyAfterInstantiate});
        results.push_back({"V after instantiate", d.value(), v::kDrbgValueAfterInstantiate});
        counters.push_back(d.state().reseed_counter);
        results.push_back({"first 32", d.generate(32), v::kDrbgFirst32});
        counters.push_back(d.state().reseed_counter);
        // 64 bytes take two passes of the output loop, so this also covers the step from one value
        // block to the next.
        results.push_back({"second 64", d.generate(64), v::kDrbgSecond64});
        counters.push_back(d.state().reseed_counter);
        // No additional input was given, so the update that closes each generate ran only its 0x00
        // round.
        results.push_back({"K after second", d.key(), v::kDrbgKeyAfterSecond});
        results.push_back({"V after second", d.value(), v::kDrbgValueAfterSecond});
    });
    expect_all_equal(results);
    // Instantiate leaves the counter at 1 and each served generate adds one, so the three readings
    // go 1, 2, 3.
    EXPECT_EQ(counters, (std::vector<uint64_t>{1, 2, v::kDrbgCounterAfterSecond}));
}

TEST(HmacDrbg, AdditionalInputAndReseedFollowTheReference) {
    ziv_test::KernelHarness h;
    std::vector<Named> results;
    uint64_t counter_after_reseed = 0;
    run_on_core(h, [&] {
        DrbgFixture d;
        d.instantiate_reference();
        // The output is one full 32-byte block and 15 bytes of a second. Additional input is mixed
        // in twice, before the output and again in the closing update.
        results.push_back({"47 with additional", d.generate(47, pattern(14, 40)), v::kDrbgWithAdditional47});
        Bytes e = pattern(15, 32), a = pattern(16, 16);
        results.push_back(
            {"reseed", std::to_string(d.drbg.reseed(d.context, e.size(), e.data(), a.size(), a.data())), "0"});
        // The generate above had raised the counter to 2, so reading 1 shows that the reseed set
        // it back.
        counter_after_reseed = d.state().reseed_counter;
        // One byte past a block: 32 bytes come from the first value and 1 from the next, whose
        // other 31 bytes are dropped.
        results.push_back({"33 after reseed", d.generate(33), v::kDrbgAfterReseed33});
    });
    expect_all_equal(results);
    EXPECT_EQ(counter_after_reseed, 1u);
}

TEST(HmacDrbg, SmallestEntropyAndLargestRequestFollowTheReference) {
    ziv_test::KernelHarness h;
    std::vector<Named> results;
    run_on_core(h, [&] {
        DrbgFixture d;
        // 16 bytes is half of the 32-byte digest, the least entropy that instantiate accepts.
        // Nonce and personalization may be null because their lengths are 0.
        Bytes e = pattern(17, 16);
        int32_t st = d.drbg.instantiate(d.context, &d.params, e.size(), e.data(), 0, nullptr, 0, nullptr);
        results.push_back({"instantiate", std::to_string(st), "0"});
        results.push_back({"1 byte", d.generate(1), v::kDrbgMinimalEntropy1});
        Bytes big(ZIV_DRBG_MAX_REQUEST_BYTES);
        st = d.drbg.generate(d.context, big.size(), big.data(), 0, nullptr);
        // The request runs through 2048 blocks, so the output is compared by its SHA-256 and not
        // byte by byte.
        results.push_back({"65536 bytes", st == 0 ? sha256_hex(big) : "error", v::kDrbgLargestRequestSha256});
    });
    expect_all_equal(results);
}

TEST(HmacDrbg, OutOfLimitRequestsAreRefusedAndLeaveTheStateAlone) {
    ziv_test::KernelHarness h;
    std::vector<Named> results;
    run_on_core(h, [&] {
        DrbgFixture d;
        // One byte over the 65536-byte limits, so each check is tested right at its edge.
        Bytes big(65537), e = pattern(1, 32);
        uint8_t out[8];
        // Each refused call takes a path that returns ZIV_DRBG_BAD_PARAMETER, and the test pins
        // its number, -63.
        auto refused = [&](const char* name, int32_t st) { results.push_back({name, std::to_string(st), "-63"}); };
        refused("generate before instantiate", d.drbg.generate(d.context, 8, out, 0, nullptr));
        refused("entropy 15", d.drbg.instantiate(d.context, &d.params, 15, e.data(), 0, nullptr, 0, nullptr));
        refused("entropy 65537",
                d.drbg.instantiate(d.context, &d.params, big.size(), big.data(), 0, nullptr, 0, nullptr));
        refused("personalization 65537",
                d.drbg.instantiate(d.context, &d.params, 32, e.data(), 0, nullptr, big.size(), big.data()));
        refused("entropy missing", d.drbg.instantiate(d.context, &d.params, 32, nullptr, 0, nullptr, 0, nullptr));
        refused("no parameter block", d.drbg.instantiate(d.context, nullptr, 32, e.data(), 0, nullptr, 0, nullptr));
        // The block itself is present here, so the refusal has to come from the digest check in
        // params_usable.
        _ziv_drbg_params no_digest{nullptr, 1};
        refused("no digest", d.drbg.instantiate(d.context, &no_digest, 32, e.data(), 0, nullptr, 0, nullptr));

        d.instantiate_reference();
        // The snapshot spans the whole 144-byte state, so a change to the key, the value, the
        // counter or the params pointer would show.
        uint8_t before[sizeof(ziv_hmac_drbg_state)];
        memcpy(before, d.context, sizeof before);
        refused("generate 65537", d.drbg.generate(d.context, big.size(), big.data(), 0, nullptr));
        refused("additional 65537", d.drbg.generate(d.context, 8, out, big.size(), big.data()));
        refused("no output buffer", d.drbg.generate(d.context, 8, nullptr, 0, nullptr));
        refused("reseed entropy 15", d.drbg.reseed(d.context, 15, e.data(), 0, nullptr));
        results.push_back({"state untouched", std::to_string(memcmp(before, d.context, sizeof before)), "0"});
        // The untouched state still gives the reference stream.
        results.push_back({"first 32 afterwards", d.generate(32), v::kDrbgFirst32});
    });
    expect_all_equal(results);
}

TEST(HmacDrbg, ACounterPastTheIntervalRefusesOnlyWhenReseedIsEnforced) {
    ziv_test::KernelHarness h;
    std::vector<Named> results;
    run_on_core(h, [&] {
        DrbgFixture d;
        uint8_t out[4];
        auto gen = [&] { return std::to_string(d.drbg.generate(d.context, sizeof out, out, 0, nullptr)); };
        d.instantiate_reference();
        // The counter is set by hand because 2^48 generate calls cannot be made in a test.
        d.state().reseed_counter = ZIV_DRBG_RESEED_INTERVAL;
        // The check is "greater than", so a counter equal to the interval is still served. That
        // call leaves it one past the interval for the next step.
        results.push_back({"at the interval", gen(), "0"});
        results.push_back({"past it, enforced", gen(), "-62"});
        // The refusal returns before the increment, so repeated attempts do not move the counter.
        results.push_back(
            {"counter kept", std::to_string(d.state().reseed_counter), std::to_string(ZIV_DRBG_RESEED_INTERVAL + 1)});
        d.params.enforce_reseed = 0;
        results.push_back({"past it, not enforced", gen(), "0"});
        d.params.enforce_reseed = 1;
        Bytes e = pattern(2, 32);
        d.drbg.reseed(d.context, e.size(), e.data(), 0, nullptr);
        results.push_back({"after reseed", gen(), "0"});
        results.push_back({"counter after reseed", std::to_string(d.state().reseed_counter), "2"});
    });
    expect_all_equal(results);
}

TEST(HmacDrbg, DoneWipesTheStateAndNothingPastIt) {
    ziv_test::KernelHarness h;
    std::vector<Named> results;
    run_on_core(h, [&] {
        DrbgFixture d;
        // Instantiate wipes the state before filling it, so the garbage does not matter there. The
        // last 16 of the 160 bytes lie outside the state and show whether a wipe runs too far.
        memset(d.context, 0xEE, sizeof d.context);  // the reserved tail keeps this
        d.instantiate_reference();
        results.push_back({"done", std::to_string(d.drbg.done(d.context)), "0"});
        results.push_back({"state", hex(d.context, sizeof(ziv_hmac_drbg_state)), std::string(2 * 144, '0')});
        results.push_back({"tail", hex(d.context + 144, 16), std::string(32, 'e')});
        uint8_t out[4];
        results.push_back(
            {"generate after done", std::to_string(d.drbg.generate(d.context, 4, out, 0, nullptr)), "-63"});
    });
    expect_all_equal(results);
}

}  // namespace
