// The base switch's calibration and miscellany rows: the colour
// calibration's gains, ideal and absolute values (the module's from the
// capture's hardware record), the module storage, the sensor noise model
// by mode, context switching and the platform's temperatures and supplies.
#include <string.h>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow.h"
#include "camera/foundation/services/classifier_service.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

// The hardware record's colour calibration: its flag, the module's four
// words, its absolute values and their flag, the multi-camera mode and
// its words.
constexpr uint32_t kHwBytes = 512, kCalFlagAt = 24, kCalAt = 32, kAbsAt = 40, kAbsFlagAt = 48, kMultiModeAt = 212,
                   kMultiAt = 216;
constexpr uint32_t kNvStorageDevices = 6, kNvStorageFirst = 4, kNvInfoBytes = 48;
constexpr uint32_t kNoContextSwitch = 0xFFFF, kContextProperty = 0x532;
// The supply's record: the request word, its state, eight measurements
// (four temperatures, four voltages).
constexpr uint32_t kTemperatures = 7, kSupplyBytes = 40, kSupplyStateAt = 4, kSupplyValuesAt = 8;

struct sHw {
    alignas(8) uint8_t b[kHwBytes] = {};
    uint16_t u16(uint32_t at) const {
        uint16_t v;
        memcpy(&v, b + at, 2);
        return v;
    }
    uint32_t u32(uint32_t at) const {
        uint32_t v;
        memcpy(&v, b + at, 4);
        return v;
    }
};

int hwInfo(const sDSCChannelInfo& r, sHw& hw) {
    return r.hIC && r.hIC->HwInfoGet(r.channel, reinterpret_cast<sCICHwInfo*>(hw.b), false) == 0 ? 0 : -1;
}

CAEBase* aeOf(CDSControllerBase& s, const sDSCChannelInfo& r) {
    return s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
}

int aeContext(CDSControllerBase& s, const sDSCChannelInfo& r, uint32_t mode) {
    CAEBase* ae = aeOf(s, r);
    return ae ? ae->ContextSwitchConfig(r.channel, mode, true) : -1;
}

}  // namespace

// A gain of 0 stores 0, not a division by zero; an inverse past 16 bits
// (a gain of 0x1000 or less) is held at 0xFFFF rather than wrapped.
int R::ColorCalDataSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    for (uint32_t i = 0; i < 2; ++i) {
        const uint16_t v = c.U16(12 + 2 * i);
        const uint32_t inverse = v ? 0x10000000u / v : 0;
        r.colorCalInverse[i] = static_cast<uint16_t>(inverse > 0xFFFF ? 0xFFFF : inverse);
    }
    return 0;
}

int R::ColorCalDataGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    sHw hw;
    const int res = hwInfo(r, hw);
    c.Clear(12, 8);
    if (res == 0 && hw.b[kCalFlagAt])
        for (uint32_t i = 0; i < 4; ++i) c.Put<uint16_t>(12 + 2 * i, hw.u16(kCalAt + 2 * i));
    return res;
}

int R::ColorCalIdealSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    for (uint32_t i = 0; i < 4; ++i) r.idealColorCal.v[i] = c.U16(12 + 2 * i);
    r.idealColorCal.valid = 1;
    return 0;
}

int R::ColorCalIdealGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    for (uint32_t i = 0; i < 4; ++i) c.Put<uint16_t>(12 + 2 * i, r.idealColorCal.v[i]);
    c.Put<uint8_t>(20, r.idealColorCal.valid);
    return 0;
}

// The host's override first, else the module's values, else zeros.
int R::ColorCalAbsGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    sHw hw;
    const int res = hwInfo(r, hw);
    uint16_t v[4] = {};
    uint8_t flag = 0;
    if (r.absColorCalOverride.valid) {
        memcpy(v, r.absColorCalOverride.v, sizeof v);
        flag = 1;
    } else if (res == 0 && hw.b[kCalFlagAt]) {
        for (uint32_t i = 0; i < 4; ++i) v[i] = hw.u16(kAbsAt + 2 * i);
        flag = hw.b[kAbsFlagAt];
    }
    for (uint32_t i = 0; i < 4; ++i) c.Put<uint16_t>(12 + 2 * i, v[i]);
    c.Put<uint8_t>(20, flag);
    return res;
}

