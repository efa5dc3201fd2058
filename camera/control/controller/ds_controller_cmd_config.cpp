// Channel commands about the sensor's configurations: the configuration
// replies, configuration selection, the channel information reply, the
// link and pixel frequencies, the ISO table and the error counters. The
// capture filter's records are read into zeroed blocks of their full size
// and mapped field by field into the host's layout.
#include <string.h>

#include <initializer_list>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

constexpr uint32_t kRecordBytes = 512;  // room beyond every field the replies read
constexpr uint32_t kPoolIds = 34, kAlignment = 64;
constexpr uint32_t kIsoEntries = 14, kErrorSources = 8;

struct alignas(8) sRecord {
    uint8_t b[kRecordBytes] = {};
    template <typename T>
    T at(uint32_t o) const {
        T v;
        memcpy(&v, b + o, sizeof v);
        return v;
    }
    sCICConfigurationGet* Config() { return reinterpret_cast<sCICConfigurationGet*>(b); }
    sCICHwInfo* Hw() { return reinterpret_cast<sCICHwInfo*>(b); }
};

int result(uint32_t facade) { return facade == 0 ? 0 : -1; }
uint32_t roundUp64(uint64_t v) { return static_cast<uint32_t>((v + 63) & ~63ull); }

// One field of a host reply from a capture record: `to` bytes at `dst`
// from `from` bytes at `src` (zero-extended or cut), or a block of `to`
// bytes when `from` is 0.
struct sField {
    uint16_t dst, src;
    uint8_t to, from;
};

void mapFields(sDSCCmd& c, const sRecord& rec, const sField* f, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (f[i].from == 0) {
            c.PutBytes(f[i].dst, rec.b + f[i].src, f[i].to);
            continue;
        }
        uint64_t v = 0;
        memcpy(&v, rec.b + f[i].src, f[i].from);
        if (f[i].to == 1) c.Put<uint8_t>(f[i].dst, static_cast<uint8_t>(v));
        if (f[i].to == 2) c.Put<uint16_t>(f[i].dst, static_cast<uint16_t>(v));
        if (f[i].to == 4) c.Put<uint32_t>(f[i].dst, static_cast<uint32_t>(v));
    }
}

constexpr sField kConfigFields[] = {
    {16, 12, 8, 0},   {24, 20, 2, 1},   {26, 21, 2, 1},  {28, 48, 8, 0},   {80, 62, 4, 2},
    {84, 64, 8, 0},   {96, 112, 4, 4},  {108, 76, 1, 1}, {109, 117, 1, 1}, {144, 128, 16, 0},
    {160, 144, 2, 1}, {162, 146, 2, 2}, {116, 84, 4, 4},
};
constexpr sField kConfigByIndexFields[] = {
    {164, 150, 2, 1}, {166, 152, 2, 4}, {168, 156, 2, 4}, {170, 160, 2, 4}, {172, 164, 4, 4},
};

void poolIdsAndConstants(sDSCCmd& c, uint64_t ch) {
    const uint32_t base = static_cast<uint32_t>(ch * kPoolIds);
    constexpr struct {
        uint16_t at, k;
    } kIds[] = {{36, 1}, {64, 3}, {76, 5}, {100, 6}, {104, 7}, {112, 9}, {132, 20}, {136, 21}, {176, 31}};
    for (const auto& p : kIds) c.Put<uint32_t>(p.at, base + p.k);
    for (uint16_t at : {40, 44, 48, 52, 56, 60, 68, 72}) c.Put<uint32_t>(at, kAlignment);
}

// The line time in nanoseconds from a line length over the clock; 1 when
// the line is shorter than one nanosecond, 0 without a clock.
uint32_t lineTime(uint64_t product, uint32_t clock, bool rounded) {
    if (clock == 0) return 0;
    if (product < clock) return 1;
    return static_cast<uint32_t>((product + (rounded ? clock / 2 : 0)) / clock);
}

CSensorTuningParam* tuningOf(uint64_t ch) {
    return CTuningParamService::instance ? CTuningParamService::instance->ChannelParam(static_cast<uint32_t>(ch))
                                         : nullptr;
}

