/*
 * Turns a brightness in nits into a level for the backlight controller and keeps the calibration
 * this needs. Starting picks one of two models by the board's tag, parses the calibration record
 * and derives the panel limits; notifications then supply the controller and transport. In the
 * DAC-code model a polynomial gives the code directly, while the other model goes from nits to
 * milliamps and then through two tables. When a calibration property changes, message reloads it
 * under calibrationLock_ and publishes the results through LyxExpert.
 */
#include "display/backlight/brightness/brightness_lcd.h"

#include <math.h>
#include <string.h>

#include "display/backlight/brightness/brq_log.h"
#include "display/backlight/controller/controller.h"
#include "display/backlight/transport/transport.h"
#include "display/runtime/platform/lyx_expert.h"

namespace {
constexpr const char* kSource = "BrightnessLCD";
BrqLogLevel g_log;
constexpr uint32_t kRecursiveMutex = 5;
constexpr const char* kPowerLogEvent = "Display (Event Forward)";

int32_t fixed_product(int64_t a, int64_t b) { return int32_t((a * b) >> 16); }
// (a << 16) / b as a signed 64-bit division truncated to 32 bits; 0 for b 0.
int32_t fixed_quotient(int64_t a, int64_t b) { return b ? int32_t((a * 65536) / b) : 0; }
// Saturates, because converting an out-of-range double to an integer is undefined. NaN fails the
// first comparison and gives INT32_MIN. Callers scale by 65536 beforehand, so 32768 nits and more
// end at INT32_MAX.
int32_t fixed_of(double value) {
    if (!(value > -2147483648.0)) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return int32_t(value);
}
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
// A 16.16 value in thousandths, for the debug lines.
long long thousandths(int64_t fixed) { return (static_cast<long long>(fixed) * 1000) >> 16; }

// These two tags select the milliamp model; every other tag, an empty one included, selects the
// DAC-code model.
bool is_pmu_board(const char* tag) { return !strcmp(tag, "DispTargetK41") || !strcmp(tag, "DispTargetK42"); }
}  // namespace

QUMB_DEFINE_CLASS(BrightnessLCD, BrightnessUtil)

BrightnessLCD::BrightnessLCD(QumbDictionary* properties) : BrightnessUtil(properties) {
    // Recursive, so a thread that already holds the lock can enter it again.
    mtx_init(&calibrationLock_, kRecursiveMutex);
}

void BrightnessLCD::free() {
    // The notification callbacks capture this, so they are removed before anything they could
    // touch is torn down.
    if (transportNotifier_) transportNotifier_->remove();
    if (controllerNotifier_) controllerNotifier_->remove();
    qumb_release(transportNotifier_);
    qumb_release(controllerNotifier_);
    delete calibration_;
    calibration_ = nullptr;
    BrightnessUtil::free();
}

// ---- start ----

bool BrightnessLCD::parseCalibration(const char* tag) {
    auto* record = new BacklightCalibration{};
    bool flags[kBacklightCalibrationFlags] = {};
    // Each property is offered to the parser, also when its value is not data: it then goes in as
    // null with its class name, so that the error line can name the type.
    properties_->iterateObjects([&](QumbObject* key, QumbObject* value) {
        auto* name = qumb_cast<QumbString>(key);
        if (!name) return false;
        auto* data = qumb_cast<QumbData>(value);
        parseBrightnessProperty(record, flags, dacCodeModel_, name->getCStringNoCopy(),
                                data ? data->getBytesNoCopy() : nullptr, data ? data->getLength() : 0, data != nullptr,
                                value->className());
        return false;
    });
    if (dacCodeModel_) {
        // Sets 0 and 1 differ only in the logged number; only set 2 selects the other defaults.
        int set = !strcmp(tag, "DispTargetK45") ? 1 : !strcmp(tag, "DispTargetK47") ? 2 : 0;
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: using default calibration set %d\n", "start", set);
        applyDacCodeDefaults(record, set == 2);
    }
    // One missing flag rejects the whole record, in both models, and calibration_ is left as it
    // was.
    for (bool found : flags) {
        if (found) continue;
        delete record;
        return false;
    }
    // The object now owns the record and deletes it in free.
    calibration_ = record;
    return true;
}

