/*
 * Owns a detection, a tracking and an attribute node and passes each stage's calls to the matching
 * AcDet, AcTrk or AcAttr functions, keeping the latest status of each node. The constructor
 * creates the nodes, and the Start methods read back batch sizes or bring a node into running
 * state. The SetOffset methods store where the networks' output tensors lie, and the
 * post-processing steps depend on those stored offsets. An AcResult owned by the caller links the
 * stages: detection post-processing receives it first, and the tracker and attribute steps take it
 * before and after their networks.
 */
#include "camera/algorithms/neural_vision/DADiv/ac_container.h"

#include <string.h>

#include <new>

#include "framework/log/logger.h"
#include "framework/object/dbg_base.h"

namespace {
// No constructor runs here, so T must be a type for which all-zero bytes are a usable state. A
// failed allocation gives null rather than an exception, and the methods test for it before they
// dereference.
template <typename T>
T* zeroed() {
    void* p = ::operator new(sizeof(T), std::nothrow);
    if (p) memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}
// Returns raw memory from zeroed() without running a destructor. Null is accepted, and the pointer
// is cleared through the reference, so a second release does nothing.
template <typename T>
void release(T*& p) {
    ::operator delete(p);
    p = nullptr;
}
}  // namespace

// The format must hold exactly one int conversion, since the code is its only argument.
void AcAlgorithmContainer::logFailure(const char* format, int32_t code) const {
    if (mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, format, static_cast<int>(code));
}

// A constructor has no return value, so each node's outcome stays in its status member. One node
// failing does not keep the next from being created.
AcAlgorithmContainer::AcAlgorithmContainer(bool daOnly) {
    mDetStatus = AcDetCreate(&mDetHandle, &mDetParam, mDetStates);
    if (mDetStatus) logFailure("AcDetCreate failed (%d)!\n", mDetStatus);
    mTrkState = zeroed<AcTrkNodeState>();
    mTrkBuffers = zeroed<AcTrkNetBuffers>();
    mTrkParam = daOnly;
    // AcTrkCreate takes the state by reference, so without the memory the call is skipped and an
    // error recorded. Missing buffers are no failure yet; TrkPreProcess tests for them.
    mTrkStatus = mTrkState ? AcTrkCreate(&mTrkHandle, &mTrkParam, *mTrkState) : kAcErrArgument;
    if (mTrkStatus) logFailure("AcTrkCreate failed (%d)!\n", mTrkStatus);
    mAttrState = zeroed<AcAttrNodeState>();
    mAttrBuffers = zeroed<AcAttrNetBuffers>();
    mAttrStatus = mAttrState ? AcAttrCreate(&mAttrHandle, &mAttrParam, *mAttrState) : kAcErrArgument;
    if (mAttrStatus) logFailure("AcAttrCreate failed (%d)!\n", mAttrStatus);
}

AcAlgorithmContainer::~AcAlgorithmContainer() {
    if (mDetHandle && (mDetStatus = AcDetDestroy(mDetHandle)) != 0)
        logFailure("AcDetDestroy failed (%d)!\n", mDetStatus);
    mDetHandle = nullptr;
    if (mTrkHandle && (mTrkStatus = AcTrkDestroy(mTrkHandle)) != 0)
        logFailure("AcTrkDestroy failed (%d)!\n", mTrkStatus);
    mTrkHandle = nullptr;
    // The attribute node goes with StopAttr, which the filter calls first.
    if (mAttrHandle) AcAttrDestroy(mAttrHandle);
    mAttrHandle = nullptr;
    // The state blocks go only after the handles are destroyed, because the nodes were created on
    // them.
    release(mAttrState);
    release(mAttrBuffers);
    release(mTrkState);
    release(mTrkBuffers);
}

// The steps run in order and the first failure is returned at once, leaving the later ones undone.
int32_t AcAlgorithmContainer::StartDet() {
    if ((mDetStatus = AcDetGetParams(mDetHandle, mDetStates, mDetParams)) != 0) {
        logFailure("AcDetGetParams failed (%d)!\n", mDetStatus);
        return mDetStatus;
    }
    if ((mDetStatus = AcDetStart(mDetHandle, mDetStates)) != 0) {
        logFailure("AcDetStart failed (%d)!\n", mDetStatus);
        return mDetStatus;
    }
    if ((mDetStatus = AcDetUseLowThresholds(mDetHandle, true)) != 0) {
        logFailure("AcDetUseLowThresholds failed (%d)!\n", mDetStatus);
        return mDetStatus;
    }
    // Zero makes the next GetSalScheduleInfo call ask for saliency, so a fresh start begins with a
    // saliency run.
    mSalCounter = 0;
    return 0;
}

