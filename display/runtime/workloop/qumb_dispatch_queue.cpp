#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(QumbDispatchQueue, QumbObject)

namespace {
constexpr const char* kSource = "QumbDispatchQueue";
constexpr uint32_t kQueuePriority = 15;
}  // namespace

QumbDispatchQueue* QumbDispatchQueue::create(const char* name, size_t stack_size) {
    auto* self = new QumbDispatchQueue(name);
    mtx_init(&self->mutex_, ZIV_MTX_PLAIN);
    cnd_init(&self->condition_);
    self->thread_ = ZIV_thread_create(name, worker, self, nullptr, stack_size, kQueuePriority);
    QUMB_ASSERT(self && self->init(), kSource);
    return self;
}

void QumbDispatchQueue::enqueue(WorkItem* item, bool stopping) {
    mtx_lock(&mutex_);
    if (!running_) {
        mtx_unlock(&mutex_);
        delete item;
        return;
    }
    if (item) {
        item->next = nullptr;
        *tail_ = item;
        tail_ = &item->next;
    }
    if (stopping) {
        running_ = false;
        cnd_broadcast(&condition_);
    } else {
        cnd_signal(&condition_);
    }
    mtx_unlock(&mutex_);
}

void QumbDispatchQueue::dispatchAsync(QumbBlock<bool>* block) {
    auto* item = new WorkItem();
    item->work.set_block(block);
    enqueue(item, false);
}

void QumbDispatchQueue::dispatchAsync(std::function<bool()> function) {
    auto* item = new WorkItem();
    item->work.set_function(std::move(function));
    enqueue(item, false);
}

void QumbDispatchQueue::stop(QumbBlock<bool>* block) {
    WorkItem* item = nullptr;
    if (block) {
        item = new WorkItem();
        item->work.set_block(block);
    }
    enqueue(item, true);
}

void QumbDispatchQueue::stop(std::function<bool()> function) {
    WorkItem* item = nullptr;
    if (function) {
        item = new WorkItem();
        item->work.set_function(std::move(function));
    }
    enqueue(item, true);
}

void QumbDispatchQueue::worker(void* argument) {
    auto* self = static_cast<QumbDispatchQueue*>(argument);
    mtx_lock(&self->mutex_);
    for (;;) {
        WorkItem* item = self->head_;
        if (!item) {
            if (!self->running_) break;
            cnd_wait(&self->condition_, &self->mutex_);
            continue;
        }
        self->head_ = item->next;
        if (!self->head_) self->tail_ = &self->head_;
        mtx_unlock(&self->mutex_);
        item->work.invoke_or(false);
        delete item;
        mtx_lock(&self->mutex_);
    }
    mtx_unlock(&self->mutex_);
}

void QumbDispatchQueue::free() {
    if (thread_) ZIV_thread_join(thread_);
    thread_ = nullptr;
    QumbObject::free();
}

QumbDispatchQueue::~QumbDispatchQueue() {
    while (WorkItem* item = head_) {
        head_ = item->next;
        delete item;
    }
    cnd_destroy(&condition_);
}
