// The sensor interface's status bits as a frame passes: the vertical sync
// rises (bit 2) and falls (bit 3) on every frame the interface sees; bit 8
// marks one that began while it was not armed, and only an armed frame
// completes its source.
#include "sim/devices/sensor_interface_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint64_t kSif0Status = 0x724, kSourceDone = 0x09C;
constexpr uint32_t kRise = 1u << 2, kFall = 1u << 3, kUnarmed = 1u << 8;

struct Rig {
    sim::Clock clock{24000000};
    sim::Dram dram{1u << 20};
    sim::RegisterFile isp;
    sim::FeConfigBlock config{isp, [](unsigned, bool) {}};
    sim::SensorInterfaceBlock sif{clock, dram, isp, config};
    sim::SensorFrame frame;
    Rig() {
        isp.poke(sim::SensorInterfaceBlock::kWindow0, 1);  // interface 0 on, CSI-2 port 0
        frame.width = 4, frame.height = 10, frame.line_ticks = 100;
        frame.pixels.assign(40, 0);
    }
    void run(uint64_t ticks) {
        const uint64_t end = clock.now() + ticks;
        while (clock.next_event_time() <= end) {
            clock.advance_to(clock.next_event_time());
            clock.fire_due();
        }
        clock.advance_to(end);
    }
    // The bits raised since the last look, cleared as the driver would.
    uint32_t take(uint64_t status) {
        const uint32_t v = config.status(status);
        config.on_write(status, v);
        return v;
    }
};

TEST(SensorInterface, SyncRisesAndFallsOnEveryFrame) {
    struct Case {
        bool armed;
        uint32_t start, done;
    } cases[] = {{false, kRise | kUnarmed, 0}, {true, kRise, 1}};
    for (const Case& k : cases) {
        Rig r;
        if (k.armed) r.sif.go(0, 1);
        r.sif.frame(sim::SensorInterfaceBlock::kCsiPort0, r.frame);
        EXPECT_EQ(r.take(kSif0Status), k.start) << k.armed;
        r.run(999);
        EXPECT_EQ(r.take(kSif0Status), 0u) << k.armed;
        r.run(1);
        EXPECT_EQ(r.take(kSif0Status), kFall) << k.armed;
        EXPECT_EQ(r.take(kSourceDone), k.done) << k.armed;
    }
}

// A channel's driver programs only its own bank: the frames it does not
// arm still raise their sync from that bank, and enable and input select
// count only together, from one bank.
TEST(SensorInterface, UnarmedFramesRunOnTheDriversBank) {
    constexpr uint64_t kBank1 = sim::SensorInterfaceBlock::kWindow0 + sim::SensorInterfaceBlock::kBank1;
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        uint32_t bank0[2], bank1[2];  // enable word, input select
        uint32_t go1, go2;            // go words before the first and second frame
        uint32_t start1, start2, done;
    } cases[] = {
        {"bank 1 only, never armed", {0, 0}, {1, 0}, kNone, kNone, kRise | kUnarmed, kRise | kUnarmed, 0},
        {"bank 1 armed, then not", {0, 0}, {1, 0}, 3, kNone, kRise, kRise | kUnarmed, 1},
        {"bank 1 set up, bank 0 armed", {0, 0}, {1, 0}, 1, kNone, 0, 0, 0},
        {"enable in one bank, input in the other", {1, 2}, {0, 0}, kNone, kNone, 0, 0, 0},
        {"bank 0 only, after a bank-0 go", {1, 0}, {0, 0}, 1, kNone, kRise, kRise | kUnarmed, 1},
    };
    for (const Case& k : cases) {
        Rig r;
        r.isp.poke(sim::SensorInterfaceBlock::kWindow0, k.bank0[0]);
        r.isp.poke(sim::SensorInterfaceBlock::kWindow0 + 8, k.bank0[1]);
        r.isp.poke(kBank1, k.bank1[0]);
        r.isp.poke(kBank1 + 8, k.bank1[1]);
        uint32_t done = 0;
        const uint32_t goes[2] = {k.go1, k.go2}, starts[2] = {k.start1, k.start2};
        for (unsigned n = 0; n < 2; ++n) {
            if (goes[n] != kNone) r.sif.go(0, goes[n]);
            r.sif.frame(sim::SensorInterfaceBlock::kCsiPort0, r.frame);
            EXPECT_EQ(r.take(kSif0Status), starts[n]) << k.what << ", frame " << n;
            r.run(1000);
            EXPECT_EQ(r.take(kSif0Status), starts[n] ? kFall : 0u) << k.what << ", frame " << n;
            done |= r.take(kSourceDone);
        }
        EXPECT_EQ(done, k.done) << k.what;
    }
}

