/*
 * Binds the depth filter to the controller and the flow: commands, properties and data files come
 * in here, while the frame work runs in the CPDEFrames task it owns. Bindings and channel starts
 * and stops go to the base class first and then to that task, and the base class's result is
 * returned. Calibration and references sit in a CZuririData made on first use, and a mutex guards
 * the calibration copies that commands make. The frame task reads properties, lock and
 * out-of-bound flags back through its owner pointer.
 */
#include "camera/algorithms/depth/pde_proc.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "camera/foundation/records/data_file_load.h"
#include "camera/hardware/depth_engine/probing_pattern.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {

// The properties' defaults, from 0x400A on.
constexpr uint32_t kDefaults[] = {
    0xFFFFFFFF,  // 0x400A poke offset: none
    0,           // 0x400B poke
    0,           // 0x400C fixed reference
    0,           // 0x400D continue after metadata-only frames
    0,           // 0x400E register variant
    0,           // 0x400F GMC options
    333333,      // 0x4010 face age, us
    1,           // 0x4011 probing-pattern detection off
    0xFFFFFFFF,  // 0x4012 sub-case from the metadata
    0,           // 0x4013 dump flags A
    4,           // 0x4014 dump period B
    0,           // 0x4015 dump flags B
    0,           // 0x4016 front GMC options
    0,           // 0x4017 safety shortcut off
    0,           // 0x4018 split-PD dumps
    0,           // 0x4019 no GMS corrections
    4,           // 0x401A dump period A
    0,           // 0x401B safety mode
    0,           // 0x401C register update option
    0,           // 0x401D rear dumps
};
// The table is indexed by id minus 0x400A, so it needs 0x401D - 0x400A + 1 = 20 entries. A
// property added without a default stops the build here instead of letting ResetProperties read
// past the table.
static_assert(sizeof kDefaults / sizeof kDefaults[0] == CPDEProc::kPropLast - CPDEProc::kPropFirst + 1);

constexpr char kPpdVersion[] = "1.51";

}  // namespace

CPDEProc::CPDEProc(const char* name, CObject* parent, int priority, int) : CBoundFilter(name, parent, 256) {
    ResetProperties();
    // Without a resource pool the lock stays null, and the destructor then has nothing to return.
    mCalLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    mFrames = new CPDEFrames("PDEFrames", this, priority);
}

CPDEProc::~CPDEProc() {
    // The frame task goes first because it uses the lock and the owner's data through its back
    // pointer.
    delete mFrames;
    if (mCalLock && CResourcePool::instance) CResourcePool::instance->Return(mCalLock);
    delete mPpd;
    delete mZuriri;
}

// Can return null when memory is short, so callers check the result. Later calls return the same
// object.
CZuririData* CPDEProc::Zuriri() {
    if (!mZuriri) mZuriri = new (std::nothrow) CZuririData;
    return mZuriri;
}

void CPDEProc::ResetProperties() { memcpy(mProp, kDefaults, sizeof mProp); }

int CPDEProc::PropertyWrite(uint64_t ch, uint32_t id, uint32_t value) {
    Note("PropertyWrite", id, value);
    if (id < kPropFirst || id > kPropLast) return -1;
    // The value is stored before the side effects below, so frame code that reads the property
    // back finds the new one.
    mProp[id - kPropFirst] = value;
    // The poke needs the engine: its offset is spent all the same.
    if (id == kPropPoke) mProp[kPropPokeOffset - kPropFirst] = kDefaults[0];
    if (id == kPropVariant && mFrames) mFrames->ForceReprogram();
    if (id == kPropGmcOptions && mFrames) mFrames->AskGmcClear();
    // The armed count is one more than the value written: 0 dumps one rear input frame, 3 dumps
    // four. SDoFDumpInput takes one off per frame.
    if (id == kPropRearDumps && mFrames) mFrames->ArmRearDumps(value + 1);
    (void)ch;
    return 0;
}

int CPDEProc::PropertyRead(uint32_t id, uint32_t* value) const {
    if (!value) return -1;
    // This id, 0x4008, lies below the stored range, so it must be answered before the range check
    // refuses it.
    if (id == kPropPowered) return *value = mFrames && mFrames->Powered(), 0;
    if (id < kPropFirst || id > kPropLast) return -1;
    *value = mProp[id - kPropFirst];
    return 0;
}

