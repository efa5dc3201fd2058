// The device's start, DPCD access and capability cache.
#include "display/dp/device/lyx_dp_device.h"

#include <string.h>

#include "display/av/log/lyx_av_names.h"
#include "display/av/endpoint/lyx_av_ep_client.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/dp/endpoint/lyx_dp_ep_clients.h"
#include "display/dp/controller/lyx_dp_controller.h"
#include "display/dp/link/lyx_dp_event_log.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(LyxDPDevice, LyxAVDevice)

namespace {

constexpr uint32_t kTraceCaps = 1u << 0, kTraceStart = 1u << 3;
// An external sink stops at these four lanes; readLaneExtension can add up to four more for an
// embedded one.
constexpr uint32_t kMaxExternalLanes = 4;
constexpr uint32_t kMaxExtendedLanes = 4;
constexpr uint32_t kExtVersion = 0x470, kExtControl = 0x471, kExtMaxLaneCount = 0x328;

// Peak DSC throughput codes in megapixels per second.
uint32_t peakThroughput(uint32_t code) {
    if (code == 0) return 0;
    if (code == 15) return 170000000;
    if (code == 1) return 340000000;
    // From code 2 the rate rises by 50 per step, so code 2 is 400 and code 14 is 1000 megapixels
    // per second. Codes 0, 1 and 15 do not fit the formula and are handled before it. Callers pass
    // a 4-bit code.
    return (400 + 50 * (code - 2)) * 1000000u;
}

bool publishSerializer(QumbService* service, const char* key, std::function<bool(QumbSerialize*)> function) {
    QumbSerializer* serializer = QumbSerializer::create(std::move(function));
    if (!serializer) return false;
    service->setProperty(key, serializer);
    serializer->release();
    return true;
}

void setNumber(QumbService* service, const char* key, uint64_t value) {
    QumbNumber* number = QumbNumber::create(value);
    // A number that cannot be made is skipped without an error, and the property keeps any value
    // it had.
    if (!number) return;
    service->setProperty(key, number);
    number->release();
}

// The first byte is the lowest: 01 02 03 becomes 0x030201. A comparison against a constant such as
// kLyxDPMakerOUI must use this order.
uint32_t ouiNumber(const uint8_t* oui) { return oui[0] | oui[1] << 8 | oui[2] << 16; }
// Three FF bytes are the marker cacheCapabilities stores when an identifier cannot be read, so
// such a value is neither published nor compared.
bool ouiKnown(const uint8_t* oui) { return !(oui[0] == 0xff && oui[1] == 0xff && oui[2] == 0xff); }

}  // namespace

void LyxDPDevice::free() {
    qumb_release(sinkID_);
    qumb_release(branchID_);
    qumb_release(dpController_);
    LyxAVDevice::free();
}

LyxAVEventLog* LyxDPDevice::createEventLog() {
    return LyxDPEventLog::withName("VidraDevice", "device", kLyxDPLinkCommandMask);
}

bool LyxDPDevice::createEndpointClient() {
    return LyxAVCreateEPClient(this, new LyxDPDeviceEPClient(), "lyxdp-device-opux", "lyxav-device-ep", getUnit(),
                               &client_);
}

void LyxDPDevice::registerCallback(Callback callback) {
    const void* given = &callback;
    callback_ = std::move(callback);
    QUMB_DEBUG("lyx_dp_device", "[Qumb]registering callback %p saved as %p", given,
               static_cast<const void*>(&callback_));
}

// Read each time the host serializes them. A serializer that cannot be
// made is logged and fails the start.
bool LyxDPDevice::publishDynamicProperties() {
    auto made = [this](bool published, const char* what) {
        if (!published) LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create serializer for %s", what);
        return published;
    };
    // The query is passed as a member pointer and called when the property is serialized. If it
    // fails, the error status is serialized in place of a value.
    auto flag = [this, &made](const char* key, uint32_t (LyxDPDevice::*query)(bool*), const char* what) {
        return made(publishSerializer(this, key,
                                      [this, query](QumbSerialize* s) {
                                          bool on = false;
                                          uint32_t st = (this->*query)(&on);
                                          return st ? LyxAVSerializeError(s, st) : LyxAVSerializeBool(s, on);
                                      }),
                    what);
    };
    // Whether the property exists is decided from the cached sink capability, so cacheCapabilities
    // must have run before this method.
    if (supportsALPM(kLyxDPScopeSink) && !flag("ALPMEnabled", &LyxDPDevice::getALPMEnabled, "ALPM Enabled"))
        return false;
    if (!made(publishSerializer(this, "FECEnabled",
                                [this](QumbSerialize* s) {
                                    uint8_t fec = 0;
                                    // The state is read from the sink each time the property is
                                    // serialized, so serializing it costs an AUX transaction.
                                    uint32_t st = readDPCD(0x280, &fec, 1);
                                    return st ? LyxAVSerializeError(s, st) : LyxAVSerializeBool(s, fec & 1);
                                }),
              "FEC Enabled"))
        return false;
    if (!flag("DSCEnabled", &LyxDPDevice::isDSCEnabled, "DSC Enabled")) return false;
    if (!flag("HorizontalBlankingExpansionEnabled", &LyxDPDevice::isHorizontalBlankingExpansionEnabled,
              "Horizontal  Blanking Expansion Enabled"))
        return false;
    if (supportsASSR(kLyxDPScopeSink) && !flag("ASSREnabled", &LyxDPDevice::isASSREnabled, "ASSR Enabled"))
        return false;
    if (!made(publishSerializer(this, "UpdateMode",
                                [this](QumbSerialize* s) { return LyxAVSerializeBool(s, updateMode_); }),
              "Update Mode"))
        return false;
    if (!made(publishSerializer(this, "SinkCount",
                                [this](QumbSerialize* s) {
                                    uint32_t count = 0;
                                    uint32_t st = getSinkCount(&count);
                                    return st ? LyxAVSerializeError(s, st) : LyxAVSerializeNumber(s, count);
                                }),
              "Sink Count"))
        return false;
    QumbDictionary* link = qumb_cast<QumbDictionary>(copyProperty("Link"));
    // The link dictionary is copied and the copy extended, so entries already there are kept and
    // the published object is not changed while others may be reading it.
    QumbDictionary* updated = link ? QumbDictionary::create(link) : QumbDictionary::create();
    qumb_release(link);
    if (!updated) return false;
    // Failing to make this serializer is tolerated, unlike those above: the link dictionary is
    // then published without a training entry.
    if (QumbSerializer* training = QumbSerializer::create([this](QumbSerialize* s) {
            LyxDPLinkTrainingData data{};
            // The order of the tests matters: the controller is checked before it is called, and
            // the record is fetched only for an active video link. In any other case an empty
            // dictionary is serialized.
            bool running = dpController_ && dpController_->isLinkActive(this, kLyxAVLinkTypeVideo) &&
                           getCurrentTrainingData(&data) == 0;
            QumbDictionary* d = running ? LyxDPCopyLinkTrainingDataDictionary(data) : QumbDictionary::create();
            return QumbSerializer::serializeOwned(s, d);
        })) {
        updated->setObject("Training", training);
        training->release();
    }
    setProperty("Link", updated);
    updated->release();
    return true;
}

