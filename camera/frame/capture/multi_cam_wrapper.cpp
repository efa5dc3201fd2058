/*
 * One wrapper object serves several camera members: commands, buffers, data and semaphore signals
 * reach it first, and a channel number, an input number or the semaphore itself picks the member
 * that gets them. Run installs the members, gathers their semaphores for a single spawn and only
 * then sets up and starts. A command for a member goes through the wrapper's mailbox, and its
 * answer comes back inside the payload. The derived class lays synchronised streaming over this:
 * it looks at commands, exposure buffers and signals first, tracks a frame master and a hardware
 * sync master as separate roles, and leaves the rest to the base. Members use interface objects
 * that the wrapper owns, so members are deleted before interfaces.
 */
#include "camera/frame/capture/multi_cam_wrapper.h"

#include <stddef.h>
#include <string.h>

#include <new>

#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/master_slave_sync.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/frontend/mipi_csi2.h"
#include "camera/hardware/frontend/sensor_interface.h"
#include "framework/log/logger.h"
#include "framework/buffers/buffer.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"

namespace {

constexpr size_t kChannelAt = 0;
// A member's answer travels back in the four bytes before the arguments,
// which no facade fills: a waiting caller learns whether it was served.
constexpr size_t kResultAt = 12;
constexpr int kNoMember = -1;

// Payload of the wrapper's own bind commands. CmdProcessor reads it back as words 0, 1 and 2, so
// the order of the fields is part of the protocol between MemberCmd and CmdProcessor.
struct sBind {
    uint64_t member, index, pointer;
};

// The commands without a channel (158, 160) carry their record's pointer
// over the result's bytes: they answer in the record, not there.
bool ResultSlotFree(int32_t type) { return type >= 0 && type != 158 && type != 160; }

// The index counts 8-byte words, not bytes: Word(p, 2) reads bytes 16 to 23. memcpy is used so
// that the payload needs no particular alignment.
uint64_t Word(const void* payload, size_t i) {
    uint64_t v;
    memcpy(&v, static_cast<const uint8_t*>(payload) + 8 * i, sizeof v);
    return v;
}

}  // namespace

// The member count is capped at kMaxMembers both for the base and for mCount, which bounds the
// loops over the member arrays. Inputs are laid out in one row, kInputsPerMember for each member,
// and the bind, buffer and data paths all rely on that layout.
CImageCaptureMultiCamWrapper::CImageCaptureMultiCamWrapper(const char* name, CObject* parent, int priority,
                                                           uint64_t baseChannel, uint32_t members)
    : CMultiFilter(name, parent, priority, members < kMaxMembers ? members : kMaxMembers, 1, kInputsPerMember, 0, 0, 0,
                   0),
      mBase(baseChannel),
      mCount(members < kMaxMembers ? members : kMaxMembers) {
    for (uint32_t i = 0; i < mCount; ++i) {
        // The Acquire here is paired with the Return in MembersDelete, which follows the giving
        // back of the semaphore.
        if (CSignalPool::instance && !CSignalPool::instance->Acquire()) continue;
        mAsyncStartDone[i] = ruzPooledSemaphoreTake();
    }
}

CImageCaptureMultiCamWrapper::~CImageCaptureMultiCamWrapper() { MembersDelete(); }

void CImageCaptureMultiCamWrapper::MembersDelete() {
    // The stop and the tear-down come before the deletes because the command, buffer and signal
    // handlers all reach through mMembers. Clearing mRunning matters as well: a derived destructor
    // calls this method before the base destructor does, and the second call must not stop the
    // object again.
    if (mRunning) {
        CIOObject::Stop();
        TearDown();
        mRunning = false;
    }
    for (uint32_t i = 0; i < mCount; ++i) {
        if (mAsyncStartDone[i]) {
            ruzPooledSemaphoreGive(mAsyncStartDone[i]);
            if (CSignalPool::instance) CSignalPool::instance->Return();
        }
        delete mMembers[i];
        // Set to null so that the second call deletes nothing twice, since delete on a null
        // pointer does nothing.
        mMembers[i] = nullptr;
    }
}

// Channel 0 > member 0, 1 > 1, 4 > 2; the depth wrapper's 5 > 0; a wrapper
// of other channels (the front pair's) finds its member by its channel.
int CImageCaptureMultiCamWrapper::MapToRCAMId(uint64_t channel) const {
    static constexpr int kMap[6] = {0, 1, kNoMember, kNoMember, 2, 0};
    // This keeps the table index in range, and it bounds the search further down too: a channel
    // above 5 is not looked up at all.
    if (channel > 5) return kNoMember;
    const int m = kMap[channel];
    // The table's answer counts only if the member in that place really has the channel. In a
    // wrapper whose member 0 sits on channel 5, channel 0 also maps to member 0, but the
    // comparison of 5 with 0 refuses it.
    if (m >= 0 && static_cast<uint32_t>(m) < mCount && mMembers[m] && mMembers[m]->Channel() == channel) return m;
    // For bases 0 and 5 the table has the last word. A wrapper with base 2 and members on channels
    // 2 and 3 goes on to the search: channel 3 has no member in the table and is found at member
    // 1.
    if (mBase == 0 || mBase == 5) return kNoMember;
    for (uint32_t i = 0; i < mCount; ++i)
        if (mMembers[i] && mMembers[i]->Channel() == channel) return static_cast<int>(i);
    return kNoMember;
}

CICBase* CImageCaptureMultiCamWrapper::ImageCaptureChannelGet(uint32_t member) const { return Member(member); }

// The order is fixed: the members must exist before their semaphores can be collected, and the
// spawn comes before the set-up. mRunning is set last, so after a failed spawn MembersDelete skips
// the stop and the tear-down and just deletes the members.
int CImageCaptureMultiCamWrapper::Run(bool flag) {
    InstallDevices(flag);
    if (SpawnOnMemberSignals() != 0) return -1;
    Setup();
    CIOObject::Start();
    mRunning = true;
    IspTracePoint(ktrace::kIcSetup);
    return 0;
}