int32_t AcAlgorithmContainer::StopDet() {
    if ((mDetStatus = AcDetStop(mDetHandle)) != 0) logFailure("AcDetStop failed (%d)!\n", mDetStatus);
    else mSalCounter = 0;
    return mDetStatus;
}

int32_t AcAlgorithmContainer::StartTrk() {
    if (!mTrkState) return mTrkStatus = kAcErrArgument;
    if ((mTrkStatus = AcTrkGetParams(mTrkHandle, *mTrkState, mTrkParams)) != 0) {
        logFailure("AcTrkGetParams failed (%d)!\n", mTrkStatus);
        return mTrkStatus;
    }
    // These sizes must be in place before tracking runs: mTrkMemory is handed to the tracker in
    // pre-processing, post-processing and the state save and restore.
    mTrkMemory.instance.size = mTrkParams.instanceBatchSize;
    mTrkMemory.exemplar.size = mTrkParams.exemplarBatchSize;
    mTrkMemory.kernel.size = mTrkParams.kernelBatchSize;
    mTrkMemory.score.size = mTrkParams.scoreBatchSize;
    // Stopping first lets this method be called on a tracker already running. The result is
    // ignored, so a failed stop does not keep the start from being tried.
    AcTrkStop(mTrkHandle);
    if ((mTrkStatus = AcTrkStart(mTrkHandle, *mTrkState)) != 0) {
        logFailure("AcTrkStart failed (%d)!\n", mTrkStatus);
        return mTrkStatus;
    }
    if ((mTrkStatus = AcTrkDetUseLowThresholds(mTrkHandle, true)) != 0)
        logFailure("AcTrkDetUseLowThresholds failed (%d)!\n", mTrkStatus);
    return mTrkStatus;
}

// Starts the tracker over without reading its parameters again, so the batch sizes StartTrk stored
// stay in use. The low thresholds are requested anew after the start.
int32_t AcAlgorithmContainer::RestartTrk() {
    if (!mTrkState) return mTrkStatus = kAcErrArgument;
    AcTrkStop(mTrkHandle);
    AcTrkStart(mTrkHandle, *mTrkState);
    if ((mTrkStatus = AcTrkDetUseLowThresholds(mTrkHandle, true)) != 0)
        logFailure("AcTrkDetUseLowThresholds failed (%d)!\n", mTrkStatus);
    return mTrkStatus;
}

int32_t AcAlgorithmContainer::StopTrk() {
    if ((mTrkStatus = AcTrkStop(mTrkHandle)) != 0) logFailure("AcTrkStop failed (%d)!\n", mTrkStatus);
    return mTrkStatus;
}

int32_t AcAlgorithmContainer::StartAttr() {
    if (!mAttrState) return mAttrStatus = kAcErrArgument;
    AcAttrParams report = {};
    if ((mAttrStatus = AcAttrGetParams(mAttrHandle, *mAttrState, report)) == 0) {
        // The sizes are stored only on success, so a failed query leaves the earlier ones in
        // place.
        mAttrMemory.inputSize = static_cast<int32_t>(report.inputBatchSize);
        mAttrMemory.outputSize = report.outputBatchSize;
    }
    return mAttrStatus;
}

// Unlike the other Stop methods this destroys the node, and no method here creates it again.
int32_t AcAlgorithmContainer::StopAttr() {
    if (!mAttrHandle) return mAttrStatus = kAcErrArgument;
    if ((mAttrStatus = AcAttrDestroy(mAttrHandle)) != 0) logFailure("AcStopAttr failed (%d)!\n", mAttrStatus);
    // Cleared even when the destroy failed, so the destructor does not destroy the node a second
    // time.
    mAttrHandle = nullptr;
    return mAttrStatus;
}

