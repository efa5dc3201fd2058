// Raw replay on the capture filter: command 193 stages a request for the
// replay machine ("<name>FSMReplay": idle, replaying, replaying with one
// pending), whose request action takes it; the recorded metadata and raw
// files are read from the host through the back channel into shared
// memory, held across repetitions, and the metadata is brought to this
// firmware's layout before use. A file that cannot be read ends the replay
// (`ReplayStop`) with its line; the list is never played on stale bytes.
#include <stdio.h>
#include <string.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/frame/capture/host_metadata_upgrade.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/statemachine/fsm.h"

namespace {

using namespace capture_payload;
using namespace cic;
using Rc = CReplayControl;

constexpr uint32_t kTagMeta = 0x52504D, kTagRaw = 0x525052;
constexpr uint32_t kBootArgReplay = 16, kBootArgEarlyFormat = 1u << 2;
// The capture section's fields a replay reads (beside host_metadata.h's).
constexpr size_t kLineBytesAt = 94, kCompressedAt = 660, kSecondDmaAt = 757;

constexpr sCFSMElem T(int event, int to, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, nullptr, to, nullptr, action);
}

void NameFrom(char* dst, const char* name) {
    dst[0] = 0;
    if (!name) return;
    size_t n = 0;
    while (n + 1 < Rc::kNameBytes && name[n]) ++n;
    memcpy(dst, name, n);
    dst[n] = 0;
}

}  // namespace

// The replay machine: a request taken at once when idle, kept for the end
// of the pass while one runs, refused with a third (command 193 says so).
const sCFSMElem CImageCaptureCore::kReplayTable[] = {
    ruzFsmHeader("ReplayFSM"),
    ruzFsmState(Rc::kIdle, "idle"),
    T(Rc::evRequest, Rc::kReplaying, &CImageCaptureCore::ReplayRequestAction),
    ruzFsmState(Rc::kReplaying, "replaying"),
    T(Rc::evPassDone, Rc::kIdle),
    T(Rc::evRequest, Rc::kPending),
    T(Rc::evStop, Rc::kIdle),
    ruzFsmState(Rc::kPending, "replaying, one pending"),
    T(Rc::evPassDone, Rc::kReplaying, &CImageCaptureCore::ReplayRequestAction),
    T(Rc::evStop, Rc::kIdle),
    ruzFsmEnd(),
};

int CImageCaptureCore::ReplayRequestAction(void* self) {
    static_cast<CImageCaptureCore*>(self)->FSMProcessReplayCmd();
    return 0;
}

int CImageCaptureCore::CmdReplayRows(unsigned long opcode, uint8_t* p, bool* served) {
    *served = true;
    switch (opcode) {
        case kCmdReplay: return CmdReplay(p);
        case kCmdReplayPixelFormatGet: {
            const auto a = Take<sReplayPixelFormatGet>(p);
            Reply(a.pixelFormat, mReplayFormat.pixelFormat);
            Reply(a.packType, mReplayFormat.packType);
            Reply(a.compressed, mReplayFormat.compressed);
            Reply(a.compandType, 0);  // no companding on this generation's replay
        }
            return 0;
        default: *served = false; return 0;
    }
}

int CImageCaptureCore::CmdReplay(const uint8_t* p) {
    sReplayRequest r = {};
    const auto a = Take<sReplay>(p);
    NameFrom(r.name1, a.name1);
    NameFrom(r.name2, a.name2);
    NameFrom(r.name3, a.name3);
    r.frameCount = a.frameCount;
    r.loop = a.loop;
    r.repeatCount = a.repeatCount;
    r.inputKind = a.inputKind;
    r.hostRaw = static_cast<CBuffer*>(a.hostRaw);
    r.hostMeta = static_cast<CBuffer*>(a.hostMeta);
    r.stopFirst = mStreamingStarted && !r.loop;
    return ReplayRequestStage(r);
}