int configReply(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, bool current) {
    const uint32_t index = current ? r.configIndex : c.U32(12);
    if (!current) poolIdsAndConstants(c, r.channel);
    sRecord rec;
    const int res =
        r.hIC ? result(r.hIC->ConfigurationGet(r.channel, index, rec.Config(), static_cast<uint32_t>(-1))) : -1;
    s.Print("[%s] CH = 0x%x   Camera current config Get [%u] %s\n", s.Name(), c.Word(), index, R::Failed(res));
    if (res != 0) return res;
    if (current) {
        poolIdsAndConstants(c, r.channel);
        c.Put<uint32_t>(12, index);
    }
    mapFields(c, rec, kConfigFields, sizeof kConfigFields / sizeof kConfigFields[0]);
    c.Put<uint16_t>(110, static_cast<uint16_t>((c.Answered<uint16_t>(110) & ~1u) | (rec.b[77] & 1u)));
    const uint32_t clock = rec.at<uint32_t>(112);
    if (current) {
        c.Put<uint32_t>(120, lineTime(static_cast<uint64_t>(rec.at<uint16_t>(0)) * 1000000, clock, true));
    } else {
        mapFields(c, rec, kConfigByIndexFields, sizeof kConfigByIndexFields / sizeof kConfigByIndexFields[0]);
        if (rec.b[150]) {
            const uint64_t size = rec.at<uint32_t>(164), lines = rec.at<uint32_t>(156), line = rec.at<uint32_t>(160);
            c.Put<uint32_t>(172, static_cast<uint32_t>(((size + 115263) & ~63ull) + 88));
            const uint64_t extra = line ? (((size + 63) & ~63ull) - size + 115288) / line : 0;
            c.Put<uint16_t>(168, static_cast<uint16_t>(lines + extra));
        }
        uint32_t binning = 0;
        r.hIC->SensorBinningModeSupportGet(r.channel, index, &binning);
        c.Put<uint32_t>(92, binning & 7);
        CSensorTuningParam* t = tuningOf(r.channel);
        c.Put<uint8_t>(140, t && t->EnableFHS(static_cast<uint16_t>(index)) ? 1 : 0);
        c.Put<uint32_t>(120, lineTime(static_cast<uint64_t>(rec.at<uint32_t>(80)) * 1000000, clock, false));
    }
    uint32_t iso = 0;
    r.hIC->ISOBaseGet(r.channel, index, &iso);
    c.Put<uint32_t>(124, iso);
    const bool tuned = tuningOf(r.channel) != nullptr;
    c.Put<uint16_t>(128, !current && !tuned ? 0 : static_cast<uint16_t>(s.GetAEMaxGain(&r, index)));
    return 0;
}

}  // namespace

int R::ConfigCurrentGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return configReply(s, r, c, true); }
int R::ConfigGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return configReply(s, r, c, false); }

int R::ConfigSelect(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t index = c.U32(12);
    const int res = s.ChannelReset(r.channel, index);
    s.SlaveCameraFrameSkippingControl(&r);
    s.Print("[%s] CH = 0x%x   Camera set to config -> %u %s\n", s.Name(), c.Word(), index, Failed(res));
    return res;
}

// ---- the channel information reply

namespace {

constexpr sField kHwFields[] = {
    {12, 0, 2, 1},    {14, 2, 8, 0},     {22, 10, 2, 2},   {192, 10, 2, 2},  {248, 12, 2, 2},  {24, 20, 2, 2},
    {26, 22, 1, 1},   {27, 23, 1, 1},    {28, 24, 4, 1},   {32, 28, 4, 4},   {44, 56, 4, 0},   {36, 68, 8, 0},
    {140, 25, 4, 1},  {144, 80, 4, 1},   {52, 84, 8, 0},   {60, 92, 4, 1},   {148, 93, 4, 1},  {152, 64, 4, 0},
    {64, 96, 8, 0},   {202, 124, 16, 0}, {218, 140, 2, 2}, {220, 144, 1, 4}, {221, 148, 1, 4}, {72, 104, 4, 1},
    {76, 108, 2, 4},  {82, 112, 2, 4},   {84, 116, 4, 1},  {176, 117, 4, 1}, {132, 172, 8, 0}, {158, 182, 16, 0},
    {174, 198, 2, 2}, {156, 180, 2, 2},  {184, 200, 2, 2}, {78, 164, 2, 4},  {80, 168, 2, 4},  {196, 204, 4, 0},
    {200, 208, 2, 2}, {222, 232, 1, 1},  {228, 244, 1, 1}, {96, 160, 4, 0},
};

}  // namespace