bool LyxDPDevice::handleStart(QumbService* provider) {
    // These are the intervals used when a sink names none; cacheCapabilities replaces them once it
    // has read the sink.
    crInterval_ = 100;
    eqInterval_ = 400;
    qumb_release(dpController_);
    // A provider that is not a DisplayPort controller fails the start here. Otherwise the
    // reference taken below lasts until free or the next start drops it.
    dpController_ = qumb_cast<LyxDPController>(provider);
    if (!dpController_) return false;
    dpController_->retain();
    LyxAVLogSetMask("VidraDevice", LyxAVLogGetMask("VidraDevice") | 0x10000);
    uint32_t value = 0;
    if (parse_boot_arg("dp_device_level", &value, sizeof value)) LyxAVLogSetLevel("DexanDevice", value);
    if (parse_boot_arg("dp_device_mask", &value, sizeof value)) LyxAVLogSetMask("DexanDevice", value);
    log_.load("VidraDevice");
    LYX_AV_DEBUG(log_, kTraceStart, this, "start: result=%d", 1);
    // Capabilities come first because both publishing calls read the cached fields. The conditions
    // are evaluated left to right, so a failed read publishes none of those properties.
    uint32_t status = cacheCapabilities();
    if (status || !getWorkloop() || !updateDeviceProperties() || !publishDynamicProperties()) return false;
    LYX_AV_DEBUG(log_, kTraceStart, this, "result=%d ret=0x%08x", 1, 0u);
    return true;
}

uint32_t LyxDPDevice::readDPCD(uint32_t address, void* buffer, uint32_t length, uint32_t retryBudgetMs) {
    if (!buffer) return kQumbBadArgument;
    // Each of the four access methods refuses a null buffer first, then answers kQumbNotReady when
    // no controller is attached, and passes this device along so the controller knows whose link
    // is meant.
    return dpController_ ? dpController_->readDPCD(this, address, buffer, length, retryBudgetMs) : kQumbNotReady;
}

uint32_t LyxDPDevice::writeDPCD(uint32_t address, const void* buffer, uint32_t length, uint32_t retryBudgetMs) {
    if (!buffer) return kQumbBadArgument;
    return dpController_ ? dpController_->writeDPCD(this, address, buffer, length, retryBudgetMs) : kQumbNotReady;
}

uint32_t LyxDPDevice::ddcRead(uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length) {
    if (!buffer) return kQumbBadArgument;
    return dpController_ ? dpController_->readI2C(this, address, offset, buffer, length) : kQumbNotReady;
}

uint32_t LyxDPDevice::ddcWrite(uint32_t address, uint32_t offset, const uint8_t* buffer, uint32_t length) {
    if (!buffer) return kQumbBadArgument;
    return dpController_ ? dpController_->writeI2C(this, address, offset, buffer, length) : kQumbNotReady;
}

uint32_t LyxDPDevice::getTransport(uint32_t location, uint32_t* flags) {
    // Location 2 is the far side of the sink, described by its first downstream port; any other
    // location reports the controller's transport. The flags are written for location 2 alone, so
    // callers must preset them.
    if (location != 2) return dpController_ ? dpController_->getTransport() : 0;
    const LyxDPDFPRecord& first = ports_[0];
    if (flags) *flags = (first.type == 2 && first.detailed && first.flags[0]) ? 1 : 0;
    return first.type;
}

uint32_t LyxDPDevice::setTransport(uint32_t location, uint32_t type) {
    if (location != 2) return kQumbUnsupported;
    // The new type overrides the cached record and lasts until updateDFPCapabilities next reads
    // the port and clears it.
    ports_[0].type = type;
    return 0;
}

