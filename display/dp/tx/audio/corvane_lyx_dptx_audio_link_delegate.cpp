/*
 * Takes an audio stream through the stages of a DisplayPort link, from validation to completion,
 * and programs the transmitter's audio registers. The abstract delegate funnels the stages into
 * run(), which works on the workloop, calls the stage's own handler first and then the wrapped
 * transmitter, and stops at the first error. The concrete delegate supplies the handlers for
 * validation, start, stop and completion. The data of a started link is kept in _audioLinkData
 * until completion succeeds, and the status queries read it from there.
 */
#include "display/dp/tx/audio/corvane_lyx_dptx_audio_link_delegate.h"

#include <string.h>

#include "display/av/link/lyx_av_info_frame.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/link/lyx_dp_stream.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/syslog.h"

QUMB_DEFINE_CLASS(CorvaneLyxDPTXAbstractAudioLinkDelegate, QumbService)
QUMB_DEFINE_CLASS(CorvaneLyxDPTXAudioLinkDelegate, CorvaneLyxDPTXAbstractAudioLinkDelegate)

namespace {
constexpr const char* kSource = "CorvaneLyxDPTXAudioLinkDelegate";
constexpr uint32_t kTraceLink = 1u << 0;
constexpr uint32_t kBadMode = 0xe00002e6;
// The drain bit and its neighbour in the FIFO status register; handleStopLink uses both.
constexpr uint32_t kFifoStatus = 0x3CC, kAfifoUnder = 0x80, kAfifoOther = 0x40;
// Turns the trained link-rate code into bits per second: 20 gives 5,400,000,000. That exceeds 32
// bits, so the product is formed in 64.
constexpr uint64_t kRateUnit = 270000000ull;
constexpr uint32_t kFixedMaud = 32768;

// The two codes go into separate bytes of the channel status: frequency fills byte 3, and original
// shares byte 4 with the sample-size code. Its low nibble is therefore 0 in the table.
struct RateCodes {
    uint32_t rate;
    uint8_t frequency, original;
};
constexpr RateCodes kRates[] = {
    {32000, 0x03, 0xC0}, {44100, 0x00, 0xF0}, {48000, 0x02, 0xD0},  {64000, 0x0B, 0},     {88200, 0x08, 0x70},
    {96000, 0x0A, 0x50}, {128000, 0x8B, 0},   {176400, 0x0C, 0x30}, {192000, 0x0E, 0x10}, {256000, 0x4B, 0},
    {352800, 0x0D, 0},   {384000, 0x05, 0},   {512000, 0xCB, 0},    {705600, 0x8D, 0},    {768000, 0x09, 0},
    {1024000, 0xC5, 0},  {1411200, 0x4D, 0},  {1536000, 0x45, 0},
};

// Yields 0 for a zero divisor, so a stream without channels cannot trap in computeDataLatency.
uint32_t divide(uint32_t a, uint32_t b) { return b ? a / b : 0; }
}  // namespace

// ---- abstract delegate ----

bool CorvaneLyxDPTXAbstractAudioLinkDelegate::initWithNub(CorvaneLyxDPTXNub* nub, QumbDictionary* properties) {
    if (!init(properties)) return false;
    log_.load("VidraController");
    // The pointer is stored with no reference taken here, so the nub must outlive its use; stop()
    // clears it.
    _nub = nub;
    return nub != nullptr;
}

void CorvaneLyxDPTXAbstractAudioLinkDelegate::stop(QumbService* provider) {
    QumbService::stop(provider);
    // From here on run() finds no nub and returns kQumbNotReady.
    _nub = nullptr;
}

// Runs the body on the workloop, so link state and registers are not touched by two callers at
// once. Without a workloop the body runs directly on the caller's thread.
uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::gated(const std::function<uint32_t()>& body) {
    QumbWorkloop* loop = getWorkloop();
    return loop ? loop->runAction(body) : body();
}

