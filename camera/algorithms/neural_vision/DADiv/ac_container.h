// AcAlgorithmContainer: one channel's detection, saliency, tracking and
// attribute nodes with their states, parameter reports and the network
// memory they read and write. It turns the detection filter's symbol
// tables into the nodes' output descriptions, keeps the saliency schedule
// and saves and restores the tracker's state for replay. A node that could
// not be created leaves its handle null: its calls then fail with the
// node's own code (logged), they never stop the task.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/detection/attr_node.h"
#include "camera/algorithms/detection/det_node.h"
#include "camera/algorithms/detection/trk_node.h"

// The filter's description of one network's output buffer.
struct sCIspSymbolBuffer {
    static constexpr uint32_t kMaxSymbols = 42;
    struct Entry {
        uint8_t reserved0[32];
        uint32_t size;
        uint32_t offset;
        uint8_t reserved1[16];
    };
    uint64_t base;
    uint32_t totalSize;
    uint32_t count;
    Entry entries[kMaxSymbols];
};

// The tracker's memory as the replay block keeps it (section 4).
struct sCIspZerxDebugTrkExtState {
    static constexpr uint32_t kRegions = 8, kDataBytes = 368640;
    uint32_t count;
    struct {
        uint32_t offset, size;
    } entries[kRegions];
    uint8_t data[kDataBytes];
};
static_assert(sizeof(sCIspZerxDebugTrkExtState) == 368708);

class AcAlgorithmContainer {
public:
    static constexpr uint32_t kSaliencyPeriod = 2;

    explicit AcAlgorithmContainer(bool daOnly);
    ~AcAlgorithmContainer();
    AcAlgorithmContainer(const AcAlgorithmContainer&) = delete;
    AcAlgorithmContainer& operator=(const AcAlgorithmContainer&) = delete;

    int32_t StartDet();
    int32_t StopDet();
    int32_t StartTrk();
    int32_t RestartTrk();
    int32_t StopTrk();
    int32_t StartAttr();
    int32_t StopAttr();

    int DetSetOffset(const sCIspSymbolBuffer& det, const sCIspSymbolBuffer& sal);
    int32_t DetPostProcess(const AcDetControl& control, AcResult& result, const sCIspSymbolBuffer& det,
                           const sCIspSymbolBuffer& sal, bool enableSaliency);
    int GetSalScheduleInfo(AcSalScheduleInfo& info);
    int32_t TrkGetDetScheduleInfo(AcTrkDetScheduleInfo& info);
    // -4 for a null record, a region list the record cannot hold or a
    // region that would run past its data.
    int32_t TrkSaveExtState(sCIspZerxDebugTrkExtState* record);
    int32_t TrkRestoreExtState(const sCIspZerxDebugTrkExtState* record);
    int32_t TrkPreProcess(const AcTrkControl& control, const AcResult& result, AcTrkNetInputCropControls& crops);
    int32_t TrkPostProcess(const AcTrkControl& control, AcResult& result);
    int AttrSetOffset(const sCIspSymbolBuffer& sym);
    int32_t AttrPreProcess(const AcAttrControl& control, const AcResult& result, AcAttrNetInputCropControls& crops);
    int AttrPostProcess(const AcAttrControl& control, AcResult& result);

    // What the filter fills from its shared-memory plan and reads back.
    AcTrkNetBufferPointers& TrkMemory() { return mTrkMemory; }
    AcAttrNetBufferPointers& AttrMemory() { return mAttrMemory; }
    AcTrkNetBuffers* TrkBuffers() { return mTrkBuffers; }
    AcAttrNetBuffers* AttrBuffers() { return mAttrBuffers; }
    const AcDetParams& DetParams() const { return mDetParams; }
    const uint32_t* DetOffsets() const { return mDetOffsets; }
    uint32_t SaliencyOffset() const { return mSalOffset; }
    uint32_t SaliencyCounter() const { return mSalCounter; }
    const AcTrkNodeState* TrkState() const { return mTrkState; }
    bool DaOnly() const { return mTrkParam; }
    int32_t DetStatus() const { return mDetStatus; }
    void DbgLevelSet(uint32_t level) { mDbgLevel = level; }

private:
    void logFailure(const char* format, int32_t code) const;

    uint32_t mDbgLevel = 20;
    AcDetHandle* mDetHandle = nullptr;
    uint32_t mDetParam = 0;
    int32_t mDetStatus = 0;
    AcDetNodeState mDetStates[2] = {};
    AcDetParams mDetParams = {};
    uint32_t mDetOffsets[sCIspSymbolBuffer::kMaxSymbols] = {};
    uint32_t mSalOffset = 0;

    AcTrkHandle* mTrkHandle = nullptr;
    bool mTrkParam = false;
    int32_t mTrkStatus = 0;
    AcTrkNodeState* mTrkState = nullptr;
    AcTrkNetBuffers* mTrkBuffers = nullptr;
    AcTrkExtState mTrkExt = {};
    AcTrkParams mTrkParams = {};
    AcTrkNetBufferPointers mTrkMemory = {};

    AcAttrHandle* mAttrHandle = nullptr;
    uint32_t mAttrParam = 0;
    int32_t mAttrStatus = 0;
    AcAttrNodeState* mAttrState = nullptr;
    AcAttrNetBuffers* mAttrBuffers = nullptr;
    AcAttrNetBufferPointers mAttrMemory = {};

    uint32_t mSalPeriod = kSaliencyPeriod;
    uint32_t mSalCounter = 0;
};
