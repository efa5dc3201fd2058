// Motion data dispatchers: a producer publishes a value or a sample and
// every subscriber's `deliver` runs under the dispatcher's lock, copying
// (mailbox clients) or only noting (queue clients) and signalling the
// subscriber's event source, whose handler then runs on the consumer's own
// run loop. Subscriber states: 0 inactive, 2 passive (signalled, not
// demand), 3 active; listeners are signalled at every state change, which
// is how producers run their sensors only on demand. Everything is static
// or embedded and never unlinked.
#pragma once
#include <stdint.h>
#include <string.h>

#include "alwayson/hub/service/run_loop.h"
#include "alwayson/motion/core/mtq_math.h"
#include "ziv/lock.h"

class RunLoop;
struct MtqDispatcherClient;
struct MtqDispatcherListener;

struct MtqDispatcher {
    _ziv_lock lock{};
    MtqDispatcherClient* subscribers = nullptr;
    MtqDispatcherListener* listeners = nullptr;

    // Every subscriber's deliver, in list order, under the lock.
    void publish(const void* value);
    // Under the lock already held: the same.
    void deliverLocked(const void* value);
    uint64_t activeSubscribersLocked() const;
    void signalListenersLocked();
};

enum : uint8_t {
    kMtqCountsAsDemand = 1,
    kMtqSignalled = 2,
    kMtqInactive = 0,
    kMtqPassive = 2,
    kMtqActive = 3,
};

struct MtqDispatcherClient {
    RunLoopEventSource source{};
    uint8_t state = kMtqInactive;
    MtqDispatcher* dispatcher = nullptr;
    MtqDispatcherClient* next = nullptr;

    explicit MtqDispatcherClient(MtqDispatcher* d) : dispatcher(d) {}
    virtual ~MtqDispatcherClient() = default;
    virtual void deliver(const void* value) = 0;

    // Sets the handler and links the client; then `attach` adds its source
    // to the consumer's run loop.
    void setHandler(RunLoopEventSource::Handler handler, void* context);
    void attach(RunLoop* loop);
    void activate() { setState(kMtqActive); }
    void makePassive() { setState(kMtqPassive); }
    void deactivate() { setState(kMtqInactive); }
    void enable(bool on) { on ? activate() : deactivate(); }

protected:
    void signalIfWanted() {
        if (state & kMtqSignalled) source.signal();
    }

private:
    void setState(uint8_t s);
};

struct MtqDispatcherListener {
    RunLoopEventSource source{};
    MtqDispatcher* dispatcher;
    MtqDispatcherListener* next = nullptr;

    explicit MtqDispatcherListener(MtqDispatcher* d) : dispatcher(d) {}
    void attach(RunLoopEventSource::Handler handler, void* context, RunLoop* loop);
    uint64_t activeSubscribers();
};

// The latest published value, copied whole.
template <uint32_t Bytes>
struct MtqMailboxClient : MtqDispatcherClient {
    uint8_t value[Bytes] = {};
    using MtqDispatcherClient::MtqDispatcherClient;
    void deliver(const void* v) override {
        memcpy(value, v, Bytes);
        signalIfWanted();
    }
    // The copy, taken under the dispatcher's lock.
    void read(void* out) {
        MtqScopedLock held(&dispatcher->lock);
        memcpy(out, value, Bytes);
    }
};

// Notification only: the consumer reads the producer's state itself.
struct MtqNotifyClient : MtqDispatcherClient {
    using MtqDispatcherClient::MtqDispatcherClient;
    void deliver(const void*) override { signalIfWanted(); }
};

// A sampled stream: its dispatcher, the samples published since start, and
// the newest N of them.
template <typename T, uint32_t N>
struct MtqSampleBuffer {
    MtqDispatcher* dispatcher = nullptr;
    uint64_t published = 0;
    MtqRing<T, N> ring;

    void publishSample(const T& sample) {
        MtqScopedLock held(&dispatcher->lock);
        ring.push(sample);
        ++published;
        dispatcher->deliverLocked(&sample);
    }
};

// A queue consumer: its own cursor over the stream's current buffer (named
// by the stream's global pointer), resuming at the oldest sample held when
// it fell more than a ring behind.
template <typename T, uint32_t N>
struct MtqQueueClient : MtqDispatcherClient {
    MtqSampleBuffer<T, N>* const* stream;
    uint64_t cursor = 0;

    MtqQueueClient(MtqDispatcher* d, MtqSampleBuffer<T, N>* const* s) : MtqDispatcherClient(d), stream(s) {}
    void deliver(const void*) override { signalIfWanted(); }
    bool read(T* out) {
        MtqScopedLock held(&dispatcher->lock);
        MtqSampleBuffer<T, N>* buffer = *stream;
        if (buffer == nullptr || cursor == buffer->published) return false;
        int64_t i = int64_t(buffer->ring.count) - int64_t(buffer->published - cursor);
        if (i < 0) {
            i = 0;
            cursor = buffer->published - buffer->ring.count;
        }
        *out = buffer->ring[uint32_t(i)];
        ++cursor;
        return true;
    }
    // `n` samples in time order once `n` are unread; a reader more than a
    // ring behind resumes at the oldest sample held.
    bool readBatch(T* out, uint32_t n) {
        MtqScopedLock held(&dispatcher->lock);
        MtqSampleBuffer<T, N>* buffer = *stream;
        if (buffer == nullptr || n > N || buffer->published - cursor < n) return false;
        int64_t i = int64_t(buffer->ring.count) - int64_t(buffer->published - cursor);
        if (i < 0) {
            i = 0;
            cursor = buffer->published - buffer->ring.count;
        }
        for (uint32_t k = 0; k < n; ++k) out[k] = buffer->ring[uint32_t(i) + k];
        cursor += n;
        return true;
    }
    void skipBacklog() {
        MtqScopedLock held(&dispatcher->lock);
        if (*stream) cursor = (*stream)->published;
    }
};
