// The internal panel's DisplayPort service: configuration from the board,
// one timing and one colour element, the vendor registers and the link
// the board prescribes.
#include "display/dp/service/corvane_lyx_dp_display.h"

#include <string.h>

#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/boot_args.h"

QUMB_DEFINE_CLASS(CorvaneLyxDPDisplay, LyxDP13Service)

namespace {

constexpr const char* kSource = "CorvaneLyxDPDisplay";
constexpr uint32_t kTraceIRQ = 0x2;
constexpr uint32_t kDeviceServiceIRQVector = 0x201, kTconInterruptStatus = 0x420, kVirtualTemperature = 0x422;
constexpr uint8_t kSinkSpecificIRQ = 1u << 6;
constexpr uint32_t kMaxLevel = 2047;
constexpr uint32_t kNoDevice = 0xe00002c0;

QumbDictionary* child(QumbDictionary* d, const char* key) {
    // A null parent gives a null child, so the readers can walk into absent sections unchecked.
    // The result is borrowed from the parent and must not be released.
    return d ? qumb_cast<QumbDictionary>(d->getObject(key)) : nullptr;
}

// A number (or the shared booleans) under `key`; a missing key leaves `out`.
template <class T>
void number(QumbDictionary* d, const char* key, T* out) {
    auto* n = d ? qumb_cast<QumbNumber>(d->getObject(key)) : nullptr;
    // The value is narrowed to the field's type without a range check: 0x10a read into an 8-bit
    // field becomes 0x0a.
    if (n) *out = T(n->getValue());
}

void readAxis(QumbDictionary* d, LyxAVTimingAttributes* a) {
    number(d, "total", &a->Total);
    number(d, "active", &a->Active);
    number(d, "syncWidth", &a->SyncWidth);
    number(d, "backPorch", &a->BackPorch);
    number(d, "frontPorch", &a->FrontPorch);
    number(d, "syncRate", &a->SyncRate);
    number(d, "syncPolarity", &a->SyncPolarity);
    number(d, "pixelRepetition", &a->PixelRepetition);
}

// Overlays the board's values on the record; fields whose keys are missing keep what they held.
// The flags are only set here, so a 0 in the dictionary does not clear a bit that is already on.
void readVideoLink(QumbDictionary* v, LyxAVVideoLinkData* out) {
    number(v, "mode", &out->mode);
    uint32_t flag = 0;
    number(v, "dsc", &flag);
    if (flag) out->flags |= 1;
    number(v, "testMode", &out->testMode);
    QumbDictionary* color = child(v, "color");
    number(color, "depth", &out->color.Depth);
    number(color, "encoding", &out->color.PixelEncoding);
    number(color, "range", &out->color.DynamicRange);
    number(color, "colorimetry", &out->color.Colorimetry);
    number(color, "eotf", &out->color.EOTF);
    // number leaves its output alone when the key is missing, so without this reset the link's dsc
    // value would carry over to the colour flag.
    flag = 0;
    number(color, "dsc", &flag);
    if (flag) out->color.flags |= 1;
    QumbDictionary* timing = child(v, "timing");
    flag = 0;
    number(timing, "interlaced", &flag);
    if (flag) out->timing.flags |= kLyxAVTimingInterlaced;
    readAxis(child(timing, "axis-0"), &out->timing.horizontal);
    readAxis(child(timing, "axis-1"), &out->timing.vertical);
    number(timing, "pixelRate", &out->timing.pixelClock);
    number(timing, "ratioType", &out->timing.aspectRatio);
    number(timing, "scanInformation", &out->timing.scanInformation);
}

// Drive settings are not read from the board and stay as they are in the record. The 0 values for
// lanes, rate and pattern keep their meaning of maximum.
void readLinkTraining(QumbDictionary* d, LyxDPLinkTrainingData* out) {
    number(d, "edpASSRMode", &out->edpASSRMode);
    number(d, "enhancedMode", &out->enhancedMode);
    number(d, "downspread", &out->downspread);
    number(d, "fast", &out->fast);
    number(d, "fecMode", &out->fecEnabled);
    number(d, "laneCount", &out->laneCount);
    number(d, "linkRate", &out->linkRate);
    number(d, "maxPattern", &out->trainingPattern);
}

}  // namespace

