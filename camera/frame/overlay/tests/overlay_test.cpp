// The overlay: its records and slots, the drawing primitives and font, and
// the panels drawn into a frame (compared with the same text drawn by the
// primitives at the places the layout gives).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/records/motion_meta.h"
#include "camera/frame/overlay/overlay_draw.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/foundation/records/ltm_frame_meta.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

constexpr int kW = 640, kH = 480;

struct Frame {
    std::vector<unsigned char> luma = std::vector<unsigned char>(kW * kH, 0x10);
    std::vector<unsigned char> chroma = std::vector<unsigned char>(kW * kH / 2, 0x80);
    unsigned char* Y() { return luma.data(); }
    unsigned char* C() { return chroma.data(); }
    unsigned char at(int x, int y) const { return luma[y * kW + x]; }
};

TEST(OverlayService, RecordsSlotsAndHistory) {
    Camera c;
    c.run([&] {
        COverlayService o;
        EXPECT_EQ(COverlayService::instance, &o);
        EXPECT_STREQ(o.Name(), "OverlayService");
        // Every channel's record is there from the start; none past 4.
        for (uint64_t ch = 0; ch < 5; ++ch) EXPECT_NE(o.Record(ch), nullptr);
        EXPECT_EQ(o.Record(5), nullptr);
        std::vector<char> texts(33 * 8);
        float data[33] = {};
        int results[33];
        for (int i = 0; i < 33; ++i) {
            snprintf(&texts[i * 8], 8, "m%hhu", static_cast<unsigned char>(i));  // "m0" to "m32"
            results[i] =
                o.setMap(2, &texts[i * 8], &data[i], 1, 1, 1, eDebugOverlay_genFloat, eDebugOverlay_mapAutoGrey);
        }
        for (int i = 0; i < 32; ++i) EXPECT_EQ(results[i], 0) << i;
        EXPECT_EQ(results[32], -1);  // the 33rd is refused, the first 32 stay
        EXPECT_EQ(o.Record(2)->slotCount, 32u);
        EXPECT_TRUE(o.Flags() & eDebugOverlay_flagMaps);
        // The same name literal refreshes its slot in place.
        float other = 0;
        EXPECT_EQ(o.setMap(2, &texts[0], &other, 1, 2, 3, eDebugOverlay_genU8, eDebugOverlay_mapColour), 0);
        EXPECT_EQ(o.Record(2)->maps[0].data, &other);
        EXPECT_EQ(o.Record(2)->maps[0].rows, 3);
        EXPECT_EQ(o.Record(2)->slotCount, 32u);
        // Two literals of the same text are two slots (compared by address).
        const char a[] = "t", b[] = "t";
        EXPECT_EQ(o.setLut(1, a, data, 4, eDebugOverlay_genFloat, eDebugOverlay_lutBars, 0), 0);
        EXPECT_EQ(o.setLut(1, b, data, 4, eDebugOverlay_genFloat, eDebugOverlay_lutBars, 0), 0);
        EXPECT_EQ(o.Record(1)->slotCount, 2u);
        EXPECT_EQ(o.setMap(5, a, data, 1, 1, 1, eDebugOverlay_genFloat, eDebugOverlay_mapPlain), -1);
        EXPECT_EQ(o.setLut(-1, a, data, 1, eDebugOverlay_genFloat, eDebugOverlay_lutBars, 0), -1);
        // An owner's stop drops what shows its data.
        o.Unregister(data);
        EXPECT_EQ(o.Record(1)->slotCount, 0u);
        EXPECT_EQ(o.Record(2)->slotCount, 32u);  // its first slot shows `other` now
        o.Unregister(&data[1]);
        EXPECT_EQ(o.Record(2)->slotCount, 31u);
        EXPECT_EQ(o.Record(2)->maps[1].data, nullptr);
        EXPECT_EQ(o.Record(2)->maps[2].data, &data[2]);

        // History only while bit 17 is set; a switch on starts at index 0.
        sDebugOverlay_ae ae{};
        ae.exposure = 0.0f, ae.gain = 2.0f, ae.avg = 0x12345, ae.valid = 1;
        o.setAEData(0, ae);
        int32_t index = 7;
        EXPECT_EQ(o.History(0, &index), nullptr);
        EXPECT_EQ(index, -1);
        o.setOverlayFlags(eDebugOverlay_flagAEHistory);
        o.setAEData(0, ae);
        const sOverlayAEHistoryEntry* h = o.History(0, &index);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(index, 0);
        EXPECT_FLOAT_EQ(h[0].logExposure, -1234.0f);
        EXPECT_FLOAT_EQ(h[0].logGain, 1.0f);
        EXPECT_EQ(h[0].avg, 0x2345u);
        for (int i = 0; i < 120; ++i) o.setAEData(0, ae);
        o.History(0, &index);
        EXPECT_EQ(index, 120);

        // A snap while not recording warns and still counts; stopping the
        // recording clears both counts.
        fwtest::gPrinted.clear();
        o.setTimelapseSnap(3);
        EXPECT_EQ(Camera::count("Snap while not recording"), 1u);
        EXPECT_EQ(o.Record(3)->snaps, 1u);
        o.setTimelapseRecording(3, true);
        o.setTimelapseSnap(3);
        EXPECT_EQ(Camera::count("Snap while not recording"), 1u);
        EXPECT_EQ(o.Record(3)->snaps2, 2u);
        o.setTimelapseRecording(3, false);
        EXPECT_EQ(o.Record(3)->snaps, 0u);
        o.setTimelapseSamplingRate(3, 2u << 24);
        EXPECT_FLOAT_EQ(o.Record(3)->timelapseRate, 2.0f);
        // Flags off: every panel off, the records and slots kept.
        o.setOverlayFlags(0);
        EXPECT_EQ(Camera::count("Set overlay flags 0x0"), 1u);
        EXPECT_EQ(o.Record(2)->slotCount, 31u);
    });
    EXPECT_EQ(COverlayService::instance, nullptr);
}

