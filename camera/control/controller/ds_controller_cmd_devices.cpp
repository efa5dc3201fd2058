// The base switch's device rows that forward to one operation of the
// channel's capture facade or the lens controller: the sensor's remaining
// rows (warm start, custom registers, black level, binning, power, the
// per-module shading grid, static defects, stream standby), the LED,
// status-LED and projector rows, the lens controller's dynamic voltage and
// the time-of-flight rows. The flash, projector and time-of-flight rows
// only forward: the limits of what they drive are the capture's and the
// drivers'. Where the capture has no driver for the device it answers as
// without one.
#include <string.h>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

int result(uint32_t facade) { return facade == 0 ? 0 : -1; }

// Each row's facade on the channel's capture; -1 without one.
template <typename F>
int onIC(sDSCChannelInfo& r, F f) {
    return r.hIC ? result(f(*r.hIC)) : -1;
}

// A counted table from `at` of `count` rows of `rowBytes` must lie in the
// message.
bool tableFits(CDSControllerBase& s, const sDSCCmd& c, uint32_t at, uint32_t count, uint32_t rowBytes) {
    if (uint64_t{at} + uint64_t{count} * rowBytes <= c.length) return true;
    CLogger::Print("[%s] CMD = %#04x: %u entries of %u bytes from %u past the %u-byte message\n", s.Name(), c.Id(),
                   count, rowBytes, at, c.length);
    return false;
}

// ---- sensor

// The custom register list: the addresses (u16) from 14, the values
// (bytes) from 142, 64 of each at most.
constexpr uint32_t kCustomAddressesAt = 14, kCustomValuesAt = 142, kCustomMax = 64;

int customSettings(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t count = c.U16(12);
    if (count > kCustomMax) {
        CLogger::Print("[%s] CH = 0x%x custom sensor settings: %u past the %u the message holds\n", s.Name(), c.Word(),
                       count, kCustomMax);
        return -1;
    }
    uint16_t addresses[kCustomMax] = {};
    uint8_t values[kCustomMax] = {};
    memcpy(addresses, c.m + kCustomAddressesAt, count * sizeof addresses[0]);
    memcpy(values, c.m + kCustomValuesAt, count);
    return onIC(r, [&](CICBase& ic) { return ic.SensorCustomSettingsSet(r.channel, count, addresses, values); });
}

// The per-module shading grid. A driver writes its whole table (up to
// 884 bytes) through the second pointer: it goes to scratch, and the
// message takes the byte the host reads; the grid's positions (at most 21
// and 17 floats) to their places from 16 and 100.
constexpr uint32_t kLscTableScratch = 1024, kLscXsAt = 16, kLscYsAt = 100, kLscXs = 21, kLscYs = 17;

int perModuleLsc(sDSCChannelInfo& r, sDSCCmd& c, uint32_t tableByteAt, bool grid) {
    uint8_t valid = 0;
    alignas(4) uint8_t table[kLscTableScratch] = {};
    float xs[kLscXs] = {}, ys[kLscYs] = {};
    const int res = onIC(r, [&](CICBase& ic) {
        return ic.SensorPerModuleLSCGet(r.channel, &valid, table, grid ? xs : nullptr, grid ? ys : nullptr);
    });
    c.Put<uint8_t>(12, valid);
    c.Put<uint8_t>(tableByteAt, table[0]);
    if (grid) {
        c.PutBytes(kLscXsAt, xs, sizeof xs);
        c.PutBytes(kLscYsAt, ys, sizeof ys);
    }
    return res;
}

// Host binning values 4-6 are type 1, 7-9 type 4, any other type 2.
uint32_t binningType(uint16_t v) { return v >= 4 && v <= 6 ? 1 : v >= 7 && v <= 9 ? 4 : 2; }

// The static defect table of a configuration into the message from 16, as
// much of it as the message holds: the driver writes its records (ten
// bytes each, 500 at most) through the pointer, so they go to scratch
// first. Rows run on the controller's task alone.
int defectTable(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kDataAt = 16, kRoom = 500 * 10;
    uint32_t count = 0;
    alignas(8) static uint8_t data[kRoom];
    memset(data, 0, sizeof data);
    const int res = onIC(r, [&](CICBase& ic) {
        return ic.SensorDefectTableGet(c.Word(), c.U32(12), nullptr, &count,
                                       reinterpret_cast<sCIspStaticDPCData*>(data), false);
    });
    const uint32_t room = c.extent - kDataAt;
    c.PutBytes(kDataAt, data, room < kRoom ? room : kRoom);
    return res;
}

