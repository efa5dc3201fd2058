#include "camera/algorithms/neural_vision/DADiv/zerx_input.h"

#include <string.h>

#include "camera/algorithms/neural_vision/DADiv/zerx_meta.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

namespace zerxinput {

void LevelSizes(uint32_t width, uint32_t height, uint32_t w[kLevels], uint32_t h[kLevels]) {
    uint32_t x = width, y = height;
    for (uint32_t L = 0; L < kLevels; ++L) {
        x = (x + 1) / 2, y = (y + 1) / 2;
        w[L] = x, h[L] = y;
    }
}

void DetectorSize(uint32_t width, uint32_t height, uint32_t* dw, uint32_t* dh) {
    if (!width || !height) {
        *dw = kDetWidth, *dh = kDetHeight;
        return;
    }
    const float r = static_cast<float>(width) / static_cast<float>(height);
    if (r < 19.0f / 14.0f) {
        *dw = static_cast<uint32_t>(static_cast<float>(kDetHeight) * width / height);
        *dh = kDetHeight;
    } else {
        *dw = kDetWidth;
        *dh = static_cast<uint32_t>(static_cast<float>(kDetWidth) * height / width);
    }
}

uint32_t DetectorLevel(const AcInputPyramidInfo& p) {
    const uint32_t n = p.numLevels < kLevels ? p.numLevels : kLevels;
    for (uint32_t L = 0; L < n; ++L)
        if (p.width[L] <= kMaxLevelWidth) return L;
    return n ? n - 1 : 0;
}

void CommonConfig(CIspOperationCvPipeRidez::Config& c) {
    c.flags = (c.flags & ~3u) | 2;
    c.mode = 4;
    c.cscEnable = 1;
    const uint32_t in[3] = {0, static_cast<uint32_t>(-32768), static_cast<uint32_t>(-32768)};
    for (uint32_t k = 0; k < 3; ++k) {
        c.inOffset[k] = in[k];
        c.outOffset[k] = 0;
        c.lowerLimit[k] = 0;
        c.upperLimit[k] = 65535;
    }
    memcpy(c.matrix, kMatrix, sizeof kMatrix);
    c.measureEnable = 0;
}

uint32_t DetectorJob(const AcFrameInput& in, CIspOperationCvPipeRidez::Config& c) {
    const uint32_t L = DetectorLevel(in.pyramid);
    const uint32_t lw = in.pyramid.width[L], lh = in.pyramid.height[L];
    const bool tall =
        in.fullHeight && static_cast<float>(in.fullWidth) / static_cast<float>(in.fullHeight) < 19.0f / 14.0f;
    const float s = tall ? static_cast<float>(lh) / kDetHeight : static_cast<float>(lw) / kDetWidth;
    const uint32_t step = static_cast<uint32_t>(s * 16384.0f);
    CommonConfig(c);
    c.inWidth = c.cropWidth = static_cast<uint16_t>(lw & ~3u);
    c.inHeight = c.cropHeight = static_cast<uint16_t>(lh & ~1u);
    c.outWidth = kDetWidth, c.outHeight = kDetHeight;
    c.cropX = c.cropY = 0;
    for (uint16_t& phase : c.resizeShift) phase = 0;
    c.resizeFactor[0] = c.resizeFactor[2] = static_cast<uint16_t>(step);
    c.resizeFactor[1] = c.resizeFactor[3] = static_cast<uint16_t>(step >> 1);
    return L;
}

bool CropJob(const AcCropResizeCfg& cfg, const AcFrameInput& in, CIspOperationCvPipeRidez::Config& c) {
    if (!cfg.isCrop) return false;
    if (cfg.level >= kLevels || cfg.originX < 0 || cfg.originY < 0 || !cfg.dstWidth || !cfg.dstHeight) return false;
    const uint32_t srcW = cfg.srcWidth & ~1u, srcH = cfg.srcHeight;
    if (static_cast<uint32_t>(cfg.originX) >= srcW || static_cast<uint32_t>(cfg.originY) >= srcH) return false;
    // The crop's window must lie inside its level's planes.
    const uint32_t L = cfg.level, stride = in.pyramid.stride[L][0];
    const uint64_t lumaEnd = cfg.lumaOffset + uint64_t{srcH ? srcH - 1 : 0} * stride + srcW;
    const uint64_t chromaEnd =
        cfg.chromaOffset + uint64_t{srcH ? (srcH + 1) / 2 - 1 : 0} * in.pyramid.stride[L][1] + srcW;
    if (!srcW || !srcH || lumaEnd > in.lumaSize[L] || chromaEnd > in.chromaSize[L]) return false;
    CommonConfig(c);
    c.inWidth = static_cast<uint16_t>(srcW), c.inHeight = static_cast<uint16_t>(srcH);
    c.cropWidth = static_cast<uint16_t>(srcW - cfg.originX), c.cropHeight = static_cast<uint16_t>(srcH - cfg.originY);
    c.cropX = static_cast<uint16_t>(cfg.originX), c.cropY = static_cast<uint16_t>(cfg.originY);
    c.outWidth = cfg.dstWidth, c.outHeight = cfg.dstHeight;
    c.resizeShift[0] = cfg.startX, c.resizeShift[1] = cfg.startXChroma;
    c.resizeShift[2] = cfg.startY, c.resizeShift[3] = cfg.startYChroma;
    c.resizeFactor[0] = cfg.stepX, c.resizeFactor[1] = cfg.stepXChroma;
    c.resizeFactor[2] = cfg.stepY, c.resizeFactor[3] = cfg.stepYChroma;
    return true;
}

void Descriptors(const AcFrameInput& in, uint32_t L, uint64_t lumaOffset, uint64_t chromaOffset, uint32_t srcWidth,
                 uint32_t srcHeight, uint64_t out, uint32_t outWidth, uint32_t outHeight, uint32_t outStride,
                 sCIspBuffer d[4]) {
    memset(d, 0, 4 * sizeof *d);
    const uint16_t format = in.bitDepth == 10 ? kFormat10 : kFormat8;
    const uint32_t stride = in.pyramid.stride[L][0];
    d[0] = {in.lumaAddress[L] + lumaOffset, 1, srcWidth, srcHeight, stride, format, 0, {}};
    d[1] = {in.chromaAddress[L] + chromaOffset, 1, srcWidth, srcHeight, stride, format, 1, {}};
    d[2] = {out, 1, outWidth, outHeight, outStride, kFormatOut, 2, {}};
    d[3] = {0, 1, 128, 1, 128, 0, 3, {}};
}

int ReplayLoad(const uint8_t* b, uint64_t bytes, AcFrameInput& in) {
    using namespace zerxmeta;
    if (!b || bytes < kBlockBytes) return -1;
    uint32_t version, debugAt;
    memcpy(&version, b, 4);
    memcpy(&debugAt, b + kDebugOffsetAt, 4);
    if (version != kVersionOld && version != kVersion)
        RUZ_ERR(__FILE__, "replay meta ver 0x%x vs. 0x%x\n", version, kVersionOld);
    if (!debugAt || debugAt > bytes || bytes - debugAt < kDebugHeaderBytes) return -1;
    const uint8_t* d = b + debugAt;
    AcFrameInput next = in;
    for (uint32_t L = 0; L < kLevels; ++L) {
        uint32_t offset, size;
        memcpy(&size, d + 8 + 8 * L, 4);
        memcpy(&offset, d + 12 + 8 * L, 4);
        if (!offset) continue;
        // Every place read must lie in the block the host's file filled.
        if (offset > bytes - debugAt || size < kSectionSizes[L] || kSectionSizes[L] > bytes - debugAt - offset)
            return -1;
        const uint8_t* sec = d + offset;
        uint32_t rec[8];
        memcpy(rec, sec + kLevelRecordAt[L], sizeof rec);
        const uint64_t luma = uint64_t{rec[1]} * rec[2], chroma = uint64_t{rec[5]} * rec[6];
        if (luma > kChromaAt[L] || chroma > kLevelRecordAt[L] - kChromaAt[L]) return -1;
        next.lumaAddress[L] = reinterpret_cast<uintptr_t>(sec);
        next.chromaAddress[L] = reinterpret_cast<uintptr_t>(sec + kChromaAt[L]);
        next.lumaSize[L] = luma, next.chromaSize[L] = chroma;
        next.pyramid.width[L] = rec[0], next.pyramid.height[L] = rec[1];
        next.pyramid.stride[L][0] = rec[2], next.pyramid.stride[L][1] = rec[6];
        if (L == 0) next.fullWidth = 2 * rec[0], next.fullHeight = 2 * rec[1];
    }
    DetectorSize(next.fullWidth, next.fullHeight, &next.detectorWidth, &next.detectorHeight);
    in = next;
    return 0;
}

}  // namespace zerxinput