int CImageCaptureCore::ReplayRequestStage(const sReplayRequest& r) {
    if (!mReplay) mReplay = new CReplayControl;
    const int state = mSide.State(CCaptureSideMachines::eReplay);
    if (const char* why = mReplay->RequestRefusal(state)) {
        CLogger::Print("%s: %s\n", Name(), why);
        return -1;
    }
    mReplay->Stage(r);
    CLogger::Print("%s: replay request [%s, %s, frames %llu, loop %u, repeat %llu, kind %u]\n", Name(), r.name1,
                   r.name3, static_cast<unsigned long long>(r.frameCount), r.loop,
                   static_cast<unsigned long long>(r.repeatCount), r.inputKind);
    if (state < 0) {  // a rig without a machine registry takes it at once
        FSMProcessReplayCmd();
        return 0;
    }
    return mSide.Post(CCaptureSideMachines::eReplay, Rc::evRequest);
}

void CImageCaptureCore::FSMProcessReplayCmd() {
    if (!mReplay || !mReplay->Begin()) {
        CLogger::Print("%s: replay request without frames or host buffers refused\n", Name());
        ReplayStop();
        return;
    }
    mDebugControl = 0;
    mReplayFormat = {};
    // Read the recording's format now when the host asks for it before the
    // stream (its sensor-interface format follows the recording).
    if (!mStreamingStarted && (CSystemConfigurator::BootArgGet(kBootArgReplay) & kBootArgEarlyFormat)) {
        if (!ReplayFrameFilesRead(false)) return;
    }
    mReplayFramesRead = 0;
    if (!mStreamingStarted) ReplayDevicesToDummy();
}

// The image sensor, AF device and strobe on the dummy bus: a replay
// touches no real device.
void CImageCaptureCore::ReplayDevicesToDummy() {
    if (mReplayOnDummy || !CSystemConfigurator::instance) return;
    CSMBusController* dummy = CSystemConfigurator::instance->DummyInstanceGet();
    if (!dummy) return;
    mSmb = dummy;
    mReplayOnDummy = true;
}

// The current frame's files (a repetition reads none): metadata upgraded
// to this layout, raw bytes held. False, with the replay ended, when a
// file cannot be read.
bool CImageCaptureCore::ReplayFrameFilesRead(bool raw) {
    if (!mReplay || mReplay->Repetition()) return true;
    const sReplayRequest& r = mReplay->Current();
    if (r.inputKind == Rc::kKindHostBuffers) return true;  // the host's buffers hold the frame
    if (!ReplayFileRead(Rc::kFileMeta, &mReplayMeta, kTagMeta)) return false;
    ReplayMetaUpgrade();
    if (!raw) return true;
    if (!ReplayFileRead(Rc::kFileRaw, &mReplayRaw, kTagRaw)) return false;
    // The forced split's second readout lies in a file of its own.
    return !mSifrEnabled || !ReplaySplitForced() || ReplayFileRead(Rc::kFileSifr, &mReplaySifr, kTagRaw);
}

bool CImageCaptureCore::ReplayFileRead(int file, sReplayFile* f, uint32_t tag) {
    char name[Rc::kNameBytes];
    CRPCClient* rpc = CRPCClient::instance;
    CSharedMemory* shared = CSharedMemory::instance;
    name[0] = 0;
    if (!mReplay || !mReplay->FileName(static_cast<Rc::eFile>(file), name) || !rpc || !shared)
        return ReplayReadFailed(name, f);
    sRPCFileBlock info = {};
    const size_t length = strnlen(name, sizeof info.name - 1);
    memcpy(info.name, name, length);
    info.nameLength = static_cast<uint32_t>(length);
    if (rpc->FileInfo(&info) != 0 || !info.word196 || info.word196 > kReplayFileMostBytes)
        return ReplayReadFailed(name, f);
    if (f->room < info.word196) {
        if (f->data) shared->Free(f->data);
        f->data = static_cast<uint8_t*>(shared->Malloc(info.word196, tag, this, nullptr, 0, __FILE_NAME__, __LINE__));
        f->room = f->data ? info.word196 : 0;
        if (!f->data) return ReplayReadFailed(name, f);
    }
    f->bytes = 0;
    if (rpc->FileRead(name, static_cast<uint32_t>(length), f->data, info.word196, 0) != 0)
        return ReplayReadFailed(name, f);
    f->bytes = info.word196;
    ++mReplayFilesRead;
    CLogger::Print("%s: replay read %s (%llu bytes)\n", Name(), name, static_cast<unsigned long long>(f->bytes));
    return true;
}