// The list lives on the heap for the spawn only: Run runs on the flow's
// creator ("MAIN" at power-on, a 4 KiB stack), and every member's slots
// (1.3 KiB) in Run's frame stayed on that stack through the members'
// set-up, its deepest path, leaving it about 130 bytes.
int CImageCaptureMultiCamWrapper::SpawnOnMemberSignals() {
    // The first pass counts and the second fills. Both must pass over null slots by the same test,
    // or the second would write past the end of the list.
    uint32_t n = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        uint32_t slots = 0;
        volatile unsigned long* const* sems = mMembers[i] ? mMembers[i]->SignalSemaphoresGet(&slots) : nullptr;
        for (uint32_t s = 0; s < slots; ++s) n += sems[s] ? 1 : 0;
    }
    // A null list has two meanings, told apart by n: with no signals it is intended and the spawn
    // goes ahead, while with n above 0 it means that the allocation failed.
    auto* list = n ? new (std::nothrow) volatile unsigned long*[n] : nullptr;
    if (n && !list) {
        RUZ_ERR("CImageCaptureMultiCamWrapper", "%s: no memory for the %u member signals, no task", Name(), n);
        return -1;
    }
    uint32_t k = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        if (!mMembers[i]) continue;
        uint32_t slots = 0;
        volatile unsigned long* const* sems = mMembers[i]->SignalSemaphoresGet(&slots);
        for (uint32_t s = 0; s < slots; ++s)
            if (sems[s]) list[k++] = sems[s];
        mMembers[i]->SemaphoresHandedOver();
    }
    Spawn(kTaskStackWords, n, list, true);
    delete[] list;
    return 0;
}

// The payload holds the member, its first input and its number of inputs, so member 2 begins at
// input 2 * kInputsPerMember. The timeout is 0 where the waiting commands pass -1; that the start
// has been carried out is told by the semaphore ChannelStarted signals.
int CImageCaptureMultiCamWrapper::ChannelStartAsync(uint64_t member) {
    if (member >= mCount) return -1;
    const uint64_t p[3] = {member, member * kInputsPerMember, kInputsPerMember};
    return Command(eCIOCmdChannelStart, p, sizeof p, 0);
}

int CImageCaptureMultiCamWrapper::WaitForAsyncStartDone(uint64_t channel) {
    uint64_t c = channel;
    return Command(kCmdWaitAsyncStart, &c, sizeof c, -1);
}

// Calls the member directly, without a command through the mailbox. A channel that no member holds
// counts as success.
int CImageCaptureMultiCamWrapper::ChannelReset(uint64_t channel) {
    const int m = MapToRCAMId(channel);
    if (m < 0) return 0;
    mMembers[m]->ChannelReset();
    return 0;
}

int CImageCaptureMultiCamWrapper::CmdSessionStatusGet(void* status) {
    // Only the record's address travels in the payload and the record is filled in place by
    // CmdProcessor, so it has to stay valid until the command has been answered.
    uint64_t p = reinterpret_cast<uintptr_t>(status);
    return Command(kCmdSessionStatus, &p, sizeof p, -1);
}

// Sends a member's command through the wrapper's mailbox. The three bind commands are rewritten
// because their payload holds just an index and a pointer, from which CmdProcessor could not tell
// the member; other types go out with the payload they came with, apart from the result bytes or
// the channel.
int CImageCaptureMultiCamWrapper::MemberCmd(CImageCaptureCoreRidez* member, sCIOObjectCmd* cmd, int timeout) {
    const int32_t type = cmd->msg.CmdType();
    int32_t internal = 0;
    if (type == eCIOCmdBindInput) internal = kCmdBindInput;
    if (type == eCIOCmdBindBufferPool) internal = kCmdBindBufferPool;
    if (type == eCIOCmdBindOutput) internal = kCmdBindOutput;
    if (!internal) {
        // Cleared before the post, so that bytes left over from the caller are not taken for an
        // answer afterwards.
        if (ResultSlotFree(type)) memset(cmd->msg.CmdPayload() + kResultAt, 0, sizeof(int32_t));
        // A command without a channel is the posting member's own.
        if (type >= 0 && !ResultSlotFree(type) && member) {
            const uint64_t channel = member->Channel();
            memcpy(cmd->msg.CmdPayload() + kChannelAt, &channel, sizeof channel);
        }
        const int posted = CIOObject::Cmd(cmd, timeout);
        // The answer is read only after a successful post with a negative timeout. With a timeout
        // of 0 or more the command may not have been served yet, so only the outcome of the post
        // is returned.
        if (posted != 0 || !ResultSlotFree(type) || timeout >= 0) return posted;
        int32_t result = 0;
        memcpy(&result, cmd->msg.CmdPayload() + kResultAt, sizeof result);
        // Callers see two values only: a negative answer such as -5 becomes -1, and a positive one
        // such as 1 becomes 0.
        return result < 0 ? -1 : 0;
    }
    // The member is found by its address, and one that is not in this wrapper is refused before
    // anything is posted.
    int m = -1;
    for (uint32_t i = 0; i < mCount; ++i)
        if (mMembers[i] == member) m = static_cast<int>(i);
    if (m < 0) return -1;
    const uint8_t* payload = cmd->msg.CmdPayload();
    // The caller's words 0 and 1 move to places 1 and 2, since the member's number goes in front.
    const sBind b = {static_cast<uint64_t>(m), Word(payload, 0), Word(payload, 1)};
    return Command(internal, &b, sizeof b, -1);
}

void CImageCaptureMultiCamWrapper::CameraInterfaceSelect(CImageCaptureCoreRidez* member, const cameraInterface* ci) {
    // Entries are passed on as they stand, null ones included, so the record must have been filled
    // for this camera before the call.
    if (!member || !ci) return;
    member->AttachDevice(eDeviceSmbus, reinterpret_cast<CDeviceDriver*>(ci->smbus));
    member->AttachDevice(eDeviceSensorInterface, reinterpret_cast<CDeviceDriver*>(ci->sensorInterface));
    member->AttachDevice(eDeviceSerialLink, reinterpret_cast<CDeviceDriver*>(ci->serialLink));
    member->AttachDevice(eDeviceMipi, reinterpret_cast<CDeviceDriver*>(ci->mipi));
    member->AttachDevice(eDeviceInputDma, reinterpret_cast<CDeviceDriver*>(ci->inputDma));
    member->AttachDevice(eDeviceOutputDma, reinterpret_cast<CDeviceDriver*>(ci->outputDma));
    member->AttachDevice(eDeviceThumbnailDma, reinterpret_cast<CDeviceDriver*>(ci->thumbnailDma));
}

int CImageCaptureMultiCamWrapper::MemberOf(const void* payload) const {
    uint64_t channel;
    memcpy(&channel, static_cast<const uint8_t*>(payload) + kChannelAt, sizeof channel);
    return MapToRCAMId(channel);
}