// The seven public stages share this path. A handler that returns non-zero keeps the wrapped
// transmitter from being called, and its status goes back to the caller.
uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::run(Step step, const char* name, QumbService* controller,
                                                      QumbService* device, const LyxAVAudioLinkData& audio) {
    uint32_t status = gated([&]() -> uint32_t {
        LyxAVLinkRecord link = {};
        link.LinkType = kLyxAVLinkTypeAudio;
        link.data.audio = audio;
        CorvaneLyxDPTX* wrap = _nub ? _nub->wrap() : nullptr;
        if (!wrap) return kQumbNotReady;
        uint32_t s = 0;
        switch (step) {
            case Step::kValidate:
                if (!(s = handleValidateLink(controller, device, audio))) s = wrap->validateLink(_nub, &link);
                break;
            case Step::kPrepare:
                if (!(s = handlePrepareLink(controller, device, audio))) s = wrap->prepareLink(_nub, &link);
                break;
            case Step::kStart:
                // The link data is recorded after both calls succeed, so a failed start leaves the
                // earlier record in place.
                if (!(s = handleStartLink(controller, device, audio)) && !(s = wrap->startLink(_nub, &link)))
                    _audioLinkData = audio;
                break;
            case Step::kDidStart:
                if (!(s = handleDidStartLink(controller, device, audio))) s = wrap->didStartLink(_nub, &link);
                break;
            case Step::kWillStop:
                if (!(s = handleWillStopLink(controller, device, audio))) s = wrap->willStopLink(_nub, &link);
                break;
            case Step::kStop:
                // A stop leaves _audioLinkData as it was; the link counts as present until
                // completion.
                if (!(s = handleStopLink(controller, device, audio))) s = wrap->stopLink(_nub, &link);
                break;
            case Step::kComplete:
                // If either call fails the record is not cleared, and getLinkStatus goes on
                // reporting the link.
                if (!(s = handleCompleteLink(controller, device, audio)) && !(s = wrap->completeLink(_nub, &link)))
                    memset(&_audioLinkData, 0, sizeof _audioLinkData);
                break;
        }
        return s;
    });
    if (status) _ziv_log(3, kSource, __LINE__, "%s: ret=0x%08x", name, status);
    return status;
}

uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::validateLink(QumbService* c, QumbService* d,
                                                               const LyxAVAudioLinkData& a) {
    return run(Step::kValidate, "validateLink", c, d, a);
}
uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::prepareLink(QumbService* c, QumbService* d,
                                                              const LyxAVAudioLinkData& a) {
    return run(Step::kPrepare, "prepareLink", c, d, a);
}
uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::startLink(QumbService* c, QumbService* d,
                                                            const LyxAVAudioLinkData& a) {
    return run(Step::kStart, "startLink", c, d, a);
}
uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::didStartLink(QumbService* c, QumbService* d,
                                                               const LyxAVAudioLinkData& a) {
    return run(Step::kDidStart, "didStartLink", c, d, a);
}
uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::willStopLink(QumbService* c, QumbService* d,
                                                               const LyxAVAudioLinkData& a) {
    return run(Step::kWillStop, "willStopLink", c, d, a);
}
uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::stopLink(QumbService* c, QumbService* d,
                                                           const LyxAVAudioLinkData& a) {
    return run(Step::kStop, "stopLink", c, d, a);
}
uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::completeLink(QumbService* c, QumbService* d,
                                                               const LyxAVAudioLinkData& a) {
    return run(Step::kComplete, "completeLink", c, d, a);
}

bool CorvaneLyxDPTXAbstractAudioLinkDelegate::getLinkStatus(QumbService*, QumbService*) {
    // A non-zero channel count doubles as the link-present flag, so a link recorded with 0
    // channels reads as absent.
    return gated([&]() -> uint32_t { return _audioLinkData.ChannelCount != 0; }) != 0;
}

uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::getLinkData(QumbService*, QumbService*, LyxAVAudioLinkData* out) {
    if (!out) return kQumbBadArgument;
    // The copy is made inside the gate, so a reader cannot see a record that is half updated.
    return gated([&]() -> uint32_t {
        *out = _audioLinkData;
        return 0;
    });
}

uint32_t CorvaneLyxDPTXAbstractAudioLinkDelegate::getChannelCount(QumbService*, QumbService*) {
    return gated([&]() -> uint32_t { return _audioLinkData.ChannelCount; });
}

// ---- the core's audio ----

bool CorvaneLyxDPTXAudioLinkDelegate::start(QumbService* provider) {
    if (!provider || !QumbService::start(provider)) return false;
    uint32_t mask = 0;
    // This 0x40 is a bit of the boot argument, not kAfifoOther. It turns on the drain check in
    // handleStopLink; without the argument the member keeps its value.
    if (parse_boot_arg("fifo-error-mask", &mask, 4)) _checkAudioDrain = (mask & 0x40) != 0;
    return true;
}