// A pixel path with binning on hands its DMA the frame binned to the size
// of 0x0D8: each pixel the mean of its colour's source pixels in the
// quads it covers; binning off (or a size above the frame's) passes the
// frame whole.
TEST(SensorInterface, APixelPathBinsTheFrameToItsBinnedSize) {
    using B = sim::SensorInterfaceBlock;
    constexpr uint64_t kFep0 = B::kFepWindow0, kDma = B::kFepDmaWindow, kBase = 0x1000;
    struct Case {
        const char* what;
        uint32_t control, binned;
        uint32_t width, height;
        std::vector<uint8_t> first;  // the first line written (RAW8)
    } cases[] = {
        {"binning on, by 2", 0xC, 4 | 2u << 16, 4, 2, {11, 12, 15, 16}},
        {"binning on, an odd height", 0xC, 4 | 1u << 16, 4, 1, {11, 12, 15, 16}},
        {"binning off, the packed bit", 0x1, 4 | 2u << 16, 8, 4, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"binning on, a size above the frame's", 0xC, 16 | 8u << 16, 8, 4, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& k : cases) {
        Rig r;
        // An 8 x 4 ramp: pixel (x, y) = 10 y + x.
        r.frame.width = 8, r.frame.height = 4;
        r.frame.bits = 8;
        r.frame.pixels.clear();
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) r.frame.pixels.push_back(static_cast<uint16_t>(10 * y + x));
        r.config.on_write(B::kFepInput, 0);  // path 0 takes interface 0
        r.isp.poke(kFep0 + B::kFepControl, k.control);
        r.isp.poke(kFep0 + B::kFepBinned, k.binned);
        r.isp.poke(kDma, 1);
        r.isp.poke(kDma + 0x10, 0);  // RAW8, packed
        r.isp.poke(kDma + 0x14, kBase);
        r.sif.go(0, 1);
        r.sif.frame(B::kCsiPort0, r.frame);
        r.run(1000);
        const B::Write& w = r.sif.fep_write(0);
        EXPECT_EQ(r.sif.fep_frames_written(0), 1u) << k.what;
        EXPECT_EQ(w.width, k.width) << k.what;
        EXPECT_EQ(w.height, k.height) << k.what;
        const uint8_t* line = r.dram.master_view(kBase, k.first.size());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(line, line + k.first.size()), k.first) << k.what;
    }
}