int CImageCaptureMultiCamWrapper::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync,
                                               void* payload) {
    // The order of the tests matters. The wrapper's own commands and the zoom command are sorted
    // out first, because their first word is not in every case a channel: it may be a member
    // number or a pointer. Only what is left may be looked up with MemberOf.
    if (!payload) return -1;
    // A negative command type arrives as a large unsigned value where long has 64 bits. Keeping
    // the low 32 bits restores the sign, which ResultSlotFree tests.
    const auto type = static_cast<int32_t>(static_cast<long>(opcode));
    if (type == kCmdBindInput || type == kCmdBindOutput || type == kCmdBindBufferPool) {
        const uint64_t m = Word(payload, 0), index = Word(payload, 1), pointer = Word(payload, 2);
        if (m >= mCount || !mMembers[m]) return -1;
        if (type == kCmdBindInput) {
            // Without this bound an index of kInputsPerMember would land on input 0 of the next
            // member.
            if (index >= kInputsPerMember) return -1;
            // Inputs are bound on the wrapper under the flattened number, which BufferProcessor
            // and DataProcessor later split again by division and remainder. Outputs and pools
            // belong to the member itself and keep their index.
            return Sources(m * kInputsPerMember + index, reinterpret_cast<CPipe*>(pointer));
        }
        if (type == kCmdBindOutput) return mMembers[m]->Consumers(index, reinterpret_cast<CPipe*>(pointer));
        return mMembers[m]->BufferPool(index, reinterpret_cast<CBufferPool*>(pointer));
    }
    if (type == kCmdWaitAsyncStart) {
        const int m = MapToRCAMId(Word(payload, 0));
        if (m < 0) return 0;
        // Taken without waiting: the start ran on this task already, in
        // mailbox order, and a wait here would hold every member.
        if (mAsyncStartDone[m]) ZIV_semaphore_try(ruzSemaphore(mAsyncStartDone[m]));
        return 0;
    }
    if (type == kCmdSessionStatus) {
        if (auto* status = reinterpret_cast<uint8_t*>(Word(payload, 0))) SessionStatusAppend(status);
        return 0;
    }
    // Zoom is handled before the channel lookup because one command can address several members:
    // each entry of its list has a channel of its own.
    if (opcode == kZoomOpcode) {
        const int32_t result = ProcessMultiCamZoomCmd(payload);
        memcpy(static_cast<uint8_t*>(payload) + kResultAt, &result, sizeof result);
        return result;
    }
    const int m = MemberOf(payload);
    if (m < 0) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR("CImageCaptureMultiCamWrapper", "invalid ch in %s", Name());
        return -1;
    }
    const int32_t result = mMembers[m]->CmdProcessor(opcode, length, sync, payload);
    if (ResultSlotFree(type)) memcpy(static_cast<uint8_t*>(payload) + kResultAt, &result, sizeof result);
    return result;
}

// A pending zoom is stored with kZoomRecordBytes and later handed to ProcessZoomUpdate as a
// complete record, so the two sizes must agree.
static_assert(CImageCaptureMultiCamWrapper::kZoomRecordBytes == CImageCaptureCore::kZoomParamBytes);

// Several wrappers fill one record in turn: each appends its streaming
// members after the entries already there, up to the record's seven.
void CImageCaptureMultiCamWrapper::SessionStatusAppend(uint8_t* status) const {
    uint16_t count;
    memcpy(&count, status + kStatusCountAt, sizeof count);
    for (uint32_t i = 0; i < mCount; ++i) {
        const CImageCaptureCoreRidez* m = mMembers[i];
        // Once the record is full, further streaming members are left out without an error, and
        // the count stays at the limit.
        if (!m || !m->StreamingStarted() || count >= kStatusEntries) continue;
        // Zeroed first because MemberStatusWrite fills only bytes 0 to 25; whatever follows in the
        // entry goes out as zeros.
        uint8_t entry[kStatusEntryBytes] = {};
        MemberStatusWrite(i, entry);
        // The count doubles as the index of the next free entry: if another wrapper has left 2,
        // this member goes into entry 2, the third, and the count becomes 3.
        memcpy(status + kStatusEntriesAt + count * kStatusEntryBytes, entry, sizeof entry);
        ++count;
    }
    memcpy(status + kStatusCountAt, &count, sizeof count);
}

int CImageCaptureMultiCamWrapper::MemberFrameMaster(const CImageCaptureCoreRidez* member) const {
    if (!member) return -1;
    for (uint32_t i = 0; i < mCount; ++i)
        if (mMembers[i] == member) return FrameMasterByte(i);
    return -1;
}

// A member's entry: its channel, frame count, sync tag, frame rate (8.8),
// sensor id, the sensor's sync mode, then its frame-master and
// hardware-master bytes.
void CImageCaptureMultiCamWrapper::MemberStatusWrite(uint32_t member, uint8_t* entry) const {
    // The member must exist, which SessionStatusAppend has checked. Its sensor need not: the
    // sensor id and the sync mode are then reported as 0.
    CImageCaptureCoreRidez* m = mMembers[member];
    CImageSensor* sensor = m->ImageSensorGet();
    const uint32_t words[6] = {static_cast<uint32_t>(m->Channel()),
                               static_cast<uint32_t>(m->FrameCount()),
                               m->SyncTag(),
                               m->FrameRateQ8(),
                               sensor ? static_cast<uint32_t>(sensor->IDGet()) : 0,
                               sensor ? sensor->SyncModeGet() : 0};
    memcpy(entry, words, sizeof words);
    // The six words take up bytes 0 to 23, so the two role bytes follow directly. In the 8.8 form
    // of the frame rate, 30 frames a second are 7680.
    entry[24] = FrameMasterByte(member);
    entry[25] = HardwareMasterByte(member);
}

int CImageCaptureMultiCamWrapper::ProcessMultiCamZoomCmd(const void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    const auto a = cic::Take<cic::sMultiCamZoomUpdate>(p);
    const uint8_t count = a.count;
    const auto* entries = static_cast<const uint8_t*>(a.entries);
    // Refused as a whole, before any member is touched. A count of 0 with a null list passes and
    // returns 0.
    if (count > kMaxZoomEntries || (count && !entries)) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR("CImageCaptureMultiCamWrapper", "%s: zoom of %u entries refused", Name(),
                    static_cast<unsigned>(count));
        return -1;
    }
    int result = 0;
    for (uint32_t e = 0; e < count; ++e) {
        const uint8_t* entry = entries + e * kZoomEntryBytes;
        const uint8_t* zoom = entry + 4;
        // The channel is the entry's whole 32-bit word: its low byte alone
        // would give a channel past the last (0x104) to a member.
        uint32_t channel;
        memcpy(&channel, entry, sizeof channel);
        const int m = MapToRCAMId(channel);
        CImageCaptureCoreRidez* member = m < 0 ? nullptr : mMembers[m];
        // One bad entry turns the result into -1 but does not stop the loop, so valid entries
        // before and after it still take effect.
        if (!member || !member->ZoomRecordValid(zoom)) {
            result = -1;
            continue;
        }
        // A record goes to its member at once if it carries this flag or if synchronised zoom is
        // off. Otherwise it is parked until ApplySynchronizedZoom, so that the members' zooms
        // change together.
        if (zoom[CImageCaptureCore::kZoomKeepForStartAt] || !mSyncZoomMode) {
            if (member->ProcessZoomUpdate(zoom) != 0) result = -1;
            continue;
        }
        // A pending zoom whose readout region is to be kept keeps it under
        // the new record.
        uint8_t* pending = mPendingZoom[m];
        const bool keep = mZoomPending[m] && pending[0] && pending[kZoomKeepAt];
        uint8_t region[16];
        // The region has to be saved before the next copy, which overwrites the whole pending
        // record.
        memcpy(region, pending + kZoomSection0At, sizeof region);
        memcpy(pending, zoom, kZoomRecordBytes);
        if (keep) {
            memcpy(pending + kZoomSection0At, region, sizeof region);
            // The copy may have cleared byte 0, which is part of the test for keeping a region, so
            // it is set again together with the restored region.
            pending[0] = 1;
        }
        // There is one pending record for each member: of two zooms that come before the next
        // apply, only the later is carried out, apart from a kept region.
        mZoomPending[m] = true;
    }
    return result;
}