int R::ColorCalAbsOverride(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    for (uint32_t i = 0; i < 4; ++i) r.absColorCalOverride.v[i] = c.U16(12 + 2 * i);
    r.absColorCalOverride.valid = c.U8(20) != 0;
    return 0;
}

int R::ColorCalMultiAbsGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    sHw hw;
    const int res = hwInfo(r, hw);
    const uint32_t mode = res == 0 ? hw.u32(kMultiModeAt) : 0;
    uint16_t v[4] = {};
    if (mode) {
        v[2] = hw.u16(kMultiAt), v[3] = hw.u16(kMultiAt + 2);
        if (mode == 2) v[0] = hw.u16(kMultiAt + 4), v[1] = hw.u16(kMultiAt + 6);
    }
    for (uint32_t i = 0; i < 4; ++i) c.Put<uint16_t>(12 + 2 * i, v[i]);
    c.Put<uint8_t>(20, static_cast<uint8_t>(mode));
    constexpr double kUnit = 1.0 / 16384;
    s.Print("[%s] CH = %d   multi ColorCal ABS = %.4f %.4f %.4f %.4f   Mode = %d\n", s.Name(),
            static_cast<int>(r.channel), v[0] * kUnit, v[1] * kUnit, v[2] * kUnit, v[3] * kUnit,
            static_cast<int>(mode));
    return res;
}

int R::NvStorageInfoGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    alignas(8) uint8_t info[kNvInfoBytes] = {};
    const uint32_t res = r.hIC->NVStorageInfoGet(reinterpret_cast<sCICNVStorageInfo*>(info));
    c.PutBytes(12, info, sizeof info);
    return res == 0 ? 0 : -1;
}

// The data lands in the message from byte 24: the length asked is bounded
// by the message, never read past it.
int R::NvStorageDataGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kDataAt = 24;
    const uint32_t device = c.U32(12), asked = c.U32(16);
    if (device >= kNvStorageDevices) {
        if (s.DbgLevel() >= kDbgLevelError)
            CLogger::Print("[%s] Unknown NVStorage device %d.\n", s.Name(), static_cast<int>(device));
        return -1;
    }
    if (!r.hIC) return -1;
    const uint32_t room = c.extent - kDataAt, length = asked < room ? asked : room;
    // The section from its start: the facade takes an offset, then the
    // length in and out (the length in the offset's place would read
    // nothing from its end).
    uint32_t size = length;
    const uint32_t res = r.hIC->DeviceNVMGet(c.Word(), device + kNvStorageFirst, c.m + kDataAt, 0, &size);
    c.Put<uint32_t>(20, size < length ? size : length);
    return res == 0 ? 0 : -1;
}

int R::NvStorageDataSet(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    const uint32_t device = c.U32(12);
    if (device < kNvStorageDevices) return 0;
    if (s.DbgLevel() >= kDbgLevelError)
        CLogger::Print("[%s] Unknown NVStorage device %d.\n", s.Name(), static_cast<int>(device));
    return -1;
}

// Without a context-switch configuration there is nothing to enable.
int R::ContextSwitchEnable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t v = c.U16(12);
    if (r.contextSwitchConfig == kNoContextSwitch) return -1;
    r.contextSwitchMode = v == 1 ? 2 : v == 2 ? 3 : 1;
    const int res = r.fullResMode == 1 ? 0 : aeContext(s, r, r.contextSwitchMode);
    s.Print("[%s] CH = 0x%x   Context Switch Mode Enable [%u]\n", s.Name(), c.Word(), v);
    return res;
}

int R::ContextSwitchDisable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    r.contextSwitchMode = 0;
    return aeContext(s, r, 0);
}

int R::ContextSwitchSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t v = c.U16(12);
    int res = -1;
    if (v == 1 || v == 2) {
        r.contextSwitchMode = v + 1;
        res = aeContext(s, r, r.contextSwitchMode);
    } else if ((v == 3 || v == 4) && r.hIC) {
        r.hIC->PropertyWrite(r.channel, kContextProperty, v == 3 ? 1 : 0);
        res = 0;
    }
    s.Print("[%s] CH = 0x%x   Context Switch Mode Set [%u]\n", s.Name(), c.Word(), v);
    return res;
}