// Uses _nub without a null test, so a nub must be attached; for the link stages run() has checked
// that already.
uint32_t CorvaneLyxDPTXAudioLinkDelegate::reg(uint32_t offset) {
    _nub->checkRegisterAccess(offset, 4, "readRegister32");
    return _nub->read32(offset);
}

void CorvaneLyxDPTXAudioLinkDelegate::setReg(uint32_t offset, uint32_t value) {
    _nub->checkRegisterAccess(offset, 4, "writeRegister32");
    _nub->write32(offset, value);
}

uint32_t CorvaneLyxDPTXAudioLinkDelegate::computeDataLatency(QumbService*, const LyxAVAudioLinkData& a) {
    uint32_t c = a.ChannelCount;
    // For 2 channels of 24 bits this is 16 + 8 + 64 = 88; for 8 channels of 16 bits it is 4 + 4 +
    // 16 = 24. With 0 channels the divisions give 0 and 64 remains.
    return divide(32, c) + divide(a.SampleSize > 16 ? 16 : 32, c) + (c < 3 ? 64 : 16);
}

uint32_t CorvaneLyxDPTXAudioLinkDelegate::initAudio() {
    return gated([&]() -> uint32_t {
        // These two bits are the idle state of the audio path: programAudioTiming clears them and
        // handleStopLink sets them again.
        setReg(0x18, reg(0x18) | 0x10);
        setReg(0x1C, reg(0x1C) | 0x08);
        return 0;
    });
}

uint32_t CorvaneLyxDPTXAudioLinkDelegate::quiesceAudio() { return initAudio(); }

uint32_t CorvaneLyxDPTXAudioLinkDelegate::handleValidateLink(QumbService* controller, QumbService*,
                                                             const LyxAVAudioLinkData& audio) {
    auto* c = controller ? qumb_cast<CorvaneLyxDPTXController>(controller) : nullptr;
    if (!c) return kQumbBadArgument;
    // Class 1 asks for high-bit-rate audio and class 0 for the rest; an unsupported class ends
    // validation before the wrapped transmitter is asked.
    return c->supportsAudioRateClass(LyxDPRequiresHighBitRateAudio(audio) ? 1 : 0) ? 0 : kBadMode;
}

// Fills 24 bytes, which the caller must provide. For 48000 Hz at 24 bits, byte 3 becomes 0x02 and
// byte 4 becomes 0xD0 | 0x0B = 0xDB.
void CorvaneLyxDPTXAudioLinkDelegate::buildChannelStatus(const LyxAVAudioLinkData& audio, uint8_t* status) {
    memset(status, 0, 24);
    status[0] = audio.Format == 1 ? 0x04 : 0x06;
    status[1] = 0x01;
    // These values stay when the sample rate is not in the table.
    uint8_t frequency = 0x01, original = 0;
    for (const RateCodes& r : kRates)
        if (r.rate == audio.LinkSampleRate) frequency = r.frequency, original = r.original;
    // A sample size other than 16, 20 or 24 gets code 0.
    uint8_t length = audio.SampleSize == 16 ? 0x2 : audio.SampleSize == 20 ? 0x3 : audio.SampleSize == 24 ? 0xB : 0x0;
    status[3] = frequency;
    status[4] = uint8_t(original | length);
}

