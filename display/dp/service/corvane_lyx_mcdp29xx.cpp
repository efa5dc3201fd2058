// The programmable DisplayPort-to-HDMI converter: its control register,
// the set-up its firmware needs, HDMI info frames written through it and
// confirmed by its interrupt, and its own colour-space and depth
// conversion between the DisplayPort link and the HDMI output.
#include <string.h>

#include "display/av/link/lyx_av_info_frame.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/link/lyx_dp_stream.h"
#include "display/dp/service/lyx_dp_converter.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(CorvaneLyxMCDP29XX, LyxDP13Service)

namespace {
constexpr uint32_t kTraceInfoFrames = 0x80;
constexpr uint32_t kSinkSpecificStatus = 0x50f, kControl = 0x52e, kGPIODirection = 0x530, kCECWakeMask = 0x53a,
                   kCECWakeStatus = 0x53b, kSetUp = 0x53f, kScramblingStatus = 0x54d, kDepthConversion = 0x57c,
                   kCSCControl = 0x57e, kCoefficientsDone0 = 0x57f, kCoefficientsDone1 = 0x580,
                   kInputOffsets = 0x582, kMatrix = 0x588, kOutputOffsets = 0x59a, kCoefficients0 = 0x5ac,
                   kCoefficients1 = 0x5b6, kInfoFrameBlock = 0x5c0, kSetPower = 0x600;
constexpr uint8_t kInfoFrameWritten = 0x04, kScramblingChanged = 0x10, kSinkSpecificIRQ = 0x40;
constexpr uint8_t kForceScrambling = 0x04, kScramblingOff = 0x80;
constexpr uint32_t kCharacterErrorControl = 0x566;
constexpr uint8_t kCharacterErrorsOff = 0x02;
constexpr uint32_t kPending = 0xe0000001, kStatusNoDevice = 0xe00002c0, kStatusOffline = 0xe00002d7;
constexpr uint32_t kStatusInternal = 0xe00002c9;
constexpr uint64_t kInfoFrameWaitUs = 800000;
constexpr uint32_t kTransportDVI = 2;
enum : uint32_t { kRGB = 0, k420 = 1, k422 = 2, k444 = 3, k422Tunnel = 6 };

// BT.709 RGB to YCbCr in 1/4096: rows Y, Cb, Cr; columns G, B, R.
constexpr int16_t kMatrixBT709[9] = {2929, 295, 870, -1578, 2048, -469, -1860, -187, 2048};
constexpr int16_t kCoefficientBlock[5] = {0, 2048, 2048, 0, 0};

template <size_t N>
void littleEndian(const int16_t (&values)[N], uint8_t* out) {
    for (size_t i = 0; i < N; ++i) {
        out[2 * i] = uint8_t(values[i]);
        out[2 * i + 1] = uint8_t(uint16_t(values[i]) >> 8);
    }
}

// Offsets of a colour: RGB 0 or 64 (limited), YCbCr luma 0 or 64 and chroma 512.
void offsets(const LyxAVVideoColorData& c, uint8_t out[6]) {
    bool limited = c.DynamicRange == 1, rgb = c.PixelEncoding == kRGB || c.PixelEncoding == 12;
    const int16_t values[3] = {int16_t(limited ? 64 : 0), int16_t(rgb ? (limited ? 64 : 0) : 512),
                               int16_t(rgb ? (limited ? 64 : 0) : 512)};
    littleEndian(values, out);
}

bool isYCbCrLimited(const LyxAVVideoColorData& c) {
    bool ycbcr = c.PixelEncoding == k420 || c.PixelEncoding == k422 || c.PixelEncoding == k444;
    return ycbcr && c.DynamicRange == 1 && c.Colorimetry != 6;  // not BT.2020 YcCbcCrc
}

// The conversion bits of 0x57E for a pair of encodings; kQumbUnsupported or kStatusInternal.
uint32_t conversionBits(uint32_t up, uint32_t down, uint8_t* bits) {
    auto known = [](uint32_t e) { return e == kRGB || e == k420 || e == k422 || e == k444 || e == k422Tunnel; };
    if (!known(up) || !known(down) || down == k422Tunnel) return kStatusInternal;
    static constexpr int16_t kRefused = -1;
    // Rows: upstream RGB, 4:2:0, 4:2:2, 4:4:4; columns: downstream RGB, 4:2:0, 4:2:2, 4:4:4.
    static constexpr int16_t kBits[4][4] = {{0x02, 0x00, 0x10, 0x18},
                                            {kRefused, 0x02, kRefused, kRefused},
                                            {kRefused, 0x0c, 0x02, kRefused},
                                            {kRefused, 0x04, 0x14, 0x02}};
    int16_t b = kBits[up == k422Tunnel ? k422 : up][down];
    if (b == kRefused) return kQumbUnsupported;
    *bits = uint8_t(b);
    return 0;
}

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

uint32_t CorvaneLyxMCDP29XXProbe(QumbService* provider, void*) {
    LyxDPDevice* d = qumb_cast<LyxDPDevice>(provider);
    if (!d || d->getConverterOUI() != 0xffffff) return 0;
    QumbObject* id = provider->copyProperty("BranchDeviceID");
    QumbString* s = qumb_cast<QumbString>(id);
    uint32_t score = s && s->isEqualTo("pHDMIf") ? 30000 : 0;
    qumb_release(id);
    return score;
}

bool CorvaneLyxMCDP29XX::start(QumbService* provider) {
    if (!qumb_cast<LyxDPDevice>(provider)) return false;
    sinkScrambling_ = false;
    if (!LyxDP13Service::start(provider)) return false;
    uint32_t factory = 0;
    if (parse_boot_arg("dongle-factory-mode", &factory, 4) && factory == 1) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Enabling dongle-factory-mode\n");
        uint8_t mode = 0xfb;
        if (uint32_t status = writeDPCD(kControl, &mode, 1))
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to enable dongle-factory-mode, ret=0x%0x\n", status);
    }
    QumbSerializer* state =
        QumbSerializer::create([this](QumbSerialize* s) { return LyxAVSerializeBool(s, sinkScrambling_); });
    QumbSerializer* count =
        QumbSerializer::create([this](QumbSerialize* s) { return LyxAVSerializeNumber(s, sinkScramblingEvents_); });
    bool ok = state && count;
    if (ok) {
        setProperty("sinkScramblingState", state);
        setProperty("sinkScramblingErrorCount", count);
    } else {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create serializer for Power");
    }
    qumb_release(state);
    qumb_release(count);
    return ok;
}