int CPDEProc::BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    const int r = CBoundFilter::BindInput(ch, port, index, pipe);
    // The base class sees every binding, but the task gets only channels and indexes within its
    // own limits. A binding outside them is not an error here.
    if (mFrames && ch < CPDEFrames::kChannels && index < CPDEFrames::kInPins) mFrames->BindInput(ch, port, index, pipe);
    return r;
}

int CPDEProc::BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    const int r = CBoundFilter::BindOutput(ch, port, index, pipe);
    if (mFrames && ch < CPDEFrames::kChannels && index < CPDEFrames::kOutPins)
        mFrames->BindOutput(ch, port, index, pipe);
    return r;
}

int CPDEProc::BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool) {
    const int r = CBoundFilter::BindBufferPool(ch, port, index, pool);
    if (mFrames && ch < CPDEFrames::kChannels && index < CPDEFrames::kPools)
        mFrames->BindBufferPool(ch, port, index, pool);
    return r;
}

int CPDEProc::ChannelStart(unsigned long ch) {
    const int r = CBoundFilter::ChannelStart(ch);
    if (mFrames && ch < CPDEFrames::kChannels) {
        // The channels share one task: the first start wakes it and later ones find it running.
        // ChannelStop ends only its channel, not the task.
        if (mFrames->IsStopped()) mFrames->Start();
        mFrames->ChannelStart(ch);
    }
    return r;
}

int CPDEProc::ChannelStop(unsigned long ch, int timeout) {
    const int r = CBoundFilter::ChannelStop(ch, timeout);
    if (mFrames && ch < CPDEFrames::kChannels) mFrames->ChannelStop(ch, timeout);
    return r;
}

void CPDEProc::Info() const {
    CBoundFilter::Info();
    if (!mFrames) return;
    const zuriri::sSafetyNotice& n = mFrames->LastNotice();
    char last[64] = "";
    // The last notice is described only once one has been sent; until then the suffix stays empty.
    if (mFrames->NoticesSent())
        snprintf(last, sizeof last, ", the last of frame %u sub-mode %u %s", n.frame, n.word & 0xFFFF,
                 n.word & zuriri::kTooCloseBit ? "too close" : "clear");
    CLogger::Print("  structured light: runs started %u, completed %u, declined %u; safety notices %u%s\n",
                   mFrames->RunsStarted(), mFrames->RunsCompleted(), mFrames->Declined(), mFrames->NoticesSent(), last);
    CLogger::Print("  split PD: frames %u, set-ups %u; host stereo: requests %u, runs %u\n", mFrames->SplitPdFrames(),
                   mFrames->SplitPdReprograms(), mFrames->GpStereoRequests(), mFrames->GpStereoRuns());
    CLogger::Print("  rear pair: frames %u, pairs run %u, without a picture %u\n", mFrames->RearFramesIn(),
                   mFrames->RearFrames(), mFrames->RearWithoutPicture());
    const sdof::sGmsTotals& g = mFrames->GmsTotals();
    // The corrections are printed as rounded integers times 10000, so a factor of 1.0025 shows as
    // 10025.
    CLogger::Print("  rear GMS: line fits %u, CID %u, PPX %lld, PPY %lld, EFL %lld (x 10000)\n", mFrames->GmsLineFits(),
                   static_cast<unsigned>(g.cid), static_cast<long long>(llround(g.ppx * 1e4)),
                   static_cast<long long>(llround(g.ppy * 1e4)), static_cast<long long>(llround(g.efl * 1e4)));
}

int CPDEProc::OutputConfig(uint64_t ch, const sPDEOutputConfig& c) {
    Note("OutputConfig", c.type, c.flags);
    return mFrames ? mFrames->SetOutputConfig(static_cast<unsigned long>(ch), c) : -1;
}

