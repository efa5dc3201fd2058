// The Rilo layer's channel-command switch: its own rows (the multiple
// data-file load, the side-by-side and multi-bit switches, the processing
// configurations, the configuration check, the general-process sessions
// and requests),
// the ids it refuses or accepts without effect, and
// every other id to the base switch. Rows use the base's table form: a
// message short of a row's fields is refused before anything is read.
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/cmd_names.h"
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/lsc/adaptive_ls2.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

using Rilo = CDSControllerRilo;
constexpr uint32_t kHeaderBytes = 12;

struct sIdRange {
    uint16_t first, last;
};
template <size_t N>
bool inRanges(const sIdRange (&ranges)[N], uint16_t id) {
    for (const sIdRange& r : ranges)
        if (id >= r.first && id <= r.last) return true;
    return false;
}

// Refused without effect, and accepted without effect.
constexpr sIdRange kRefused[] = {{0x1000, 0x1001}, {0xC104, 0xC10D}, {0xC110, 0xC110},
                                 {0xC118, 0xC11A}, {0xC200, 0xC202}, {0xC405, 0xC405}};
constexpr sIdRange kAccepted[] = {{0x129, 0x129}, {0xC102, 0xC103}, {0xC117, 0xC117}, {0xC501, 0xC502}};

constexpr uint32_t kDataFileBytes = 24, kMultipleEntriesAt = 16, kMultipleEntryBytes = 12;
constexpr uint16_t kDataFileLoad = 0x118;
constexpr uint32_t kSessionTypes = 3, kNoSession = 0xFFFF;
constexpr uint32_t kValidateProperty = 0x5A2, kValidateBit = 1u << 19;
// The manual controls: the algorithm control's blocks, block 7 its type 5,
// the LTM's blocks 3 and 4, block 8 bits of capture property 0x573.
constexpr uint32_t kManualCapture = 8, kManualWbFirst = 7, kManualWbFirstType = 5, kManualProperty = 0x573;
constexpr uint32_t kManualValuesAt = 16, kLtmEntriesAt = 20, kLtmEntryBytes = 6, kCurveBytes = 257 * 2;

CAlgoControl* algoOf(Rilo& s) { return s.ImageFlow() ? s.ImageFlow()->AlgoControlGet() : nullptr; }
CFrameVault* vaultOf(Rilo& s) { return s.ImageFlow() ? s.ImageFlow()->FrameVaultGet() : nullptr; }
uint32_t mode3(uint32_t m) { return m == 2 ? 2 : m == 1 ? 1 : 0; }

}  // namespace

struct sDSCRiloCmdRows {
    using sRow = sDSCRiloRow;