// Log mask bit 3 dumps the tone map buffer's three curves as it is handed
// over: each curve's shape in 64 levels of its last point, its sum, the
// point below which 70 % of it lies and the exclusive-or of its points.
TEST(OverlayService, ToneCurvesAreLoggedUnderLogMaskBitThree) {
    Camera c;
    c.run([&] {
        COverlayService o;
        static sLTMMetaDataBuffer buffer;
        uint16_t global[257], mean[65];
        for (uint32_t i = 0; i < 257; ++i) global[i] = static_cast<uint16_t>(255 * i);
        for (uint32_t i = 0; i < 65; ++i) mean[i] = static_cast<uint16_t>(1000 * i);
        std::memcpy(buffer.bytes + ltm::ltmbuf::kGlobalLut, global, sizeof global);
        std::memcpy(buffer.bytes + ltm::ltmbuf::kMeanCurve, mean, sizeof mean);
        std::memcpy(buffer.bytes + ltm::ltmbuf::kRgbCurve, global, sizeof global);
        o.setLTMData(1, &buffer);
        EXPECT_EQ(Camera::count("lut64"), 0u) << "bit 3 off";
        o.setLogMask(0x8);
        o.setLTMData(1, &buffer);
        EXPECT_EQ(Camera::count("globTC:lut64:'0112233445566778899::;;<<==>>??@@AABBCCDDEEFFGGHHIIJJKKLLMMNNOOPPQQRR"
                                "SSTTUUVVWWXXYYZZ[[\\\\]]^^__``aabbccddeeffgghhiijjkkllmmnnoop'"),
                  1u);
        EXPECT_EQ(Camera::count("globTC{sum=8388480, 7perc=215 7val=54825 sign=0000}"), 1u);
        EXPECT_EQ(Camera::count("avgLTC:lut64:'0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnop'"),
                  1u);
        EXPECT_EQ(Camera::count("avgLTC{sum=2080000, 7perc=54 7val=54000 sign=5a00}"), 1u);
        EXPECT_EQ(Camera::count("rgbTC{sum=8388480, 7perc=215 7val=54825 sign=0000}"), 1u);
    });
}

