/*
 * Runs a pair of cameras as one: while the sync mode is on, each camera's AE result is held in its
 * stub rather than passed on, and PairFrameUpdate later applies the held results to the sensors
 * together and stamps the stubs with one shared tag. Commands and sensor signals become events for
 * a master state machine, whose context is the wrapper, and for one slave machine per camera,
 * whose context is that camera's record. The machines call back the static FSM functions, which
 * change the records that PairFrameUpdate reads. With the sync mode off, AE results go to the base
 * class unchanged. A derived class provides the two tables and the Property handler.
 */
#include "camera/frame/capture/dual_wrapper.h"

#include <stddef.h>
#include <string.h>

#include "camera/frame/capture/capture_stub.h"
#include "camera/foundation/device/connectivity_table.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

namespace {

// Byte offsets in a command's payload: a 64-bit channel, then a 32-bit property id and its 32-bit
// value. They are read and written with memcpy, so the payload needs no particular alignment.
constexpr size_t kChannelAt = 0, kPropIdAt = 16, kPropValueAt = 20;
constexpr unsigned long kInputAE = 0, kInputAWB = 2;
constexpr uint32_t kTagCounterMask = 0xFFFFFF;

}  // namespace

// A camera count above kCameras is cut down to it, because the records and the kept white-balance
// entries are arrays of that size.
CImageCaptureDualWrapper::CImageCaptureDualWrapper(const char* name, CObject* parent, int priority,
                                                   uint64_t baseChannel, uint32_t cameras)
    : CImageCaptureMultiCamWrapper(name, parent, priority, baseChannel, cameras < kCameras ? cameras : kCameras) {
    // The slave machine functions receive nothing but a record, so owner and camera must be set
    // before a machine is created on it.
    for (uint32_t i = 0; i < kCameras; ++i) {
        mRecords[i].owner = this;
        mRecords[i].camera = i;
    }
}

// The machines first (their context is this wrapper), then the members,
// which use the interfaces until they are gone.
CImageCaptureDualWrapper::~CImageCaptureDualWrapper() {
    delete[] mAwbSlave;
    MachinesDelete();
    MembersDelete();
    InterfacesDelete();
}

void CImageCaptureDualWrapper::MachinesMake() {
    CFSM* r = CFSM::instance;
    // A set mRegistry marks the machines as made, so a later call does nothing. Without a registry
    // or either table the call leaves everything untouched and can be repeated.
    if (mRegistry || !r || !mMasterTable || !mSlaveTable) return;
    mRegistry = r;
    char n[kObjectNameBytes];
    mMaster = r->Create(mMasterTable, NameAppend(n, "MASTER"), this, kIdle, 32, 32, 10);
    for (uint32_t i = 0; i < mCount; ++i)
        mRecords[i].machine =
            r->Create(mSlaveTable, NameAppend(n, "SLAVE", static_cast<int>(i)), &mRecords[i], kIdle, 32, 32, 10);
}

void CImageCaptureDualWrapper::MachinesDelete() {
    // The handles belong to the registry that created them; if that one is no longer the current
    // instance they are not touched.
    if (!mRegistry || CFSM::instance != mRegistry) return;
    for (sCamSyncRecord& r : mRecords) {
        if (r.machine) CFSM::instance->Delete(r.machine);
        // Clearing the handles lets this run twice: the dual prime destructor calls it first, and
        // this class's destructor then finds nothing left to delete.
        r.machine = nullptr;
    }
    if (mMaster) CFSM::instance->Delete(mMaster);
    mMaster = nullptr;
}

// A missing machine reads as kIdle, so callers that compare with kIdle before posting a frame or
// rising event post nothing to it.
int CImageCaptureDualWrapper::StateOf(void* machine) const {
    return machine && CFSM::instance == mRegistry ? CFSM::instance->Get(machine) : kIdle;
}

void CImageCaptureDualWrapper::Post(void* machine, int event) {
    if (machine && CFSM::instance == mRegistry) CFSM::instance->PostCallback(machine, event, nullptr);
}

// The cast relies on InstallDevices, which creates the members as CImageCaptureRidezStub.
CImageCaptureRidezStub* CImageCaptureDualWrapper::Stub(uint32_t camera) const {
    return static_cast<CImageCaptureRidezStub*>(Member(camera));
}

