// CEA-861 info frames built from the link data into the record a slot
// holds: AVI, audio and HDR dynamic range and mastering.
#pragma once
#include "display/av/link/lyx_av_link_data.h"

class QumbDictionary;

enum : uint32_t {
    kLyxAVInfoFrameVendor = 0x81,
    kLyxAVInfoFrameAVI = 0x82,
    kLyxAVInfoFrameAudio = 0x84,
    kLyxAVInfoFrameHDR = 0x87,
};

// `location` 2: the downstream side of a converter; `transport` of that side (0 DP, 3 HDMI).
void LyxAVBuildAVIInfoFrame(LyxAVInfoFrameRecord* frame, const LyxAVVideoLinkData& video, uint32_t location,
                            uint32_t transport);
void LyxAVBuildAudioInfoFrame(LyxAVInfoFrameRecord* frame, const LyxAVAudioLinkData& audio);
// 0; 0xe00002c2 for missing input, metadata on an SDR or Dolby Vision
// link or a malformed "Data"; 0xe00002c7 for a "Type" other than
// "CEA-861:Type1". A refused frame leaves the record untouched.
uint32_t LyxAVBuildHDRInfoFrame(LyxAVInfoFrameRecord* frame, uint32_t eotfMask, const LyxAVVideoLinkData* video,
                                QumbDictionary* metadata);
// The HDMI vendor frame (HDMI_VIC for the four 4K formats, Dolby Vision
// signalling); no frame where neither applies. Returns the link's VIC.
uint32_t LyxAVBuildHDMIVendorInfoFrame(LyxAVInfoFrameRecord* frame, const LyxAVVideoLinkData& video, bool suppress);
void LyxAVBuildDolbyVisionInfoFrame(LyxAVInfoFrameRecord* frame, uint32_t encoding);
// The CEA-861 checksum over the type's low byte, version, length and payload.
void LyxAVInfoFrameChecksum(LyxAVInfoFrameRecord* frame);