bool BrightnessLCD::start(QumbService* provider) {
    auto* expert = qumb_cast<LyxExpert>(provider);
    if (!expert) return false;
    const char* tag = expert->timingTag() ? expert->timingTag()->getCStringNoCopy() : "";
    // Set before parsing, because the parser uses it to decide whether the DAC keys count.
    dacCodeModel_ = !is_pmu_board(tag);
    // A rejected record does not stop the service. The conversions test calibration_ and answer 0
    // without it.
    if (properties_) parseCalibration(tag);
    lockedCall(&calibrationLock_, [this] { updateCalibration(); });
    if (expert->location() == 0) {
        transportNotifier_ = QumbService::addNotification(
            QumbServiceNotification::Publish, [this](uint32_t, QumbService* service, QumbServiceNotification* n) {
                auto* transport = qumb_cast<Transport>(service);
                // The first transport published is kept and later ones are ignored. The release
                // store below pairs with the acquire load in getController.
                if (!transport || __atomic_load_n(&transport_, __ATOMIC_ACQUIRE)) return false;
                __atomic_store_n(&transport_, transport, __ATOMIC_RELEASE);
                transport->initTransport();
                n->remove();
                return true;
            });
        controllerNotifier_ = QumbService::addNotification(
            QumbServiceNotification::Publish, [this](uint32_t, QumbService* service, QumbServiceNotification* n) {
                auto* controller = qumb_cast<Controller>(service);
                // Controller and transport can be published in either order; they are joined in
                // getController once both are there.
                if (!controller || __atomic_load_n(&controller_, __ATOMIC_ACQUIRE)) return false;
                __atomic_store_n(&controller_, controller, __ATOMIC_RELEASE);
                n->remove();
                return true;
            });
    }
    registerService(0);
    BrightnessUtil::start(provider);
    return true;
}

// ---- conversions ----

int32_t BrightnessLCD::mA2NitsPolynomial(int32_t c2, int32_t c1, int32_t c0, int32_t x) {
    // Evaluates c2 * x * x + c1 * x + c0 in 16.16. It serves both directions, since
    // milliAmpModelCode passes the nits-to-milliamp terms. With c2 = 0, c1 = 2.0, c0 = 0.5 and x =
    // 10.0 the result is 20.5. The square has to fit 16.16, which holds for x up to about 181.
    int32_t t = fixed_product(x, x);
    // The terms are added as unsigned numbers, because signed overflow would be undefined.
    uint32_t sum = uint32_t(fixed_product(t, c2)) + uint32_t(fixed_product(c1, x)) + uint32_t(c0);
    BRQ_DEBUG(&g_log, 3, kSource, "[Qumb]nits=%lld/1000, mA=%lld/1000\n", (long long)int32_t(sum) * 1000 / 65536,
              (long long)x * 1000 / 65536);
    return int32_t(sum);
}

int32_t BrightnessLCD::milliAmpsToNits(int32_t milliAmps) const {
    if (dacCodeModel_ || !calibration_) return 0;
    const BacklightCalibration& c = *calibration_;
    int32_t relative = mA2NitsPolynomial(c.mA2Nits[0], c.mA2Nits[1], c.mA2Nits[2], milliAmps);
    // The polynomial gives relative luminance and the scale factor makes it nits, so that factor
    // must be set before this is called.
    return fixed_product(milliAmps2NitsScaleFactor_, relative);
}

float BrightnessLCD::iDACToNits(uint32_t code) const {
    if (!dacCodeModel_ || !calibration_ || !calibration_->maxCode) return 0.0f;
    const BacklightCalibration& c = *calibration_;
    float y = float(code) / float(c.maxCode);
    // Near code 0 the result can be negative, since b0 is below zero in both default sets: set A
    // gives about -0.7 nits at code 0.
    double nits = (c.b0 + (c.b1 * y + c.b2 * y * y)) * nitsAtMaxCode_;
    return float(nits);
}

