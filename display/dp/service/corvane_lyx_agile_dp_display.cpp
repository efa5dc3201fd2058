// The agile panel: slow adaptive clocking of the eDP link and of the
// panel's CDI clock. The tables are built once at start; selections are
// recorded in the service's gate and applied by the event sources'
// actions (the eDP one once the video link runs).
#include <string.h>

#include "display/av/device/lyx_av_device.h"
#include "display/av/event/lyx_av_async_event_source.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/corvane_lyx_dp_display.h"
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/boot_args.h"

QUMB_DEFINE_CLASS(CorvaneLyxAgileDPDisplay, CorvaneLyxDPDisplay)

namespace {

constexpr uint32_t kTraceTables = 0x1, kTraceStart = 0x8;
// 0x450 is both the capability byte and the start of the 16 bytes createEDPAggressorTable reads,
// so the control and tap registers lie inside that block.
constexpr uint32_t kEdpSac = 0x450, kAgileControl = 0x451, kAgileTap = 0x453;
constexpr uint32_t kCdiSac = 0x4A0, kCdiEnable = 0x4A1, kCdiIndex = 0x4A2;
constexpr uint32_t kStatusInvalidPanel = 0xe00002e9, kStatusNoTable = 0xe00002f0, kStatusTooManyRows = 0xe00002db;
// Keeps a row index at 509 or less, below the 0x200 bit that selectCDIAggressorOccurred sets in
// the same word.
constexpr uint32_t kMaxCdiRows = 510;
// The panel gives its tap count in one byte, so at most 255 entries of the arrays sized by this
// are used.
constexpr uint32_t kMaxAgileTaps = 256;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The first byte of a data property on the device or its providers.
bool firstByte(LyxDPDevice* device, const char* key, uint8_t* out) {
    QumbString* name = QumbString::withCStringNoCopy(key);
    QumbObject* value = device->copyPropertySearch(name, 1, device);
    name->release();
    auto* data = qumb_cast<QumbData>(value);
    // An empty or missing property, or one of another type, leaves the output as it was, so the
    // caller's initial value serves as the default.
    bool found = data && data->getLength() >= 1;
    // The byte is copied out before the release below, which may free the data it points into.
    if (found) *out = *static_cast<const uint8_t*>(data->getBytesNoCopy());
    qumb_release(value);
    return found;
}

}  // namespace

// Works out whether each clock may be adapted, first from configuration and then from the panel's
// own capability bits. It needs no instance, so the probe can call it before a service exists. A
// false result means a register read failed; the outputs count only on true, since a failed CDI
// read can come after *edp was set.
bool CorvaneLyxAgileDPDisplay::evaluateSACEnable(LyxDPDevice* device, bool* edp, bool* cdi) {
    uint8_t all = 0, value = 0;
    firstByte(device, "sac-enable", &all);
    bool edpFlag = all != 0, cdiFlag = all != 0;
    // The specific properties override sac-enable, and the boot arguments override both. With
    // sac-enable 1, edp-sac-enable 0 and no boot arguments, CDI stays wanted and eDP does not.
    if (firstByte(device, "cdi-sac-enable", &value)) cdiFlag = value != 0;
    if (firstByte(device, "edp-sac-enable", &value)) edpFlag = value != 0;
    if (parse_boot_arg("cdi-sac", &value, 1)) cdiFlag = value != 0;
    if (parse_boot_arg("edp-sac", &value, 1)) edpFlag = value != 0;
    *edp = *cdi = false;
    uint8_t caps = 0;
    // The eDP side also needs ALPM on the link; without it the capability register is not read and
    // *edp stays false. The CDI side has no such condition here.
    if (edpFlag && device->supportsALPM(kLyxDPScopeLink)) {
        if (device->readDPCD(kEdpSac, &caps, 1)) return false;
        *edp = caps & 1;
    }
    if (cdiFlag) {
        if (device->readDPCD(kCdiSac, &caps, 1)) return false;
        *cdi = caps & 1;
    }
    return true;
}