    // Each entry a data-file load of its own, built from the message's
    // first 12 bytes; the entries must lie inside the message, and the
    // answer is every entry's result OR-ed (not the last one's alone).
    static int DataFileMultipleLoad(Rilo& s, sDSCChannelInfo&, sDSCCmd& c) {
        const uint32_t n = c.U32(12);
        if (static_cast<uint64_t>(kMultipleEntriesAt) + uint64_t{n} * kMultipleEntryBytes > c.length) {
            CLogger::Print("[%s] CH = 0x%x data files: %u entries past the %u-byte message\n", s.Name(), c.Word(), n,
                           c.length);
            return -1;
        }
        int result = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t one[kDataFileBytes];
            memcpy(one, c.m, kHeaderBytes);
            memcpy(one + kHeaderBytes, c.m + kMultipleEntriesAt + kMultipleEntryBytes * i, kMultipleEntryBytes);
            memcpy(one + 4, &kDataFileLoad, 2);
            uint16_t status = 0;
            uint32_t reply = kDataFileBytes;
            result |= s.CDSControllerBase::ChannelCommand(one, kDataFileBytes, reply, status, c.internal);
        }
        return result;
    }

    // A 0 while the temporal filter holds its reference stays 1.
    static int SbsEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint8_t on = c.U8(12);
        const sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!on && x && x->tfReferenceMemory) {
            on = 1;
            s.Print("[%s] CH = 0x%x SBS must be set %d due to TF had been enabled\n", s.Name(), c.Word(), on);
        }
        r.sbsEnable = on;
        return 0;
    }

    static int MultiBitEnable(Rilo& s, sDSCChannelInfo&, sDSCCmd& c) {
        s.mMultiBit = c.U8(12) != 0;
        return 0;
    }

    // The frame history's half comes with its slave processing; the
    // algorithm control's answer stands for both until then.
    static int SlaveProcessingConfig(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t m = mode3(c.U32(12));
        s.Print("[%s] CH = 0x%x Slave Processing Config [%d]\n", s.Name(), c.Word(), static_cast<int>(m));
        CAlgoControl* a = algoOf(s);
        return a ? a->SlaveCameraProcessingConfig(r.channel, m) : -1;
    }

    static int CameraProcessingConfig(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t mode = c.U32(12);
        s.Print("[%s] CH = 0x%x Cam Processing Config [%d]\n", s.Name(), c.Word(), static_cast<int>(mode));
        CAlgoControl* a = algoOf(s);
        return a ? a->CameraProcessingConfig(r.channel, mode) : -1;
    }

    static int CarEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (CAlgoControl* a = algoOf(s)) a->CAREnable(r.channel, c.U8(12) != 0);
        return 0;
    }

    // The capture's settling pause comes from its clock word; a clock of 0
    // has no pause rather than a division by zero.
    static int ValidateConfig(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (!r.hIC) return -1;
        const uint64_t ch = r.channel;
        uint8_t info[64] = {};
        r.hIC->InfoGet(ch, reinterpret_cast<sCICInfo*>(info));
        uint32_t v = 0;
        r.hIC->PropertyRead(ch, kValidateProperty, &v);
        r.hIC->PropertyWrite(ch, kValidateProperty, v | kValidateBit);
        r.hIC->PropertyRead(ch, kValidateProperty, &v);
        uint32_t rate = 0, first = 0;
        memcpy(&rate, info + 12, 4);
        memcpy(&first, info, 4);
        if ((v & kValidateBit) && rate) ZIV_scheduler_pause(static_cast<int64_t>(1024000 / rate) * 1000 / 24);
        uint32_t projector = 0, sensor = 0, power = 0;
        r.hIC->ProjectorValidateConfig(ch, static_cast<int32_t>(first), &projector);
        r.hIC->PropertyWrite(ch, kValidateProperty, v & ~kValidateBit);
        r.hIC->SensorValidateConfig(ch, &sensor);
        r.hIC->PowerSupplyValidateConfig(ch, &power);
        const uint32_t all = projector | sensor | power;
        c.Put<uint32_t>(12, all == 0 ? 1 : 0);
        c.Put<uint32_t>(16, all);
        s.Print("[%s] CH = 0x%x Validate:%d (Projector=%d Sensor=%d PowerSupply=%d)\n", s.Name(), c.Word(),
                all == 0 ? 1 : 0, static_cast<int>(projector), static_cast<int>(sensor), static_cast<int>(power));
        return 0;
    }

    static int GeneralProcessStart(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t type = c.U16(12);
        if (type > kSessionTypes) return -1;
        const int session = s.GeneralProcessSessionTake(type);
        c.Put<uint16_t>(14, static_cast<uint16_t>(session < 0 ? kNoSession : session));
        if (session < 0) {
            CLogger::Print("%s: Maximum general process sessions reached!\n", s.Name());
            return -1;
        }
        if (CFrameVault* fv = vaultOf(s))
            if (const int res = fv->GeneralProcessSessionStart(type, static_cast<uint16_t>(session))) return res;
        CImageFlowRidez* flow = s.RiloFlow();
        return flow ? flow->GeneralProcessStart(r.channel) : 0;
    }

    static int GeneralProcessStop(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t session = c.U16(12);
        if (!s.GeneralProcessSessionFree(session)) {
            CLogger::Print("%s: Invalid general process session ID %d!\n", s.Name(), static_cast<int>(session));
            return -1;
        }
        if (CFrameVault* fv = vaultOf(s))
            if (const int res = fv->GeneralProcessSessionStop(static_cast<uint16_t>(session))) return res;
        if (s.GeneralProcessSessionsInUse()) return 0;
        s.ReleaseGeneralProcessBuffers(&r);
        CImageFlowRidez* flow = s.RiloFlow();
        if (!flow) return 0;
        flow->GeneralProcessStop(0);
        return flow->GeneralProcessStop(1);
    }

    static int GeneralProcess(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) { return s.GeneralProcess(r, c); }

    static int BufferInfoGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // The query's record lies in the message from byte 12.
        if (c.Has(kHeaderBytes + sizeof(sDSCOutputBufferInfo))) {
            sDSCOutputBufferInfo q;
            memcpy(&q, c.m + kHeaderBytes, sizeof q);
            s.OutputBufferInfoGet(&r, &q);
            c.PutBytes(kHeaderBytes, &q, sizeof q);
        }
        return 0;
    }

    // Taken at the next placement of the statistics windows.
    static int LocalHistogramEnable(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        r.localHistogramEnable = c.U8(12) != 0;
        return 0;
    }

    // The frame history's capture mode and the algorithm control's two raw
    // switches; without either owner -1.
    static int CaptureConfig(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CFrameVault* fv = vaultOf(s);
        CAlgoControl* a = algoOf(s);
        if (!fv || !a) return -1;
        return fv->CaptureConfig(r.channel, mode3(c.U32(12))) | a->PDCRawEnable(r.channel, false, c.U8(16) != 0) |
               a->FPCDataEnable(r.channel, false, c.U8(17) != 0);
    }

    static int ManualControlEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t block = c.U32(12), raw = c.U32(16), mode = mode3(raw);
        const int res = manualEnable(s, r, block, raw, mode);
        s.Print("[%s] CH = 0x%x Set mode %u, type %u. %s\n", s.Name(), c.Word(), mode, block,
                sDSCChannelCmdRows::Failed(res));
        return res;
    }
    static int manualEnable(Rilo& s, sDSCChannelInfo& r, uint32_t block, uint32_t raw, uint32_t mode) {
        const uint64_t ch = r.channel;
        if (block == kManualCapture) {
            if (!r.hIC) return -1;
            uint32_t v = 0;
            r.hIC->PropertyRead(ch, kManualProperty, &v);
            v = (v & ~(3u << 30)) | (raw == 2 ? 1u << 31 : 0);
            return static_cast<int>(r.hIC->PropertyWrite(ch, kManualProperty, v));
        }
        const bool ltmBlock = block == 3 || block == 4;
        if (block > 4 && block != kManualWbFirst) return 0;
        CImageFlow* flow = s.ImageFlow();
        ltm::CLTMRidez* ltm = flow && flow->Ch(ch) ? flow->Ch(ch)->hLTM : nullptr;
        if (ltmBlock && !ltm) return 0;
        CAlgoControl* a = algoOf(s);
        if (!a) return -1;
        const int res = a->ManualControlEnable(ch, block == kManualWbFirst ? kManualWbFirstType : block, mode);
        if (ltmBlock) raw == 1 ? ltm->UpdateSuspend(ch, true) : ltm->UpdateResume(ch, true);
        if (block == 2)
            if (tonecurve::CToneCurve* tone = flow ? flow->ToneCurveGet(ch) : nullptr)
                raw == 1 ? tone->UpdateSuspend(true) : tone->UpdateResume(true);
        return res;
    }

    // Each block's values must lie in the message: a curve's 257 entries,
    // the LTM's count of three-word entries.
    static int ManualControlConfig(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t block = c.U32(12);
        const uint8_t* v = c.m + kManualValuesAt;
        const uint64_t ch = r.channel;
        if (block == kManualCapture) {
            if (!r.hIC || !c.Has(kManualValuesAt + 1)) return -1;
            uint32_t p = 0;
            r.hIC->PropertyRead(ch, kManualProperty, &p);
            return static_cast<int>(r.hIC->PropertyWrite(ch, kManualProperty, (p & ~1u) | (c.U8(16) & 1u)));
        }
        const uint64_t need = block == 0 || block == kManualWbFirst ? 22
                              : block == 1                          ? 34
                              : block == 2 || block == 4            ? kManualValuesAt + kCurveBytes
                              : block == 3 ? kLtmEntriesAt + uint64_t{c.U16(18)} * kLtmEntryBytes
                                           : 0;
        if (need == 0) return 0;
        if (need > c.length) {
            CLogger::Print("[%s] CH = 0x%x manual control %u: %llu bytes needed, %u sent\n", s.Name(), c.Word(), block,
                           static_cast<unsigned long long>(need), c.length);
            return -1;
        }
        CAlgoControl* a = algoOf(s);
        if (!a) return -1;
        switch (block) {
            case 0:
            case kManualWbFirst:
                return a->ManualControlConfigWB(ch, reinterpret_cast<const uint16_t*>(v), block == kManualWbFirst);
            case 1: return a->ManualControlConfigCCM(ch, reinterpret_cast<const int16_t*>(v));
            case 2: return a->ManualControlConfigGTC(ch, reinterpret_cast<const uint16_t*>(v));
            case 3:
                return a->ManualControlConfigLTM(ch, c.U8(16) != 0, c.U16(18),
                                                 reinterpret_cast<const uint16_t*>(c.m + kLtmEntriesAt));
            default: return a->ManualControlConfigLTMGTC(ch, reinterpret_cast<const uint16_t*>(v));
        }
    }

    static int ValidateGenuine(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (!r.hIC) return -1;
        uint32_t value = 0;
        const uint32_t error = r.hIC->ProjectorValidateGenuine(r.channel, &value);
        c.Put<uint32_t>(12, value != 0 ? 1 : 0);
        c.Put<uint32_t>(16, value);
        s.Print("[%s] CH = 0x%x Validate Genuine result: %d, error: %x\n", s.Name(), c.Word(), value != 0 ? 1 : 0,
                error);
        return 0;
    }

    // The record's fields to byte 42, its data after them (the layer
    // holds the data to the message).
    static int PersistFile(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        return s.PersistFile(&r, c.m, c.length, c.Id() == 0x165);
    }

    // The host's zoom; the command kept is its first 16 bytes (a shorter
    // one zero-filled).
    static int ZoomFactorSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint8_t command[16] = {};
        memcpy(command, c.m, c.length < sizeof command ? c.length : sizeof command);
        s.ZoomFactorSet(r, command);
        memcpy(c.m + 12, command + 12, 2);
        return 0;
    }

    // A crop at 12 (x, y, width, height). With the front-end scaler in use
    // a crop past its requested output is logged, and with its automatic
    // size the adjustment runs in place of the crop.
    static sDSCRect CropAt(sDSCCmd& c) { return {c.U32(12), c.U32(16), c.U32(20), c.U32(24)}; }
    static bool Adjusts(Rilo& s, sDSCChannelInfo& r, const sDSCRect& k, bool ycc) {
        if (!r.fesEnabled) return false;
        if (uint64_t{k.x} + k.width > r.pendingFesWidth || uint64_t{k.y} + k.height > r.pendingFesHeight) {
            if (ycc)
                CLogger::Print("Invalid YCC crop [%d %d %d %d]  FES output [%d %d] ch = %d!\n", k.x, k.y, k.width,
                               k.height, r.pendingFesWidth, r.pendingFesHeight, static_cast<int>(r.channel));
            else CLogger::Print("Received invalid BES crop whcih exceed FES output!\n");
        }
        return r.fesAutoAdjust != 0;
    }
    static int ScalerCrop(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t k) {
        const sDSCRect crop = CropAt(c);
        r.hostCrop[k] = crop, r.cropByHost[k] = 1;
        if (r.zoomReceived) r.crop1xChanged = 1;
        CLogger::Print("[%s] CH = %d BES[%d] Crop [%d %d %d %d] FES output [%d %d]", s.Name(),
                       static_cast<int>(r.channel), k, crop.x, crop.y, crop.width, crop.height, r.pendingFesWidth,
                       r.pendingFesHeight);
        if (Adjusts(s, r, crop, false)) return s.ApplyFESAdjustment(r.channel);
        s.ProcessBESCropCommand(r.channel, &crop, k);
        return 0;
    }
    static int CropSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const sDSCRect crop = CropAt(c);
        r.besVirtualCrop = 0;
        if (CAlgoControl* a = algoOf(s))
            a->BesVirtualOutputCropSet(r.channel, {crop.x, crop.y, crop.width, crop.height}, false);
        if (CProcWindowService* pw = CProcWindowService::instance)
            pw->BESVirtualCropEn(static_cast<uint32_t>(r.channel), false, 0);
        return ScalerCrop(s, r, c, 0);
    }
    static int CropScl1Set(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) { return ScalerCrop(s, r, c, 1); }
    static int YccCropSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const sDSCRect crop = CropAt(c);
        r.hostCrop[2] = crop, r.cropByHost[2] = 1;
        if (Adjusts(s, r, crop, true)) return s.ApplyFESAdjustment(r.channel);
        s.ProcessYCCCropCommand(r.channel, &crop);
        return 0;
    }
    static int FesCropSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        r.pendingFesCrop = CropAt(c), r.fesCropPending = 1;
        s.ComputeSinglePipelineMaxFESOutputSize(r.channel);
        if (r.zoomReceived) r.crop1xChanged = 1;
        return s.ProcessFESCropCommand(r.channel, &r.pendingFesCrop);
    }
    static int FesSizeSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t w = c.U32(12), h = c.U32(16);
        if (w > 0xFFFF || h > 0xFFFF) return -1;
        r.pendingFesWidth = static_cast<uint16_t>(w), r.pendingFesHeight = static_cast<uint16_t>(h),
        r.fesSizePending = 1;
        s.ComputeSinglePipelineMaxFESOutputSize(r.channel);
        return s.ProcessFESSizeCommand(r.channel, w, h);
    }
    // The base's configuration first, then (outputs 0 and 1) the output's
    // size as its processing window's, the zoom again over the new output
    // and the output stream on. Nothing sets the output-change frame, so
    // the change takes effect at the next frame (0).
    static int OutputConfig(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t output) {
        constexpr uint32_t kOutputChangeAtOnce = 0, kWindow[2] = {4, 8};
        const int res = s.CDSControllerBase::ChannelCommand(c.m, c.length, c.replyLength, c.status, c.internal);
        if (CProcWindowService* pw = output < 2 ? CProcWindowService::instance : nullptr) {
            CProcWindowService::sWindowSet w = pw->Windows(static_cast<uint32_t>(r.channel));
            w.sizes[kWindow[output]] = {c.U32(12), c.U32(16)};
            w.rectMask = 0, w.sizeMask = 1u << kWindow[output];
            w.binning = r.fesHShift, w.valid = true;
            pw->ProcWindowSet(static_cast<uint32_t>(r.channel), w);
        }
        s.ZoomReapply(r);
        if (CAlgoControl* a = algoOf(s)) a->OutputStreamEnable(r.channel, output, true, kOutputChangeAtOnce);
        return res;
    }
    static int OutputConfigSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) { return OutputConfig(s, r, c, 0); }
    static int OutputConfigScl1Set(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) { return OutputConfig(s, r, c, 1); }
    static int CaptureOutputConfigSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) { return OutputConfig(s, r, c, 2); }

    // An output stream on or off (0 the back-end scaler, 1 the auxiliary,
    // 2 the YCC output; any other nothing): its enable is what the zoom's
    // limits and the preview read; an output turned off forgets its crop.
    static int OutputEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kOutputs = 3, kYccOutput = 2;
        const uint32_t output = c.U32(12);
        const bool on = c.U8(16) != 0;
        CLogger::Print("[%s] CH = 0x%x   OutputIndex %d: En=%d\n", s.Name(), static_cast<unsigned>(r.channel),
                       static_cast<int>(output), on ? 1 : 0);
        if (output >= kOutputs) return 0;
        if (CAlgoControl* a = algoOf(s)) {
            if (output == kYccOutput) a->ClrProcOutputEnable(r.channel, on, 0);
            else a->OutputStreamEnable(r.channel, output, on, 0);
        }
        uint8_t& flag = output == 0 ? r.besEnable : output == 1 ? r.auxEnable : r.yccEnable;
        const bool was = flag != 0;
        flag = on;
        if (on) return 0;
        r.cropByHost[output] = 0;
        // The frames in flight still carry the output: wait for them.
        if (was)
            if (CAlgoControl* a = algoOf(s)) a->WaitOutputStreamChangeReady(r.channel);
        return 0;
    }
    // vHDR set through its property stays as the property left it.
    static int VhdrEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const bool on = c.U8(12) != 0;
        if (r.vhdrByProperty) {
            s.Print("[%s] CH = 0x%x   VHDR Enable was already set to %d by ISP_PROPERTY_VHDR_ENABLE\n", s.Name(),
                    c.Word(), r.vhdrEnabled);
            return 0;
        }
        s.Print("[%s] CH = 0x%x   VHDR Enable  %d\n", s.Name(), c.Word(), on ? 1 : 0);
        return s.EnableVHDR(r.channel, on);
    }
    // Channel 2 never sizes its front end by itself.
    static int FesAutoAdjust(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        r.fesAutoAdjust = r.channel == 2 ? 0 : c.U8(12);
        return 0;
    }

    // The host's full-image lens-shading calibration is the message itself;
    // the filter copies it before the row returns. The table-set flag is
    // the Bayer processor's lens-shading switch, which a channel reset
    // takes: the first calibration also switches it on, as a reset after
    // it would, so that a calibration given after the configuration was
    // chosen is applied and not only reported. Later ones leave the
    // host's own switch alone.
    static int LscTableSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        lscf::CLSC2* lsc = s.ImageFlow() ? s.ImageFlow()->LSCGet(r.channel) : nullptr;
        if (!lsc) return 0;
        if (lsc->LSParamsFullImageSet(reinterpret_cast<const lsc::sCIspCmdCorvaneChLSCConfigure*>(c.m)) != 0) return -1;
        const bool first = !r.lscTableSet;
        r.lscTableSet = 1;
        if (!s.mBayerProc) return 0;
        const int res = s.mBayerProc->LsParamsFullImageSet(r.channel, c.m);
        constexpr int kBayerLsc = 5;
        return first ? res | s.mBayerProc->ComponentEnable(r.channel, kBayerLsc, true, true) : res;
    }
    // The base layer's adaptive switch first (its result dropped), then the
    // Bayer processor's.
    static int AlsEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        s.CDSControllerBase::ChannelCommand(c.m, c.length, c.replyLength, c.status, c.internal);
        const bool on = c.Id() == 0xA1C;
        return s.mBayerProc ? s.mBayerProc->ALSEnableSet(r.channel, on, on ? c.U32(12) : 2) : 0;
    }
    // The host's ALS2 profiles are the message: the filter's engine copies
    // them, checked whole, before the row returns. The row needs the whole
    // record (27,272 bytes), past the 4 KiB message area: a host request is
    // refused naming the size, never read past the message.
    static constexpr uint32_t kAls2ProfilesBytes = lsc::kAls2HeaderBytes + lsc::kAls2SetBytes;
    static_assert(kAls2ProfilesBytes == 27272, "the 16-byte header, then the profile set");
    static int Als2ProfileSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (lscf::CLSC2* lsc = s.ImageFlow() ? s.ImageFlow()->LSCGet(r.channel) : nullptr)
            lsc->ALS2ProfileSet(c.m, c.length);
        return s.mBayerProc ? s.mBayerProc->ALS2ProfileSet(r.channel, c.m) : 0;
    }

    static const sRow* Find(uint16_t id);
};

