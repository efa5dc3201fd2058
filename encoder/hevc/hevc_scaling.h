// The HEVC controller's own quantisation matrices as scaling-list data.
#pragma once
#include <stdint.h>

// Fills a scaling-list data block (the layout the PPS record holds at its
// scaling-list data) with the controller's matrices: every list explicit,
// its coefficients as zigzag differences, the DC values 16.
void HevcFillScalingListData(uint8_t* scalingListData);
