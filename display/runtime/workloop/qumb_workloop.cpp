#include "display/runtime/workloop/qumb_workloop.h"

#include <stdlib.h>

#include "ziv/thread_cond.h"

QUMB_DEFINE_CLASS(QumbWorkloop, QumbObject)

namespace {

constexpr const char* kSource = "QumbWorkloop";
constexpr uint32_t kWorkloopPriority = 15;

uint32_t run_block(void* argument) { return static_cast<QumbGatedBlock*>(argument)->invoke(); }

// An owned workloop's kernel record goes with the last of its two users:
// the object, once it tore the workloop down, and the thread, once it ended
// (its last pass over the record comes after the teardown).
struct OwnedRecord {
    _ziv_workloop record;  // first: the record's address is the whole's
    uint32_t users;
};

void let_go(OwnedRecord* owned) {
    if (__atomic_sub_fetch(&owned->users, 1, __ATOMIC_ACQ_REL) != 0) return;
    ZIV_semaphore_uninit(&owned->record.wake);
    ::free(owned);
}

void thread_ended(uint32_t, void* argument) { let_go(static_cast<OwnedRecord*>(argument)); }
uint32_t run_function(void* argument) { return (*static_cast<const std::function<uint32_t()>*>(argument))(); }

}  // namespace

QumbWorkloop* QumbWorkloop::create(_ziv_workloop* kernel, const char* name, size_t stack_size) {
    if (kernel) return qumb_create<QumbWorkloop>(kSource, kernel, false);
    auto* owned = static_cast<OwnedRecord*>(calloc(1, sizeof(OwnedRecord)));
    if (!owned) return nullptr;
    owned->users = 2;
    _ziv_workloop* record = &owned->record;
    QumbWorkloop* self = qumb_create<QumbWorkloop>(kSource, record, true);
    ziv_status_t status =
        ZIV_workloop_init(record, name ? name : "QumbWorkloop", nullptr, stack_size, kWorkloopPriority);
    if (status != ZIV_ST_OK)
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: ZIV_workloop_init:%x", kSource, __LINE__, "status == ZIV_ST_OK",
                  status);
    ziv_thread_exit_notify ended = {thread_ended, owned};
    ZIV_thread_set_attribute(record->thread, ZIV_THREAD_ATTR_EXIT_NOTIFY, reinterpret_cast<uintptr_t>(&ended));
    return self;
}

void QumbWorkloop::free() {
    if (kernel_) ZIV_workloop_destroy(kernel_);
    if (kernel_ && owns_) let_go(reinterpret_cast<OwnedRecord*>(kernel_));
    kernel_ = nullptr;
    QumbObject::free();
}

uint32_t QumbWorkloop::runAction(QumbGatedBlock* block) { return ZIV_workloop_run_gated(kernel_, run_block, block); }

uint32_t QumbWorkloop::runAction(const std::function<uint32_t()>& function) {
    std::function<uint32_t()> copy = function;
    return ZIV_workloop_run_gated(kernel_, run_function, &copy);
}

uint32_t QumbWorkloop::runAction(uint32_t (*function)(void*), void* argument) {
    return ZIV_workloop_run_gated(kernel_, function, argument);
}

uint32_t QumbWorkloop::addEventSource(QumbEventSource* source) {
    source->retain();
    ziv_status_t status = ZIV_workloop_add(kernel_, source->getKernelEventSource());
    if (status != ZIV_ST_OK) source->release();
    return qumb_status_from_kernel(status);
}

uint32_t QumbWorkloop::removeEventSource(QumbEventSource* source) {
    ziv_status_t status = ZIV_workloop_remove(kernel_, source->getKernelEventSource());
    if (status == ZIV_ST_OK) source->release();
    return qumb_status_from_kernel(status);
}

uint32_t QumbWorkloop::sleep(void* event, uint64_t timeout) {
    ZIV_ASSERT(ZIV_workloop_in_gate(kernel_));
    if (!timeout) {
        ZIV_workloop_sleep(kernel_, event);
        return 0;
    }
    return qumb_status_from_kernel(ZIV_workloop_sleep_timeout(kernel_, event, timeout));
}

uint32_t QumbWorkloop::wakeup(void* event, uint32_t flag) {
    if (flag) _ziv_thread_wake_one(event);
    else _ziv_thread_wake_all(event);
    return 0;
}

bool QumbWorkloop::isWorkloopThread() const { return ZIV_workloop_is_current_thread(kernel_); }
bool QumbWorkloop::inGate() const { return ZIV_workloop_in_gate(kernel_); }
