/*
 * Derives the bandwidth, the MSA record and the colorimetry packet of a DisplayPort main stream
 * from one video link record, and sorts audio formats by bit rate. The functions keep no state and
 * work from their arguments. colourCode packs the colour into the MSA's small code where it can,
 * and LyxDPComputeMSA reports through needVSC when that code is not enough. LyxDPBuildVSCSDP does
 * not consult that answer: it encodes the same colour fields through its own tables, so a change
 * to one mapping must be checked against the other.
 */
#include "display/dp/link/lyx_dp_stream.h"

#include <string.h>

#include "display/av/link/lyx_av_timing.h"
#include "display/av/service/lyx_av_service.h"

namespace {

enum : uint32_t { kLimited = 1 };

// The colour code of MISC0 and whether a VSC packet is needed.
void colourCode(const LyxAVVideoColorData& c, uint32_t* code, bool* vsc, bool* forceEight) {
    uint32_t e = c.PixelEncoding, col = c.Colorimetry;
    bool limited = c.DynamicRange == kLimited, full = c.DynamicRange == 0;
    *code = 0;
    *vsc = false;
    *forceEight = false;
    // For encodings 0 and 12, colorimetry 10 and 16 have a code for limited range, while 11 to 15
    // have one code and need the packet when limited: 11 gives 13 either way, with vsc set for
    // limited range.
    if (e == 0 || e == 12) {
        switch (col) {
            case 10:
            case 16: *code = limited ? 2 : 0; break;
            case 11:
                *code = 13;
                *vsc = limited;
                break;
            case 12:
                *code = 12;
                *vsc = limited;
                break;
            case 13:
                *code = 3;
                *vsc = limited;
                break;
            case 14:
            case 15:
                *code = 14;
                *vsc = limited;
                break;
            default: *vsc = true; break;
        }
        return;
    }
    bool is422 = e == 2 || e == 4 || e == 6 || e == 8 || e == 9, is444 = e == 3 || e == 11;
    if (is422 || is444) {
        uint32_t base = is422 ? 6 : 10, xv = is422 ? 4 : 8;
        // These codes imply a range: colorimetry 0 and 1 need the packet unless limited, 2 and 3
        // unless full. Colorimetry 1 gives 7 for 4:2:2 and 11 for 4:4:4; colorimetry 3 gives 5 and
        // 9.
        if (col == 0 || col == 1) {
            *code = base + col;
            *vsc = !limited;
        } else if (col == 2 || col == 3) {
            *code = xv + col - 2;
            *vsc = !full;
        } else {
            *vsc = true;
        }
        return;
    }
    if (e == 5 || e == 7 || e == 10) *forceEight = true;
}

// DB16's upper nibble by pixel encoding; -1 for those without one.
int vscEncoding(uint32_t e) {
    switch (e) {
        case 0:
        case 12: return 0x0;
        case 3:
        case 11: return 0x1;
        case 2:
        case 4:
        case 6:
        case 8:
        case 9:
        case 13:
        case 14: return 0x2;
        case 1: return 0x3;
        default: return -1;
    }
}

uint8_t vscRGBColorimetry(uint32_t col) {
    switch (col) {
        case 9: return 6;
        case 10: return 0;
        case 11: return 2;
        case 12: return 1;
        case 13: return 3;
        case 14:
        case 15: return 4;
        default: return 5;
    }
}

uint8_t vscDepth(uint32_t depth) {
    switch (depth) {
        case 8: return 1;
        case 10: return 2;
        case 12: return 3;
        case 16: return 4;
        default: return 0;
    }
}

}  // namespace

uint64_t LyxDPGetVideoBandwidth(const LyxAVVideoLinkData& link) {
    uint64_t p = LyxAVGetPixelClock(link.timing);
    // Counts in sixteenths of a bit so fractional DSC rates survive: 24 bits per pixel become 384,
    // and a DSC value of 129 at a clock of 1 gives (129 + 15) >> 4 = 9, rounded up from 8.0625.
    uint64_t b16 = (link.flags & 1) ? link.dscBitsPerPixel
                                    : uint64_t(LyxAVGetBitsPerPixel(link.color.Depth, link.color.PixelEncoding)) * 16;
    return (b16 * p + 15) >> 4;
}