bool CorvaneLyxMCDP29XX::devicePresent() { return dpDevice() && !(dpDevice()->getState() & 1); }

void CorvaneLyxMCDP29XX::willTerminate(QumbService* provider) {
    if (!devicePresent() && getWorkloop())
        gated([this]() -> uint32_t {
            if (waiting_) {
                completion_ = kStatusNoDevice;
                getWorkloop()->wakeup(&completion_, 0);
            }
            getWorkloop()->wakeup(&busy_, 0);
            return 0;
        });
    LyxDP13Service::willTerminate(provider);
}

uint32_t CorvaneLyxMCDP29XX::setBits(uint32_t address, uint8_t bits) {
    uint8_t value = 0;
    if (uint32_t status = readDPCD(address, &value, 1)) return status;
    value = uint8_t(value | bits);
    return writeDPCD(address, &value, 1);
}

uint32_t CorvaneLyxMCDP29XX::setControlBit(uint8_t bit, bool on) {
    uint8_t value = 0;
    if (uint32_t status = readDPCD(kControl, &value, 1)) return status;
    value = uint8_t(on ? value | bit : value & ~bit);
    return writeDPCD(kControl, &value, 1);
}

uint32_t CorvaneLyxMCDP29XX::getHDMIForceScrambling(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(kControl, &value, 1);
    if (status == 0) *out = (value & kForceScrambling) ? 1 : 0;
    return status;
}

uint32_t CorvaneLyxMCDP29XX::setHDMIForceScrambling(bool on) {
    uint32_t status = setControlBit(kForceScrambling, on);
    if (status == 0) sinkScrambling_ = on;
    return status;
}

