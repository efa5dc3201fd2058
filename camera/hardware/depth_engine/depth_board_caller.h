// The board-test caller of the depth engine driver: it plays the depth
// filters' per-frame order (the filters themselves are later work) on one
// frame: on a preset change SetRuParams and PrepareCfg, for a
// structured-light preset the target-camera update, then the write and
// read channels, the status reset, the engine's interrupt and the
// trigger; the interrupt routine saves and clears the status; the caller
// waits for it at most kDepthFrameWaitUs and, when it never comes, resets
// the block's status and reports the time-out. DepthBoardRefine plays the
// refinement block's order the same way: on a preset change
// GDRPrepareCfgRidez, the read and write channels, the status reset, the
// interrupt and the trigger; its interrupt routine saves and clears the
// refinement status.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"

namespace zuriri {
inline constexpr uint32_t kDepthLine = 92;
inline constexpr int64_t kDepthFrameWaitUs = 50000;
inline constexpr int kFrameTimedOut = -20, kFrameRefused = -21, kFrameFailed = -22, kFrameNoInterrupt = -23;
}  // namespace zuriri

struct sDepthPlane {
    void* address;
    unsigned bytes, stride;
};

struct sDepthFrameRequest {
    const uint8_t* calib;
    size_t calibBytes;
    eCPDERegsType type;
    unsigned kind, width, height;
    const sRuParams* ru;
    bool presetChanged;
    sDepthPlane image, reference, output;
    ePDEWMACh outputChannel;
};

struct sDepthFrameResult {
    long prepared;         // PrepareCfg's result
    uint32_t readStatus;   // saved by the interrupt routine
    uint32_t outputBytes;  // the output channel's data counter
    unsigned short rmaWidth, rmaHeight;
};

// 0 when the block finished the frame without error.
int DepthBoardFrame(CPDEDrv& drv, const sDepthFrameRequest& request, sDepthFrameResult& result);

struct sRefineFrameRequest {
    uint32_t type;  // eGDRRegType
    unsigned width, height;
    bool presetChanged;
    uint32_t inputChannel;  // eGDRRMACh
    sDepthPlane input;
    uint32_t outputChannel;  // eGDRWMACh
    sDepthPlane output;
    uint32_t group;  // the trigger's read channel group
};

struct sRefineFrameResult {
    int prepared;                  // GDRPrepareCfgRidez's result
    uint32_t readDone, readError;  // saved by the interrupt routine
};

// 0 when the refinement block finished the frame without a read error.
int DepthBoardRefine(CGDRDrv& drv, const sRefineFrameRequest& request, sRefineFrameResult& result);