uint32_t BrightnessLCD::dacModelCode(float nits) const {
    if (!calibration_ || !nitsAtMaxCode_) return 0;
    const BacklightCalibration& c = *calibration_;
    // Works on the share of full brightness. With set A and 275 of 550 nits, x is 0.5, the
    // polynomial gives 0.4816 and the code is 31499.
    float x = nits / float(nitsAtMaxCode_);
    double value = ((c.a2 * x * x + c.a1 * x) + c.a0) * c.maxCode;
    // Negative values and NaN become 0 and huge ones UINT32_MAX, because the plain conversion
    // would be undefined for them. The range check below then brings both to a usable code.
    uint32_t code = value > 0 ? (value >= 4294967295.0 ? UINT32_MAX : uint32_t(value)) : 0;
    if (code < miniDAC_ || code > maxiDAC_) {
        BRQ_ERROR(kSource, "[Qumb]%s: iDAC out of range\n", "nitsToDBV");
        code = code < miniDAC_ ? miniDAC_ : maxiDAC_;
    }
    return code;
}

uint32_t BrightnessLCD::milliAmpModelCode(float nits, QumbDictionary* event) {
    if (!calibration_) return 0;
    const BacklightCalibration& c = *calibration_;
    int32_t nits16 = fixed_of(double(nits) * 65536.0);
    // Undoes the scale factor first, as the polynomial expects relative luminance. A zero factor
    // gives 0 here and not a division fault.
    int32_t rel = fixed_quotient(nits16, milliAmps2NitsScaleFactor_);
    int32_t unclamped = mA2NitsPolynomial(c.nits2mA[0], c.nits2mA[1], c.nits2mA[2], rel);
    BRQ_DEBUG(&g_log, 3, kSource,
              "[Qumb]nits = %lld/1000, relNits=%lld/1000, mA=%lld/1000, _milliAmps2NitsScaleFactor=%lld/1000\n",
              (long long)nits16 * 1000 / 65536, (long long)rel * 1000 / 65536, (long long)unclamped * 1000 / 65536,
              (long long)milliAmps2NitsScaleFactor_ * 1000 / 65536);
    int32_t mA = unclamped;
    // The limit is the end of the second table. The uncapped current is kept in its own variable
    // for the power log.
    if (mA < 0 || mA > c.part2MaxCurrent) {
        BRQ_ERROR(kSource, "[Qumb]mAmps out of range(%d IOFixed), capping to _hardwareMaxCurrent(%d IOFixed) \n", mA,
                  c.part2MaxCurrent);
        mA = mA < 0 ? 0 : c.part2MaxCurrent;
    }
    // The first table covers 0 to part1MaxCurrent and the second goes on from there to
    // part2MaxCurrent, so x is measured from the start of the chosen table. With limits of 5 and
    // 20 mA, 10 mA uses the second table with x = 5 and span = 15.
    bool first = mA <= c.part1MaxCurrent;
    const uint8_t* table = first ? c.mA2DACPart1 : c.mA2DACPart2;
    uint16_t entries = first ? c.part1Entries : c.part2Entries;
    int64_t x = first ? mA : int64_t(mA) - c.part1MaxCurrent;
    int64_t span = first ? c.part1MaxCurrent : int64_t(c.part2MaxCurrent) - c.part1MaxCurrent;
    uint32_t code = 0;
    if (table && entries) {
        int32_t pos = fixed_quotient(x, span);
        int32_t last = uint16_t(entries - 1);
        // Scales the position to table indexes, in 64 bits because a 16.16 share times the last
        // index can exceed 32. The next line stops it at the last entry.
        int64_t s64 = int64_t(pos) * last;
        int32_t s = int32_t(s64 < (int64_t(last) << 16) ? s64 : (int64_t(last) << 16));
        if (s < 0) s = 0;
        // The upper half of s is the entry and the lower half the share of the way to the next.
        // With last = 10 and a position of 0.25, s is 2.5; codes 200 and 300 at entries 2 and 3
        // give 250.
        int32_t i = s >> 16;
        // At the last entry j equals i, so nothing past the table is read and the interpolation is
        // skipped.
        int32_t j = i < last ? i + 1 : last;
        int64_t yi = int64_t(calibration_code(table, uint32_t(i))) << 16;
        int64_t yj = int64_t(calibration_code(table, uint32_t(j))) << 16;
        int64_t y = yi;
        if (j != i) y += ((int64_t(s & 0xFFFF) * (yj - yi)) >> 16) / (j - i);
        BRQ_DEBUG(&g_log, 3, kSource,
                  "[Qumb]tableMaxIndex=%d, x1=%ld, x2=%lld/1000, x3=%ld, y1=%lld/1000, y3=%lld/1000, y2=%lld/1000, "
                  "mA=%lld/1000 (normalized=%lld/1000)\n",
                  last, long(i), thousandths(s), long(j), thousandths(yi), thousandths(yj), thousandths(y),
                  thousandths(mA), thousandths(pos));
        // Adding one half before the shift rounds to the nearest code: 250.5 becomes 251.
        code = uint32_t((y + 0x8000) >> 16);
    }
    // Logs the current the polynomial asked for, before the cap, in microamps: 10.0 mA is 655360 *
    // 1000 >> 16 = 10000.
    if (event) setNumberProperty(event, "uAmps", uint32_t(int32_t(uint32_t(unclamped) * 1000u) >> 16));
    return code;
}