TEST(OverlayDraw, FontAndPrimitives) {
    // The glyph index and the ramps are the firmware's, set up at its boot.
    Camera cam;
    cam.run([&] {
        // The font: 87 glyphs at the cell sizes the layout counts with.
        struct Size {
            char c;
            int w, h;
        } sizes[] = {{'0', 5, 7}, {'A', 5, 7}, {'I', 3, 7}, {'L', 4, 7}, {'a', 4, 5}, {'g', 5, 5},
                     {'i', 1, 6}, {'m', 7, 5}, {'-', 4, 3}, {'_', 5, 1}, {'.', 2, 2}, {':', 2, 5},
                     {'%', 5, 7}, {'@', 5, 7}, {'?', 4, 7}, {' ', 3, 0}};
        for (const Size& s : sizes) {
            const sOverlayGlyph* g = OverlayGlyph(static_cast<unsigned char>(s.c));
            ASSERT_NE(g, nullptr) << s.c;
            EXPECT_EQ(g->character, s.c);
            EXPECT_EQ(std::vector<int>({g->width, g->height}), std::vector<int>({s.w, s.h})) << s.c;
            EXPECT_EQ(std::strlen(g->bitmap), static_cast<size_t>(s.w * s.h)) << s.c;
        }
        EXPECT_STREQ(OverlayGlyph('O')->bitmap, OverlayGlyph('0')->bitmap);
        EXPECT_EQ(OverlayGlyph(7)->character, ' ');    // control codes: the space
        EXPECT_EQ(OverlayGlyph('~')->character, ' ');  // a code without a glyph: the space
        EXPECT_EQ(OverlayGlyph(0x80), nullptr);

        Frame f;
        // 'A' at scale 2 from pen 11 on baseline 21 (rounded down to 20): 2 x 2 blocks.
        int pen = 11;
        ASSERT_EQ(drawChar('A', &pen, 21, f.Y(), f.C(), kW, kH, kW, 200, 10, 20, true, false, 2), 0);
        EXPECT_EQ(pen, 11 + 6 * 2);
        const char* a = OverlayGlyph('A')->bitmap;
        int wrong = 0;
        for (int r = 0; r < 7; ++r)
            for (int q = 0; q < 5; ++q)
                for (int d = 0; d < 4; ++d) {
                    const int x = 11 + 2 * q + d % 2, y = 20 - 14 + 2 * r + d / 2;
                    wrong += f.at(x, y) != (a[r * 5 + q] == '#' ? 200 : 0x10);
                }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(f.chroma[(20 - 14) / 2 * kW + (11 + 4) / 2 * 2], 10);  // the top of 'A' at column 2
        // The unscaled width reaching the frame's edge: not drawn.
        pen = kW - 5;
        EXPECT_EQ(drawChar('A', &pen, 100, f.Y(), f.C(), kW, kH, kW, 1, 1, 1, true, false, 1), -1);
        EXPECT_EQ(pen, kW - 5);
        // Codes of 128 or more draw nothing; the string goes on after them.
        Frame g, h;
        drawString("A\x80\xffZ", 20, 40, g.Y(), g.C(), kW, kH, kW, 240, 128, 128, true, false, 1, -1);
        drawString("AZ", 20, 40, h.Y(), h.C(), kW, kH, kW, 240, 128, 128, true, false, 1, -1);
        EXPECT_EQ(g.luma, h.luma);
        // A box behind the string: luma the background's low byte, chroma the ink's.
        Frame b;
        drawString("-", 10, 20, b.Y(), b.C(), kW, kH, kW, 240, 50, 60, true, false, 1, 0x170);
        EXPECT_EQ(b.at(8, 20 - 4), 0x70);
        EXPECT_EQ(b.at(10, 20 - 3), 240);  // the bar on the glyph's top row
        // Rectangles: even-aligned on semi-planar frames; nothing on a luma-only one.
        Frame r;
        fillRect(3, 3, 3, 3, r.Y(), r.C(), kW, kH, kW, 99, 1, 2, true, false);
        EXPECT_EQ(r.at(2, 2), 99);
        EXPECT_EQ(r.at(5, 5), 99);
        EXPECT_EQ(r.at(6, 6), 0x10);
        fillRect(20, 20, 4, 4, r.Y(), nullptr, kW, kH, kW, 99, 1, 2, true, false);
        EXPECT_EQ(r.at(21, 21), 0x10);
        fillRect(-10, kH - 2, 30, 30, r.Y(), r.C(), kW, kH, kW, 77, 1, 2, true, false);  // clipped to the frame
        EXPECT_EQ(r.at(0, kH - 1), 77);
        // Lines: a vertical one never on row 0; a shallow one steps once past half.
        Frame l;
        drawLine(4, 0, 4, 3, l.Y(), nullptr, kW, kH, kW, 50, 0, 0, false, false);
        EXPECT_EQ(l.at(4, 0), 0x10);
        EXPECT_EQ(l.at(4, 2), 50);
        drawLine(10, 10, 20, 12, l.Y(), nullptr, kW, kH, kW, 60, 0, 0, false, false);
        EXPECT_EQ(l.at(10, 10), 60);
        EXPECT_EQ(l.at(20, 12), 60);
        // The sampler: a luma-only frame gives zeros; a grey patch its grey.
        EXPECT_EQ(getYUVRGB(0, 0, 8, 8, l.Y(), nullptr, kW, kH, kW, true, false).y, 0);
        const sOverlaySample s = getYUVRGB(100, 100, 8, 8, r.Y(), r.C(), kW, kH, kW, true, false);
        EXPECT_EQ(std::vector<int>({s.y, s.r, s.g, s.b}), std::vector<int>({16, 16, 16, 16}));
        // The outline: two-pixel bands; a whole-frame rectangle draws nothing.
        Frame o;
        drawWholeRectColor({0.25f, 0.25f, 0.5f, 0.5f}, o.Y(), o.C(), kW, kH, kW, eColor_White, true, false, 0, 0);
        EXPECT_EQ(o.at(160, 121), 240);
        EXPECT_EQ(o.at(161, 200), 240);
        EXPECT_EQ(o.at(200, 200), 0x10);
        Frame whole;
        drawWholeRectColor({0.0f, 0.0f, 1.0f, 1.0f}, whole.Y(), whole.C(), kW, kH, kW, eColor_White, true, false, 0, 0);
        EXPECT_EQ(whole.luma, Frame().luma);
        // A colour past the table is colour 0.
        drawWholeRectColor({0.25f, 0.25f, 0.5f, 0.5f}, o.Y(), o.C(), kW, kH, kW, static_cast<_eColor>(99), true, false,
                           0, 0);
        EXPECT_EQ(o.at(160, 121), 0);
        // The map: value 128 is the jet's middle (green).
        Frame m;
        const unsigned char cells[2] = {128, 0};
        drawMap(m.Y(), m.C(), kW, 3, 3, cells, 2, 2, 1, 5);
        EXPECT_EQ(m.at(2, 2), ((66 * 128 + 129 * 255 + 25 * 128 + 128) >> 8) + 16);  // cells of 4 from (2, 2)
        EXPECT_EQ(m.at(5, 5), m.at(2, 2));
        EXPECT_EQ(m.at(6, 2), ((25 * 128 + 128) >> 8) + 16);
    });
}

