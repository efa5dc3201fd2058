// The programmable converter's video: the pairs of colours it converts
// between the DisplayPort link and its HDMI output, and the link handlers
// that hold its output and send the HDMI side's frames.
#include <string.h>

#include "display/av/link/lyx_av_info_frame.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/dp/link/lyx_dp_stream.h"
#include "display/dp/service/lyx_dp_converter.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {
// The two offset registers take the six bytes that offsets() lays out; the depth and CSC registers
// take a single byte.
constexpr uint32_t kDepthConversion = 0x57c, kCSCControl = 0x57e, kInputOffsets = 0x582, kOutputOffsets = 0x59a;
constexpr uint32_t kStatusInternal = 0xe00002c9;
// The values 0 to 3 double as row and column numbers of kBits below, so renumbering them means
// reordering that table too.
enum : uint32_t { kRGB = 0, k420 = 1, k422 = 2, k444 = 3, k422Tunnel = 6 };

// Offsets of a colour: RGB 0 or 64 (limited), YCbCr luma 0 or 64 and chroma 512.
void offsets(const LyxAVVideoColorData& c, uint8_t out[6]) {
    // Encoding 12 gets the same offsets as kRGB. Any DynamicRange other than 1 is handled as full
    // range.
    bool limited = c.DynamicRange == 1, rgb = c.PixelEncoding == kRGB || c.PixelEncoding == 12;
    const int16_t values[3] = {int16_t(limited ? 64 : 0), int16_t(rgb ? (limited ? 64 : 0) : 512),
                               int16_t(rgb ? (limited ? 64 : 0) : 512)};
    for (uint32_t i = 0; i < 3; ++i) {
        // Components go out as 16-bit values, low byte first. Limited YCbCr (64, 512, 512) becomes
        // 40 00 00 02 00 02 in hex; full-range RGB becomes six zero bytes.
        out[2 * i] = uint8_t(values[i]);
        out[2 * i + 1] = uint8_t(uint16_t(values[i]) >> 8);
    }
}

// Accepts just the plain 4:2:0, 4:2:2 and 4:4:4 encodings, so RGB and the tunnelled 4:2:2 (6) fail
// whatever their range. It serves both the pair check and the check of a downstream link request.
bool isYCbCrLimited(const LyxAVVideoColorData& c) {
    bool ycbcr = c.PixelEncoding == k420 || c.PixelEncoding == k422 || c.PixelEncoding == k444;
    return ycbcr && c.DynamicRange == 1 && c.Colorimetry != 6;  // not BT.2020 YcCbcCrc
}

// The conversion bits of 0x57E for a pair of encodings; kQumbUnsupported or kStatusInternal.
uint32_t conversionBits(uint32_t up, uint32_t down, uint8_t* bits) {
    auto known = [](uint32_t e) { return e == kRGB || e == k420 || e == k422 || e == k444 || e == k422Tunnel; };
    // A tunnelled 4:2:2 downstream is refused here because its value 6 would index past the four
    // columns of kBits. Past this line, down lies between 0 and 3.
    if (!known(up) || !known(down) || down == k422Tunnel) return kStatusInternal;
    static constexpr int16_t kRefused = -1;
    // Rows: upstream RGB, 4:2:0, 4:2:2, 4:4:4; columns: downstream RGB, 4:2:0, 4:2:2, 4:4:4.
    static constexpr int16_t kBits[4][4] = {{0x02, 0x00, 0x10, 0x18},
                                            {kRefused, 0x02, kRefused, kRefused},
                                            {kRefused, 0x0c, 0x02, kRefused},
                                            {kRefused, 0x04, 0x14, 0x02}};
    // The tunnelled upstream shares the 4:2:2 row. Equal encodings give 0x02, while for example
    // 4:2:2 to 4:2:0 gives 0x0c. The table is signed so that -1 can mark a refusal apart from the
    // valid code 0x00.
    int16_t b = kBits[up == k422Tunnel ? k422 : up][down];
    if (b == kRefused) return kQumbUnsupported;
    *bits = uint8_t(b);
    return 0;
}