void CImageCaptureMultiCamWrapper::ApplySynchronizedZoom() {
    for (uint32_t m = 0; m < mCount; ++m) {
        if (!mZoomPending[m] || !mMembers[m]) continue;
        // Cleared before the update runs, so a record is applied once. The update's result is not
        // passed on; bad records were turned away when the command came in.
        mZoomPending[m] = false;
        mMembers[m]->ProcessZoomUpdate(mPendingZoom[m]);
    }
}

// Members are asked in turn and the first that returns 0 has served the signal. The answer -1
// means that the semaphore belongs to none of them.
int CImageCaptureMultiCamWrapper::SignalProcessor(volatile unsigned long* sem) {
    for (uint32_t i = 0; i < mCount; ++i)
        if (mMembers[i] && mMembers[i]->SignalProcessor(sem) == 0) return 0;
    return -1;
}

void CImageCaptureMultiCamWrapper::ChannelStarted(unsigned long member) {
    IspTracePoint(ktrace::kIcwrapperChStarted);
    if (member >= mCount || !mMembers[member]) return;
    mMembers[member]->SetupExecute();
    mMembers[member]->Started();
    // Signalled last, so that whoever takes the semaphore knows that the member's set-up and its
    // Started have both run.
    ruzPooledSemaphoreSignal(mAsyncStartDone[member]);
}

void CImageCaptureMultiCamWrapper::ChannelStopped(unsigned long member) {
    if (member >= mCount || !mMembers[member]) return;
    // The reverse of ChannelStarted: the member is told of the stop before its set-up is taken
    // down.
    mMembers[member]->Stopped();
    mMembers[member]->TearDownExecute();
}

void CImageCaptureMultiCamWrapper::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                                   unsigned long extraLength, void* extra) {
    // Undoes the flattening made at the bind: input 2 * kInputsPerMember + 1 is input 1 of member
    // 2. Buffers for an input without a member are left to CIOObject.
    const unsigned long m = input / kInputsPerMember;
    if (m < mCount && mMembers[m])
        mMembers[m]->BufferProcessor(input % kInputsPerMember, count, buffers, extraLength, extra);
    else CIOObject::BufferProcessor(input, count, buffers, extraLength, extra);
}

void CImageCaptureMultiCamWrapper::DataProcessor(unsigned long input, unsigned long length, void* data) {
    const unsigned long m = input / kInputsPerMember;
    // Data for an input without a member is dropped here, unlike buffers, which the base class
    // receives.
    if (m < mCount && mMembers[m]) mMembers[m]->DataProcessor(input % kInputsPerMember, length, data);
}

void CImageCaptureMultiCamWrapper::SelectSifInterface(uint32_t camera, int32_t kind) {
    if (camera >= kMaxMembers) return;
    cameraInterface& ci = mInterfaces[camera];
    // Deletes the previous interface, so a member that was attached to it must be given the new
    // pointers, as SyncProperty does. outputDma is cleared along with it because it was obtained
    // from that object. A kind outside 0 to 4 leaves the camera with neither.
    delete ci.sensorInterface;
    ci.sensorInterface = nullptr;
    ci.outputDma = nullptr;
    if (kind < 0 || kind > 4) return;
    const uint64_t b = CSensorInterfaceRidez::kSifBase + CSensorInterfaceRidez::kBankStride +
                       CSensorInterfaceRidez::kWindowStride * static_cast<uint64_t>(kind);
    // Both addresses lie in the window of the same kind, one bank apart. For kind 2, a is kSifBase
    // + 2 * kWindowStride and b is one kBankStride above it.
    const uint64_t a = b - CSensorInterfaceRidez::kBankStride;
    const int64_t ch = ChannelOfCamera(camera);
    // The channel decides the order in which the two banks are passed: channels 0 and 3 get a
    // before b, the others b before a.
    const bool firstBank0 = ch == 0 || ch == 3;
    char n[kObjectNameBytes];
    ci.sensorInterface = new CSensorInterfaceRidez(NameAppend(n, "SensorCtrl", static_cast<int>(camera)), this,
                                                   reinterpret_cast<void*>(firstBank0 ? a : b),
                                                   reinterpret_cast<void*>(firstBank0 ? b : a));
    ci.outputDma = ci.sensorInterface->OutputDMAGet();
}

void CImageCaptureMultiCamWrapper::SelectMIPIInterface(uint32_t camera, int32_t port) {
    if (camera >= kMaxMembers) return;
    cameraInterface& ci = mInterfaces[camera];
    // The old receiver goes first in every case, so a port other than 0 or 1 leaves the camera
    // with none.
    delete ci.mipi;
    ci.mipi = nullptr;
    if (port == 0)
        ci.mipi = new CMipiCsi2_Ridez("Mipi", this, reinterpret_cast<void*>(CMipiCsi2_Ridez::kPhy0),
                                      reinterpret_cast<void*>(CMipiCsi2_Ridez::kCtrl0), CMipiCsi2_Ridez::kLine0);
    else if (port == 1)
        ci.mipi = new CMipiCsi2_Ridez("Mipi1", this, reinterpret_cast<void*>(CMipiCsi2_Ridez::kPhy1),
                                      reinterpret_cast<void*>(CMipiCsi2_Ridez::kCtrl1), CMipiCsi2_Ridez::kLine1);
    else if (DbgLevel() >= kDbgLevelError)
        RUZ_ERR("CImageCaptureMultiCamWrapper", "MIPI %zu not supported!\n", static_cast<size_t>(port));
}

