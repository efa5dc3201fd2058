/*
 * Brings up the transmitter end of a DisplayPort link, publishes its capabilities and supplies the
 * rules that do not depend on the hardware. Starting sets the log levels from boot arguments, runs
 * the superclass and then publishes properties, calling stop if either of the last two fails.
 * Published serializers hold this object and call its virtual getters when they run, so they
 * report the value of that moment. The policy methods end in virtual hardware calls: drive
 * settings are clamped and passed to applyDriveSettings, and a lane or quality-pattern request
 * goes through the matching setter, so a subclass overrides the hardware step and keeps the rules.
 */
#include "display/dp/controller/lyx_dp_controller.h"

#include <string.h>

#include "display/av/endpoint/lyx_av_ep_client.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/endpoint/lyx_dp_ep_clients.h"
#include "display/dp/link/lyx_dp_event_log.h"
#include "display/dp/link/lyx_dp_stream.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/boot_args.h"

QUMB_DEFINE_CLASS(LyxDPController, LyxAVController)

namespace {

const char* const kDPClassKeys[] = {"VidraCECService",     "VidraControlInterface", "VidraVideoInterface",
                                    "VidraAudioInterface", "VidraInterface",        "VidraService",
                                    "VidraDevice",         "VidraController"};

// False when the serializer could not be made (nothing is published).
bool publish(QumbService* service, const char* key, std::function<bool(QumbSerialize*)> function) {
    QumbSerializer* serializer = QumbSerializer::create(std::move(function));
    if (!serializer) return false;
    service->setProperty(key, serializer);
    // The reference from create is given up once the property is set, so this function holds none
    // on either way out.
    serializer->release();
    return true;
}

}  // namespace

LyxAVEventLog* LyxDPController::createEventLog() {
    return LyxDPEventLog::withName("VidraController", "controller", kLyxDPLinkCommandMask);
}

bool LyxDPController::createEndpointClient() {
    return LyxAVCreateEPClient(this, new LyxDPControllerEPClient(), "lyxdp-controller-opux", "lyxav-controller-ep",
                               getUnit(), &client_);
}

bool LyxDPController::start(QumbService* provider) {
    // The bit is added to the mask already in force, so other trace bits chosen earlier stay on.
    LyxAVLogSetMask("VidraController", LyxAVLogGetMask("VidraController") | 0x10000);
    uint32_t value = 0;
    // Each argument is applied only if it was given, so an absent one leaves the level or mask as
    // it was and never applies a value left over from the argument before.
    if (parse_boot_arg("dp_log_level", &value, sizeof value))
        for (const char* key : kDPClassKeys) LyxAVLogSetLevel(key, value);
    if (parse_boot_arg("dp_controller_level", &value, sizeof value)) LyxAVLogSetLevel("DexanController", value);
    if (parse_boot_arg("dp_controller_mask", &value, sizeof value)) LyxAVLogSetMask("DexanController", value);
    if (!LyxAVController::start(provider)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "super::start() failed");
        stop(provider);
        return false;
    }
    if (!publishProperties()) {
        stop(provider);
        return false;
    }
    return true;
}

// Each dynamic property a serializer; one that cannot be made is logged
// and fails the start (the later ones are still published).
bool LyxDPController::publishProperties() {
    setProperty("SupportsFEC", QumbBoolValue(supportsFEC()));
    bool ok = true;
    auto check = [&](bool published, const char* what) {
        if (published) return;
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create serializer for %s", what);
        ok = false;
    };
    // Support for lane mapping is asked once, at start; a subclass must know its answer before
    // LyxDPController::start publishes, or the property will be absent.
    if (getSupportsLaneMapping())
        check(publish(this, "LaneMapping",
                      [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, getLaneMapping()); }),
              "Lane Mapping");
    check(
        publish(this, "MinLaneCount", [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, getMinLaneCount()); }),
        "Min Lane Count");
    check(
        publish(this, "MaxLaneCount", [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, getMaxLaneCount()); }),
        "Max Lane Count");
    check(publish(this, "MinLinkRate", [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, getMinLinkRate()); }),
          "Min Link Rate");
    check(
        publish(this, "MinLinkRateScalar",
                [this](QumbSerialize* s) { return LyxAVSerializeNumber64(s, getMinLinkRate() * kLyxDPLinkRateUnit); }),
        "Min Link Rate Scalar");
    check(publish(this, "MaxLinkRate", [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, getMaxLinkRate()); }),
          "Max Link Rate");
    check(
        publish(this, "MaxLinkRateScalar",
                [this](QumbSerialize* s) { return LyxAVSerializeNumber64(s, getMaxLinkRate() * kLyxDPLinkRateUnit); }),
        "Max Link Rate Scalar");
    check(publish(this, "MaxLinkTrainingPattern",
                  [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, getMaxLinkTrainingPattern()); }),
          "Max Link Training Pattern");
    // Location 1 is what LyxDPDevice treats as an embedded panel, and these two properties appear
    // for that location alone.
    if (getLocation() == 1) {
        check(publish(this, "SupportsALPM", [this](QumbSerialize* s) { return LyxAVSerializeBool(s, supportsALPM()); }),
              "SupportsALPM");
        check(publish(this, "SupportsASSR", [this](QumbSerialize* s) { return LyxAVSerializeBool(s, supportsASSR()); }),
              "SupportsASSR");
    }
    check(publish(this, "SupportsEnhancedMode",
                  [this](QumbSerialize* s) { return LyxAVSerializeBool(s, supportsEnhancedMode()); }),
          "EnhancedMode");
    check(publish(this, "ScramblingInhibited",
                  [this](QumbSerialize* s) { return LyxAVSerializeBool(s, isScramblingInhibited()); }),
          "Scrambling");
    check(publish(this, "SupportsDownspread",
                  [this](QumbSerialize* s) { return LyxAVSerializeBool(s, supportsDownspread()); }),
          "Downspread");
    // Unlike the serializers, this is a fixed number taken at start, and failing to create it does
    // not fail the start.
    QumbNumber* ports = QumbNumber::create(getDownstreamPortCount());
    if (ports) {
        setProperty("DownstreamPortCount", ports);
        ports->release();
    }
    return ok;
}

