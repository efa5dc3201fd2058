// The random-number generator device through its method table: bytes from
// the patch records and from a seed provider against the reference DRBG,
// identical streams from identical records, the control and read codes, the
// device lock, finish, and every stop of set-up and read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rng/hmac_drbg.h"
#include "rng_test_util.h"
#include "ziv/prng.h"
#include "ziv/thread.h"

namespace {

using namespace rng_test;
namespace v = rng_vectors;

// The device is zeroed first, so it has no seed provider and no state buffer unless a test sets
// them.
_ziv_prng_device make_device(uint8_t enforce_reseed = 1) {
    _ziv_prng_device d{};
    d.methods = ZIV_dev_prng_dispatch;
    d.params = {&ZIV_sha256_digest_info, enforce_reseed};
    return d;
}

ziv_status_t control(_ziv_prng_device* d, uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(d, op, argument, out);
}

// Goes through the device's method table, as a caller of the device would, and not straight to the
// read function.
ziv_status_t read_into(_ziv_prng_device* d, uint32_t flags, void* buffer, size_t* length) {
    return ZIV_DEVICE_METHOD(d, ZIV_PRNG_READ, ziv_prng_read_t)(reinterpret_cast<_ziv_device*>(d), flags, buffer,
                                                                length);
}

// A generating read of `length` bytes, as hex ("error ..." when refused).
std::string read_hex(_ziv_prng_device* d, size_t length) {
    Bytes out(length);
    ziv_status_t st = read_into(d, ZIV_PRNG_READ_GENERATE, out.data(), &length);
    return st == ZIV_ST_OK ? hex(out) : "error " + std::to_string(st);
}

ziv_status_t finish(_ziv_prng_device* d) {
    return ZIV_DEVICE_METHOD(d, ZIV_PRNG_FINISH, ziv_prng_finish_t)(reinterpret_cast<_ziv_device*>(d));
}

// The records have to be in place before ZIV_DEV_START, because set-up takes its seed from them. A
// failed ASSERT_TRUE leaves only this helper, not the test that called it.
void patch_reference_records(ziv_test::KernelHarness& h) {
    ASSERT_TRUE(h.loader().patch("PRNG", pattern(21, 32)));
    ASSERT_TRUE(h.loader().patch_le("ECID", v::kDeviceEcid, 8));
    ASSERT_TRUE(h.loader().patch_le("NONC", v::kDeviceNonce, 8));
}

TEST(PrngDevice, ReadsFromThePatchRecordsFollowTheReference) {
    ziv_test::KernelHarness h;
    patch_reference_records(h);
    _ziv_prng_device dev = make_device();
    std::vector<std::string> got;
    run_on_core(h, [&] {
        got.push_back(std::to_string(control(&dev, ZIV_DEV_START)));
        got.push_back(read_hex(&dev, 48));
        // The second read carries on from the state the first one left, so the two expected values
        // hold only in this order.
        got.push_back(read_hex(&dev, 100));
    });
    EXPECT_EQ(got, (std::vector<std::string>{"0", v::kDeviceRead48, v::kDeviceRead100}));
    EXPECT_NE(dev.state, nullptr);  // no image buffer: one from the kernel heap
    // The buffer made by set-up is larger than the 160-byte context it has to hold.
    EXPECT_EQ(dev.state_size, 256u);
    EXPECT_EQ(dev.drbg.context_size, 160u);
}

TEST(PrngDevice, ReadsFromASeedProviderFollowTheReferenceInTheImageBuffer) {
    ziv_test::KernelHarness h;  // records left zero: the provider is used instead
    Bytes seed = pattern(22, 40);
    _ziv_prng_seed provider{seed.data(), seed.size(), v::kProviderNonce, v::kProviderPersonalization};
    // Exactly the context size, the smallest buffer that passes the context_size <= state_size
    // check of set-up. It is aligned because the DRBG overlays a struct with 64-bit members.
    alignas(8) static uint8_t buffer[ZIV_HMAC_DRBG_CONTEXT_BYTES];
    _ziv_prng_device dev = make_device();
    dev.seed_provider = &provider;
    dev.state = buffer;
    dev.state_size = sizeof buffer;
    std::vector<std::string> got;
    run_on_core(h, [&] {
        control(&dev, ZIV_DEV_START);
        got.push_back(read_hex(&dev, 64));
    });
    EXPECT_EQ(got, (std::vector<std::string>{v::kProviderRead64}));
    // Set-up has to keep a buffer that the device already brings and not replace it with one of
    // its own.
    EXPECT_EQ(dev.state, buffer);
}

TEST(PrngDevice, IdenticalRecordsGiveIdenticalStreamsAndRestartBeginsAgain) {
    ziv_test::KernelHarness h;
    patch_reference_records(h);
    _ziv_prng_device a = make_device(), b = make_device();
    std::string stream_a, stream_b, restarted;
    run_on_core(h, [&] {
        control(&a, ZIV_DEV_START);
        control(&b, ZIV_DEV_START);
        // Different request sizes on each side: the same bytes overall only
        // if both hold the same state after each block.
        for (size_t n : {48, 100}) stream_a += read_hex(&a, n);
        for (size_t n : {48, 100}) stream_b += read_hex(&b, n);
        // Restart seeds again from the unchanged records, so the next read gives the first 48
        // bytes of the stream once more.
        control(&a, ZIV_DEV_RESTART);
        restarted = read_hex(&a, 48);
    });
    EXPECT_EQ(stream_a, stream_b);
    // Two devices could agree on a wrong stream, so one is also held against the reference. The
    // expected text is two reads joined: each read closes with a state update, so it differs from
    // a single 148-byte read.
    EXPECT_EQ(stream_a, std::string(v::kDeviceRead48) + v::kDeviceRead100);
    EXPECT_EQ(restarted, v::kDeviceRead48);
}

TEST(PrngDevice, ControlOperationsAnswerAsTheKindDefines) {
    struct Case {
        uint32_t op;
        ziv_status_t want;
    };
    const std::vector<Case> cases = {
        {ZIV_DEV_STOP, ZIV_ST_OK},    {ZIV_DEV_HIBERNATE, ZIV_ST_OK}, {ZIV_DEV_RESUME, ZIV_ST_OK},
        {0, ZIV_ST_NOT_IMPLEMENTED},  {6, ZIV_ST_NOT_IMPLEMENTED},    {7, ZIV_ST_NOT_IMPLEMENTED},
        {9, ZIV_ST_NOT_IMPLEMENTED},  {10, ZIV_ST_NOT_IMPLEMENTED},   {11, ZIV_ST_NOT_IMPLEMENTED},
        {12, ZIV_ST_NOT_IMPLEMENTED}, {15, ZIV_ST_NOT_IMPLEMENTED},   {0x80000000u, ZIV_ST_NOT_IMPLEMENTED},
    };
    ziv_test::KernelHarness h;
    patch_reference_records(h);
    _ziv_prng_device dev = make_device();
    std::vector<ziv_status_t> got;
    std::vector<ziv_method_t> methods;
    ziv_status_t past_last_slot = 0;
    run_on_core(h, [&] {
        control(&dev, ZIV_DEV_START);
        // The codes run in table order on one started device, so each meets the state its
        // predecessors left.
        for (const Case& c : cases) got.push_back(control(&dev, c.op));
        for (uint64_t slot = 0; slot < ZIV_PRNG_SLOTS; ++slot) {
            // Reset for each slot, so a call that writes nothing leaves null and not the previous
            // slot's method.
            ziv_method_t m = nullptr;
            control(&dev, ZIV_DEV_GET_METHOD, slot, &m);
            methods.push_back(m);
        }
        ziv_method_t m;
        // Slots count from 0, so ZIV_PRNG_SLOTS itself is the first number out of range.
        past_last_slot = control(&dev, ZIV_DEV_GET_METHOD, ZIV_PRNG_SLOTS, &m);
    });
    // The loop below indexes `got` by case, so the sizes must match before it runs.
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << "op " << cases[i].op;
    EXPECT_EQ(methods, std::vector<ziv_method_t>(ZIV_dev_prng_dispatch, ZIV_dev_prng_dispatch + ZIV_PRNG_SLOTS));
    // Slot 2 has no method of its own and holds the bad-method entry, so a call through it does
    // not go through a null pointer.
    EXPECT_EQ(methods[2], reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method));
    EXPECT_EQ(past_last_slot, ZIV_ST_INVALID_PARAMETER);
}