int AcAlgorithmContainer::DetSetOffset(const sCIspSymbolBuffer& det, const sCIspSymbolBuffer& sal) {
    // The count comes with the table, so it is capped to the entries the table can hold.
    const uint32_t n = det.count < sCIspSymbolBuffer::kMaxSymbols ? det.count : sCIspSymbolBuffer::kMaxSymbols;
    for (uint32_t i = 0; i < n; ++i) mDetOffsets[i] = det.entries[i].offset;
    // One saliency tensor: a table of more is refused, not trapped on.
    if (sal.count > 1) {
        logFailure("DetSetOffset: %d saliency tensors, one expected\n", static_cast<int32_t>(sal.count));
        return kAcErrArgument;
    }
    mSalOffset = sal.entries[0].offset;
    return 0;
}

int32_t AcAlgorithmContainer::DetPostProcess(const AcDetControl& control, AcResult& result,
                                             const sCIspSymbolBuffer& det, const sCIspSymbolBuffer& sal,
                                             bool enableSaliency) {
    AcDetNetOutputs out = {};
    // The bases arrive as integer addresses. A zero base means the network gave no output, and its
    // length and count are then passed as 0.
    const auto* detBase = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(det.base));
    const auto* salBase = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(sal.base));
    out.base[kAcDetNet_Face] = detBase;
    out.length[kAcDetNet_Face] = detBase ? det.totalSize : 0;
    // Filled by DetSetOffset, which therefore has to run before this.
    out.offsets[kAcDetNet_Face] = mDetOffsets;
    out.count[kAcDetNet_Face] = detBase ? (det.count < kAcDetTensors ? det.count : kAcDetTensors) : 0;
    out.base[kAcDetNet_Saliency] = salBase;
    out.length[kAcDetNet_Saliency] = salBase ? sal.totalSize : 0;
    out.offsets[kAcDetNet_Saliency] = &mSalOffset;
    // Capped at one because mSalOffset is a single value, not an array: a count of 3 becomes 1,
    // and 0 stays 0.
    out.count[kAcDetNet_Saliency] = salBase ? (sal.count > 1 ? 1 : sal.count) : 0;
    AcDetSetRunSaliencyObjectDetection(mDetHandle, enableSaliency);
    if ((mDetStatus = AcDetPostProcess(mDetHandle, control, out, mDetStates, &result)) != 0)
        logFailure("AcDetPostProcess failed (%d)!\n", mDetStatus);
    return mDetStatus;
}

// Asks for saliency once every mSalPeriod calls. With a period of 3 the counter goes 0, 1, 2 and
// back to 0, so the answers are true, false, false, true; with a period of 1 each call says true.
int AcAlgorithmContainer::GetSalScheduleInfo(AcSalScheduleInfo& info) {
    info.runSaliency = mSalCounter == 0;
    ++mSalCounter;
    if (mSalCounter == mSalPeriod) mSalCounter = 0;
    return 0;
}

int32_t AcAlgorithmContainer::TrkGetDetScheduleInfo(AcTrkDetScheduleInfo& info) {
    return mTrkStatus = AcTrkGetDetScheduleInfo(mTrkHandle, mTrkState, &info);
}

// Copies up to three tracker regions back to back into the record. Sizes of 100, 40 and 60 bytes
// get the offsets 0, 100 and 140.
int32_t AcAlgorithmContainer::TrkSaveExtState(sCIspZerxDebugTrkExtState* record) {
    if (!record) return kAcErrArgument;
    if ((mTrkStatus = AcTrkGetExtState(mTrkHandle, mTrkState, &mTrkMemory, &mTrkExt)) != 0) {
        logFailure("AcTrkGetExtState failed (%d)!\n", mTrkStatus);
        return mTrkStatus;
    }
    record->count = 0;
    memset(record->entries, 0, sizeof record->entries);
    uint32_t o = 0;
    const uint32_t n = mTrkExt.count < 3 ? mTrkExt.count : 3;
    for (uint32_t i = 0; i < n; ++i) {
        const AcTrkExtRegion& r = mTrkExt.regions[i];
        // Comparing with the space left avoids an overflow in o + r.size. The subtraction cannot
        // wrap, as o never passes kDataBytes.
        if (r.size > sCIspZerxDebugTrkExtState::kDataBytes - o) {
            logFailure("TrkSaveExtState: region of %d bytes past the record\n", static_cast<int32_t>(r.size));
            return kAcErrArgument;
        }
        record->entries[i].offset = o;
        record->entries[i].size = r.size;
        memcpy(record->data + o, reinterpret_cast<const void*>(static_cast<uintptr_t>(r.address)), r.size);
        o += r.size;
        // Raised only after the copy, so when a later region is refused the count still gives the
        // complete ones.
        record->count = i + 1;
    }
    return 0;
}

