/*
 * Translates a link's colour, timing and audio settings into CEA-861 and HDMI info frame records.
 * The builders zero the record, fill the payload and run the checksum last, because it sums what
 * they wrote. The HDR and HDMI vendor builders can also leave an all-zero record, which means no
 * frame. The AVI and HDMI vendor builders work as a pair: a 4K code blanked in the first is
 * carried by the second.
 */
#include "display/av/link/lyx_av_info_frame.h"

#include <string.h>

#include "display/av/link/lyx_av_timing.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"

namespace {

constexpr uint32_t kBadArgument = 0xe00002c2, kUnsupported = 0xe00002c7;

bool isDolbyVision(uint32_t e) { return e == 4 || e == 5 || (e >= 8 && e <= 12); }

void start(LyxAVInfoFrameRecord* f, uint32_t type, uint8_t version, uint8_t length) {
    memset(f, 0, sizeof *f);
    f->type = type;
    f->version = version;
    f->length = length;
}

}  // namespace

// Makes all summed bytes plus the checksum come to 0 modulo 256, so any later payload change needs
// another call. An AVI frame with an empty payload sums 0x82 + 2 + 13 = 0x91 and gets 0x6f. The
// second loop bound keeps an oversized length inside the payload.
void LyxAVInfoFrameChecksum(LyxAVInfoFrameRecord* f) {
    uint8_t sum = uint8_t(uint8_t(f->type) + f->version + f->length);
    for (uint32_t i = 0; i < f->length && i < sizeof f->payload; ++i) sum = uint8_t(sum + f->payload[i]);
    f->checksum = uint8_t(-sum);
}

void LyxAVBuildAVIInfoFrame(LyxAVInfoFrameRecord* f, const LyxAVVideoLinkData& v, uint32_t location,
                            uint32_t transport) {
    uint32_t vic = LyxAVGetCEAShortID(v.timing), e = v.color.PixelEncoding;
    bool full = v.color.DynamicRange == 0;
    start(f, kLyxAVInfoFrameAVI, vic >= 128 ? 3 : 2, 13);
    uint8_t pb1 = 0x12;
    bool rgb = false;
    // The top three bits carry the sample format. Encodings 6, 7, 9 and 10 depend on the side
    // being described: 6 is sent as 4:2:2 (0x32) on transport 0 or at location 2, but as RGB
    // (0x12) at another location on transport 3.
    if (e == 1) pb1 = 0x72;
    else if (e == 2 || e == 4 || e == 8) pb1 = 0x32;
    else if (e == 3 || e == 11) pb1 = 0x52;
    else if ((e == 6 || e == 9) && (location == 2 || transport == 0)) pb1 = 0x32;
    else if ((e == 7 || e == 10) && (location == 2 || transport == 3)) pb1 = 0x32;
    else rgb = true;
    uint8_t m = v.timing.aspectRatio == 11 ? 0x10 : v.timing.aspectRatio == 15 ? 0x20 : 0;
    // A kC value of 0xc0 announces extended colorimetry, and only then does the kEC entry at the
    // same index say which one. Both tables must stay aligned.
    static constexpr uint8_t kC[10] = {0x40, 0x80, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0, 0xc0};
    static constexpr uint8_t kEC[10] = {0, 0, 0x00, 0x10, 0x20, 0x30, 0x50, 0x60, 0, 0x60};
    uint32_t col = v.color.Colorimetry;
    uint8_t c = col < 10 ? kC[col] : col == 13 ? 0xc0 : 0;
    uint8_t ec = col < 10 ? kEC[col] : col == 13 ? 0x40 : 0;
    uint8_t q = 0, yq = 0;
    if (e == 1) {
        yq = full ? 0x40 : 0;
    } else if (e == 4 || e == 5) {
        // Encodings 4 and 5 signal full range whatever DynamicRange says.
        yq = 0x40;
        q = rgb ? 0x08 : 0;
    } else if (e == 6 || e == 7 || e == 9 || e == 10) {
        yq = (rgb || full) ? 0x40 : 0;
        q = rgb ? 0x08 : 0;
    } else {
        yq = full ? 0x40 : 0;
        q = rgb ? (full ? 0x08 : 0x04) : 0;
    }
    // On HDMI these four formats are identified by HDMI_VIC in the vendor frame, so the AVI code
    // is 0. Encodings 8 to 12 keep their VIC here.
    bool hdmiVIC = transport == 3 && (vic == 93 || vic == 94 || vic == 95 || vic == 98) && !(e >= 8 && e <= 12);
    f->payload[0] = pb1;
    f->payload[1] = uint8_t(m | c | 0x08);
    f->payload[2] = uint8_t(ec | q);
    f->payload[3] = hdmiVIC ? 0 : uint8_t(vic);
    f->payload[4] = uint8_t(yq | (v.timing.horizontal.PixelRepetition & 15));
    LyxAVInfoFrameChecksum(f);
}