uint32_t CorvaneLyxDPTXAudioLinkDelegate::handleStartLink(QumbService* controller, QumbService* device,
                                                          const LyxAVAudioLinkData& audio) {
    // Two descriptions are in use from here. The info frame and the channel status describe the
    // stream as given, while the timing is programmed from this copy, which the high-bit-rate case
    // changes.
    LyxAVAudioLinkData sent = audio;
    LyxAVInfoFrameRecord frame = {};
    LyxAVBuildAudioInfoFrame(&frame, audio);
    auto* dp = device ? qumb_cast<LyxDPDevice>(device) : nullptr;
    auto* c = controller ? qumb_cast<CorvaneLyxDPTXController>(controller) : nullptr;
    if (!dp || !c) return kQumbBadArgument;
    bool highBitRate = LyxDPRequiresHighBitRateAudio(audio);
    // Kept in a member because programAudioTiming receives the altered copy and could not work it
    // out from that.
    _highBitRate = highBitRate;
    if (highBitRate) {
        // High-bit-rate audio is carried as 8 channels at a quarter of the rate: 768000 Hz becomes
        // 192000 Hz.
        sent.ChannelCount = 8;
        sent.LinkSampleRate = audio.LinkSampleRate >> 2;
    }
    LYX_AV_DEBUG(log_, kTraceLink, this, "Configuring audio with the following properties:");
    LYX_AV_DEBUG(log_, kTraceLink, this,
                 "format=%d channelCount=%d dpChannelCount=%d sampleSize=%d sampleRate=%d dpSampleRate=%u",
                 int(audio.Format), int(audio.ChannelCount), int(sent.ChannelCount), int(audio.SampleSize),
                 int(audio.LinkSampleRate), sent.LinkSampleRate);
    LyxDPLinkTrainingData training = {};
    // The trained link rate is needed for the timing, so it is fetched first. After a failure the
    // later calls are skipped and the registers below are not written.
    uint32_t status = c->getCurrentTrainingData(device, &training);
    if (!status) status = c->startInfoFrame(device, frame);
    if (!status) status = programAudioTiming(controller, device, sent, training);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        return status;
    }
    uint8_t channelStatus[24];
    buildChannelStatus(audio, channelStatus);
    // The 24 bytes go out as six 32-bit words at 0x840 to 0x854. memcpy avoids an unaligned access
    // and keeps the host's byte order.
    for (uint32_t i = 0; i < 24; i += 4) {
        uint32_t word = 0;
        memcpy(&word, channelStatus + i, 4);
        setReg(0x840 + i, word);
    }
    setReg(0x800, reg(0x800) | 0x200);
    // The high-bit-rate bit is set or cleared for each start, so a value left by the previous
    // stream does not survive.
    setReg(0x62C, highBitRate ? reg(0x62C) | 0x04 : reg(0x62C) & ~0x04u);
    // Set last, after timing, channel status and mode are in place; handleStopLink clears it.
    setReg(0x62C, reg(0x62C) | 0x01);
    return 0;
}