// Codes step by 4 per depth, which leaves the two lowest bits clear. An unlisted depth returns an
// error and leaves *out as it was.
uint32_t depthBits(uint32_t depth, uint8_t* out) {
    switch (depth) {
        case 8: *out = 0; return 0;
        case 10: *out = 4; return 0;
        case 12: *out = 8; return 0;
        case 16: *out = 12; return 0;
        default: return kStatusInternal;
    }
}
}  // namespace

// Decides from the two colours alone, without reading the device. Different encodings need a
// limited YCbCr downstream, and a change of depth is accepted just for the combinations tested
// below.
bool CorvaneLyxMCDP29XX::validateColorFormatConversion(const LyxAVVideoColorData& u, const LyxAVVideoColorData& d) {
    uint64_t diff = LyxAVColorDiff(u, d);
    LYX_AV_DEBUG(log_, 0x40, this, "upstream <-> downstream diff (0x%llX):\n", static_cast<unsigned long long>(diff));
    bool depthsMatch = u.Depth == d.Depth;
    if (u.PixelEncoding != d.PixelEncoding) {
        if (!isYCbCrLimited(d)) {
            LYX_AV_DEBUG(log_, 0x40, this, "downstream must be Limited Range YCbCr\n");
            return false;
        }
        // The depth may change along with the encoding when the upstream is neither RGB nor 4:4:4,
        // or when the downstream is 4:2:0. RGB at 10 bits to 4:2:0 at 8 passes; RGB at 10 bits to
        // 4:4:4 at 8 is refused.
        bool free = (u.PixelEncoding != kRGB && u.PixelEncoding != k444) || d.PixelEncoding == k420;
        if (!depthsMatch && !free) {
            LYX_AV_DEBUG(log_, 0x40, this, "color depth has to match\n");
            return false;
        }
    } else if (!depthsMatch && d.PixelEncoding != k420) {
        LYX_AV_DEBUG(log_, 0x40, this, "color depth has to match if encoding is not YCbCr420\n");
        return false;
    }
    return true;
}

uint32_t CorvaneLyxMCDP29XX::configureColorFormatConversion(const LyxAVVideoLinkData& ul, const LyxAVVideoLinkData& dl,
                                                            bool on) {
    return setDownstreamVideoPixelProcessing(ul.color, dl.color, on);
}

// Programs the converter for one pair of colours. Each step runs only while status is 0, so the
// first failure skips the remaining writes and is what the caller gets.
uint32_t CorvaneLyxMCDP29XX::setDownstreamVideoPixelProcessing(const LyxAVVideoColorData& u,
                                                               const LyxAVVideoColorData& d, bool enable) {
    // Disabling writes nothing here. The stop handlers reset the registers instead:
    // stopUpstreamVideo clears the depth conversion, and the source 2 branch of deviceStopLink
    // sets 0x02 in the CSC control.
    if (!enable) return 0;
    uint8_t control = 0, bits = 0, depth = 0;
    uint32_t status = readDPCD(kCSCControl, &control, 1);
    // Both lookups come before the first write, so an unsupported encoding pair or depth leaves
    // the registers untouched.
    if (status == 0) status = conversionBits(u.PixelEncoding, d.PixelEncoding, &bits);
    if (status == 0 && u.Depth != d.Depth) status = depthBits(d.Depth, &depth);
    // Bit 0 of the current control value is preserved and the other bits are rebuilt. With bit 0
    // set, RGB to 4:4:4 gives 0x80 | 0x01 | 0x18 = 0x99.
    uint8_t value = uint8_t(0x80 | (control & 1) | bits);
    // Of the codes in kBits, those with neither 0x02 nor 0x04 are RGB to 4:2:0, 4:2:2 and 4:4:4
    // (0x00, 0x10, 0x18). Just these pairs get offsets; the YCbCr and same-encoding pairs skip
    // them.
    if (status == 0 && !(value & 0x06)) {
        uint8_t in[6], out[6];
        offsets(u, in);
        offsets(d, out);
        status = writeDPCD(kInputOffsets, in, 6);
        if (status == 0) status = writeDPCD(kOutputOffsets, out, 6);
    }
    if (status == 0) {
        // Equal depths write 0, which also drops a conversion left by an earlier pair. A change to
        // 10 bits writes 0x80 | 4 = 0x84.
        uint8_t conversion = u.Depth == d.Depth ? 0 : uint8_t(0x80 | depth);
        status = writeDPCD(kDepthConversion, &conversion, 1);
    }
    // The control byte goes last, once the offsets and depth it relies on are in place.
    if (status == 0) status = writeDPCD(kCSCControl, &value, 1);
    LYX_AV_DEBUG(log_, 1, this, "encodingUpstream=%d encodingDownstream=%d cscCtrl2=0x%02X ret=0x%08x\n",
                 int(u.PixelEncoding), int(d.PixelEncoding), value, status);
    return status;
}

