// The lens drivers' metadata samples, one a control sample, that lens
// control copies into the host's logs: the focus estimate's terms (80
// bytes) and the stabiliser's coupling and matrices (40 bytes). Heights
// and terms are ×256 fixed point (1/256 µm where they are heights).
#pragma once
#include <stdint.h>

struct CAutoFocusApsMetaDataSample {
    int32_t z;            // the estimate's height
    int32_t linearZ;      // the linearised height
    int32_t feedback;     // the height handed out: z less the OIS-Z height
    int32_t olPredicted;  // the open-loop height of the present drive
    int32_t gravityZ;
    int32_t m, x;                                 // the sample after the offsets and its temperature-corrected value
    int32_t inter, interDefault;                  // the OIS interaction and its default-coefficient term
    int32_t interRatio;                           // the blend between the dual heights (0..256)
    int32_t bz, oisDrive;                         // the coil-field and OIS-drive terms
    int32_t endStopOffset, bescOffset, oeOffset;  // the offsets in use (a BESC offset not valid: 0)
    int32_t sample;                               // the focus sample
    int32_t temperature;                          // °C
    int32_t afDrive;                              // the AF drive read back (drive code)
    int32_t oisZHeight, oisZShift;
};
static_assert(sizeof(CAutoFocusApsMetaDataSample) == 80, "the host's APS log entry holds 80 bytes");

struct COisMetaDataSample {
    int32_t coupling[2];  // the AF drive's offsets on the X and Y Hall readings
    int32_t h[4], b[4];   // the Hall and drive matrices in use
};
static_assert(sizeof(COisMetaDataSample) == 40, "the host's OIS log entry holds 40 bytes");
