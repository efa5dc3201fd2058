// Per-core tuning read once at attach from the nub's data properties,
// each overridable by a boot argument under the wrap's prefix, and the
// board's lane map: the choice among the lane orders a board may wire and
// its inverse in the core's lane-map register.
#include <string.h>

#include "display/dp/device/lyx_dp_tx_port.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_regs.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/runtime/object/qumb_values.h"
#include "ziv/syslog.h"

using namespace dptx;

namespace {

// The first word of a data property of at least 4 bytes.
bool configWord(QumbService* provider, const char* key, uint32_t* out) {
    // The copied property is released on every path, found or not, so the caller owns nothing
    // afterwards. When the property is missing, of another type or shorter than 4 bytes, out is
    // left untouched.
    QumbObject* value = provider->copyProperty(key);
    auto* data = qumb_cast<QumbData>(value);
    bool found = data && data->getLength() >= 4;
    if (found) memcpy(out, data->getBytesNoCopy(), 4);
    qumb_release(value);
    return found;
}

uint32_t number(QumbService* provider, const char* key, uint32_t fallback) {
    // Presence is tracked apart from the value, so a property that holds zero is honoured and does
    // not fall back.
    uint32_t word = 0;
    return configWord(provider, key, &word) ? word : fallback;
}

}  // namespace

// Called from portPublishedGated after _port is set and before power is applied. Each tunable
// starts from its property or default and is then offered to the boot argument, so the later line
// wins.
void CorvaneLyxDPTXController::setupCalibration(CorvaneLyxDPTXNub* provider) {
    const bool internal = isInternalPanel() != 0;
    aux_ch_ctl_2 = 0;
    _dscDisabled = 0;
    _setupFlag = 1;
    _laneMappingIndex = 0;
    _fifoErrorMask = 0x30;
    // The identity order stays in force when the board has no lane map or when choosing an entry
    // from it fails.
    for (uint8_t i = 0; i < 8; ++i) _laneMapping[i] = i;

    alpm_ctl_1 = number(provider, "alpm_ctl_1", 40);
    alpm_ctl_2 = number(provider, "alpm_ctl_2", 81);
    _fecDisabled = internal;
    _implementedLaneCount = number(provider, "implemented_lane_count", 4);
    // Eight is the size of the lane arrays used here and in programLaneMapRegister, so a larger
    // property must not get through.
    if (_implementedLaneCount > 8) _implementedLaneCount = 8;
    // The default never exceeds the implemented lanes: an internal panel with 4 implemented lanes
    // gets 4, not 8. A max_lane_count property is not cut here; getMaxLaneCount applies that bound
    // when asked.
    uint32_t laneDefault = internal ? 8 : 4;
    if (_implementedLaneCount < laneDefault) laneDefault = _implementedLaneCount;
    _maxLaneCountLimit = number(provider, "max_lane_count", laneDefault);
    provider->parse_boot_argn("max-lane-count", &_maxLaneCountLimit, 4);
    _minLaneCount = number(provider, "min_lane_count", 1);
    provider->parse_boot_argn("min-lane-count", &_minLaneCount, 4);
    _minLinkRate = uint8_t(number(provider, "min_link_rate", kLyxDPRateRBR));
    provider->parse_boot_argn("min-link-rate", &_minLinkRate, 1);
    _maxLinkRateLimit = number(provider, "max_link_rate", 0x1E);
    provider->parse_boot_argn("max-link-rate", &_maxLinkRateLimit, 1);
    _maxTrainingPattern = number(provider, "max_training_pattern", 7);
    provider->parse_boot_argn("max-training-pattern", &_maxTrainingPattern, 4);
    _externalSymbolClock = number(provider, "external_link_symbol_clock", 0);
    _powerOnAtAttach = number(provider, "default-power-state", 1) != 0;
    _fecDisabled = number(provider, "fec", 0) != 0;
    aux_ch_ctl_2 = number(provider, "aux_ch_ctl_2", 0);
    provider->parse_boot_argn("aux_ch_ctl_2", &aux_ch_ctl_2, 4);
    _hotPlugDelayUs = number(provider, "hot_plug_delay_ms", internal ? 0 : 500);
    provider->parse_boot_argn("hot-plug-delay-ms", &_hotPlugDelayUs, 8);
    // The property and the boot argument are both in milliseconds, so scaling has to wait until
    // both are read. The external default of 500 becomes 500000.
    _hotPlugDelayUs *= 1000;
    _hotUnplugDelayUs = number(provider, "hot_unplug_delay_ms", internal ? 0 : 200);
    provider->parse_boot_argn("hot-unplug-delay-ms", &_hotUnplugDelayUs, 8);
    _hotUnplugDelayUs *= 1000;
    _fixedMVid = number(provider, "fixed-m-vid", 0);
    provider->parse_boot_argn("fixed-m-vid", &_fixedMVid, 4);
    _forceBISTMasterMode = number(provider, "force-video-bist-master-mode", 0) != 0;
    provider->parse_boot_argn("force-video-bist-master-mode", &_forceBISTMasterMode, 1);
    provider->parse_boot_argn("no-dsc", &_dscDisabled, 1);
    provider->parse_boot_argn("no-fec", &_fecDisabled, 1);
    provider->parse_boot_argn("dsc-without-fec", &_dscWithoutFEC, 4);
    provider->parse_boot_argn("vid-crc", &_videoCRCEnabled, 1);
    provider->parse_boot_argn("fifo-error-mask", &_fifoErrorMask, 4);

    // Like every configuration value, one shorter than a word is absent.
    QumbObject* laneMap = provider->copyProperty("lane-map");
    if (auto* data = qumb_cast<QumbData>(laneMap); data && data->getLength() >= 4) {
        // One map entry is one byte per implemented lane, so 4 lanes and an 8-byte property give
        // two selectable orders.
        _laneMapSize = _implementedLaneCount;
        qumb_release(laneMapData_);
        laneMapData_ = data;
        // _laneMappingTable points into this object's bytes, so the object is kept in laneMapData_
        // until it is replaced or the controller is freed.
        data->retain();
        _laneMappingTable = static_cast<const uint8_t*>(data->getBytesNoCopy());
        // With no lanes, or with fewer bytes than one entry, the count is 0 and
        // setLaneMappingGated refuses each index.
        _laneMapCount = _laneMapSize ? data->getLength() / _laneMapSize : 0;
        if (_laneMapSize > data->getLength())
            kernelError("setupCalibration", "lane-map entry is improperly formed, _laneMapSize=%u, _laneMapCount=%u",
                        _laneMapSize, _laneMapCount);
        // The table and count must be set first, since the call checks both. A failure is only
        // logged and the rest of the setup goes on.
        if (uint32_t status = setLaneMappingGated(_laneMappingIndex))
            LYX_AV_LOG(log_, kLyxAVLogError, this, "setLaneMapping ret=0x%08x", status);
    }
    qumb_release(laneMap);

    QumbObject* table = provider->copyProperty("virtual-dpcd");
    if (auto* data = qumb_cast<QumbData>(table); data && data->getLength()) {
        qumb_release(_virtualDPCD);
        _virtualDPCD = QumbDictionary::create(data->getLength() / 8);
        const auto* bytes = static_cast<const uint8_t*>(data->getBytesNoCopy());
        // Each record is 8 bytes, an address word followed by a value word. A shorter tail is
        // ignored: 20 bytes yield two records.
        for (uint32_t at = 0; at + 8 <= data->getLength(); at += 8) {
            uint32_t pair[2];
            memcpy(pair, bytes + at, sizeof pair);
            QumbNumber* address = QumbNumber::create(pair[0]);
            QumbNumber* value = QumbNumber::create(pair[1]);
            _virtualDPCD->setObject(address, value);
            address->release();
            value->release();
        }
    }
    qumb_release(table);
}