// The text panels land where the layout puts them: the same strings drawn
// by the primitives give the same frame.
TEST(OverlayRenderer, TextPanelsAtTheirLines) {
    Camera c;
    c.run([&] {
        COverlayService o;
        Frame none;
        o.DisplayAllInYUV(0, none.Y(), none.C(), kW, kH, kW, true, false, 0, 0);
        EXPECT_EQ(none.luma, Frame().luma);  // no flags: nothing drawn
        o.setOverlayFlags(eDebugOverlay_flagTimelapse | eDebugOverlay_flagFPS | eDebugOverlay_flagAF |
                          eDebugOverlay_flagTripod);
        struct Case {
            unsigned rateQ24;
            float period;
            const char* timelapse;
            const char* fps;
        } cases[] = {{2u << 24, 1.0f / 30, "TL: #0/0 Sampling:  .50 s", "FPS: Fr:33 ms =   30.0 fps"},
                     {1u << 23, 0.0f, "TL: #0/0 Sampling:  2 s", "FPS: Fr:0 ms =     .- fps"},
                     {0, 0.04f, "TL: #0/0 Sampling:  0 s", "FPS: Fr:40 ms =   25.0 fps"}};
        for (const Case& k : cases) {
            o.setTimelapseSamplingRate(1, k.rateQ24);
            o.setFramePeriod(1, k.period);
            Frame got, want;
            o.DisplayAllInYUV(1, got.Y(), got.C(), kW, kH, kW, true, false, 0, 0);
            // 480 rows: text scale 2, lines 20 apart from baseline 40, x 20.
            const sOverlayYUV &az = kOverlayColorTable[eColor_Azure4], &wh = kOverlayColorTable[eColor_White],
                              &pk = kOverlayColorTable[eColor_Pink3];
            auto text = [&](const char* t, int y, const sOverlayYUV& col, int bg) {
                drawString(t, 20, y, want.Y(), want.C(), kW, kH, kW, col.y, col.u, col.v, true, false, 2, bg);
            };
            text("Tripod: 0", 40, az, 257);
            text("NORMAL", 60, wh, 368);
            text(k.timelapse, 76, az, 257);
            text(k.fps, 96, az, 257);
            text("AF: 0 lux DF=0 PDAFRes=0 canStart=0 oneSh=0", 116, pk, 246);
            EXPECT_EQ(got.luma, want.luma) << k.timelapse;
            EXPECT_EQ(got.chroma, want.chroma) << k.timelapse;
        }
        // A timed message (posted "now", the clock not running) heads the panels.
        o.setOverlayFlags(eDebugOverlay_flagMessage);
        o.postMessage("DL:1->2% a message longer than the sixty-three characters it may have", 500);
        Frame msg, want;
        o.DisplayAllInYUV(1, msg.Y(), msg.C(), kW, kH, kW, true, false, 0, 0);
        const sOverlayYUV& red = kOverlayColorTable[eColor_Red4];
        drawString("DL:1->2% a message longer than the sixty-three characters it ma", 20, 40, want.Y(), want.C(), kW,
                   kH, kW, red.y, red.u, red.v, true, false, 2, 238);
        EXPECT_EQ(msg.luma, want.luma);
        // Past channel 4 or without a luma plane: nothing.
        Frame far;
        o.DisplayAllInYUV(5, far.Y(), far.C(), kW, kH, kW, true, false, 0, 0);
        o.DisplayAllInYUV(0, nullptr, far.C(), kW, kH, kW, true, false, 0, 0);
        EXPECT_EQ(far.luma, Frame().luma);
    });
}

