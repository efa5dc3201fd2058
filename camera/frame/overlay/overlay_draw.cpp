/*
 * Draws text, lines, boxes and heat maps straight into the luma and chroma planes of a video
 * frame, and averages the colour of a region. Most routines write one luma byte per pixel and pass
 * colour to SetChroma, which sets the U,V pair that a 2x2 block shares; this is why coordinates
 * are so often forced even. Packed frames take their own branches and keep everything in the luma
 * buffer. drawString measures with the glyph index, may lay a fillRect box, then calls drawChar
 * with one moving pen. The glyph index and colour ramps are built once and only read afterwards.
 */
#include "camera/frame/overlay/overlay_draw.h"

#include <math.h>

// Indexed directly by _eColor, so the rows must stay in the order of the enum. Each entry is Y, U,
// V.
const sOverlayYUV kOverlayColorTable[eColor_Count] = {
    {0, 0, 0},      {240, 240, 240}, {240, 0, 0},     {240, 0, 240},   {240, 240, 0},   {240, 128, 128},
    {67, 111, 178}, {92, 103, 201},  {104, 99, 213},  {110, 98, 219},  {88, 96, 162},   {123, 81, 178},
    {140, 73, 187}, {149, 69, 191},  {107, 86, 149},  {150, 66, 159},  {171, 56, 164},  {182, 51, 166},
    {65, 140, 180}, {88, 145, 204},  {100, 148, 216}, {106, 149, 222}, {82, 159, 80},   {114, 173, 57},
    {129, 181, 46}, {137, 185, 40},  {75, 142, 172},  {103, 149, 193}, {118, 152, 203}, {125, 154, 208},
    {65, 169, 146}, {87, 189, 154},  {99, 198, 159},  {105, 203, 160}, {93, 118, 72},   {129, 113, 45},
    {148, 111, 32}, {157, 110, 25},  {72, 165, 112},  {99, 182, 104},  {112, 191, 100}, {119, 195, 98},
    {25, 128, 128}, {76, 128, 128},  {153, 128, 128}, {203, 128, 128},
};

