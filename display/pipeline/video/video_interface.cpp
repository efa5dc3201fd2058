#include "display/pipeline/video/video_interface.h"

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/relay/platform_function.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/pipeline/workloop/up_workloop.h"

namespace GLB {

namespace {
constexpr uint32_t kAsyncStack = 16384, kStubStack = 4096, kPriority = 16;
}  // namespace

bool VideoInterface::init(UPIOSvcProxy* provider, Callback callback, void* reference, bool) {
    if (!RefCounted::init()) return false;
    scheduler_ = new UPAsynchronousScheduler();
    if (!scheduler_->init("glb_video_async", 0, kAsyncStack, kPriority)) {
        scheduler_->release();
        scheduler_ = nullptr;
        return false;
    }
    provider_ = provider;
    if (provider_) provider_->retain();
    callback_ = callback;
    reference_ = reference;
    return true;
}

void VideoInterface::free() {
    if (scheduler_) scheduler_->release();
    scheduler_ = nullptr;
    if (provider_) provider_->release();
    provider_ = nullptr;
    callback_ = nullptr;
    RefCounted::free();
}

bool VideoInterfaceStub::init(UPIOSvcProxy* provider, Callback callback, void* reference, bool flag) {
    if (!VideoInterface::init(provider, callback, reference, flag)) return false;
    ready_ = true;
    workloop_ = new UPWorkloop();
    if (!workloop_->init("glb_video_if_stub", nullptr, kStubStack, kPriority)) return false;
    gate_ = new UPGate();
    gate_->init(this);
    workloop_->addEventSource(gate_);
    GLB_LOG("GLB using stub Video Interface adapter\n");
    return true;
}

void VideoInterfaceStub::free() {
    if (gate_) {
        if (workloop_) workloop_->removeEventSource(gate_);
        gate_->release();
        gate_ = nullptr;
    }
    if (workloop_) workloop_->release();
    workloop_ = nullptr;
    if (lcdFunction_) PlatformFunctionRelay::freeHandle(lcdFunction_);
    lcdFunction_ = 0;
    VideoInterface::free();
}

uint32_t VideoInterfaceStub::power_on(uint32_t* result, bool) {
    ready_ = true;
    if (result) *result = 0;
    report(kLinkReady);
    return 0;
}

bool VideoInterfaceStub::set_mode(uint32_t colorId, uint32_t timingId, uint32_t*, uint32_t*, const QumbArray*,
                                  const QumbArray*) {
    GLB_LOG("Calling into the Stub with colorID %d, timingID %d\n", int(colorId), int(timingId));
    report(kLinkReady);
    return true;
}

// Synchronous: the handle's id is kept and freed with the stub.
bool VideoInterfaceStub::lcd_fn_search(bool async) {
    if (lcdFunction_) return true;
    lcdFunction_ = PlatformFunctionRelay::shared().allocateLcdFunction(provider_ ? provider_->getTag() : 0, async);
    if (async) lcdFunction_ = 0;  // the answer names a slot, not a handle
    return true;
}

}  // namespace GLB