void CorvaneLyxAgileDPDisplay::free() {
    // The tables outlive stop and are released here, because the selection methods and the
    // published state read them through these pointers.
    qumb_release(_cdiAggressorTable);
    qumb_release(_edpAggressorTable);
    qumb_release(_agileTapTable);
    qumb_release(_edpAggressorEventSource);
    qumb_release(_cdiAggressorEventSource);
    CorvaneLyxDPDisplay::free();
}

void CorvaneLyxAgileDPDisplay::stop(QumbService* provider) {
    // The ranges point into the device's property data and are not owned, so the pointer is
    // dropped without a release, and the zero count keeps loops off it.
    _cdiExclusionRanges = nullptr;
    _cdiExclusionRangeCount = 0;
    // A source is null when its clock was not enabled or its setup did not get that far. Both are
    // cancelled and taken off the work loop before the base class stops.
    for (LyxAVAsyncEventSource* source : {_edpAggressorEventSource, _cdiAggressorEventSource}) {
        if (!source) continue;
        source->cancel();
        if (getWorkloop()) getWorkloop()->removeEventSource(source);
    }
    CorvaneLyxDPDisplay::stop(provider);
}

void CorvaneLyxAgileDPDisplay::message(uint32_t type, void* argument, QumbService* sender) {
    // The argument carries the link type as an integer and is not a pointer to follow. A row
    // chosen while the video link was down is still in _edpPendingIndex, and this signal gets it
    // applied. With nothing chosen, the action finds both indices equal and returns.
    if (type == kLyxAVMessageLinkStarted && reinterpret_cast<uintptr_t>(argument) == kLyxAVLinkTypeVideo) {
        if (_edpAggressorEventSource) _edpAggressorEventSource->signalNow();
        return;
    }
    CorvaneLyxDPDisplay::message(type, argument, sender);
}

bool CorvaneLyxAgileDPDisplay::handleStart(QumbService* provider) {
    // The base class must run first: it sets _embeddedDevice and reads the configured timing and
    // link rate that createEDPAggressorTable depends on.
    bool ok = CorvaneLyxDPDisplay::handleStart(provider);
    if (ok && provider && evaluateSACEnable(_embeddedDevice, &_edpSACEnabled, &_cdiSACEnabled)) {
        LYX_AV_DEBUG(log_, kTraceStart, this, "SAC enable: DP=%u CDI=%u", unsigned(_edpSACEnabled),
                     unsigned(_cdiSACEnabled));
        // Adaptive clocking is optional: a failure here leaves the properties unpublished but does
        // not change ok, so the display still starts. eDP is set up first, and if it fails CDI is
        // not tried.
        if ((!_edpSACEnabled || setUpEDP()) && (!_cdiSACEnabled || setUpCDI())) publishSACProperties();
    }
    LYX_AV_DEBUG(log_, kTraceStart, this, "ok=%d", int(ok));
    return ok;
}

// Creates a source that runs a member function and puts it on the work loop. The action captures
// this without a reference, which is why stop has to cancel the source. createFailure is logged as
// plain text, while addFailure is a format that must take the status.
bool CorvaneLyxAgileDPDisplay::addSource(LyxAVAsyncEventSource** source, const char* name,
                                         void (CorvaneLyxAgileDPDisplay::*action)(), const char* createFailure,
                                         const char* addFailure) {
    *source =
        LyxAVAsyncEventSource::withAction([this, action](LyxAVAsyncEventSource*) { (this->*action)(); }, this, name);
    if (!*source) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "%s", createFailure);
        return false;
    }
    uint32_t status = getWorkloop() ? getWorkloop()->addEventSource(*source) : kQumbNotReady;
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, addFailure, status);
        // Nulling the pointer after the release keeps stop and message from using a source that
        // was not added.
        qumb_release(*source);
        *source = nullptr;
        return false;
    }
    return true;
}