bool CImageCaptureCore::ReplayReadFailed(const char* name, const sReplayFile* f) {
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s: Read %s (%p size %zu) failed!\n", Name(), name, static_cast<const void*>(f->data),
                       static_cast<size_t>(f->room));
    ReplayStop();
    return false;
}

// A record of another format is laid out as this filter's table has it
// and upgraded; the recording's format then names the replay's.
void CImageCaptureCore::ReplayMetaUpgrade() {
    sReplayFile& m = mReplayMeta;
    hostmeta::sRecordView v{m.data, static_cast<size_t>(m.bytes)};
    const uint16_t format = v.Format();
    mReplayUpgradeSteps = 0;
    if (format != hostmeta::kFormat) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("Metadata version not matching, input(%d), current(%d).\n", format, hostmeta::kFormat);
        mReplayUpgradeSteps = hostmeta::HostMetadataUpdate(v);
        ReplayMetaRelayout();
        v = {m.data, static_cast<size_t>(m.bytes)};
    }
    mReplayFormat.pixelFormat = v.Get16(hostmeta::kSectionCapture, hostmeta::kCapPixelFormatAt);
    mReplayFormat.packType = v.Get16(hostmeta::kSectionCapture, hostmeta::kCapPackAt);
    const uint8_t* compressed = v.Field(hostmeta::kSectionCapture, kCompressedAt, 1);
    mReplayFormat.compressed = compressed && *compressed;
    const uint8_t* second = v.Field(hostmeta::kSectionCapture, kSecondDmaAt, 1);
    mReplayFormat.dmaParam = format >= hostmeta::kFormatSecondDma && second ? *second : 0;
    mReplayFormat.width = v.Get16(hostmeta::kSectionCapture, hostmeta::kCapWidthAt);
    mReplayFormat.height = v.Get16(hostmeta::kSectionCapture, hostmeta::kCapHeightAt);
    mReplayFormat.lineBytes = v.Get16(hostmeta::kSectionCapture, kLineBytesAt);
    CLogger::Print("%s: replay metadata format 0x%04x, upgrade steps 0x%x, raw %u lines of %u bytes\n", Name(), format,
                   mReplayUpgradeSteps, mReplayFormat.height, mReplayFormat.lineBytes);
}

// The recorded sections moved to this filter's places, in a block large
// enough for them; a block the heap cannot give keeps the record as it is.
void CImageCaptureCore::ReplayMetaRelayout() {
    sReplayFile& m = mReplayMeta;
    CSharedMemory* shared = CSharedMemory::instance;
    const uint64_t room = (m.bytes > mHostMetaSize ? m.bytes : mHostMetaSize);
    if (!shared || !m.data || room > kReplayFileMostBytes) return;
    auto* laid = static_cast<uint8_t*>(shared->Malloc(room, kTagMeta, this, nullptr, 0, __FILE_NAME__, __LINE__));
    auto* scratch = static_cast<uint8_t*>(shared->Malloc(m.bytes, kTagMeta, this, nullptr, 0, __FILE_NAME__, __LINE__));
    if (laid && scratch) {
        memcpy(laid, m.data, m.bytes);
        const uint32_t total = hostmeta::OffsetAdjust(laid, m.bytes, room, mSections, scratch);
        if (total) {
            shared->Free(m.data);
            m.data = laid, m.room = room, m.bytes = total;
            laid = nullptr;
        }
    }
    if (laid) shared->Free(laid);
    if (scratch) shared->Free(scratch);
}

