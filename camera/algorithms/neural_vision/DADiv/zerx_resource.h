// The detection filter's resource record: the five networks, the shared
// buffers, the per-channel containers and symbol tables, the pipe
// operation and the frame slots (only slot 0 is handed out).
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/engine_operations.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_input.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_proc.h"

struct CAICamProcZerx2::Resource {
    enum eWait : uint32_t { kWaitDet = 0, kWaitSal = 1, kWaitTrkAttr = 2, kWaits = 3 };
    AcAlgorithmContainer* containers[kChannels];
    CVektClient* client;
    CAllocatorLinear* allocator;
    CVektModelInfo models[kModels];
    bool modelReady[kModels];
    FrameSlot slots[kSlots];
    CVektSharedMemoryHandle shared;
    AcDetControl detControl[kChannels];
    uint64_t detScratch;
    sCIspSymbolBuffer* detSym[kChannels];
    volatile unsigned long* semDet;
    uint64_t salScratch;
    sCIspSymbolBuffer* salSym[kChannels];
    volatile unsigned long* semSal;
    AcTrkControl trkControl[kChannels];
    uint64_t scratch;
    volatile unsigned long* semTrkAttr;
    AcAttrControl attrControl[kChannels];
    uint64_t attrScratch;
    sCIspSymbolBuffer* attrSym[kChannels];
    volatile unsigned long* semFourth;
    uint32_t channelCount;
    CIndexPool* slotPool;
    uint8_t initialised;
    CIspOperationCvPipeRidez* cvPipe;
    uint32_t* pio;
    uint32_t pioSize;
    CIspOperationCvPipeRidez::Config cvConfig;
    CIspOperationRuntimeResourceRidez* runTime;
    CProfileUtility* profile;
    CDebugUtility* debug;
    uint8_t* replay;
    uint64_t replayBytes;
    uint64_t detOutBytes, salOutBytes, attrOutBytes;
    // The call each wait is for, and how it ended.
    volatile uint32_t expectProgram[kWaits], expectTag[kWaits], doneStatus[kWaits];
    uint32_t cropFiles;
    uint64_t trkKernel[kChannels], trkScore[kChannels], trkInstance, trkExemplar, attrInput, attrOutput;

    int Initialize(void* filter, ControlBlock** controlBlocks, unsigned debugLevel);
    void Release();
};
