// The stand-in filters of the image flow, one class per name under the
// class and base names their own work will bring. Each takes its real
// constructor's arguments and ignores all but the name and the parent;
// the operations the flow calls answer as a filter with nothing to do
// (0, null, empty). Each class here is deleted when its filter exists.
#pragma once
#include "camera/keypoint/keypoint_filter.h"
#include "camera/blurm/blurm_filter.h"
#include "camera/spd/spd_filter.h"
#include "camera/pdaf/pdaf_filter.h"
#include "camera/occlusion/fod.h"
#include <stdint.h>

#include "camera/ae/ae_filter.h"
#include "camera/ae/ae_ir_filter.h"
#include "camera/af/af_filter.h"
#include "camera/ae/ae_types.h"
#include "camera/awb/awb_filter.h"
#include "camera/algo/algo_fe_stat.h"
#include "camera/algo/algo_procs.h"
#include "camera/algo/algo_ridez.h"
#include "camera/stats/fe_stat_ridez.h"
#include "camera/flow/standins/flow_standin.h"
#include "camera/framevault/frame_vault.h"
#include "camera/jobflow/video_flow.h"
#include "camera/sink/sync_sink.h"
#include "camera/distortion/dist_multi_drv.h"
#include "camera/depth/pde_proc.h"
#include "camera/dpc/dpc_filter.h"
#include "camera/engine/engine_agent.h"
#include "camera/tof/tof_depth_filter.h"

class CICBase;
class CImageSensor;

// Declares a stand-in class: its name, its base, its binding capacity.
#define ZIZ_FLOW_STANDIN(Class, Base, Bindings)                                 \
    class Class : public Base {                                                 \
    public:                                                                     \
        template <typename... Args>                                             \
        Class(const char* name, CObject* parent, Args...) : Base(name, parent, Bindings) {} \
    }

// The visual-inertial filter: its per-channel enable word, which the flow
// reads before it binds the video flow's VIO output, and its output size.
// Without its processing the output is the blob the host sized.
class CVioProcRidez : public CFlowStandin {
public:
    static constexpr uint32_t kChannels = 8;
    template <typename... Args>
    CVioProcRidez(const char* name, CObject* parent, Args...) : CFlowStandin(name, parent, 32) {}
    int SetEnable(uint64_t ch, bool on) {
        if (ch < kChannels) mEnable[ch] = on;
        return Note("SetEnable", ch, on);
    }
    uint32_t EnableWord(uint64_t ch) const { return ch < kChannels ? mEnable[ch] : 0; }
    int SetBlobSize(uint64_t ch, uint32_t size) {
        if (ch < kChannels) mBlob[ch] = size;
        return Note("SetBlobSize", ch, size);
    }
    uint32_t GetOutputSize(uint64_t ch) const { return ch < kChannels ? mBlob[ch] : 0; }

private:
    uint32_t mEnable[kChannels] = {}, mBlob[kChannels] = {};
};
ZIZ_FLOW_STANDIN(CPCEAlgoProcessor, CFlowStandin, 32);
class CGDRProc : public CFlowStandin {
public:
    template <typename... Args>
    CGDRProc(const char* name, CObject* parent, Args...) : CFlowStandin(name, parent, 32) {}
    // The host's output configuration (type at 12, width 14, height 16, stride 18).
    int OutputConfig(uint64_t, uint16_t type, uint16_t stride) { return Note("OutputConfig", type, stride); }
};
ZIZ_FLOW_STANDIN(CNccProcRidez, CFlowStandin, 64);
class CVisionResizeRidez : public CFlowStandin {
public:
    template <typename... Args>
    CVisionResizeRidez(const char* name, CObject* parent, Args...) : CFlowStandin(name, parent, 16) {}
    int PDPEnable(bool on) { return Note("PDPEnable", on); }
    // The host's raw-resize geometry and radial gains, noted for the filter.
    int InputCropSet(const sBTRect* r) { return r ? Note("InputCropSet", r->width, r->height) : -1; }
    int OutputFormatSet(uint32_t format) { return Note("OutputFormatSet", format); }
    int OutputSizeSet(uint32_t w, uint32_t h) { return Note("OutputSizeSet", w, h); }
    int RadialGainInit(uint8_t scale, const uint16_t* gains) { return gains ? Note("RadialGainInit", scale, gains[0]) : -1; }
};


#undef ZIZ_FLOW_STANDIN
