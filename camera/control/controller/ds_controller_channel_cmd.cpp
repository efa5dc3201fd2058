// The base channel-command switch: the common handling of every channel
// command the layers above pass down (the channel's filters checked, the
// accepted no-ops, the rows, the default), and the buffer rows. A row runs
// only when the message reaches its fixed fields: a shorter one is refused
// with a line before anything is read, so a host's short message can
// neither be read nor answered past its end.
#include <string.h>

#include <initializer_list>

#include "camera/control/controller/cmd_names.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/algorithms/depthhist/depth_hist_proc.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/flow_filters.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/dynamic_pool_manager.h"

namespace {

using R = sDSCChannelCmdRows;

constexpr uint32_t kHeaderBytes = 12;

constexpr uint16_t kLensBlock = 0x0700;
// Accepted and done without effect.
constexpr uint16_t kNoOps[] = {0x112, 0x238, 0x239, 0x786, 0x802, 0x803,  0xA03,  0xA05,  0xA06, 0xA0B,
                               0xA26, 0xA28, 0xA29, 0xA37, 0xD0B, 0x6800, 0x831F, 0x8320, 0xC00D};

bool noOp(uint16_t id) {
    for (uint16_t v : kNoOps)
        if (v == id) return true;
    return false;
}

// Block 0x0100 in id order; `bytes` covers the fixed payload and reply.
constexpr R::sRow kRows[] = {
    {0x005, 16, R::RegFileLoad},
    {0x104, 12, R::BufferReturn},
    {0x105, 180, R::ConfigCurrentGet},
    {0x106, 180, R::ConfigGet},
    {0x107, 16, R::ConfigSelect},
    {0x108, 112, R::RawFrameProcess},
    {0x109, 12, R::RawFrameProcessStart},
    {0x10A, 12, R::RawFrameProcessStop},
    {0x10B, 36, R::I2CRead},
    {0x10C, 36, R::I2CWrite},
    {0x10D, 252, R::InfoGet},
    {0x10E, 16, R::RecycleModeSet},
    {0x10F, 12, R::RecycleStart},
    {0x110, 12, R::RecycleStop},
    {0x111, 20, R::SetFileLoadCmd},
    {0x113, 12, R::ReprocessingGo},
    {0x115, 16, R::SifPixelFormatSet},
    {0x116, 16, R::PoolConfigGet},
    {0x117, 12, R::PoolConfigSet},
    {0x118, 24, R::DataFileLoad},
    {0x119, 16, R::FacadeGet},
    {0x11A, 20, R::FrequencyGet},
    {0x11B, 16, R::FrequencySelect},
    {0x11C, 24, R::IsoParamsSet},
    {0x11D, 24, R::IsoParamsGet},
    {0x11E, 16, R::FacadeGet},
    {0x11F, 20, R::FrequencyGet},
    {0x120, 16, R::PixFreqSelect},
    {0x121, 20, R::ErrCountGet},
    {0x122, 20, R::PropertyWrite},
    {0x123, 20, R::PropertyRead},
    {0x124, 16, R::MetaDataDebugInfoEnable},
    {0x125, 14, R::LocalRawBufferEnable},
    {0x126, 20, R::MetaDataEnable},
    {0x127, 16, R::AlignmentCalSet},
    {0x128, 16, R::VaultDepthSet},
    {0x12A, 30, R::VaultCaptureNow},
    {0x12B, 14, R::VaultAttachOldFrame},
    {0x12C, 13, R::MultiCamEnable},
    {0x12E, 14, R::StreamingModeSet},
    {0x131, 14, R::FullResCaptureEnable},
    {0x132, 16, R::CaptureNow},
    {0x133, 16, R::FacadeGet},
    {0x134, 14, R::EvMinusEnable},
    {0x135, 16, R::CapturePrepare},
    {0x136, 13, R::FacadeFlag},
    {0x137, 13, R::FacadeFlag},
    {0x138, 16, R::MsSyncSet},
    {0x13A, 16, R::MsSelectMaster},
    {0x13C, 16, R::FrameSkippingRatio},
    {0x13D, 16, R::ApsReCalSet},
    {0x141, 20, R::CameraControl},
    {0x142, 72, R::LscPolynomialCoeffGet},
    {0x143, 16, R::FacadeGet},
    {0x144, 16, R::FacadeGet},
    {0x145, 20, R::FrequencyGet},
    {0x146, 16, R::FrequencySelect},
    {0x147, 16, R::MsMinGainPriority},
    {0x149, 24, R::DeviceNvmGet},
    {0x14A, 20, R::SysCfgKeySet},
    {0x14C, 52, R::LinkEqualization},
    {0x14D, 396, R::LinkEqualizationGet},
    {0x14E, 576, R::Replay},
    {0x14F, 20, R::MetaDataRequired},
    {0x150, 14, R::VaultSuspendQueue},
    {0x151, 28, R::VaultPtsRangeGet},
    {0x152, 16, R::RawProcessStillFlow},
    {0x154, 16, R::MinFrameSkippingRatio},
    {0x155, 16, R::Diag},
    {0x156, 33, R::RawBufferCountGet},
    {0x157, 12, R::MetaDataSectionReset},
    {0x15A, 20, R::HwInfoGet},
    {0x15B, 16, R::PoolReturn},
    {0x15D, 36, R::AgileFreqSet},
    {0x15E, 16, R::FacadeGet},
    {0x15F, 16, R::FacadeGet},
    {0x160, 24, R::LpdpFrequencyGet},
    {0x161, 13, R::YuvReplayEnable},
    {0x162, 13, R::OutOfBoundDepthEnable},
    {0x163, 16, R::FacadeFlag},
    {0x167, 16, R::MaxFrameRateAllow},
    {0x200, 12, R::AEStart},
    {0x201, 12, R::AEStop},
    {0x204, 20, R::AEBiasSet},
    {0x222, 292, R::AEBracketingParamsSet},
    {0x226, 12, R::AEUpdateSuspend},
    {0x227, 12, R::AEUpdateResume},
    {0x234, 20, R::AEBracketingModeSet},
    {0x23C, 32, R::ManualExposureGainSet},
    {0x240, 20, R::ExpGainTableSet},
    {0x241, 36, R::ExpGainTableGet},
    {0x300, 12, R::AWBStart},
    {0x400, 12, R::AFStart},
    {0x407, 12, R::AFOneShot},
    {0x800, 44, R::CropGet},
    {0x804, 16, R::ColorCalDataSet},
    {0x805, 20, R::ColorCalDataGet},
    {0x806, 20, R::ColorCalIdealSet},
    {0x807, 21, R::ColorCalIdealGet},
    {0x808, 21, R::ColorCalAbsGet},
    {0x809, 21, R::ColorCalAbsOverride},
    {0x80B, 44, R::CropScl1Get},
    {0x817, 21, R::ColorCalMultiAbsGet},
    {0xA1C, 16, R::AlsRow},
    {0xA1D, 12, R::AlsRow},
    {0xA1E, 13, R::AlsRow},
    {0xA1F, 20, R::AlsRow},
    {0xA20, 24, R::AlsPolynomialSet},
    {0xA21, 56, R::AlsPolynomialGet},
    {0xA23, 13, R::AlsRow},
    {0xA27, 20, R::AlsRow},
    {0xA2B, 12, R::AlsRow},
    {0xA2C, 12, R::AlsRow},
    {0xA31, 13, R::AlsRow},
    {0xA32, 13, R::AlsRow},
    {0xA43, 13, R::AlsRow},
    {0xA45, 13, R::AlsRow},
    {0x2000, 12, R::LtmRow},
    {0x2001, 12, R::LtmRow},
    {0x2004, 14, R::LtmRow},
    {0x2008, 13, R::LtmRow},
    {0x2009, 18, R::LtmRow},
    {0x200A, 16, R::LtmRow},
    {0x200B, 16, R::LtmRow},
    {0x200C, 20, R::LtmRow},
    {0xC300, 12, R::ToneCurveRow},
    {0xC301, 12, R::ToneCurveRow},
    {0xC302, 22, R::ToneCurveRow},
    {0xC303, 22, R::ToneCurveRow},
    {0xC304, 12, R::ToneCurveRow},
    {0xC305, 12, R::ToneCurveRow},
    {0xB00, 48, R::OutputConfigGet},
    {0xB01, 49, R::OutputConfigSet},
    {0xB07, 49, R::CaptureOutputConfigSet},
    {0xB08, 48, R::OutputConfigScl1Get},
    {0xB09, 49, R::OutputConfigScl1Set},
    {0xB0B, 28, R::CaptureOutputCropSet},
    {0xB0C, 28, R::CaptureOutputCropGet},
    {0xB0D, 16, R::PreviewStreamSet},
    {0xB0F, 15, R::AuxSclPyrConfigSet},
    {0xF00, 60, R::NvStorageInfoGet},
    {0xF01, 24, R::NvStorageDataGet},
    {0xF02, 16, R::NvStorageDataSet},
    {0x3305, 12 + sizeof(sCIspTofProjectorCompliance), R::TofProjectorCompliance},
    {0x3404, 14, R::MultiCamSlaveProperty},
    {0x3405, 14, R::MultiCamFrameVault},
    {0x3406, 24, R::MultiCamMasterSlaveParams},
    {0x3108, 16, R::VioSuspendResume},
    {0x3500, 16, R::TimelapseConfigSet},
    {0x3501, 13, R::TimelapseSmoothingSet},
    {0x3502, 13, R::TimelapseSmoothingGet},
    {0x3503, 16, R::TimelapseSamplingRateSet},
    {0x7001, 220, R::DistortionInfoGet},
    {0x7002, 4372, R::DistortionDataGet},
    {0x7003, 20, R::PlatformInfoGet},
    {0x8002, 80, R::SceneClassifierSet},
    {0x8102, 14, R::ContextSwitchEnable},
    {0x8103, 12, R::ContextSwitchDisable},
    {0x8104, 32, R::NoiseModelSet},
    {0x8105, 32, R::NoiseModelGet},
    {0x8106, 14, R::ContextSwitchSet},
    {0x8208, 44, R::AEFlickerFreqSet},
};

}  // namespace