int R::InfoGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return 0;
    sRecord hw;
    r.hIC->HwInfoGet(r.channel, hw.Hw(), true);
    mapFields(c, hw, kHwFields, sizeof kHwFields / sizeof kHwFields[0]);
    c.Put<uint32_t>(48, (c.Answered<uint32_t>(48) & ~7u) | (hw.at<uint32_t>(76) & 7u));
    c.Put<uint16_t>(186, hw.at<uint32_t>(120) == 1 ? 1 : 0);
    const uint32_t base = static_cast<uint32_t>(r.channel * kPoolIds);
    constexpr struct {
        uint16_t at;
        uint32_t v;
    } kConstants[] = {{88, 4}, {92, 16}, {108, 64}, {112, 1}, {124, 64}, {128, 1}, {240, 4}, {244, 4}};
    for (const auto& k : kConstants) c.Put<uint32_t>(k.at, k.v);
    c.Put<uint32_t>(100, base);
    c.Put<uint32_t>(180, base + 8);
    c.Put<uint32_t>(232, base + 28);
    c.Put<uint32_t>(116, base + 2);
    c.Put<uint32_t>(104, roundUp64(r.hIC->MetaDataSizeGet(r.channel)));
    CImageFlow* flow = s.ImageFlow();
    c.Put<uint32_t>(236, flow ? roundUp64(flow->GetDepthMetaDataBufferSize(r.channel)) : 0);
    c.Put<uint32_t>(120, s.FlowFDBufferOutputSize());
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    c.Put<uint32_t>(224, sc ? sc->Fixed62() : 0);
    uint8_t car = 0;
    if (CTuningParamService* t = CTuningParamService::instance)
        if (CSensorTuningParam* p = t->TuningParamsByID(hw.at<uint32_t>(28)))
            car = static_cast<uint8_t>(p->GetCARCalibData(nullptr, nullptr, nullptr, nullptr));
    c.Put<uint8_t>(250, car);
    return 0;
}

// ---- frequencies and sensor queries

namespace {

// Each query's answer record begins with the value the host asks for.
uint32_t facadeGet(CICBase& ic, uint64_t ch, uint16_t id, uint8_t* v) {
    switch (id) {
        case 0x119: return ic.SensorCurrentMipiFreqGet(ch, reinterpret_cast<sCICCurrentMipi*>(v));
        case 0x11E: return ic.SensorCurrentPixFreqGet(ch, reinterpret_cast<sCICCurrentPix*>(v));
        case 0x133: return ic.SensorCurrentMipiFrequencyTotalGet(ch, reinterpret_cast<sCICCurrCfgMIPITotal*>(v));
        case 0x143:
            return ic.SensorCurrentChargePumpFrequencyTotalGet(ch, reinterpret_cast<sCICCurrCfgChargePumpTotal*>(v));
        case 0x144: return ic.SensorCurrentChargePumpFreqGet(ch, reinterpret_cast<sCICCurrentChargePump*>(v));
        case 0x15E: return ic.SensorCurrentAgileFreqArrayGet(ch, reinterpret_cast<sCICCurrentAgileFreqArray*>(v));
        default: return ic.SensorAgileFreqArrayTotalGet(ch, reinterpret_cast<sCICAgileFreqArrayTotal*>(v));
    }
}

}  // namespace

int R::FacadeGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    sRecord v;
    const int res = result(facadeGet(*r.hIC, r.channel, c.Id(), v.b));
    c.Put<uint32_t>(12, v.at<uint32_t>(0));
    return res;
}

int R::FrequencyGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    sRecord v;
    const uint32_t index = c.U32(12);
    uint32_t f;
    if (c.Id() == 0x11A) f = r.hIC->SensorMipiFrequencyGet(r.channel, reinterpret_cast<sCICMipiFreq*>(v.b), index);
    else if (c.Id() == 0x11F) f = r.hIC->SensorPixFrequencyGet(r.channel, reinterpret_cast<sCICPixFreq*>(v.b), index);
    else f = r.hIC->SensorChargePumpFrequencyGet(r.channel, reinterpret_cast<sCICChargePumpFreq*>(v.b), index);
    c.Put<uint32_t>(16, v.at<uint32_t>(0));
    return result(f);
}

namespace {

// The frequency-select records the facades read: 8 bytes from byte 16,
// the index first.
struct alignas(8) sFreqSelect {
    uint8_t b[24] = {};
    explicit sFreqSelect(uint32_t index) { memcpy(b + 16, &index, sizeof index); }
    template <typename T>
    T* as() {
        return reinterpret_cast<T*>(b);
    }
};

}  // namespace

int R::FrequencySelect(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    const uint32_t index = c.U32(12);
    sFreqSelect q(index);
    const bool mipi = c.Id() == 0x11B;
    const int res =
        result(mipi ? r.hIC->SensorMipiFreqSet(r.channel, q.as<sCICCmdSensorCurrentMipiFreqSet>())
                    : r.hIC->SensorChargePumpFreqSet(r.channel, q.as<sCICCmdSensorCurrentChargePumpFreqSet>()));
    s.Print(mipi ? "[%s] CH = 0x%x   MIPI FREQ Set [%u] in config [%u/%u] %s\n"
                 : "[%s] CH = 0x%x   ChargePump Freq Set [%u] in config [%u/%u] %s\n",
            s.Name(), c.Word(), index, r.configIndex, r.configCount, Failed(res));
    return res;
}