namespace {

constexpr int kSpaceCode = 32;

// The glyph of each 7-bit code, built with the ramps before any task runs,
// so that no first text call races another task to fill them.
struct sGlyphIndex {
    int16_t at[128];
};

// Each code starts on the space glyph and is replaced when the font has its own, so an unknown
// printable code or a control code below 32 comes out as a gap. If the font has no space glyph the
// fallback is -1, which OverlayGlyph turns into null. When a character is listed twice the later
// entry wins.
sGlyphIndex BuildIndex() {
    sGlyphIndex g{};
    int16_t space = -1;
    for (int16_t i = 0; i < static_cast<int16_t>(kOverlayGlyphs); ++i)
        if (kOverlayFont[i].character == ' ') space = i;
    for (int c = 0; c < 128; ++c) {
        g.at[c] = space;
        if (c < kSpaceCode) continue;
        for (int16_t i = 0; i < static_cast<int16_t>(kOverlayGlyphs); ++i)
            if (kOverlayFont[i].character == static_cast<char>(c)) g.at[c] = i;
    }
    return g;
}

uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Chroma has half the rows of luma but the same stride, with U and V side by side. Pixel x=5,
// row=7 maps to byte 3 * stride + 4, the pair also used by x=4 and by row 6. Setting one pixel's
// colour therefore recolours its three neighbours too. Nothing is bounds-checked here, so callers
// clip first.
void SetChroma(unsigned char* chroma, unsigned stride, int x, int row, unsigned char U, unsigned char V) {
    unsigned char* p = chroma + static_cast<uint64_t>(row / 2) * stride + (x & ~1);
    p[0] = U, p[1] = V;
}

int RoundUpEven(int v) { return v & 1 ? v + 1 : v; }

// Each ramp has 257 entries, one more than a byte can index. The last repeats entry 255, so index
// 256 is also valid.
struct sRamps {
    uint8_t grey[257], gamma[257];
    sOverlayYUV jet[257];
};

sRamps BuildRamps() {
    sRamps m{};
    auto unit = [](double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; };
    for (int i = 0; i < 256; ++i) {
        // Maps 0..255 onto 16..235 with rounding: 0 gives 16, 128 gives 126 and 255 gives 235.
        m.grey[i] = static_cast<uint8_t>(16 + (219 * i + 127) / 255);
        // Same end points as grey, but dark values are lifted: 64 gives 133 here against 71 in the
        // grey ramp.
        m.gamma[i] = static_cast<uint8_t>(16.0 + 219.0 * pow(i / 255.0, 1.0 / 2.2) + 0.5);
        const double x = i / 256.0;
        // Three overlapping trapezoids, centred on x = 0.25 for blue, 0.5 for green and 0.75 for
        // red. At i=128 green is full and red and blue are at half, which converts to a luma of
        // 190.
        const double r = unit(1.5 - fabs(4 * x - 3)) * 255, g = unit(1.5 - fabs(4 * x - 2)) * 255,
                     b = unit(1.5 - fabs(4 * x - 1)) * 255;
        m.jet[i] = {Clamp255(static_cast<int>(0.257 * r + 0.504 * g + 0.098 * b + 16 + 0.5)),
                    Clamp255(static_cast<int>(-0.148 * r - 0.291 * g + 0.439 * b + 128 + 0.5)),
                    Clamp255(static_cast<int>(0.439 * r - 0.368 * g - 0.071 * b + 128 + 0.5))};
    }
    m.grey[256] = m.grey[255], m.gamma[256] = m.gamma[255], m.jet[256] = m.jet[255];
    return m;
}

const sGlyphIndex kIndex = BuildIndex();
const sRamps kRamps = BuildRamps();

}  // namespace

// Returns null for codes past 127, and for codes the index could not resolve. The pointer refers
// into the shared font table, so it must not be freed.
const sOverlayGlyph* OverlayGlyph(unsigned char code) {
    if (code >= 128) return nullptr;
    const int16_t i = kIndex.at[code];
    return i < 0 ? nullptr : &kOverlayFont[i];
}

const uint8_t* OverlayGreyRamp() { return kRamps.grey; }
const uint8_t* OverlayGammaRamp() { return kRamps.gamma; }
const sOverlayYUV* OverlayJetRamp() { return kRamps.jet; }

// Rounds height / 240 to the nearest whole number: 480 gives 2, 720 gives 3, 1080 gives 5. The
// first case keeps the scale at 1 for small frames, where the division could give 0.
int OverlayAutoScale(int height) { return height < 360 ? 1 : (height + 120) / 240; }

// Fills the part of the rectangle that lies inside the frame; x1 and y1 are exclusive. An
// off-frame or empty rectangle leaves the loops with nothing to do.
void fillRect(int x, int y, int w, int h, unsigned char* luma, unsigned char* chroma, const int& width,
              const int& height, const int& stride, unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar,
              bool packed) {
    if (!luma) return;
    int x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    int x1 = x + w < width ? x + w : width, y1 = y + h < height ? y + h : height;
    if (semiPlanar) {
        // The area grows outwards to whole 2x2 blocks so that no chroma pair is shared with pixels
        // outside the fill. For x=3, w=4 the columns 3..6 become 2..7.
        x0 &= ~1, y0 &= ~1;
        // Rounding up never passes the frame.
        x1 = RoundUpEven(x1) <= width ? RoundUpEven(x1) : width;
        y1 = RoundUpEven(y1) <= height ? RoundUpEven(y1) : height;
    }
    if (packed) {
        for (int row = y0; row < y1; ++row)
            for (int col = x0; col < x1; ++col) luma[static_cast<int64_t>(row) * stride + col] = Y;
        return;
    }
    if (!semiPlanar || !chroma) return;
    for (int row = y0; row < y1; ++row)
        for (int col = x0; col < x1; ++col) {
            luma[static_cast<int64_t>(row) * stride + col] = Y;
            SetChroma(chroma, static_cast<unsigned>(stride), col, row, U, V);
        }
}