// The sensor's phase-detection defect record the driver fills in place.
constexpr uint32_t kFpdcBytes = 120;

// ---- LEDs and projector

int torchColourMode(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint16_t kModes = 4;
    const uint16_t mode = c.U16(12);
    if (mode >= kModes) return 0;
    return onIC(r,
                [&](CICBase& ic) { return ic.LEDTorchColorModeSet(r.channel, static_cast<uint8_t>(mode), c.U16(14)); });
}

int ntcEnable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t on = c.U8(12);
    const int res = onIC(r, [&](CICBase& ic) { return ic.StrobeNTCStatusGetEnable(r.channel, on != 0); });
    s.Print("[%s] CH = 0x%x   Strobe NTC status Enabled [%d] %s\n", s.Name(), c.Word(), on, R::Failed(res));
    return res;
}

// Seven readings, answered in hundredths in the host's order.
int projectorTemperature(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kReadings = 7;
    float t[kReadings] = {};
    const int res = onIC(
        r, [&](CICBase& ic) { return ic.ProjectorTemperatureGet(r.channel, reinterpret_cast<sCICProjectorTemp*>(t)); });
    R::PutProjectorTemperatures(c, 12, t);
    s.Print("[%s] CH = 0x%x {%f, %f, %f, %f, %f, %f} %f, %s\n", s.Name(), c.Word(), double(t[0]), double(t[1]),
            double(t[2]), double(t[3]), double(t[4]), double(t[5]), double(t[6]), R::Failed(res));
    return res;
}

// The colour table's rows (seven u16 each) from 18, its count at 16; the
// luminance table's (three u16 each) from 16, its count at 14.
constexpr uint32_t kColourRowsAt = 18, kColourRowBytes = 14, kLumaRowsAt = 16, kLumaRowBytes = 6;

int ledColourParams(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t count = c.U16(16);
    if (!tableFits(s, c, kColourRowsAt, count, kColourRowBytes)) return -1;
    return onIC(r, [&](CICBase& ic) {
        return ic.LEDColorConfigParamsSet(c.Word(), c.U16(12), c.U16(14), count, c.m + kColourRowsAt);
    });
}

int ledLumaParams(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t count = c.U16(14);
    if (!tableFits(s, c, kLumaRowsAt, count, kLumaRowBytes)) return -1;
    return onIC(r,
                [&](CICBase& ic) { return ic.LEDLumaConfigParamsSet(c.Word(), c.U16(12), count, c.m + kLumaRowsAt); });
}

// The external strobe's three words: the first two are its 64-bit word.
int externalStrobeSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    sExternalFlashParams e{};
    e.word0 = c.U64(12);
    e.word1 = c.U32(20);
    if (r.hIC) r.hIC->ExternalStrobeParamSet(r.channel, &e);
    return 0;
}

int externalStrobeGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    sExternalFlashParams e{};
    if (r.hIC) r.hIC->ExternalStrobeParamGet(r.channel, &e);
    c.Put<uint64_t>(12, e.word0);
    c.Put<uint32_t>(20, e.word1);
    return 0;
}

}  // namespace

// ---- lens controller

int R::DynamicVoltageEnable(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    CLensController* lens = s.LensController();
    const uint8_t on = c.U8(12);
    const int res = lens ? lens->DynamicVoltageEnable(on != 0) : -1;
    s.Print("[%s]  Enable Dynamic Voltage to [%d] %s\n", s.Name(), on, Failed(res));
    return res;
}

int R::DynamicVoltageMarginSet(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    CLensController* lens = s.LensController();
    const int16_t margin = c.Get<int16_t>(12);
    const int res = lens ? lens->DynamicVoltageMarginSet(margin) : -1;
    s.Print("[%s]  Set Dynamic Voltage Margin to  [%f] %s\n", s.Name(), margin / 256.0, Failed(res));
    return res;
}