TEST(PrngDevice, LockOperationsHoldTheDeviceLockAcrossReads) {
    ziv_test::KernelHarness h;
    patch_reference_records(h);
    _ziv_prng_device dev = make_device();
    std::vector<std::string> reads;
    bool owned_after_lock = false, owned_after_read = false, free_after_unlock = false;
    run_on_core(h, [&] {
        control(&dev, ZIV_DEV_START);
        // A free lock has a null owner, so that is tested before the owner's id is asked for.
        auto held_by_me = [&] {
            _ziv_thread* owner = ZIV_lock_owner(&dev.lock);
            return owner && ZIV_thread_get_id_from_thread_pointer(owner) == ZIV_thread_get_current_id();
        };
        control(&dev, ZIV_PRNG_OP_LOCK);
        owned_after_lock = held_by_me();
        // This thread already holds the lock, so the read must not block on it; a read that did
        // would never return.
        reads.push_back(read_hex(&dev, 48));
        owned_after_read = held_by_me();  // the read leaves the caller's hold
        control(&dev, ZIV_PRNG_OP_UNLOCK);
        free_after_unlock = ZIV_lock_owner(&dev.lock) == nullptr;
        reads.push_back(read_hex(&dev, 100));
    });
    EXPECT_TRUE(owned_after_lock);
    EXPECT_TRUE(owned_after_read);
    EXPECT_TRUE(free_after_unlock);
    // The stream is the same as without the lock operations, so holding the lock does not disturb
    // the generator.
    EXPECT_EQ(reads, (std::vector<std::string>{v::kDeviceRead48, v::kDeviceRead100}));
}