LyxDPDFPRecord LyxDPDevice::getDownstreamPort(uint32_t index) const {
    // An index beyond the port count gets an empty record. updateDFPCapabilities fills in the
    // first port only, so later ones carry no detail from it.
    return index < portCount_ && index < 16 ? ports_[index] : LyxDPDFPRecord{};
}

uint32_t LyxDPDevice::getDisplayPortVersion(uint32_t word) const {
    switch (getDPCDRevision()) {
        case 0x10: return 0x10;
        case 0x11: return 0x11;
        case 0x12:
        // Revision 0x13 is reported as 0x12. Anything not listed reports 0x13, or 0x12 when word
        // is 0x84.
        case 0x13: return 0x12;
        default: return word == 0x84 ? 0x12 : 0x13;
    }
}

// Reads the sink and decodes it field by field into the members, so a failure part of the way
// through leaves the fields assigned so far in place. Callers must treat a nonzero status as an
// incomplete cache.
uint32_t LyxDPDevice::cacheCapabilities() {
    uint8_t caps[16];
    uint32_t status = readDPCD(0x000, caps, sizeof caps, kLyxDPFirstReadBudgetMs);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed DPCD read ret=%x", status);
        return status;
    }
    // The revision byte holds major and minor in its two nibbles, 0x14 being 1.4. A value below
    // 1.0 or a lane count of 0 means the answer cannot be used, and both report not ready rather
    // than a read error.
    if (caps[0] < 0x10) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "invalid DPCD_REV 0x%02x", caps[0]);
        return kLyxDPStatusNotReady;
    }
    if ((caps[2] & 0x1f) == 0) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "invalid MAX_LANE_COUNT 0x%02x", caps[2]);
        return kLyxDPStatusNotReady;
    }
    // Bit 7 says the sink has an extended capability block. It replaces all 16 bytes, revision
    // included, so this must happen before anything below is decoded.
    if (caps[14] & 0x80) {
        status = readDPCD(0x2200, caps, sizeof caps);
        if (status) return status;
    }
    major_ = caps[0] >> 4;
    minor_ = caps[0] & 0xf;
    uint32_t rev = caps[0];
    bool embedded = getLocation() == 1;
    // Embedded panels skip the search for downstream ports. For the others it has to run here,
    // because the handshake may set converter_, which opens the 1.4 branches further down.
    if (!embedded) {
        updateDFPCapabilities(caps);
        if (isBranchDevice() && ports_[0].type == 3) checkForConverterExtension();
    }
    // The lane count is assigned afresh on every pass and readLaneExtension adds to it later, so
    // caching again does not pile extra lanes onto an old total.
    maxLanes_ = caps[2] & 0x1f;
    if (maxLanes_ > kMaxExternalLanes) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this,
                   "warning: MAX_LANE_COUNT (%u) exceeds kDexanMaxExternalLanes; limiting to %u", maxLanes_,
                   kMaxExternalLanes);
        maxLanes_ = kMaxExternalLanes;
    }
    maxRate_ = caps[1];
    assr_ = embedded && (caps[13] & 1);
    // A 1.0 sink is taken to lack enhanced framing and its downspread bit is honoured; from 1.1 on
    // downspread is taken as given.
    if (rev == 0x10) {
        enhanced_ = false;
        downspread_ = caps[3] & 1;
    } else {
        enhanced_ = (caps[2] & 0x80) != 0;
        downspread_ = true;
    }
    if (rev >= 0x14 || converter_) {
        // The other three fields are set only when the capability bit is on and may be stale
        // otherwise, so hblankCapable_ must be tested before they are used.
        hblankCapable_ = (caps[8] & 0x08) != 0;
        if (hblankCapable_) {
            hblankBytes_ = (caps[8] & 0x10) != 0;
            hblankPerPort_ = (caps[8] & 0x20) != 0;
            // The size byte counts blocks of 32 less one: 0 means 32, 7 means 256 and 255 means
            // 8192.
            hblankSize_ = (uint32_t(caps[9]) + 1) * 32;
        }
    } else {
        hblankCapable_ = false;
    }
    if (rev < 0x12) {
        crInterval_ = 100;
        eqInterval_ = 400;
        fastTraining_ = rev == 0x11 && (caps[3] & 0x40);
        maxPattern_ = kLyxDPPatternTPS2;
    } else {
        uint32_t c = caps[14] & 0x7f;
        // Codes 1 to 4 mean 4 to 16 milliseconds, held here in microseconds, so code 2 gives 8000
        // for both phases. Code 0 and the codes above 4 fall back to 100 and 400.
        crInterval_ = (c >= 1 && c <= 4) ? c * 4000 : 100;
        eqInterval_ = (c >= 1 && c <= 4) ? c * 4000 : 400;
        fastTraining_ = (caps[3] & 0x40) != 0;
        // The pattern 4 bit counts only from revision 1.4; failing that, bit 6 of the lane-count
        // byte selects pattern 3, and pattern 2 is the floor.
        if (rev >= 0x14 && (caps[3] & 0x80)) maxPattern_ = kLyxDPPatternTPS4;
        else maxPattern_ = (caps[2] & 0x40) ? kLyxDPPatternTPS3 : kLyxDPPatternTPS2;
    }
    // A failed identifier read does not fail the caching; it leaves the FF marker that ouiKnown
    // tests for.
    if (readOUI(0, sinkOUI_)) memset(sinkOUI_, 0xff, 3);
    if (readOUI(1, branchOUI_)) memset(branchOUI_, 0xff, 3);
    // The old strings are released before the reads overwrite the pointers, or each new pass would
    // leak a pair. On failure the pointer is set to null, which the code that publishes or copies
    // the names checks.
    qumb_release(sinkID_);
    qumb_release(branchID_);
    if (readDeviceID(0, &sinkID_)) sinkID_ = nullptr;
    if (readDeviceID(1, &branchID_)) branchID_ = nullptr;
    status = readDSCCapabilities();
    if (status) return status;
    uint8_t fec = 0;
    status = readDPCD(0x090, &fec, 1);
    // The flag is assigned before the status is returned, so a failed read leaves error correction
    // off and not at its earlier value.
    fec_ = status == 0 && (fec & 1);
    if (status) return status;
    // The extension registers are read only on an embedded sink whose identifier matches, so the
    // identifier has to be read above this point.
    if (embedded && ouiKnown(sinkOUI_) && ouiNumber(sinkOUI_) == kLyxDPMakerOUI) {
        status = readLaneExtension();
        if (status) return status;
    }
    if (embedded && getDPCDRevision() >= 0x13) {
        uint8_t alpm = 0;
        // Failing to read the capability is tolerated, but once the sink claims it, failing to
        // read its configuration fails the whole pass.
        if (readDPCD(0x02e, &alpm, 1) == 0) {
            alpmCapable_ = alpm & 1;
            if (alpmCapable_) {
                uint8_t config = 0;
                status = readDPCD(0x116, &config, 1);
                if (status) return status;
                alpmEnabled_ = config & 1;
            }
        }
    }
    if (getDPCDRevision() >= 0x14 || converter_) {
        uint8_t features = 0;
        status = readDPCD(0x2210, &features, 1);
        // The flag changes only on a good read, yet a failed one is returned and so fails
        // handleStart as well.
        if (status == 0) vscColorimetry_ = (features & 0x08) != 0;
        return status;
    }
    return 0;
}