void LyxDPComputeMSA(LyxDPMSA* msa, const LyxAVVideoLinkData& link, bool* needVSC) {
    const LyxAVVideoTimingData& t = link.timing;
    bool interlaced = t.flags & kLyxAVTimingInterlaced;
    // Both words are changed in place, so the caller must set them first; their low 24 bits come
    // out 0.
    msa->m &= 0xff000000u;
    msa->n &= 0xff000000u;
    msa->hTotal = uint16_t(t.horizontal.Total);
    // An interlaced total is halved, 1125 to 562; the lost odd line shows as a clear bit 0 in
    // misc1 below.
    msa->vTotal = uint16_t(interlaced ? t.vertical.Total >> 1 : t.vertical.Total);
    msa->hStart = uint16_t(t.horizontal.BackPorch);
    msa->vStart = uint16_t(t.vertical.BackPorch);
    // Bit 0 holds the polarity and the width sits above it: width 44 with SyncPolarity 0 gives 89.
    msa->hSync = uint16_t((t.horizontal.SyncPolarity == 0 ? 1 : 0) | (t.horizontal.SyncWidth & 0x7fff) << 1);
    msa->vSync = uint16_t((t.vertical.SyncPolarity == 0 ? 1 : 0) | (t.vertical.SyncWidth & 0x7fff) << 1);
    msa->hWidth = uint16_t(t.horizontal.Active);
    msa->vHeight = uint16_t(t.vertical.Active);
    uint32_t c = 0;
    bool vsc = false, eight = false;
    colourCode(link.color, &c, &vsc, &eight);
    uint32_t depth = LyxAVDepthIndex(eight ? 8 : link.color.Depth);
    // The code's bits are scattered: 13 (binary 1101) puts 3 in bits 1-2, 0 in bit 3 and 1 in bit
    // 4, so 0x16 before the depth index is added.
    msa->misc0 = uint8_t(((c >> 2) & 3) << 1 | ((c >> 1) & 1) << 3 | (c & 1) << 4 | depth << 5);
    msa->misc1 = uint8_t((interlaced && (t.vertical.Total & 1) == 0 ? 1 : 0) | (vsc ? 0x40 : 0));
    if (needVSC) *needVSC = vsc;
}

void LyxDPBuildVSCSDP(LyxDPVSCSDP* packet, const LyxAVVideoLinkData& link) {
    memset(packet, 0, sizeof *packet);
    packet->header = kLyxDPVSCSDPHeader;
    const LyxAVVideoColorData& c = link.color;
    uint32_t e = c.PixelEncoding;
    if (e == 5 || e == 7 || e == 10) {  // HDMI tunnelled: 8 bits, nothing more to say
        packet->data[17] = 1;
        return;
    }
    int upper = vscEncoding(e);
    if (upper >= 0) {
        bool rgb = e == 0 || e == 12;
        uint8_t lower = rgb ? vscRGBColorimetry(c.Colorimetry) : c.Colorimetry <= 7 ? uint8_t(c.Colorimetry) : 0;
        // Encoding 3 with colorimetry 2 gives 0x12. An encoding without a nibble leaves DB16 at 0.
        packet->data[16] = uint8_t(upper << 4 | lower);
    }
    packet->data[17] = uint8_t(vscDepth(c.Depth) | (c.DynamicRange == kLimited ? 0x80 : 0));
}

bool LyxDPRequiresHighBitRateAudio(const LyxAVAudioLinkData& a) {
    bool compressed = (a.Format >= 2 && a.Format <= 8) || a.Format == 10 || (a.Format >= 12 && a.Format <= 20);
    // Exactly 6144000 stays on the normal path: 2 channels of 16 bits at 192000 Hz are not above
    // the limit.
    return compressed && uint32_t(a.ChannelCount * a.SampleSize * a.LinkSampleRate) > 6144000;
}
