/*
 * Matches HDMI protocol converters by OUI and drives their vendor registers over DPCD. A probe
 * scores the device, then start() goes through the 1.3 service, which calls back into
 * checkStartConditions() to fill caps_ and capH_. The conversion setters test those flags first
 * and then read, change and write back the shared control register, whose active bit goes on with
 * the first conversion and off with the last. The variants build on the generic class and replace
 * parts of it.
 */
#include "display/dp/service/lyx_dp_converter.h"

#include "display/dp/device/lyx_dp_device.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(CorvaneLyxDP2HDMI, LyxDP13Service)
QUMB_DEFINE_CLASS(CorvaneLyxMCDP2900, CorvaneLyxDP2HDMI)
QUMB_DEFINE_CLASS(CorvaneLyxPS186, CorvaneLyxDP2HDMI)

namespace {
constexpr uint32_t kCaps0 = 0x510, kCaps1 = 0x511, kControl = 0x520, kDepthTarget = 0x524, kScrambling = 0x52e;
constexpr uint8_t kActive = 0x80;
constexpr uint32_t kUnknownOUI = 0xffffff, kMCDP2900OUI = 0xad6000, kPS186OUI = 0xf81c00;

// A provider that is no LyxDPDevice yields the unknown OUI, which matches none of the probes, so
// they score it 0.
uint32_t converterOUI(QumbService* provider) {
    LyxDPDevice* d = qumb_cast<LyxDPDevice>(provider);
    return d ? d->getConverterOUI() : kUnknownOUI;
}
}  // namespace

uint32_t LyxDPConverterMatched(uint32_t score) {
    if (score) QUMB_LOG(kQumbLogNote, "LyxDPConverter", "[Qumb]matched %d", int(score));
    return score;
}

// Any known converter OUI scores 20000, including the two that have their own class; those classes
// score 21000 so that they rank above this one.
uint32_t CorvaneLyxDP2HDMIProbe(QumbService* provider, void*) {
    return LyxDPConverterMatched(converterOUI(provider) != kUnknownOUI ? 20000 : 0);
}
uint32_t CorvaneLyxMCDP2900Probe(QumbService* provider, void*) {
    return LyxDPConverterMatched(converterOUI(provider) == kMCDP2900OUI ? 21000 : 0);
}
uint32_t CorvaneLyxPS186Probe(QumbService* provider, void*) {
    return LyxDPConverterMatched(converterOUI(provider) == kPS186OUI ? 21000 : 0);
}

bool CorvaneLyxDP2HDMI::start(QumbService* provider) {
    return qumb_cast<LyxDPDevice>(provider) && LyxDP13Service::start(provider);
}

uint32_t CorvaneLyxDP2HDMI::checkStartConditions() {
    if (uint32_t status = LyxDP13Service::checkStartConditions()) return status;
    return readCapabilities();
}

// Each masked bit turns into a bool, so 0x28 in the first register sets kToYCbCr709 and kDepth. In
// the second, 0x05 sets kG and makes capH_ 2. Any read that fails also fails the start check.
uint32_t CorvaneLyxDP2HDMI::readCapabilities() {
    uint8_t c0 = 0, c1 = 0;
    uint32_t status = readDPCD(kCaps0, &c0, 1);
    if (status) return status;
    caps_[kFeatureA] = c0 & 0x02;
    caps_[kFeatureB] = c0 & 0x04;
    caps_[kToYCbCr709] = c0 & 0x08;
    caps_[kToYCbCr2020] = c0 & 0x10;
    caps_[kDepth] = c0 & 0x20;
    caps_[kF] = c0 & 0x80;
    status = readDPCD(kCaps1, &c1, 1);
    if (status) return status;
    caps_[kG] = c1 & 0x01;
    capH_ = (c1 >> 1) & 3;
    return 0;
}

// Features A and B: off writes 0 when only the active bit (and this one) remain.
uint32_t CorvaneLyxDP2HDMI::setFeature(Capability needed, uint8_t bit, bool enable) {
    if (!caps_[needed]) return kQumbUnsupported;
    uint8_t value = 0;
    uint32_t status = readDPCD(kControl, &value, 1);
    if (status) return status;
    // From 0x00, bit 0x02 gives 0x82. Turning it off again writes 0x00, while 0x86 becomes 0x84
    // because another conversion still needs the active bit.
    if (enable) value = uint8_t(value | bit | kActive);
    else value = (value == kActive || value == (kActive | bit)) ? 0 : uint8_t(value & ~bit);
    return writeDPCD(kControl, &value, 1);
}