bool CorvaneLyxAgileDPDisplay::setUpEDP() {
    getExclusionRange("edp-sac-exclude-ranges", &_edpExclusionRanges, &_edpExclusionRangeCount);
    uint8_t allow = 0;
    firstByte(_embeddedDevice, "edp-sac-allow-tap-change", &allow);
    uint32_t argument = 0;
    bool allowed = allow != 0;
    if (parse_boot_arg("edp-sac-allow-tap-change", &argument, 4)) allowed = argument != 0;
    // The boot argument can override the property but not the panel: without the device's own
    // support, tap changes stay off.
    _agileTapChangeAllowed = allowed && _embeddedDevice->supportsAgileTapChange();
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Agile Tap Change %sallowed", _agileTapChangeAllowed ? "" : "NOT ");
    uint8_t control = 0;
    if (readDPCD(kAgileControl, &control, 1)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to read DPCD_AGILE_CONTROL");
        return false;
    }
    // Read, changed and written back so that the register's other bits keep their values.
    control |= 1;
    if (writeDPCD(kAgileControl, &control, 1)) return false;
    // The source is added before the table is built. selectEDPAggressor tests for the table alone
    // and then signals the source unchecked, so a table must not exist without its source.
    if (!addSource(&_edpAggressorEventSource, "edpAggressor", &CorvaneLyxAgileDPDisplay::selectEDPAggressorOccurred,
                   "failed to create EDP event source", "failed to add EDP event source to work loop, ret=0x%08x"))
        return false;
    if (uint32_t status = createEDPAggressorTable()) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create eDP aggressor table");
        qumb_release(_edpAggressorTable);
        // A null table is what makes selectEDPAggressor answer kQumbUnsupported.
        _edpAggressorTable = nullptr;
        return false;
    }
    return true;
}

bool CorvaneLyxAgileDPDisplay::setUpCDI() {
    uint32_t width = 0;
    // With neither the property nor the boot argument, the member keeps the value it had; the boot
    // argument wins when both are present.
    if (readDeviceProperty("cdi-sac-noisewidth", &width)) _cdiNoiseWidth = width;
    if (parse_boot_arg("cdi-sac-noisewidth", &width, 4)) _cdiNoiseWidth = width;
    // Must come before createCDIAggressorTable, which drops the frequencies these ranges cover.
    getExclusionRange("cdi-sac-exclude-ranges", &_cdiExclusionRanges, &_cdiExclusionRangeCount);
    const uint8_t one = 1;
    if (writeDPCD(kCdiEnable, &one, 1)) return false;
    if (!addSource(&_cdiAggressorEventSource, "cdiAggressor", &CorvaneLyxAgileDPDisplay::selectCDIAggressorOccurred,
                   "failed to create CDI event source", "failed to add CDI event source to work loop, ret=0x%08x"))
        return false;
    // No table needs releasing on failure: createCDIAggressorTable returns its errors before it
    // holds one.
    if (uint32_t status = createCDIAggressorTable()) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create CDI aggressor table");
        return false;
    }
    return true;
}

// Points the caller at an array of low/high pairs inside a device property. A missing property
// gives a count of 0. One whose size is not a whole number of pairs is logged and leaves both
// outputs as they were.
void CorvaneLyxAgileDPDisplay::getExclusionRange(const char* key, const Exclusion** ranges, uint32_t* count) {
    QumbData* data = copyDeviceData(key);
    if (!data) {
        *count = 0;
        return;
    }
    if (data->getLength() % sizeof(Exclusion)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "invalid size for property \"%s\": %zu", key, size_t(data->getLength()));
        data->release();
        return;
    }
    // The bytes stay alive with the device's properties.
    *ranges = static_cast<const Exclusion*>(data->getBytesNoCopy());
    *count = data->getLength() / sizeof(Exclusion);
    data->release();
    LYX_AV_DEBUG(log_, kTraceTables, this, "%s = {", key);
    for (uint32_t i = 0; i < *count; ++i)
        LYX_AV_DEBUG(log_, kTraceTables, this, "  (%u Hz, %u Hz),", (*ranges)[i].low, (*ranges)[i].high);
    LYX_AV_DEBUG(log_, kTraceTables, this, "}");
}

