/*
 * Sets up and tears down what the video interfaces hold in common (a scheduler, the retained
 * provider, the client callback) and answers for a stub panel that needs no link work. The stub's
 * power-on and mode set report a ready link from inside the call, so the client's callback runs
 * before either returns. The stub's gate orders the store of the panel-enable handle, which may
 * arrive after the search has returned. Setup runs the base first, and teardown runs it last.
 */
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
    // A scheduler that failed to start is dropped and its pointer cleared, so a later free() does
    // not release it again. The provider is retained only past this point, so this path has no
    // reference to give back.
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
    // On failure the workloop stays in its member, and free() releases it with what the base set
    // up.
    if (!workloop_->init("glb_video_if_stub", nullptr, kStubStack, kPriority)) return false;
    gate_ = new UPGate();
    gate_->init(this);
    workloop_->addEventSource(gate_);
    GLB_LOG("GLB using stub Video Interface adapter\n");
    return true;
}

void VideoInterfaceStub::free() {
    // The gate comes off the workloop while both are still held.
    if (gate_) {
        if (workloop_) workloop_->removeEventSource(gate_);
        gate_->release();
        gate_ = nullptr;
    }
    if (workloop_) workloop_->release();
    workloop_ = nullptr;
    if (lcdFunction_) lcdFunction_->release();  // the host frees its handle
    lcdFunction_ = nullptr;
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

namespace {
constexpr const char* kLcdFunction = "function-lcd_enable";
}  // namespace

// Zero also covers a search whose answer is still to come.
uint32_t VideoInterfaceStub::lcd_function() const { return lcdFunction_ ? lcdFunction_->id() : 0; }

// The panel-enable function through the provider's service proxy: a
// handle at once, or one the host answers later (`arm_fn_search`). The
// stub is held for the wait.
bool VideoInterfaceStub::lcd_fn_search(bool async) {
    if (lcdFunction_) return true;
    const uint32_t service = provider_ ? provider_->getTag() : 0;
    if (!async) {
        lcdFunction_ = UPQRFProxy::withService(service, kLcdFunction, PlatformFunctionRelay::kLcd);
        return true;
    }
    // This reference belongs to the answer, and arm_fn_search drops it as its last step. A nonzero
    // status is taken to mean that no answer will come, so the reference is dropped here instead.
    retain();
    const uint32_t status =
        UPQRFProxy::withServiceAsync(service, kLcdFunction, PlatformFunctionRelay::kLcd, arm_fn_search, this,
                                     const_cast<char*>(kLcdFunction), &lcdFunction_);
    if (status) release();
    return true;
}

// The host's answer: the handle into its place under the stub's gate (one
// already there keeps its place and the new one goes), then the stub let go.
void VideoInterfaceStub::arm_fn_search(UPQRFProxy* proxy, void* stub, void* name, void* result) {
    auto* self = static_cast<VideoInterfaceStub*>(stub);
    uint32_t status = kSuccess;
    if (!proxy) {
        GLB_LOG("GLB arm_fn_search: Couldn't allocate CorvaneARMFunction for %s\n", static_cast<const char*>(name));
        status = kRefused;
    } else {
        // Test and store run as one gated action, so two answers cannot both find the slot empty:
        // with two searches in flight, the first handle stays and the second is released. Without
        // a gate the same function is called directly.
        static constexpr UPGate::Function store = [](void*, void* handle, void* slot, void*, void*) -> uint64_t {
            auto** place = static_cast<UPQRFProxy**>(slot);
            if (*place) static_cast<UPQRFProxy*>(handle)->release();
            else *place = static_cast<UPQRFProxy*>(handle);
            return kSuccess;
        };
        status = self->gate_ ? self->gate_->runAction(store, proxy, result)
                             : uint32_t(store(nullptr, proxy, result, nullptr, nullptr));
    }
    if (status) GLB_LOG("GLB arm_fn_search: failed with 0x%x (%s)\n", status, "arm_fn_search");
    self->release();
}

}  // namespace GLB