uint32_t BrightnessLCD::nitsToDBV(float nits) {
    QumbDictionary* event = QumbDictionary::create();
    uint32_t code = 0;
    // Zero keeps code 0 and skips the model, which in the DAC-code case would raise it to
    // miniDAC_.
    if (nits == 0.0f) BRQ_DEBUG(&g_log, 3, kSource, "[Qumb]%s: nits=%u/100 iDAC=%u\n", "nitsToDBV", 0u, 0u);
    else if (dacCodeModel_) code = dacModelCode(nits);
    else code = milliAmpModelCode(nits, event);
    // Logging is optional: without the dictionary the code is still computed and returned.
    if (event) {
        setNumberProperty(event, "mNits", uint32_t(int64_t(double(nits) * 1000.0)));
        setNumberProperty(event, "iDAC", code);
        powerLogPostEvent(kPowerLogEvent, event);
        event->release();
    }
    return code;
}

// ---- setting the backlight ----

Controller* BrightnessLCD::getController() {
    Controller* controller = __atomic_load_n(&controller_, __ATOMIC_ACQUIRE);
    Transport* transport = __atomic_load_n(&transport_, __ATOMIC_ACQUIRE);
    // Binds the transport once, on the first call that finds both objects. Until then the
    // controller is returned without one.
    if (controller && transport && !transportBound_) {
        controller->setTransport(transport);
        transportBound_ = true;
    }
    return controller;
}

uint32_t BrightnessLCD::setNits(float nits) {
    Controller* controller = getController();
    if (!controller) return kNoController;
    uint64_t state = controller->getBacklightState();
    if (backlight_state_status(state)) return kNoController;
    BRQ_DEBUG(&g_log, 3, kSource, "[Qumb]Setnits called for nits %d\n", int(nits));
    // Converted before the on/off check, so the power log gets its event also when the backlight
    // is off.
    uint32_t code = nitsToDBV(nits);
    BRQ_DEBUG(&g_log, 3, kSource, "[Qumb]Setting level to %d", int(code));
    if (backlight_state_on(state)) {
        controller->setLevel(code);
        return 0;
    }
    BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]Not settings nits (bl off). Caching nits = %d", int(nits));
    // Kept for setBacklightEnabled, which applies it when the backlight is next turned on.
    cachedNits_ = nits;
    return 0;
}

