// Drawing into 8-bit YUV frames in firmware memory: filled rectangles,
// rectangle outlines, lines, text in the built-in bitmap font, a colour-ramp
// map and a colour sampler. Every function takes the luma plane, the chroma
// plane (semi-planar 4:2:0, U at the even byte; may be null), the frame's
// size and one row pitch for both planes; drawing is clipped to the frame
// as each function says, and nothing is reported.
#pragma once
#include <stdint.h>

#include "camera/frame/procwin/proc_window_service.h"

enum _eColor : uint32_t {
    eColor_Zero,
    eColor_LightMagenta,
    eColor_BrightGreen,
    eColor_BrightYellow,
    eColor_BrightCyan,
    eColor_White,
    eColor_Red1,
    eColor_Red2,
    eColor_Red3,
    eColor_Red4,
    eColor_Orange1,
    eColor_Orange2,
    eColor_Orange3,
    eColor_Orange4,
    eColor_Amber1,
    eColor_Amber2,
    eColor_Amber3,
    eColor_Amber4,
    eColor_Rose1,
    eColor_Rose2,
    eColor_Rose3,
    eColor_Rose4,
    eColor_Azure1,
    eColor_Azure2,
    eColor_Azure3,
    eColor_Azure4,
    eColor_Pink1,
    eColor_Pink2,
    eColor_Pink3,
    eColor_Pink4,
    eColor_Violet1,
    eColor_Violet2,
    eColor_Violet3,
    eColor_Violet4,
    eColor_Green1,
    eColor_Green2,
    eColor_Green3,
    eColor_Green4,
    eColor_Blue1,
    eColor_Blue2,
    eColor_Blue3,
    eColor_Blue4,
    eColor_Grey1,
    eColor_Grey2,
    eColor_Grey3,
    eColor_Grey4,
    eColor_Count
};

struct sOverlayYUV {
    uint8_t y, u, v;
};
extern const sOverlayYUV kOverlayColorTable[eColor_Count];

// A glyph: `width` x `height` cells row by row from the top, '#' ink.
struct sOverlayGlyph {
    char character;
    uint8_t width, height;
    const char* bitmap;
};
inline constexpr uint32_t kOverlayGlyphs = 87;
extern const sOverlayGlyph kOverlayFont[kOverlayGlyphs];
// The glyph of a 7-bit code (the space glyph for codes without one); null
// for codes of 128 or more.
const sOverlayGlyph* OverlayGlyph(unsigned char code);

// The renderer's value ramps, 257 entries (the last repeats entry 255).
const uint8_t* OverlayGreyRamp();
const uint8_t* OverlayGammaRamp();
const sOverlayYUV* OverlayJetRamp();

struct sOverlaySample {
    int32_t y, u, v, r, g, b;
};

void fillRect(int x, int y, int w, int h, unsigned char* luma, unsigned char* chroma, const int& width,
              const int& height, const int& stride, unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar,
              bool packed);
sOverlaySample getYUVRGB(int x, int y, int w, int h, unsigned char* luma, unsigned char* chroma, int width, int height,
                         unsigned stride, bool semiPlanar, bool packed);
void drawLine(int x0, int y0, int x1, int y1, unsigned char* luma, unsigned char* chroma, int width, int height,
              unsigned stride, unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar, bool packed);
// 0 when drawn (the pen advanced), -1 when the glyph does not fit.
int drawChar(const char& c, int* penX, int y, unsigned char* luma, unsigned char* chroma, int width, int height,
             unsigned stride, unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar, bool packed,
             int scale);
int drawString(const char* text, int x, int y, unsigned char* luma, unsigned char* chroma, int width, int height,
               unsigned stride, unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar, bool packed,
               int scale, int background);
void drawWholeRectYUV(_sWindowtem rect, unsigned char* luma, unsigned char* chroma, int width, int height,
                      unsigned stride, unsigned char Y, unsigned char U, unsigned char V, bool semiPlanar, bool packed,
                      int offsetX, int offsetY);
void drawWholeRectColor(_sWindowtem rect, unsigned char* luma, unsigned char* chroma, int width, int height,
                        unsigned stride, _eColor colour, bool semiPlanar, bool packed, int offsetX, int offsetY);
void drawMap(unsigned char* luma, unsigned char* chroma, unsigned long stride, unsigned long x, unsigned long y,
             const unsigned char* map, unsigned long mapStride, unsigned long columns, unsigned long rows,
             unsigned long cell);
// The scale text takes by default: 1 below 360 rows, else (height + 120) / 240.
int OverlayAutoScale(int height);