const R::sRow* R::Find(uint16_t id) {
    for (const sRow& r : kRows)
        if (r.id == id) return &r;
    if (const sRow* r = FindSensorRow(id)) return r;
    if (const sRow* r = FindAERow(id)) return r;
    if (const sRow* r = FindAFRow(id)) return r;
    if (const sRow* r = FindAWBRow(id)) return r;
    if (const sRow* r = FindQualityRow(id)) return r;
    if (const sRow* r = FindFDRow(id)) return r;
    return FindDeviceRow(id);
}

namespace {
// Rows that answer fields into the host's room though their names do not
// say GET or READ: the metadata enable's size, the validations' verdicts,
// the sensor key's signature, the focus enable's state, the focus and
// stabiliser calibrations' records, the edge map's geometry.
constexpr uint16_t kAnsweringRows[] = {0x0126, 0x0148, 0x0168, 0x051C, 0x070A, 0x0797, 0x079B, 0xC012};

bool readsOnly(uint16_t id) {
    for (uint16_t a : kAnsweringRows)
        if (a == id) return true;
    const char* name = GetString_eCIspCmdID(id);
    return name && (strstr(name, "_GET") || strstr(name, "_READ"));
}
}  // namespace

// A reading row's request holds what it reads; the room past it is the
// host's, left as it lies where the row answers nothing.
bool sDSCCmd::Admit(uint32_t bytes, const char* who) {
    reads = readsOnly(Id());
    if (reads ? Has(bytes) : length >= bytes) return true;
    CLogger::Print("[%s] CMD = %#04x: %u bytes, %u needed\n", who, Id(), reads ? extent : length, bytes);
    return false;
}