uint32_t CorvaneLyxMCDP29XX::setHDMIScramblingEnabled(bool on) { return setControlBit(kScramblingOff, !on); }

uint32_t CorvaneLyxMCDP29XX::getHDMIScramblingEnabled(bool* out) {
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(kControl, &value, 1);
    if (status == 0) *out = !(value & kScramblingOff);
    return status;
}

uint32_t CorvaneLyxMCDP29XX::getHDMILinkStatusMonitoringEnabled(bool* out) {
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(kCharacterErrorControl, &value, 1);
    if (status == 0) *out = !(value & kCharacterErrorsOff);
    return status;
}

uint32_t CorvaneLyxMCDP29XX::setHDMILinkStatusMonitoringEnabled(bool on) {
    uint8_t value = 0;
    if (uint32_t status = readDPCD(kCharacterErrorControl, &value, 1)) return status;
    value = uint8_t(on ? value & ~kCharacterErrorsOff : value | kCharacterErrorsOff);
    return writeDPCD(kCharacterErrorControl, &value, 1);
}

uint32_t CorvaneLyxMCDP29XX::writeSourceOUI() {
    uint32_t status = LyxDP13Service::writeSourceOUI();
    if (status == 0) QumbBusyWaitMicroseconds(10000);
    return status;
}

uint32_t CorvaneLyxMCDP29XX::setUpCEC() {
    uint8_t events = 0, zero = 0, on = 1;
    if (uint32_t status = readDPCD(kCECWakeStatus, &events, 1)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to read CEC event status, ret=%08x\n", status);
        return status;
    }
    LYX_AV_DEBUG(log_, kTraceInfoFrames, this, "CEC event mask = %08x\n", events);
    const struct {
        uint32_t address;
        const uint8_t* value;
        const char* failure;
    } steps[] = {{kCECWakeMask, &zero, "Unable to clear CEC wake event mask, ret=%08x\n"},
                 {kCECWakeStatus, &events, "Unable to clear CEC wake event status, ret=%08x\n"},
                 {kSetPower, &on, "Unable to set power state ret=%08x\n"}};
    for (const auto& s : steps)
        if (uint32_t status = writeDPCD(s.address, s.value, 1)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, s.failure, status);
            return status;
        }
    return 0;
}

uint32_t CorvaneLyxMCDP29XX::writeConversionTables() {
    uint8_t matrix[18], block[10];
    littleEndian(kMatrixBT709, matrix);
    littleEndian(kCoefficientBlock, block);
    if (uint32_t status = writeDPCD(kMatrix, matrix, sizeof matrix)) return status;
    if (uint32_t status = setBits(kCSCControl, 0x82)) return status;
    if (uint32_t status = writeDPCD(kCoefficients0, block, sizeof block)) return status;
    if (uint32_t status = setBits(kCoefficientsDone0, 0x80)) return status;
    if (uint32_t status = writeDPCD(kCoefficients1, block, sizeof block)) return status;
    return setBits(kCoefficientsDone1, 0x80);
}

void CorvaneLyxMCDP29XX::readFirmwareFlags() {
    uint32_t major = 0, minor = 0;
    if (getFirmwareRevisionMajor(&major) || getFirmwareRevisionMinor(&minor)) return;
    newFirmware_ = major >= 2 || (major == 1 && minor >= 125);
    pixelAttributeFirmware_ = major == 1 || (major == 2 && minor < 10);
}

uint32_t CorvaneLyxMCDP29XX::initializeProtocolConverter() {
    if (uint32_t status = setHDMIEDIDProcessingDisabled(true)) return status;
    if (uint32_t status = setHDMIAutonomousScramblingDisabled(true)) return status;
    uint8_t one = 1, direction = 0;
    if (uint32_t status = writeDPCD(kSetUp, &one, 1)) return status;
    if (uint32_t status = readDPCD(kGPIODirection, &direction, 1)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to read GPIO direction, ret=%08x\n", status);
        return status;
    }
    direction = uint8_t(direction & ~1);
    if (uint32_t status = writeDPCD(kGPIODirection, &direction, 1)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to clear GPIO0 direction, ret=%08x\n", status);
        return status;
    }
    if (isCECAvailable())
        if (uint32_t status = setUpCEC()) return status;
    if (uint32_t status = writeConversionTables()) return status;
    readFirmwareFlags();
    return 0;
}