// A pixel path's thumbnail: at the frame's end its DMA writes the frame
// down-scaled by the path's factors (colour means, as binning), a
// two-readout frame's readouts in the two banks, and the path's own
// completion bit rises once; off, or with its DMA off, nothing is written
// or raised.
TEST(SensorInterface, APixelPathWritesItsThumbnailAndRaisesItsCompletion) {
    using B = sim::SensorInterfaceBlock;
    struct Case {
        const char* what;
        unsigned path, input;  // the path and the interface it takes
        uint32_t control, scale;
        bool dma, split;
        uint32_t width, height, second_height;
        std::vector<uint8_t> first, second;  // first lines written (RAW8)
    } cases[] = {
        {"one readout, by 2", 0, 0, 1, 2 | 2u << 16, true, false, 4, 4, 0, {11, 12, 15, 16}, {}},
        {"the second path", 1, 0, 1, 2 | 2u << 16, true, false, 4, 4, 0, {11, 12, 15, 16}, {}},
        {"the second path on another interface", 1, 1, 1, 2 | 2u << 16, true, false, 0, 0, 0, {}, {}},
        {"factors of 0 taken as 1", 0, 0, 1, 0, true, false, 8, 8, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {}},
        {"two readouts, both", 0, 0, 3, 2 | 2u << 16, true, true, 4, 2, 2, {11, 12, 15, 16}, {51, 52, 55, 56}},
        {"two readouts, the first only", 0, 0, 1, 2 | 2u << 16, true, true, 4, 2, 0, {11, 12, 15, 16}, {}},
        {"thumbnail off", 0, 0, 0, 2 | 2u << 16, true, false, 0, 0, 0, {}, {}},
        {"its DMA off", 0, 0, 1, 2 | 2u << 16, false, false, 0, 0, 0, {}, {}},
    };
    constexpr uint64_t kFirst = 0x2000, kSecond = 0x3000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig r;
        // An 8 x 8 ramp: pixel (x, y) = 10 y + x.
        r.frame.width = 8, r.frame.height = 8;
        r.frame.bits = 8;
        r.frame.pixels.clear();
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) r.frame.pixels.push_back(static_cast<uint16_t>(10 * y + x));
        if (k.split) {
            r.isp.poke(B::kWindow0 + B::kSifControl, 1 | B::kSplitOn);
            r.isp.poke(B::kWindow0 + B::kSifSplit, 4);
        }
        r.isp.poke(B::kFepInput + 4 * k.path, k.input);  // the path takes its interface
        r.config.on_write(B::kFepInput + 4 * k.path, k.input);
        const uint64_t fep = B::kFepWindow0 + B::kStride * k.path, dma = B::kThumbDmaWindow + B::kFepDmaStride * k.path;
        r.isp.poke(fep + B::kThumbControl, k.control);
        r.isp.poke(fep + B::kThumbScale, k.scale);
        for (uint32_t bank = 0; bank < 2; ++bank) {
            const uint64_t at = dma + (bank ? B::kBank1 : 0);
            r.isp.poke(at + 0x00, k.dma ? 1 : 0);
            r.isp.poke(at + 0x10, 0);  // RAW8, packed
            r.isp.poke(at + 0x14, bank ? kSecond : kFirst);
        }
        r.sif.go(0, 1);
        r.sif.frame(B::kCsiPort0, r.frame);
        r.run(799);
        EXPECT_EQ(r.take(B::kThumbDone), 0u) << "before the frame's end";
        r.run(1);
        const bool written = !k.first.empty();
        EXPECT_EQ(r.take(B::kThumbDone), written ? 1u << (5 + k.path) : 0u);
        EXPECT_EQ(r.sif.thumbs_written(k.path), written ? 1u : 0u);
        EXPECT_EQ(r.sif.thumb_write(k.path).width, k.width);
        EXPECT_EQ(r.sif.thumb_write(k.path).height, k.height);
        EXPECT_EQ(r.sif.thumb_second_write(k.path).height, k.second_height);
        EXPECT_EQ(r.sif.dma_faults(), 0u);
        for (auto [at, want] : {std::pair{kFirst, &k.first}, std::pair{kSecond, &k.second}}) {
            if (want->empty()) continue;
            const uint8_t* line = r.dram.master_view(at, want->size());
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(line, line + want->size()), *want) << std::hex << at;
        }
    }
}

// A path's DMA keeps its last lines packed; each frame still lands whole at
// its own buffer, packed from its own pixels: a pixel changed, the same
// frame into another buffer (which holds an older frame), another depth.
TEST(SensorInterface, EachFramesLinesArePackedFromItsOwnPixels) {
    using B = sim::SensorInterfaceBlock;
    constexpr uint64_t kDma = B::kFepDmaWindow, kA = 0x1000, kB = 0x3000;
    constexpr uint32_t kW = 10, kH = 4, kStride = 64;
    Rig r;
    r.frame.width = kW, r.frame.height = kH, r.frame.bits = 10;
    r.frame.pixels.clear();
    for (uint32_t i = 0; i < kW * kH; ++i) r.frame.pixels.push_back(static_cast<uint16_t>(i * 97 % 1024));
    r.config.on_write(B::kFepInput, 0);  // path 0 takes interface 0, unbinned
    r.isp.poke(kDma, 1);
    r.isp.poke(kDma + 0x18, kStride);
    auto send = [&](const char* what, uint64_t base, uint32_t format) {
        r.isp.poke(kDma + 0x10, format << 8);
        r.isp.poke(kDma + 0x14, static_cast<uint32_t>(base));
        r.sif.go(0, 1);
        r.sif.frame(B::kCsiPort0, r.frame);
        r.run(10000);
        const uint32_t bits = B::format_bits(format);
        const uint64_t line = B::line_bytes(format, false, kW);
        for (uint32_t y = 0; y < kH; ++y) {
            std::vector<uint16_t> codes(&r.frame.pixels[y * kW], &r.frame.pixels[y * kW] + kW);
            for (uint16_t& c : codes) c = static_cast<uint16_t>(bits >= 10 ? c << (bits - 10) : c >> (10 - bits));
            std::vector<uint8_t> want(line);
            B::pack_line(want.data(), codes.data(), kW, bits, false);
            const uint8_t* got = r.dram.master_view(base + kStride * y, line);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(got, got + line), want) << what << ", line " << y;
        }
    };
    send("the first frame", kA, 1);
    r.frame.pixels[2 * kW + 5] ^= 0x155;
    send("a pixel of the third line changed", kB, 1);
    send("the same frame into the first buffer", kA, 1);
    r.frame.pixels[kW * kH - 1] ^= 1;
    send("the last pixel changed", kA, 1);
    send("at 8 bits", kB, 0);
    send("at 14 bits", kA, 3);
    EXPECT_EQ(r.sif.fep_frames_written(0), 6u);
}