uint32_t CorvaneLyxDPTXAudioLinkDelegate::programAudioTiming(QumbService* controller, QumbService*,
                                                             const LyxAVAudioLinkData& audio,
                                                             const LyxDPLinkTrainingData& training) {
    auto* c = controller ? qumb_cast<CorvaneLyxDPTXController>(controller) : nullptr;
    if (!c) return kQumbBadArgument;
    const uint64_t fls = c->getSymbolClock(uint64_t(training.linkRate) * kRateUnit);
    setReg(0x18, reg(0x18) & ~0x10u);
    setReg(0x1C, reg(0x1C) & ~0x08u);
    // With a symbol clock of 540 MHz and 48000 Hz audio, the master pair is 48000:270000000.
    uint32_t maud = audio.LinkSampleRate, naud = uint32_t(fls / 2);
    LYX_AV_DEBUG(log_, kTraceLink, this, "master Maud:Naud=%u:%u", maud, naud);
    setReg(0x82C, maud);
    setReg(0x830, naud);
    // With downspread the link clock varies, so a fixed Maud would drift from the audio. Here Naud
    // is set to 0x8000 and no Maud is written; the other branch writes both.
    if (training.downspread) {
        setReg(0x60C, reg(0x60C) & ~0x10u);
        field(0x800, 21, 0xE00000, 0);
        setReg(0x768, 2);
        setReg(0x760, reg(0x760) & ~0x08u);
        naud = 0x8000;
        LYX_AV_DEBUG(log_, kTraceLink, this, "stream Maud:Naud=<calculated>:%u", naud);
    } else {
        setReg(0x60C, reg(0x60C) | 0x10);
        // At 540 MHz and 48000 Hz this gives 720000, and 32768:720000 equals 512 x 48000 :
        // 540000000. The product is 64 bits wide because fls is, and a zero rate yields 0 instead
        // of a division by zero.
        naud = audio.LinkSampleRate ? uint32_t(64 * fls / audio.LinkSampleRate) : 0;
        // The value is spread over three registers, low byte first: 32768 is written as 0x00,
        // 0x80, 0x00.
        setReg(0x748, kFixedMaud & 0xFF);
        setReg(0x74C, (kFixedMaud >> 8) & 0xFF);
        setReg(0x750, (kFixedMaud >> 16) & 0xFF);
        LYX_AV_DEBUG(log_, kTraceLink, this, "stream Maud:Naud=%u:%u", kFixedMaud, naud);
    }
    // naud now holds the stream value from whichever branch ran, not the master one. For 720000
    // the three bytes are 0x80, 0xFC and 0x0A.
    setReg(0x754, naud & 0xFF);
    setReg(0x758, (naud >> 8) & 0xFF);
    setReg(0x75C, (naud >> 16) & 0xFF);
    // Zero channels are treated as one, since channels - 1 would otherwise wrap around.
    uint32_t channels = audio.ChannelCount ? audio.ChannelCount : 1;
    if (channels > 8) channels = 8;  // the mapping register holds eight channels
    // The mask has three bits, enough for the 0 to 7 that channels - 1 can be after the clamp.
    field(0x834, 13, 0xE000, channels - 1);
    uint32_t mapping = 0;
    // Each channel takes one nibble holding its number counted from 1: two channels give 0x21,
    // eight give 0x87654321.
    for (uint32_t i = 0; i < channels; ++i) mapping |= (i + 1) << (4 * i);
    LYX_AV_DEBUG(log_, kTraceLink, this, "audio data channel mapping=0x%08x", mapping);
    setReg(0x83C, mapping);
    uint32_t size = audio.SampleSize == 16 ? 0 : audio.SampleSize == 20 ? 1 : audio.SampleSize == 24 ? 2 : 3;
    field(0x800, 13, 0x6000, size);
    field(0x800, 18, 0x1C0000, 1);
    field(0x800, 16, 0x30000, 2);
    // The stream's own test: the quartered copy of a 16-bit stream no longer passes it.
    bool highBitRate = _highBitRate || LyxDPRequiresHighBitRateAudio(audio);
    // Replaces the top byte and keeps the lower 24 bits. Eight channels of high-bit-rate audio
    // give 7 | 0x10 = 0x17 in that byte.
    setReg(0x630, (reg(0x630) & 0x00FFFFFF) | ((channels - 1) | (highBitRate ? 1u << 4 : 0)) << 24);
    return 0;
}

uint32_t CorvaneLyxDPTXAudioLinkDelegate::handleStopLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) {
    // The bit that handleStartLink set in 0x800 is cleared first, so that the FIFO can run empty
    // before the rest is shut down.
    setReg(0x800, reg(0x800) & ~0x200u);
    // The status bit is written and then released before the wait, so the test below looks at what
    // happened during the wait.
    setReg(kFifoStatus, kAfifoUnder);
    setReg(kFifoStatus, 0);
    QumbDelay(100, 1000);
    // An underflow is the expected sign that the FIFO has drained. If it is missing, a message is
    // logged, at level 0 when the nub panics on asserts, and the stop goes on.
    if (_checkAudioDrain && !(reg(kFifoStatus) & kAfifoUnder))
        _ziv_log(_nub->panicOnAssert() ? 0 : 3, kSource, __LINE__, "%s::%s(): AFIFO_UNDER not set, audio did not drain",
                 className(), "handleStopLink");
    setReg(0x62C, reg(0x62C) & ~0x01u);
    // Returns the path to the idle state that initAudio sets up, undoing what programAudioTiming
    // cleared.
    setReg(0x18, reg(0x18) | 0x10);
    setReg(0x1C, reg(0x1C) | 0x08);
    QumbDelay(100, 1000);
    setReg(kFifoStatus, kAfifoOther);
    setReg(kFifoStatus, 0);
    return 0;
}

uint32_t CorvaneLyxDPTXAudioLinkDelegate::handleCompleteLink(QumbService* controller, QumbService* device,
                                                             const LyxAVAudioLinkData&) {
    auto* c = controller ? qumb_cast<CorvaneLyxDPTXController>(controller) : nullptr;
    LyxAVInfoFrameRecord frame = {};
    frame.type = kLyxAVInfoFrameAudio;
    // A missing controller is tolerated and the result is still 0, so run() goes on to the wrapped
    // transmitter and can clear the link record. Besides its type, the frame passed is zero.
    if (c) c->stopInfoFrame(device, frame);
    return 0;
}