const sConnectivity* CImageCaptureMultiCamWrapper::InterfacesInstall(uint32_t camera) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const int64_t ch = ChannelOfCamera(camera);
    // ChannelOfCamera answers -1 for a camera it has no channel for. That must not reach the table
    // as an unsigned number, where it would be a huge index.
    const sConnectivity* c = sc && ch >= 0 ? sc->ConnectivitiesGet(static_cast<uint32_t>(ch)) : nullptr;
    if (!c || camera >= kMaxMembers) return nullptr;
    cameraInterface& ci = mInterfaces[camera];
    // A row without a bus, and a bus the configurator does not provide, both fall back to the
    // dummy instance.
    ci.smbus = c->sensorBus < 0 ? sc->DummyInstanceGet() : sc->SMBInstanceGet(static_cast<uint32_t>(c->sensorBus));
    if (!ci.smbus) ci.smbus = sc->DummyInstanceGet();
    // An lpdpRx of -1 means that the row names no serial link, and only then is the CSI-2 port
    // used. A row that names both gets the serial link here.
    if (c->lpdpRx == -1) SelectMIPIInterface(camera, c->mipi);
    else ci.serialLink = sc->LPDPInstanceGet();
    if (c->sif != -1) SelectSifInterface(camera, c->sif);
    return c;
}

void CImageCaptureMultiCamWrapper::InterfacesDelete() {
    for (cameraInterface& ci : mInterfaces) {
        // Only these two objects were made with new by the wrapper. The buses and the serial link
        // come from the configurator and outputDma from the sensor interface, so clearing the
        // record is enough for them.
        delete ci.sensorInterface;
        delete ci.mipi;
        ci = {};
    }
}

// A row that names both a serial-link receiver and a CSI-2 port (the
// single-camera boards' FrontRGB) is given the serial link; a CSI-2 sensor
// found there also gets the port's receiver, or its frames would arrive at
// a receiver nothing set up.
void CImageCaptureMultiCamWrapper::CsiReceiverForSensor(uint32_t camera) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const int64_t ch = ChannelOfCamera(camera);
    const sConnectivity* c = sc && ch >= 0 ? sc->ConnectivitiesGet(static_cast<uint32_t>(ch)) : nullptr;
    CImageSensor* sensor = mMembers[camera]->ImageSensorGet();
    cameraInterface& ci = mInterfaces[camera];
    // All of these must hold: a row that names a serial link and port 0 or 1, a discovered sensor
    // of interface type 0, and no receiver yet. With lpdpRx at -1 InterfacesInstall has already
    // dealt with the port, and the last test makes a repeated call harmless to a receiver in use.
    if (!c || !sensor || c->lpdpRx == -1 || (c->mipi != 0 && c->mipi != 1) || sensor->InterfaceType() != 0 || ci.mipi)
        return;
    SelectMIPIInterface(camera, c->mipi);
    mMembers[camera]->AttachDevice(eDeviceMipi, reinterpret_cast<CDeviceDriver*>(ci.mipi));
}

// ---- this generation's multi-sync wrapper

namespace {

using MS = CImageCaptureRidezMultiSyncCams;
constexpr unsigned long kInputAE = 0;

// The trigger leads from Idle to Synced, a capture request stays in Synced and an exit returns to
// Idle. Capture and exit have a row only under Synced, so a single capture has a transition only
// after streaming sync was turned on.
constexpr sCFSMElem kMasterTable[] = {
    ruzFsmHeader("MultiSyncFSMDefinition"),
    ruzFsmState(MS::kMasterIdle, "Idle"),
    ruzFsmTransition(MS::evHwSyncTrigger, nullptr, MS::kMasterSynced, nullptr, &MS::FSMMultiSyncHWSyncTrigger),
    ruzFsmState(MS::kMasterSynced, "Synced"),
    ruzFsmTransition(MS::evCaptureRequest, nullptr, MS::kMasterSynced, nullptr, &MS::FSMMultiSyncCaptureFrame),
    ruzFsmTransition(MS::evExit, nullptr, MS::kMasterIdle, nullptr, &MS::FSMMultiSyncExit),
    ruzFsmEnd(),
};

}  // namespace

CImageCaptureRidezMultiSyncCams::CImageCaptureRidezMultiSyncCams(const char* name, CObject* parent, int priority,
                                                                 uint64_t baseChannel, uint32_t members)
    : CImageCaptureMultiCamWrapper(name, parent, priority, baseChannel, members),
      mHandOver(new sAEMetaData[2]),
      mAeCache(AeCacheNew()) {
    if (CFSM* r = CFSM::instance) {
        char n[kObjectNameBytes];
        mMaster = r->Create(kMasterTable, NameAppend(n, "MASTER"), this, kMasterIdle, 32, 32, 10);
        // The registry is kept beside the handle because the handle means something only to the
        // registry that created it. Later uses compare the two, so a registry that was replaced or
        // taken down is not asked about this machine.
        if (mMaster) mRegistry = r;
    }
}

int CImageCaptureRidezMultiSyncCams::MasterState() const {
    // Without a usable machine the group reads as idle, and MasterPost drops its events in the
    // same case.
    return mMaster && CFSM::instance == mRegistry ? CFSM::instance->Get(mMaster) : kMasterIdle;
}

void CImageCaptureRidezMultiSyncCams::MasterPost(int event) {
    if (mMaster && CFSM::instance == mRegistry) CFSM::instance->PostCallback(mMaster, event, nullptr);
}

CImageSensor* CImageCaptureRidezMultiSyncCams::SensorOf(uint32_t camera) const {
    // An index out of range, an empty member place and a member without a sensor all give null, so
    // callers need a single test.
    return camera < mCount && mMembers[camera] ? mMembers[camera]->ImageSensorGet() : nullptr;
}

bool CImageCaptureRidezMultiSyncCams::AnyStreaming() const {
    for (uint32_t i = 0; i < mCount; ++i)
        if (mMembers[i] && mMembers[i]->StreamingStarted()) return true;
    return false;
}

// The frame counter starts again with the group, at its first edge (a
// member's frame already under way keeps counting alone until then); the
// hardware sync master drives the line.
int CImageCaptureRidezMultiSyncCams::FSMMultiSyncHWSyncTrigger(void* self) {
    auto* w = static_cast<MS*>(self);
    w->mCounterRestart = true;
    w->mCaptureRequest = false;
    if (CImageSensor* s = w->SensorOf(w->mHwMaster)) s->SetSyncMode(kSensorSyncMaster);
    return 0;
}

int CImageCaptureRidezMultiSyncCams::FSMMultiSyncCaptureFrame(void* self) {
    static_cast<MS*>(self)->mCaptureRequest = true;
    return 0;
}

int CImageCaptureRidezMultiSyncCams::FSMMultiSyncExit(void* self) {
    auto* w = static_cast<MS*>(self);
    // Exposure records cached while the group ran must not be used by a later group. The hardware
    // master's sensor changes its mode in this handler and in the trigger's; those of the
    // followers are changed in SyncModeSet.
    w->mAeCacheCount = 0;
    if (CImageSensor* s = w->SensorOf(w->mHwMaster)) s->SetSyncMode(kSensorSyncNone);
    return 0;
}