// These defaults return without touching their output arguments, so a caller must check the status
// before it reads a buffer or flag.
uint32_t LyxDPController::readDPCD(QumbService*, uint32_t, void*, uint32_t, uint32_t) { return kQumbUnsupported; }
uint32_t LyxDPController::writeDPCD(QumbService*, uint32_t, const void*, uint32_t, uint32_t) {
    return kQumbUnsupported;
}
uint32_t LyxDPController::readI2C(QumbService*, uint32_t, uint32_t, uint8_t*, uint32_t) { return kQumbUnsupported; }
uint32_t LyxDPController::writeI2C(QumbService*, uint32_t, uint32_t, const uint8_t*, uint32_t) {
    return kQumbUnsupported;
}
uint32_t LyxDPController::getCurrentTrainingData(QumbService*, LyxDPLinkTrainingData*) { return kQumbUnsupported; }
uint32_t LyxDPController::setLinkRate(QumbService*, uint32_t) { return kQumbUnsupported; }
uint32_t LyxDPController::getLinkRate(QumbService*, uint32_t*) { return kQumbUnsupported; }
uint32_t LyxDPController::setLaneCount(QumbService*, uint32_t) { return kQumbUnsupported; }
uint32_t LyxDPController::getLaneCount(QumbService*, uint32_t*) { return kQumbUnsupported; }
uint32_t LyxDPController::setEnhancedMode(QumbService*, bool) { return kQumbUnsupported; }
uint32_t LyxDPController::getEnhancedMode(QumbService*, bool*) { return kQumbUnsupported; }
uint32_t LyxDPController::setDownspread(QumbService*, bool) { return kQumbUnsupported; }
uint32_t LyxDPController::getDownspread(QumbService*, bool*) { return kQumbUnsupported; }
uint32_t LyxDPController::getDriveSettings(QumbService*, LyxDPDriveSetting*, uint32_t) { return kQumbUnsupported; }
uint32_t LyxDPController::applyDriveSettings(QumbService*, const LyxDPDriveSetting*, uint32_t, bool*, bool*) {
    return kQumbUnsupported;
}
uint32_t LyxDPController::setTrainingPattern(QumbService*, uint32_t, bool) { return kQumbUnsupported; }
uint32_t LyxDPController::getTrainingPattern(QumbService*, uint32_t*) { return kQumbUnsupported; }
uint32_t LyxDPController::setQualityPattern(QumbService*, uint32_t, bool) { return kQumbUnsupported; }
uint32_t LyxDPController::getQualityPattern(QumbService*, uint32_t*) { return kQumbUnsupported; }

// This query succeeds with false where the other base getters fail, so a transmitter without error
// correction reads as off and not as an error.
uint32_t LyxDPController::getFECEnabled(QumbService*, bool* out) {
    if (!out) return kQumbBadArgument;
    *out = false;
    return 0;
}

