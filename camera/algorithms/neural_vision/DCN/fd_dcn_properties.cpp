// The face filter's property commands (command 1 on its task): channel 0
// or 3, identifiers 0x1800 to 0x18B4; the others are ignored.
#include <string.h>

#include <utility>

#include "camera/algorithms/neural_vision/DCN/fd_dcn_proc.h"
#include "camera/algorithms/neural_vision/DCN/fd_frame.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_test_values.h"
#include "camera/algorithms/neural_vision/DCN/tavi_network_test.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "camera/foundation/device/debug_utility.h"
#include "framework/log/logger.h"

namespace {

const char* trueFalse(bool v) { return v ? "True" : "False"; }

void fovOf(uint32_t v, sCIspFwDetectorFdFov& fov) {
    fov.x = static_cast<float>(v / 1000000);
    fov.y = static_cast<float>((v % 1000000) / 1000);
    fov.radius = static_cast<float>(v % 1000);
}

}  // namespace

int CFDDcnProcKusk::CmdPropertyWrite(const uint8_t* a, unsigned long length) {
    if (!a || length < 24) return -1;
    uint64_t channel;
    uint32_t id, v;
    memcpy(&channel, a, sizeof channel);
    memcpy(&id, a + 16, sizeof id);
    memcpy(&v, a + 20, sizeof v);
    if (channel != 0 && channel != 3) {
        CLogger::Print("FD Propertywrite only for ch. 3 (0 as well for historial reasons\n");
        return -1;
    }
    ControlBlock& cb = mControl;
    FwDetectorFdPostProc* pp = PostProc();
    // Bounded, unlike the frame path's wait: a property must not hold the
    // task for ever. True once the resources are ready.
    auto initialise = [&] {
        for (int tries = 0; !mResourcesReady && tries < 20; ++tries) {
            if (Initialize() == 0) {
                mResourcesReady = true;
                break;
            }
            ZIV_scheduler_pause(3000);
            CLogger::Print("VektIpc not initialized, delay 3ms to re-try\n");
        }
        if (!mResourcesReady)
            CLogger::Print("ERR: FD: the models could not be enabled: the first frame set tries again\n");
        return mResourcesReady;
    };
    auto singleFrame = [&](bool on) {
        cb.singleFrameMode = on ? 1 : 0;
        if (FwDetectorFdPostProc* p = PostProc()) p->decoder().setSingleFrameMode(on);
    };
    switch (id) {
        case 0x1800:
            cb.inputSource = v;
            CLogger::Print("FD: set input source %d \n", static_cast<int>(v));
            break;
        case 0x1801:
            cb.inputType = v;
            CLogger::Print("FD: set input type %d \n", static_cast<int>(v));
            break;
        case 0x1802:
            cb.outputDisconnected = v == 0;
            CLogger::Print("FD: output disconnected \n");
            break;
        case 0x1803:
            singleFrame(v != 0);
            CLogger::Print("FD: force single frame mode %s\n", trueFalse(v != 0));
            break;
        case 0x1805: {
            static const struct {
                const char* name;
                size_t size;
            } kSizes[] = {{"sCIspMetaDataSharedFDDCN", 10032},
                          {"sCIspMetaDataSharedAttention", 1788},
                          {"sCIspFwDetectorADMetaData", 48},
                          {"sCIspFwDetectorAdPostProcCheckpoint", 36},
                          {"sCIspFwDetectorUxFeedbackMetaData", 108},
                          {"sCIspFwDetectorUxFeedbackProcCheckpoint", 76},
                          {"sCIspFwDetectorOdMetaData", 44},
                          {"sCIspFwDetectorOdPostProcCheckpoint", 28},
                          {"sCIspFwDetectorTemporalFilterCheckpoint", 12}};
            for (const auto& s : kSizes) CLogger::Print("%-40s | %zu\n", s.name, s.size);
            for (uint32_t i = 0; i < kVektPrograms; ++i)
                CLogger::Print("net[%d] 0x%x\n", static_cast<int>(i), kVektModelContracts::versions[i]);
            break;
        }
        case 0x1806:
            cb.perfTest = v != 0;
            CLogger::Print("FD: PerfTest %d\n", cb.perfTest);
            break;
        case 0x1807:
            // A box past the image's right or bottom edge is no face of it.
            if ((v >> 24) + (v >> 8 & 0xFF) > 256 || (v >> 16 & 0xFF) + (v & 0xFF) > 256) {
                CLogger::Print("ERR: FD: fakeBox %x lies outside the image: refused\n", v);
                return -1;
            }
            cb.fakeBox = v;
            CLogger::Print("FD: fakeBox %x, (x %.3f y %.3f w %.3f h %.3f) (IR scale)\n", v,
                           (v >> 24) / 256.0 * kFdImageWidth, ((v >> 16) & 0xFF) / 256.0 * kFdImageHeight,
                           ((v >> 8) & 0xFF) / 256.0 * kFdImageWidth, (v & 0xFF) / 256.0 * kFdImageHeight);
            break;
        case 0x1808:
            if (v == 1 && !cb.bypass && initialise()) CLogger::Print("FD: enabled models\n");
            break;
        case 0x180A: {
            const float below = 0.99999988f, near = 0.999f;
            CLogger::Print("%f %.6f %.3f\n", static_cast<double>(below), static_cast<double>(below),
                           static_cast<double>(below));
            CLogger::Print("%f %.6f %.3f\n", static_cast<double>(near), static_cast<double>(near),
                           static_cast<double>(near));
            break;
        }
        case 0x180B:
            cb.saveIntermediate = 1;
            CLogger::Print("FD: save intermediate results\n");
            break;
        case 0x180C: {
            cb.flowType = static_cast<int32_t>(v);
            sCIspFwDetectorFdFov fov{};
            if (v == 1 && !cb.disableFov) fov = cb.fov;
            if (pp) pp->decoder().setFov(fov);
            CLogger::Print("FD: FlowType %d\n", cb.flowType);
            break;
        }
        case 0x180D: CLogger::Print("FD: TAVI stopped\n"); break;
        case 0x180E:
            cb.skipFd3dForMatch = v != 0;
            CLogger::Print("FD: skip fd3d for match %d\n", cb.skipFd3dForMatch);
            break;
        case 0x1810:
            cb.bitPerfect = 1, cb.allValidMatch = 1, cb.inputType = 1;
            CLogger::Print("FD: net input source %d \n", static_cast<int>(cb.inputSource));
            CLogger::Print("FD: net input type forced as %d \n", static_cast<int>(cb.inputType));
            CLogger::Print("FD: test network output %d\n", cb.bitPerfect);
            break;
        case 0x1811:
            if (v >= 1000000000u) RUZ_ERR(__FILE__, "FD: max supported center (999, 999), Radius (999)\n");
            else fovOf(v, cb.fov);
            break;
        case 0x1812:
            cb.testRepeatedPostProc = v != 0;
            CLogger::Print("FD: test repeated post processing %d\n", cb.testRepeatedPostProc);
            break;
        case 0x1813:
            cb.testDecimation = v;
            CLogger::Print("FD: testDecimation %d\n", static_cast<int>(v));
            break;
        case 0x1814: {
            // Without a client there is no buffer to check: said, not crashed.
            uint32_t handle = ~0u;
            auto* b = CVektClient::instance
                          ? static_cast<uint8_t*>(CVektClient::instance->GetIpcSharedBuffer(4096, handle))
                          : nullptr;
            if (b) {
                for (uint32_t i = 0; i < 4096; ++i) b[i] = static_cast<uint8_t>((i + i / 255) % 256);
                CVektClient::instance->ReturnIpcSharedBuffer(b, handle);
            } else {
                CLogger::Print("WRN: FD: testIpc: no shared buffer from the client\n");
            }
            CLogger::Print("FD: testIpc \n");
            break;
        }
        case 0x18A0: {
            static const struct {
                const char* format;
                int size;
            } kSizes[] = {{"FD Meta data size: %d\n", 10032},
                          {"FD Debug Meta data size: %d\n", 148024},
                          {"TAVI Meta data size: %d\n", 4212},
                          {"TAVI Debug Meta data size: %d\n", 695440},
                          {"MT Meta size: %d\n", 1788},
                          {"MT Meta Debug size: %d\n", 246036},
                          {"sCIspFwDetectorADMetaData size: %d\n", 48},
                          {"sCIspFwDetectorFdPostProcCheckpoint size: %d\n", 96},
                          {"sCIspFwDetectorAdPostProcCheckpoint size: %d\n", 36},
                          {"sCIspFwDetectorFDDMetaData size: %d\n", 116}};
            for (const auto& s : kSizes) CLogger::Print(s.format, s.size);
            CLogger::Print("FwDetectorFdPostProc size %zu\n", size_t{1880});
            CLogger::Print("FwDetectorFdPostProcState size %zu\n", size_t{1839148});
            unsigned long mem = 0, test = 0;
            taviMemCount(mem, "FD Filter Obj", 496);
            taviMemCount(mem, "FD Resource Obj", 1951440);
            taviMemCount(mem, "FD ControlBlock Obj", 392);
            taviMemCount(mem, "FD shared memory Obj", SharedTotal());
            taviMemCount(mem, "FD Proc Obj", 1880);
            taviMemCount(mem, "FD Config", 1433528);
            taviMemCount(test, "FD testVector", 181708);
            CLogger::Log("FD: mem %zu test %zu\n", static_cast<size_t>(mem), static_cast<size_t>(test));
            break;
        }
        case 0x1820:
            cb.allValidMatch = v != 0;
            CLogger::Print("FD: all valid Tavi Frames match %d\n", cb.allValidMatch);
            break;
        case 0x18A1: showFrameLogs(true); break;
        case 0x18A3:
            CLogger::Print("FD: test postprocessing\n");
            PostProcSelfTest(100);
            break;
        case 0x18A2: cb.logOnStop = cb.logPause = v != 0; break;
        case 0x18B0:
            if (!mResourcesReady && initialise()) CLogger::Print("FD PCSet: init FD \n");
            CLogger::Print("FD PCSet: single frame mode %d\n", static_cast<int>(v & 1));
            singleFrame((v & 1) != 0);
            CLogger::Print("FD PCSet: allow online customization %d\n", static_cast<int>(v & 2));
            cb.allowOnlineCustomization = (v & 2) != 0;
            CLogger::Print("FD PCSet: save intermediate outputs %d\n", static_cast<int>(v & 4));
            cb.saveIntermediate = (v & 4) != 0;
            CLogger::Print("FD PCSet: disable fov %d\n", static_cast<int>(v & 0x10));
            cb.disableFov = (v & 0x10) != 0;
            CLogger::Print("FD PCSet: hardcode output %d\n", static_cast<int>(v & 0x40));
            cb.fakeBox = (v & 0x40) ? 0x30308080u : 0;
            CLogger::Print("FD PCSet: bypass VEKT %d\n", static_cast<int>(v >> 7 & 1));
            cb.bypass = v >> 7 & 1;
            break;
        case 0x18B1:
            for (const auto& [bit, level] : {std::pair<uint32_t, uint32_t>{1, 30}, {2, 40}, {0x400, 20}})
                if (v & bit) {
                    DbgLevelSet(level);
                    if (CDebugUtility::instance) CDebugUtility::instance->DbgLevelSet(static_cast<int>(level));
                }
            break;
        case 0x18B2:
            cb.useDummyFace = getDummyFDResult(cb.dummyFace) ? 1 : 0;
            if (!cb.useDummyFace)
                CLogger::Print("Fail:Check if dummy result file is in device, or its format is correct\n");
            break;
        case kNetSelfTestProperty: TaviNetworkSelfTest(1); break;
        case 0x18B4:
            // Carried out on this task once no frame is in flight.
            mReleaseAsked = true;
            ReleaseWhenIdle();
            break;
        default: break;
    }
    return 0;
}