// The maker's extension of an embedded sink: lanes 4 to 7 behind their
// own registers, on once the sink says it has the control.
uint32_t LyxDPDevice::readLaneExtension() {
    uint8_t ext[3];
    uint32_t status = readDPCD(kExtVersion, ext, sizeof ext);
    if (status) return status;
    // The word packs the version in its low byte and the two capability bits at 8 and 9. Version
    // 0x29 with both bits set gives 0x329.
    klx_ = uint16_t((klx_ & 0xff00) | ext[0]);
    // Each bit is taken only from the version that defines it, 0x28 for the first and 0x29 for the
    // second; with an older version it keeps its previous value.
    if (ext[0] >= 0x28) klx_ = uint16_t((klx_ & ~0x100u) | (ext[1] & 1u) << 8);
    if (ext[0] >= 0x29) klx_ = uint16_t((klx_ & ~0x200u) | (ext[2] & 1u) << 9);
    LYX_AV_DEBUG(log_, kTraceCaps, this, "KLX-DP ver %02xh; elc=%u qlt=%u", ext[0], (klx_ >> 8) & 1u, (klx_ >> 9) & 1u);
    if (!extendedLaneCountControl()) return 0;
    LYX_AV_DEBUG(log_, kTraceCaps, this, "enabling extended lane count control");
    // The control byte is written back with one bit added, so the other bits go back as they were
    // read. The write comes before the extended lane count is read.
    uint8_t control = uint8_t(ext[1] | 0x02);
    status = writeDPCD(kExtControl, &control, 1);
    if (status) return status;
    uint8_t extended = 0;
    status = readDPCD(kExtMaxLaneCount, &extended, 1);
    if (status) return status;
    uint32_t lanes = extended;
    if (lanes > kMaxExtendedLanes) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this,
                   "warning: MAX_LANE_COUNT_EXT (%u) exceeds kKLXDPMaxExtendedLanes; limiting to %u", lanes,
                   kMaxExtendedLanes);
        lanes = kMaxExtendedLanes;
    }
    // The extra lanes add to the standard count already cached, so a sink with 4 and 4 ends at 8.
    // This method relies on cacheCapabilities having set maxLanes_ first.
    maxLanes_ += lanes;
    return 0;
}