int sDSCCmd::Settle(int result, const char* who) const {
    if (!reads || !missing) return result;
    CLogger::Print("[%s] CMD = %#04x: a field past the %u-byte request\n", who, Id(), length);
    return -1;
}

int CDSControllerBase::ChannelCommand(uint8_t* message, uint32_t length, uint32_t& replyLength, uint16_t& status,
                                      bool internal) {
    status = 0;
    const uint32_t extent = sDSCCmd::ExtentOf(length, replyLength);
    if (!message || length < kHeaderBytes) {
        CLogger::Print("[%s] channel command of %u bytes: no header\n", Name(), length);
        return -1;
    }
    sDSCCmd c{message, length, extent, replyLength, status, internal};
    const uint16_t id = c.Id();
    sDSCChannelInfo* r = Channel(c.Channel());
    if (!r) {
        CLogger::Print("[%s] CMD = %#04x: channel %u past the %llu records\n", Name(), id, c.Word() & 0xFFFF,
                       static_cast<unsigned long long>(mChannelCount));
        return -1;
    }
    if (!ChannelSupportsCommand(c.Channel(), id)) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("Cmd %hu is not valid for channel %zu\n", id, static_cast<size_t>(c.Channel()));
        return 0;
    }
    if (noOp(id)) return 0;
    // The lens block: the focus actuator's rows, then the lens
    // controller's, each of the stabiliser or the position system only on
    // a channel that has it.
    if ((id & 0xFF00) == kLensBlock) {
        const R::sRow* lens = R::FindFocusRow(id);
        if (!lens) lens = R::FindLensRow(id);
        if (!lens) {
            const char* name = GetString_eCIspCmdID(id);
            CLogger::Print("[%s] CMD = %#04x [%s]: UNKNOWN COMMAND\n", Name(), id, name ? name : "UNKNOWN");
            return -1;
        }
        if (!c.Admit(lens->bytes, Name())) return -1;
        if (!R::LensPresent(*this, *r, id)) {
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("[%s] CMD = %#04x: no such device on channel %u\n", Name(), id, c.Word());
            return -1;
        }
        return c.Settle(lens->run(*this, *r, c), Name());
    }
    const R::sRow* row = R::Find(id);
    if (!row) {
        CLogger::Print("[%s] CMD = %#04x: UNKNOWN COMMAND\n", Name(), id);
        return -1;
    }
    if (!c.Admit(row->bytes, Name())) return -1;
    return c.Settle(row->run(*this, *r, c), Name());
}

