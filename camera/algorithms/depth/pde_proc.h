// CPDEProc "PDE": the depth-engine filter: the structured-light path's
// host data (references, calibration, spot database) loaded from the
// controller's data files, the reference selection and decode, the
// filter's properties and, on its frame task (CPDEFrames), the frames
// the flow binds to it. It keeps the flow's bindings (CBoundFilter) and
// hands each on to the task.
#pragma once
#include <atomic>
#include <stdint.h>

#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/zuriri_data.h"
#include "camera/foundation/bindings/bound_filter.h"
#include "framework/core/ruz_lock.h"

namespace ppd {
class ProbingPatternDetection;
}
class CPCEAlgoProcessor;
class CGDRProc;
struct sCIspCmdChDataFileLoad;

class CPDEProc : public CBoundFilter {
public:
    // Property ids (opcode 3) and the one read back (opcode 4).
    static constexpr uint32_t kPropFirst = 0x400A, kPropLast = 0x401D, kPropPowered = 0x4008;
    static constexpr uint32_t kPropPokeOffset = 0x400A, kPropPoke = 0x400B, kPropFixedRef = 0x400C,
                              kPropVariant = 0x400E;
    static constexpr uint32_t kPropGmcOptions = 0x400F, kPropRearDumps = 0x401D;
    static constexpr uint32_t kSpotDbType = 19, kCalibrationType = 255;

    static constexpr int kDefaultPriority = 40;
    CPDEProc(const char* name, CObject* parent, int priority = kDefaultPriority, int = 0);
    ~CPDEProc() override;
    int BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) override;
    int BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) override;
    int BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool) override;
    using CBoundFilter::BindBufferPool;
    using CBoundFilter::BindInput;
    using CBoundFilter::BindOutput;
    int ChannelStart(unsigned long ch) override;
    int ChannelStop(unsigned long ch, int timeout) override;
    // The DEBUG tool's look: the structured-light runs and the safety
    // notices sent, once the frame task exists.
    using CBoundFilter::Info;
    void Info() const override;
    CPDEFrames* Frames() const { return mFrames; }
    void UpdatePCEAlgoPtr(CPCEAlgoProcessor* p) { mPceAlgo = p; }
    void UpdateGDRPtr(CGDRProc* p) { mGdr = p; }
    // Out-of-bound depth metadata per camera channel (0-5; others -1).
    int EnableOutOfBoundDepth(uint32_t channel, bool on);
    bool OutOfBoundDepth(unsigned long channel) const { return channel < 6 && (mOutOfBound.load() >> channel & 1); }
    // The host's calibration commands on their message (`length` bytes):
    // get answers the valid flag at 12 (0 and nothing else written without
    // a calibration), then the calibration at 20 and the engine's values
    // (zero until the frame path programs the engine); set takes 13128
    // bytes from 12 as the active calibration. A message too short for
    // what it carries is refused (-1), nothing written.
    int CalDataGet(uint64_t ch, uint8_t* message, uint32_t length);
    int CalDataSet(uint64_t ch, const uint8_t* message, uint32_t length);
    // Channel 3's configures the structured-light output, 0, 1 and 4's the
    // rear one; another channel's is refused (-1).
    int OutputConfig(uint64_t ch, const sPDEOutputConfig& c);
    // Unknown ids are refused (-1); the poke resets its offset.
    int PropertyWrite(uint64_t ch, uint32_t id, uint32_t value);
    int PropertyRead(uint32_t id, uint32_t* value) const;

    // The controller's data-file loads (types 256-511, 255, 19): the file
    // must lie in host-shared memory; refused loads answer -1 with a line.
    int ZuririSetRef(const sCIspCmdChDataFileLoad* f);
    int ZuririSetCalib(const sCIspCmdChDataFileLoad* f);
    int ZuririSetSpotDB(const sCIspCmdChDataFileLoad* f);

    // Made at the first data file or command that needs it (null when
    // the heap has no room).
    CZuririData* Zuriri();
    // Held while the engine is configured from the calibration and while
    // a command or a refit replaces it.
    _ruz_mutex* CalibrationLock() const { return mCalLock; }
    bool SpotDbLoaded() const { return mSpotDbLoaded; }

private:
    void ResetProperties();
    const uint8_t* FileData(const sCIspCmdChDataFileLoad* f) const;

    CPCEAlgoProcessor* mPceAlgo = nullptr;
    CGDRProc* mGdr = nullptr;
    CZuririData* mZuriri = nullptr;
    CPDEFrames* mFrames = nullptr;
    _ruz_mutex* mCalLock = nullptr;
    // Made with the first spot database: most sessions load none.
    ppd::ProbingPatternDetection* mPpd = nullptr;
    bool mSpotDbLoaded = false;
    uint32_t mProp[kPropLast - kPropFirst + 1] = {};
    std::atomic<uint32_t> mOutOfBound{0};
};