// Looks on the device and its providers. The caller must release a non-null result; a value of
// another type is released here and reported as null.
QumbData* CorvaneLyxDPDisplay::copyDeviceData(const char* key) {
    if (!_embeddedDevice) return nullptr;
    QumbString* name = QumbString::withCStringNoCopy(key);
    QumbObject* value = _embeddedDevice->copyPropertySearch(name, 1, _embeddedDevice);
    name->release();
    if (auto* data = qumb_cast<QumbData>(value)) return data;
    qumb_release(value);
    return nullptr;
}

// Takes up to four bytes, lowest first, and fills the rest with zeros: the bytes 34 12 give
// 0x1234. A missing property leaves the output alone, which lets callers preset a default, while
// an empty one counts as found and gives 0.
bool CorvaneLyxDPDisplay::readDeviceProperty(const char* key, uint32_t* out) {
    QumbData* data = copyDeviceData(key);
    if (!data) return false;
    uint8_t bytes[4] = {};
    uint32_t length = data->getLength() < 4 ? data->getLength() : 4;
    memcpy(bytes, data->getBytesNoCopy(), length);
    data->release();
    *out = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

uint32_t CorvaneLyxDPDisplay::checkStartConditions() {
    if (uint32_t status = LyxDP13Service::checkStartConditions()) return status;
    // A false from handleStart loses its cause here and becomes kQumbError; the reason, where one
    // is given, is in the log.
    return handleStart(dpDevice()) ? 0 : kQumbError;
}

bool CorvaneLyxDPDisplay::handleStart(QumbService* provider) {
    // Must be set before the property reads below, since copyDeviceData returns null without it.
    _embeddedDevice = qumb_cast<LyxDPDevice>(provider);
    if (!_embeddedDevice) return false;
    // Makes the next interrupt announce the panel; handleIRQ clears it.
    _sinkAnnouncePending = true;
    // The panel id, the brightness address and the display timing are required and end the start
    // when missing. The other properties are optional.
    if (!readDeviceProperty("lcd-panel-id", &_lcdPanelId)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "missing lcd-panel-id");
        return false;
    }
    QumbSerializer* tcon =
        QumbSerializer::create([this](QumbSerialize* s) { return LyxAVSerializeNumber(s, _tconInterruptCount); });
    if (!tcon) return false;
    setProperty("TCONErrorCount", tcon);
    tcon->release();
    if (!readDeviceProperty("dpcd-brightness-base-address", &_dpcdBrightnessBaseAddress)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "missing dpcd-brightness-base-address");
        return false;
    }
    uint32_t value = 0;
    // The limits are cut to 16 bits, and a missing one keeps the member's earlier value.
    if (readDeviceProperty("dpcd-brightness-minimum-value", &value)) _dpcdBrightnessMinimum = uint16_t(value);
    if (readDeviceProperty("dpcd-brightness-maximum-value", &value)) _dpcdBrightnessMaximum = uint16_t(value);
    // Cleared so that a missing endian property does not inherit the brightness maximum and read
    // as true.
    value = 0;
    readDeviceProperty("dpcd-brightness-big-endian", &value);
    _dpcdBrightnessBigEndian = value != 0;
    LyxExpert* expert = LyxExpert::sharedInstance();
    QumbDictionary* timing = expert && expert->timingTag() ? LyxExpert::getDisplayTiming() : nullptr;
    if (!timing) return false;
    readConfiguration(timing);
    // readConfiguration copies numbers out of the dictionary and keeps no pointer into it, so it
    // can be released here.
    timing->release();
    configureALPM();
    readDeviceProperty("virtual-temp-fmt", &_virtualTemperatureFormat);
    return true;
}