TEST(PrngDevice, ReadFlagsOtherThanGenerateAreRefusedWithoutOutput) {
    struct Case {
        uint32_t flags;
        ziv_status_t want;
    };
    // No bits at all, the nonblocking bit without the generate bit, and a bit with no meaning
    // here. Only the second answers "not supported"; the others are invalid parameters.
    const std::vector<Case> cases = {
        {0, ZIV_ST_INVALID_PARAMETER},
        {ZIV_PRNG_READ_NONBLOCK, ZIV_ST_NOT_SUPPORTED},
        {0x4, ZIV_ST_INVALID_PARAMETER},
    };
    ziv_test::KernelHarness h;
    patch_reference_records(h);
    _ziv_prng_device dev = make_device();
    std::vector<ziv_status_t> got;
    std::vector<uint8_t> untouched;
    ziv_status_t before_start = 0, no_length = 0;
    std::string both_bits;
    run_on_core(h, [&] {
        // Zeroed so that any byte written by a refused read would show in the copy taken below.
        uint8_t buffer[16] = {};
        size_t length = sizeof buffer;
        // The device has not been started, so there is no generator to read from and the answer is
        // ZIV_ST_NOT_ACTIVE.
        before_start = read_into(&dev, ZIV_PRNG_READ_GENERATE, buffer, &length);
        control(&dev, ZIV_DEV_START);
        for (const Case& c : cases) got.push_back(read_into(&dev, c.flags, buffer, &length));
        // Copied out because `buffer` lives only inside the body and the check runs after it.
        untouched.assign(buffer, buffer + sizeof buffer);
        no_length = read_into(&dev, ZIV_PRNG_READ_GENERATE, buffer, nullptr);
        Bytes out(48);
        length = out.size();
        // The generate bit is set as well, so the nonblocking bit does not cause a refusal. The
        // output must be the first 48 bytes of the stream.
        read_into(&dev, ZIV_PRNG_READ_GENERATE | ZIV_PRNG_READ_NONBLOCK, out.data(), &length);
        both_bits = hex(out);
    });
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << "flags " << cases[i].flags;
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(before_start, ZIV_ST_NOT_ACTIVE);
    EXPECT_EQ(no_length, ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(both_bits, v::kDeviceRead48);  // bit 0 decides; the refused reads used no state
}

TEST(PrngDevice, FinishWipesTheGeneratorState) {
    ziv_test::KernelHarness h;
    patch_reference_records(h);
    _ziv_prng_device dev = make_device();
    // `finished` starts at a value other than ZIV_ST_OK, so a body that stops early fails the
    // test.
    ziv_status_t before_start = 0, finished = 1;
    std::string state;
    run_on_core(h, [&] {
        before_start = finish(&dev);
        control(&dev, ZIV_DEV_START);
        read_hex(&dev, 8);
        finished = finish(&dev);
        // Finish leaves dev.state pointing at the buffer, which lets the test look at the wiped
        // bytes. Only the 144 bytes of the DRBG state are examined.
        state = hex(static_cast<const uint8_t*>(dev.state), sizeof(ziv_hmac_drbg_state));
    });
    EXPECT_EQ(before_start, ZIV_ST_NOT_ACTIVE);
    EXPECT_EQ(finished, ZIV_ST_OK);
    EXPECT_EQ(state, std::string(2 * sizeof(ziv_hmac_drbg_state), '0'));
}

TEST(PrngDevice, TheLargestReadSucceedsInOneCall) {
    ziv_test::KernelHarness h;
    patch_reference_records(h);
    _ziv_prng_device dev = make_device();
    ziv_status_t st = 1;
    run_on_core(h, [&] {
        control(&dev, ZIV_DEV_START);
        // The DRBG accepts up to 65536 bytes per request. One byte more stops the system, as the
        // "read of 65537 bytes" case below shows.
        Bytes out(ZIV_DRBG_MAX_REQUEST_BYTES);
        size_t length = out.size();
        st = read_into(&dev, ZIV_PRNG_READ_GENERATE, out.data(), &length);
    });
    EXPECT_EQ(st, ZIV_ST_OK);
}

// Each case boots its own core, configures the device and runs `body`,
// which must stop the system with `message` (or a message that starts with
// `message` and ends with `suffix`).
struct Stop {
    const char* name;
    // When false, the seed, ECID and nonce records stay zero, and set-up depends on a seed
    // provider or stops.
    bool patch_records;
    std::function<void(_ziv_prng_device&)> configure;
    std::function<void(_ziv_prng_device&)> body;
    // Called after the halt, with the device as the run left it.
    std::function<std::string(const _ziv_prng_device&)> message;
    // Empty means that the whole message must match. Otherwise only the start and the end are
    // compared and the text between them is free.
    std::string suffix;
};

void start(_ziv_prng_device& d) { control(&d, ZIV_DEV_START); }

TEST(PrngDevice, SetUpFaultsAndRefusedReadsStopTheSystem) {
    // The seeds and buffers are static so that the lambdas in the table can name them without a
    // capture. 31 bytes is one short of what set-up asks for.
    static Bytes seed31 = pattern(3, 31), seed32 = pattern(3, 32);
    static _ziv_prng_seed short_seed{seed31.data(), seed31.size(), 1, 2};
    // The length is sufficient, so only the null pointer can cause the stop, and the message
    // therefore reads "seed_len=32 < 32".
    static _ziv_prng_seed no_seed{nullptr, 32, 1, 2};
    static _ziv_prng_seed good_seed{seed32.data(), seed32.size(), 1, 2};
    alignas(8) static uint8_t small_buffer[128];
    // The text is captured by value because the returned function is called long after `fixed` has
    // ended.
    auto fixed = [](std::string text) { return [text](const _ziv_prng_device&) { return text; }; };
    auto nothing = [](_ziv_prng_device&) {};
    // Builds a case body that starts the device and reads `n` bytes. The stop is expected in the
    // read, so set-up has to succeed first.
    auto read = [](size_t n) {
        return [n](_ziv_prng_device& d) {
            start(d);
            Bytes out(n);
            size_t length = n;
            read_into(&d, ZIV_PRNG_READ_GENERATE, out.data(), &length);
        };
    };
    const std::vector<Stop> cases = {
        {"31-byte seed", false, [](_ziv_prng_device& d) { d.seed_provider = &short_seed; }, start,
         [](const _ziv_prng_device&) {
             return "PRNG !setup seed=" + pointer_text(seed31.data()) + ", seed_len=31 < 32";
         },
         ""},
        {"seed pointer missing", false, [](_ziv_prng_device& d) { d.seed_provider = &no_seed; }, start,
         fixed("PRNG !setup seed=" + pointer_text(nullptr) + ", seed_len=32 < 32"), ""},
        {"records not patched", false, nothing, start,
         fixed("PRNG !patchbay ecid=0 di=" + pointer_text(&ZIV_sha256_digest_info)), ""},
        {"no parameter block", true, [](_ziv_prng_device& d) { d.params.digest = nullptr; }, start,
         fixed("PRNG !patchbay ecid=123456789abcdef di=" + pointer_text(nullptr)), ""},
        {"state buffer too small", true,
         [](_ziv_prng_device& d) {
             // 128 bytes is less than the 160-byte context, so set-up stops at its size assertion
             // before the DRBG uses the buffer.
             d.state = small_buffer;
             d.state_size = sizeof small_buffer;
         },
         start, fixed("ASSERTION FAILED: dev_prng:"), "\n\tcontext_size <= state_size\n"},
        {"instantiate refused", false,
         [](_ziv_prng_device& d) {
             // With a good provider the missing digest is not caught by the patch record check, as
             // it is in "no parameter block". It gets as far as instantiate, whose refusal trips
             // the status assertion.
             d.seed_provider = &good_seed;
             d.params.digest = nullptr;
         },
         start, fixed("ASSERTION FAILED: dev_prng:"), "\n\tstatus == 0\n"},
        {"read of 65537 bytes", true, nothing, read(65537), fixed("prng reseed"), ""},
        {"read after finish", true, nothing,
         [](_ziv_prng_device& d) {
             // Finish wipes the state, so generate finds no params pointer and answers with a bad
             // parameter. The device stops with the same "prng reseed" text as for an oversized
             // read or a spent counter.
             start(d);
             finish(&d);
             read_hex(&d, 8);
         },
         fixed("prng reseed"), ""},
        {"reseed counter past the interval", true, nothing,
         [](_ziv_prng_device& d) {
             start(d);
             // make_device enforces reseeding by default, so one past the interval is enough for
             // generate to refuse.
             static_cast<ziv_hmac_drbg_state*>(d.state)->reseed_counter = ZIV_DRBG_RESEED_INTERVAL + 1;
             read_hex(&d, 8);
         },
         fixed("prng reseed"), ""},
    };
    for (const Stop& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends in a halted system, so each needs a harness of its own.
        ziv_test::KernelHarness h;
        if (c.patch_records) patch_reference_records(h);
        _ziv_prng_device dev = make_device();
        c.configure(dev);
        // Stays false if the body stopped the system, as it must. It is declared outside the
        // lambda so that it can be read after the run.
        bool returned = false;
        h.boot([&] {
            ziv_test::become_thread("init", 30);
            c.body(dev);
            returned = true;
            // Reached only when the body failed to stop the system. Parking the thread lets the
            // run go idle, and the checks below then report the failure.
            ziv_test::park();
        });
        h.run_until_idle();
        EXPECT_FALSE(returned);
        ASSERT_TRUE(h.halted());
        EXPECT_EQ(h.halt_reason(), ZIV_HALT_ABORT);
        std::string message = h.halt_message(), want = c.message(dev);
        if (c.suffix.empty()) {
            EXPECT_EQ(message, want);
        } else {
            // rfind with position 0 can match only at the very start, so a result of 0 means that
            // the message begins with `want`.
            EXPECT_EQ(message.rfind(want, 0), 0u) << message;
            // The size is compared first because the subtraction in the next condition would wrap
            // around for a message shorter than the suffix.
            EXPECT_TRUE(message.size() >= c.suffix.size() &&
                        message.compare(message.size() - c.suffix.size(), c.suffix.size(), c.suffix) == 0)
                << message;
        }
    }
}

TEST(PrngDevice, AnExhaustedCounterIsServedWhenReseedIsNotEnforced) {
    ziv_test::KernelHarness h;
    patch_reference_records(h);
    _ziv_prng_device dev = make_device(/*enforce_reseed=*/0);
    std::string got;
    run_on_core(h, [&] {
        control(&dev, ZIV_DEV_START);
        static_cast<ziv_hmac_drbg_state*>(dev.state)->reseed_counter = ZIV_DRBG_RESEED_INTERVAL + 1;
        got = read_hex(&dev, 48);
    });
    // The counter only gates generate and is never mixed into the key or the value, so the output
    // is the ordinary first read.
    EXPECT_EQ(got, v::kDeviceRead48);
}

}  // namespace