namespace {
constexpr uint32_t kOutputHold = 0x540, kPixelAttributes = 0x56f;

// Whole milliseconds of one frame at the timing's vertical rate (16.16), 0 without one.
uint32_t framePeriod(const LyxAVVideoTimingData& t) {
    // Adding half the rate rounds to the nearest millisecond: 60 Hz is 3932160 in 16.16, and
    // 67502080 / 3932160 gives 17.
    uint64_t rate = t.vertical.SyncRate;
    return rate ? uint32_t((1000ull * 65536 + rate / 2) / rate) : 0;
}

bool isDownstreamFormat(const LyxAVVideoColorData& c) { return isYCbCrLimited(c); }

// The override's colorimetry code; -1 for a colorimetry it has none for.
int attributeColorimetry(uint32_t c) {
    // Several colorimetries share a code, for example 6 and 9 both give 6. Codes stay within 0 to
    // 7, below the encoding bits, so writePixelAttributes can OR the two together.
    static constexpr int8_t kCodes[16] = {0, 1, 2, 3, 0, 4, 6, 7, 0, 6, 0, 1, 2, 3, 4, 4};
    return c < 16 ? kCodes[c] : -1;
}

// The override's encoding bits; -1 for an unknown encoding.
int attributeEncoding(uint32_t e) {
    // Encodings 5, 7 and 10 end in the default, but writePixelAttributes takes them out before it
    // calls this.
    switch (e) {
        case 0:
        case 12: return 0x00;
        case 1: return 0x30;
        case 2:
        case 4:
        case 6:
        case 8:
        case 9: return 0x20;
        case 3:
        case 11: return 0x10;
        default: return -1;
    }
}
}  // namespace

// Adds two device limits in front of the base class check: the format of downstream video and the
// audio rate the firmware can carry. A request that passes them still needs the base class to
// accept it.
uint32_t CorvaneLyxMCDP29XX::transportValidateLink(LyxAVLinkRequest* request, uint32_t location, bool skip) {
    if (!request) return kQumbBadArgument;
    if (request->linkType == kLyxAVLinkTypeVideo && location == 2) {
        LyxAVVideoLinkData video;
        memcpy(&video, request->data, sizeof video);
        if (!isDownstreamFormat(video.color)) {
            LYX_AV_DEBUG(log_, 0x40, this, "***unsupported downstream format\n");
            return kQumbUnsupported;
        }
    } else if (request->linkType == kLyxAVLinkTypeAudio && location == 0) {
        LyxAVAudioLinkData audio;
        memcpy(&audio, request->data, sizeof audio);
        // High bit rate audio is refused unless newFirmware_ is set; other audio goes straight on
        // to the base class.
        if (LyxDPRequiresHighBitRateAudio(audio) && !newFirmware_) return kQumbUnsupported;
    }
    return LyxDP13Service::transportValidateLink(request, location, skip);
}

// For HDMI output, devicePrepareLink and deviceWillStopLink set the hold and deviceDidStartLink
// releases it, so a start sits between the first and the last of these calls.
uint32_t CorvaneLyxMCDP29XX::holdOutput(bool hold) {
    uint8_t value = hold ? 1 : 0;
    return writeDPCD(kOutputHold, &value, 1);
}