// A frame its source names is remade only in the rows it says changed: the
// interface's DMA and a binned path (3 source quads a binned one down)
// still write each frame as the unnamed model would, a row at the top, in
// the middle or at the bottom changed, and a name whose prior is not what
// a model kept (an unnamed frame came between) is not taken at its word.
TEST(SensorInterface, ANamedFrameIsRemadeInItsChangedRows) {
    using B = sim::SensorInterfaceBlock;
    constexpr uint64_t kFep0 = B::kFepWindow0, kFepDma = B::kFepDmaWindow, kSifDma = B::kDmaWindow[0];
    constexpr uint64_t kRaw = 0x1000, kBinned = 0x4000;
    constexpr uint32_t kW = 12, kH = 12, kBinW = 6, kBinH = 4;
    Rig r;
    r.frame.width = kW, r.frame.height = kH, r.frame.bits = 16;
    r.frame.pixels.clear();
    for (uint32_t i = 0; i < kW * kH; ++i) r.frame.pixels.push_back(static_cast<uint16_t>(i * 397 % 65536));
    r.config.on_write(B::kFepInput, 0);
    r.isp.poke(kFep0 + B::kFepControl, 0xC);
    r.isp.poke(kFep0 + B::kFepBinned, kBinW | kBinH << 16);
    for (auto [dma, base] : {std::pair{kFepDma, kBinned}, std::pair{kSifDma, kRaw}}) {
        r.isp.poke(dma, 1);
        r.isp.poke(dma + 0x10, 4u << 8);  // RAW16
        r.isp.poke(dma + 0x14, static_cast<uint32_t>(base));
    }
    auto plane = [&](uint64_t base, uint32_t n) {
        const uint8_t* p = r.dram.master_view(base, 2 * n);
        std::vector<uint16_t> out;
        for (uint32_t i = 0; p && i < n; ++i) out.push_back(static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8));
        return out;
    };
    uint64_t last = 0;
    auto send = [&](const char* what, bool named, uint32_t row, uint64_t prior) {
        // Held shared, as a source hands it: a copy is not named.
        auto held = std::make_shared<sim::SensorFrame>(r.frame);
        if (named) held->content = sim::FrameContent(sim::FrameContent::fresh(), prior, row, row + 1);
        last = held->content.id;
        r.sif.go(0, 1);
        r.sif.frame(B::kCsiPort0, std::shared_ptr<const sim::SensorFrame>(held));
        r.run(10000);
        EXPECT_EQ(plane(kRaw, kW * kH), r.frame.pixels) << what;
        EXPECT_EQ(plane(kBinned, kBinW * kBinH), B::bin(r.frame, kBinW, kBinH).pixels) << what;
    };
    send("the first frame", true, 0, 0);
    for (uint32_t row : {0u, 5u, 6u, kH - 1}) {
        r.frame.pixels[row * kW + row % kW] ^= 0x5A5A;
        send("a named change", true, row, last);
    }
    const uint64_t before = last;
    r.frame.pixels[3 * kW] ^= 0x0F0F;
    send("an unnamed frame", false, 0, 0);
    r.frame.pixels[3 * kW] ^= 0x0F0F;  // the named frame before, but in row 0
    r.frame.pixels[0] ^= 1;
    send("named after an unnamed one", true, 0, before);
    EXPECT_EQ(r.sif.fep_frames_written(0), 7u);
}