// Averages the pixels of the window that fall inside the frame, then derives R, G and B from the
// averaged Y, U and V rather than converting each pixel.
sOverlaySample getYUVRGB(int x, int y, int w, int h, unsigned char* luma, unsigned char* chroma, int width, int height,
                         unsigned stride, bool semiPlanar, bool packed) {
    sOverlaySample s{};
    if (w < 1 || h < 1 || !luma) return s;
    uint64_t sumY = 0, sumU = 0, sumV = 0, countY = 0, countC = 0;
    const bool withChroma = chroma && semiPlanar && !packed;
    for (int row = y; row < y + h; ++row) {
        if (row < 0 || row >= height) continue;
        for (int col = x; col < x + w; ++col) {
            if (col < 0 || col >= width) continue;
            sumY += luma[static_cast<uint64_t>(row) * stride + col], ++countY;
            if (!withChroma) continue;
            // The pair is read once per luma pixel, so a block only partly inside the window
            // counts in proportion to the pixels it covers.
            const unsigned char* p = chroma + static_cast<uint64_t>(row / 2) * stride + (col & ~1);
            sumU += p[0], sumV += p[1], ++countC;
        }
    }
    // Leaves the sample all zero when no pixel was in the frame or no chroma was read, which also
    // keeps the divisions below from dividing by zero.
    if (!countY || !countC) return s;
    const float Ya = static_cast<float>(sumY) / countY, Ua = static_cast<float>(sumU) / countC,
                Va = static_cast<float>(sumV) / countC;
    const float R = Ya + 1.54f * (Va - 128), G = Ya - 0.459f * (Va - 128) - 0.183f * (Ua - 128),
                B = Ya + 1.816f * (Ua - 128);
    auto cap = [](float v) {
        const int i = static_cast<int>(v + 0.5f);
        return i > 255 ? 255 : i;
    };
    s = {cap(Ya), cap(Ua), cap(Va), cap(R), cap(G), cap(B)};
    return s;
}

namespace {

// Clips every pixel by itself, so drawLine may be given end points outside the frame. The caller
// must already have checked luma.
void Plot(int x, int y, unsigned char* luma, unsigned char* chroma, int width, int height, unsigned stride,
          unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar) {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    luma[static_cast<uint64_t>(y) * stride + x] = Y;
    if (semiPlanar && chroma) SetChroma(chroma, stride, x, y, U, V);
}

}  // namespace

