#include "encoder/codec/common_controller.h"

#include <string.h>

#include <initializer_list>

#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/ratecontrol/rate_control.h"
#include "framework/log/logger.h"
#include "framework/pools/task_pool.h"

long OrvoTaskId() { return static_cast<long>(reinterpret_cast<uintptr_t>(CTaskPool::instance->GetCurrentTaskID())); }

namespace {

enum eControllerCmd : uint32_t {
    kCmdReset = 1,
    kCmdInit = 2,
    kCmdStartLowRes = 3,
    kCmdStartPipe = 5,
    kCmdStartXcode = 6,
    kCmdStop = 7,
    kCmdLowResDone = 8,
    kCmdPipeDone = 10,
    kCmdXcodeDone = 11,
    kCmdAccumulate = 12,
    kCmdXcodeError = 13,
};

// What a posted stage command carries: the flow controller's record.
struct sStageArgument {
    sCmdInformation* info;
};

}  // namespace

CORVOCommonController::CORVOCommonController(const char* name, CObject* parent, int priority, unsigned long stack,
                                             bool debug)
    : CORVOControllerBase(name, parent, priority, debug, 0, 1) {
    Spawn(stack, 0, nullptr, true);
}

CORVOCommonController::~CORVOCommonController() {
    delete mFrameType;
    delete mRateControl;
}

int CORVOCommonController::Post(uint32_t id, const void* argument, uint32_t bytes, int wait, void* reply) {
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(mMessageCount++, static_cast<int32_t>(id), bytes, argument)) return -1;
    const int r = Cmd(&cmd, wait);
    if (reply && r == 0) memcpy(reply, cmd.msg.body + 4, bytes);
    return r;
}

void CORVOCommonController::ProcessChipReset() {
    Print(" + %s::ProcessChipReset\n", TraceName());
    for (uint32_t bit : {9u, 7u, 8u}) orvo::PulseBits(kBlockReset, 1u << bit);
    Print(" - %s::ProcessChipReset\n", TraceName());
}

int CORVOCommonController::Reset(int wait) {
    Print(" + %s::Reset thread:%ld\n", TraceName(), OrvoTaskId());
    if (wait >= 0) return Post(kCmdReset, nullptr, 0, wait);
    Print("=====reset=====\n");
    ProcessChipReset();
    ProcessPipeReset();
    ProcessTranscodeReset();
    Print(" - %s::Reset\n", TraceName());
    return 0;
}

int CORVOCommonController::Init(uint32_t, sCOrvoInitCmdInternalParams params, int wait, unsigned* status) {
    Print(" + %s::Init thread:%ld\n", TraceName(), OrvoTaskId());
    CORVOControllerHevcInitCmd record{};
    record.videoParams = params.command ? static_cast<uint8_t*>(params.command) + 24 : nullptr;
    record.mcpuController = params.mcpuController;
    if (params.command) memcpy(&record.clientId, static_cast<uint8_t*>(params.command) + 8, 4);
    record.flagA = params.flagA;
    record.flagB = params.flagB;
    record.flagC = params.flagC;
    record.payloadBytes = params.commandBytes > 24 ? params.commandBytes - 24 : 0;
    record.status = 0xEE0001u;
    int r;
    if (wait < 0) {
        Print("=====init=====\n");
        r = ProcessInit(&record);
    } else {
        r = Post(kCmdInit, &record, sizeof record, wait, &record);
    }
    if (status) *status = record.status;
    Print(" - %s::Init:%d\n", TraceName(), r);
    return r;
}

int CORVOCommonController::Stop(int which) {
    Print(" + %s::Stop thread:%ld\n", TraceName(), OrvoTaskId());
    Print(" + %s::ProcessStop thread:%ld\n", TraceName(), OrvoTaskId());
    if (which == 0 || which == 1) orvo::SetBits(kPipeStop, 1);
    else if (which == 2) orvo::SetBits(kPipeStop2, 1);
    return 0;
}

int CORVOCommonController::StartLRME(sCmdInformation* info, int wait) {
    Print(" + %s::StartLRME thread:%ld codec_type %d\n", TraceName(), OrvoTaskId(), info ? int(info->codecType) : -1);
    if (wait >= 0) {
        sStageArgument a{info};
        return Post(kCmdStartLowRes, &a, sizeof a, wait);
    }
    Print("=====start Low Res=====\n");
    ProcessLRMEStart(info);
    Print(" - %s::StartLRME\n", TraceName());
    return 0;
}