// The capture's exposure line: milliseconds and gains cut to integers, the
// two chains' stops apart in hundredths, the request's flags in hex; no line
// before a request with an exposure arrived, and a difference of 0 without
// a SIFR chain.
TEST(OverlayRenderer, TheCapturesExposureLine) {
    Camera c;
    c.run([&] {
        COverlayService o;
        o.setOverlayFlags(eDebugOverlay_flagICAE);
        Frame before;
        o.DisplayAllInYUV(2, before.Y(), before.C(), kW, kH, kW, true, false, 0, 0);
        EXPECT_EQ(before.luma, Frame().luma);
        struct Case {
            sDebugOverlay_ae_ic ic;
            const char* text;
        } cases[] = {
            // log2(0.0166 x 1.18) - log2(0.004 x 2) = 1.29 stops.
            {{0.0166f, 0, 1.18f, 0.004f, 0, 2.0f, 0x7e}, "   AE/IC: {16 x1} SIFR={4 x2} diff=129/100 stop req=7e"},
            {{0.0333f, 0, 2.9f, 0.0f, 0, 0.0f, 0x0}, "   AE/IC: {33 x2} SIFR={0 x0} diff=0/100 stop req=0"},
        };
        const sOverlayYUV& wh = kOverlayColorTable[eColor_White];
        for (const Case& k : cases) {
            o.setICAEData(2, k.ic);
            Frame got, want;
            o.DisplayAllInYUV(2, got.Y(), got.C(), kW, kH, kW, true, false, 0, 0);
            drawString(k.text, 20, 40, want.Y(), want.C(), kW, kH, kW, wh.y, wh.u, wh.v, true, false, 2, 368);
            EXPECT_EQ(got.luma, want.luma) << k.text;
            EXPECT_EQ(got.chroma, want.chroma) << k.text;
        }
    });
}