namespace {
using X = sDSCRiloCmdRows;
// The layer's rows in id order; `bytes` covers the fixed fields and reply.
constexpr X::sRow kRiloRows[] = {
    {0x12D, 196, X::GeneralProcess},
    {0x12F, 16, X::GeneralProcessStart},
    {0x130, 14, X::GeneralProcessStop},
    {0x13B, 13, X::SbsEnable},
    {0x13E, 16, X::SlaveProcessingConfig},
    {0x13F, 13, X::MultiBitEnable},
    {0x140, 18, X::CaptureConfig},
    {0x148, 20, X::ValidateConfig},
    {0x14B, 16, X::CameraProcessingConfig},
    {0x153, 16, X::DataFileMultipleLoad},
    {0x158, 20, X::ManualControlEnable},
    {0x159, 16, X::ManualControlConfig},
    {0x164, 13, X::CarEnable},
    {0x165, 42, X::PersistFile},
    {0x166, 42, X::PersistFile},
    {0x168, 20, X::ValidateGenuine},
    {0x801, 28, X::CropSet},
    {0x80C, 28, X::CropScl1Set},
    {0x810, 14, X::ZoomFactorSet},
    {0x900, 28, X::FesCropSet},
    {0x901, 20, X::FesSizeSet},
    {0x903, 13, X::FesAutoAdjust},
    {0xA1C, 16, X::AlsEnable},
    {0xA1D, 12, X::AlsEnable},
    {0xA37, X::kAls2ProfilesBytes, X::Als2ProfileSet},
    {0xB01, 49, X::OutputConfigSet},
    {0xB07, 49, X::CaptureOutputConfigSet},
    {0xB09, 49, X::OutputConfigScl1Set},
    {0xB10, 28, X::YccCropSet},
    {0xB12, 17, X::OutputEnable},
    {0x1006, 13, X::VhdrEnable},
    {0xC003, sizeof(lsc::sCIspCmdCorvaneChLSCConfigure), X::LscTableSet},
    {0xC01A, 13, X::LocalHistogramEnable},
    {0x8001, 12 + sizeof(sDSCOutputBufferInfo), X::BufferInfoGet},
};
}  // namespace

