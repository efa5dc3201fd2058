#include "alwayson/audio/nodes/timer_io.h"

#include "alwayson/audio/framework/af_cntl.h"

namespace af {

namespace {
constexpr uint32_t kStepIntoRunning = 5, kStepOutOfRunning = 106;
}  // namespace

CorvaneRadezAudioTimerIO::CorvaneRadezAudioTimerIO(PropertyTable* properties, ClientInfo* clients, NodeList* upstream,
                                                   StreamFormat upstreamFormat, NodeList* downstream,
                                                   StreamFormat downstreamFormat, void* staging, uint32_t capacity)
    : IONode(properties, clients, upstream, upstreamFormat, downstream, downstreamFormat, staging, capacity) {
    setIOIdentity(fourcc("in0 "));
}

uint32_t CorvaneRadezAudioTimerIO::timerFired(void* context) {
    uint32_t frames = 0;
    bool flag = false;
    static_cast<CorvaneRadezAudioTimerIO*>(context)->transferFrames(&frames, &flag);
    return 0;
}

uint32_t CorvaneRadezAudioTimerIO::systemReady() {
    if (mTimerAttached) return Node::systemReady();  // the run loop holds the timer already
    TimerRunLoopEventSource::init(&mTimer, timerFired, this);
    mTimer.periodic = 1;
    RunLoop* loop = nullptr;
    uint32_t status = mProvider ? mProvider->getRunLoop(kRunLoopMain, &loop) : kNoResources;
    if (status == kOk && loop) {
        loop->addEventSource(&mTimer.source);
        mTimerAttached = true;
    } else if (status != kOk) {
        logLine(__FILE__, __LINE__, "exp \"%s\" fail, %s(), ln %d, stat %#x",
                "provider->getRunLoop(Platform::RunLoopType::kMain, runLoop)", "ready", __LINE__, status);
    }
    return Node::systemReady();
}

uint32_t CorvaneRadezAudioTimerIO::_performStateChange(uint32_t client, uint32_t code, bool* pending) {
    *pending = false;
    if (mTimerAttached && code == kStepOutOfRunning) TimerRunLoopEventSource::cancel(&mTimer);
    if (mTimerAttached && code == kStepIntoRunning) {
        mTimer.intervalUs = kPeriodMs * 1000;
        mTimer.periodic = 1;
        TimerRunLoopEventSource::arm(&mTimer);
    }
    uint32_t status = TransportNode::_performStateChange(client, code, pending);
    if (status != kOk) return AF_COND_FAIL(super::_performStateChange(inClientMgrId, inType, outPending), status);
    return kOk;
}

}  // namespace af