void CorvaneLyxDPDisplay::readConfiguration(QumbDictionary* timing) {
    if (QumbDictionary* video = child(timing, "vid-link-data")) readVideoLink(video, &_configuredVideoLinkData);
    // Has to follow readVideoLink, as it works on the timing that call fills in.
    LyxAVComputeTimingRates(_configuredVideoLinkData.timing);
    if (QumbDictionary* link = child(timing, "dp-link-data")) readLinkTraining(link, &_configuredLinkData);
}

void CorvaneLyxDPDisplay::configureALPM() {
    if (!_embeddedDevice->supportsALPM(kLyxDPScopeLink)) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "ALPM not supported.");
        return;
    }
    uint32_t value = 0;
    readDeviceProperty("alpm-enable", &value);
    // Just the property's first byte counts: the bytes 00 01 read as 0x100 and mean disabled.
    bool enable = (value & 0xff) != 0;
    uint8_t argument = 0;
    // The boot argument overrides the property in both directions. Disabling is sent to the device
    // too, not merely skipped, and a failure is logged without stopping the start.
    if (parse_boot_arg("alpm-enable", &argument, 1)) enable = argument != 0;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "%s ALPM.", enable ? "enabling" : "disabling");
    if (uint32_t status = _embeddedDevice->setALPMEnabled(enable))
        LYX_AV_LOG(log_, kLyxAVLogError, this, "warning: failed to %s ALPM: ret=0x%08x", enable ? "enable" : "disable",
                   status);
}

// Adds a check after the base class has filtered: there should be a timing element, and the first
// one should have a colour element. It logs what is missing and changes nothing.
void CorvaneLyxDPDisplay::copyFilteredVideoTimingElements() {
    LyxDP13Service::copyFilteredVideoTimingElements();
    QumbArray* timings = timingElements();
    LyxAVVideoTimingElement* timing = nullptr;
    for (uint32_t i = 0; timings && i < timings->getCount() && !timing; ++i)
        timing = qumb_cast<LyxAVVideoTimingElement>(timings->getObject(i));
    if (!timing) {
        QUMB_LOG(kQumbLogError, kSource,
                 timings ? "%s: Can't find valid timing element for display"
                         : "%s: Can't find valid timing elements for display",
                 "filterElements");
        return;
    }
    QumbArray* colors = timing->getColorModes();
    bool found = false;
    for (uint32_t i = 0; colors && i < colors->getCount() && !found; ++i)
        found = qumb_cast<LyxAVVideoColorElement>(colors->getObject(i)) != nullptr;
    if (!found)
        QUMB_LOG(kQumbLogError, kSource,
                 colors ? "%s: Can't find valid color element for display"
                        : "%s: Can't find valid color elements for display",
                 "filterElements");
}

void CorvaneLyxDPDisplay::enumerateElements() {
    // The elements come from the board's configuration instead of the panel's EDID: one colour,
    // and one timing that refers to it.
    edid_->reset(transmitterTransport_, false);
    LyxAVVideoColorElement* color =
        LyxAVVideoColorElement::withData(&_configuredVideoLinkData.color, 0, nullptr, nullptr, nullptr, nullptr);
    if (!color) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to allocate color element!");
        return;
    }
    addElement(color);
    LyxAVVideoTimingElement* timing = LyxAVVideoTimingElement::withTiming(_configuredVideoLinkData.timing, 0, 0);
    QumbArray* colors = timing ? QumbArray::create() : nullptr;
    if (!timing) LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to allocate timing element!");
    else if (!colors) LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to allocate color array");
    // colors exists only if timing does, so timing needs no check of its own here. If either
    // allocation failed, the colour element stays in the list without a timing.
    if (colors) {
        colors->addObject(color);
        timing->setColorModes(colors);
        addElement(timing);
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "added timing and color element for embedded display");
    }
    qumb_release(colors);
    qumb_release(timing);
    // Gives up the creation reference, here at the end because the colour is still being added to
    // the timing's list above.
    color->release();
}