uint32_t CorvaneLyxDPTXController::setLaneMappingGated(uint32_t index) {
    // The order can change only while the core is unpowered. All three checks come before the
    // memset, so a refused call leaves the current map intact.
    if (_powered) return 0xe00002e2;
    if (!getSupportsLaneMapping()) return kQumbUnsupported;
    if (index >= _laneMapCount) return kQumbBadArgument;
    memset(_laneMapping, 0, sizeof _laneMapping);
    uint32_t size = _laneMapSize < sizeof _laneMapping ? _laneMapSize : uint32_t(sizeof _laneMapping);
    // Entries lie back to back: with 4 lanes, index 1 starts at byte 4. Slots beyond the entry
    // keep the zeros written above.
    memcpy(_laneMapping, _laneMappingTable + index * _laneMapSize, size);
    _laneMappingIndex = index;
    return 0;
}

void CorvaneLyxDPTXController::programLaneMapRegister(const uint8_t* map) {
    uint8_t inverse[8] = {};
    uint32_t size = _laneMapSize ? _laneMapSize : _implementedLaneCount;
    if (size > 8) size = 8;
    // Turns the map around, so the value becomes the slot and the index its content. The modulo
    // keeps the slot inside the used part of the array, and a size of 0 skips the loop and with it
    // the division.
    for (uint32_t i = 0; i < size; ++i) inverse[map[i] % size] = uint8_t(i);
    uint32_t value = 0;
    // Packs the inverse as 4-bit fields, slot 0 lowest. For four lanes, map {1,2,3,0} inverts to
    // {3,0,1,2} and gives 0x2103.
    for (uint32_t k = 0; k < 6; ++k) value |= uint32_t(inverse[k] & 0xF) << (4 * k);
    setReg(kLaneMap, value);
}