uint32_t BrightnessLCD::setBacklightEnabled(bool on) {
    Controller* controller = getController();
    if (!controller) return kNoController;
    uint64_t state = controller->getBacklightState();
    if (backlight_state_status(state)) return kNoController;
    // Asking for the present state does nothing, so repeated calls neither dim the panel nor clear
    // the cached nits.
    if (backlight_state_on(state) == on) return 0;
    BRQ_DEBUG(&g_log, 3, kSource, "[Qumb]Turning backlight %s", on ? "on" : "off");
    float minimum = float(lMinPanel_) / 65536.0f;
    if (!on) {
        // Dims to the panel minimum while the backlight still counts as on; after the switch
        // setNits would only cache the value. The cache is then cleared, so turning on again
        // starts at the minimum unless new nits arrive in between.
        setNits(minimum);
        cachedNits_ = 0.0f;
    }
    if (!controller->setBacklightEnabled(on)) return kQumbError;
    if (on) {
        float nits = cachedNits_;
        // Compares only whole nits: with a minimum of 4.4, a cached 4.9 counts as 4 and becomes
        // 4.4. A cached 0 also becomes the minimum.
        if (fabsf(truncf(nits)) < minimum) nits = minimum;
        // Comes after the controller has been enabled, since setNits sends a level only when the
        // state reads as on.
        if (setNits(nits)) return kQumbError;
    }
    return 0;
}

uint32_t BrightnessLCD::setLevel(uint32_t level) {
    BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]setLevel(%d (0x%x))", int(level), level);
    Controller* controller = getController();
    if (!controller) return kNoController;
    // The level goes out as given, with no conversion, and leaves cachedNits_ alone.
    controller->setLevel(level);
    return 0;
}

uint32_t BrightnessLCD::setMilliAmps(float milliAmps) {
    if (dacCodeModel_) return kQumbError;
    BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]setMilliAmps(%d / 1000)", int(milliAmps * 1000.0f));
    // Goes by way of nits, so the caching and range rules of setNits apply. The current that
    // results comes from converting those nits back through the other polynomial.
    int32_t nits16 = milliAmpsToNits(fixed_of(double(milliAmps) * 65536.0));
    return setNits(float(nits16) / 65536.0f);
}

// ---- calibration ----

void BrightnessLCD::updateCalibration() {
    if (!calibration_) return;
    const BacklightCalibration& c = *calibration_;
    int32_t relMax = mA2NitsPolynomial(c.mA2Nits[0], c.mA2Nits[1], c.mA2Nits[2], c.calibratedMaxCurrent);
    // Chosen so that calibratedMaxCurrent comes out at lMaxProduct: with 500 nits and a relative
    // luminance of 1.25 the factor is 400. milliAmpsToNits below reads it, so it has to come
    // first.
    milliAmps2NitsScaleFactor_ = fixed_quotient(c.lMaxProduct, relMax);
    miniDAC_ = c.miniDAC, midiDAC_ = c.midiDAC, maxiDAC_ = c.maxiDAC;
    // Has to be set before the limits, because iDACToNits multiplies by it.
    nitsAtMaxCode_ = c.nitsAtMaxCode;
    if (dacCodeModel_) {
        lMaxPanel_ = fixed_of(double(iDACToNits(maxiDAC_)) * 65536.0);
        lMidPanel_ = fixed_of(double(iDACToNits(midiDAC_)) * 65536.0);
        lMinPanel_ = fixed_of(double(iDACToNits(miniDAC_)) * 65536.0);
    } else {
        lMaxPanel_ = milliAmpsToNits(c.calibratedMaxCurrent);
        lMidPanel_ = milliAmpsToNits(c.calibratedMidCurrent);
        // The minimum keeps its share of the maximum as given by the products and is not converted
        // from a current of its own.
        lMinPanel_ = fixed_product(fixed_quotient(c.lMinProduct, c.lMaxProduct), lMaxPanel_);
    }
    QumbDictionary* d = QumbDictionary::create();
    if (d) {
        exportBacklightCalibration(d);
        d->release();
    }
}