// ---- the lens block's focus rows

// Driven directly, the capture's actuator and the lens controller both
// take the move; otherwise the channel's AF filter does, told first
// whether the move is a group's.
int R::FocusPositionSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t mode = c.U8(12);
    const uint32_t position = c.U32(16);
    int res = -1;
    if (s.mDirectFocus) {
        CLensController* lens = s.LensController();
        const int ic = r.hIC ? static_cast<int>(r.hIC->FocusPositionSet(r.channel, position, mode, true)) : -1;
        res = ic | (lens ? lens->FocusPositionSet(r.channel, position, mode) : 0);
    } else if (auto* af = static_cast<CAFBase*>(r.hAF)) {
        const uint32_t group = (c.Word() & 0x80000000u) ? 1u : s.mMsSync ? uint32_t{s.mMsGroupMode} : 0u;
        af->PropertyWrite(r.channel, 0x72B, group, -1);
        res = af->ManualPositionSet(r.channel, position, mode, true);
    }
    s.Print("[%s] CH = 0x%x   AF Focus Position Set [%u] %s\n", s.Name(), c.Word(), mode, Failed(res));
    return res;
}

// The focus configuration's position (u16 at 6), its low byte answered.
int R::FocusPositionGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    alignas(8) uint8_t fc[16] = {};
    const int res =
        r.hIC ? static_cast<int>(r.hIC->FocusConfigGet(r.channel, reinterpret_cast<sCICFocusConfig*>(fc))) : -1;
    uint16_t position = 0;
    memcpy(&position, fc + 6, sizeof position);
    c.Put<uint8_t>(12, static_cast<uint8_t>(position));
    s.Print("[%s] CH = 0x%x   AF Focus Position Get [%u] %s\n", s.Name(), c.Word(), position, Failed(res));
    return res;
}