// Reads the panel's tap description, turns it into rate ranges, cuts those to what the configured
// video needs, and has the device build the selectable rates from the result. allowedRanges does
// the cutting.
uint32_t CorvaneLyxAgileDPDisplay::createEDPAggressorTable() {
    if (_configuredLinkData.linkRate == 0) return kLyxDPStatusNoBandwidth;
    // A LINK_BW_SET code of 10 gives 2700000000 bit/s per lane, the unit the tap ranges are in
    // too.
    uint64_t configured = uint64_t(_configuredLinkData.linkRate) * kLyxDPLinkRateUnit;
    uint64_t minLinkRate = _embeddedDevice->getRequiredLaneRate(_configuredVideoLinkData);
    LYX_AV_DEBUG(log_, kTraceTables, this, "linkRate=%u minLinkRate=%llu", unsigned(_configuredLinkData.linkRate),
                 (unsigned long long)minLinkRate);
    // This is a warning and no more; whether the configured rate is usable is decided in
    // allowedRanges, and there only when the tap is fixed.
    if (configured < minLinkRate)
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "warning: configured _configuredLinkData.linkRate < minLinkRate!");
    uint8_t r[16] = {};
    if (uint32_t status = readDPCD(kEdpSac, r, sizeof r)) return status;
    uint8_t current = r[4], base = r[5], count = r[6];
    // The range is a fixed-point fraction with 24 fractional bits: 0x00800000 is logged as 0.500.
    uint32_t step = le32(r + 8), range = le32(r + 12);
    LYX_AV_DEBUG(log_, kTraceTables, this,
                 "Agile_Base_Tap=%u; Agile_Tap_Current=%u; Agile_Tap_Count=%u; Agile_Step_Freq=%u; "
                 "Agile_Dynamic_Range=%u.%03u",
                 base, current, count, step, range >> 24,
                 unsigned(((uint64_t(range & 0xFFFFFF) * 1000) + (1u << 23)) >> 24));
    // A current tap below the base wraps as an unsigned byte difference and is refused with the rest.
    if (!current || !count || !step || uint8_t(current - base) >= count) return kStatusInvalidPanel;
    // Stored after the check above, so the byte difference of the two is a valid row index for
    // allowedRanges.
    _agileBaseTap = base;
    _agileCurrentTap = current;
    LyxDPLinkRateRange taps[kMaxAgileTaps];
    for (uint32_t t = 0; t < count; ++t) {
        // The panel's step and range are its own words: a row saturates rather than wraps.
        uint64_t f = uint64_t(t + base) * step;
        // The product can pass 64 bits, hence the wide type. Tap 10 with a step of 270000000 gives
        // f = 2700000000; a range of 0x00010000 is 1/256, so d = 10546875 and the row runs from
        // 2689453125 to 2710546875.
        unsigned __int128 wide = (static_cast<unsigned __int128>(f) * range) >> 24;
        uint64_t d = wide > UINT64_MAX ? UINT64_MAX : uint64_t(wide);
        taps[t] = {f > d ? f - d : 0, d > UINT64_MAX - f ? UINT64_MAX : f + d};
        LYX_AV_DEBUG(log_, kTraceTables, this, "tap[%u] %llu-%llu bps", t + base, (unsigned long long)taps[t].min,
                     (unsigned long long)taps[t].max);
    }
    qumb_release(_agileTapTable);
    _agileTapTable = LyxDPLinkRateRangeTable::withRows(taps, count);
    if (!_agileTapTable) return kQumbNoMemory;
    uint64_t low0 = _agileTapTable->getRows()[0].min;
    // A requirement below the lowest tap is raised to that tap's start. Otherwise no tap would
    // contain it and allowedRanges would refuse a panel that is fast enough.
    uint64_t effectiveMinimum = minLinkRate > low0 ? minLinkRate : low0;
    LyxDPLinkRateRange ranges[kMaxAgileTaps];
    uint32_t rangeCount = 0;
    if (uint32_t status = allowedRanges(configured, effectiveMinimum, ranges, &rangeCount)) return status;
    if (uint32_t status = _embeddedDevice->setAgileLinkRateRanges(ranges, rangeCount, 0)) return status;
    _edpAggressorTable = _embeddedDevice->copyAgileLinkRateTable();
    if (!_edpAggressorTable) return kStatusNoTable;
    // An index equal to the row count means nothing is selected. Selections must be below the
    // count, so the first one always differs from the current index and gets applied.
    _edpCurrentIndex = _edpPendingIndex = _edpAggressorTable->getCount();
    return 0;
}