void CImageCaptureCore::ReplayFilesFree() {
    CSharedMemory* shared = CSharedMemory::instance;
    for (sReplayFile* f : {&mReplayMeta, &mReplayRaw, &mReplaySifr}) {
        if (f->data && shared) shared->Free(f->data);
        *f = {};
    }
}

// Each replayed frame: the watchdog stopped; with its flag the frame's
// host record held in place of the last one and the watchdog armed again.
void CImageCaptureCore::ReplayWatchdogRearm() {
    constexpr uint32_t kReplayWatchdogMs = 200;
    TimerStop(&mReplayWatchdog);
    if (!mReplay || !mReplay->watchdogOn) return;
    ReplayHeldReturn();
    if (mHostMetaBuf) {
        mHostMetaBuf->Retain(false, false);
        mReplayHeld = mHostMetaBuf;
    }
    if (!mReplayWatchdog.call) TimerAcquire(&mReplayWatchdog);
    TimerStart(&mReplayWatchdog, kReplayWatchdogMs, mSig[sigPoolReturn], false);
}

void CImageCaptureCore::ReplayHeldReturn() {
    if (!mReplayHeld) return;
    mReplayHeld->Release(false, false);
    mReplayHeld = nullptr;
}

// The raw input reads the replay's files: it stops before they are freed.
int CImageCaptureCore::ReplayStop() {
    if (mSifDmaIn) mSifDmaIn->Enable(false);
    ReplayHeldReturn();
    TimerReturn(&mReplayWatchdog);
    ReplayFilesFree();
    if (mReplay) mReplay->End();
    if (mSide.State(CCaptureSideMachines::eReplay) < 0) return 0;
    return mSide.Post(CCaptureSideMachines::eReplay, Rc::evStop) == 0 ? 0 : -1;
}

// One replayed frame: its list position taken, its files read unless it
// repeats the last, its raw lines bounded by the file and the buffer.
CReplayControl::sStep CImageCaptureCore::ReplayFrameTake(uint8_t* dst, uint64_t stride, uint64_t bytes) {
    if (!mReplay) return {0, true, true};
    Rc::sStep step = mReplay->Position();
    if (!ReplayFrameFilesRead(true)) return {step.frame, step.repetition, true};
    const bool split = mSifrEnabled && ReplaySplitForced();
    const uint32_t height = split ? mReplayFormat.height / 2u : mReplayFormat.height;
    const uint64_t lines = CReplayControl::LinesCopy(dst, stride, bytes, mReplayRaw.data, mReplayRaw.bytes, height,
                                                     mReplayFormat.lineBytes);
    if (lines < height)
        CLogger::Print("%s: replay frame %llu: %llu of %u recorded lines fit\n", Name(),
                       static_cast<unsigned long long>(step.frame), static_cast<unsigned long long>(lines), height);
    if (split) ReplaySplitLinesCopy(height);
    ++mReplayFramesRead;
    CLogger::Print("%s: replay frame %llu%s\n", Name(), static_cast<unsigned long long>(step.frame),
                   step.repetition ? " (repeated)" : "");
    step.passDone = mReplay->Next();
    // The machine hears of the pass's end when its last frame ended (a
    // request waiting for it must not start under a frame in flight);
    // without a stream no frame end comes, so it hears now.
    if (step.passDone && ReplayActive()) mReplayPassEnded = true;
    else if (step.passDone) mSide.Post(CCaptureSideMachines::eReplay, Rc::evPassDone);
    return step;
}

uint32_t CImageCaptureCore::ReplayRecordedWord(size_t at) const {
    const hostmeta::sRecordView v{mReplayMeta.data, static_cast<size_t>(mReplayMeta.bytes)};
    return mReplayMeta.data ? v.Get32(hostmeta::kSectionCapture, at) : 0;
}