bool CorvaneLyxDPDisplay::queryProviderSource(uint32_t type, uint32_t source) {
    // Source 0 is the only one this service answers for; updateLink refuses the others too.
    if (source != 0 || !_embeddedDevice) return false;
    return _embeddedDevice->isLinkActive(type);
}

uint32_t CorvaneLyxDPDisplay::updateLink(LyxAVLinkRecord* link, uint32_t source, uint32_t) {
    if (source != 0) return kQumbUnsupported;
    if (!link) return kQumbBadArgument;
    // Runs in the gate and tests the device there, so a service without one answers
    // kLyxAVStatusNoDevice.
    return gated(
        [&]() -> uint32_t { return _embeddedDevice ? _embeddedDevice->updateLink(link) : kLyxAVStatusNoDevice; });
}

uint32_t CorvaneLyxDPDisplay::setScreenVirtualTemperature(uint32_t value) {
    // Values of 22 bits or more than that are refused before the shifts below reduce them to one
    // byte.
    if (value >= 1u << 22) return kQumbBadArgument;
    if (_virtualTemperatureFormat == 2) {
        // Adding half the divisor rounds to the nearest step: 409600 gives (409600 + 8192) >> 14 =
        // 25, sent as 19 00 01.
        const uint8_t bytes[3] = {uint8_t((value + 8192) >> 14), 0x00, 0x01};
        return writeDPCD(kVirtualTemperature, bytes, 3);
    }
    if (_virtualTemperatureFormat == 1) {
        // Format 1 has steps twice as coarse: 409600 is 12.5 steps and rounds up to 13.
        const uint8_t byte = uint8_t((value + 16384) >> 15);
        return writeDPCD(kVirtualTemperature, &byte, 1);
    }
    return kQumbUnsupported;
}

uint32_t CorvaneLyxDPDisplay::passThrough8(uint32_t level) {
    // The host's level is a word: above the scale it would wrap the product.
    if (level > kMaxLevel) level = kMaxLevel;
    // The difference is kept to 16 bits, so the product below is at most 65535 * 65536 and fits in
    // 32 bits.
    uint32_t range = uint32_t(_dpcdBrightnessMaximum - _dpcdBrightnessMinimum) & 0xFFFF;
    // Maps 0-2047 onto minimum to maximum by way of a 16-bit fraction. With limits 100 and 1100,
    // level 1024 becomes 32784, adds 500 and gives 600; level 2047 becomes 65536 and lands exactly
    // on the maximum.
    uint32_t code = _dpcdBrightnessMinimum + ((range * ((level << 16) / kMaxLevel)) >> 16);
    uint8_t bytes[2] = {uint8_t(code), uint8_t(code >> 8)};
    // A code of 600 (0x0258) is sent as 02 58 here and as 58 02 otherwise.
    if (_dpcdBrightnessBigEndian) {
        bytes[0] = uint8_t(code >> 8);
        bytes[1] = uint8_t(code);
    }
    return writeDPCD(_dpcdBrightnessBaseAddress, bytes, 2);
}

void CorvaneLyxDPDisplay::handleIRQ() {
    if (_sinkAnnouncePending) {
        // The panel has no hot plug of its own: its first interrupt announces it.
        handleSinkCountChanged(0, 1);
        _sinkAnnouncePending = false;
    }
    uint8_t vector = 0;
    uint32_t status = readDPCD(kDeviceServiceIRQVector, &vector, 1);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "unable to read TCON_INT_STATUS, ret=0x%08x", status);
    if (status == 0 && (vector & kSinkSpecificIRQ)) {
        // Counted before the status register is read, so TCONErrorCount includes interrupts whose
        // details could not be fetched.
        ++_tconInterruptCount;
        uint8_t tcon = 0;
        status = readDPCD(kTconInterruptStatus, &tcon, 1);
        if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "unable to read TCON_INT_STATUS, ret=0x%08x", status);
        else LYX_AV_DEBUG(log_, kTraceIRQ, this, "Received TCON interrupt, DPCD_TCON_INT_STATUS=0x%08x", tcon);
    }
    // Nothing is written back to the interrupt vector in this handler, so its bits are not cleared
    // from here.
    LYX_AV_DEBUG(log_, kTraceIRQ, this, "ignoring (not acknowledging) IRQs");
}