// The history graph's two bands are as wide as its entries past the first;
// a map's cells take their ramp colours, past the ramp's end its last.
TEST(OverlayRenderer, HistoryGraphAndMapTiles) {
    Camera c;
    c.run([&] {
        COverlayService o;
        o.setOverlayFlags(eDebugOverlay_flagAEHistory);
        sDebugOverlay_ae ae{};
        ae.exposure = 0.01f, ae.gain = 2.0f, ae.valid = 1, ae.avg = 200, ae.tgt = 200;
        o.setAEData(0, ae);
        Frame one;
        o.DisplayAllInYUV(0, one.Y(), one.C(), kW, kH, kW, true, false, 0, 0);
        EXPECT_EQ(one.luma, Frame().luma);  // index 0: bands of width 0, no bars
        o.setAEData(0, ae);
        Frame two;
        o.DisplayAllInYUV(0, two.Y(), two.C(), kW, kH, kW, true, false, 0, 0);
        EXPECT_NE(std::count(two.luma.begin(), two.luma.end(), 76), 0);
        EXPECT_NE(std::count(two.luma.begin(), two.luma.end(), kOverlayColorTable[eColor_Blue3].y), 0);

        o.setOverlayFlags(0);
        const uint16_t cells[2] = {300, 0};
        ASSERT_EQ(o.setMap(1, "m", cells, 2, 2, 1, eDebugOverlay_genU16, eDebugOverlay_mapColour), 0);
        EXPECT_TRUE(o.Flags() & eDebugOverlay_flagMaps);
        Frame map;
        o.DisplayAllInYUV(1, map.Y(), map.C(), kW, kH, kW, true, false, 0, 0);
        const sOverlayYUV last = OverlayJetRamp()[255], first = OverlayJetRamp()[0];
        // The jet ramp's ends: dark blue below, dark red above, to within a step.
        const int ends[6] = {first.y, first.u, first.v, last.y, last.u, last.v}, want[6] = {29, 184, 119, 50, 108, 186};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(ends[i], want[i], 1) << i;
        int lastAt = -1, firstAt = -1;
        for (int i = 0; i < kW * kH && (lastAt < 0 || firstAt < 0); ++i) {
            if (lastAt < 0 && map.luma[i] == last.y) lastAt = i;
            if (firstAt < 0 && map.luma[i] == first.y) firstAt = i;
        }
        ASSERT_GE(lastAt, 0);
        ASSERT_GE(firstAt, 0);
        const int cx = lastAt % kW & ~1, cy = lastAt / kW;
        EXPECT_EQ(map.chroma[cy / 2 * kW + cx], last.u);
        EXPECT_EQ(map.chroma[cy / 2 * kW + cx + 1], last.v);
        EXPECT_LT(lastAt % kW, firstAt % kW);  // the first column left of the second
        // The LTM histograms: a bar per bin in each of the 8 x 6 tiles, an
        // empty global histogram a one-row line.
        std::vector<float> local(48 * 64, 0.0f), global(256, 0.0f);
        for (int z = 0; z < 48; ++z) local[z * 64 + 32] = 10.0f;
        o.setLTMHistograms(2, local.data(), global.data());
        o.setOverlayFlags(eDebugOverlay_flagLTMHistograms);
        Frame hist;
        o.DisplayAllInYUV(2, hist.Y(), hist.C(), kW, kH, kW, true, false, 0, 0);
        const uint8_t violet = kOverlayColorTable[eColor_Violet1].y, green = kOverlayColorTable[eColor_Green1].y;
        // Tile (0, 0): 64 x 64 from x 8 above row 72, bins of 1 px (filled in
        // even-aligned blocks); bin 32 full height, bin 10 empty: one row.
        EXPECT_EQ(hist.at(8 + 32, 72 - 64), violet);
        EXPECT_EQ(hist.at(8 + 32, 72 - 65), 0x10);
        EXPECT_EQ(hist.at(8 + 10, 71), violet);
        EXPECT_EQ(hist.at(8 + 10, 69), 0x10);
        EXPECT_NE(std::count(hist.luma.begin(), hist.luma.end(), green), 0);
        o.setOverlayFlags(eDebugOverlay_flagMaps);
        // The owner's stop takes the tile away.
        o.Unregister(cells);
        Frame gone;
        o.DisplayAllInYUV(1, gone.Y(), gone.C(), kW, kH, kW, true, false, 0, 0);
        EXPECT_EQ(std::count(gone.luma.begin(), gone.luma.end(), last.y), 0);
    });
}

// The horizon from the motion service's gravity: an angle on a quarter turn
// draws 8-row bars at a third and two thirds of the height; a device lying
// flat (|gravity z| of 0.96) hides it, and so does a failed query.
TEST(OverlayRenderer, HorizonFromGravity) {
    Camera c;
    c.run([&] {
        COverlayService o;
        o.setOverlayFlags(eDebugOverlay_flagHorizon);
        Frame none;
        o.DisplayAllInYUV(0, none.Y(), none.C(), kW, kH, kW, true, false, 0, 0);
        EXPECT_EQ(none.luma, Frame().luma);  // no motion service
        CMotionService m("motion", nullptr, 64, 4);
        auto draw = [&](float z) {
            sMotionDataMeta s{};
            s.packetType = CMotionService::kValidKind;
            s.gravity[0] = 0.0f, s.gravity[1] = 1.0f, s.gravity[2] = z;
            m.AddMotionData(&s);
            Frame f;
            o.DisplayAllInYUV(0, f.Y(), f.C(), kW, kH, kW, true, false, 0, 0);
            return f;
        };
        const Frame level = draw(0.5f);
        const uint8_t green = kOverlayColorTable[eColor_Green3].y;
        EXPECT_EQ(level.at(0, 160), green);
        EXPECT_EQ(level.at(kW - 1, 167), green);
        EXPECT_EQ(level.at(kW / 2, 168), 0x10);
        EXPECT_EQ(level.at(100, 320), green);
        EXPECT_EQ(draw(0.96f).luma, Frame().luma);
    });
}

}  // namespace
}  // namespace camtest