// Kept with its last two words swapped; an index past the table is refused.
int R::NoiseModelSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t index = c.U32(12);
    if (index >= sDSCChannelInfo::kNoiseModes || !r.hIC) return -1;
    uint32_t* e = r.noiseModel[index];
    e[0] = c.U32(16), e[1] = c.U32(20), e[2] = c.U32(28), e[3] = c.U32(24);
    return r.hIC->SensorChareterizationSet(r.channel, static_cast<uint8_t>(index),
                                           reinterpret_cast<const sSensorNoiseModel*>(e)) == 0
               ? 0
               : -1;
}

int R::NoiseModelGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t index = c.U32(12);
    if (index >= sDSCChannelInfo::kNoiseModes) return -1;
    const uint32_t* e = r.noiseModel[index];
    const uint32_t order[4] = {e[0], e[1], e[3], e[2]};
    for (uint32_t i = 0; i < 4; ++i) c.Put<uint32_t>(16 + 4 * i, order[i]);
    return 0;
}

// Kind 0 the projector's seven temperatures, kind 1 the power supply's
// temperatures, voltages and status; other kinds nothing.
int R::PlatformInfoGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kTemperaturesEnd = 44, kSupplyEnd = 53;
    const uint32_t kind = c.U32(12);
    if (kind > 1) return 0;
    if (!c.Has(kind == 0 ? kTemperaturesEnd : kSupplyEnd)) {
        CLogger::Print("[%s] CH = 0x%x platform information %u: %u bytes, %u needed\n", s.Name(), c.Word(), kind,
                       c.length, kind == 0 ? kTemperaturesEnd : kSupplyEnd);
        return -1;
    }
    if (!r.hIC) return -1;
    if (kind == 0) {
        float t[kTemperatures] = {};
        const uint32_t res = r.hIC->ProjectorTemperatureGet(r.channel, reinterpret_cast<sCICProjectorTemp*>(t));
        sDSCChannelCmdRows::PutProjectorTemperatures(c, 16, t);
        s.Print("[%s] CH = 0x%x {%f, %f, %f, %f, %f, %f} %f, %s\n", s.Name(), c.Word(), double(t[0]), double(t[1]),
                double(t[2]), double(t[3]), double(t[4]), double(t[5]), double(t[6]), Failed(res));
        return res == 0 ? 0 : -1;
    }
    alignas(8) uint8_t p[kSupplyBytes] = {};
    const uint32_t first = c.U32(16);
    memcpy(p, &first, 4);
    const uint32_t res = r.hIC->PowerSupplyInfoGet(r.channel, reinterpret_cast<sCICPowerSupplyInfo*>(p));
    float v[8];
    memcpy(v, p + kSupplyValuesAt, sizeof v);
    for (uint32_t i = 0; i < 8; ++i)
        c.Put<uint32_t>(20 + 4 * i, static_cast<uint32_t>(v[i] * (i < 4 ? 100.0f : 10000.0f)));
    c.Put<uint8_t>(52, p[kSupplyStateAt]);
    s.Print("[%s] CH = 0x%x Power Supply Info Get {%f C, %f C, %f C, %f C, %f V, %f V, %f V, %f V, S:%d} %s\n",
            s.Name(), c.Word(), double(v[0]), double(v[1]), double(v[2]), double(v[3]), double(v[4]), double(v[5]),
            double(v[6]), double(v[7]), p[kSupplyStateAt], Failed(res));
    return res == 0 ? 0 : -1;
}