// Ignores the caller's training data and trains with the link the board prescribes, adding the
// fast option to whatever options were passed. The result is 0 or the status of the last attempt.
uint32_t CorvaneLyxDPDisplay::trainLink(const LyxDPLinkTrainingData*, uint32_t options) {
    uint32_t status = 0;
    for (uint32_t attempt = 1; attempt <= kTrainAttempts; ++attempt) {
        status = LyxDP13Service::trainLink(&_configuredLinkData, options | kLyxDPTrainOptionFast);
        if (status == 0) return 0;
        LYX_AV_LOG(log_, kLyxAVLogError, this, "attempt=%d failed. ret=0x%08x", int(attempt), status);
        // A missing device or low power would not be cured by trying again, so these end the loop
        // early. Other errors are retried until the attempts run out and are then logged as
        // repeated.
        if (status == kNoDevice || status == kQumbLowPower || attempt == kTrainAttempts) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to train link after %d attempts with %s error 0x%08x",
                       int(attempt), attempt == kTrainAttempts ? "repeated" : "unrecoverable", status);
            break;
        }
    }
    return status;
}

uint32_t CorvaneLyxDPDisplay::handleCheckLink(bool* stable) {
    // Reports a stable link without reading the panel, so callers of this check get no cause to
    // retrain it.
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "link status check inhibited for internal display; returning good status");
    *stable = true;
    return 0;
}

namespace {

template <class T>
QumbService* create(QumbService* provider) {
    // The new object's reference is given up here when there is no provider or the attach fails,
    // and the caller then gets null. On success that reference is not released here.
    T* service = new T();
    QumbService* started = provider ? provider->attachClient(service, nullptr) : nullptr;
    if (!started) service->release();
    return started;
}

bool isEmbedded(QumbService* provider) {
    auto* device = qumb_cast<LyxDPDevice>(provider);
    // Location 1 marks the embedded panel; a provider that is not a DisplayPort device also gives
    // false.
    return device && device->getLocation() == 1;
}

}  // namespace

uint32_t CorvaneLyxDPDisplayProbe(QumbService* provider, void*) { return isEmbedded(provider) ? 100 : 0; }

uint32_t CorvaneLyxAgileDPDisplayProbe(QumbService* provider, void*) {
    if (!isEmbedded(provider)) return 0;
    // The plain cast is enough because isEmbedded has already checked the type.
    auto* device = static_cast<LyxDPDevice*>(provider);
    // ALPM is required here even when CDI alone is wanted, although evaluateSACEnable asks for it
    // on the eDP side only.
    if (!device->supportsALPM(kLyxDPScopeLink)) return 0;
    bool edp = false, cdi = false;
    // Reads the panel's registers during the probe, and a failed read gives up this match. Nothing
    // is kept from the result, so handleStart evaluates it again.
    if (!CorvaneLyxAgileDPDisplay::evaluateSACEnable(device, &edp, &cdi)) return 0;
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]SAC enable: DP=%u CDI=%u", unsigned(edp), unsigned(cdi));
    // Scores 10000 against 100 for the plain display, and 0 when neither clock can be adapted,
    // which leaves the panel to the plain service.
    return edp || cdi ? 10000 : 0;
}

QumbService* CorvaneLyxDPDisplayCreate(QumbService* provider, void*) { return create<CorvaneLyxDPDisplay>(provider); }
QumbService* CorvaneLyxAgileDPDisplayCreate(QumbService* provider, void*) {
    return create<CorvaneLyxAgileDPDisplay>(provider);
}
