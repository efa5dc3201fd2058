// What a DisplayPort stream needs: its bandwidth, its Main Stream
// Attributes with MISC0/MISC1, and whether its audio needs the high bit
// rate path.
#pragma once
#include "display/av/link/lyx_av_link_data.h"

struct __attribute__((packed)) LyxDPMSA {
    uint32_t m, n;  // bits 24-31 are the caller's
    uint16_t hTotal, vTotal, hStart, vStart, hSync, vSync, hWidth, vHeight;
    uint8_t misc0, misc1;
};
static_assert(sizeof(LyxDPMSA) == 26, "the MSA record is 26 bytes");

// Bits per second, rounded up: DSC bits per pixel when DSC is on.
uint64_t LyxDPGetVideoBandwidth(const LyxAVVideoLinkData& link);
// The MSA of the link; `needVSC` when only a colorimetry packet can say the colour.
void LyxDPComputeMSA(LyxDPMSA* msa, const LyxAVVideoLinkData& link, bool* needVSC);
bool LyxDPRequiresHighBitRateAudio(const LyxAVAudioLinkData& audio);