// 3 on, 2 off, 1 a single synchronised capture; any other value changes
// nothing.
int CImageCaptureRidezMultiSyncCams::SyncModeSet(uint32_t value) {
    switch (value) {
        case 3:
            mSyncMode = kSyncStreaming;
            // Nothing of a frame before the group is waited for.
            for (uint32_t i = 0; i < mCount; ++i) mBook.Reset(i);
            // Without a sensor on the hardware master nothing would drive the sync line. The mode
            // stays set, but no trigger is posted and no sensor is made a slave that would wait
            // for an edge.
            if (!SensorOf(mHwMaster)) return 0;
            MasterPost(evHwSyncTrigger);
            for (uint32_t i = 0; i < mCount; ++i)
                if (CImageSensor* s = SensorOf(i); s && i != mHwMaster) s->SetSyncMode(kSensorSyncSlave);
            IntervalTargetsSet();
            return 0;
        case 2:
            mSyncMode = kSyncOff;
            for (uint32_t i = 0; i < mCount; ++i)
                if (CImageSensor* s = SensorOf(i); s && i != mHwMaster) s->SetSyncMode(kSensorSyncNone);
            IntervalTargetsSet();
            MasterPost(evExit);
            WaitingFollowersStart();
            return 0;
        case 1:
            mSyncMode = kSyncCapture;
            // Cleared before the post: cleared after it, it could wipe out the mark that
            // FSMMultiSyncCaptureFrame sets.
            mCaptureRequest = false;
            MasterPost(evCaptureRequest);
            return 0;
        default:
            if (DbgLevel() >= kDbgLevelError) RUZ_ERR("CImageCaptureRidezMultiSyncCams", "wrong value ! \n");
            return 0;
    }
}

int CImageCaptureRidezMultiSyncCams::NamedCamera(uint32_t channel) const {
    const int c = MapToRCAMId(channel);
    if (c < 0 && DbgLevel() >= kDbgLevelError)
        RUZ_ERR("CImageCaptureRidezMultiSyncCams", "invalid ch %d in MultiSyncCams", static_cast<int>(channel));
    return c;
}

// A property naming a camera by its channel: one the group does not hold
// is logged and dropped.
int CImageCaptureRidezMultiSyncCams::SyncProperty(unsigned long opcode, uint8_t* p, int camera) {
    // The return value has three cases: 0 and -1 are final answers, which CmdProcessor writes to
    // the payload, and 1 means not handled here, so the command goes on to the base. The property
    // id stands at byte 16 and the value at byte 20, and a read puts its value in that same place.
    uint32_t id, value;
    memcpy(&id, p + 16, sizeof id);
    memcpy(&value, p + 20, sizeof value);
    auto named = [&](uint32_t channel) { return NamedCamera(channel); };
    if (opcode == cic::kCmdPropertyRead) {
        uint32_t v;
        if (id == kPropSyncMode) v = mSyncMode;
        else if (id == kPropFrameMaster) v = static_cast<uint32_t>(ChannelOfCamera(mFrameMaster));
        else return 1;
        memcpy(p + 20, &v, sizeof v);
        return 0;
    }
    switch (id) {
        case kPropSifSelect: {
            CImageCaptureCoreRidez* m = camera >= 0 ? mMembers[camera] : nullptr;
            if (!m) return -1;
            // A streaming camera's interface is in use: it stays.
            if (m->StreamingStarted()) {
                if (DbgLevel() >= kDbgLevelError)
                    RUZ_ERR("CImageCaptureRidezMultiSyncCams", "%s: ch %zu streams: SIF %u refused", Name(),
                            static_cast<size_t>(m->Channel()), value);
                return -1;
            }
            SelectSifInterface(static_cast<uint32_t>(camera), static_cast<int32_t>(value));
            const cameraInterface& ci = mInterfaces[camera];
            // The select has just deleted the interface the member was attached to, so the new
            // pointers are handed over at once. For a value that selects nothing they are null and
            // the index becomes -1.
            m->AttachDevice(eDeviceSensorInterface, reinterpret_cast<CDeviceDriver*>(ci.sensorInterface));
            m->AttachDevice(eDeviceOutputDma, reinterpret_cast<CDeviceDriver*>(ci.outputDma));
            m->SifIndexSet(ci.sensorInterface ? static_cast<int32_t>(value) : -1);
            return 0;
        }
        case kPropSyncMode: return SyncModeSet(value);
        case kPropAeInterval:
            if (mSyncMode == kSyncOff) return 1;
            // A value of 0 asks for the default interval, and larger ones are capped to fit 16
            // bits: 70000 is stored as 65535.
            mIssue[camera].configured =
                static_cast<uint16_t>(value ? (value > 0xFFFF ? 0xFFFF : value) : kDefaultSlaveInterval);
            IntervalTargetsSet();
            return 0;
        case kPropAeRatio:
            if (camera < 0) return -1;
            // The ratio comes as a fixed-point number with 8 fraction bits: 384 is 1.5.
            mAeRatio[camera] = static_cast<float>(value) / 256.0f;
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("ISP_PROPERTY_IC_MASTER_SLAVE_AE_RATIO ch %zu = %f\n",
                               static_cast<size_t>(ChannelOfCamera(static_cast<uint32_t>(camera))),
                               static_cast<double>(mAeRatio[camera]));
            return 0;
        case kPropHwMaster:
            if (const int c = named(value); c >= 0) mHwMaster = static_cast<uint32_t>(c);
            return 0;
        case kPropFrameMaster:
            if (const int c = named(value); c >= 0) {
                mNextFrameMaster = static_cast<uint32_t>(c);
                // The new frame master takes over immediately only if it is not streaming.
                // Otherwise the wish stays in mNextFrameMaster, and the change is left to a frame
                // boundary, so that no frame is split between two masters.
                if (!mMembers[c]->StreamingStarted()) {
                    mFrameMaster = mNextFrameMaster;
                    IntervalTargetsSet();
                }
            }
            return 0;
        case kPropImmediateApply:
            if (camera < 0) return -1;
            mMembers[camera]->ImmediateApplySet(value != 0);
            return 0;
        case kPropStatsMaster: {
            // The configurator's statistics master in its mode, else the
            // group master of the channel named.
            CSystemConfigurator* sc = CSystemConfigurator::instance;
            const int32_t ch = !sc                        ? static_cast<int32_t>(value)
                               : sc->StatsMasterModeGet() ? sc->StatsMasterGet()
                                                          : sc->MasterChannelGet(value);
            // A negative answer from the configurator falls back to the channel that the caller
            // named.
            if (const int c = named(ch < 0 ? value : static_cast<uint32_t>(ch)); c >= 0)
                mStatsMaster = static_cast<uint32_t>(c);
            return 0;
        }
        // A mask of 0 stands for all, not for none.
        case kPropForcedInterval: mForcedIntervalMask = value ? value : kForcedAll; return 0;
        case kPropSplitRatio:
            mSplitRatio = static_cast<float>(value) / 256.0f;
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Print("ISP_PROPERTY_IC_MASTER_SLAVE_EXP_SPLIT_RATIO deprecated in MultiSyncCams\n");
            return 0;
        default: return 1;
    }
}