// The conversion bits: off writes 0 when only the active bit remains.
uint32_t CorvaneLyxDP2HDMI::setConversionBit(uint8_t bit, bool enable) {
    uint8_t value = 0;
    uint32_t status = readDPCD(kControl, &value, 1);
    if (status) return status;
    if (enable) {
        value = uint8_t(value | bit | kActive);
    } else {
        value = uint8_t(value & ~bit);
        if (value == kActive) value = 0;
    }
    return writeDPCD(kControl, &value, 1);
}

// Colorimetry 1 uses control bit 0x08, and 6, 7 and 9 share 0x10, each with its own capability
// flag. Other values are refused, for disabling too, so a caller must pass the same colorimetry
// when it turns the conversion off.
uint32_t CorvaneLyxDP2HDMI::setConversionToYCbCr444(bool enable, uint32_t colorimetry) {
    if (colorimetry == 1 && caps_[kToYCbCr709]) return setConversionBit(0x08, enable);
    bool bt2020 = colorimetry == 6 || colorimetry == 7 || colorimetry == 9;
    if (bt2020 && caps_[kToYCbCr2020]) return setConversionBit(0x10, enable);
    return kQumbUnsupported;
}

uint32_t CorvaneLyxDP2HDMI::setColorDepthConversion(bool enable, uint32_t depthCode) {
    if (!caps_[kDepth]) return kQumbUnsupported;
    // Turning off ignores depthCode and leaves the target register as it was.
    if (!enable) return setConversionBit(0x20, false);
    if (depthCode > 4) return kQumbBadArgument;
    uint8_t code = uint8_t(depthCode);
    // The target depth is written before the enable bit, so conversion does not begin with an old
    // depth; if this write fails the bit stays unchanged.
    uint32_t status = writeDPCD(kDepthTarget, &code, 1);
    return status ? status : setConversionBit(0x20, true);
}

uint32_t CorvaneLyxDP2HDMI::setHDMIScramblingEnabled(bool on) {
    uint8_t value = 0;
    uint32_t status = readDPCD(kScrambling, &value, 1);
    if (status) return status;
    // Bit 7 is inverted: set means scrambling is off. Turning it on makes 0x81 into 0x01, and the
    // other bits are kept.
    value = uint8_t(on ? value & ~0x80 : value | 0x80);
    return writeDPCD(kScrambling, &value, 1);
}

uint32_t CorvaneLyxDP2HDMI::getHDMIScramblingEnabled(bool* out) {
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(kScrambling, &value, 1);
    if (status == 0) *out = !(value & 0x80);
    return status;
}

uint32_t CorvaneLyxMCDP2900::getHDMIScramblingEnabled(bool* out) {
    if (!out) return kQumbBadArgument;
    *out = false;
    return 0;
}

bool CorvaneLyxPS186::start(QumbService* provider) {
    if (!CorvaneLyxDP2HDMI::start(provider)) return false;
    QumbArray* workarounds = QumbArray::create();
    QumbString* name = QumbString::withCString("PS186VSIFLengthOverride");
    // The workaround is optional: if either object could not be created, the start still succeeds
    // without it.
    if (workarounds && name) {
        workarounds->addObject(name);
        enableWorkarounds(workarounds);
    }
    qumb_release(name);
    qumb_release(workarounds);
    return true;
}

uint32_t CorvaneLyxPS186::didStartLink(LyxAVLinkRecord* link, uint32_t source, uint32_t flags) {
    uint32_t status = CorvaneLyxDP2HDMI::didStartLink(link, source, flags);
    // The sync check is just for a video link that has started on source 0; anything else returns
    // the base class's status.
    if (status || source != 0 || !link || link->LinkType != kLyxAVLinkTypeVideo) return status;
    for (int read = 1; read <= 4; ++read) {
        // The sleep comes before each read, so the first look is 100 ms after the start and a good
        // link takes at least 400 ms to return. One read without bit 0 is enough to restart; a
        // failed register read returns its status without a restart.
        QumbSleepMilliseconds(100);
        uint8_t sinkStatus = 0;
        status = readDPCD(0x205, &sinkStatus, 1);
        if (status) return status;
        if (!(sinkStatus & 1)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "No video sync on read %d: restarting interfaces", read);
            restartInterfaces(3);
            return kQumbNotConnected;
        }
    }
    return 0;
}
