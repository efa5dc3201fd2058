// The time-of-flight channel's frames and sequences from the host
// (commands 204-207): one sequencer for the system's one time-of-flight
// sensor, made on the first command of the filter that drives it, in
// static storage (its pools are fixed; nothing comes from the heap).
#include <new>

#include "camera/capture/capture_core.h"
#include "camera/capture/capture_payload.h"
#include "camera/capture/tof_sequence.h"
#include "camera/capture/tof_vbd_loop.h"
#include "camera/device/power_supply.h"
#include "camera/device/image_sensor.h"
#include "framework/log/logger.h"

namespace {

using namespace capture_payload;

// The facades' pointers and words, from the arguments.
constexpr size_t kFirstPtrAt = 0, kSecondPtrAt = 8, kThirdPtrAt = 16, kFourthPtrAt = 24, kFrameNumberAt = 16,
                 kOffsetNumberAt = 32, kOffsetFlagsAt = 36;

class CTofHost : public CTofFrameSequencer::IHost {
public:
    explicit CTofHost(CImageCaptureCore* core) : mCore(core) {}
    bool TofSensorAttached() override { return mCore->TofSensorPresent(); }
    bool TofSensorStreaming() override { return mCore->StreamingStarted(); }
    uint32_t TofRequestedRateQ8() override { return mCore->FrameRateQ8(); }
    // The sensor's programming from the sequences is not built: the
    // sequences are kept for it.
    uint32_t TofConfigureHW() override { return 0; }
    int TofLogLevel() override { return mCore->DebugLevel(); }
    CImageCaptureCore* mCore;
};

// The SPAD bias goes to the board's bias supply (its negative output).
class CTofBiasSupply : public CTofVbdCtrlLoop::IBiasSupply {
public:
    void TofBiasWrite(float millivolts) override {
        if (CPowerSupply::instance)
            CPowerSupply::instance->MiscOutputSet(ePowerOutputVneg, millivolts, -1, static_cast<unsigned long>(-1));
    }
};

CTofBiasSupply gBiasSupply;
CTofVbdCtrlLoop gBiasLoop(&gBiasSupply);
uint32_t gTofControlWord = 0;
constexpr uint32_t kPropControl = 0x5D0, kPropBias = 0x5D2, kPropFSync = 0x5D3, kPropFSyncFps = 0x5D4,
                   kPropSequenceTbc = 0x5D9, kPropClosedLoop = 0x5DA;
constexpr double kMicrovolts = -1000000.0;

alignas(CTofFrameSequencer) uint8_t gSequencerStorage[sizeof(CTofFrameSequencer)];
alignas(CTofHost) uint8_t gHostStorage[sizeof(CTofHost)];
CTofFrameSequencer* gSequencer = nullptr;
CTofHost* gHost = nullptr;

CTofFrameSequencer* SequencerFor(CImageCaptureCore* core) {
    if (!gSequencer) {
        gHost = new (gHostStorage) CTofHost(core);
        gSequencer = new (gSequencerStorage) CTofFrameSequencer(*gHost);
    }
    gHost->mCore = core;
    return gSequencer;
}

}  // namespace

bool CImageCaptureCore::TofSensorPresent() const { return mSensor && mSensor->TofSensor(); }

int CImageCaptureCore::CmdTofRows(unsigned long opcode, uint8_t* p) {
    if (!TofSensorPresent()) return 0;
    CTofFrameSequencer* s = SequencerFor(this);
    uint32_t r = 1;
    switch (opcode) {
        case 204:
            r = s->TofPreloadFrame(Arg<const uint8_t*>(p, kFirstPtrAt), Arg<const uint8_t*>(p, kSecondPtrAt), true);
            break;
        case 205:
            r = s->TofFrameSeqAddFrame(Arg<const uint8_t*>(p, kFirstPtrAt), Arg<const uint8_t*>(p, kSecondPtrAt),
                                       Arg<uint32_t>(p, kFrameNumberAt), true);
            break;
        case 206:
            r = s->TofFrameSeqAddOffsetFrame(Arg<const uint8_t*>(p, kFirstPtrAt), Arg<const uint8_t*>(p, kSecondPtrAt),
                                             Arg<const uint8_t*>(p, kThirdPtrAt), Arg<const uint8_t*>(p, kFourthPtrAt),
                                             Arg<uint32_t>(p, kOffsetNumberAt), Arg<uint32_t>(p, kOffsetFlagsAt),
                                             nullptr);
            break;
        case 207: r = s->TofFrameSeqCreateSequence(Arg<const uint8_t*>(p, kFirstPtrAt)); break;
        default: return 0;
    }
    return r == 0 ? 0 : -1;
}

// A stream's stop gives back the frames no sequence took.
void CImageCaptureCore::TofStreamStop() {
    if (gSequencer && gHost && gHost->mCore == this) gSequencer->TofFrameSeqCleanup();
}

// The time-of-flight properties: the control word, the manual SPAD bias
// (microvolts, positive), the sequence's own TBC length, the closed loop.
uint32_t CImageCaptureCore::TofProperty(uint32_t id, uint32_t value, bool write) {
    if (!TofSensorPresent()) return 0;
    switch (id) {
        case kPropControl:
            if (!write) return gTofControlWord;
            if ((gTofControlWord & 1u) && !(value & 1u)) gBiasLoop.StopHvLoop();
            gTofControlWord = value;
            return 0;
        case kPropBias: {
            if (!write) {
                const double uv = static_cast<double>(gBiasLoop.Vspad()) * kMicrovolts;
                return uv <= 0.0 ? 0u : uv >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(uv);
            }
            gTofControlWord |= 1u;
            gBiasLoop.SetVSPAD(static_cast<float>(value / kMicrovolts));
            return 0;
        }
        case kPropFSync: {
            CTofFrameSequencer* q = SequencerFor(this);
            if (!write) return q->TofGetInternalFSync();
            mSensor->SetSyncMode(q->TofSetInternalFSync(value));
            return 0;
        }
        case kPropFSyncFps:
            if (!write) return SequencerFor(this)->TofGetInternalFSyncFPS();
            SequencerFor(this)->TofSetInternalFSyncFPS(value);
            return 0;
        case kPropSequenceTbc:
            if (write) SequencerFor(this)->SetUseFrameSequenceTbc(value != 0);
            return 0;
        case kPropClosedLoop:
            if (!write) return gBiasLoop.GetClosedLoopEnable() ? 1 : 0;
            gBiasLoop.SetClosedLoopEnable(value != 0);
            return 0;
        default: return 0;
    }
}