// Ends are moved up to even coordinates first, then vertical lines are handled apart from all
// others. The final flag is ignored.
void drawLine(int x0, int y0, int x1, int y1, unsigned char* luma, unsigned char* chroma, int width, int height,
              unsigned stride, unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar, bool) {
    if (!luma) return;
    x0 = RoundUpEven(x0), y0 = RoundUpEven(y0), x1 = RoundUpEven(x1), y1 = RoundUpEven(y1);
    // This branch also takes the case where both ends meet. Past it dx is not zero, so the longer
    // axis has a length of at least 2 and the slope division is never by zero.
    if (x0 == x1) {
        if (x0 < 0 || x0 >= width) return;
        const int top = y0 < y1 ? y0 : y1, bottom = y0 < y1 ? y1 : y0;
        for (int y = top; y <= bottom; ++y) {
            if (y < 1 || y >= height) continue;
            luma[static_cast<uint64_t>(y) * stride + x0] = Y;
            if (!semiPlanar || !chroma) continue;
            // Widens the line to two pixels, the second column running one row below the first.
            // The bounds test is needed because only (x0, y) has been checked.
            if (y + 1 < height && x0 + 1 < width) luma[static_cast<uint64_t>(y + 1) * stride + x0 + 1] = Y;
            SetChroma(chroma, stride, x0, y, U, V);
        }
        return;
    }
    const int dx = x1 - x0, dy = y1 - y0;
    const bool alongX = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
    // Walk the long axis from its smaller end, stepping the other by the error.
    int a0 = alongX ? x0 : y0, b0 = alongX ? y0 : x0, a1 = alongX ? x1 : y1, b1 = alongX ? y1 : x1;
    // Both coordinates of the ends are swapped together, and this must come before step is taken
    // from the sign of b1 - b0.
    if (a0 > a1) {
        int t = a0;
        a0 = a1, a1 = t;
        t = b0, b0 = b1, b1 = t;
    }
    const float da = static_cast<float>(a1 - a0), db = static_cast<float>(b1 - b0);
    // The slope is at most 1 because a is the longer axis, so one step of b per pixel is enough.
    // From (0,0) to (8,4) the slope is 0.5 and b runs 0,1,1,2,2,3,3,4,4, ending on the requested
    // point.
    const float slope = fabsf(db / da);
    const int step = b1 > b0 ? 1 : -1;
    float e = 0.0f;
    int b = b0;
    for (int a = a0; a <= a1; ++a) {
        if (alongX) Plot(a, b, luma, chroma, width, height, stride, Y, U, V, semiPlanar);
        else Plot(b, a, luma, chroma, width, height, stride, Y, U, V, semiPlanar);
        e += slope;
        if (e >= 0.5f) e -= 1.0f, b += step;
    }
}

// Draws one glyph standing on the baseline y and moves the pen by its scaled width plus one scaled
// column. Returns -1 when arguments are unusable or the pen is too near the right edge, which
// tells drawString to stop; 0 means carry on, even if nothing was drawn.
int drawChar(const char& c, int* penX, int y, unsigned char* luma, unsigned char* chroma, int width, int height,
             unsigned stride, unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar, bool packed,
             int scale) {
    if (height < 1 || !penX || !luma) return -1;
    const int k = scale > 0 ? scale : OverlayAutoScale(height);
    // Codes past 127 have no glyph: nothing is drawn and the pen stays.
    const unsigned char code = static_cast<unsigned char>(c);
    if (code >= 128) return 0;
    const sOverlayGlyph* g = OverlayGlyph(code);
    if (!g && code >= 'a' && code <= 'z') g = OverlayGlyph(static_cast<unsigned char>(code - 32));
    if (!g) {
        *penX += 6 * k;
        return 0;
    }
    const int p = *penX;
    if (p + g->width >= width) return -1;
    // A glyph without rows, such as a blank, only moves the pen.
    if (g->height == 0) {
        *penX += (g->width + 1) * k;
        return 0;
    }
    // The glyph's last row ends just above base. With y=101, height 7 and scale 2, base is 100 and
    // the rows cover 86..99.
    const int base = y & ~1;
    const bool withChroma = chroma && semiPlanar && !packed;
    for (int r = 0; r < g->height; ++r) {
        const int t = base + (r - g->height) * k;
        // A scaled font row is drawn whole or not at all vertically, so the loop over py needs no
        // test of its own.
        if (t < 0 || t + k >= height) continue;
        for (int q = 0; q < g->width; ++q) {
            if (g->bitmap[r * g->width + q] != '#') continue;
            for (int py = t; py < t + k; ++py)
                for (int px = p + q * k; px < p + q * k + k; ++px) {
                    // Cuts a glyph column by column at the left and right edges, since a scaled
                    // glyph can start inside the frame and run past it.
                    if (px < 0 || px >= width) continue;
                    luma[static_cast<uint64_t>(py) * stride + px] = Y;
                    if (withChroma) SetChroma(chroma, stride, px, py, U, V);
                }
        }
    }
    *penX += (g->width + 1) * k;
    return 0;
}