void LyxAVBuildAudioInfoFrame(LyxAVInfoFrameRecord* f, const LyxAVAudioLinkData& a) {
    start(f, kLyxAVInfoFrameAudio, 1, 10);
    if (a.Format == 1) {
        f->payload[0] = uint8_t((a.ChannelCount - 1) & 7);
        uint32_t allocation = a.speakerAllocation;
        // 0xffffffff means no allocation was given, so one is picked from the channel count; other
        // values pass through, cut to the low byte.
        if (allocation == 0xffffffffu) {
            switch (a.ChannelCount) {
                case 2:
                case 3:
                case 4:
                case 5:
                case 7:
                case 8: allocation = 0x00; break;
                case 6: allocation = 0x01; break;
                default: allocation = 0xff; break;
            }
        }
        f->payload[3] = uint8_t(allocation);
    }
    LyxAVInfoFrameChecksum(f);
}

uint32_t LyxAVBuildHDRInfoFrame(LyxAVInfoFrameRecord* out, uint32_t eotfMask, const LyxAVVideoLinkData* v,
                                QumbDictionary* metadata) {
    if (!out || !v) return kBadArgument;
    uint32_t eotf = v->color.EOTF, e = v->color.PixelEncoding;
    if (metadata && (eotf == 0 || isDolbyVision(e))) return kBadArgument;
    // Assembled aside: a refused frame leaves the caller's record as it was.
    LyxAVInfoFrameRecord f{};
    // When nothing asks for the frame, the zeroed record is still copied out and the result is 0.
    if (!isDolbyVision(e) && ((eotfMask & 1) || metadata || eotf != 0)) {
        start(&f, kLyxAVInfoFrameHDR, 1, 26);
        if (metadata) {
            QumbString* type = qumb_cast<QumbString>(metadata->getObject("Type"));
            QumbData* data = qumb_cast<QumbData>(metadata->getObject("Data"));
            if (!type) return kBadArgument;
            if (strcmp(type->getCStringNoCopy(), "CEA-861:Type1") != 0) return kUnsupported;
            if (!data || data->getLength() != 24) return kBadArgument;
            // The 24 bytes follow the EOTF and descriptor bytes, filling the declared length of 26
            // exactly.
            memcpy(f.payload + 2, data->getBytesNoCopy(), 24);
        }
        f.payload[0] = uint8_t(eotf >= 1 && eotf <= 3 ? eotf : 0);
        LyxAVInfoFrameChecksum(&f);
    }
    *out = f;
    return 0;
}

uint32_t LyxAVBuildHDMIVendorInfoFrame(LyxAVInfoFrameRecord* f, const LyxAVVideoLinkData& v, bool suppress) {
    uint32_t vic = LyxAVGetCEAShortID(v.timing), e = v.color.PixelEncoding;
    uint32_t hdmiVIC = vic == 93 ? 3 : vic == 94 ? 2 : vic == 95 ? 1 : vic == 98 ? 4 : 0;
    bool lowLatency = e >= 8 && e <= 12;
    memset(f, 0, sizeof *f);
    uint8_t length;
    // A 4K code outside encodings 8 to 12 gets its frame even when suppress is set. VIC 95 with
    // encoding 0 gives length 5 and HDMI_VIC 1.
    if (hdmiVIC && !lowLatency) length = (e == 4 || e == 5) ? 24 : 5;
    else if (!isDolbyVision(e) || suppress) return vic;
    else length = 24;
    start(f, kLyxAVInfoFrameVendor, 1, length);
    f->payload[0] = 0x03;
    f->payload[1] = 0x0c;
    f->payload[2] = 0x00;
    if (hdmiVIC) {
        f->payload[3] = 0x20;
        f->payload[4] = uint8_t(hdmiVIC);
    }
    LyxAVInfoFrameChecksum(f);
    return vic;
}

void LyxAVBuildDolbyVisionInfoFrame(LyxAVInfoFrameRecord* f, uint32_t encoding) {
    start(f, kLyxAVInfoFrameVendor, 1, 27);
    f->payload[0] = 0x46;
    f->payload[1] = 0xd0;
    f->payload[2] = 0x00;
    // Bit 1 marks Dolby Vision and bit 0 encodings 8 to 12: encoding 5 gives 0x02, encoding 9
    // gives 0x03.
    f->payload[3] = uint8_t((isDolbyVision(encoding) ? 0x02 : 0) | (encoding >= 8 && encoding <= 12 ? 0x01 : 0));
    LyxAVInfoFrameChecksum(f);
}