// Writes the ranges the link rate may move in. With a fixed tap that is the current tap's range,
// cut at the minimum; otherwise it is the union of the taps from the minimum upwards. The output
// has at most as many rows as there are taps, so an array of kMaxAgileTaps is enough.
uint32_t CorvaneLyxAgileDPDisplay::allowedRanges(uint64_t configured, uint64_t effectiveMinimum,
                                                 LyxDPLinkRateRange* out, uint32_t* count) {
    const LyxDPLinkRateRange* taps = _agileTapTable->getRows();
    uint32_t n = _agileTapTable->getCount();
    if (!_agileTapChangeAllowed) {
        LyxDPLinkRateRange row = taps[uint8_t(_agileCurrentTap - _agileBaseTap)];
        if (row.min < effectiveMinimum) row.min = effectiveMinimum;
        // The configured rate must lie in what is left of the tap. Cutting 2689453125-2710546875
        // at 2700000000 still admits 2700000000, since both ends count as inside.
        if (configured < row.min || configured > row.max) return kLyxDPStatusNoBandwidth;
        out[0] = row;
        *count = 1;
        return 0;
    }
    uint32_t first = 0;
    while (first < n && !(taps[first].min <= effectiveMinimum && effectiveMinimum <= taps[first].max)) ++first;
    // A minimum that falls in a gap between taps is refused, not moved up to the next tap.
    if (first == n) return kLyxDPStatusNoBandwidth;
    out[0] = {effectiveMinimum, taps[first].max};
    *count = 1;
    // Overlapping or touching taps are joined: 10-20, 18-30 and 40-50 with a minimum of 12 give
    // 12-30 and 40-50.
    for (uint32_t t = first + 1; t < n; ++t) {
        if (taps[t].min > out[*count - 1].max) out[(*count)++] = taps[t];
        else if (taps[t].max > out[*count - 1].max) out[*count - 1].max = taps[t].max;
    }
    return 0;
}

uint32_t CorvaneLyxAgileDPDisplay::createCDIAggressorTable() {
    // Four groups share the block: 16-bit row counts from byte 8, then a 32-bit base and step per
    // group from byte 16. The last step ends at byte 47, so the buffer is exactly long enough.
    uint8_t r[48] = {};
    if (uint32_t status = readDPCD(kCdiSac, r, sizeof r)) return status;
    uint32_t total = 0;
    for (uint32_t g = 0; g < 4; ++g) total += uint32_t(r[8 + 2 * g]) | uint32_t(r[9 + 2 * g]) << 8;
    // The total serves as the capacity and for the limits, and still counts rows skipped below.
    // Fewer than two rows would leave nothing to choose between.
    if (total < 2) return kStatusNoTable;
    if (total > kMaxCdiRows) return kStatusTooManyRows;
    _cdiAggressorTable = LyxDPSACAggressorTable::withCapacity(total);
    if (!_cdiAggressorTable) return kQumbNoMemory;
    for (uint32_t g = 0; g < 4; ++g) {
        uint32_t rows = uint32_t(r[8 + 2 * g]) | uint32_t(r[9 + 2 * g]) << 8;
        uint64_t base = le32(r + 16 + 8 * g), step = le32(r + 20 + 8 * g);
        // A group needs a base and rows, and a step if it has several rows, as a zero step would
        // repeat one frequency.
        if (!base || !rows || (rows >= 2 && !step)) continue;
        for (uint32_t j = 0; j < rows; ++j) {
            uint64_t freq = base + j * step;
            bool excluded = false;
            // The bounds are exclusive, so a frequency equal to low or high is kept.
            for (uint32_t e = 0; e < _cdiExclusionRangeCount && !excluded; ++e)
                excluded = _cdiExclusionRanges[e].low < freq && freq < _cdiExclusionRanges[e].high;
            if (excluded) continue;
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "new CDI freq = %llu, noise width = %u", (unsigned long long)freq,
                       _cdiNoiseWidth);
            _cdiAggressorTable->addRow(freq, _cdiNoiseWidth);
        }
    }
    // As with eDP, the row count stands for no selection. It is taken from the finished table
    // because excluded rows make it smaller than total.
    _cdiCurrentIndex = _cdiPendingIndex = _cdiAggressorTable->getCount();
    return 0;
}