int drawString(const char* text, int x, int y, unsigned char* luma, unsigned char* chroma, int width, int height,
               unsigned stride, unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar, bool packed,
               int scale, int background) {
    if (!text || !luma) return 0;
    // The scale is settled once and handed on as a positive number, so the box and every character
    // use the same one.
    const int k = scale > 0 ? scale : OverlayAutoScale(height);
    if (x > width || y > height) return 0;
    // A negative background means no box. Otherwise the text is measured first, because the box
    // has to be painted before the glyphs that go over it.
    if (background >= 0) {
        int tw = 0, m = 0;
        for (const char* t = text; *t; ++t) {
            const unsigned char code = static_cast<unsigned char>(*t);
            const sOverlayGlyph* g = OverlayGlyph(code);
            // Must add nothing to the width, as drawChar leaves the pen in place for these codes.
            // The advances below likewise have to match those in drawChar, or the box will not fit
            // the text.
            if (code >= 128) continue;
            if (!g) {
                tw += 6 * k;
                continue;
            }
            tw += (g->width + 1) * k;
            if (g->height > m) m = g->height;
        }
        // Leaves two pixels at each side and one scaled font row above and below. With m=7, k=2
        // and y=100 the box covers rows 84..101 around text on 86..99. Its luma is the low byte of
        // background, while U and V are those of the text.
        const int w = tw + 4, h = (m + 2) * k, s = static_cast<int>(stride);
        fillRect(x - 2, y - (m + 1) * k, w, h, luma, chroma, width, height, s,
                 static_cast<unsigned char>(background & 0xFF), U, V, semiPlanar, packed);
    }
    int pen = x;
    for (const char* t = text; *t; ++t)
        if (drawChar(*t, &pen, y, luma, chroma, width, height, stride, Y, U, V, semiPlanar, packed, k) < 0) break;
    return 0;
}

void drawWholeRectYUV(_sWindowtem rect, unsigned char* luma, unsigned char* chroma, int width, int height,
                      unsigned stride, unsigned char Y, unsigned char U, unsigned char V, bool, bool packed,
                      int offsetX, int offsetY) {
    // The negated comparisons also reject NaN sizes, which a plain "<= 0" would let through.
    if (!luma || rect.width >= 1.0f || rect.height >= 1.0f || !(rect.width > 0.0f) || !(rect.height > 0.0f)) return;
    const float fx = rect.x + static_cast<float>(offsetX) > 0.0f ? rect.x + static_cast<float>(offsetX) : 0.0f;
    const float fy = rect.y + static_cast<float>(offsetY) > 0.0f ? rect.y + static_cast<float>(offsetY) : 0.0f;
    if (fx >= 1.0f || fy >= 1.0f) return;
    const int px = static_cast<int>(fx * width), py = static_cast<int>(fy * height);
    if (px >= width - 4 || py >= height - 4) return;
    const int pw = static_cast<int>(rect.width * width), ph = static_cast<int>(rect.height * height);
    // Keeps the far edges at least two pixels inside the frame, leaving room for the second pixel
    // of their thickness.
    const int cw = pw < width - px - 2 ? pw : width - px - 2, ch = ph < height - py - 2 ? ph : height - py - 2;
    const int x1 = px + cw;
    if (!packed) {
        // Even coordinates make each two-pixel side coincide with whole chroma blocks, so the
        // colour does not bleed beside the line.
        const int X = px & ~1, Xe = x1 & ~1, Ya = py & ~1, Yb = (py + ch) & ~1;
        auto put = [&](int x, int y) {
            if (x < 0 || x >= width || y < 0 || y >= height) return;
            luma[static_cast<uint64_t>(y) * stride + x] = Y;
            if (chroma) SetChroma(chroma, stride, x, y, U, V);
        };
        for (int x = X; x < Xe; ++x)
            for (int d = 0; d < 2; ++d) put(x, Ya + d), put(x, Yb + d);
        for (int y = Ya; y < Yb; ++y)
            for (int d = 0; d < 2; ++d) put(X + d, y), put(Xe + d, y);
        return;
    }
    // Two packed pixels share four bytes, Y U Y V, so byte offsets are cut to multiples of 4. For
    // px=5, byte 10 becomes 8, the start of pixels 4 and 5.
    const int Bx = (2 * px) & ~3, Be = (2 * x1) & ~3;
    const int rowBytes = 2 * width;
    auto group = [&](int b, int y) {
        if (b < 0 || b + 3 >= rowBytes || y < 0 || y >= height) return;
        unsigned char* p = luma + static_cast<uint64_t>(y) * stride + b;
        p[0] = Y, p[1] = U, p[2] = Y, p[3] = V;
    };
    // The lines are three rows thick. The third row of the lower one can land just past the frame,
    // where group drops it.
    for (int d = 0; d < 3; ++d)
        for (int b = Bx; b < Be; b += 4) group(b, py + d), group(b, py + ch + d);
    for (int y = py; y <= py + ch; ++y) group(Bx, y), group(Be, y);
}

