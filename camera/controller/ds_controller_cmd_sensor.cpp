// The sensor and LED rows of the base channel-command switch: the
// sensor's frame rate, test pattern, temperature and output level, the
// torch and its currents, the strobe's fault flags. Each forwards to one
// operation of the channel's capture facade.
#include "camera/controller/ds_channel_cmd_rows.h"
#include "camera/device/ic_base.h"
#include "camera/flow/standins/flow_filters.h"

namespace {

using R = sDSCChannelCmdRows;

int result(uint32_t facade) { return facade == 0 ? 0 : -1; }

// The AF filter follows the torch (it focuses differently under it).
constexpr uint32_t kAfTorchProperty = 0x749;
void afTorch(sDSCChannelInfo& r, uint32_t on) {
    if (auto* af = static_cast<CAFBase*>(r.hAF)) af->PropertyWrite(r.channel, kAfTorchProperty, on, -1);
}

constexpr R::sRow kSensorRows[] = {
    {0x500, 14, R::SensorFrameRateSet}, {0x503, 16, R::SensorTestPatternConfig},
    {0x51A, 14, R::SensorHsOutputLevelSet}, {0x602, 12, R::LedTorchOff},
    {0x603, 16, R::LedTorchOn}, {0x607, 16, R::LedTorchCurrentsGet},
    {0x608, 13, R::LedNtcStatusGet}, {0x506, 18, R::SensorTemperatureGet},
    {0x517, 20, R::SensorDefectCountGet},
};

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
    c.ReplyAll();
    s.Print("[%s] CH = 0x%x   Sensor Temperature Get [%d.%03d] %s\n", s.Name(), c.Word(), static_cast<int>(t.integer),
            thousandths, Failed(res));
    return res;
}

// The static defects of a configuration: the count alone.
int R::SensorDefectCountGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint32_t count = 0;
    const int res = r.hIC ? result(r.hIC->SensorDefectTableGet(c.Word(), c.U32(12), nullptr, &count, nullptr, false))
                          : -1;
    c.Put<uint32_t>(16, count);
    c.ReplyAll();
    return res;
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
    c.ReplyAll();
    s.Print("[%s] CH = 0x%x   LED Torch Currents Get [%d, %d] %s\n", s.Name(), c.Word(), cool, warm, Failed(res));
    return res;
}

int R::LedNtcStatusGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint8_t status = 0;
    const int res = r.hIC ? result(r.hIC->StrobeNTCStatusGet(r.channel, &status)) : -1;
    c.Put<uint8_t>(12, status);
    c.ReplyAll();
    s.Print("[%s] CH = 0x%x   Strobe NTC status Get [%d] %s\n", s.Name(), c.Word(), status, Failed(res));
    return res;
}
