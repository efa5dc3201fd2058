#include "camera/algorithms/detection/crop_resize.h"

#include <math.h>

extern "C" unsigned acCropResizeGenerateConfig(unsigned imageWidth, unsigned imageHeight, const AcInputPyramidInfo& pyr,
                                               unsigned dstWidth, unsigned dstHeight, float x, float y, float width,
                                               float height, unsigned crop, AcCropResizeCfg& cfg) {
    cfg.isCrop = 0;
    if (!(x >= 0.0f && x <= float(imageWidth) && y >= 0.0f && y <= float(imageHeight))) return 0;
    if (imageWidth == 0 || imageHeight == 0) return 0;
    if (pyr.format > 1) {
        acLogError("Unexpected srcPyrInfo.format!\n");
        return 0;
    }
    const unsigned levels = pyr.numLevels < 4 ? pyr.numLevels : 4;
    unsigned level = levels;
    float s = 0.0f, r = 0.0f;
    for (unsigned l = 0; l < levels; ++l) {
        s = fminf(float(pyr.width[l]) / float(imageWidth), float(pyr.height[l]) / float(imageHeight));
        r = fminf(float(dstWidth) / fmaxf(s * width, 1.0f), float(dstHeight) / fmaxf(s * height, 1.0f));
        if (r > 4.0f) return 0;
        if (r >= 0.5f) {
            level = l;
            break;
        }
    }
    if (level == levels) return 0;
    const unsigned lw = pyr.width[level], lh = pyr.height[level];
    if (lw == 0 || lh == 0 || !(s * x <= float(lw - 1)) || !(s * y <= float(lh - 1))) return 0;
    cfg.level = uint8_t(level);
    cfg.dstWidth = uint16_t(dstWidth);
    cfg.dstHeight = uint16_t(dstHeight);
    unsigned startX = unsigned(roundf(16.0f * s * x));
    unsigned startY = unsigned(roundf(16.0f * s * y));
    const unsigned step = unsigned(roundf(16384.0f / r));
    cfg.stepX = cfg.stepY = uint16_t(step);
    cfg.stepXChroma = cfg.stepYChroma = uint16_t(step / 2);
    if (!crop) {
        cfg.startX = uint16_t(startX);
        cfg.startXChroma = uint16_t(startX / 2);
        cfg.startY = uint16_t(startY);
        cfg.startYChroma = uint16_t(startY / 2);
        cfg.srcWidth = lw;
        cfg.srcHeight = lh;
        cfg.lumaOffset = cfg.chromaOffset = 0;
        cfg.originX = cfg.originY = 0;
        return 1;
    }
    const unsigned xi = startX / 16;
    const unsigned x4 = xi & ~3u, x64 = xi & ~63u;
    const unsigned yi = (startY / 16) & ~1u;
    cfg.lumaOffset = x64 + pyr.stride[level][0] * yi;
    cfg.chromaOffset = x64 + pyr.stride[level][1] * (startY / 32);
    if (pyr.format == 1) {
        cfg.lumaOffset += x64;
        cfg.chromaOffset += x64;
    }
    const unsigned wantW = (unsigned(s * width) + 66) & ~3u, roomW = (lw - x64) & ~3u;
    const unsigned wantH = (unsigned(s * height) + 2) & ~1u, roomH = (lh - yi) & ~1u;
    cfg.srcWidth = wantW < roomW ? wantW : roomW;
    cfg.srcHeight = wantH < roomH ? wantH : roomH;
    cfg.originX = int16_t(x4 - x64);
    cfg.originY = 0;
    startX -= 16 * x4;
    startY -= 16 * yi;
    cfg.startX = uint16_t(startX);
    cfg.startY = uint16_t(startY);
    cfg.startXChroma = uint16_t((startX / 2) & 0x7FFF);
    cfg.startYChroma = uint16_t((startY / 2) & 0x7FFF);
    cfg.isCrop = 1;
    return 1;
}
