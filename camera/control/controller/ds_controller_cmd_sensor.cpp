// The sensor and LED rows of the base channel-command switch: the
// sensor's frame rate, test pattern, temperature and output level, the
// torch and its currents, the strobe's fault flags. Each forwards to one
// operation of the channel's capture facade.
#include <string.h>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/control/flow/flow_filters.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

int result(uint32_t facade) { return facade == 0 ? 0 : -1; }

// The AF filter follows the torch (it focuses differently under it).
constexpr uint32_t kAfTorchProperty = 0x749;
void afTorch(sDSCChannelInfo& r, uint32_t on) {
    if (auto* af = static_cast<CAFBase*>(r.hAF)) af->PropertyWrite(r.channel, kAfTorchProperty, on, -1);
}

constexpr R::sRow kSensorRows[] = {
    {0x500, 14, R::SensorFrameRateSet},
    {0x503, 16, R::SensorTestPatternConfig},
    {0x51A, 14, R::SensorHsOutputLevelSet},
    {0x51B, 16, R::LpdpReceiverTuningSet},
    {0x602, 12, R::LedTorchOff},
    {0x603, 16, R::LedTorchOn},
    {0x607, 16, R::LedTorchCurrentsGet},
    {0x608, 13, R::LedNtcStatusGet},
    {0x506, 18, R::SensorTemperatureGet},
    {0x517, 20, R::SensorDefectCountGet},
    {0x501, 20, R::SensorNvmGet},
    {0x502, 20, R::SensorNvmReload},
    {0x507, 16, R::SensorPerModuleLscInfoGet},
    {0x51C, 196, R::SensorPublicKey},
    {0x51F, 16, R::SensorFrameCountGet},
    {0x50F, CLensService::kSetBytes, R::LensCalibrationSet},
    {0x519, CLensService::kGetBytes, R::LensCalibrationGet},
};

// The public-key exchange's places in its message: the key bytes from 20
// (128 of them, up to the value at 148), the 32 side bytes from 156, the
// read key's first two words at 188 and 192.
constexpr uint32_t kKeyAt = 20, kKeyRoom = 128, kValueAt = 148, kSideAt = 156, kSideBytes = 32, kKeyWordsAt = 188;

uint32_t swapped(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

const R::sRow* R::FindSensorRow(uint16_t id) {
    for (const sRow& r : kSensorRows)
        if (r.id == id) return &r;
    return nullptr;
}

// Before a configuration is selected the channel is not ready: status 2,
// nothing changed.
int R::SensorFrameRateSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t rate = c.U16(12);
    if (r.configIndex == CDSControllerBase::kNoConfig) {
        c.status = 2;
        return 0;
    }
    const int res = r.hIC ? result(r.hIC->ManualFrameRateSet(r.channel, rate, 2, true)) : -1;
    s.Print("[%s] CH = 0x%x   Sensor Frame rate Set [%u] %s\n", s.Name(), c.Word(), rate, Failed(res));
    return res;
}

int R::SensorTestPatternConfig(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t pattern = c.U16(14);
    const int res = r.hIC ? result(r.hIC->TestPatternConfig(r.channel, c.U16(12), pattern, true)) : -1;
    s.Print("[%s] CH = 0x%x   Sensor Test Pattern Config [%d] %s\n", s.Name(), c.Word(), pattern, Failed(res));
    return res;
}

// The fraction is in 1/32768; the line shows it in thousandths.
int R::SensorTemperatureGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    sCICSensorTemp t{};
    const int res = r.hIC ? result(r.hIC->SensorTemperatureGet(r.channel, &t)) : -1;
    const int thousandths = (t.fraction < 0 ? -t.fraction : t.fraction) * 1000 / 32768;
    c.Put<int32_t>(12, t.integer);
    c.Put<int16_t>(16, t.fraction);
    s.Print("[%s] CH = 0x%x   Sensor Temperature Get [%d.%03d] %s\n", s.Name(), c.Word(), static_cast<int>(t.integer),
            thousandths, Failed(res));
    return res;
}

// The static defects of a configuration: the count alone.
int R::SensorDefectCountGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint32_t count = 0;
    const int res =
        r.hIC ? result(r.hIC->SensorDefectTableGet(c.Word(), c.U32(12), nullptr, &count, nullptr, false)) : -1;
    c.Put<uint32_t>(16, count);
    return res;
}

// The host's lens calibration item for the channel's module, and the
// calibration the channel has; both answer 0, with or without a service.
int R::LensCalibrationSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (CLensService* lens = CLensService::instance) lens->SetLensCalibrationInfo(r.channel, c.m);
    return 0;
}

int R::LensCalibrationGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (CLensService* lens = CLensService::instance) lens->GetLensCalibrationInfo(r.channel, c.m);
    return 0;
}

// The module memory into the message from byte 20: a length past the
// message is refused, nothing read.
int R::SensorNvmGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kDataAt = 20;
    const uint32_t length = c.U32(12);
    if (static_cast<uint64_t>(kDataAt) + length > c.extent) {
        s.Print("[%s] CMD = %#04x: %u data bytes past the %u-byte message\n", s.Name(), c.Id(), length, c.extent);
        return -1;
    }
    uint32_t size = length;  // the memory from its start: the facade takes an offset, then the length in and out
    const int res = r.hIC ? result(r.hIC->DeviceNVMGet(r.channel, 0, c.m + kDataAt, 0, &size)) : -1;
    c.Put<uint32_t>(16, size < length ? size : length);
    return res;
}

