// The pipe interrupt manager and the micro-CPU controller as the flow
// controller holds them for now: bare objects, made once at the first
// accepted configuration. The interrupt manager reports no slice positions
// or sizes; the micro-CPU controller keeps no state.
#pragma once
#include <stdint.h>

#include "encoder/flow/filter_base.h"

class CORVOPipeISRManager : public CORVOPipeISRManagerBase {
public:
    CORVOPipeISRManager(const char* name, CObject* parent, int priority, bool debug,
                        volatile unsigned long* const* semaphores, void* stitchingFlags);
    uint32_t GetSlicePos(uint32_t* out, uint32_t capacity) const;
    void ResetSlicePos() {}
    uint32_t GetSizeQueue(uint32_t* out, uint32_t capacity) const;
    void ResetSizeQueue() {}

private:
    volatile unsigned long* mSemaphores[6];
    void* mStitchingFlags;
};

class CORVOPipeMcpuController : public CORVOPipeMcpuControllerBase {
public:
    CORVOPipeMcpuController(const char* name, CObject* parent, int priority, bool debug)
        : CORVOPipeMcpuControllerBase(name, parent, priority, debug) {}
    void Init(bool avc) { mAvc = avc; }
    void ResetStatePerActiveClients(uint32_t h264, uint32_t hevc) {
        mH264 = h264;
        mHevc = hevc;
    }

private:
    bool mAvc = false;
    uint32_t mH264 = 0, mHevc = 0;
};