void CorvaneLyxMCDP29XX::handleIRQSinkSpecific() {
    uint8_t status8 = 0, handled = 0;
    uint32_t status = readDPCD(kSinkSpecificStatus, &status8, 1);
    if (status == 0) {
        LYX_AV_DEBUG(log_, kTraceInfoFrames, this, "sink specific status=0x%02x\n", status8);
        if (status8 & kInfoFrameWritten) {
            handled |= kInfoFrameWritten;
            if (waiting_) {
                completion_ = 0;
                getWorkloop()->wakeup(&completion_, 0);
            }
        }
        if (status8 & kScramblingChanged) {
            handled |= kScramblingChanged;
            uint8_t scrambling = 0;
            status = readDPCD(kScramblingStatus, &scrambling, 1);
            if (status == 0) {
                sinkScrambling_ = !(scrambling & 1);
                ++sinkScramblingEvents_;
            }
        }
        if (handled) {
            uint32_t cleared = writeDPCD(kSinkSpecificStatus, &handled, 1);
            if (status == 0) status = cleared;
        }
    }
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x\n", status);
    acknowledgeIRQ(kSinkSpecificIRQ);
}

uint32_t CorvaneLyxMCDP29XX::setDownstreamInfoFrameEnabled(const LyxAVInfoFrameRecord& frame, bool enable) {
    LYX_AV_DEBUG(log_, kTraceInfoFrames, this, "Writing infoframe, enabled=%d\n", enable ? 1 : 0);
    if (frame.type < 0x80 || frame.type > 0x87) return kQumbUnsupported;
    return gated([&]() -> uint32_t {
        if (getTransport(2) == kTransportDVI) return 0;
        while (busy_)
            if (uint32_t status = getWorkloop()->sleep(&busy_, 0)) return status;
        if (!devicePresent()) return kStatusNoDevice;
        busy_ = true;
        uint8_t block[32] = {uint8_t(frame.type)};
        if (enable) {
            block[1] = frame.version;
            block[2] = frame.length;
            block[3] = frame.checksum;
            // The block has room for 27 payload bytes; a longer length sends those.
            uint32_t n = frame.length < 27 ? frame.length : 27;
            memcpy(block + 4, frame.payload, n);
        }
        block[31] = 1;
        completion_ = kPending;
        waiting_ = true;
        uint32_t result = writeDPCD(kInfoFrameBlock, block, sizeof block);
        if (result == 0 && completion_ == kPending) {
            LyxAVInfoFrameRecord& slot = cache_[frame.type - 0x80];
            if (enable) slot = frame;
            else slot = {};
            result = getWorkloop()->sleep(&completion_, kInfoFrameWaitUs);
            if (result == 0) result = completion_;
        } else if (result == 0) {
            result = completion_;
        }
        waiting_ = false;
        busy_ = false;
        getWorkloop()->wakeup(&busy_, 0);
        LYX_AV_DEBUG(log_, kTraceInfoFrames, this, "type=0x%02x %s ret=0x%08x\n", frame.type,
                     enable ? "enabled" : "disabled", result);
        return result;
    });
}

namespace {
// HDMI's own vendor-specific frames go to the converter only.
bool isHDMIVendorFrame(const LyxAVInfoFrameRecord& f) {
    if (f.type != 0x81) return false;
    const uint8_t* oui = f.payload;
    return (oui[0] == 0x03 && oui[1] == 0x0c && oui[2] == 0x00) || (oui[0] == 0xd8 && oui[1] == 0x5d && oui[2] == 0xc4);
}
}  // namespace

uint32_t CorvaneLyxMCDP29XX::setInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) {
    if (location != 0 && location != 2) return kQumbUnsupported;
    uint32_t status = setDownstreamInfoFrameEnabled(frame, true);
    if (location == 2) return status;
    if (status == kQumbUnsupported) status = 0;
    if (status || isHDMIVendorFrame(frame)) return status;
    return LyxDP13Service::setInfoFrame(frame, 0);
}