int CImageCaptureRidezMultiSyncCams::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync,
                                                  void* payload) {
    // A start that has to wait for the leader is answered at once with 0 and does not reach the
    // member yet. The caller is therefore not held up until the leader's next frame.
    if (payload && opcode == cic::kCmdStreamingStart && HoldsStreamStart(MemberOf(payload))) {
        const int camera = MemberOf(payload);
        mIssue[camera].waitsForLeader = true;
        mIssue[camera].leaderWaits = 0;
        mMembers[camera]->LeaderWaitBegin();
        CLogger::Print("%s: ch %zu starts with ch %zu's next frame\n", Name(),
                       static_cast<size_t>(ChannelOfCamera(static_cast<uint32_t>(camera))),
                       static_cast<size_t>(ChannelOfCamera(mHwMaster)));
        const int32_t r = 0;
        // The base, which normally writes the answer, is not reached on this path, so the answer
        // is written here. The other early returns that write at kPayloadAnswerAt do so for the
        // same reason.
        memcpy(static_cast<uint8_t*>(payload) + cic::kPayloadAnswerAt, &r, sizeof r);
        return 0;
    }
    if (payload && (opcode == cic::kCmdCaptureStop || opcode == cic::kCmdCapturePrepareToStop)) {
        if (const int camera = MemberOf(payload); camera >= 0) {
            // A stop also cancels a held start. Otherwise the start could still be carried out at
            // a later frame, after the member was told to stop.
            mIssue[camera].waitsForLeader = false;
            if (mMembers[camera]) mMembers[camera]->LeaderWaitEnd();
        }
    }
    if (payload && opcode == cic::kCmdCaptureStart) {
        if (const int camera = MemberOf(payload); camera >= 0) mIssue[camera].captureActive = true;
        DistPairReset(MemberOf(payload));
    }
    if (payload && (opcode == cic::kCmdCaptureStop || opcode == cic::kCmdCapturePrepareToStop)) mStopping = true;
    if (payload && opcode == cic::kCmdCapturePrepareToStop) CapturePrepareStop(MemberOf(payload));
    if (payload && (opcode == kOpDistortionInfo || opcode == kOpDistortionData))
        return DistortionCommand(opcode, static_cast<uint8_t*>(payload));
    if (payload && opcode == cic::kCmdMasterSlaveParamsSet) {
        const int32_t r = MasterSlaveParams(static_cast<const uint8_t*>(payload));
        memcpy(static_cast<uint8_t*>(payload) + cic::kPayloadAnswerAt, &r, sizeof r);
        return r;
    }
    if (payload && (opcode == cic::kCmdPropertyWrite || opcode == cic::kCmdPropertyRead)) {
        auto* p = static_cast<uint8_t*>(payload);
        const int camera = MemberOf(payload);
        if (camera >= 0) {
            const int32_t r = SyncProperty(opcode, p, camera);
            if (r != 1) {
                memcpy(p + cic::kPayloadAnswerAt, &r, sizeof r);
                return r;
            }
        }
    }
    const int r = CImageCaptureMultiCamWrapper::CmdProcessor(opcode, length, sync, payload);
    // Comes after the base call, when the member has already handled the new configuration.
    if (payload && opcode == cic::kCmdConfigurationSet) DistSensorSizeSet(MemberOf(payload));
    return r;
}

void CImageCaptureRidezMultiSyncCams::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b,
                                                      unsigned long extraLength, void* extra) {
    const unsigned long m = input / kInputsPerMember;
    // Only the exposure input is treated specially, and only while the group streams in sync;
    // everything else takes the base's path.
    if (mSyncMode != kSyncStreaming || input % kInputsPerMember != kInputAE || m >= mCount || !mMembers[m] || !b)
        return CImageCaptureMultiCamWrapper::BufferProcessor(input, count, b, extraLength, extra);
    // A slave follows a streaming master; without one it keeps its own.
    if (m != mFrameMaster) {
        const bool masterStreams =
            mFrameMaster < mCount && mMembers[mFrameMaster] && mMembers[mFrameMaster]->StreamingStarted();
        if (!masterStreams) return CImageCaptureMultiCamWrapper::BufferProcessor(input, count, b, extraLength, extra);
        // The slave's own exposure is discarded, since the followers are matched to the master's
        // in FollowersMatch. The base is not called on this path, so the buffers have to be
        // released here.
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
        return;
    }
    // The size test comes before any read of the record. A buffer too short for sAEMetaData still
    // goes to the base, but the followers are not matched from it.
    const bool record = count > 0 && b[0] && b[0]->BlockCount() && b[0]->BlockSize(0) >= sizeof(sAEMetaData);
    uint16_t flags = 0;
    if (record)
        memcpy(&flags, static_cast<const uint8_t*>(b[0]->BlockAddress(0)) + offsetof(sAEMetaData, updateFlags),
               sizeof flags);
    // A record with update flags is put in the cache and its buffers are released at once. Neither
    // the master nor the followers get it as an exposure now.
    if (flags) {
        AeCachePush(static_cast<uint32_t>(m), b[0]->BlockAddress(0));
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
        return;
    }
    sAEMetaData* master0 = mHandOver ? &mHandOver[0] : nullptr;
    // Copied before the base call, because that call passes the buffers on and they are no longer
    // this method's to read afterwards.
    if (record && master0) memcpy(master0, b[0]->BlockAddress(0), sizeof *master0);
    CImageCaptureMultiCamWrapper::BufferProcessor(input, count, b, extraLength, extra);
    if (record && master0) FollowersMatch(static_cast<uint32_t>(m), *master0);
}