// The offsets chain: the calibration at 20 plus 13128 bytes ends at 13148, 28 shift bytes end at
// 13176 and 37 configuration bytes end at 13213, the least length for a full answer.
int CPDEProc::CalDataGet(uint64_t ch, uint8_t* m, uint32_t length) {
    constexpr uint32_t kValidAt = 12, kWordsAt = 14, kCalAt = 20, kShiftAt = 13148, kShiftBytes = 28;
    constexpr uint32_t kConfigAt = 13176, kConfigBytes = 37, kEnd = kConfigAt + kConfigBytes;
    Note("CalDataGet", ch, length);
    if (!m || length <= kValidAt) return -1;
    const uint8_t* cal = mZuriri ? mZuriri->Calibration() : nullptr;
    // Tested before the full length, so a message of only 13 bytes can still learn that there is
    // no calibration.
    if (!cal) return m[kValidAt] = 0, 0;
    if (length < kEnd) return -1;
    // CalDataSet replaces the calibration under the same lock, so the copy cannot mix old and new
    // bytes.
    CScopedLock lock(mCalLock);
    m[kValidAt] = 1;
    memset(m + kWordsAt, 0, 4);
    memcpy(m + kCalAt, cal, CZuririData::kCalibrationBytes);
    memset(m + kShiftAt, 0, kShiftBytes);
    memset(m + kConfigAt, 0, kConfigBytes);
    return 0;
}

int CPDEProc::CalDataSet(uint64_t ch, const uint8_t* m, uint32_t length) {
    constexpr uint32_t kCalAt = 12;
    Note("CalDataSet", ch, length);
    // The least length is 12 + 13128 = 13140 bytes.
    if (!m || length < kCalAt + CZuririData::kCalibrationBytes) return -1;
    CZuririData* z = Zuriri();
    CScopedLock lock(mCalLock);
    return z ? z->SetCalibCopy(m + kCalAt) : -1;
}

// A non-null result also tells the caller that the record itself is not null, which is why the
// loaders read its type and size only after testing it. The pointer refers to the shared memory
// directly; nothing is copied here.
const uint8_t* CPDEProc::FileData(const sCIspCmdChDataFileLoad* f) const {
    if (!f || !f->address || !f->size || !CSystemConfigurator::InHostShared(f->address, f->size)) {
        CLogger::Print("[%s] CH = 0x%x data file type %u at %#x (%u bytes) is not in shared memory\n", Name(),
                       f ? f->channel : 0, f ? f->type : 0, f ? f->address : 0, f ? f->size : 0);
        return nullptr;
    }
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(f->address));
}

int CPDEProc::ZuririSetRef(const sCIspCmdChDataFileLoad* f) {
    const uint8_t* d = FileData(f);
    if (!d || f->type < CZuririData::kFirstRefType || f->type > CZuririData::kLastRefType) return -1;
    CZuririData* z = Zuriri();
    return z ? z->SetRef(f->type, d, f->size, Name()) : -1;
}

int CPDEProc::ZuririSetCalib(const sCIspCmdChDataFileLoad* f) {
    const uint8_t* d = FileData(f);
    if (!d) return -1;
    CZuririData* z = Zuriri();
    return z ? z->SetCalib(d, f->size, Name()) : -1;
}

int CPDEProc::ZuririSetSpotDB(const sCIspCmdChDataFileLoad* f) {
    const uint8_t* d = FileData(f);
    if (!d) return -1;
    uint32_t version = 0;
    if (f->size >= 4) memcpy(&version, d, 4);
    if (!mPpd) mPpd = new (std::nothrow) ppd::ProbingPatternDetection;
    // The order matters: setSpotDB runs only with a detector and at least the four version bytes.
    // A failed load clears the flag even if an earlier database had loaded.
    mSpotDbLoaded = mPpd && f->size >= 4 && mPpd->setSpotDB(d, f->size);
    if (!mSpotDbLoaded) {
        CLogger::Print("Spot DB loading failed! (%x)", version);
        return -1;
    }
    CLogger::Print("[PDE] PPD v%s: Spot DB v%d loaded!\n", kPpdVersion, static_cast<int>(version));
    return 0;
}

int CPDEProc::EnableOutOfBoundDepth(uint32_t channel, bool on) {
    // The bound also keeps the shift below valid. Channel 3 maps to mask 0x8, and the atomic
    // update leaves the other channels' bits intact without a lock.
    if (channel >= 6) return -1;
    if (on) mOutOfBound.fetch_or(1u << channel);
    else mOutOfBound.fetch_and(~(1u << channel));
    return 0;
}