void drawWholeRectColor(_sWindowtem rect, unsigned char* luma, unsigned char* chroma, int width, int height,
                        unsigned stride, _eColor colour, bool, bool packed, int offsetX, int offsetY) {
    // A colour at or beyond eColor_Count uses the eColor_Zero entry, which keeps the lookup inside
    // the table.
    const sOverlayYUV& c = kOverlayColorTable[colour < eColor_Count ? colour : eColor_Zero];
    drawWholeRectYUV(rect, luma, chroma, width, height, stride, c.y, c.u, c.v, false, packed, offsetX, offsetY);
}

// Paints each map byte as a square in a blue to green to red scale. It has no frame size to clip
// against, so the caller must make sure that columns and rows times the cell side, counted from x
// and y, fit both planes.
void drawMap(unsigned char* luma, unsigned char* chroma, unsigned long stride, unsigned long x, unsigned long y,
             const unsigned char* map, unsigned long mapStride, unsigned long columns, unsigned long rows,
             unsigned long cell) {
    if (!luma || !map) return;
    // Origin and cell side are cut to even numbers so that cells never share a chroma pair. A cell
    // of 5 is drawn 4 wide and packed without gaps; a cell of 1 becomes 0 and draws nothing.
    const unsigned long ox = x & ~1ul, oy = y & ~1ul, s = 2 * (cell / 2);
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    for (unsigned long r = 0; r < rows; ++r)
        for (unsigned long c = 0; c < columns; ++c) {
            const int v = map[r * mapStride + c];
            // Integer ramps that peak at 192 for red, 128 for green and 64 for blue. For v=128
            // they give 128, 255 and 128, hence Y=190, the same luma as entry 128 of the jet ramp.
            const int R = clamp(4 * (v < 192 ? v - 96 : 288 - v)), G = clamp(4 * (v < 128 ? v - 32 : 224 - v)),
                      B = clamp(4 * (v < 64 ? v + 32 : 160 - v));
            const auto Y = static_cast<unsigned char>(((66 * R + 129 * G + 25 * B + 128) >> 8) + 16);
            const auto U = static_cast<unsigned char>(((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128);
            const auto V = static_cast<unsigned char>(((112 * R - 94 * G - 18 * B + 128) >> 8) + 128);
            for (unsigned long py = 0; py < s; py += 2)
                for (unsigned long px = 0; px < s; px += 2) {
                    const unsigned long X = ox + c * s + px, Yr = oy + r * s + py;
                    unsigned char* l = luma + Yr * stride + X;
                    // Each pass fills one 2x2 block and its single chroma pair. X is even here, so
                    // it can serve as the chroma offset unchanged.
                    l[0] = l[1] = l[stride] = l[stride + 1] = Y;
                    if (chroma) {
                        unsigned char* p = chroma + (Yr / 2) * stride + X;
                        p[0] = U, p[1] = V;
                    }
                }
        }
}
