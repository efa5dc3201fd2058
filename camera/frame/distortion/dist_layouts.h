// One reading of a distortion record, whatever its layout: the values the
// lens model takes from it, and the correction polynomial a table build
// needs. Every record layout is read here and nowhere else.
#pragma once
#include <stdint.h>

#include "camera/frame/distortion/dist_types.h"

struct sLensRecordView {
    uint32_t version;
    double efl;       // mm
    double radius;    // mm
    double oc[2];     // optical centre, mm from the sensor centre
    double disOc[2];  // distortion centre, mm from the sensor centre
    double pixelUm;
    uint8_t facingUp;
};

// Whether the version word names a layout the model reads.
bool DistLayoutSupported(uint32_t version);
// False (view untouched) for a missing record or an unread layout.
bool DistReadView(const sDistortionCalData* record, sLensRecordView& view);
// The eight inverse coefficients and their slopes of the layout that the
// extrinsic version selects (0x9030 the compact one, 0xC400 the float one,
// any other the older one with no constant term); false when the record
// is not of that layout.
bool DistReadInverseCoefs(const sDistortionCalData* record, uint32_t extVersion, double base[8], double dyn[8]);
// The compact layout's output window entry (0 when absent).
bool DistReadOutputWindow(const sDistortionCalData* record, uint32_t entry, uint16_t& width, uint16_t& h4x3,
                          uint16_t& h16x9);