uint32_t CorvaneLyxMCDP29XX::writeAVIFrame(const LyxAVVideoLinkData& video, bool enable) {
    LyxAVInfoFrameRecord f{};
    // When disabling, the video argument is ignored and the record stays zero apart from its type,
    // so callers may pass an empty structure.
    if (enable) LyxAVBuildAVIInfoFrame(&f, video, 2, getTransport(2));
    f.type = kLyxAVInfoFrameAVI;
    return setDownstreamInfoFrameEnabled(f, enable);
}

uint32_t CorvaneLyxMCDP29XX::writeAudioFrame(const LyxAVAudioLinkData& audio, bool enable) {
    LyxAVInfoFrameRecord f{};
    if (enable) LyxAVBuildAudioInfoFrame(&f, audio);
    // The type is set on both paths, because a disabled frame skips the builder and still has to
    // say which frame to turn off.
    f.type = kLyxAVInfoFrameAudio;
    return setDownstreamInfoFrameEnabled(f, enable);
}

uint32_t CorvaneLyxMCDP29XX::devicePrepareLink(LyxAVLinkRecord* link, uint32_t source) {
    // The hold is taken before the base class prepares the link. Its result is dropped, so a
    // failed write doesn't keep the link from being prepared.
    if (link && link->LinkType == kLyxAVLinkTypeVideo && source == 0 && hdmiOutput()) holdOutput(true);
    return LyxDP13Service::devicePrepareLink(link, source);
}

// Sends three bytes: colorimetry with encoding, range with depth, and a 1 that stopUpstreamVideo
// later clears along with the rest.
uint32_t CorvaneLyxMCDP29XX::writePixelAttributes(const LyxAVVideoColorData& c) {
    uint8_t bytes[3] = {0, 1, 1};
    // These three encodings send the preset bytes 0, 1, 1 and bypass the checks below.
    bool tunnelled = c.PixelEncoding == 5 || c.PixelEncoding == 7 || c.PixelEncoding == 10;
    if (!tunnelled) {
        int colorimetry = attributeColorimetry(c.Colorimetry), encoding = attributeEncoding(c.PixelEncoding);
        uint8_t depth = c.Depth == 8 ? 1 : c.Depth == 10 ? 2 : c.Depth == 12 ? 3 : c.Depth == 16 ? 4 : 0;
        // One attribute without a code refuses the whole override before anything is written.
        if (colorimetry < 0 || encoding < 0 || depth == 0 || c.DynamicRange > 1) return kQumbBadArgument;
        // Limited 4:2:0 at 10 bits with colorimetry 9 gives 0x06 | 0x30 = 0x36 here and 0x80 | 2 =
        // 0x82 in the next byte.
        bytes[0] = uint8_t(colorimetry | encoding);
        bytes[1] = uint8_t((c.DynamicRange == 1 ? 0x80 : 0) | depth);
    }
    return writeDPCD(kPixelAttributes, bytes, 3);
}

uint32_t CorvaneLyxMCDP29XX::startUpstreamVideo(const LyxAVVideoLinkData& video) {
    // With a downstream link present, the depth conversion and the AVI frame belong to that link's
    // settings, so neither is overwritten below.
    bool downstream = linkDataValid(2);
    uint8_t zero = 0;
    if (!downstream)
        if (uint32_t status = writeDPCD(kDepthConversion, &zero, 1)) return status;
    // Kept for deviceWillStopLink, which measures its wait in frames.
    framePeriodMs_ = framePeriod(video.timing);
    if (hdmiOutput() && !downstream)
        if (uint32_t status = writeAVIFrame(video, true)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to start downstream video InfoFrame ret=0x%08x\n", status);
            return status;
        }
    const LyxAVVideoColorData& c = video.color;
    bool bt2020 = c.Colorimetry == 6 || c.Colorimetry == 7 || c.Colorimetry == 9;
    // The override is sent for encoding 6 or one of the three colorimetries above, and only on
    // firmware that has it. Other video starts without it.
    if (pixelAttributeFirmware_ && (c.PixelEncoding == 6 || bt2020)) return writePixelAttributes(c);
    return 0;
}