void BrightnessLCD::exportBacklightCalibration(QumbDictionary* d) {
    if (dacCodeModel_) {
        setNumberProperty(d, "nitsAtMaxCode", nitsAtMaxCode_);
        setNumberProperty(d, "maxiDAC", maxiDAC_);
        setNumberProperty(d, "midiDAC", midiDAC_);
        setNumberProperty(d, "miniDAC", miniDAC_);
    } else {
        setNumberProperty(d, "milliAmps2NitsScaleFactor", uint32_t(milliAmps2NitsScaleFactor_));
    }
    if (calibration_) {
        setNumberProperty(d, "lMaxProduct", uint32_t(calibration_->lMaxProduct));
        setNumberProperty(d, "lMidProduct", uint32_t(calibration_->lMidProduct));
        setNumberProperty(d, "lMinProduct", uint32_t(calibration_->lMinProduct));
    }
    setNumberProperty(d, "lMaxPanel", uint32_t(lMaxPanel_));
    setNumberProperty(d, "lMidPanel", uint32_t(lMidPanel_));
    setNumberProperty(d, "lMinPanel", uint32_t(lMinPanel_));
    // The dictionary is filled before this check, so without an expert the caller's dictionary
    // still has the values and only the publishing is skipped.
    LyxExpert* expert = LyxExpert::sharedInstance();
    if (!expert) return;
    expert->setProperty("backlight-calibration-parameters", d);
    BRQ_DEBUG(&g_log, 1, kSource,
              "[Qumb]%s: backlight-calibration-parameters were successfully updated in LyxExpert.\n",
              "exportBacklightCalibration");
}

namespace {
// The words change meaning with majorVers. In version 2, w2, w4 and w6 are the minimum, middle and
// maximum codes and w8 the nits at maxCode. In version 1, w4 and w6 are the middle and maximum
// currents and w8 is the scale factor in nits.
struct Blob {
    uint8_t minorVers, majorVers;
    uint16_t w2, w4, w6, w8, reserved1;
    uint32_t reserved2;
};

// Copies field by field, so the bytes need no alignment. It reads 16 bytes unconditionally, so the
// caller has to check the length first.
Blob read_blob(const uint8_t* b) {
    Blob r;
    r.minorVers = b[0], r.majorVers = b[1];
    memcpy(&r.w2, b + 2, 2), memcpy(&r.w4, b + 4, 2), memcpy(&r.w6, b + 6, 2), memcpy(&r.w8, b + 8, 2);
    memcpy(&r.reserved1, b + 10, 2), memcpy(&r.reserved2, b + 12, 4);
    return r;
}
}  // namespace

