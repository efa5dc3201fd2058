// The DSP cluster and core: the built-in image's segments and register
// pairs where the image puts them, every malformed image refused before
// anything is written, pairs outside the DSP's space ending their
// segment, and the core's loading order and window checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/audio/app/ulka_default_firmware.h"
#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/drivers/ulka_audio_control.h"
#include "alwayson/audio/drivers/ulka_core.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;

constexpr UlkaCoreClear kCores[3] = {
    {0x20, 0x100, 0x80, 0, 3}, {0x20, 0x1800, 0xC00, 0x1000, 3}, {0x20, 0x100, 0, 0, 3}};

// Returns a fresh copy, so a test can damage it without affecting the built-in image or other
// tests.
std::vector<uint8_t> builtIn() {
    return std::vector<uint8_t>(k9xxaon_default_firmware, k9xxaon_default_firmware + k9xxaon_default_firmware_szBytes);
}
// memcpy keeps the read valid at unaligned offsets. The caller must make sure that four bytes
// remain from at onwards.
uint32_t get32(const std::vector<uint8_t>& v, size_t at) {
    uint32_t x;
    memcpy(&x, &v[at], 4);
    return x;
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { memcpy(&v[at], &x, 4); }
// The trailer is the image's last 32 bytes. The tests use its tag at +0, the version at +4, the
// directory's offset at +8 and the segment count at +12.
size_t trailer(const std::vector<uint8_t>& v) { return v.size() - 32; }
// Directory entries are 32 bytes each. Within one, +0 is the load address, +8 the offset in the
// image, +12 the size in the image and +16 the size in memory.
size_t entry(const std::vector<uint8_t>& v, uint32_t i) { return get32(v, trailer(v) + 8) + 32 * i; }

// A cluster with its own registers, so write logs are not mixed between instances. The count
// register has to be nonzero, or powering on fails with kNoCores. The 4096-byte limit is well
// above the built-in image's 160 bytes of register data.
struct Cluster {
    FakeRegisters space, gregs;
    UlkaClusterZ5540 cluster{space, gregs, kCores, 3};
    Cluster() {
        space.settleMask = 0;
        gregs.words[UlkaClusterZ5540::kCoreCountRegister] = 3;
        cluster.setMaxRegisterDataSize(4096);
    }
};

class Ulka : public audio_test::OnCore {};

TEST_F(Ulka, BuiltInImageLandsWhereItsSegmentsSay) {
    run([] {
        static Cluster c;
        std::vector<uint8_t> image = builtIn();
        ASSERT_EQ(c.cluster.loadFirmwareImage(image.data(), image.size()), 0u);
        uint32_t n = get32(image, trailer(image) + 12);
        ASSERT_EQ(n, 6u);
        // The first and last segments hold register pairs, not memory, so only segments 1 to 4 are
        // compared word by word with the image.
        for (uint32_t i = 1; i + 1 < n; ++i) {
            size_t e = entry(image, i);
            uint32_t load = get32(image, e), offset = get32(image, e + 8), size = get32(image, e + 12);
            for (uint32_t k = 0; k < size; k += 4)
                ASSERT_EQ(c.space.words[load + k], get32(image, offset + k)) << i << "/" << k;
        }
        // Segment 0's four pairs, then the identity record ends them; the
        // last segment's pairs come after the memory (0xF00010 written twice).
        EXPECT_EQ(c.space.words[0xF00014], 0x100u);
        EXPECT_EQ(c.space.words[0xF00010], 0x5u);
        EXPECT_EQ(c.space.words[0xF00018], 0x3u);
        // The log shows what the final words cannot: 0xF00010 first received 1 from segment 0, and
        // the last segment then replaced it with 5.
        EXPECT_EQ(c.space.writes.front(), std::make_pair(0xF00010u, 1u));
        EXPECT_EQ(c.space.writes.back(), std::make_pair(0xF00010u, 5u));
        ASSERT_TRUE(c.cluster.identity().found);
        EXPECT_EQ(c.cluster.identity().bytes[0], 0xA0);
        EXPECT_EQ(c.cluster.identity().bytes[15], 0xAF);
        // Whole segments are counted, not just their pairs: segment 0's four pairs take 32 bytes,
        // but its identity record and tag list bring it to 0x80.
        EXPECT_EQ(c.cluster.totalRegisterDataSize(), 0x80u + 0x20u);
        // The tag list's "LRSD" (value 1 in the image) is handed on as 0.
        EXPECT_TRUE(c.cluster.lrsdFound());
        EXPECT_EQ(c.cluster.lrsdImageValue(), 1);
        EXPECT_EQ(c.cluster.lrsdValue(), 0);
    });
}

TEST_F(Ulka, MalformedImagesAreRefusedBeforeAnyWrite) {
    run([] {
        struct Case {
            const char* what;
            // A plain function pointer, so the lambdas in the table cannot capture; each finds its
            // target through trailer() and entry().
            void (*spoil)(std::vector<uint8_t>&);
            uint32_t status;
        };
        // Each row breaks one thing in an otherwise good image. 0xFFF000 is itself a valid address
        // but leaves only 0x1000 bytes before the space ends at 0x1000000. An offset of 0xFFFFFF00
        // would pass a check done on a 32-bit sum that wraps. 0x7C is 124 bytes, not a multiple of
        // the 8-byte pair.
        static const Case cases[] = {
            {"no trailer", [](std::vector<uint8_t>& v) { v[trailer(v)] = 'x'; }, kImageInvalid},
            {"version 2", [](std::vector<uint8_t>& v) { put32(v, trailer(v) + 4, 2); }, kImageInvalid},
            {"35 segments", [](std::vector<uint8_t>& v) { put32(v, trailer(v) + 12, 35); }, kImageBadSegments},
            {"one segment", [](std::vector<uint8_t>& v) { put32(v, trailer(v) + 12, 1); }, kImageInvalid},
            {"directory past the end", [](std::vector<uint8_t>& v) { put32(v, trailer(v) + 8, uint32_t(v.size())); },
             kImageInvalid},
            {"segment past the end", [](std::vector<uint8_t>& v) { put32(v, entry(v, 2) + 12, 0xFFFFFFF0); },
             kImageBadSegments},
            {"segment offset wraps", [](std::vector<uint8_t>& v) { put32(v, entry(v, 2) + 8, 0xFFFFFF00); },
             kImageBadSegments},
            {"memory past the DSP's space", [](std::vector<uint8_t>& v) { put32(v, entry(v, 1), 0xFFF000); },
             kImageOutOfRegion},
            {"memory size past the space",
             [](std::vector<uint8_t>& v) {
                 // The start is inside the space, but 0xFF0000 + 0x20000 = 0x1010000 is past its
                 // end. The size in memory has to be checked as well as the size in the image.
                 put32(v, entry(v, 1), 0xFF0000);
                 put32(v, entry(v, 1) + 16, 0x20000);
             },
             kImageOutOfRegion},
            {"unaligned load address", [](std::vector<uint8_t>& v) { put32(v, entry(v, 1), 0x102); },
             kImageOutOfRegion},
            {"half a register pair", [](std::vector<uint8_t>& v) { put32(v, entry(v, 0) + 12, 0x7C); },
             kImageBadSegments},
            // Segment 0 starts the image; its tag list at 0x48 holds "LRSD", its length, its byte.
            {"an LRSD of two bytes", [](std::vector<uint8_t>& v) { put32(v, 0x4C, 2); }, kImageInvalid},
        };
        for (const Case& k : cases) {
            // A new cluster for each case keeps the write log empty at the start, so one write
            // made before a refusal is enough to fail the check.
            Cluster c;
            std::vector<uint8_t> image = builtIn();
            k.spoil(image);
            EXPECT_EQ(c.cluster.loadFirmwareImage(image.data(), image.size()), k.status) << k.what;
            EXPECT_TRUE(c.space.writes.empty()) << k.what;
        }
        // Register data beyond what the core allows.
        Cluster small;
        // 0x40 is 64 bytes, less than the 0x80 + 0x20 = 160 the image carries.
        small.cluster.setMaxRegisterDataSize(0x40);
        std::vector<uint8_t> image = builtIn();
        EXPECT_EQ(small.cluster.loadFirmwareImage(image.data(), image.size()), kImageBadSegments);
    });
}

// Too many segments and too much register data each say so, with the
// counts and the limit; other refusals have no line of their own.
TEST(UlkaImage, SegmentCountAndRegisterDataRefusalsNameTheirLimits) {
    struct Case {
        const char* what;
        // Zero keeps the image's own segment count.
        uint32_t count;
        uint64_t maxRegisterBytes;
        uint32_t status;
        const char* text;
    };
    // Both limits are inclusive. 34 segments pass the count check and fail only because the
    // directory, 34 * 32 = 1088 bytes, runs past the image. Register data of 128 + 32 = 160 bytes
    // fits a limit of 0xA0 exactly.
    static const Case cases[] = {
        {"35 segments", 35, 4096, kImageBadSegments, "UlkaMapperZ5540: invalid segments 35, max 34"},
        {"34 segments", 34, 4096, kImageInvalid, ""},  // refused for its directory, past the image
        {"register data beyond the limit", 0, 0x40, kImageBadSegments,
         "UlkaMapperZ5540: pre(128) + post(32) exceeds max(64)"},
        {"register data at the limit", 0, 0xA0, 0, ""},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> image = builtIn();
        if (k.count) put32(image, trailer(image) + 12, k.count);
        static UlkaImageLayout layout;
        uint32_t status = ulkaParseImage(image.data(), image.size(), 0x1000000, k.maxRegisterBytes, &layout);
        EXPECT_EQ(status, k.status) << k.what;
        char text[96];
        // Called for every outcome, success included: with nothing to say it must still leave an
        // empty, terminated string and return 0.
        size_t n = ulkaRefusalText(layout, status, k.maxRegisterBytes, text, sizeof text);
        EXPECT_EQ(std::string(text), k.text) << k.what;
        EXPECT_EQ(n, strlen(k.text)) << k.what;
    }
}

// The register segments' buffers are made at the first load and kept: an
// image with a shorter last segment is refused untouched until release.
TEST_F(Ulka, RegisterSegmentSizesHoldUntilRelease) {
    run([] {
        static Cluster c;
        std::vector<uint8_t> image = builtIn(), shorter = builtIn();
        const size_t last = entry(shorter, get32(shorter, trailer(shorter) + 12) - 1);
        // Guards the premise: 0x18 is only a shorter segment, and still three whole pairs, if the
        // built-in one is 0x20.
        ASSERT_EQ(get32(shorter, last + 12), 0x20u);
        put32(shorter, last + 12, 0x18);
        ASSERT_EQ(c.cluster.loadFirmwareImage(image.data(), image.size()), 0u);
        c.space.writes.clear();
        EXPECT_EQ(c.cluster.loadFirmwareImage(shorter.data(), shorter.size()), kImageInvalid);
        EXPECT_TRUE(c.space.writes.empty());
        EXPECT_EQ(c.cluster.totalRegisterDataSize(), 0x80u + 0x20u);
        // A refused image must not disturb the sizes already held, so the first image still loads.
        EXPECT_EQ(c.cluster.loadFirmwareImage(image.data(), image.size()), 0u);
        // After the release the next load sets the sizes afresh, and 0x18 is accepted.
        c.cluster.release();
        EXPECT_EQ(c.cluster.loadFirmwareImage(shorter.data(), shorter.size()), 0u);
        EXPECT_EQ(c.cluster.totalRegisterDataSize(), 0x80u + 0x18u);
        c.cluster.release();
    });
}

TEST_F(Ulka, PairOutsideTheSpaceEndsItsSegment) {
    run([] {
        static Cluster c;
        std::vector<uint8_t> image = builtIn();
        // Pairs are 8 bytes, address first, so byte 8 is the second pair's address. A four-byte
        // word at 0xFFFFFE would cross the end at 0x1000000. The load still succeeds: segment 0
        // stops after its first pair and the rest of the image is applied.
        put32(image, 8, 0x1000000 - 2);  // the second pre pair: past the space's end
        ASSERT_EQ(c.cluster.loadFirmwareImage(image.data(), image.size()), 0u);
        EXPECT_EQ(c.space.writes.front(), std::make_pair(0xF00010u, 1u));
        // Asked with count because indexing would insert the key and hide whether it had been
        // written.
        EXPECT_EQ(c.space.words.count(0xF00014), 0u);  // set by neither pair
        EXPECT_EQ(c.space.words[0xF00018], 3u);        // the post pairs still apply
        static Cluster none;
        none.gregs.words[UlkaClusterZ5540::kCoreCountRegister] = 0;
        EXPECT_EQ(none.cluster.powerOn(), UlkaClusterZ5540::kNoCores);
    });
}

// Takes the place of the power and clock components and counts the calls that reach its hooks, so
// tests can check that every switch-on is matched by a switch-off.
struct Switch : ConfiguredComponent<uint32_t> {
    int configures = 0, ons = 0, offs = 0;
    explicit Switch(uint32_t id) : ConfiguredComponent<uint32_t>(id, fourcc("test"), &lock) {
        // The base class receives the lock's address before the lock is constructed. Setting the
        // configuration in the body is in order, since members exist by then.
        uint32_t config = 1;
        setConfig(&config, sizeof config);
    }
    uint32_t _performConfigure() override {
        ++configures;
        return kOk;
    }
    uint32_t _performEnable(bool on, bool*) override {
        ++(on ? ons : offs);
        return kOk;
    }
    ZIVMutex lock;
};

TEST_F(Ulka, CoreLoadsInOrderAndChecksItsWindow) {
    run([] {
        static Cluster c;
        static FakeRegisters misc;
        static Switch ps(fourcc("psul")), clock(fourcc("ckul"));
        static ZIVMutex lock;
        static UlkaZ5540 core(&lock, c.cluster, c.space, misc, ps, clock);
        misc.settleMask = 0;
        std::vector<uint8_t> image = builtIn();
        uint32_t word = 0;
        EXPECT_EQ(core.readRegister(0x100, &word, 4), kNoPower);              // nothing runs yet
        // The heap size is checked before the image is touched, hence the empty write log.
        EXPECT_EQ(core.loadFirmware(image.data(), image.size()), kNotReady);  // no heap size
        EXPECT_TRUE(c.space.writes.empty());
        ASSERT_EQ(core.enable(true), 0u);
        EXPECT_EQ(clock.configures, 1);
        EXPECT_EQ(ps.ons, 1);
        ASSERT_EQ(core.setMaxHeapSize(4096), 0u);
        std::vector<uint8_t> bad = image;
        bad[trailer(bad)] = 'x';
        // The core reports its own kLoadFailed here, not the kImageInvalid that the cluster
        // returns for the same damage.
        EXPECT_EQ(core.loadFirmware(bad.data(), bad.size()), UlkaZ5540::kLoadFailed);
        EXPECT_FALSE(core.isReady());
        ASSERT_EQ(core.loadFirmware(image.data(), image.size()), 0u);
        EXPECT_EQ(misc.words[UlkaZ5540::kIrqEnable], 7u);
        ASSERT_TRUE(core.isReady());
        // Segment 2 is at 0x40000: read back through the window.
        size_t e = entry(image, 2);
        uint8_t out[8];
        ASSERT_EQ(core.readRegister(0x40000, out, 8), 0u);
        EXPECT_EQ(0, memcmp(out, &image[get32(image, e + 8)], 8));
        struct Bad {
            uint64_t offset, bytes;
        };
        // In turn: a length that is not a multiple of four, an empty length, offset 0, a range
        // ending at 0x1000004, and one whose end wraps. In the last, 0xFFFFFFFFFFFFFFFC + 8 is 4
        // in 64 bits, so comparing the sum with the window's size would let it through.
        const Bad refused[] = {{0x100, 6}, {0x100, 0}, {0, 4}, {0xFFFFFC, 8}, {0xFFFFFFFFFFFFFFFCull, 8}};
        for (const Bad& b : refused)
            EXPECT_EQ(core.readRegister(b.offset, out, b.bytes), kBadArgument) << b.offset << "/" << b.bytes;
        EXPECT_EQ(core.writeRegister(0xFFFFFFFFFFFFFFFCull, out, 8), kBadArgument);
        // Ends exactly at 0x1000000, the largest range end that is accepted.
        ASSERT_EQ(core.readRegister(0xFFFFFC, out, 4), 0u);  // the window's last word
        ASSERT_EQ(core.enable(false), 0u);
        EXPECT_FALSE(core.isReady());
        EXPECT_EQ(ps.offs, 1);
    });
}

TEST_F(Ulka, AudioControlOrdersConfigureEnableAndReset) {
    run([] {
        static Cluster c;
        static FakeRegisters misc;
        static Switch ps(fourcc("psul")), clock(fourcc("ckul"));
        static ZIVMutex lock;
        static UlkaZ5540 core(&lock, c.cluster, c.space, misc, ps, clock);
        static UlkaAudioControlZ5540 control(core);
        using C = UlkaAudioControlZ5540;
        std::vector<uint8_t> image = builtIn();
        // A heap of 0 fails before the image and leaves the core off to try again.
        UlkaAudioControlConfig none{image.data(), image.size(), 0, nullptr, 0};
        EXPECT_EQ(control.configure(&none), kNotReady);
        EXPECT_EQ(control.state(), uint32_t(C::kReset));
        // The failed configure has to undo its own power-up; comparing the two counts proves the
        // balance without fixing how often power was switched.
        EXPECT_EQ(ps.ons, ps.offs);
        EXPECT_EQ(control.reset(), kBadArgument);  // nothing to reset from
        UlkaAudioControlConfig config{image.data(), image.size(), 4096, nullptr, 0};
        ASSERT_EQ(control.configure(&config), 0u);
        EXPECT_EQ(control.state(), uint32_t(C::kConfigured));
        EXPECT_TRUE(core.isReady());
        // Configuring is a transition out of reset only. A second call needs a reset first.
        EXPECT_EQ(control.configure(&config), kNotFound);  // no row from 1
        EXPECT_EQ(control.enable(false), kBadArgument);
        // Has to come before enable here: it is what makes the control end in kEnabledSync.
        ASSERT_EQ(control.enableSyncClocks(true), 0u);
        ASSERT_EQ(control.enable(true), 0u);
        EXPECT_EQ(control.state(), uint32_t(C::kEnabledSync));
        // Reset works straight from the enabled state, with no disable in between, and also takes
        // the core down.
        ASSERT_EQ(control.reset(), 0u);
        EXPECT_EQ(control.state(), uint32_t(C::kReset));
        EXPECT_FALSE(core.isReady());
        EXPECT_EQ(ps.ons, ps.offs);
    });
}

// With a composite connect the control powers it first, configures it
// after the firmware, starts and primes it on enable and takes it down
// on reset; a configure that fails leaves it unpowered to try again.
TEST_F(Ulka, AudioControlDrivesTheCompositeConnect) {
    run([] {
        static Cluster c;
        static FakeRegisters misc, wrapper, gregs;
        // As none of these blocks has pending bits, the connects' waits end at once.
        for (FakeRegisters* r : {&misc, &wrapper, &gregs}) r->settleMask = 0;
        static Switch ps(fourcc("psul")), clock(fourcc("ckul"));
        static ZIVMutex lock, l0, l1, lc;
        static UlkaZ5540 core(&lock, c.cluster, c.space, misc, ps, clock);
        static constexpr UlkaConnectInfo kRx{{16, 16, 10, 2}, 2, kIODirectionIn},
            kTx{{16, 16, 10, 2}, 0, kIODirectionOut};
        static UlkaPDMConnectZ5540 rx(fourcc("rpc2"), kRx, wrapper, gregs, 0, &l0);
        static UlkaPDMConnectZ5540 tx(fourcc("tpc0"), kTx, wrapper, gregs, 0, &l1);
        static UlkaConnect* const connects[] = {&rx, &tx};
        static const UlkaConnectGroup group{connects, 2};
        static UlkaCompositeConnectZ5540 composite(fourcc("hlcp"), &group, 1, nullptr, nullptr, &lc);
        static UlkaAudioControlZ5540 control(core, &composite);
        // Same order as the connects array: the first entry configures rx, the second tx.
        static const UlkaPdmConnectConfig rxConfig{34, 1, 0, 0, 0, 0, 0, 0}, txConfig{47, 0, 0, 0, 0, 0, 0, 0};
        static const void* const configs[] = {&rxConfig, &txConfig};
        static const UlkaCompositeConnectConfig connectConfig{configs, 2};
        std::vector<uint8_t> image = builtIn(), bad = image;
        bad[trailer(bad)] = 'x';
        UlkaAudioControlConfig refused{bad.data(), bad.size(), 4096, &connectConfig, sizeof connectConfig};
        EXPECT_NE(control.configure(&refused), 0u);
        // The composite is powered before the firmware is loaded, so a refused image must also
        // take back the power of the composite and of both its connects.
        EXPECT_FALSE(rx.isPowered() || tx.isPowered() || composite.isPowered());
        EXPECT_EQ(ps.ons, ps.offs);
        UlkaAudioControlConfig config{image.data(), image.size(), 4096, &connectConfig, sizeof connectConfig};
        ASSERT_EQ(control.configure(&config), 0u);
        EXPECT_TRUE(rx.isPowered() && rx.isConfigured() && tx.isConfigured());
        EXPECT_EQ(wrapper.words[0x188 + 4 * 34], 16u);  // source type 1: A + source 0
        EXPECT_EQ(wrapper.words[0x188 + 4 * 47], 42u);
        ASSERT_EQ(control.enable(true), 0u);
        // Receive 2 uses bit 2 / 2 = 1 and transmit 0 uses bit 16.
        EXPECT_EQ(wrapper.words[0x71C], 1u << 1 | 1u << 16);
        ASSERT_EQ(control.reset(), 0u);
        EXPECT_EQ(wrapper.words[0x71C], 0u);
        // Reset also clears the configurations, down to the single connects, so nothing from this
        // round can leak into the next configure.
        EXPECT_FALSE(rx.isPowered() || composite.isConfigSet() || rx.isConfigSet());
        EXPECT_EQ(ps.ons, ps.offs);
        // Configured again from reset, the connects take their configuration anew.
        ASSERT_EQ(control.configure(&config), 0u);
        EXPECT_TRUE(rx.isConfigSet());
        ASSERT_EQ(control.reset(), 0u);
    });
}

}  // namespace