int R::SensorNvmReload(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return r.hIC ? result(r.hIC->DeviceNVMReload(r.channel, 0, c.U32(12), c.U32(16))) : -1;
}

int R::SensorPerModuleLscInfoGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint8_t columns = 0, rows = 0;
    uint16_t bytes = 0;
    const int res = r.hIC ? result(r.hIC->SensorPerModuleLSCInfoGet(r.channel, &columns, &rows, &bytes)) : -1;
    c.Put<uint8_t>(12, columns);
    c.Put<uint8_t>(13, rows);
    c.Put<uint16_t>(14, bytes);
    return res;
}

// The authenticated boot's steps: 0 reads the sensor's key (its first
// eight bytes back byte-swapped at 188), 1 gives the host's key, 2 only
// the value, 3 the key with the value, 4 both with the side bytes. The
// host's length is held to the key's 128 bytes of room.
int R::SensorPublicKey(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    const uint32_t step = c.U32(12);
    uint32_t length = c.U32(16) < kKeyRoom ? c.U32(16) : kKeyRoom;
    uint8_t* key = c.m + kKeyAt;
    const uint64_t value = c.Get<uint64_t>(kValueAt);
    uint32_t res = 0;
    switch (step) {
        case 0:
            length = kKeyRoom;
            res = r.hIC->SensorPublicKey(r.channel, true, key, &length, 0, nullptr, 0);
            c.Put<uint32_t>(kKeyWordsAt, swapped(c.U32(kKeyAt)));
            c.Put<uint32_t>(kKeyWordsAt + 4, swapped(c.U32(kKeyAt + 4)));
            break;
        case 1: res = r.hIC->SensorPublicKey(r.channel, false, key, &length, 0, nullptr, 0); break;
        case 2: {
            uint32_t none = 0;
            res = r.hIC->SensorPublicKey(r.channel, false, nullptr, &none, value, nullptr, 0);
            break;
        }
        case 3: res = r.hIC->SensorPublicKey(r.channel, false, key, &length, value, nullptr, 0); break;
        case 4: res = r.hIC->SensorPublicKey(r.channel, false, key, &length, value, c.m + kSideAt, kSideBytes); break;
        default: break;
    }
    return result(res);
}

int R::SensorFrameCountGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint32_t count = 0;
    const int res =
        r.hIC ? result(r.hIC->SensorFrameCntGet(r.channel, reinterpret_cast<sCICSensorFrameCnt*>(&count))) : -1;
    c.Put<uint32_t>(12, count & 0xFF);
    s.Print("[%s] CH = 0x%x   Sensor Frame Count Get [%d] %s\n", s.Name(), c.Word(), static_cast<int>(count & 0xFF),
            Failed(res));
    return res;
}

// The link's receiver trims: the count's words must lie in the message.
// Past the link's receivers the values are not used; at most 16 are
// handed on.
int R::LpdpReceiverTuningSet(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    constexpr uint32_t kValuesAt = 16, kMaxValues = 16;
    const uint32_t count = c.U32(12);
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    CLPDP* link = sc ? sc->LPDPInstanceGet() : nullptr;
    if (!link) return -1;
    if (uint64_t{kValuesAt} + uint64_t{count} * 4 > c.length) {
        CLogger::Print("[%s] CH = 0x%x LPDP tuning: %u values past the %u-byte message\n", s.Name(), c.Word(), count,
                       c.length);
        return -1;
    }
    uint32_t values[kMaxValues] = {};
    const uint32_t n = count < kMaxValues ? count : kMaxValues;
    memcpy(values, c.m + kValuesAt, n * 4u);
    return static_cast<int>(link->ReceiverTuningSet(values, n));
}

int R::SensorHsOutputLevelSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return r.hIC ? result(r.hIC->SensorHsOutputLevelSet(r.channel, c.U16(12))) : -1;
}

int R::LedTorchOff(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd&) {
    const int res = r.hIC ? result(r.hIC->LEDTurnOff(r.channel)) : -1;
    afTorch(r, 0);
    return res;
}

int R::LedTorchOn(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    const int res = r.hIC ? result(r.hIC->LEDTorchSet(r.channel, c.U32(12))) : -1;
    afTorch(r, 1);
    return res;
}

int R::LedTorchCurrentsGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint16_t cool = 0, warm = 0;
    const int res = r.hIC ? result(r.hIC->LEDTorchCurrentsGet(r.channel, &cool, &warm)) : -1;
    c.Put<uint16_t>(12, cool);
    c.Put<uint16_t>(14, warm);
    s.Print("[%s] CH = 0x%x   LED Torch Currents Get [%d, %d] %s\n", s.Name(), c.Word(), cool, warm, Failed(res));
    return res;
}

int R::LedNtcStatusGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint8_t status = 0;
    const int res = r.hIC ? result(r.hIC->StrobeNTCStatusGet(r.channel, &status)) : -1;
    c.Put<uint8_t>(12, status);
    s.Print("[%s] CH = 0x%x   Strobe NTC status Get [%d] %s\n", s.Name(), c.Word(), status, Failed(res));
    return res;
}