uint32_t LyxDPDevice::readDSCCapabilities() {
    // The record is cleared before the read, so every early exit leaves version 0, which
    // supportsDSC takes as no compression.
    dsc_ = {};
    uint8_t d[16];
    uint32_t status = readDPCD(0x060, d, sizeof d);
    // A read error and a sink without compression both leave here; the second returns 0, so it
    // does not fail the caching.
    if (status || !(d[0] & 1)) return status;
    if (d[1] == 0) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this,
                   "warning: DSC_SUPPORT=1 but DSC_VERSION=0; assuming DSC not supported.");
        return 0;
    }
    // The width counts units of 320 pixels and the product must fit 16 bits: 204 gives 65280,
    // while 205 would give 65600. The lower bound of 8 is 2560 pixels.
    uint32_t width = d[0xc];
    if (width < 8) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this,
                   "warning: DSC_MAX_SLICE_WIDTH=%u below minimum allowed, promoting to 8", width);
        width = 8;
    } else if (width >= 205) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this,
                   "warning: DSC_MAX_SLICE_WIDTH=%u above maximum allowed, clamping to (UINT16_MAX / 320)", width);
        width = 204;
    }
    // The sink puts the major version in the low nibble. The swap makes 0x21 into 0x12, so
    // versions compare in their natural order.
    dsc_.version = uint8_t((d[1] & 0xf) << 4 | d[1] >> 4);
    // The feature word has its own bit layout and is not a copy of the registers: bit 2 of byte 9
    // becomes bit 6, while its bit 3 becomes bit 4. Code that tests features must use these
    // positions.
    uint16_t f = 0;
    if (d[6] & 1) f |= 1u << 1;
    if (d[9] & 0x01) f |= 1u << 2;
    if (d[9] & 0x02) f |= 1u << 3;
    if (d[9] & 0x08) f |= 1u << 4;
    if (d[9] & 0x10) f |= 1u << 5;
    if (d[9] & 0x04) f |= 1u << 6;
    if (d[10] & 0x02) f |= 1u << 9;
    if (d[10] & 0x04) f |= 1u << 10;
    if (d[10] & 0x08) f |= 1u << 11;
    dsc_.features = f;
    // Codes 9-15 are reserved: an unknown depth is kept as none.
    uint32_t depth = d[5] & 0xf;
    // Codes 0 to 7 mean 9 to 16 bits, and code 8 drops back to 8 bits.
    dsc_.lineBufferDepth = uint8_t(depth <= 7 ? depth + 9 : depth == 8 ? 8 : 0);
    uint32_t increment = d[0xf] & 7;
    // The increment is kept in sixteenths of a bit per pixel: code 0 gives 1, code 4 gives 16, a
    // whole bit, and higher codes give 0.
    dsc_.bppIncrement = uint8_t(increment <= 4 ? 1u << increment : 0);
    dsc_.maxSliceWidth = uint16_t(width * 320);
    // Register bit 2 has no slice count, so the table skips it and the mask comes out dense. A
    // register value of 0x0B, bits 0, 1 and 3, becomes 0x07 for 1, 2 and 4 slices.
    static constexpr uint8_t kSlices1Bits[] = {0, 1, 3, 4, 5, 6, 7};  // 1, 2, 4, 6, 8, 10, 12 slices
    uint16_t slices = 0;
    for (uint32_t i = 0; i < sizeof kSlices1Bits; ++i)
        if (d[4] & (1u << kSlices1Bits[i])) slices |= uint16_t(1u << i);
    for (uint32_t i = 0; i < 3; ++i)
        if (d[0xd] & (1u << i)) slices |= uint16_t(1u << (7 + i));  // 16, 20, 24 slices
    dsc_.sliceCountMask = slices;
    static constexpr uint32_t kBlockKiB[] = {1, 4, 16, 64};
    // The size byte counts blocks less one: a size of 3 with 4 KiB blocks is 16 KiB, or 131072
    // bits. The largest case, 256 blocks of 64 KiB, still fits 32 bits.
    dsc_.rcBufferBits = (uint32_t(d[3]) + 1) * kBlockKiB[d[2] & 3] * 1024 * 8;
    dsc_.peakThroughput0 = peakThroughput(d[0xb] & 0xf);
    dsc_.peakThroughput1 = peakThroughput(d[0xb] >> 4);
    return 0;
}

