// Algorithm control's command facades and the handlers built so far. Each
// facade packs the channel head (channel, flag byte) and its arguments into
// a command for the filter's task and waits; queries copy their answer out
// of the record afterwards. Every other opcode reaches the dispatcher
// (algo_fsm.cpp), which logs an opcode no handler took.
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/parammaths/gdc_params.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

constexpr uint32_t kOpPropertyWrite = 1, kOpMsMbnrConfigGet = 43, kOpYuvReplayEnable = 101,
                   kOpMaxInputTileLinesGet = 102, kOpMsControlEnable = 191, kOpSetMetaDataRequired = 204,
                   kOpStatEnable = 172, kOpReset = 217, kOpWaitOutputChange = 205;
constexpr size_t kMbnrAnswerAt = kChannelHead + 12;

// The channel head and up to four 32-bit arguments.
struct sPacked {
    // Sized for the head, 16 bytes of arguments and the MBNR answer. A facade has to stay within
    // that, as the appenders rely on it; the zero fill means an answer area goes out blank.
    uint8_t bytes[kChannelHead + 16 + sizeof(sMsMbnrMConfigInfo)] = {};
    size_t length = kChannelHead;
    sPacked(uint64_t channel, uint8_t flag = 1) {
        memcpy(bytes, &channel, 8);
        bytes[8] = flag;
    }
    sPacked& u32(uint32_t v) {
        memcpy(bytes + length, &v, 4);
        length += 4;
        return *this;
    }
    sPacked& u8(uint8_t v) {
        bytes[length++] = v;
        return *this;
    }
};

// A word that does not lie wholly inside the payload reads as 0, so a caller for whom 0 is a valid
// value has to check the length itself. memcpy is used because arguments may be unaligned: the
// metadata kind and use case, 5 bytes apart, cannot both be aligned.
uint32_t Arg32(const uint8_t* p, unsigned long length, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= length) memcpy(&v, p + at, 4);
    return v;
}

// The controller's command watchdog (2 s) less a margin: a facade that
// waited without limit on a deferred command that never completes would
// hold the controller past it.
constexpr int64_t kFacadeWaitUs = 1800000;
int FacadeTimeout() {
    // A unit of 0 counts as 1 microsecond, which avoids a division by zero; a unit of 1000 gives a
    // timeout of 1800.
    const uint32_t unit = kRuzBuild.timeoutUnitUs ? kRuzBuild.timeoutUnitUs : 1;
    return static_cast<int>(kFacadeWaitUs / unit);
}

}  // namespace

// Handlers answer inside the command's own payload, so the payload has to be long enough to hold
// the answer at answerAt. It is copied out only on result 0; on failure the caller's buffer keeps
// what it held, which is why MaxInputTileLinesGet presets lines to 0.
int CAlgoControl::Request(uint32_t opcode, const void* payload, size_t length, void* answer, size_t answerAt,
                          size_t answerLength) {
    sCIOObjectCmd record{};
    if (!record.msg.SetCmd(0, static_cast<int32_t>(opcode), length, payload)) return -1;
    const int result = Cmd(&record, FacadeTimeout());
    if (result == 0 && answer) memcpy(answer, record.msg.CmdPayload() + answerAt, answerLength);
    return result;
}

int CAlgoControl::Reset(uint64_t channel) {
    const sPacked p(channel);
    return Request(kOpReset, p.bytes, p.length);
}

int CAlgoControl::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
    sPacked p(channel);
    p.u32(property).u32(value);
    return Request(kOpPropertyWrite, p.bytes, p.length);
}

int CAlgoControl::YUVReplayEnable(uint64_t channel, bool on) {
    sPacked p(channel, on);
    p.u8(on);
    return Request(kOpYuvReplayEnable, p.bytes, p.length);
}

// This payload is the bare mask with no channel head, so CmdOwn has to take the opcode before it
// looks for a channel.
int CAlgoControl::MSControlEnable(uint32_t mask) { return Request(kOpMsControlEnable, &mask, sizeof mask); }

int CAlgoControl::StatEnable(uint64_t channel, uint8_t unit, bool on) {
    sPacked p(channel);
    p.u8(unit).u8(on);
    return Request(kOpStatEnable, p.bytes, p.length);
}