int CORVOCommonController::StartPipe(sCmdInformation* info, int wait) {
    Print(" + %s::StartPipe thread:%ld codec_type %d\n", TraceName(), OrvoTaskId(), info ? int(info->codecType) : -1);
    if (wait >= 0) {
        sStageArgument a{info};
        return Post(kCmdStartPipe, &a, sizeof a, wait);
    }
    Print("=====start pipe=====\n");
    const int r = ProcessPipeStart(info);
    Print(" - %s::StartPipe\n", TraceName());
    return r;
}

int CORVOCommonController::StartTranscode(sCmdInformation* info, int wait) {
    Print(" + %s::StartTranscode thread:%ld\n", TraceName(), OrvoTaskId());
    if (wait >= 0) {
        sStageArgument a{info};
        return Post(kCmdStartXcode, &a, sizeof a, wait);
    }
    Print("=====start xcode=====\n");
    ProcessTranscodeStart(info);
    Print(" - %s::StartTranscode\n", TraceName());
    return 0;
}

int CORVOCommonController::LRMEDone(sCmdInformation*, int wait) {
    Print(" + %s::LRMEDone thread:%ld\n", TraceName(), OrvoTaskId());
    if (wait >= 0) return Post(kCmdLowResDone, nullptr, 0, wait);
    Print("=====low res done=====\n");
    ProcessLRMEDone();
    Print(" - %s::LRMEDone\n", TraceName());
    return 0;
}

int CORVOCommonController::PipeDone(sCmdInformation*, int wait) {
    Print(" + %s::PipeDone thread:%ld\n", TraceName(), OrvoTaskId());
    if (wait >= 0) return Post(kCmdPipeDone, nullptr, 0, wait);
    Print("=====pipe done=====\n");
    ProcessPipeDone();
    Print(" - %s::PipeDone\n", TraceName());
    return 0;
}

int CORVOCommonController::TranscodeDone(sCOrvoTranscodeDoneInternal* done, int wait) {
    Print(" + %s::TranscodeDone thread:%ld\n", TraceName(), OrvoTaskId());
    if (wait >= 0) return Post(kCmdXcodeDone, done, sizeof *done, wait);
    Print("=====xcode done=====\n");
    ProcessTranscodeDone(done);
    Print(" - %s::TranscodeDone\n", TraceName());
    return 0;
}

int CORVOCommonController::TranscodeError(int wait) {
    Print(" + %s::TranscodeError thread:%ld\n", TraceName(), OrvoTaskId());
    if (wait >= 0) return Post(kCmdXcodeError, nullptr, 0, wait);
    Print("=====xcode error=====\n");
    CLogger::Print("get transcode error\n");
    Print(" - %s::TranscodeError\n", TraceName());
    return 0;
}

int CORVOCommonController::RateControlAccumulateBits(int wait) {
    Print(" + %s::RateControlAccumulateBits thread:%ld\n", TraceName(), OrvoTaskId());
    if (wait >= 0) return Post(kCmdAccumulate, nullptr, 0, wait);
    Print("=====accutmulate bits=====\n");
    ProcessRateControlAccumulateBits();
    Print(" - %s::RateControlAccumulateBits\n", TraceName());
    return 0;
}