void BrightnessLCD::loadCalibration() {
    LyxExpert* expert = LyxExpert::sharedInstance();
    QumbObject* value = expert ? expert->copyProperty("backlight-calibration") : nullptr;
    auto* data = qumb_cast<QumbData>(value);
    bool accepted = false;
    if (!value) BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: backlight-calibration not found\n", "loadCalibration");
    if (data)
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: backlight-calibration length=%zu\n", "loadCalibration",
                  size_t(data->getLength()));
    // Any length other than 16 leaves d null, and the values from the calibration record are used.
    QumbDictionary* d = data && data->getLength() == 16 ? QumbDictionary::create() : nullptr;
    if (d) {
        const auto* bytes = static_cast<const uint8_t*>(data->getBytesNoCopy());
        Blob b = read_blob(bytes);
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: minorVers=0x%x majorVers=0x%x\n", "loadCalibration", b.minorVers,
                  b.majorVers);
        // The blob's version has to fit the model, 2 for DAC codes and 1 for milliamps; other
        // pairs are not accepted.
        if (dacCodeModel_ && b.majorVers == 2) {
            // Stored before the limits are computed, because iDACToNits scales by this member.
            nitsAtMaxCode_ = b.w8;
            maxiDAC_ = b.w6, midiDAC_ = b.w4, miniDAC_ = b.w2;
            lMaxPanel_ = fixed_of(double(iDACToNits(b.w6)) * 65536.0);
            lMidPanel_ = fixed_of(double(iDACToNits(b.w4)) * 65536.0);
            lMinPanel_ = fixed_of(double(iDACToNits(b.w2)) * 65536.0);
            BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: minCode=0x%x midCode=0x%x maxCode=0x%x\n", "loadCalibration", b.w2,
                      b.w4, b.w6);
            BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: _nitsAtMaxCode=0x%x reserved1=0x%x reserved2=0x%x\n",
                      "loadCalibration", b.w8, b.reserved1, b.reserved2);
            BRQ_DEBUG(&g_log, 1, kSource,
                      "[Qumb]%s: _lMaxPanel=%lld/1000, _lMidPanel=%lld/1000, _lMinPanel=%lld/1000\n", "loadCalibration",
                      thousandths(lMaxPanel_), thousandths(lMidPanel_), thousandths(lMinPanel_));
            accepted = true;
        } else if (!dacCodeModel_ && b.majorVers == 1 && calibration_) {
            // The words are thousandths of a milliamp: 20000 << 16 divided by 1000 is 1310720, or
            // 20.0 in 16.16. The shift is unsigned, so even 65535 fits.
            int32_t iMax16 = int32_t((uint32_t(b.w6) << 16) / 1000u);
            int32_t iMid16 = int32_t((uint32_t(b.w4) << 16) / 1000u);
            BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: reserved=0x%x reserved1=0x%x reserved2=0x%x\n", "loadCalibration",
                      b.w2, b.reserved1, b.reserved2);
            BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: vers=%d.%d, iMid=%d, iMax=%d, nitsAt20mA=%d\n", "loadCalibration",
                      b.majorVers, b.minorVers, b.w4, b.w6, b.w8);
            // Replaces the factor derived from the record, and must do so before the two
            // conversions below use it.
            milliAmps2NitsScaleFactor_ = int32_t(uint32_t(b.w8) << 16);
            lMaxPanel_ = milliAmpsToNits(iMax16);
            lMidPanel_ = milliAmpsToNits(iMid16);
            // With products of 4 and 512 nits the share is 0.0078125, so a panel maximum of 480
            // nits gives a minimum of 3.75.
            int32_t minimumShare = fixed_quotient(calibration_->lMinProduct, calibration_->lMaxProduct);
            lMinPanel_ = fixed_product(minimumShare, lMaxPanel_);
            setNumberProperty(d, "current-for-max-backlight", uint32_t(iMax16));
            setNumberProperty(d, "current-for-mid-backlight", uint32_t(iMid16));
            accepted = true;
        }
        if (accepted) {
            exportBacklightCalibration(d);
            memcpy(calibrationBlob_, bytes, 16);
        }
        d->release();
    }
    qumb_release(value);
    // Without a usable blob the values are derived from the record again, which also undoes an
    // earlier blob.
    if (!accepted) updateCalibration();
    // Run after each reload because the table's conversion to nits depends on the factors just
    // changed.
    loadAndExportWhitepointCorrectionTable();
}