int CAlgoControl::SetMetaDataRequired(uint64_t channel, uint32_t kind, bool required, uint32_t useCase) {
    sPacked p(channel, 0);
    p.u32(kind).u8(required).u32(useCase);
    return Request(kOpSetMetaDataRequired, p.bytes, p.length);
}

int CAlgoControl::MsMBNRMConfigGet(uint64_t channel, uint32_t a, uint32_t b, uint32_t c, sMsMbnrMConfigInfo* info) {
    sPacked p(channel);
    p.u32(a).u32(b).u32(c);
    // Lengthens the payload by the room the handler writes its answer into; without it the
    // handler's length check fails and no levels are computed.
    p.length += sizeof *info;
    return Request(kOpMsMbnrConfigGet, p.bytes, p.length, info, kMbnrAnswerAt, info ? sizeof *info : 0);
}

uint32_t CAlgoControl::MaxInputTileLinesGet(uint64_t channel, uint32_t extra) {
    sPacked p(channel);
    p.u32(extra);
    uint32_t lines = 0;
    Request(kOpMaxInputTileLinesGet, p.bytes, p.length, &lines, kChannelHead, sizeof lines);
    return lines;
}

// The handlers built here; false for an opcode the dispatcher takes.
bool CAlgoControl::CmdOwn(uint32_t opcode, unsigned long length, uint8_t* p) {
    // A handler in this chain returns true to end the search, so the opcodes further down are
    // reached only when all of them declined.
    if (CmdProperty(opcode, length, p) || CmdLensShading(opcode, length, p)) return true;
    if (CmdStatGeometry(opcode, length, p) || CmdStatSettings(opcode, length, p)) return true;
    if (CmdFaceDetection(opcode, length, p)) return true;
    if (CmdGeneral(opcode, length, p)) return true;
    if (CmdBackEndOutput(opcode, length, p)) return true;
    if (CmdBayer(opcode, length, p)) return true;
    if (CmdNoiseColour(opcode, length, p)) return true;
    if (opcode == kOpMsControlEnable) {
        MsControl(Arg32(p, length, 0));
        return true;
    }
    if (opcode == kOpWaitOutputChange) {
        uint64_t channel = ~0ull;
        if (p && length >= kChannelHead) memcpy(&channel, p, 8);
        sChannelData* c = Ch(channel);
        const unsigned long inFlight = c && c->sentQueue.queue ? c->sentQueue.queue->Count() : 0;
        if (!c)
            CLogger::Print("ALGO ERR: command %u for no channel (%llu)\n", opcode,
                           static_cast<unsigned long long>(channel));
        // With nothing in flight the command completes at once. Otherwise the channel and the
        // number of frames still out are noted and the sender is kept waiting until
        // OutputWaitAcknowledge, which a stop of that channel also triggers.
        if (!inFlight) return true;
        mOutputWaitChannel = static_cast<int64_t>(channel);
        mOutputWaitFrames = inFlight;
        CmdDeferringRequest();
        return true;
    }
    // This list has to match the cases of the switch below: an opcode added only there would be
    // turned away here and go to the dispatcher.
    if (opcode != kOpReset && opcode != kOpYuvReplayEnable && opcode != kOpSetMetaDataRequired &&
        opcode != kOpMsMbnrConfigGet && opcode != kOpMaxInputTileLinesGet && opcode != kOpStatEnable)
        return false;
    uint64_t channel = ~0ull;
    if (p && length >= kChannelHead) memcpy(&channel, p, 8);
    sChannelData* c = Ch(channel);
    if (!c) {
        CLogger::Print("ALGO ERR: command %u for no channel (%llu)\n", opcode,
                       static_cast<unsigned long long>(channel));
        return true;
    }
    switch (opcode) {
        case kOpReset:
            // Resets the descriptor, the properties and the statistics units; block settings such
            // as c->bayer and c->backEnd are left as they are.
            ParamReset(c->m.d, channel);
            PropertyDefaults(c->properties);
            for (sAlgoControlStatUnit& u : c->statUnit) StatUnitDefaults(u);
            break;
        case kOpYuvReplayEnable:
            if (length > kChannelHead) c->yuvReplay = p[kChannelHead] != 0, c->yuvReplayChanged = true;
            break;
        case kOpSetMetaDataRequired: {
            const uint32_t kind = Arg32(p, length, kChannelHead), useCase = Arg32(p, length, kChannelHead + 5);
            // The kind takes 4 bytes, the required byte 1 and the use case 4, hence the 9. The
            // length needs its own check because a cut-off use case would read as 0 and pass.
            if (length < kChannelHead + 9 || useCase > 1) {
                CLogger::Print("ALGO ERR: metadata use case %u of ch %llu\n", useCase,
                               static_cast<unsigned long long>(channel));
                break;
            }
            // The modulo keeps the shift inside 64 bits, so kinds 64 apart share a bit: 65 acts on
            // the bit of kind 1.
            const uint64_t bit = 1ull << (kind % 64);
            c->metaRequired[useCase] =
                p[kChannelHead + 4] ? c->metaRequired[useCase] | bit : c->metaRequired[useCase] & ~bit;
            break;
        }
        case kOpStatEnable: {
            const uint8_t unit = length > kChannelHead ? p[kChannelHead] : 0xFF;
            if (length < kChannelHead + 2 || unit >= kStatUnits) {
                CLogger::Print("ALGO ERR: statistics unit %u of ch %llu\n", unit,
                               static_cast<unsigned long long>(channel));
                break;
            }
            // The unit's header goes with the unit: a unit that measures
            // sends its header along.
            c->statEnabled[unit] = c->statHeaderEnabled[unit] = p[kChannelHead + 1] != 0;
            break;
        }
        case kOpMsMbnrConfigGet:
            // The levels of the size asked (the widest the pipeline takes).
            if (length >= kMbnrAnswerAt + sizeof(sMsMbnrMConfigInfo)) {
                sMsMbnrMConfigInfo info;
                algoctl::ComputeMsMbnrMConfig(Arg32(p, length, kChannelHead), Arg32(p, length, kChannelHead + 4),
                                              &info);
                memcpy(p + kMbnrAnswerAt, &info, sizeof info);
            }
            break;
        case kOpMaxInputTileLinesGet: {
            // The argument is read before the answer overwrites it in the same four bytes.
            const uint32_t lines = MaxInputTileLines(*c, channel, Arg32(p, length, kChannelHead));
            c->backEnd.maxInputTileLines = lines;
            if (length >= kChannelHead + 4) memcpy(p + kChannelHead, &lines, 4);
            break;
        }
        default: break;
    }
    return true;
}