const X::sRow* X::Find(uint16_t id) {
    for (const sRow& r : kRiloRows)
        if (r.id == id) return &r;
    return nullptr;
}

int CDSControllerRilo::ChannelCommand(uint8_t* message, uint32_t length, uint32_t& replyLength, uint16_t& status,
                                      bool internal) {
    status = 0;
    if (!message || length < kHeaderBytes)
        return CDSControllerBase::ChannelCommand(message, length, replyLength, status, internal);
    // The reply length in is the caller's room; it passes down unchanged.
    const uint32_t room = replyLength;
    sDSCCmd c{message, length, sDSCCmd::ExtentOf(length, room), replyLength, status, internal};
    const uint16_t id = c.Id();
    if (inRanges(kRefused, id)) return -1;
    if (inRanges(kAccepted, id)) return 0;
    const X::sRow* row = X::Find(id);
    if (!row) row = FindOutputRow(id);
    if (!row) row = FindStatRow(id);
    if (!row) row = FindProjectorRow(id);
    if (!row) row = FindTuningRow(id);
    if (!row) row = FindBracketRow(id);
    if (!row) row = FindWindowRow(id);
    if (!row) row = FindStatOutputRow(id);
    if (!row) row = FindVisionRow(id);
    sDSCChannelInfo* r = Channel(c.Channel());
    if (!row || !r) return CDSControllerBase::ChannelCommand(message, length, replyLength, status, internal);
    if (!c.Admit(row->bytes, Name())) return -1;
    return c.Settle(row->run(*this, *r, c), Name());
}

int CDSControllerRilo::GeneralProcessSessionTake(uint32_t type) {
    for (uint32_t i = 0; i < kGeneralProcessSessions; ++i)
        if (!mGeneralProcessSessions[i].inUse) {
            mGeneralProcessSessions[i] = {type, 1};
            return static_cast<int>(i);
        }
    return -1;
}

bool CDSControllerRilo::GeneralProcessSessionFree(uint32_t session) {
    if (session >= kGeneralProcessSessions) return false;
    mGeneralProcessSessions[session].inUse = 0;
    return true;
}

bool CDSControllerRilo::GeneralProcessSessionsInUse() const {
    for (const auto& e : mGeneralProcessSessions)
        if (e.inUse) return true;
    return false;
}
