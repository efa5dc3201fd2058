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

// The colorimetry packet (VSC SDP revision 5, 19 data bytes): DB16 the
// encoding and colorimetry, DB17 the range and depth, the rest 0.
struct __attribute__((packed)) LyxDPVSCSDP {
    uint32_t header;  // HB0-HB3: 00h 07h 05h 13h
    uint8_t data[32];
};
static_assert(sizeof(LyxDPVSCSDP) == 36, "the VSC SDP record is 36 bytes");
constexpr uint32_t kLyxDPVSCSDPHeader = 0x13050700;

// Bits per second, rounded up: DSC bits per pixel when DSC is on.
uint64_t LyxDPGetVideoBandwidth(const LyxAVVideoLinkData& link);
// The MSA of the link; `needVSC` when only a colorimetry packet can say the colour.
void LyxDPComputeMSA(LyxDPMSA* msa, const LyxAVVideoLinkData& link, bool* needVSC);
void LyxDPBuildVSCSDP(LyxDPVSCSDP* packet, const LyxAVVideoLinkData& link);
bool LyxDPRequiresHighBitRateAudio(const LyxAVAudioLinkData& audio);
