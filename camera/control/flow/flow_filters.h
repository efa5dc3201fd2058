// The image flow's filters, gathered for the flow's node table.
#pragma once
#include "camera/algorithms/keypoint/keypoint_filter.h"
#include "camera/algorithms/blurm/blurm_filter.h"
#include "camera/algorithms/spd/spd_filter.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "camera/algorithms/occlusion/fod.h"
#include <stdint.h>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/ae/ae_ir_filter.h"
#include "camera/algorithms/af/af_filter.h"
#include "camera/algorithms/ae/ae_types.h"
#include "camera/algorithms/awb/awb_filter.h"
#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/algo/algo_procs.h"
#include "camera/control/algo/algo_ridez.h"
#include "camera/frame/stats/fe_stat_ridez.h"
#include "camera/foundation/bindings/bound_filter.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/jobflow/video_flow.h"
#include "camera/frame/sink/sync_sink.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/algorithms/dpc/dpc_filter.h"
#include "camera/hardware/engine/engine_agent.h"
#include "camera/algorithms/tof/tof_depth_filter.h"
#include "camera/algorithms/visionres/vision_resize.h"
#include "camera/algorithms/ncc/ncc_filter.h"
#include "camera/algorithms/depth/gdr_filter.h"
#include "camera/algorithms/depth/stereo_calibration.h"
#include "camera/algorithms/vio/vio_filter.h"

class CICBase;
// As above, code that dereferences a CImageSensor pointer has to bring in the definition.
// Repeating a declaration beside the definition is harmless, so the order of these includes does
// not matter to it.
class CImageSensor;
