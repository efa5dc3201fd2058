// What one frame asks of the statistics filter, carried in its record
// (sMetaData, the firmware's own layout): the flags that send a statistic
// out whatever its decimation slot, the black-level clip's, the SIFR
// frame's, the frame's black-level deltas. A frame that is not secondary
// is the primary one. The record's raw-format word holds, beside the
// fields it is laid down with (format code in bits 16-23, pack 32-35,
// compand 36-39), the raw input's mode in bits 0-7.
#pragma once
#include <stdint.h>

struct sStatFrameMeta {
    uint8_t forcedProcessing;  // 1: the AE statistic goes out
    uint8_t secondaryFrame;    // the second frame of a multi-sensor pair
    uint8_t secondaryFrameAE;  // ... whose AE statistic goes out
    uint8_t awbAlways;
    uint8_t awbEnable;  // a secondary frame's AWB statistic may go out
    uint8_t afForce[2];
    uint8_t bracketCapture;
    uint8_t exposureMode;    // upper four bits: an exposure that takes the lower clip
    uint8_t clip;            // a secondary frame takes the lower clip
    uint8_t sifrConfigured;  // with the record's SIFR flag: a SIFR frame
    uint8_t cacheHint;       // the SIFR frame's raw input is read through the cache
    uint8_t afControl;       // the frame's AF windows are saved for the host's second array
    // Written by the filter: 1 when the frame's second image was armed
    // as well (its statistics in a buffer of their own), else 0.
    uint8_t pass;
    uint8_t reserved[2];
    int16_t blackLevelDelta[4];  // per colour, added to the kept black levels (their 16-bit scale)
    // The AF filters: from the sensor's tuning (else the defaults), then
    // with the first two band-pass filters passing the plain luma; the
    // tuning's clips only in clip mode 1 without the override; the frame's
    // gain cap (256 = 1x) beside the sensor's.
    uint8_t afStatsRequest;
    uint8_t vorlex;
    uint8_t afClipMode;
    uint8_t afClipOverride;
    uint16_t gainCap;
    uint8_t reserved2[2];
};
static_assert(sizeof(sStatFrameMeta) == 32, "whole 64-bit words inside the frame record");