void LyxDPDevice::updateDFPCapabilities(const uint8_t* caps) {
    // The results are cleared first, so a sink without ports, or one whose port read fails,
    // publishes zeros and not the values of an earlier pass.
    dfpMaxClock_ = 0;
    dfpMaxDepth_ = 0;
    dfpConversion_ = dfpPass422_ = dfpPass420_ = dfpTo422_ = dfpTo420_ = false;
    if (!(caps[5] & 1)) {
        portCount_ = 0;
    } else {
        portCount_ = caps[7] & 0xf;
        // A sink that says it has a port but counts none is treated as having one, so the read
        // below is never of length 0.
        if (portCount_ == 0) portCount_ = 1;
        // Detailed ports take 4 bytes and plain ones 1. The count comes from 4 bits, so at most 15
        // * 4 = 60 bytes are read into the 64.
        uint32_t perPort = (caps[5] & 0x10) ? 4 : 1;
        uint8_t dfp[64] = {};
        if (readDPCD(0x080, dfp, portCount_ * perPort) == 0) {
            ports_[0] = {};
            static constexpr uint32_t kPresentTypes[] = {0, 1, 3, 5};
            uint32_t presentType = kPresentTypes[(caps[5] >> 1) & 3];
            bool detailed = caps[0] >= 0x11 && (caps[5] & 0x10);
            LyxDPDFPRecord& port = ports_[0];
            uint32_t code = detailed || caps[0] >= 0x11 ? dfp[0] & 7 : 0;
            uint32_t clock = 0;
            bool usesDetail = false;
            // Revision 1.0 has no per-port type code, so the type comes from the two type bits of
            // the presence byte. Codes 0 and 7 use those bits too, except that a detailed port
            // gets type 0.
            if (caps[0] < 0x11 || code == 0 || code == 7) {
                port.type = (caps[0] >= 0x11 && detailed) ? 0 : presentType;
            } else if (code == 1) {
                port.type = 1;
                clock = dfp[1] * 8u;
                usesDetail = true;
            } else if (code == 2 || code == 3 || code == 5) {
                port.type = code == 2 ? 2 : 3;
                // The clock byte counts steps of 2.5 MHz. Multiplying before dividing keeps the
                // half: 66 gives 1650 / 10 = 165 MHz.
                clock = dfp[1] * 25u / 10u;
                usesDetail = true;
            } else {
                port.type = 5;
            }
            // Without the detailed format each port has one byte, so bytes 1 to 3 would belong to
            // other ports. The clock, depth and flags are therefore kept only when both conditions
            // hold.
            if (usesDetail && detailed) {
                port.detailed = 1;
                port.maxClockMHz = clock;
                port.maxBPCCode = dfp[2] & 3;
                if (code == 2) {
                    port.flags[0] = (dfp[3] >> 1) & 1;
                    port.flags[1] = (dfp[3] >> 2) & 1;
                } else if (code == 3) {
                    // Bits 1 to 4 are pass-through of 4:2:2 and 4:2:0, then conversion to each.
                    // Code 5 shares port type 3 but does not get these flags.
                    for (uint32_t i = 0; i < 4; ++i) port.flags[i] = (dfp[3] >> (i + 1)) & 1;
                    dfpPass422_ = port.flags[0];
                    dfpPass420_ = port.flags[1];
                    dfpTo422_ = port.flags[2];
                    dfpTo420_ = port.flags[3];
                }
                dfpMaxClock_ = clock * 1000000u;
                // This is the 2-bit depth code as the port gives it, not a number of bits.
                dfpMaxDepth_ = port.maxBPCCode;
            }
            if (caps[0] >= 0x11 && detailed)
                LYX_AV_DEBUG(log_, kTraceCaps, this, "DFP Capabilities [%d]: 0x%02X 0x%02X 0x%02X 0x%02X", 0, dfp[0],
                             dfp[1], dfp[2], dfp[3]);
            else if (caps[0] >= 0x11) LYX_AV_DEBUG(log_, kTraceCaps, this, "DFP Capabilities [%d]: 0x%02X", 0, dfp[0]);
        }
    }
    dfpConversion_ = dfpTo422_ || dfpTo420_;
    LYX_AV_DEBUG(log_, kTraceCaps, this,
                 "DFP: count=%d, supportsConversion = %d, YCbCr422 = %d, YCbCr420 = %d, YCbCr444->YCbCr422 = %d, "
                 "YCbCr444->YCbCr420 = %d, maxClockRate = %ul, maxColorDepth = %d",
                 int(portCount_), int(dfpConversion_), int(dfpPass422_), int(dfpPass420_), int(dfpTo422_),
                 int(dfpTo420_), unsigned(dfpMaxClock_), int(dfpMaxDepth_));
    setNumber(this, "DFPPortCount", portCount_);
    setProperty("DFPSupportsColorFormatConversion", QumbBoolValue(dfpConversion_));
    setProperty("DFPSupportsPassThroughYCbCr422", QumbBoolValue(dfpPass422_));
    setProperty("DFPSupportsConversionToYCbCr422", QumbBoolValue(dfpTo422_));
    setProperty("DFPSupportsPassThroughYCbCr420", QumbBoolValue(dfpPass420_));
    setProperty("DFPSupportsConversionToYCbCr420", QumbBoolValue(dfpTo420_));
    setNumber(this, "DFPMaxClockRate", dfpMaxClock_);
    setNumber(this, "DFPMaxColorDepth", dfpMaxDepth_);
}

// Only a dictionary, string or array that cannot be made returns false; properties set before that
// point stay published. It runs again after a recache, so each set replaces the older value.
bool LyxDPDevice::updateDeviceProperties() {
    QumbDictionary* revision = QumbDictionary::create();
    if (!revision) return false;
    LyxAVDictionarySetNumber(revision, "Major", major_);
    LyxAVDictionarySetNumber(revision, "Minor", minor_);
    setProperty("Revision", revision);
    revision->release();
    QumbString* type = QumbString::withCString(isBranchDevice() == 1 ? "Branch" : "Sink");
    if (!type) return false;
    setProperty("Type", type);
    type->release();
    if (ouiKnown(sinkOUI_)) setNumber(this, "SinkIEEEOUI", ouiNumber(sinkOUI_));
    if (ouiKnown(branchOUI_)) setNumber(this, "BranchIEEEOUI", ouiNumber(branchOUI_));
    if (sinkID_) setProperty("SinkDeviceID", sinkID_);
    if (branchID_) setProperty("BranchDeviceID", branchID_);
    setProperty("SupportsALPM", QumbBoolValue(supportsALPM(kLyxDPScopeSink)));
    setProperty("SupportsASSR", QumbBoolValue(supportsASSR(kLyxDPScopeSink)));
    setProperty("SupportsDSC", QumbBoolValue(supportsDSC(kLyxDPScopeSink)));
    setProperty("SupportsFEC", QumbBoolValue(supportsFEC(kLyxDPScopeSink)));
    setProperty("SupportsHorizontalBlankingExpansion", QumbBoolValue(hblankCapable_));
    // All the values here use the sink scope: they describe what the sink can do, not what the
    // link with this transmitter would reach.
    setNumber(this, "MaxLaneCount", getMaxLaneCount(kLyxDPScopeSink));
    setNumber(this, "MaxLinkRate", getMaxLinkRate(kLyxDPScopeSink));
    setNumber(this, "MaxLinkTrainingPattern", getMaxLinkTrainingPattern(kLyxDPScopeSink));
    setProperty("SupportsEnhancedMode", QumbBoolValue(supportsEnhancedMode(kLyxDPScopeSink)));
    setProperty("SupportsDownspread", QumbBoolValue(supportsDownspread(kLyxDPScopeSink)));
    setProperty("SupportsFastLinkTraining", QumbBoolValue(fastTraining_));
    setNumber(this, "DownstreamPortCount", portCount_);
    if (portCount_) {
        QumbArray* types = QumbArray::create();
        if (!types) return false;
        for (uint32_t i = 0; i < portCount_ && i < 16; ++i) types->addObject(LyxAVTransportString(ports_[i].type));
        setProperty("DownstreamPortTypes", types);
        types->release();
    }
    setProperty("Updated", QumbBoolValue(false));
    return true;
}

