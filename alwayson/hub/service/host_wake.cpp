// The host-wake source, the shared-memory channel and the DRAM client.
#include "alwayson/hub/service/host_wake.h"

#include "alwayson/hub/service/dram_access.h"
#include "alwayson/hub/service/hub_log.h"
#include "ziv/abort.h"

namespace {

void on_grant(void* argument) { static_cast<IOPWakeupRunLoopEventSource*>(argument)->granted.signal(); }

// Timer callback (interrupt context): the grant never came.
void on_timeout(void* argument) {
    auto* s = static_cast<IOPWakeupRunLoopEventSource*>(argument);
    ++s->timeouts;
    s->failed = 1;
    if (s->pending) {
        ZIV_DEVICE_CONTROL(s->device, ZIV_FWAKE_OP_RELEASE, 0, nullptr);
        s->pending = 0;
    }
    ZIV_abort("IOPWakeupRunLoopEventSource timeout");
}

uint32_t on_granted(void* argument, RunLoopEventSource*) {
    auto* s = static_cast<IOPWakeupRunLoopEventSource*>(argument);
    ZIV_lock_lock(&s->lock);
    bool was_pending = s->pending;
    if (was_pending) {
        s->pending = 0;
        ZIV_timer_cancel(&s->timer);
        if (ZIV_ST_IS_ERROR(ZIV_DEVICE_CONTROL(s->device, ZIV_FWAKE_OP_STATUS, 0, nullptr))) {
            ++s->errors;
            s->failed = 1;
            ZIV_abort("IOPWakeupRunLoopEventSource error");
        }
    }
    ZIV_lock_unlock(&s->lock);
    if (!was_pending) return 0;
    if (s->client && s->client(s->argument) != 0) QEL_FATAL("host-wake client failed");
    if (ZIV_ST_IS_ERROR(ZIV_DEVICE_CONTROL(s->device, ZIV_FWAKE_OP_RELEASE, 0, nullptr)))
        QEL_FATAL("host-wake release");
    return 0;
}

// The DRAM client: a lock both diagnostic actions take and release once.
_ziv_lock s_client_lock;
RunLoopEventSource s_client_source;
SharedMemoryChannel s_client_channel;

uint32_t client_action(void*, RunLoopEventSource*) {
    ZIV_lock_lock(&s_client_lock);
    ZIV_lock_unlock(&s_client_lock);
    return 0;
}

uint32_t channel_action(void*) {
    ZIV_lock_lock(&s_client_lock);
    ZIV_lock_unlock(&s_client_lock);
    return 0;
}

uint32_t window_action(void* argument, RunLoopEventSource*) {
    auto* c = static_cast<SharedMemoryChannel*>(argument);
    Qel_dram_window_acquire();
    uint32_t status = c->function ? c->function(c->context) : 0;
    Qel_dram_window_release();
    if (status) QEL_FATAL("shared-memory channel client failed");
    return 0;
}

uint32_t request_action(void* argument, RunLoopEventSource*) {
    IOPWakeupRunLoopEventSource::request(&static_cast<SharedMemoryChannel*>(argument)->wake);
    return 0;
}

uint32_t release_action(void* argument, RunLoopEventSource*) {
    auto* c = static_cast<SharedMemoryChannel*>(argument);
    ZIV_DEVICE_CONTROL(c->wake.device, ZIV_FWAKE_OP_RELEASE, 0, nullptr);
    return 0;
}

uint32_t channel_granted(void* argument) {
    SharedMemoryChannel::kick(static_cast<SharedMemoryChannel*>(argument));
    return 0;
}

}  // namespace

void IOPWakeupRunLoopEventSource::init(IOPWakeupRunLoopEventSource* s, _ziv_device* device, uint32_t timeoutUs,
                                       Client client, void* argument, RunLoop* runLoop) {
    ZIV_lock_init(&s->lock);
    s->pending = 0;
    s->timeoutUs = timeoutUs;
    s->timer = {};
    s->timer.callback = on_timeout;
    s->timer.argument = s;
    s->device = device;
    s->client = client;
    s->argument = argument;
    s->timeouts = s->errors = 0;
    s->failed = 0;
    s->callout = {on_grant, s};
    RunLoopEventSource::setHandler(&s->granted, on_granted, s);
    runLoop->addEventSource(&s->granted.source);
}

void IOPWakeupRunLoopEventSource::request(IOPWakeupRunLoopEventSource* s) {
    ZIV_lock_lock(&s->lock);
    if (!s->pending) {
        s->pending = 1;
        if (s->timeoutUs) ZIV_timer_call_after(&s->timer, s->timeoutUs);
        ziv_status_t status = ZIV_DEVICE_CONTROL(s->device, ZIV_FWAKE_OP_ASSERT_AND_CALL, 0, &s->callout);
        if (ZIV_ST_IS_ERROR(status)) Qel_assert_fail(__FILE__, __LINE__, status);
    }
    ZIV_lock_unlock(&s->lock);
}

void SharedMemoryChannel::attach(SharedMemoryChannel* c, Function function, void* context, RunLoop* runLoop) {
    c->function = function;
    c->context = context;
    if (c->attached) return;
    c->attached = 1;
    IOPWakeupRunLoopEventSource::init(&c->wake, &ZIV_dev_force_wakeup_dram.base, 0, channel_granted, c, runLoop);
    RunLoopEventSource::setHandler(&c->request, request_action, c);
    RunLoopEventSource::setHandler(&c->release, release_action, c);
    RunLoopEventSource::setHandler(&c->window, window_action, c);
    runLoop->addEventSource(&c->request.source);
    runLoop->addEventSource(&c->release.source);
    runLoop->addEventSource(&c->window.source);
}

void SharedMemoryChannel::kick(SharedMemoryChannel* c) {
    c->busy = 0;
    c->window.signal();
}

void Qel_dram_client_init(RunLoop* main) {
    ZIV_lock_init(&s_client_lock);
    RunLoopEventSource::setHandler(&s_client_source, client_action, nullptr);
    main->addEventSource(&s_client_source.source);
    SharedMemoryChannel::attach(&s_client_channel, channel_action, nullptr, main);
    Qel_log(7, "startup", __LINE__, "RADEZ platform dram client initialized");
}

bool Qel_dram_client_exercise() {
    client_action(nullptr, nullptr);
    channel_action(nullptr);
    if (ZIV_lock_try(&s_client_lock) != ZIV_ST_OK) return false;
    ZIV_lock_unlock(&s_client_lock);
    return true;
}