bool BrightnessLCD::convertCompensation(uint32_t* words, uint32_t count, uint8_t major) {
    if (major == 1) return true;
    if (major == 2 && !dacCodeModel_) {
        // In little-endian memory this puts 1 in byte 3, the byte the version is read from, so the
        // result is marked as version 1.
        words[0] = 0x01000000;
        // Word 0 is the header and groups of four words follow. Only the first word of a group is
        // converted, from big-endian 16.16 milliamps to nits; with 9 words these are words 1 and
        // 5.
        for (uint32_t i = 1; i < count; i += 4) words[i] = swap32(uint32_t(milliAmpsToNits(int32_t(swap32(words[i])))));
        return true;
    }
    if (major == 3 && dacCodeModel_) {
        words[0] = 0x01000000;
        for (uint32_t i = 1; i < count; i += 4) {
            const auto* b = reinterpret_cast<const uint8_t*>(&words[i]);
            // The code is the first two bytes, high byte first, so 0x12 0x34 is 0x1234. The rest
            // of the word is overwritten by the nits.
            uint32_t code = uint32_t(b[0]) << 8 | b[1];
            float nits = iDACToNits(code);
            // The polynomial can go below zero for small codes; those and NaN are stored as 0
            // nits.
            if (!(nits > 0.0f)) nits = 0.0f;
            words[i] = swap32(uint32_t(fixed_of(double(nits) * 65536.0)));
        }
        return true;
    }
    return false;
}

void BrightnessLCD::loadAndExportWhitepointCorrectionTable() {
    LyxExpert* expert = LyxExpert::sharedInstance();
    QumbObject* value = expert ? expert->copyProperty("display-backlight-compensation") : nullptr;
    auto* data = qumb_cast<QumbData>(value);
    if (!data) {
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: display-backlight-compensation not found\n",
                  "loadAndExportWhitepointCorrectionTable");
        qumb_release(value);
        exportWhitepointCorrectionTable(nullptr);
        return;
    }
    uint32_t length = data->getLength();
    BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: display-backlight-compensation length=%zu\n",
              "loadAndExportWhitepointCorrectionTable", size_t(length));
    // An empty property returns before the export, so a table published earlier stays in place,
    // while a missing property exports null.
    if (length == 0) {
        value->release();
        return;
    }
    uint32_t count = (length + 3) / 4;
    QumbData* table = nullptr;
    // Accepts one header word plus whole groups of four: 36 bytes are 9 words, a header and two
    // groups. For other counts table stays null and null is exported.
    if (count % 4 == 1) {
        // A zeroed copy, since the conversion writes in place and must not alter the property. The
        // zeros also pad a last word that is only partly filled.
        auto* words = new uint32_t[count]();
        memcpy(words, data->getBytesNoCopy(), length);
        uint8_t major = reinterpret_cast<const uint8_t*>(words)[3];
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s: major=0x%x\n", "loadAndExportWhitepointCorrectionTable", major);
        if (convertCompensation(words, count, major)) table = QumbData::withBytes(words, count * 4);
        delete[] words;
    }
    value->release();
    exportWhitepointCorrectionTable(table);
    qumb_release(table);
}

void BrightnessLCD::exportWhitepointCorrectionTable(QumbData* table) {
    LyxExpert* expert = LyxExpert::sharedInstance();
    if (!expert) return;
    // Published under its own name because the table is in version 1 form here, whichever version
    // was read.
    expert->setProperty("display-backlight-compensation-v1", table);
    BRQ_DEBUG(&g_log, 1, kSource,
              "[Qumb]%s: display-backlight-compensation-v1 was successfully updated in LyxExpert.\n",
              "exportWhitepointCorrectionTable");
}

void BrightnessLCD::message(uint32_t type, void* argument, QumbService* sender) {
    BrightnessUtil::message(type, argument, sender);
    if (type != kLyxMessagePropertySet || !argument) return;
    auto* key = qumb_cast<QumbString>(static_cast<QumbObject*>(argument));
    if (!key) return;
    // The exports use other names ("backlight-calibration-parameters" and
    // "display-backlight-compensation-v1"), so publishing the results does not match these keys
    // and start another reload.
    if (!strcmp(key->getCStringNoCopy(), "backlight-calibration"))
        lockedCall(&calibrationLock_, [this] { loadCalibration(); });
    else if (!strcmp(key->getCStringNoCopy(), "display-backlight-compensation"))
        lockedCall(&calibrationLock_, [this] { loadAndExportWhitepointCorrectionTable(); });
}