// The new pixel clock moves the AE frame-size limits of the host's frame
// rates and the AE's exposure boundaries.
int R::PixFreqSelect(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    sFreqSelect q(c.U32(12));
    int res = result(r.hIC->SensorPixFreqSet(r.channel, q.as<sCICCmdSensorCurrentPixFreqSet>()));
    sRecord cfg;
    const int got = result(r.hIC->ConfigurationGet(r.channel, r.configIndex, cfg.Config(), static_cast<uint32_t>(-1)));
    res |= got;
    if (s.ImageFlow() && s.ImageFlow()->AEGet(r.channel)) {
        res |= s.AEMinMaxFrameRateSet(&r, r.aeMinFrameRate, false);
        res |= s.AEMinMaxFrameRateSet(&r, r.aeMaxFrameRate, true);
        // Without the configuration's record the boundaries stay.
        res |= got == 0 ? s.AEConfigure(&r, r.configIndex, cfg.b) : -1;
    }
    return res;
}

int R::IsoParamsSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t index = c.U32(12);
    if (index >= kIsoEntries) {
        CLogger::Print("[%s] CH = 0x%x ISO index %u past the %u entries\n", s.Name(), c.Word(), index, kIsoEntries);
        return -1;
    }
    r.isoTable[index][0] = c.U32(16);
    r.isoTable[index][1] = c.U32(20);
    if (!r.hIC) return -1;
    return result(r.hIC->ISOChareterizationSet(r.channel, static_cast<uint8_t>(index), c.U32(16), c.U32(20)));
}

int R::IsoParamsGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t index = c.U32(12);
    if (index >= kIsoEntries) {
        CLogger::Print("[%s] CH = 0x%x ISO index %u past the %u entries\n", s.Name(), c.Word(), index, kIsoEntries);
        return -1;
    }
    c.Put<uint32_t>(16, r.isoTable[index][0]);
    c.Put<uint32_t>(20, r.isoTable[index][1]);
    return 0;
}

int R::ErrCountGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t source = c.U16(12);
    if (source > kErrorSources || !r.hIC) return -1;
    uint32_t count = 0;
    const int res = result(r.hIC->ErrorCountGet(r.channel, source, &count));
    CLogger::Print("CISP_CMD_CH_CAMERA_ERR_COUNT_GET ch %zu src %d count %d\n", static_cast<size_t>(r.channel), source,
                   static_cast<int>(count));
    c.Put<uint32_t>(16, count);
    return res;
}

int R::HwInfoGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    sRecord info;
    const int res = result(r.hIC->SensorInfoGet(r.channel, reinterpret_cast<sCICSensorInfo*>(info.b)));
    c.Put<uint32_t>(12, info.b[0]);
    c.Put<uint32_t>(16, info.at<uint32_t>(4));
    return res;
}

int R::AgileFreqSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    // An explicit array is read from the message: all of it must be there.
    constexpr uint32_t kExplicit = 0xFFFFFFFFu, kArrayAt = 20, kMostWords = 64;
    if (c.U32(12) == kExplicit && (c.U32(16) > kMostWords || c.length < kArrayAt + 4 * c.U32(16))) return -1;
    const int res = result(
        r.hIC->SensorCurrentAgileFreqArraySet(r.channel, reinterpret_cast<sCIspCmdChCameraAgileFreqArraySet*>(c.m)));
    const uint32_t index = c.U32(12), count = c.U32(16);
    if (index != 0xFFFFFFFFu)
        s.Print("[%s] CH = 0x%x  AGILE_FREQ_ARRAY Set [%u] in config [%u/%u] %s\n", s.Name(), c.Word(), index,
                r.configIndex, r.configCount, Failed(res));
    else if (count >= 4)
        s.Print("[%s] CH = 0x%x  AGILE_FREQ_ARRAY Set [%u %u, %u %u] in config [%u/%u] %s\n", s.Name(), c.Word(),
                c.U32(20), c.U32(24), c.U32(28), c.U32(32), r.configIndex, r.configCount, Failed(res));
    return res;
}

int R::LpdpFrequencyGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    CLogger::Print("CISP_CMD_CH_CAMERA_LPDP_FREQUENCY_GET: Line:%d \n", __LINE__);
    if (!r.hIC) return -1;
    sRecord v;
    const int res = result(r.hIC->SensorLpdpFrequencyGet(r.channel, reinterpret_cast<sCICLpdpFreq*>(v.b), c.U32(12)));
    c.PutBytes(16, v.b, 8);
    return res;
}