// The tag is set before the member serves its sync, so that the frame
// starting now carries it. Synchronised, only the hardware master's sync
// (its frame start drives the line's edge), or without it streaming the
// frame master's (or any member's without either) is the group's frame.
int CImageCaptureRidezMultiSyncCams::SignalProcessor(volatile unsigned long* sem) {
    // Synchronised, a frame master's frame end before any frame start of
    // its stream ends no group frame: it is dropped.
    if (CImageCaptureCoreRidez* fm =
            mSyncMode == kSyncStreaming && mFrameMaster < mCount ? mMembers[mFrameMaster] : nullptr;
        sem && fm && sem == fm->Signal(sigFrameDone) && fm->FrameStartTime() == 0) {
        if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("Spurious FVSync irq without RVSync, ignore!!\n");
        return 0;
    }
    CImageCaptureCoreRidez* synced = nullptr;
    uint32_t syncedCamera = 0;
    bool groupFrame = false, switchAtSourceDone = false;
    for (uint32_t i = 0; sem && i < mCount; ++i) {
        CImageCaptureCoreRidez* m = mMembers[i];
        // A member's frames stopped coming: what its sensor saw last helps.
        if (m && m->Signal(sigFrameDoneTimeout) == sem && DbgLevel() >= kDbgLevelError) {
            RUZ_ERR("CImageCaptureRidezMultiSyncCams", "%s: ch %zu Frame done timeout! frameCount = %d", Name(),
                    static_cast<size_t>(m->Channel()), m->FrameCount());
            if (i != 3 && m->ImageSensorGet()) m->ImageSensorGet()->EventDump(false);
        }
        // Unsynchronised, a frame master asked for takes over once the
        // frame the old one paces is done at its source.
        if (m && m->Signal(sigSourceDone) == sem && i == mFrameMaster) switchAtSourceDone = true;
        if (!mMembers[i] || mMembers[i]->Signal(sigRVSync) != sem) continue;
        const bool masterStreams =
            mFrameMaster < mCount && mMembers[mFrameMaster] && mMembers[mFrameMaster]->StreamingStarted();
        // Without a streaming master nothing ends its frame: the one asked
        // for takes over at its own frame's start.
        if (mNextFrameMaster != mFrameMaster && i == mNextFrameMaster && !masterStreams) MasterSwitch();
        // The hardware master's frame start is the line's edge, the first of
        // every group frame: it paces the group while it streams.
        const bool hwStreams = mHwMaster < mCount && mMembers[mHwMaster] && mMembers[mHwMaster]->StreamingStarted();
        const uint32_t pacer = hwStreams ? mHwMaster : mFrameMaster;
        // With camera 0 as hardware master and camera 1 as frame master, both streaming, only
        // camera 0's frame start counts for the group. Once camera 0 stops, camera 1 sets the
        // pace, and if neither streams any member does. Outside streaming sync each member's frame
        // start counts.
        groupFrame = mSyncMode != kSyncStreaming || i == pacer || (!hwStreams && !masterStreams);
        if (groupFrame) GroupFrame();
        else if (mCounterRestart) AloneFrame(i);
        synced = mMembers[i];
        syncedCamera = i;
        break;
    }
    // The base gives the signal to its member between two groups of steps: the counters and a
    // change of master come before, so that the member's new frame sees them, and the updates
    // below build on what the member has just done.
    const int r = CImageCaptureMultiCamWrapper::SignalProcessor(sem);
    // After the member served its sync: its staged geometry and skip
    // interval go to its sensor and to its next armed frame.
    if (synced) synced->UpdateSensorParams();
    // Alone each camera's frame start updates its own distortion; in the
    // group the frame master's updates every camera's.
    if (synced && mDist) {
        if (mSyncMode == kSyncOff) DistortionMetaUpdate(syncedCamera);
        else if (syncedCamera == mFrameMaster) DistortionMetaUpdate(kDistAllCameras);
    }
    if (groupFrame && mSyncMode == kSyncStreaming) MasterSlaveSynchronousUpdate();
    if (mSyncMode == kSyncOff) WaitingFollowersStart();
    if (mSyncMode == kSyncStreaming) {
        // The owner is searched for again because the loop above stops only at a frame start,
        // whereas FrameBook is also told of source done and frame done. GroupFrameDone runs only
        // when FrameBook answers true.
        int owner = -1;
        for (uint32_t i = 0; sem && owner < 0 && i < mCount; ++i) {
            const CImageCaptureCoreRidez* m = mMembers[i];
            if (m && (m->Signal(sigRVSync) == sem || m->Signal(sigSourceDone) == sem || m->Signal(sigFrameDone) == sem))
                owner = static_cast<int>(i);
        }
        if (owner >= 0 && FrameBook(static_cast<uint32_t>(owner), sem)) GroupFrameDone();
    } else if (switchAtSourceDone && mNextFrameMaster != mFrameMaster) {
        MasterSwitch();
    }
    return r;
}

// The members go first: they use the interfaces until they are gone.
CImageCaptureRidezMultiSyncCams::~CImageCaptureRidezMultiSyncCams() {
    // The machine goes before the members because its handlers hold a pointer to this object and
    // reach the sensors through them.
    if (mMaster && CFSM::instance == mRegistry) CFSM::instance->Delete(mMaster);
    mMaster = nullptr;
    // The base destructor makes this call too, but it runs after this body, when the interfaces
    // would already be gone.
    MembersDelete();
    delete[] mHandOver;
    AeCacheDelete(mAeCache);
    InterfacesDelete();
}

int64_t CImageCaptureRidezMultiSyncCams::ChannelOfCamera(uint32_t camera) const {
    // The cameras of a group are not on consecutive channels: base 0 gives 0, 1, 4 and 5, and with
    // base 2 camera 1 is on channel 3. An index above 3 gives -1.
    static constexpr int64_t kOffset[4] = {0, 1, 4, 5};
    return camera < 4 ? static_cast<int64_t>(mBase) + kOffset[camera] : -1;
}

void CImageCaptureRidezMultiSyncCams::InstallDevices(bool) {
    for (uint32_t i = 0; i < mCount; ++i) {
        const int64_t ch = ChannelOfCamera(i);
        // The interfaces are made before the member so that they can be attached to it below. The
        // row may be null, in which case the member is still created, under a name built from its
        // index.
        const sConnectivity* c = InterfacesInstall(i);
        cameraInterface& ci = mInterfaces[i];
        char n[kObjectNameBytes];
        const char* name = c && c->name[0] ? c->name : NameAppend(n, "IC", static_cast<int>(i));
        auto* m = new CImageCaptureCoreRidez(name, this, kMemberPriority, static_cast<unsigned long>(ch < 0 ? 0 : ch),
                                             this, false);
        mMembers[i] = m;
        CameraInterfaceSelect(m, &ci);
        // Keeps the member's index in step with the interface that InterfacesInstall selected from
        // the same row.
        if (c && c->sif != -1) m->SifIndexSet(c->sif);
    }
}

// The members' sensors are discovered on the wrapper's task, before Run
// returns: the bus transfers of a probe behind the bridge chip need more
// stack than the creator's task may have.
void CImageCaptureRidezMultiSyncCams::SetupExecute() {
    for (uint32_t i = 0; i < mCount; ++i) {
        if (!mMembers[i]) continue;
        mMembers[i]->SensorDiscover();
        // Has to follow the discovery: the choice of receiver depends on the sensor found, and
        // without a sensor the call returns without doing anything.
        CsiReceiverForSensor(i);
    }
}
