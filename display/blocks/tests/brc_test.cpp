// The BRC stage: its enable decision, the host's table data (plain and
// LZFSE, refused when it does not fit the tables or the PSF buffer), the
// PSF buffer, bandwidth and the tunables words.
#include <cstring>
#include <vector>

#include "display/blocks/brc/brc.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/runtime/codec/tests/lzfse_test_encoder.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using BRC = GLB::UPBlock_PCC2DBrc_v1;
namespace brc = GLB::brc;

// Stands in for the block's host with fixed answers, so table sizes and targets are the same in
// every test. Its capacity of 2800 is larger than the 44 * 59 = 2596 zones, and the tunables test
// relies on it when it looks for a write to accumulator 2799.
struct FakeHost : GLB::UPBlock_PCC2DBrc::Host {
    uint32_t generation() override { return gen; }
    uint32_t tunables_target() override { return 3; }
    uint32_t tunables_set() override { return 1; }
    bool zone_geometry(uint32_t* rows, uint32_t* cols, uint32_t* a, uint32_t* b, uint32_t* capacity) override {
        *rows = 44, *cols = 59, *a = 27, *b = 27, *capacity = 2800;
        return true;
    }
    // Not const, because the enable test changes it per case; it has to be set before boot() hands
    // the host to the block.
    uint32_t gen = 3;
};

// A type-51 request: kind, compressed flag, A, B, C, D, E, F, G.
std::vector<uint8_t> request(uint8_t kind, bool compressed, uint8_t a, uint8_t b, uint8_t c = 0, uint8_t d = 0,
                             uint8_t e = 0, uint8_t f = 0, uint8_t g = 0) {
    // The buffer starts zeroed, so every byte not assigned below reads as 0.
    std::vector<uint8_t> r(brc::kDataRequestBytes, 0);
    r[8] = kind, r[9] = compressed, r[26] = a, r[27] = b, r[28] = c, r[29] = d, r[48] = e, r[49] = f, r[50] = g;
    return r;
}

// Kind-0 data of n entries: first[i] = i << 9, second[i] = (i + 1) << 9, the psf flag last.
std::vector<uint8_t> kind0(uint32_t n) {
    // Each entry takes 10 bytes: two 4-byte words, stored as two separate arrays, and 2 bytes left
    // at zero. With n = 4 the first words fill bytes 0 to 15, the second words 16 to 31, zeros 32
    // to 39, and the flag is byte 40, 41 bytes in all.
    std::vector<uint8_t> d(10 * n + 1, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t first = i << 9, second = (i + 1) << 9;
        std::memcpy(d.data() + 4 * i, &first, 4);
        std::memcpy(d.data() + 4 * (n + i), &second, 4);
    }
    d.back() = 1;
    return d;
}