uint32_t LyxDPDevice::getMinLaneCount(uint32_t scope) {
    uint32_t sink = 1;
    if (scope == kLyxDPScopeSink) return sink;
    uint32_t tx = dpController_ ? dpController_->getMinLaneCount() : 0;
    // For a minimum, the link scope takes the larger of the two ends. Without a controller the
    // transmitter side counts as 0, so the link minimum is then the sink's.
    return scope == kLyxDPScopeTransmitter ? tx : (tx > sink ? tx : sink);
}

uint32_t LyxDPDevice::getMaxLaneCount(uint32_t scope) {
    uint32_t sink = maxLanes_ < kLyxDPMaxLanes ? maxLanes_ : kLyxDPMaxLanes;
    if (scope == kLyxDPScopeSink) return sink;
    uint32_t tx = dpController_ ? dpController_->getMaxLaneCount() : 0;
    // For a maximum, the link scope takes the smaller end: a 4-lane sink on a 2-lane transmitter
    // gives 2. With no controller the result is 0, which leaves no usable lane count.
    return scope == kLyxDPScopeTransmitter ? tx : (tx < sink ? tx : sink);
}

uint32_t LyxDPDevice::getMinLinkRate(uint32_t scope) {
    uint32_t sink = kLyxDPRateRBR;
    if (scope == kLyxDPScopeSink) return sink;
    uint32_t tx = dpController_ ? dpController_->getMinLinkRate() : 0;
    return scope == kLyxDPScopeTransmitter ? tx : (tx > sink ? tx : sink);
}

uint32_t LyxDPDevice::getMaxLinkRate(uint32_t scope) {
    uint32_t sink = maxRate_;
    if (scope == kLyxDPScopeSink) return sink;
    uint32_t tx = dpController_ ? dpController_->getMaxLinkRate() : 0;
    return scope == kLyxDPScopeTransmitter ? tx : uint8_t(tx < sink ? tx : sink);
}

uint32_t LyxDPDevice::getMaxLinkTrainingPattern(uint32_t scope) {
    uint32_t sink = maxPattern_;
    if (scope == kLyxDPScopeSink) return sink;
    uint32_t tx = dpController_ ? dpController_->getMaxLinkTrainingPattern() : 0;
    return scope == kLyxDPScopeTransmitter ? tx : (int32_t(tx) < int32_t(sink) ? tx : sink);
}

// Each use defines a query that follows the same scopes: sink alone, transmitter alone, or both
// for the link. The controller must have a method of the same name, and a missing controller
// counts as not supporting the feature.
#define LYX_DP_SCOPED_FLAG(name, sinkValue)                         \
    bool LyxDPDevice::name(uint32_t scope) {                        \
        bool sink = (sinkValue);                                    \
        if (scope == kLyxDPScopeSink) return sink;                  \
        bool tx = dpController_ && dpController_->name();           \
        return scope == kLyxDPScopeTransmitter ? tx : (tx && sink); \
    }
LYX_DP_SCOPED_FLAG(supportsALPM, alpmCapable_)
LYX_DP_SCOPED_FLAG(supportsASSR, assr_)
LYX_DP_SCOPED_FLAG(supportsFEC, fec_)
LYX_DP_SCOPED_FLAG(supportsDownspread, downspread_)
LYX_DP_SCOPED_FLAG(supportsEnhancedMode, enhanced_)
LYX_DP_SCOPED_FLAG(supportsVSCColorimetry, vscColorimetry_)
#undef LYX_DP_SCOPED_FLAG

bool LyxDPDevice::supportsDSC(uint32_t scope) {
    bool sink = dsc_.version != 0;
    if (scope == kLyxDPScopeSink) return sink;
    bool tx = dpController_ && dpController_->supportsDSC();
    return scope == kLyxDPScopeTransmitter ? tx : (tx && sink);
}

bool LyxDPDevice::supportsLaneCount(uint32_t count) {
    if (count < getMinLaneCount(kLyxDPScopeLink) || count > getMaxLaneCount(kLyxDPScopeLink)) return false;
    // Three lanes need the sink's extended control here, and the controller must agree too. The
    // base controller refuses 3, so only an override can let it through.
    if (count == 3 && !extendedLaneCountControl()) return false;
    return dpController_ && dpController_->supportsLaneCount(count);
}

bool LyxDPDevice::supportsLinkRate(uint32_t rate) {
    // An embedded sink may ask for a rate outside the standard set, but the base controller still
    // requires a standard one. The lower bound is left to the controller.
    if (getLocation() != 1 && !LyxDPIsStandardLinkRate(rate)) return false;
    if (rate > getMaxLinkRate(kLyxDPScopeSink)) return false;
    return dpController_ && dpController_->supportsLinkRate(rate);
}

