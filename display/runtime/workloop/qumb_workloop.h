// Workloops, event sources and dispatch queues of the display framework.
// All shared state of a service is touched inside its workloop's gate: the
// workloop thread runs the actions of signalled sources there, and any
// other thread gets in through runAction, which runs its callable inside the
// gate on the calling thread (at once when the caller already holds it).
#pragma once
#include "display/runtime/object/qumb_object.h"
#include "ziv/thread_cond.h"
#include "ziv/workloop_wait.h"

class QumbEventSource;
using QumbGatedBlock = QumbBlock<uint32_t>;

class QumbWorkloop : public QumbObject {
    QUMB_DECLARE_CLASS(QumbWorkloop)
public:
    // Wraps `kernel` (not owned), or makes a kernel workloop of its own with
    // the name ("QumbWorkloop" by default), the stack size and priority 15.
    static QumbWorkloop* create(_ziv_workloop* kernel, const char* name, size_t stack_size);
    void free() override;

    virtual uint32_t runAction(QumbGatedBlock* block);
    virtual uint32_t runAction(const std::function<uint32_t()>& function);
    virtual uint32_t runAction(uint32_t (*function)(void*), void* argument);
    virtual uint32_t addEventSource(QumbEventSource* source);
    virtual uint32_t removeEventSource(QumbEventSource* source);
    virtual _ziv_workloop* getKernelWorkloop() const { return kernel_; }
    // Inside the gate only: gives the gate up while it waits. A timeout in
    // microseconds (0: none) that runs out gives 0xe00002d6.
    virtual uint32_t sleep(void* event, uint64_t timeout);
    // All sleepers of the event with flag 0, one otherwise.
    virtual uint32_t wakeup(void* event, uint32_t flag);
    virtual bool isWorkloopThread() const;
    virtual bool inGate() const;

protected:
    QumbWorkloop(_ziv_workloop* kernel, bool owns) : kernel_(kernel), owns_(owns) {}
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    _ziv_workloop* kernel_;
    bool owns_;
};

// Holds the action every event source runs, in one of the three forms.
class QumbEventSourceBase : public QumbObject {
    QUMB_DECLARE_CLASS(QumbEventSourceBase)
public:
    using Action = QumbHandler<bool(QumbEventSourceBase*)>;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual bool isPending() const = 0;
    virtual _ziv_eventsource* getKernelEventSource() const = 0;
    virtual uint32_t performAction();
    void free() override;
    Action& action() { return action_; }

protected:
    QumbEventSourceBase() = default;
    Action action_;
};

class QumbEventSource : public QumbEventSourceBase {
    QUMB_DECLARE_CLASS(QumbEventSource)
public:
    bool init() override;
    void free() override;
    void enable() override;
    void disable() override;
    bool isPending() const override;
    _ziv_eventsource* getKernelEventSource() const override { return kernel_; }
    virtual uint32_t signal();
    virtual void clear();

protected:
    QumbEventSource() = default;
    static uint32_t worker(void* context);
    // The kernel record: a plain source, or a timer source for timers.
    virtual _ziv_eventsource* allocate_kernel_source();
    virtual void release_kernel_source();
    _ziv_eventsource* kernel_ = nullptr;
    uint64_t word_ = 0;  // interrupt number, endpoint number or repeat flag
};

// Runs dispatched work items, in order, on its workloop.
class QumbAsyncEventSource : public QumbEventSource {
    QUMB_DECLARE_CLASS(QumbAsyncEventSource)
public:
    using Item = QumbHandler<bool(QumbEventSourceBase*)>;
    static QumbAsyncEventSource* create();
    void free() override;
    virtual void dispatch(std::function<bool(QumbEventSourceBase*)> function);
    virtual void dispatch(QumbBlock<bool, QumbEventSourceBase*>* block);
    uint32_t performAction() override;

private:
    struct WorkItem {
        WorkItem* next;
        Item callable;
    };
    QumbAsyncEventSource() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    void append(WorkItem* item);
    mtx_t mutex_;
    WorkItem* head_ = nullptr;
    WorkItem** tail_ = &head_;
};