// Command 196 in the replay modes: the list from its start, the first
// frame at once (later ones follow each frame's end).
int CImageCaptureCore::ReplayStart() {
    if (!ReplayActive()) return 0;
    mTSifTimeCode = 0;
    mReplay->Rewind();
    mReplayPassEnded = false;
    CLogger::Print("%s: replay starts: %llu frame(s), repeat %llu%s\n", Name(),
                   static_cast<unsigned long long>(mReplay->Current().frameCount),
                   static_cast<unsigned long long>(mReplay->Current().repeatCount),
                   mReplay->Current().loop ? ", looping" : "");
    mFrameCount.store(-1);
    mRVSyncProcessed = -1;
    // A capture not started (or stopped) has no frame interrupts yet: the
    // first frame waits for its start.
    const uint32_t state = mFrameState.load();
    if (state == 0 || state == kFrameStopped) {
        mReplayStartDeferred = true;
        CLogger::Print("%s: replay waits for the capture start\n", Name());
        return 0;
    }
    mReplayStartDeferred = false;
    if (!mCurrentMeta) MetaBufferGet();
    ReplayFrameGo();
    return 0;
}

// The capture start of a replay's stream: a first frame that waited goes.
void CImageCaptureCore::ReplayStartDeferredGo() {
    if (!mReplayStartDeferred) return;
    mReplayStartDeferred = false;
    if (ReplayActive()) ReplayFrameGo();
}

// One replayed frame prepared and started as a frame of memory: its raw
// input laid by the raw buffer's request, its go the generation's trigger.
void CImageCaptureCore::ReplayFrameGo() {
    if (!ReplayActive() || mFrameState.load() == kFrameStopRequested) return;
    mReplay->sifDmaEnable = mReplaySifDma;
    NewFramePrepare();
    if (mCurrentMeta) mCurrentMeta->streamingMode = mStreamingMode;
    DmaGo(false);
}