uint32_t CorvaneLyxMCDP29XX::clearInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) {
    if (location == 2) return setDownstreamInfoFrameEnabled(frame, false);
    if (location != 0) return kQumbUnsupported;
    if (!isHDMIVendorFrame(frame))
        if (uint32_t status = LyxDP13Service::clearInfoFrame(frame, 0)) return status;
    uint32_t status = setDownstreamInfoFrameEnabled(frame, false);
    return status == kQumbUnsupported ? 0 : status;
}

uint32_t CorvaneLyxMCDP29XX::getInfoFrame(uint32_t source, LyxAVInfoFrameRecord* frame) {
    if (!frame) return kQumbBadArgument;
    if (source == 0) return LyxDP13Service::getInfoFrame(source, frame);
    if (source != 2 || frame->type < 0x80 || frame->type > 0x87) return kQumbUnsupported;
    const LyxAVInfoFrameRecord& slot = cache_[frame->type - 0x80];
    if (slot.length == 0) return kStatusOffline;
    *frame = slot;
    return 0;
}

bool CorvaneLyxMCDP29XX::validateColorFormatConversion(const LyxAVVideoColorData& u, const LyxAVVideoColorData& d) {
    uint64_t diff = LyxAVColorDiff(u, d);
    LYX_AV_DEBUG(log_, 0x40, this, "upstream <-> downstream diff (0x%llX):\n", static_cast<unsigned long long>(diff));
    bool depthsMatch = u.Depth == d.Depth;
    if (u.PixelEncoding != d.PixelEncoding) {
        if (!isYCbCrLimited(d)) {
            LYX_AV_DEBUG(log_, 0x40, this, "downstream must be Limited Range YCbCr\n");
            return false;
        }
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

uint32_t CorvaneLyxMCDP29XX::configureColorFormatConversion(const LyxAVVideoLinkData& ul,
                                                            const LyxAVVideoLinkData& dl, bool on) {
    return setDownstreamVideoPixelProcessing(ul.color, dl.color, on);
}

uint32_t CorvaneLyxMCDP29XX::setDownstreamVideoPixelProcessing(const LyxAVVideoColorData& u,
                                                               const LyxAVVideoColorData& d, bool enable) {
    if (!enable) return 0;
    uint8_t control = 0, bits = 0, depth = 0;
    uint32_t status = readDPCD(kCSCControl, &control, 1);
    if (status == 0) status = conversionBits(u.PixelEncoding, d.PixelEncoding, &bits);
    if (status == 0 && u.Depth != d.Depth) status = depthBits(d.Depth, &depth);
    uint8_t value = uint8_t(0x80 | (control & 1) | bits);
    if (status == 0 && !(value & 0x06)) {
        uint8_t in[6], out[6];
        offsets(u, in);
        offsets(d, out);
        status = writeDPCD(kInputOffsets, in, 6);
        if (status == 0) status = writeDPCD(kOutputOffsets, out, 6);
    }
    if (status == 0) {
        uint8_t conversion = u.Depth == d.Depth ? 0 : uint8_t(0x80 | depth);
        status = writeDPCD(kDepthConversion, &conversion, 1);
    }
    if (status == 0) status = writeDPCD(kCSCControl, &value, 1);
    LYX_AV_DEBUG(log_, 1, this, "encodingUpstream=%d encodingDownstream=%d cscCtrl2=0x%02X ret=0x%08x\n",
                 int(u.PixelEncoding), int(d.PixelEncoding), value, status);
    return status;
}

namespace {
constexpr uint32_t kOutputHold = 0x540, kPixelAttributes = 0x56f;

// Whole milliseconds of one frame at the timing's vertical rate (16.16), 0 without one.
uint32_t framePeriod(const LyxAVVideoTimingData& t) {
    uint64_t rate = t.vertical.SyncRate;
    return rate ? uint32_t((1000ull * 65536 + rate / 2) / rate) : 0;
}

bool isDownstreamFormat(const LyxAVVideoColorData& c) { return isYCbCrLimited(c); }

// The override's colorimetry code; -1 for a colorimetry it has none for.
int attributeColorimetry(uint32_t c) {
    static constexpr int8_t kCodes[16] = {0, 1, 2, 3, 0, 4, 6, 7, 0, 6, 0, 1, 2, 3, 4, 4};
    return c < 16 ? kCodes[c] : -1;
}

// The override's encoding bits; -1 for an unknown encoding.
int attributeEncoding(uint32_t e) {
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
        if (LyxDPRequiresHighBitRateAudio(audio) && !newFirmware_) return kQumbUnsupported;
    }
    return LyxDP13Service::transportValidateLink(request, location, skip);
}

uint32_t CorvaneLyxMCDP29XX::holdOutput(bool hold) {
    uint8_t value = hold ? 1 : 0;
    return writeDPCD(kOutputHold, &value, 1);
}

uint32_t CorvaneLyxMCDP29XX::writeAVIFrame(const LyxAVVideoLinkData& video, bool enable) {
    LyxAVInfoFrameRecord f{};
    if (enable) LyxAVBuildAVIInfoFrame(&f, video, 2, getTransport(2));
    f.type = kLyxAVInfoFrameAVI;
    return setDownstreamInfoFrameEnabled(f, enable);
}

uint32_t CorvaneLyxMCDP29XX::writeAudioFrame(const LyxAVAudioLinkData& audio, bool enable) {
    LyxAVInfoFrameRecord f{};
    if (enable) LyxAVBuildAudioInfoFrame(&f, audio);
    f.type = kLyxAVInfoFrameAudio;
    return setDownstreamInfoFrameEnabled(f, enable);
}

uint32_t CorvaneLyxMCDP29XX::devicePrepareLink(LyxAVLinkRecord* link, uint32_t source) {
    if (link && link->LinkType == kLyxAVLinkTypeVideo && source == 0 && hdmiOutput()) holdOutput(true);
    return LyxDP13Service::devicePrepareLink(link, source);
}

uint32_t CorvaneLyxMCDP29XX::writePixelAttributes(const LyxAVVideoColorData& c) {
    uint8_t bytes[3] = {0, 1, 1};
    bool tunnelled = c.PixelEncoding == 5 || c.PixelEncoding == 7 || c.PixelEncoding == 10;
    if (!tunnelled) {
        int colorimetry = attributeColorimetry(c.Colorimetry), encoding = attributeEncoding(c.PixelEncoding);
        uint8_t depth = c.Depth == 8 ? 1 : c.Depth == 10 ? 2 : c.Depth == 12 ? 3 : c.Depth == 16 ? 4 : 0;
        if (colorimetry < 0 || encoding < 0 || depth == 0 || c.DynamicRange > 1) return kQumbBadArgument;
        bytes[0] = uint8_t(colorimetry | encoding);
        bytes[1] = uint8_t((c.DynamicRange == 1 ? 0x80 : 0) | depth);
    }
    return writeDPCD(kPixelAttributes, bytes, 3);
}

uint32_t CorvaneLyxMCDP29XX::startUpstreamVideo(const LyxAVVideoLinkData& video) {
    bool downstream = linkDataValid(2);
    uint8_t zero = 0;
    if (!downstream)
        if (uint32_t status = writeDPCD(kDepthConversion, &zero, 1)) return status;
    framePeriodMs_ = framePeriod(video.timing);
    if (hdmiOutput() && !downstream)
        if (uint32_t status = writeAVIFrame(video, true)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to start downstream video InfoFrame ret=0x%08x\n", status);
            return status;
        }
    const LyxAVVideoColorData& c = video.color;
    bool bt2020 = c.Colorimetry == 6 || c.Colorimetry == 7 || c.Colorimetry == 9;
    if (pixelAttributeFirmware_ && (c.PixelEncoding == 6 || bt2020)) return writePixelAttributes(c);
    return 0;
}

uint32_t CorvaneLyxMCDP29XX::deviceStartLink(LyxAVLinkRecord* link, uint32_t source) {
    if (!link) return kQumbBadArgument;
    uint32_t status = 0;
    if (link->LinkType == kLyxAVLinkTypeAudio && source == 0) {
        status = writeAudioFrame(link->data.audio, true);
        if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to start downstream audio InfoFrame ret=0x%08x\n", status);
    } else if (link->LinkType == kLyxAVLinkTypeVideo && source == 2) {
        status = writeAVIFrame(link->data.video, true);
    } else if (link->LinkType == kLyxAVLinkTypeVideo && source == 0) {
        status = startUpstreamVideo(link->data.video);
    }
    return status ? status : LyxDP13Service::deviceStartLink(link, source);
}

uint32_t CorvaneLyxMCDP29XX::deviceDidStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    if (link && link->LinkType == kLyxAVLinkTypeVideo && source == 0 && hdmiOutput()) holdOutput(false);
    return LyxDP13Service::deviceDidStartLink(link, source, flags);
}

uint32_t CorvaneLyxMCDP29XX::deviceWillStopLink(LyxAVLinkRecord* link, uint32_t source) {
    if (link && link->LinkType == kLyxAVLinkTypeVideo && source == 0 && hdmiOutput()) {
        if (uint32_t status = holdOutput(true)) return status;
        if (framePeriodMs_ == 0) framePeriodMs_ = framePeriod(link->data.video.timing);
        // Three frames for the held output to reach the sink.
        if (framePeriodMs_) getWorkloop()->sleep(&stopWait_, 3ull * framePeriodMs_ * 1000);
    }
    return LyxDP13Service::deviceWillStopLink(link, source);
}

uint32_t CorvaneLyxMCDP29XX::stopUpstreamVideo() {
    const uint8_t none[3] = {0, 0, 0};
    if (uint32_t status = writeDPCD(kPixelAttributes, none, 3))
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to stop pixel attributes override ret=0x%08x\n", status);
    uint8_t zero = 0;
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
    uint32_t status = LyxDP13Service::deviceStopLink(link, source);
    if (status || !link) return status;
    if (link->LinkType == kLyxAVLinkTypeAudio && (source == 0 || source == 2)) {
        if (uint32_t s = writeAudioFrame(link->data.audio, false))
            LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to stop downstream audio InfoFrame ret=0x%08x\n", s);
    } else if (link->LinkType == kLyxAVLinkTypeVideo && source == 0) {
        stopUpstreamVideo();
    } else if (link->LinkType == kLyxAVLinkTypeVideo && source == 2) {
        setBits(kCSCControl, 0x02);
        LyxAVVideoLinkData unused{};
        writeAVIFrame(unused, false);
    }
    return 0;
}

namespace {
constexpr uint32_t kConverterBusy = 0xe0114000;
constexpr int kDDCAttempts = 10;

template <class F>
uint32_t retried(F transfer, LyxAVLogState& log, QumbService* self, const char* failure) {
    uint32_t status = kConverterBusy;
    for (int attempt = 0; attempt < kDDCAttempts && status == kConverterBusy; ++attempt) {
        status = transfer();
        if (status != kConverterBusy) break;
        LYX_AV_LOG(log, kLyxAVLogWarning, self, failure, status);
        QumbBusyWaitMicroseconds(100);
    }
    return status;
}
}  // namespace

uint32_t CorvaneLyxMCDP29XX::deviceDDCRead(uint32_t address, uint32_t offset, uint8_t* out, uint32_t length) {
    return retried([&] { return LyxDP13Service::deviceDDCRead(address, offset, out, length); }, log_, this,
                   "Unable to read DDC ret=0x%0x\n");
}

uint32_t CorvaneLyxMCDP29XX::ddcWrite(uint32_t address, uint32_t offset, const uint8_t* data, uint32_t length) {
    return retried([&] { return LyxDP13Service::ddcWrite(address, offset, data, length); }, log_, this,
                   "Unable to write DDC ret=0x%0x\n");
}

uint32_t CorvaneLyxMCDP29XX::readEDIDBlock(uint32_t block, QumbData** out) {
    return retried([&] { return LyxDP13Service::readEDIDBlock(block, out); }, log_, this,
                   "Unable to read EDID ret=0x%0x\n");
}
