// What the HEVC set-up derives from the initialisation payload and the
// sequence and picture records for the stages to read: picture sizes in
// 16x16 blocks, bit depth and QP range, source formats, the static-area
// map's shape, fixed row bands, the pipe's per-context register image
// words; and the combinations the set-up refuses. A plain function, so the
// set-up and its tests share it.
#pragma once
#include <stdint.h>

struct sHevcStreamValues {
    uint32_t bitDepth, qpBdOffset, maxQpOfDepth, minQp, maxQp, maxPocLsb;
    uint32_t width, height, blockWidth, blockHeight;  // luma samples; 16x16 blocks (even)
    uint8_t widePicture, largeIntraOnly, rowBandDivisor, sourceFormatIndex, halfResolutionMap, secondEngine,
        keepLowResResults, packedSource, fixedRows;
    uint32_t chromaFormat, mapWordsPerRow, anchorDistance;
    uint32_t pixelFormat, altPixelFormat, nbrPixelBytes;  // source pixel-format codes, bytes per CTU column
    uint32_t fixedContextHeight;
    uint8_t fixedRowMap[256];
    uint32_t imageWord1, imageWord3, imageWord4;  // both contexts' register images
    uint32_t bufferOffset1, bufferOffset2;
};

// 0xEE0000, or 0xEE0005 for a static-area or flat-area combination the
// encoder does not run (each with its log line). `halfResolutionMap` is
// kept when this payload does not set it.
uint32_t HevcStreamValues(const uint8_t* videoParams, const uint8_t* sps, const uint8_t* pps, sHevcStreamValues& v);