// The requested mode, 0 for one outside 1-9.
int R::ApsRunModeGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CLensController* lens = s.LensController();
    uint32_t mode = 0;
    const int res = lens ? lens->ApsRunModeGet(r.channel, &mode) : -1;
    CLogger::Print("CISP_CMD_CH_APS_RUN_MODE_GET ch %zu modeRequested %d\n", static_cast<size_t>(r.channel),
                   static_cast<int>(mode));
    c.Put<uint32_t>(12, mode >= 1 && mode <= 9 ? mode : 0);
    return res;
}

// On instability the focus loop falls back to its backup mode (the lens
// controller's property 0x560).
int R::ApsModeSwitchEnableSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CLensController* lens = s.LensController();
    return lens ? lens->PropertyWrite(r.channel, 0x560, c.U8(12)) : -1;
}

// The offset-calibration record is the message's bytes 12-55 (its two
// reserved bytes 0).
int R::ApsOffsetEstCalGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CLensController* lens = s.LensController();
    CLensCtrlDrv::sOffsetEstCal cal{};
    const int res = lens ? lens->ApsOffsetEstCalibrationGet(r.channel, &cal) : -1;
    c.PutBytes(12, &cal, sizeof cal);
    return res;
}

int R::ApsOffsetEstCalSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CLensController* lens = s.LensController();
    CLensCtrlDrv::sOffsetEstCal cal{};
    memcpy(&cal, c.m + 12, sizeof cal);
    cal.zero[0] = cal.zero[1] = 0;
    return lens ? lens->ApsOffsetEstCalibrationSet(r.channel, cal) : -1;
}

int R::ApsOffsetSchemeSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint32_t scheme = c.U32(12);
    if (scheme > 4) {
        CLogger::Print("Invalid Offset correctins scheme  0x%08x\n", scheme);
        scheme = 0;
    }
    CLensController* lens = s.LensController();
    return lens ? lens->ApsOffsetCorrectionSchemeSet(r.channel, scheme) : -1;
}

// ---- buffers

int R::BufferReturn(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    s.BufferReturn(&r);
    if (r.pairedChannel)
        if (sDSCChannelInfo* other = s.Channel(r.channel == 0 ? 1 : 0)) s.BufferReturn(other);
    return 0;
}

// A locked mode stays as it was; the line shows the mode kept.
int R::RecycleModeSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.recycleModeLocked) r.recycleEmptyOnly = c.U32(12) != 0;
    s.Print("[%s] CH = 0x%x   Dynamic Buffers Recycling Mode Set [%s] %s\n", s.Name(), c.Word(),
            r.recycleEmptyOnly ? "EMPTY ONLY" : "ALL", "");
    return 0;
}

int R::RecycleStart(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    s.BufferRecycleStart(&r);
    return 0;
}

int R::RecycleStop(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    s.BufferRecycleStop(&r);
    return 0;
}

// Entries are written inside the message: the host's room bounds them.
int R::PoolConfigGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int n = s.BufferPoolInfoGet(&r, c.m, c.extent);
    c.Put<uint32_t>(12, n < 0 ? 0 : static_cast<uint32_t>(n));
    return 0;
}