// The reverse of TrkSaveExtState: address and size come from the tracker's present regions, the
// offset from the record.
int32_t AcAlgorithmContainer::TrkRestoreExtState(const sCIspZerxDebugTrkExtState* record) {
    if (!record) return kAcErrArgument;
    if ((mTrkStatus = AcTrkGetExtState(mTrkHandle, mTrkState, &mTrkMemory, &mTrkExt)) != 0) {
        logFailure("AcTrkGetExtState failed (%d)!\n", mTrkStatus);
        return mTrkStatus;
    }
    const uint32_t n = mTrkExt.count < 3 ? mTrkExt.count : 3;
    // The whole list is checked before anything is copied: a saved record
    // from another run is host data.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = record->entries[i].offset, size = mTrkExt.regions[i].size;
        // The offset is tested first so that the subtraction cannot wrap. If the record held 1000
        // bytes, offset 900 with size 200 would be refused, since only 100 remain.
        if (offset > sCIspZerxDebugTrkExtState::kDataBytes || size > sCIspZerxDebugTrkExtState::kDataBytes - offset) {
            logFailure("TrkRestoreExtState: region at %d past the record\n", static_cast<int32_t>(offset));
            return kAcErrArgument;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(mTrkExt.regions[i].address)),
               record->data + record->entries[i].offset, mTrkExt.regions[i].size);
    return 0;
}

int32_t AcAlgorithmContainer::TrkPreProcess(const AcTrkControl& control, const AcResult& result,
                                            AcTrkNetInputCropControls& crops) {
    if (!mTrkState || !mTrkBuffers) return mTrkStatus = kAcErrArgument;
    if ((mTrkStatus = AcTrkPreProcess(mTrkHandle, control, result, *mTrkState, mTrkMemory, crops, *mTrkBuffers)) != 0)
        logFailure("AcTrkPreProcess failed (%d)!\n", mTrkStatus);
    return mTrkStatus;
}

int32_t AcAlgorithmContainer::TrkPostProcess(const AcTrkControl& control, AcResult& result) {
    if (!mTrkState) return mTrkStatus = kAcErrArgument;
    return mTrkStatus = AcTrkPostProcess(mTrkHandle, control, mTrkMemory, *mTrkState, &result);
}

int AcAlgorithmContainer::AttrSetOffset(const sCIspSymbolBuffer& sym) {
    for (uint32_t j = 0; j < kAcAttrOutputs; ++j) mAttrMemory.offsets[j] = sym.entries[j].offset;
    return 0;
}

int32_t AcAlgorithmContainer::AttrPreProcess(const AcAttrControl& control, const AcResult& result,
                                             AcAttrNetInputCropControls& crops) {
    if (!mAttrState || !mAttrBuffers) return mAttrStatus = kAcErrArgument;
    // Set before the call because the memory description is passed along with the result; the
    // value stays there for AttrPostProcess.
    mAttrMemory.layout = result.numFaces;
    if ((mAttrStatus =
             AcAttrPreProcess(mAttrHandle, control, result, *mAttrState, mAttrMemory, crops, *mAttrBuffers)) != 0)
        logFailure("AcAttrPreProcess failed (%d)!\n", mAttrStatus);
    return mAttrStatus;
}

// Returns 0 in every case: a failure shows only in mAttrStatus and the log, and a missing state
// means there is nothing to do.
int AcAlgorithmContainer::AttrPostProcess(const AcAttrControl& control, AcResult& result) {
    if (!mAttrState) return 0;
    if ((mAttrStatus = AcAttrPostProcess(mAttrHandle, control, mAttrMemory, *mAttrState, &result)) != 0)
        logFailure("AcAttrPostProcess failed (%d)!\n", mAttrStatus);
    return 0;
}