class QumbTimerEventSource : public QumbEventSource {
    QUMB_DECLARE_CLASS(QumbTimerEventSource)
public:
    static QumbTimerEventSource* create(std::function<bool(QumbEventSourceBase*)> action);
    virtual void setTimeout(uint64_t interval_us, bool repeating);
    virtual void cancel();
    void enable() override;
    void disable() override;
    uint32_t performAction() override;

private:
    QumbTimerEventSource() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    _ziv_eventsource* allocate_kernel_source() override;
    void release_kernel_source() override;
    _ziv_eventsource_timer* timer() const { return reinterpret_cast<_ziv_eventsource_timer*>(kernel_); }
    uint64_t interval_us_ = 0;
    bool repeating_ = false;
};

// An interrupt line whose filter runs in interrupt context and decides
// whether the action runs on the workloop.
class QumbInterruptEventSource : public QumbEventSource {
    QUMB_DECLARE_CLASS(QumbInterruptEventSource)
public:
    using Filter = QumbHandler<bool(QumbEventSourceBase*)>;
    static QumbInterruptEventSource* create(std::function<bool(QumbEventSourceBase*)> action,
                                            std::function<bool(QumbEventSourceBase*)> filter, uint32_t interrupt);
    bool init() override;
    void free() override;
    void enable() override;
    void disable() override;

private:
    QumbInterruptEventSource() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    static void handler(void* context);
    Filter filter_;
};

// Signalled by the kernel's receive callback of a mailbox endpoint; the
// action reads the endpoint's queue on the workloop.
class QumbMailboxEventSource : public QumbEventSource {
    QUMB_DECLARE_CLASS(QumbMailboxEventSource)
public:
    // Null when the endpoint cannot be attached.
    static QumbMailboxEventSource* create(std::function<bool(QumbEventSourceBase*)> action, uint32_t endpoint);
    bool init() override;
    uint32_t endpoint() const { return uint32_t(word_); }

private:
    QumbMailboxEventSource() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    static uint32_t receive(void* context, uint64_t payload);
};

// A thread with a FIFO of work items.
class QumbDispatchQueue : public QumbObject {
    QUMB_DECLARE_CLASS(QumbDispatchQueue)
public:
    using Work = QumbHandler<bool()>;
    static QumbDispatchQueue* create(const char* name, size_t stack_size);
    // Dropped silently once the queue is stopped.
    virtual void dispatchAsync(QumbBlock<bool>* block);
    virtual void dispatchAsync(std::function<bool()> function);
    // Queues the last item (when given) and lets the worker end after the
    // queue drains.
    virtual void stop(QumbBlock<bool>* block);
    virtual void stop(std::function<bool()> function);
    void free() override;
    ~QumbDispatchQueue() override;

private:
    struct WorkItem {
        WorkItem* next;
        Work work;
    };
    explicit QumbDispatchQueue(const char* name) : name_(name) {}
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    static void worker(void* argument);
    void enqueue(WorkItem* item, bool stopping);
    const char* name_;
    mtx_t mutex_;
    _ziv_thread* thread_ = nullptr;
    cnd_t condition_;
    bool running_ = true;
    WorkItem* head_ = nullptr;
    WorkItem** tail_ = &head_;
};

// Time helpers over the kernel's timebase.
uint64_t QumbAbsoluteTicks();
uint64_t QumbSystemTimeMicroseconds();
// Timebase ticks in microseconds, as QumbSystemTimeMicroseconds converts them.
uint64_t QumbTicksToMicroseconds(uint64_t ticks);
// Milliseconds in timebase ticks, for gate sleeps' deadlines.
uint64_t QumbMillisecondsToTicks(uint64_t ms);
// count × unit nanoseconds: sleeps from 21 µs on when interrupts are open to
// the caller, else busy-waits.
void QumbDelay(uint64_t count, uint64_t unit_nanoseconds);
void QumbSleepMilliseconds(uint64_t milliseconds);
// Spins on the timebase, whatever the caller's context.
void QumbBusyWaitMicroseconds(uint64_t us);
void QumbDelayUntilMicroseconds(uint64_t deadline_us);
[[noreturn]] void QumbPanic(const char* message);