// A refused layout is answered as refused: the host must not lend buffers
// to a pool it believes laid out.
int R::PoolConfigSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return s.BufferPoolConfig(&r, c.m, c.length) == 0 ? 0 : -1;
}

// Pool indices 32 and 33 are the controller's dummies, not the channel's:
// a return naming them is ignored.
int R::PoolReturn(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kPoolIds = 34;
    const uint32_t id = c.U32(12), k = id % kPoolIds;
    s.Print("[%s] CH = 0x%x   Return pool %d\n", s.Name(), c.Word(), static_cast<int>(k));
    if (k >= CDSControllerBase::kPoolsPerChannel) return 0;
    CBufferPoolDynamic* pool = r.bufferPools ? r.bufferPools[k] : nullptr;
    CBufferPoolDynamicManager* manager = s.PoolManager();
    if (pool && manager) {
        const unsigned long own = static_cast<unsigned long>(r.channel * kPoolIds + k);
        manager->Recycle(own, CBufferPoolDynamicManager::eRecycleNever);
        while (CBuffer* b = pool->Get(0)) b->Release(false, false);
        manager->Recycle(own, r.recycleEmptyOnly ? CBufferPoolDynamicManager::eRecycleWhenEmpty
                                                 : CBufferPoolDynamicManager::eRecycleAlways);
    }
    // With no output configured any more the lens may go back to rest.
    if (CLensController* lens = s.LensController()) {
        uint8_t hw[256] = {};
        if (r.hIC) r.hIC->HwInfoGet(r.channel, reinterpret_cast<sCICHwInfo*>(hw), true);
        const uint8_t outputs =
            static_cast<uint8_t>(r.outputConfigured[1] + r.outputConfigured[9] + r.outputConfigured[7]);
        if (outputs == 0 && (hw[76] & 1)) lens->Recover(r.channel);
    }
    for (uint32_t flagged : {1u, 6u, 7u, 9u, 19u})
        if (k == flagged) r.outputConfigured[k] = 0;
    return 0;
}

// A stream of 4 or more is taken as 1; the line shows what was asked.
int R::PreviewStreamSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kStreams = 4;
    const uint32_t asked = c.U32(12), stream = asked < kStreams ? asked : 1;
    r.previewStream = stream;
    s.Print("[%s] CH = 0x%x   Preview stream set = %d\n", s.Name(), c.Word(), static_cast<int>(asked));
    return r.hIC ? static_cast<int>(r.hIC->PreviewStreamSet(c.Word(), static_cast<ePreviewStreamSel>(stream))) : -1;
}

int R::LocalRawBufferEnable(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    r.localRawBuffer = c.U16(12) != 0;
    return 0;
}

// The raw pools' sizes for the host's own raw buffers.
int R::RawBufferCountGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint64_t fep = 0, extra = 0, sifr = 0;
    const uint64_t n = s.LocalStreamingBufferCountGet(&r, false, &fep, &extra, &sifr);
    c.Put<uint8_t>(12, static_cast<uint8_t>(n));
    c.Clear(24, 9);
    const bool flow3 = r.flowType == 3;
    if (flow3) {
        c.Put<uint32_t>(16, r.rawInWidth);
        c.Put<uint32_t>(20, r.rawInHeight);
    } else {
        c.Put<uint32_t>(16, r.sensorOutputRect.width);
        c.Put<uint32_t>(20, r.sensorOutputRect.height);
    }
    s.Print("[%s] CH = 0x%x rawWidth %d, rawHeight %d sifrBufferCount %d w %d h %d optimization en %d\n", s.Name(),
            c.Word(), static_cast<int>(c.Answered<uint32_t>(16)), static_cast<int>(c.Answered<uint32_t>(20)),
            static_cast<int>(sifr), static_cast<int>(c.Answered<uint32_t>(24)),
            static_cast<int>(c.Answered<uint32_t>(28)), 0);
    return 0;
}