void LyxDPDevice::signalInactiveSinkDetected() {
    if (dpController_) dpController_->signalInactiveSinkDetected(this);
}

uint32_t LyxDPDevice::getDefaultTrainingData(uint32_t tag, LyxDPLinkTrainingData* record) {
    return dpController_ ? dpController_->getDefaultTrainingData(this, tag, record) : kQumbNotReady;
}

uint32_t LyxDPDevice::getCurrentTrainingData(LyxDPLinkTrainingData* record) {
    if (!record) return kQumbBadArgument;
    return dpController_ ? dpController_->getCurrentTrainingData(this, record) : kQumbNotReady;
}

void LyxDPDevice::logTrainingEvent(uint32_t status, const LyxDPLinkTrainingData* record) {
    // One training result goes into two logs, the device's own and the controller's. The device's
    // entry is skipped if its log is of another class.
    if (LyxDPEventLog* log = qumb_cast<LyxDPEventLog>(eventLog()))
        log->logTrainingCommand(status, kLyxDPCommandTrainLink, record);
    if (dpController_) dpController_->logTrainingEvent(status, kLyxDPCommandTrainLink, record);
}

uint32_t LyxDPDevice::setUpdateMode(bool on) {
    // Power is raised before update mode is left but, on the way in, only after the change has
    // succeeded. Both calls happen even if the mode was already as asked.
    if (!on) setPower(1);
    uint32_t status = gated([&]() -> uint32_t {
        // A repeated request ends here, so the notification is posted and the service registered
        // again only on a real change.
        if (updateMode_ == on) return 0;
        updateMode_ = on;
        post(on ? 0xe0115104u : 0xe0115105u, 0);
        if (!on) registerService(1);
        return 0;
    });
    if (status == 0 && on) setPower(1);
    return status;
}

void LyxDPDevice::setUpdated(uint64_t value) { setNumber(this, "Updated", value); }

void LyxDPDevice::getBranchIdentity(char name[7], uint8_t oui[3]) {
    memset(name, 0, 7);
    // At most 6 characters are copied into 7 zeroed bytes, so the name is always terminated. The
    // identifier may be the FF marker if it was never read.
    if (branchID_) strncpy(name, branchID_->getCStringNoCopy(), 6);
    memcpy(oui, branchOUI_, 3);
}

void LyxDPDevice::invalidateCapabilities() {
    capabilitiesStale_ = true;
    QumbArray* clients = copyRelatives(kQumbServiceChildren);
    for (uint32_t i = 0; clients && i < clients->getCount(); ++i) {
        QumbService* client = qumb_cast<QumbService>(clients->getObject(i));
        // Children are terminated because they were built on the old capabilities; the endpoint
        // client is spared. The cache itself is not refreshed until recacheCapabilitiesIfNeeded
        // runs.
        if (client && !qumb_cast<LyxAVEPClient>(client)) client->terminate();
    }
    qumb_release(clients);
}

uint32_t LyxDPDevice::recacheCapabilitiesIfNeeded() {
    if (!capabilitiesStale_) return 0;
    uint32_t status = cacheCapabilities();
    if (status == 0) updateDeviceProperties();
    registerService(1);
    // The mark is cleared whatever the outcome, so after a failure there is no further attempt
    // until invalidateCapabilities sets it again; the status is the caller's only sign of it.
    capabilitiesStale_ = false;
    return status;
}

void LyxDPDevice::checkForConverterExtension() {
    if (getDPCDRevision() < 0x12) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "handshake not allowed for DPCD rev %08x", getDPCDRevision());
        return;
    }
    QumbObject* probed = copyProperty("CorvaneDP2HDMIDeviceFinishedProbing");
    if (probed) {
        probed->release();
        return;
    }
    // The mark is set before the first write, so a handshake that fails is not repeated on a
    // recache while the property remains, and a converter found once stays recorded in converter_.
    setProperty("CorvaneDP2HDMIDeviceFinishedProbing", QumbTrueValue());
    uint32_t status = writeDPCD(0x300, kLyxDPConverterQuery, sizeof kLyxDPConverterQuery);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x writing handshake query", status);
        return;
    }
    // The answer is read 100 ms after the query, and the calling thread is blocked for that time.
    QumbSleepMilliseconds(100);
    uint8_t answer[16], oui[3];
    status = readDPCD(0x310, answer, sizeof answer);
    // The answer is looked for in two places. At 0x310 it comes with the identifier at 0x500;
    // otherwise 0x300 is read back, with the identifier in bytes 12 to 14. If neither matches, the
    // method returns without an error, as for an ordinary adapter.
    if (status == 0 && memcmp(answer, kLyxDPConverterAnswer, sizeof kLyxDPConverterAnswer) == 0) {
        status = readDPCD(0x500, oui, sizeof oui);
    } else if (status == 0) {
        status = readDPCD(0x300, answer, sizeof answer);
        if (status == 0 && memcmp(answer, kLyxDPConverterAnswer, sizeof kLyxDPConverterAnswer) != 0) return;
        memcpy(oui, answer + 12, 3);
    }
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x reading handshake response", status);
        return;
    }
    LYX_AV_DEBUG(log_, kTraceStart, this, "handshake successful");
    converterOUI_ = ouiNumber(oui);
    // From here cacheCapabilities reads the blanking fields and the extended feature byte even if
    // the revision is below 1.4.
    converter_ = true;
    setNumber(this, "CorvaneDP2HDMIDeviceOUI", converterOUI_);
}