// Returns a dictionary the caller must release, or null. Without a table it holds just the
// Supported flag, so a reader should not expect the indices.
QumbDictionary* CorvaneLyxAgileDPDisplay::copySACGroup(bool supported, const QumbDictionary* table, uint32_t current,
                                                       uint32_t pending) {
    QumbDictionary* group = QumbDictionary::create();
    if (!group) return nullptr;
    group->setObject("Supported", QumbBoolValue(supported));
    if (table) {
        LyxAVDictionarySetNumber(group, "CurrentIndex", current);
        LyxAVDictionarySetNumber(group, "PendingIndex", pending);
        group->setObject("AggressorTable", const_cast<QumbDictionary*>(table));
    }
    return group;
}

bool CorvaneLyxAgileDPDisplay::publishSACProperties() {
    auto install = [this](const char* key, std::function<bool(QumbSerialize*)> function, const char* failure) {
        QumbSerializer* serializer = QumbSerializer::create(std::move(function));
        if (!serializer) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "%s", failure);
            return false;
        }
        setProperty(key, serializer);
        serializer->release();
        return true;
    };
    // Runs when the property is serialized, not now, so it reports the state of that moment.
    // Tables and indices are collected inside the gate so that they belong together.
    auto state = [this](QumbSerialize* s) {
        QumbDictionary* d = nullptr;
        gated([&]() -> uint32_t {
            QumbDictionary* cdiTable = _cdiAggressorTable ? _cdiAggressorTable->copyDictionary() : nullptr;
            QumbDictionary* edpTable = _edpAggressorTable ? _edpAggressorTable->copyDictionary() : nullptr;
            QumbDictionary* cdi = copySACGroup(_cdiSACEnabled, cdiTable, _cdiCurrentIndex, _cdiPendingIndex);
            QumbDictionary* edp = copySACGroup(_edpSACEnabled, edpTable, _edpCurrentIndex, _edpPendingIndex);
            d = QumbDictionary::create();
            if (d && cdi) d->setObject("CDI", cdi);
            if (d && edp) d->setObject("EDP", edp);
            // The local references end here; the groups live on in d, and the tables in their
            // groups.
            qumb_release(cdi);
            qumb_release(edp);
            qumb_release(cdiTable);
            qumb_release(edpTable);
            return 0;
        });
        // Serializing happens after the gate is left, and the local reference to d goes with the
        // call.
        return QumbSerializer::serializeOwned(s, d);
    };
    // The chain stops at the first failure, so later keys stay unpublished while earlier ones
    // remain.
    return install("SlowAdaptiveClockingState", state, "failed to create serializer for SAC state") &&
           install(
               "AgileBaseTap", [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, _agileBaseTap); },
               "failed to create serializer for Agile Base Tap") &&
           install(
               "AgileTap", [this](QumbSerialize* s) { return LyxAVSerializeNumber(s, _agileCurrentTap); },
               "failed to create serializer for Agile Tap");
}

// The caller gets a reference of its own to release, or null when no table was built.
LyxDPSACAggressorTable* CorvaneLyxAgileDPDisplay::copyCDIAggressorTable() {
    if (_cdiAggressorTable) _cdiAggressorTable->retain();
    return _cdiAggressorTable;
}