// The frame type stays as the host gave it until the frame-type decision
// is built.
// The decision for a frame the host left to the firmware (type 5): the
// frame's rate-control information from the command's frame information
// and rate-control update data, the decision, and its answers written back
// into the command's frame information. Without a decision (the stream was
// never set up) the type stays as it came.
int CORVOCommonController::GetFrameType(void* frameInfo, void* rcUpdate, unsigned* lowDelay, unsigned short* temporalId,
                                        unsigned short* layerId, unsigned* lastP) {
    using namespace orvo_picmgmt;
    Print(" + CORVOCommonController::getFrameType thread:%ld\n", OrvoTaskId());
    if (lowDelay) *lowDelay = 0;
    if (temporalId) *temporalId = 0;
    if (layerId) *layerId = 0;
    if (lastP) *lastP = 0;
    auto* fi = static_cast<uint8_t*>(frameInfo);
    const auto* rc = static_cast<const uint8_t*>(rcUpdate);
    if (!mFrameType || !fi || !rc) return 0;
    RCFrameInfo info{};
    info.frameNumber = orvoGet32(fi, kFiFrameNumber);
    info.frameType = orvoGet32(fi, kFiFrameType);
    memcpy(&info.timeStamp, fi + kFiTimeStamp, 8);
    info.timeScale = static_cast<int32_t>(orvoGet32(fi, kFiTimeScale));
    info.frameTypeRequest = orvoGet32(rc, kRcFrameTypeRequest);
    info.markNonRefP = rc[kRcMarkNonRefP];
    info.bitRate = orvoGet32(rc, kRcBitRate);
    info.holdQpFlag = rc[kRcHoldQp];
    info.resetRc = rc[kRcResetRc];
    const uint32_t pass = orvoGet32(rc, kRcLookAheadPass);
    info.rcIndex = pass == 1 ? 1 : 0;
    if (mRateControl) {
        const uint32_t mode = mRateControl->getHierarchicalMode();
        if ((mode == HIER_P1 || mode == HIER_B) && rc[kRcRampBitRate]) mFrameType->SetTransitionToPOnly(true);
        mRateControl->updatePTS(&info);
    }
    mFrameType->SelectPass(pass);
    if (mRateControl && info.timeScale) {
        float fps = 0, duration = 0;
        mRateControl->rcIndex = static_cast<uint8_t>(info.rcIndex);
        mRateControl->getFpsAndDuration(&fps, &duration);
        mFrameType->UpdateFpsAndDuration(fps, duration);
    }
    unsigned delay = 0;
    const sFrameTypeAnswer a = mFrameType->FrameType(&info, &delay, mAdaptiveB);
    orvoPut32(fi, kFiFrameType, a.frameType);
    orvoPut32(fi, kFiPoc, info.gopPosition);
    orvoPut32(fi, kFiHierarchicalMode, a.hierarchicalMode);
    if (lowDelay) *lowDelay = delay;
    if (temporalId) *temporalId = a.temporalId;
    if (layerId) *layerId = a.layerId;
    if (lastP) *lastP = a.isLastPInGop;
    if (info.resetRc && mRateControl) mRateControl->Reset(&info);
    Print(" - CORVOCommonController::getFrameType thread:%ld\n", OrvoTaskId());
    return 0;
}

int CORVOCommonController::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* argument) {
    // Both codecs' commands are framed under one name.
    Print(" + CAVCommonController::CmdProcessor id:%d\n", static_cast<int>(id));
    int result = 0;
    auto* stage = length >= sizeof(sStageArgument) ? static_cast<sStageArgument*>(argument) : nullptr;
    switch (id) {
        case kCmdReset:
            Print("=====reset=====\n");
            ProcessChipReset();
            ProcessPipeReset();
            ProcessTranscodeReset();
            break;
        case kCmdInit:
            Print("=====init=====\n");
            result = length >= sizeof(CORVOControllerHevcInitCmd)
                         ? ProcessInit(static_cast<CORVOControllerHevcInitCmd*>(argument))
                         : -1;
            break;
        case kCmdStartLowRes:
            Print("=====start Low Res=====\n");
            if (stage) ProcessLRMEStart(stage->info);
            break;
        case kCmdStartPipe:
            Print("=====start pipe=====\n");
            if (stage) ProcessPipeStart(stage->info);
            break;
        case kCmdStartXcode:
            Print("=====start xcode=====\n");
            if (stage) ProcessTranscodeStart(stage->info);
            break;
        case kCmdStop:
            Print("=====stop=====\n");
            orvo::SetBits(kPipeStop, 1);
            break;
        case kCmdLowResDone:
            Print("=====low res done=====\n");
            ProcessLRMEDone();
            break;
        case kCmdPipeDone:
            Print("=====pipe done=====\n");
            ProcessPipeDone();
            break;
        case kCmdXcodeDone:
            Print("=====xcode done=====\n");
            ProcessTranscodeDone(argument);
            break;
        case kCmdAccumulate:
            Print("=====accutmulate bits=====\n");
            ProcessRateControlAccumulateBits();
            break;
        case kCmdXcodeError:
            Print("=====xcode error=====\n");
            CLogger::Print("get transcode error\n");
            break;
        default: CLogger::Print("invalid encoding command\n"); break;
    }
    Print(" - CAVCommonController::CmdProcessor \n");
    return result;
}