class BRCStage : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // Built after the base SetUp, since it wraps the board that the harness member h provides.
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // The block is given a pointer to the host, so callers declare the host before the block and
    // it is destroyed after it.
    static void boot(BRC& b, FakeHost& host, Stream& s) {
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(BRCStage, OnlyGeneration3WithoutTheBootArgumentsRuns) {
    std::vector<uint8_t> allowing(21, 0);
    allowing[0] = 3, allowing[16] = 1, allowing[20] = 1;
    ASSERT_TRUE(h.loader().patch("BtIn", allowing));
    struct Case {
        uint32_t gen;
        const char* args;
        bool enabled;
    };
    const Case cases[] = {{1, "", false},
                          {2, "", false},
                          {3, "", true},
                          {3, "glb_brc_disable=1", false},
                          {3, "glb_pcc2d_disable=1", false},
                          {3, "glb_brc_disable=0", true}};
    std::vector<bool> got;
    size_t writes = 0;
    run([&] {
        for (const Case& c : cases) {
            // Boot arguments are global, so each case sets its own before booting a new block; no
            // block state carries over between cases.
            boot_args_set(c.args, kBootArgsBytes);
            Stream s;
            FakeHost host;
            host.gen = c.gen;
            BRC b;
            boot(b, host, s);
            got.push_back(b.enabled());
            // Drops whatever boot wrote, so the count below covers only display_on, did_power_on
            // and program_swap.
            s.recorder.writes.clear();
            b.display_on();
            b.did_power_on(&s.stream);
            b.program_swap(&s.stream, nullptr, false);
            if (!c.enabled) writes += s.recorder.writes.size();
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].enabled) << cases[i].args;
    EXPECT_EQ(writes, 0u) << "a disabled stage writes nothing";
}

TEST_F(BRCStage, TableDataThatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<uint8_t> r;
        size_t bytes;
        uint32_t status;
    };
    // All cases run in this order on one block. The first oversized case has the right length for
    // its entry count (153 * 153 = 23409, at 10 bytes each plus 1), so its length is not the
    // reason for the refusal. The PSF case asks for 100 * 100 * 200 words, 8,000,000 bytes,
    // against a buffer of 1,048,576. The fitting case comes last, so the state read after the loop
    // is its own.
    const Case cases[] = {
        {"kind 3 is ignored", request(3, false, 1, 1), 16, 0},
        {"N of 23409", request(0, false, 153, 153), 10 * 23409 + 1, 0x80000001},
        {"M of 6642", request(1, false, 1, 1, 0, 0, 81, 82, 1), 4 * (6642 + 82), 0x80000001},
        {"PSF rows past the buffer", request(1, false, 100, 100, 0, 0, 1, 1, 200), 4 * (1 + 100 * 100 * 200),
         0x80000001},
        {"a buffer one byte short", request(0, false, 2, 2), 40, 0x80000001},
        {"kind 0 that fits", request(0, false, 2, 2), 41, 0},
    };
    std::vector<uint32_t> got;
    uint64_t entry3 = 0;
    bool flag = false;
    // The 0xAB fill makes a write to the buffer visible, as the check of byte 0 needs.
    std::vector<uint8_t> psf(1 << 20, 0xAB);
    run([&] {
        Stream s;
        FakeHost host;
        BRC b;
        boot(b, host, s);
        b.pack_psf_data(0x880000000ull, psf.data(), uint32_t(psf.size()));  // too small for the built-in table
        for (const Case& c : cases) {
            // Resizing pads with zeros or cuts the end: at 40 bytes only the flag byte is lost,
            // and at 41 the data is unchanged.
            std::vector<uint8_t> data = kind0(4);
            data.resize(c.bytes);
            got.push_back(b.set_table_data(c.r.data(), data.data(), uint32_t(data.size())));
        }
        entry3 = b.table_b()[3];
        flag = b.psf_flag();
        EXPECT_EQ(b.table_entries(), 4u);
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].status) << cases[i].what;
    // The table entry holds both words shifted right by 9, the second in the upper half: entry 3
    // has first = 3 << 9 and second = 4 << 9, giving 4 and 3.
    EXPECT_EQ(entry3, uint64_t(4) << 32 | 3);
    EXPECT_TRUE(flag);
    EXPECT_EQ(psf[0], 0xAB) << "the refused PSF rows wrote nothing";
    EXPECT_EQ(qumb_test::lines_with(" PSF buffer is too small ").size(), 1u);
}

TEST_F(BRCStage, CompressedDataDecodesToExactlyItsLength) {
    const uint32_t n = 12;
    const std::vector<uint8_t> plain = kind0(n);
    const auto packed = codec_test::lzfse_encode(plain, {codec_test::LzfseBlock::v2});
    // A valid stream that decodes to 120 bytes, one less than the 10 * 12 + 1 that a 3 by 4
    // request needs.
    std::vector<uint8_t> shortPlain(plain.begin(), plain.end() - 1);
    const auto shortPacked = codec_test::lzfse_encode(shortPlain, {codec_test::LzfseBlock::v2});
    // Each status starts at a value its check rejects, so a call that never ran would fail the
    // test.
    uint32_t good = 1, bad = 0, active = 0;
    uint64_t last = 0;
    run([&] {
        Stream s;
        FakeHost host;
        BRC b;
        boot(b, host, s);
        auto r = request(0, true, 3, 4);
        // The refused data goes first, which also shows that a failed decode leaves the block able
        // to accept the next request.
        bad = b.set_table_data(r.data(), shortPacked.data(), uint32_t(shortPacked.size()));
        good = b.set_table_data(r.data(), packed.data(), uint32_t(packed.size()));
        last = b.table_b()[n - 1];
        b.display_on();
        // The same bytes were accepted a moment ago, so only display_on can account for the
        // refusal. The status equals that of a failed decode; the two log lines tell the cases
        // apart.
        active = b.set_table_data(r.data(), packed.data(), uint32_t(packed.size()));
    });
    EXPECT_EQ(bad, 0x8000000Au);
    EXPECT_EQ(good, 0u);
    EXPECT_EQ(last, uint64_t(n) << 32 | (n - 1));
    EXPECT_EQ(active, 0x8000000Au);
    EXPECT_EQ(qumb_test::lines_with("decompress failed").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("Cannot set brc data while the display is on").size(), 1u);
}

TEST_F(BRCStage, ThePsfBufferBandwidthAndRegisters) {
    Stream s;
    std::vector<uint8_t> psf(brc::kBuiltInPsfBytes, 0xCD);
    uint32_t size = 0, first = 0, second = 0;
    uint8_t untouched = 0;
    float bw = 0;
    run([&] {
        FakeHost host;
        BRC b;
        boot(b, host, s);
        GLB::UPBlock_PCC2DBrc::Bandwidth rate = {2.0f, 0, 10};
        b.set_bandwidth(&rate);
        size = b.psf_size();
        b.pack_psf_data(0x880000000ull, psf.data(), brc::kBuiltInPsfBytes - 1);
        // Sampled before the next call, which fills the buffer and sets this byte to 1.
        untouched = psf[1312];
        // The address is deliberately not 128-byte aligned: the registers are expected to hold
        // 0x880000180, split into high word 8 and low word 0x80000180.
        b.pack_psf_data(0x8800001C0ull, psf.data(), brc::kBuiltInPsfBytes);
        b.get_bwr(&first, &second);
        bw = b.get_bandwidth();
        b.display_on();
        b.program_swap(&s.stream, nullptr, false);
        EXPECT_EQ(b.dirty() & GLB::UPBlock_PCC2DBrc::kDirtyBuffer, 0);
    });
    EXPECT_EQ(size, brc::kBuiltInPsfBytes);
    EXPECT_EQ(untouched, 0xCD) << "a buffer one byte short is not filled";
    EXPECT_EQ(psf[1312], 1) << "zone 1's entry";
    EXPECT_EQ(psf[1313], 0);
    EXPECT_EQ(first, 40u);
    // 77408 * 44 = 3405952 is already a multiple of 128, so the rounding adds a whole 128 and
    // gives 3406080. Divided by 2000 that is 1703.04, which rounds up to 1704.
    EXPECT_EQ(second, uint32_t(((77408ull * 44 + 128) & ~127ull) / 2000.0 + 0.999999));
    EXPECT_FLOAT_EQ(bw, float(40 * 104.8576));
    EXPECT_EQ(s.recorder.last(brc::kPsfHigh), 8u);
    EXPECT_EQ(s.recorder.last(brc::kPsfLow), 0x80000180u);
    EXPECT_EQ(s.recorder.last(brc::kPsfSize), brc::kBuiltInPsfBytes);
    EXPECT_EQ(s.recorder.last(brc::kControl), 1u);
    EXPECT_EQ(s.recorder.last(brc::kBandwidth) & 0xFFFF, 40u);
}

TEST_F(BRCStage, TheTunablesWordsAreMaskedAndReplayed) {
    std::vector<uint8_t> got(brc::kTunablesRequestBytes, 0);
    GLB::PropMgr* props = nullptr;
    uint32_t refused = 0;
    Stream s;
    run([&] {
        FakeHost host;
        BRC b;
        boot(b, host, s);
        // With every bit set in the request, the words read back show the masks themselves.
        std::vector<uint8_t> r(brc::kTunablesRequestBytes, 0xFF);
        b.tunables_set(r.data());
        b.tunables_get(got.data());
        b.did_power_on(&s.stream);
        props = new GLB::PropMgr(nullptr, nullptr);
        b.add_runtime_properties(*props);
        // The display must be on before the property is set, as that is the state in which the
        // change is refused.
        b.display_on();
        refused = props->setProp<GLB::kBoolean>(brc::kDisableProperty, 1);
        delete props;
        // The image and word E live outside the block, so they are zeroed here to keep the patched
        // values from reaching later tests in the same process.
        for (uint32_t i = 0; i < GLB::tunables::kBrcImageWords; ++i) GLB::tunables::brc_image()[i] = 0;
        GLB::tunables::set_runtime_word(GLB::tunables::kWordE, 0);
    });
    auto word = [&](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, got.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(0), 1u);
    EXPECT_EQ(got[4], 1);
    // Of 32 set bits, 27 survive here, 23 in the next word, then 16, 12 and 1.
    EXPECT_EQ(word(8), 0x7FFFFFFu);
    EXPECT_EQ(word(12), 0x7FFFFFu);
    EXPECT_EQ(word(24), 0xFFFFu);
    EXPECT_EQ(word(108), 0xFFFu);
    EXPECT_EQ(word(116), 1u);
    EXPECT_EQ(refused, 0x8000000Au);
    EXPECT_EQ(s.recorder.last(0x23068C), 0xFFFFu) << "the replay writes the patched image";
    EXPECT_EQ(s.recorder.last(0x230780), 0x7FFFFFFu) << "word E";
    EXPECT_EQ(s.recorder.last(brc::kOffset), 0x400000u);
    // These are the last words checked in each table, at byte offset 4 * index; 2799 is the host's
    // capacity less one. A count of 1 means boot and power-on together wrote each of them once.
    EXPECT_EQ(s.recorder.count(brc::kTableB + 4 * 46727), 1u);
    EXPECT_EQ(s.recorder.count(brc::kAccumulators + 4 * 2799), 1u);
}

}  // namespace