// The caller's array is clamped in place and shows afterwards what was requested of the hardware.
// A null array or too many lanes is refused before any entry changes.
uint32_t LyxDPController::setDriveSettings(QumbService* device, LyxDPDriveSetting* drive, uint32_t count,
                                           bool* maxSwingReached, bool* maxPreEmphasisReached) {
    if (!drive || count > kLyxDPMaxLanes) return kQumbBadArgument;
    for (uint32_t i = 0; i < count; ++i) LyxDPClampDriveSettings(&drive[i]);
    return applyDriveSettings(device, drive, count, maxSwingReached, maxPreEmphasisReached);
}

uint32_t LyxDPController::setLaneDriveSettings(uint32_t lane, const LyxDPDriveSetting& drive) {
    // The count is bounded by the local arrays as well as by the transmitter. With the base's
    // maximum of 0 lanes, n is 0 and any single-lane request is refused.
    uint32_t n = getMaxLaneCount() < kLyxDPMaxLanes ? getMaxLaneCount() : kLyxDPMaxLanes;
    LyxDPDriveSetting lanes[kLyxDPMaxLanes] = {};
    bool swing[kLyxDPMaxLanes] = {}, emphasis[kLyxDPMaxLanes] = {};
    if (lane == 0xffffffffu) {
        for (uint32_t i = 0; i < n; ++i) lanes[i] = drive;
        return setDriveSettings(nullptr, lanes, n, swing, emphasis);
    }
    if (lane >= kLyxDPMaxLanes) return kQumbBadArgument;
    // The two refusals differ: a lane no port could have is a bad argument, while one beyond this
    // transmitter, such as lane 2 of a two-lane port, is unsupported.
    if (lane >= n) return kQumbUnsupported;
    // The hardware step takes the whole set of lanes, so the present settings are read first and
    // one entry replaced. Without the read, the other lanes would be driven with zeroed settings.
    uint32_t status = getDriveSettings(nullptr, lanes, n);
    if (status) return status;
    lanes[lane] = drive;
    return setDriveSettings(nullptr, lanes, n, swing, emphasis);
}

uint32_t LyxDPController::setQualityPatternAutoScramble(uint32_t pattern) {
    // Patterns 0, 2, 5, 6 and 7 go out scrambled and 1, 3, 4 and anything above 7 unscrambled;
    // with scrambling inhibited none is scrambled.
    bool scrambled = pattern <= 7 && !isScramblingInhibited() &&
                     (pattern == 0 || pattern == 2 || pattern == 5 || pattern == 6 || pattern == 7);
    return setQualityPattern(nullptr, pattern, scrambled);
}

bool LyxDPController::supportsLaneCount(uint32_t count) {
    if (count < getMinLaneCount()) return false;
    // Three lanes are refused even inside the range. The base maximum of 0 refuses every count
    // from 1 up, so a subclass must override it before any link is possible.
    return count != 3 && count <= getMaxLaneCount();
}

bool LyxDPController::supportsLinkRate(uint32_t rate) {
    return LyxDPIsStandardLinkRate(rate) && rate >= getMinLinkRate() && rate <= getMaxLinkRate();
}

uint32_t LyxDPController::getDefaultTrainingData(QumbService* device, uint32_t, LyxDPLinkTrainingData* record) {
    if (!device || !record) return kQumbBadArgument;
    memset(record->driveSettings, 0, sizeof record->driveSettings);
    // Enhanced framing only where both ends of the link have it.
    auto* dp = qumb_cast<LyxDPDevice>(device);
    record->enhancedMode = dp && dp->supportsEnhancedMode(kLyxDPScopeLink) ? 1 : 0;
    // Lane count and rate start at the transmitter's own maxima; the sink's limits are not
    // consulted here. Fields not assigned in this method keep what the caller put in them.
    record->laneCount = getMaxLaneCount();
    record->linkRate = uint8_t(getMaxLinkRate());
    return 0;
}

void LyxDPController::logTrainingEvent(uint32_t status, uint32_t command, const LyxDPLinkTrainingData* record) {
    LyxDPEventLog* log = qumb_cast<LyxDPEventLog>(eventLog());
    // A log of another class still gets the status and command, but the training record is left
    // out.
    if (log) log->logTrainingCommand(status, command, record);
    else if (eventLog()) eventLog()->logCommand(status, command);
}

uint64_t LyxDPController::getRequiredLaneRate(QumbService*, const LyxAVVideoLinkData& link) {
    uint64_t r = LyxDPGetVideoBandwidth(link);
    uint64_t m = getMinLaneCount();
    // The stream is rounded up to whole bytes, each byte costs 10 line bits, and the total is
    // divided over the lanes rounding up. A stream of 100 over 4 lanes gives 13 bytes, 130 bits
    // and 33 per lane. A minimum of 0 lanes returns 0 instead of dividing.
    return m ? ((r + 7) / 8 * 10 + m - 1) / m : 0;
}