CImageSensor* CImageCaptureDualWrapper::SensorOf(uint32_t camera) const {
    return Stub(camera) ? Stub(camera)->ImageSensorGet() : nullptr;
}

void CImageCaptureDualWrapper::InstallDevices(bool) {
    for (uint32_t i = 0; i < mCount; ++i) {
        const int64_t ch = ChannelOfCamera(i);
        const sConnectivity* c = InterfacesInstall(i);
        char n[kObjectNameBytes];
        // A camera without a connectivity entry, or with an unnamed one, still gets a stub, named
        // from "IC" and its index; without an entry its SIF is -1.
        const char* name = c && c->name[0] ? c->name : NameAppend(n, "IC", static_cast<int>(i));
        auto* stub = new CImageCaptureRidezStub(name, this, kMemberPriority, static_cast<unsigned long>(ch),
                                                c ? c->sif : -1, this);
        mMembers[i] = stub;
        CameraInterfaceSelect(stub, &mInterfaces[i]);
        if (c && c->sif != -1) stub->SifIndexSet(c->sif);
    }
}

// The sensors are discovered on the wrapper's task (a probe behind the
// bridge chip needs its stack).
void CImageCaptureDualWrapper::SetupExecute() {
    for (uint32_t i = 0; i < mCount; ++i) {
        if (!mMembers[i]) continue;
        mMembers[i]->SensorDiscover();
        CsiReceiverForSensor(i);
    }
}

uint32_t CImageCaptureDualWrapper::PropertyId(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p + kPropIdAt, sizeof v);
    return v;
}
uint32_t CImageCaptureDualWrapper::PropertyValue(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p + kPropValueAt, sizeof v);
    return v;
}
// The answer overwrites the value the caller sent, so that value has to be read beforehand.
void CImageCaptureDualWrapper::PropertyAnswer(uint8_t* p, uint32_t value) {
    memcpy(p + kPropValueAt, &value, sizeof value);
}

// Turns the payload's channel into a camera index, or -1 when it lies outside the pair. With a
// base of 4 and two cameras, channel 5 gives 1, while 3 and 6 give -1.
int CImageCaptureDualWrapper::CameraOf(const void* payload) const {
    int64_t channel;
    memcpy(&channel, static_cast<const uint8_t*>(payload) + kChannelAt, sizeof channel);
    const int64_t base = ChannelOfCamera(0);
    if (channel < base || channel - base >= static_cast<int64_t>(mCount)) return -1;
    return static_cast<int>(channel - base);
}

// The interface can change only while the camera is not streaming; otherwise, or without a stub,
// the result is -1, which PairCommand writes into the payload as the answer.
int CImageCaptureDualWrapper::SifSelect(uint32_t camera, int32_t kind) {
    CImageCaptureRidezStub* s = Stub(camera);
    if (!s || s->StreamingStarted()) {
        if (s && DbgLevel() >= kDbgLevelError)
            RUZ_ERR("CImageCaptureDualWrapper", "%s: ch %zu streams: SIF %d refused", Name(),
                    static_cast<size_t>(s->Channel()), static_cast<int>(kind));
        return -1;
    }
    SelectSifInterface(camera, kind);
    const cameraInterface& ci = mInterfaces[camera];
    s->AttachDevice(eDeviceSensorInterface, reinterpret_cast<CDeviceDriver*>(ci.sensorInterface));
    s->AttachDevice(eDeviceOutputDma, reinterpret_cast<CDeviceDriver*>(ci.outputDma));
    // If the selection yielded no sensor interface the index becomes -1, although the requested
    // kind is still recorded.
    s->SifIndexSet(ci.sensorInterface ? kind : -1);
    s->InterfaceKindSet(kind);
    return 0;
}

void CImageCaptureDualWrapper::IntervalSet(uint32_t camera, uint16_t interval) {
    if (CImageCaptureRidezStub* s = Stub(camera)) s->AeIntervalSet(interval, interval == 1);
}

void CImageCaptureDualWrapper::WrongValue() {
    if (DbgLevel() >= kDbgLevelError) CLogger::Error("ERR: ", Name(), __LINE__, "wrong value ! \n");
}