// The pipeline's tallest image, narrowed to the lines a distortion tile
// reads when the channel's correction runs on the back end's tiles alone.
uint32_t CAlgoControl::MaxInputTileLines(sChannelData& c, uint64_t channel, uint32_t extra) {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!sc) return 0;
    uint32_t lines = sc->MaxPipelineHeightGet();
    AlgoMisc* misc = AlgoMisc::mpInstance;
    sGdcCfg cfg{};
    // Without the helper or a distortion configuration the full pipeline height stands, and so it
    // does below when tileGdc[2], tileGdc[3] or clrEnable is set.
    if (!misc || !GetGDCConfig(channel, &cfg, false)) return lines;
    const sBackEndOutputState& b = c.backEnd;
    if (b.tileGdc[2] || b.tileGdc[3] || c.m.d.clrEnable) return lines;
    // Rounds the sum up to a multiple of 8: an extra of 10 and 1083 tile lines make 1093, plus 7
    // is 1100, and clearing the low three bits leaves 1096.
    return (extra + misc->CalcMaxInputTileLines(sc->MaxPipelineWidthGet(), lines, &cfg) + 7) & ~7u;
}

// Rebuilds the group from scratch: the sync marks and the member count are cleared first, then bit
// i of the mask makes channel i a member. With four channels a mask of 0x5 takes channels 0 and 2,
// so mMsMembers is 2. Frames already queued are only warned about and stay in their queues.
void CAlgoControl::MsControl(uint32_t mask) {
    mMsEnable = mask != 0;
    mMsMask = mask;
    mMsMembers = 0;
    mLastSynced[0] = mLastSynced[1] = kNoSyncChannel;
    mStillDone = 0;
    for (uint32_t i = 0; i < mChannels; ++i) {
        sChannelData& c = mCh[i];
        c.msMember = (mask >> i & 1) != 0;
        mMsMembers += c.msMember;
        if (c.preview->Count())
            CLogger::Print("WRN: there are frames pending in the preview input queue, ch=%ld\n", static_cast<long>(i));
        if (c.still->Count())
            CLogger::Print("WRN: there are frames pending in the still input queue,ch=%ld\n", static_cast<long>(i));
    }
}
