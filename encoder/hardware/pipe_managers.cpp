#include "encoder/hardware/pipe_managers.h"

CORVOPipeISRManager::CORVOPipeISRManager(const char* name, CObject* parent, int priority, bool debug,
                                         volatile unsigned long* const* semaphores, void* stitchingFlags)
    : CORVOPipeISRManagerBase(name, parent, priority, debug), mSemaphores{}, mStitchingFlags(stitchingFlags) {
    for (int i = 0; i < 6; ++i) mSemaphores[i] = semaphores ? semaphores[i] : nullptr;
}

uint32_t CORVOPipeISRManager::GetSlicePos(uint32_t*, uint32_t) const { return 0; }
uint32_t CORVOPipeISRManager::GetSizeQueue(uint32_t*, uint32_t) const { return 0; }