namespace {

// ---- time of flight: the bank command (6 bytes), the frame configuration
// (2,048 bytes), the offset frame's parts and the sequences (98 bytes) lie
// in the message at the places the rows' lengths cover.

template <typename T>
const T* at(const sDSCCmd& c, uint32_t offset) {
    return reinterpret_cast<const T*>(c.m + offset);
}

// The two rows set every channel of the controller alike (each that has
// a capture facade).
int tofControlMode(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    const uint8_t exclusive = c.U8(12), byClient = c.U8(20);
    const uint32_t mode = c.U32(16);
    int res = 0;
    for (uint64_t ch = 0; ch < s.ChannelCount(); ++ch) {
        sDSCChannelInfo* r = s.Channel(ch);
        if (r && r->hIC) res |= result(r->hIC->TofControlModeSet(ch, mode, exclusive != 0, byClient != 0));
    }
    s.Print(
        "[%s] CH = 0x%zx TOF control mode set, tofProjectorMode: %d tofExclusiveControlFW: %d tofAFEnableByClient: "
        "%d\n",
        s.Name(), static_cast<size_t>(c.Word()), static_cast<int>(mode), exclusive, byClient);
    return res;
}

int tofPriSwap(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    const uint8_t on = c.U8(12);
    const uint16_t lo = c.U16(14), hi = c.U16(16);
    int res = 0;
    for (uint64_t ch = 0; ch < s.ChannelCount(); ++ch) {
        sDSCChannelInfo* r = s.Channel(ch);
        if (r && r->hIC) res |= result(r->hIC->TofPriRandomSwapSet(ch, on != 0, lo, hi));
    }
    s.Print("[%s] CH = 0x%zx TOF random PRI swap, min: %d max: %d enabled: %d\n", s.Name(),
            static_cast<size_t>(c.Word()), lo, hi, on);
    return res;
}

#define IC_ROW(body) \
    [](CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) { return onIC(r, [&](CICBase& ic) { return body; }); }

constexpr R::sRow kDeviceRows[] = {
    {0x504, 14, IC_ROW(ic.WarmStartupSet(r.channel, c.U16(12) != 0, true))},
    {0x505, kCustomValuesAt + kCustomMax, customSettings},
    {0x508, 14, [](CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) { return perModuleLsc(r, c, 13, false); }},
    {0x509, 12, IC_ROW(ic.SensorBLCUpdateSuspend(r.channel))},
    {0x50A, 12, IC_ROW(ic.SensorBLCUpdateResume(r.channel))},
    {0x50B, 16,
     [](CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
         const uint32_t sensor = c.U32(12);
         const int res = onIC(r, [&](CICBase& ic) { return ic.SensorInstall(r.channel, sensor); });
         if (res == 0) r.installedSensor = sensor;
         return res;
     }},
    {0x50C, 14, IC_ROW(ic.SensorHdrRatioSet(r.channel, c.U16(12)))},
    {0x50D, 14, IC_ROW(ic.SensorBinningModeSet(r.channel, binningType(c.U16(12))))},
    {0x50E, 13, IC_ROW(ic.SensorEnableSideband(r.channel, c.U8(12), 1))},
    {0x510, 22, IC_ROW(ic.CreateNewConfig(r.channel, c.U8(12), c.U16(14), c.U16(16), c.U16(18), c.U16(20)))},
    {0x511, 169, [](CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) { return perModuleLsc(r, c, 168, true); }},
    {0x512, 13, IC_ROW(ic.DynamicBLCEnable(c.Word(), c.U8(12) != 0))},
    {0x513, 14, IC_ROW(ic.DynamicBLCConfig(c.Word(), c.U8(12) != 0, c.U8(13)))},
    {0x514, 13, IC_ROW(ic.SensorBLCReadEnable(c.Word(), c.U8(12) != 0))},
    {0x515, 12, IC_ROW(ic.SensorPowerOnCmd(r.channel))},
    {0x516, 12, IC_ROW(ic.SensorPowerOffCmd(r.channel))},
    {0x518, 16, defectTable},
    {0x51D, 12 + kFpdcBytes,
     [](CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
         // The facade's record is the message's bytes from 12.
         const int res = onIC(r, [&](CICBase& ic) {
             return ic.SensorFPDCGet(r.channel, reinterpret_cast<sCIspCmdChSensorFPDCGet*>(c.m + 12));
         });
         s.Print("[%s] CISP_CMD_CH_SENSOR_FPDC_GET CH = 0x%x rev %u valid %u %s\n", s.Name(), c.Word(), c.U32(12),
                 c.U32(16), R::Failed(res));
         return res;
     }},
    {0x51E, 13,
     [](CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
         const uint8_t on = c.U8(12);
         const int res = onIC(r, [&](CICBase& ic) { return ic.SensorStreamingStandby(r.channel, on != 0); });
         s.Print("[%s] CISP_CMD_CH_SENSOR_STREAM_PAUSE CH = 0x%x enabled %u, %s\n", s.Name(), c.Word(), on,
                 R::Failed(res));
         return res;
     }},
    {0x604, 15, IC_ROW(ic.LEDIndicatorSet(r.channel, c.U8(12), c.U8(13), c.U8(14)))},
    {0x605, 14, IC_ROW(ic.LEDTorchManualSet(r.channel, c.U16(12)))},
    {0x606, 16, torchColourMode},
    {0x60A, 13, ntcEnable},
    {0x60B, 16, R::LedTorchOn},
    {0x60C, 12, R::LedTorchOff},
    {0x60F, 14, IC_ROW(ic.StatusLEDBrightnessManSet(c.U16(12)))},
    {0x610, 14,
     [](CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
         uint16_t level = 0;
         const int res = onIC(r, [&](CICBase& ic) { return ic.StatusLEDBrightnessManGet(&level); });
         c.Put<uint16_t>(12, level);
         return res;
     }},
    {0x611, 18, IC_ROW(ic.StatusLEDDebugSet(c.U8(12), c.U16(14), c.U16(16)))},
    {0x612, 16, IC_ROW(ic.LEDFlashlightSelectSet(r.channel, c.U32(12)))},
    {0x613, 40, projectorTemperature},
    {0x614, kColourRowsAt, ledColourParams},
    {0x615, kLumaRowsAt, ledLumaParams},
    {0x616, 16, IC_ROW(ic.LEDPreFlashCurrentSet(r.channel, c.U16(12), c.U16(14)))},
    {0x617, 16, IC_ROW(ic.LEDMainFlashCurrentSet(r.channel, c.U16(12), c.U16(14)))},
    {0x618, 16, IC_ROW(ic.LEDTorchCurrentSet(r.channel, c.U16(12), c.U16(14)))},
    {0x619, 20, IC_ROW(ic.LEDTotalStrobeOverrideSet(r.channel, c.U32(12), c.U32(16)))},
    {0x61A, 16, IC_ROW(ic.LEDFlashlightCurrentSet(r.channel, c.U16(12), c.U16(14)))},
    {0x629, 24, externalStrobeSet},
    {0x62A, 24, externalStrobeGet},
    {0x680, 13, R::DynamicVoltageEnable},
    {0x681, 14, R::DynamicVoltageMarginSet},
    {0x3300, 18 + 2048,
     IC_ROW(ic.TofPreloadFrameSet(r.channel, at<sCIspTofBankCommandParams>(c, 12), at<sCIspTofFrameConfig>(c, 18)))},
    {0x3301, 2072,
     IC_ROW(ic.TofFrameSet(r.channel, at<sCIspTofBankCommandParams>(c, 12), at<sCIspTofFrameConfig>(c, 18),
                           c.U32(2068)))},
    {0x3302, 184,
     IC_ROW(ic.TofOffsetFrameSet(r.channel, at<sCIspTofBankCommandParams>(c, 16), at<sCIspTofBankXyShiftParams>(c, 22),
                                 at<uint8_t>(c, 24), at<sCIspTofGlobalConfig>(c, 26), c.U32(180), c.U32(12)))},
    {0x3303, 12 + 98, IC_ROW(ic.TofFrameSequenceSet(r.channel, at<sCIspTofFrameSequences>(c, 12)))},
    {0x3304, 17, IC_ROW(ic.TofComplianceModeSet(r.channel, c.U32(12), c.U8(16) != 0))},
    {0x3306, 32, IC_ROW(ic.TofBuiltinSequenceSet(r.channel, c.U32(12), c.U32(16), c.U32(20), c.U32(24), c.U32(28)))},
    {0x3307, 21, tofControlMode},
    {0x3308, 18, tofPriSwap},
};

#undef IC_ROW

}  // namespace

const R::sRow* R::FindDeviceRow(uint16_t id) {
    for (const sRow& r : kDeviceRows)
        if (r.id == id) return &r;
    return nullptr;
}

namespace {

// A driver's raw debug value may lie far outside a word, or be no number.
int32_t centis(float value) {
    const double v = double(value) * 100.0;
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

void sDSCChannelCmdRows::PutProjectorTemperatures(sDSCCmd& c, uint32_t at, const float (&t)[7]) {
    static constexpr uint32_t kOrder[7] = {1, 2, 0, 4, 5, 3, 6};
    for (uint32_t i = 0; i < 7; ++i) c.Put<int32_t>(at + 4 * i, centis(t[kOrder[i]]));
}