LyxDPAgileLinkRateTable* CorvaneLyxAgileDPDisplay::copyEDPAggressorTable() {
    if (_edpAggressorTable) _edpAggressorTable->retain();
    return _edpAggressorTable;
}

uint32_t CorvaneLyxAgileDPDisplay::selectCDIAggressor(uint32_t row) {
    // Success means the row was recorded and the action signalled. The register write comes later,
    // and its failure appears in the log, not in this status. A second selection made before the
    // action runs replaces the first.
    uint32_t status = !_cdiAggressorTable                     ? kQumbUnsupported
                      : row >= _cdiAggressorTable->getCount() ? kQumbBadArgument
                                                              : gated([&]() -> uint32_t {
                                                                    _cdiPendingIndex = row;
                                                                    _cdiAggressorEventSource->signalNow();
                                                                    return 0;
                                                                });
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

uint32_t CorvaneLyxAgileDPDisplay::selectEDPAggressor(uint32_t row) {
    uint32_t status = !_edpAggressorTable                     ? kQumbUnsupported
                      : row >= _edpAggressorTable->getCount() ? kQumbBadArgument
                                                              : gated([&]() -> uint32_t {
                                                                    _edpPendingIndex = row;
                                                                    // With the video link down the row is only recorded;
                                                                    // message signals the source once the link starts.
                                                                    if (getLinkStatus(kLyxAVLinkTypeVideo, 0))
                                                                        _edpAggressorEventSource->signalNow();
                                                                    return 0;
                                                                });
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

void CorvaneLyxAgileDPDisplay::selectEDPAggressorOccurred() {
    LYX_AV_DEBUG(log_, kTraceTables, this, "current=%u pending=%u", _edpCurrentIndex, _edpPendingIndex);
    if (_edpCurrentIndex == _edpPendingIndex) {
        LYX_AV_DEBUG(log_, kTraceTables, this, "no change needed, index=%u", _edpCurrentIndex);
        return;
    }
    uint32_t status = 0;
    if (_agileTapChangeAllowed) {
        uint32_t index = 0;
        // The chosen rate decides the tap: the index of the range containing it, added to the base
        // tap, is the register value. Base 10 and index 2 give tap 12.
        if (!_agileTapTable->findRange(_edpAggressorTable->getLinkRateScalar(_edpPendingIndex), &index)) {
            status = kLyxDPStatusInternal;
        } else {
            uint8_t tap = uint8_t(_agileBaseTap + index);
            // Register and tap go to the device in the same call as the rate, and the new tap is
            // remembered only if that call succeeds.
            status = _embeddedDevice->updateLinkRate(_edpPendingIndex, kAgileTap, &tap, 1);
            if (status == 0) _agileCurrentTap = tap;
        }
    } else {
        status = _embeddedDevice->updateLinkRate(_edpPendingIndex, 0, nullptr, 0);
    }
    // The current index moves on success alone, so a failed change stays pending and the next
    // signal tries it again.
    if (status == 0) _edpCurrentIndex = _edpPendingIndex;
    else LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
}

void CorvaneLyxAgileDPDisplay::selectCDIAggressorOccurred() {
    LYX_AV_DEBUG(log_, kTraceTables, this, "current=%u pending=%u", _cdiCurrentIndex, _cdiPendingIndex);
    if (_cdiCurrentIndex == _cdiPendingIndex) {
        LYX_AV_DEBUG(log_, kTraceTables, this, "no change needed, index=%u", _cdiCurrentIndex);
        return;
    }
    // Bit 9 is set on top of the index and the word goes out low byte first: row 5 becomes 0x205,
    // sent as 05 02.
    uint32_t value = _cdiPendingIndex | 0x200;
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    uint32_t status = writeDPCD(kCdiIndex, bytes, 2);
    if (status == 0) _cdiCurrentIndex = _cdiPendingIndex & 0xFFFF;
    else LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
}
