// The statistics pipe's black level, set by the stream controller when a
// channel's statistics pipe is initialised.
#pragma once
#include <stdint.h>

class CFEStat;

// Programs the black-level, inverse black-level and AF inverse black-level
// stages of every colour and the histogram's scale for a `bits`-bit raw
// input with the given black and white levels. A depth outside 8-16 or a
// white level not above black leaves the stages as they are (-1).
int FEStatBlackLevelInit(CFEStat& s, uint32_t bits, uint32_t black, uint32_t white);