// Injected errors reach the interface's status only with their own bits
// and only while the interface is enabled.
TEST(SensorInterface, InjectedErrorsRaiseTheirBitsOnAnEnabledInterface) {
    Rig r;
    EXPECT_TRUE(r.sif.inject_error(0, 0xFFFF));
    EXPECT_EQ(r.take(kSif0Status), 0xCE0u);
    EXPECT_FALSE(r.sif.inject_error(0, kRise | kFall));  // no error bit among them
    EXPECT_FALSE(r.sif.inject_error(1, 1u << 5));        // interface 1 is off
    EXPECT_FALSE(r.sif.inject_error(5, 1u << 5));        // no such interface
    EXPECT_EQ(r.take(kSif0Status), 0u);
}

}  // namespace

namespace {

// A two-readout frame: with the split on, the go's bank writes the lines
// above the split and, once the second go came after the second go point
// (bit 9 at the split line), the other bank's DMA the rest, each at its
// own base; without the split the go's bank takes the whole frame; with
// the other bank's DMA off, or no second go, that bank writes nothing. A
// second go arms no further frame.
TEST(SensorInterface, ASplitFrameHandsItsSecondReadoutToTheOtherBankAtItsSecondGo) {
    using B = sim::SensorInterfaceBlock;
    constexpr uint64_t kDma = B::kDmaWindow[0];
    struct Case {
        bool split, other_on, second_go;
        uint32_t first_lines, second_lines, second_frames, points;
    } cases[] = {{true, true, true, 4, 6, 1, 1},
                 {false, true, true, 10, 0, 0, 0},
                 {true, false, true, 4, 0, 0, 1},
                 {true, true, false, 4, 0, 0, 1}};
    for (const Case& k : cases) {
        Rig r;
        r.isp.poke(B::kWindow0 + B::kSifControl, 1 | (k.split ? B::kSplitOn : 0));
        r.isp.poke(B::kWindow0 + B::kSifSplit, 4);
        for (uint32_t bank = 0; bank < 2; ++bank) {
            const uint64_t at = kDma + (bank ? B::kBank1 : 0);
            r.isp.poke(at + 0x00, bank == 0 || k.other_on ? 1 : 0);
            r.isp.poke(at + 0x14, bank ? 0x8000 : 0x1000);
            r.isp.poke(at + 0x18, 64);
        }
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < 4; ++x) r.frame.pixels[y * 4 + x] = static_cast<uint16_t>(y);
        r.sif.go(0, 1);
        r.sif.frame(B::kCsiPort0, r.frame);
        r.take(B::kStatus[0]);
        r.run(399);  // the split line (4 x 100 ticks) not yet reached
        const uint32_t early = r.take(B::kStatus[0]) & B::kSecondGoPoint;
        r.run(1);
        const uint32_t points = (r.take(B::kStatus[0]) & B::kSecondGoPoint) ? 1 : 0;
        if (k.second_go && points) r.sif.go(0, 1);  // a driver goes again only at the point
        r.run(1000);
        r.sif.frame(B::kCsiPort0, r.frame);  // not armed by the second go
        const uint32_t next = r.take(B::kStatus[0]);
        r.run(1000);
        SCOPED_TRACE(k.split * 4 + k.other_on * 2 + k.second_go);
        EXPECT_EQ(early, 0u);
        EXPECT_EQ(points, k.points);
        EXPECT_TRUE(next & B::kUnarmed);
        EXPECT_EQ(r.sif.frames_written(0), 1u);
        EXPECT_EQ(r.sif.last_write(0).height, k.first_lines);
        EXPECT_EQ(r.sif.second_frames_written(0), k.second_frames);
        EXPECT_EQ(r.sif.second_write(0).height, k.second_lines);
        if (k.second_frames) {
            EXPECT_EQ(r.sif.second_write(0).base, 0x8000u);
            EXPECT_EQ(*r.dram.master_view(0x1000, 1), 0);  // frame line 0 (pixels 0) first
            EXPECT_NE(*r.dram.master_view(0x8000, 1), 0);  // frame line 4 (pixels 4) first
        }
        EXPECT_EQ(r.sif.dma_faults(), 0u);
    }
}

}  // namespace