// The lens distortion as the capture's module record has it: the 204-byte
// record from byte 16.
int R::DistortionInfoGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kInfoAt = 16, kInfoBytes = 204;
    if (!r.hIC) return -1;
    alignas(8) uint8_t info[kInfoBytes] = {};
    const uint32_t res = r.hIC->DistortionInfoGet(c.Word(), reinterpret_cast<sCICCmdDistortionInfo*>(info), c.U32(12));
    c.PutBytes(kInfoAt, info, kInfoBytes);
    // 51 words of millionths: seven scalars, four sets of eight
    // coefficients (the even orders 0-14), the 3 x 4 extrinsic matrix.
    constexpr uint32_t kScalars = 7, kOrders = 8, kMatrixAt = kScalars + 4 * kOrders;
    int32_t v[kInfoBytes / 4];
    memcpy(v, info, sizeof v);
    static const char* const kNames[kScalars] = {"efl",      "radius",   "oc_X",       "oc_Y",
                                                 "dis_oc_x", "dis_oc_y", "temperature"};
    static const char* const kSets[4] = {"baseInverseOrder", "dynInverseOrder", "baseOrder", "dynOrder"};
    s.Print("[%s] CH = 0x%x, %s. Distortion Info:\n", s.Name(), c.Word(), Failed(static_cast<int>(res)));
    for (uint32_t i = 0; i < kScalars; ++i) s.Print("        %s = %f\n", kNames[i], v[i] / 1e6);
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t i = 0; i < kOrders; ++i)
            s.Print("        %s%u = %f\n", kSets[k], 2 * i, v[kScalars + k * kOrders + i] / 1e6);
    s.Print("        extrinsicMatrix =\n");
    for (const int32_t* row = v + kMatrixAt; row < v + kInfoBytes / 4; row += 4)
        s.Print("        %f, %f, %f, %f\n", row[0] / 1e6, row[1] / 1e6, row[2] / 1e6, row[3] / 1e6);
    return 0;
}

namespace {

// Only the extended-base versions the print knows are printed; the
// blocks' fields past their version words have no places here.
void printDistortionVersions(CDSControllerBase& s, uint32_t ext, uint32_t cal, uint32_t params) {
    constexpr uint32_t kPrinted[] = {0x6550, 0x9010, 0x9020, 0xC300, 0x9030};
    bool known = false;
    for (uint32_t v : kPrinted) known = known || v == ext;
    if (!known) return;
    s.Print("        Ext Base version = 0x%x\n", ext);
    s.Print("        Cal Data version = 0x%x\n", cal);
    s.Print("     Dist Params version = 0x%x\n", params);
}

}  // namespace

// The three blocks land in the message (up to byte 4371, which the row
// asks for); a block of version 0 is no data.
int R::DistortionDataGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kCalAt = 16, kExtAt = 1784, kParamsAt = 2168, kEnd = 4372;
    struct sBlocks {
        uint8_t* calibration;
        uint8_t* parameters;
        uint8_t* extendedBase;
    } blocks = {c.m + kCalAt, c.m + kParamsAt, c.m + kExtAt};
    if (!r.hIC) return -1;
    c.Clear(kCalAt, kEnd - kCalAt);
    const uint32_t type = c.U32(12);
    const uint32_t res = r.hIC->DistortionDataGet(c.Word(), reinterpret_cast<sCICCmdDistortionData*>(&blocks), type);
    if (res == 0 && c.U32(kCalAt) != 0 && c.U32(kParamsAt) != 0) {
        printDistortionVersions(s, c.U32(kExtAt), c.U32(kCalAt), c.U32(kParamsAt));
        return 0;
    }
    const bool wideOnFour = type == 1 && r.channel == 4;
    if (s.DbgLevel() >= (wideOnFour ? 20 : 10))
        CLogger::Print("%s CIC_CMD_DISTORTION_DATA_GET ch %zu %d %d\n", wideOnFour ? "warn" : "error",
                       static_cast<size_t>(r.channel), static_cast<int>(c.U32(kCalAt)),
                       static_cast<int>(c.U32(kParamsAt)));
    return -1;
}

// The scene classifier's confidences, for the channel the word names.
int R::SceneClassifierSet(CDSControllerBase&, sDSCChannelInfo&, sDSCCmd& c) {
    if (CClassifierService* cs = CClassifierService::instance) cs->CClassifiersSet(c.Word(), c.m, c.length);
    return 0;
}

// A suspend keeps the VIO filter's enable and lets go of the video flow's
// output to it; the resume binds it again where the filter is enabled.
int R::VioSuspendResume(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t suspend = c.U32(12);
    CImageFlow* flow = s.ImageFlow();
    if (!flow) return -1;
    if (CAlgoControl* algo = flow->AlgoControlGet()) algo->VIOEnable(r.channel, suspend == 0);
    suspend ? flow->UnbindVFlowOutputVio(r.channel) : flow->BindVFlowOutputVio(r.channel);
    s.Print("[%s] CH = 0x%zx VIO set suspend: %d\n", s.Name(), static_cast<size_t>(c.Word()),
            static_cast<int>(suspend));
    return 0;
}
