// The image flow's filters, gathered for the flow's node table: every one
// is its own work now (the stand-ins this header held are gone).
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
#include "camera/visionres/vision_resize.h"
#include "camera/ncc/ncc_filter.h"
#include "camera/depth/gdr_filter.h"
#include "camera/depth/stereo_calibration.h"
#include "camera/vio/vio_filter.h"

class CICBase;
class CImageSensor;