void CImageCaptureDualWrapper::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b,
                                               unsigned long extraLength, void* extra) {
    // Inputs are numbered in blocks of kInputsPerMember, one block per camera: kInputsPerMember +
    // 2 is camera 1's white-balance input.
    const unsigned long m = input / kInputsPerMember;
    CImageCaptureRidezStub* s = m < mCount ? Stub(static_cast<uint32_t>(m)) : nullptr;
    // The white-balance result is only copied here; its buffer still goes on to the base class
    // below.
    if (s && input % kInputsPerMember == kInputAWB) AwbSlaveKeep(static_cast<uint32_t>(m), count, b);
    // A buffer too small for a whole sAEMetaData is not read as one and is left to the base class.
    const bool record = b && count > 0 && b[0] && b[0]->BlockCount() && b[0]->BlockSize(0) >= sizeof(sAEMetaData);
    if (mSyncMode == kSyncOff || input % kInputsPerMember != kInputAE || !s || !record)
        return CImageCaptureMultiCamWrapper::BufferProcessor(input, count, b, extraLength, extra);
    sAEMetaData r;
    memcpy(&r, b[0]->BlockAddress(0), sizeof r);
    // A result without update flags does not replace the one already held, but its buffers are
    // released all the same.
    if (r.updateFlags) s->Hold(r);
    // The base class does not see these buffers, so they must be released here or they would stay
    // in use.
    for (unsigned long i = 0; i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

// A white-balance result names, per channel, what it matched for that
// camera: the entry for the pair's other camera is kept (a result too
// short for the record keeps none).
void CImageCaptureDualWrapper::AwbSlaveKeep(uint32_t camera, unsigned long count, CBuffer** b) {
    constexpr uint32_t kEntries = sizeof(sAWBMetaData::slaveParam) / sizeof(sAWBMetaData::slaveParam[0]);
    // Nothing is allocated until a result arrives with sync on. Once the array exists it is kept
    // up to date even with sync off, so no old match lingers in it.
    if (mSyncMode == kSyncOff && !mAwbSlave) return;
    if (!mAwbSlave) mAwbSlave = new sAwbSlave[kCameras]();
    sAwbSlave& k = mAwbSlave[camera];
    // Cleared first, so that each early return below leaves the entry invalid instead of showing
    // the previous match.
    k.valid = false;
    if (!count || !b[0] || !b[0]->BlockCount() || !b[0]->BlockAddress(0) || b[0]->BlockSize(0) < sizeof(sAWBMetaData))
        return;
    // The result's table is indexed by absolute channel, not by camera: with a base of 2, camera 0
    // keeps entry 3 and camera 1 keeps entry 2. A channel beyond the table is rejected before the
    // copy.
    const uint64_t other = mBase + (camera + 1) % kCameras;
    if (other >= kEntries) return;
    const auto* r = static_cast<const uint8_t*>(b[0]->BlockAddress(0));
    memcpy(k.bytes, r + offsetof(sAWBMetaData, slaveParam) + other * sizeof(sSlaveCameraAWBParam), sizeof k.bytes);
    k.valid = true;
}

void CImageCaptureDualWrapper::ChannelStarted(unsigned long member) {
    CImageCaptureMultiCamWrapper::ChannelStarted(member);
    if (member >= mCount || !Stub(static_cast<uint32_t>(member))) return;
    mChannelsStarted |= 1u << member;
    // AllChannelsReady waits until each camera that has a stub has its bit set, so with two stubs
    // the mask must reach 3. A missing stub does not hold it up, and a restart can trigger the
    // call again.
    for (uint32_t i = 0; i < mCount; ++i)
        if (Stub(i) && !(mChannelsStarted & 1u << i)) return;
    AllChannelsReady();
}

void CImageCaptureDualWrapper::ChannelStopped(unsigned long member) {
    if (member < mCount) mChannelsStarted &= ~(1u << member);
    CImageCaptureMultiCamWrapper::ChannelStopped(member);
}

// The pair first: the base's list of semaphores is long.
void CImageCaptureDualWrapper::Info() const {
    Out()("%s: sync mode %u, hardware master %u, frame counter %u, request length %zu\n", Name(), mSyncMode, mHwMaster,
          mFrameCounter, static_cast<size_t>(mRequestLength));
    for (uint32_t i = 0; i < mCount; ++i) {
        const CImageCaptureRidezStub* s = Stub(i);
        if (!s) continue;
        Out()("  camera %u: %s ch %zu, sensor %s, interval %u, frames processed %u, skipped %u\n", i, s->Name(),
              static_cast<size_t>(s->Channel()),
              const_cast<CImageCaptureRidezStub*>(s)->ImageSensorGet() ? "yes" : "no", s->AeInterval(),
              s->FramesProcessed(), s->FramesSkipped());
    }
    if (CFSM::instance == mRegistry && mMaster) {
        Out()("  MASTER state %d, SLAVE states %d %d\n", MasterState(), SlaveState(0), SlaveState(1));
    }
    CImageCaptureMultiCamWrapper::Info();
}

// One step of the pair, run by the dual prime's master machine after PairExposureMatch has put the
// matched exposure in the other stub's held place. Returns how many cameras take part in this
// frame, the number the tag is built from.
uint32_t CImageCaptureDualWrapper::PairFrameUpdate(uint32_t aeOwner) {
    mFrameCounter = (mFrameCounter + 1) & kTagCounterMask;
    for (uint32_t i = 0; i < mCount; ++i) {
        sCamSyncRecord& r = mRecords[i];
        // FSMMasterCaptureFrame only marks the records; the marks become frames here. Lengths add
        // up, so a request of 1 arriving with 2 frames left gives 3.
        if (r.captureRequested) r.requestFramesLeft += mRequestLength;
        r.captureRequested = false;
    }
    if (aeOwner < mCount) IntervalSet(aeOwner, 1);
    uint32_t count = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        CImageCaptureRidezStub* s = Stub(i);
        if (!s) continue;
        // A held exposure reaches its sensor here, at the pair's point.
        if (s->Held().updateFlags) {
            // Copied before the flags are cleared, because AeResultApply needs them; clearing
            // keeps the same result from being applied again at the next pair frame.
            sAEMetaData held = s->Held();
            s->HeldFlagsClear();
            s->AeResultApply(held);
        }
        sCamSyncRecord& r = mRecords[i];
        r.inRequest = r.requestFramesLeft != 0;
        if (s->AeCounter() == 0 || r.inRequest) ++count;
    }
    // Written after the loop because the tag carries the count over both cameras.
    SyncTagWrite(count);
    sCamSyncRecord& master = mRecords[mHwMaster < mCount ? mHwMaster : 0];
    // The hardware master's request is counted down here, a slave's in FSMSlaveRequestCountDown.
    // The test for zero comes first so the unsigned count cannot wrap. With sync off, the last
    // frame of a request sends the master machine to its exit.
    if (master.requestFramesLeft && --master.requestFramesLeft == 0 && mSyncMode == kSyncOff) MasterPost(kEvExit);
    return count;
}

// The tag holds the frame counter in bits 0 to 23, the group size in bits 24 to 27 and the sync
// flag in bit 31. A count of 0 or 1 gives group 1. With count 2, counter 0x12 and sync on, the tag
// is 0x82000012.
void CImageCaptureDualWrapper::SyncTagWrite(uint32_t count) {
    const uint32_t group = count < 2 ? 1 : count & 0xF;
    const uint32_t tag = group << 24 | (mFrameCounter & kTagCounterMask) | (mSyncMode != kSyncOff ? 1u << 31 : 0);
    for (uint32_t i = 0; i < mCount; ++i)
        if (CImageCaptureRidezStub* s = Stub(i)) s->SyncTagSet(tag);
}

// A result of 1 means the command is not finished here: PairCommand then returns false and the
// caller carries on with it.
int CImageCaptureDualWrapper::CommonProperty(unsigned long opcode, uint8_t* p, int camera) {
    const uint32_t id = PropertyId(p), value = PropertyValue(p);
    if (opcode == cic::kCmdPropertyRead) {
        if (id == kPropSyncMode) PropertyAnswer(p, mSyncMode);
        else if (id == kPropLongExposure) PropertyAnswer(p, mLongExposure);
        else return 1;
        return 0;
    }
    switch (id) {
        // Ratios arrive in units of 1/256, so 384 means 1.5.
        case kPropAeRatio: mAeRatio = static_cast<float>(value) / 256.0f; return 0;
        case kPropSplitRatio: mSplitRatio = static_cast<float>(value) / 256.0f; return 0;
        case kPropAeResend0:
        case kPropAeResend1:
            // The mark makes PairExposureMatch match the last exposure again even without new
            // update flags, and is cleared there. Returning 1 lets the command travel on as well.
            if (camera >= 0) mRecords[camera].aeResend = true;
            return 1;
        case kPropLongExposure:
            if (mCount > 1) mRecords[1].aeResend = true;
            mLongExposure = value != 0;
            return 0;
        case kPropSifSelect:
            return camera >= 0 ? SifSelect(static_cast<uint32_t>(camera), static_cast<int32_t>(value)) : -1;
        default: return 1;
    }
}

int CImageCaptureDualWrapper::SlaveSyncModeSet(void* context, uint32_t mode) {
    sCamSyncRecord& r = RecordOf(context);
    if (CImageSensor* s = r.owner->SensorOf(r.camera)) s->SetSyncMode(mode);
    return 0;
}

// Takes the capture command only when its channel is negative, meaning it names no single camera.
// It then counts as handled whatever the property id, though only id 1 posts a request. In the
// dual prime's table that event has a transition only in the Synced state.
bool CImageCaptureDualWrapper::CaptureNow(unsigned long opcode, const uint8_t* p) {
    int64_t channel;
    memcpy(&channel, p + kChannelAt, sizeof channel);
    if (opcode != kOpCaptureNow || channel >= 0) return false;
    if (PropertyId(p) == 1) {
        mRequestLength = 1;
        MasterPost(kEvCaptureRequest);
    }
    return true;
}

int CImageCaptureDualWrapper::FSMMasterCaptureFrame(void* self) {
    for (sCamSyncRecord& r : static_cast<CImageCaptureDualWrapper*>(self)->mRecords) r.captureRequested = true;
    return 0;
}

// firstSync stays false until the first rising sync, when FSMSlaveFirstSyncingRising sets it.
int CImageCaptureDualWrapper::FSMSlaveHWSyncTrigger(void* context) {
    RecordOf(context).firstSync = false;
    return SlaveSyncModeSet(context, kSensorSyncSlave);
}

int CImageCaptureDualWrapper::FSMSlaveFirstSyncingRising(void* context) {
    RecordOf(context).firstSync = true;
    return 0;
}

// Runs on each slave frame in the Synced state. With 2 frames left, two frames are marked as in
// the request; the third finds 0 and, if sync is off, posts the exit that returns the sensor to
// unsynchronised running.
int CImageCaptureDualWrapper::FSMSlaveRequestCountDown(void* context) {
    sCamSyncRecord& r = RecordOf(context);
    r.inRequest = r.requestFramesLeft != 0;
    if (r.inRequest) {
        --r.requestFramesLeft;
    } else if (r.owner->mSyncMode == kSyncOff) {
        r.owner->SlavePost(r.camera, kEvSlaveExit);
    }
    return 0;
}

int CImageCaptureDualWrapper::FSMSlaveSyncExit(void* context) {
    RecordOf(context).started = false;
    return SlaveSyncModeSet(context, kSensorSyncNone);
}

// Returns true when the command is finished here, with the result in answer. Properties for a
// channel outside the pair, and those that Property answers with 1, return false so the caller
// goes on.
bool CImageCaptureDualWrapper::PairCommand(unsigned long opcode, uint8_t* p, int camera, int* answer) {
    *answer = 0;
    if (CaptureNow(opcode, p)) return true;
    if ((opcode != cic::kCmdPropertyWrite && opcode != cic::kCmdPropertyRead) || camera < 0) return false;
    const int32_t r = Property(opcode, p, camera);
    if (r == 1) return false;
    memcpy(p + cic::kPayloadAnswerAt, &r, sizeof r);
    *answer = r;
    return true;
}

int CImageCaptureDualWrapper::SignalProcessor(volatile unsigned long* sem) {
    CImageCaptureRidezStub* rising = nullptr;
    for (uint32_t i = 0; sem && i < mCount && !rising; ++i)
        if (Stub(i) && Stub(i)->Signal(sigRVSync) == sem) rising = Stub(i);
    // With sync off no pair update advances the counter, so a rising sync from either camera does.
    // The tag is then the bare counter, with no group and bit 31 clear.
    if (rising && mSyncMode == kSyncOff) {
        mFrameCounter = (mFrameCounter + 1) & kTagCounterMask;
        for (uint32_t i = 0; i < mCount; ++i)
            if (Stub(i)) Stub(i)->SyncTagSet(mFrameCounter);
    }
    const int r = CImageCaptureMultiCamWrapper::SignalProcessor(sem);
    // Done after the base class has served the signal, and only for the camera whose rising sync
    // it was.
    if (rising) rising->UpdateSensorParams();
    return r;
}