int AcFrameInput::Initialize(unsigned long, unsigned long count, CBuffer** list, unsigned long, void* info) {
    using namespace zerxinput;
    bufferCount = count;
    buffers = list;
    pyramid.format = 0;
    pyramid.numLevels = kLevels;
    if (!list || count < 4 || !list[2] || !list[3] || !info) return -1;
    uint16_t wh[2];
    memcpy(wh, static_cast<const uint8_t*>(info) + 4, sizeof wh);
    fullWidth = wh[0], fullHeight = wh[1];
    uint32_t w[kLevels], h[kLevels];
    LevelSizes(fullWidth, fullHeight, w, h);
    DetectorSize(fullWidth, fullHeight, &detectorWidth, &detectorHeight);
    const CBuffer* y = list[2];
    const CBuffer* c = list[3];
    int rc = fullWidth && fullHeight ? 0 : -1;
    for (uint32_t L = 0; L < kLevels; ++L) {
        pyramid.width[L] = w[L], pyramid.height[L] = h[L];
        const bool lumaThere = L < y->BlockCount() && y->BlockAddress(L);
        const bool chromaThere = L + 1 < c->BlockCount() && c->BlockAddress(L + 1);
        lumaAddress[L] = lumaThere ? reinterpret_cast<uintptr_t>(y->BlockAddress(L)) : 0;
        lumaSize[L] = lumaThere ? y->BlockSize(L) : 0;
        pyramid.stride[L][0] = lumaThere ? y->BlockStride(L) : 0;
        chromaAddress[L] = chromaThere ? reinterpret_cast<uintptr_t>(c->BlockAddress(L + 1)) : 0;
        chromaSize[L] = chromaThere ? c->BlockSize(L + 1) : 0;
        pyramid.stride[L][1] = chromaThere ? c->BlockStride(L + 1) : 0;
        if (!lumaThere || !chromaThere) {
            rc = -1;
            continue;
        }
        // The planes are host buffers: each must hold its level's rows.
        const uint64_t lumaNeed = uint64_t{h[L] - 1} * pyramid.stride[L][0] + w[L];
        const uint64_t chromaNeed = uint64_t{(h[L] + 1) / 2 - 1} * pyramid.stride[L][1] + w[L];
        if (pyramid.stride[L][0] < w[L] || pyramid.stride[L][1] < w[L] || lumaSize[L] < lumaNeed ||
            chromaSize[L] < chromaNeed)
            rc = -1;
    }
    return rc;
}