// The device's own registers and frames are set up first. If that fails the base class start
// doesn't run, so the link isn't recorded as valid.
uint32_t CorvaneLyxMCDP29XX::deviceStartLink(LyxAVLinkRecord* link, uint32_t source) {
    if (!link) return kQumbBadArgument;
    uint32_t status = 0;
    if (link->LinkType == kLyxAVLinkTypeAudio && source == 0) {
        status = writeAudioFrame(link->data.audio, true);
        if (status)
            LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to start downstream audio InfoFrame ret=0x%08x\n", status);
    } else if (link->LinkType == kLyxAVLinkTypeVideo && source == 2) {
        status = writeAVIFrame(link->data.video, true);
    } else if (link->LinkType == kLyxAVLinkTypeVideo && source == 0) {
        // This has to precede the base class, whose configureConversions may program a depth
        // conversion that the clearing in startUpstreamVideo would otherwise erase.
        status = startUpstreamVideo(link->data.video);
    }
    return status ? status : LyxDP13Service::deviceStartLink(link, source);
}

uint32_t CorvaneLyxMCDP29XX::deviceDidStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    // Ends the hold taken in devicePrepareLink, now that the link has started.
    if (link && link->LinkType == kLyxAVLinkTypeVideo && source == 0 && hdmiOutput()) holdOutput(false);
    return LyxDP13Service::deviceDidStartLink(link, source, flags);
}

uint32_t CorvaneLyxMCDP29XX::deviceWillStopLink(LyxAVLinkRecord* link, uint32_t source) {
    if (link && link->LinkType == kLyxAVLinkTypeVideo && source == 0 && hdmiOutput()) {
        // Without the hold the stop is abandoned: the error goes back and the base class isn't
        // called.
        if (uint32_t status = holdOutput(true)) return status;
        // No period is stored when no upstream start has set one, so it is worked out from the
        // link being stopped. A timing without a rate leaves it 0 and skips the wait.
        if (framePeriodMs_ == 0) framePeriodMs_ = framePeriod(link->data.video.timing);
        // Three frames for the held output to reach the sink.
        if (framePeriodMs_) getWorkloop()->sleep(&stopWait_, 3ull * framePeriodMs_ * 1000);
    }
    return LyxDP13Service::deviceWillStopLink(link, source);
}

// Reports 0 on every path, since the link has already been stopped by the base class and errors
// are at most logged.
uint32_t CorvaneLyxMCDP29XX::stopUpstreamVideo() {
    const uint8_t none[3] = {0, 0, 0};
    if (uint32_t status = writeDPCD(kPixelAttributes, none, 3))
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to stop pixel attributes override ret=0x%08x\n", status);
    uint8_t zero = 0;
    // The AVI frame is turned off only if no downstream link still uses it. A failure here returns
    // before the depth register and the stored period are cleared.
    if (!linkDataValid(2)) {
        LyxAVVideoLinkData unused{};
        if (uint32_t status = writeAVIFrame(unused, false)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to stop downstream video InfoFrame ret=0x%08x\n", status);
            return 0;
        }
    }
    writeDPCD(kDepthConversion, &zero, 1);
    framePeriodMs_ = 0;
    return 0;
}

uint32_t CorvaneLyxMCDP29XX::deviceStopLink(LyxAVLinkRecord* link, uint32_t source) {
    // The base class goes first because it clears the link's valid flag. If it fails, the frames
    // and overrides stay as they are.
    uint32_t status = LyxDP13Service::deviceStopLink(link, source);
    if (status || !link) return status;
    if (link->LinkType == kLyxAVLinkTypeAudio && (source == 0 || source == 2)) {
        if (uint32_t s = writeAudioFrame(link->data.audio, false))
            LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to stop downstream audio InfoFrame ret=0x%08x\n", s);
    } else if (link->LinkType == kLyxAVLinkTypeVideo && source == 0) {
        stopUpstreamVideo();
    } else if (link->LinkType == kLyxAVLinkTypeVideo && source == 2) {
        // 0x02 is the code conversionBits gives for equal encodings, so the converter goes back to
        // leaving the encoding alone.
        setBits(kCSCControl, 0x02);
        LyxAVVideoLinkData unused{};
        writeAVIFrame(unused, false);
    }
    return 0;
}