// The recorded lines into the raw buffer held for the frame (unless the
// interface's DMA is to write them), the memory input set up for them.
void CImageCaptureCore::ReplayFrameRawInputSetup(uint64_t stride) {
    if (!ReplayActive()) return;
    // A replayed frame is no split frame (one readout, one input go) but
    // in the forced split: the recording's second readout is its own file.
    if (ReplaySplitForced()) {
        mSifrEnabled = 1;
        if (mReplay->Current().inputKind == Rc::kKindHostBuffers && mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: SIFR raw input is not available\n", Name());
    } else if (!SifrSplitFrame()) {
        mSifrEnabled = 0;
        if (mCurrentMeta) mCurrentMeta->sifrSplit = 0;
    }
    uint8_t* dst = nullptr;
    uint64_t bytes = 0;
    if (mRawBuffer && !mReplay->sifDmaEnable) {
        dst = static_cast<uint8_t*>(mRawBuffer->BlockAddress(0));
        bytes = mRawBuffer->BlockSize(0);
    }
    ReplayFrameTake(dst, stride, bytes);
    if (!mReplay->Active()) return;          // a file that could not be read ended it
    if (dst) mRawBuffer->PayloadSet(bytes);  // the recording's frame laid into it
    mFrameCount.fetch_add(1);
    mTSifTimeCode = mTSifTimeCode + mFrameTicks;
    ReplayWatchdogRearm();
    ReplayRecordConvert(mCurrentMeta);
    ReplayModeWordTake(mCurrentMeta);
    ReplayInputDmaSetup();
}

// A replayed frame's end, after it was handed on: the next frame while
// the list lasts; after a single pass's last frame the replay is over and
// the machine told, which begins a request that waited for it.
void CImageCaptureCore::ReplayFrameEnded() {
    if (!mReplay || mFrameState.load() == kFrameStopRequested) return;
    if (mReplayPassEnded) {
        mReplayPassEnded = false;
        CLogger::Print("%s: replay pass done after %u frame(s)\n", Name(), mReplayFramesRead);
        mReplay->End();
        mSide.Post(CCaptureSideMachines::eReplay, Rc::evPassDone);
        if (!ReplayActive()) RawBuffersDrop();  // no request waited: the last frame's buffers go on
    }
    ReplayFrameGo();
}

void CImageCaptureCore::ReplayInputDmaSetup() {
    if (!mReplay || !mReplay->Active() || !mSifDmaIn) return;
    const sReplayFile& raw = mReplayRaw;
    const uint32_t shift = mSifrEnabled ? 1 : 0;
    const int32_t format = RawDmaFormatOf(mReplayFormat.pixelFormat);
    mSifDmaIn->Config(mReplayFormat.width, mReplayFormat.height >> shift, static_cast<uint32_t>(format),
                      mReplayFormat.packType, mReplayFormat.dmaParam);
    mSifDmaIn->DMAConfig(reinterpret_cast<uintptr_t>(raw.data), static_cast<uint16_t>(mReplayFormat.lineBytes), 0, 0);
    mSifDmaIn->PixelScaleOffsetConfig(0, 0, false);
    // A split frame's second half: bank 1 reads the second half of the
    // recorded lines, started once the first half was read.
    if (mSifrEnabled) {
        const uint64_t half = uint64_t{mReplayFormat.height / 2u} * mReplayFormat.lineBytes;
        mSifDmaIn->RegisterBankSelect(1);
        mSifDmaIn->Config(mReplayFormat.width, mReplayFormat.height >> 1, static_cast<uint32_t>(format),
                          mReplayFormat.packType, mReplayFormat.dmaParam);
        const uintptr_t second = ReplaySplitForced() && mReplaySifr.data
                                     ? reinterpret_cast<uintptr_t>(mReplaySifr.data)
                                     : reinterpret_cast<uintptr_t>(raw.data) + (half < raw.bytes ? half : 0);
        mSifDmaIn->DMAConfig(second, static_cast<uint16_t>(mReplayFormat.lineBytes), 0, 0);
        mSifDmaIn->PixelScaleOffsetConfig(0, 0, false);
        mSifDmaIn->RegisterBankSelect(0);
    }
    mReplay->InputDmaIndexTake(mChannel);
}

// Unless the interface's DMA writes the frame, the capture's mode word and
// the frame record's take the recording's raw format: the frame's bytes
// are the recording's, laid as it recorded them.
void CImageCaptureCore::ReplayModeWordTake(sMetaData* m) {
    if (!mReplay || !mReplayMeta.data || mReplay->sifDmaEnable) return;
    // A recording without its capture section names no format: the
    // channel's stays.
    if (!hostmeta::sRecordView{mReplayMeta.data, static_cast<size_t>(mReplayMeta.bytes)}.Has(hostmeta::kSectionCapture))
        return;
    mRawFormatCode = mReplayFormat.pixelFormat & 0xFF;
    mPackType = mReplayFormat.packType & 0xF;
    mCompressed = mReplayFormat.compressed != 0;
    mDmaParam = mReplayFormat.dmaParam & 0xF;
    if (!m) return;
    m->pixelFormat = static_cast<uint8_t>(mRawFormatCode);
    m->pixelPacking = static_cast<uint8_t>(mPackType);
}

// The forced split's second readout into the buffer that takes it, as
// far as the file and the buffer hold its lines (a repetition's bytes are
// still held).
void CImageCaptureCore::ReplaySplitLinesCopy(uint64_t lines) {
    CBuffer* b = mReplay && !mReplay->sifDmaEnable ? ReplaySplitBuffer() : nullptr;
    if (!b || !mReplaySifr.data) return;
    const uint64_t copied =
        CReplayControl::LinesCopy(static_cast<uint8_t*>(b->BlockAddress(0)), b->BlockStride(0), b->BlockSize(0),
                                  mReplaySifr.data, mReplaySifr.bytes, lines, mReplayFormat.lineBytes);
    CLogger::Print("%s: replay second readout: %llu of %llu lines\n", Name(), static_cast<unsigned long long>(copied),
                   static_cast<unsigned long long>(lines));
}
