// SPMI master ("dev_spmi"): request-done waits, the response readers, the
// queue reset and the fatal queue error.
#include "spmi/spmi_internal.h"
#include "time/timebase.h"
#include "ziv/syslog.h"

namespace spmi {

namespace {

constexpr int64_t kPollPauseTicks = 5;
constexpr int64_t kResetPauseTicks = 50;
constexpr unsigned kResetPolls = 1000;
constexpr uint32_t kLogError = 0x13;

bool response_empty(ZIV_dev_spmi* dev) { return (read_queue(dev, kQueueStatus) & kResponseEmpty) != 0; }

// Reads and logs every word still in the response FIFO.
void drain(ZIV_dev_spmi* dev) {
    while (!response_empty(dev)) {
        uint32_t word = read_queue(dev, kResponseFifo);
        ring_log(&dev->responses, word);
        _ziv_log(kLogError, "dev_spmi", __LINE__, "SPMI q:%u left response %#x", dev->queue, word);
    }
}

bool poll_done(ZIV_dev_spmi* dev) {
    uint64_t reads = dev->timeout_ticks / kPollPauseTicks;
    if (dev->timeout_ticks != 0 && reads == 0) reads = 1;
    for (uint64_t i = 0; dev->timeout_ticks == 0 || i < reads; ++i) {
        if (done_set(dev)) return true;
        ZIV_delay_ticks(kPollPauseTicks);
    }
    return done_set(dev);
}

void sleep_for_done(ZIV_dev_spmi* dev) {
    if (dev->timeout_ticks == 0) {
        ZIV_semaphore_wait(&dev->done);
    } else {
        ZIV_semaphore_wait_timeout(&dev->done, static_cast<int64_t>(ziv_timebase_ticks_to_us(dev->timeout_ticks)));
    }
    set_done_interrupt(dev, false);
}

}  // namespace

bool wait_begin(ZIV_dev_spmi* dev) {
    if (!may_sleep()) return false;
    ZIV_semaphore_try(&dev->done);  // a signal left from an earlier batch
    set_done_interrupt(dev, true);
    return true;
}

ziv_status_t wait_done(ZIV_dev_spmi* dev, bool sleeping) {
    bool done = sleeping ? (sleep_for_done(dev), done_set(dev)) : poll_done(dev);
    if (done) {
        clear_done(dev);
        return ZIV_ST_OK;
    }
    bool success = dev->reset_on_error != 0;
    ZIV_ASSERT(success);
    reset_queue(dev);
    return ZIV_ST_TIMEOUT;
}

bool next_response(ZIV_dev_spmi* dev, uint32_t* word) {
    for (;;) {
        if (response_empty(dev)) return false;
        uint32_t w = read_queue(dev, kResponseFifo);
        ring_log(&dev->responses, w);
        if (w != 0) {
            *word = w;
            return true;
        }
    }
}

bool next_data(ZIV_dev_spmi* dev, uint32_t* word) {
    if (response_empty(dev)) return false;
    *word = read_queue(dev, kResponseFifo);
    ring_log(&dev->responses, *word);
    return true;
}

void bad_response(ZIV_dev_spmi* dev, int line, uint32_t command, uint32_t response) {
    _ziv_log(kLogError, "dev_spmi", __LINE__, "SPMI q:%u command %#x answered %#x", dev->queue, command, response);
    queue_fatal(dev, line);
}

void reset_queue(ZIV_dev_spmi* dev) {
    uint32_t priority = read_queue(dev, kPriority);
    write_queue(dev, kPriority, 0);
    write_queue(dev, kQueueReset, 1);
    uint32_t reset_status = read_queue(dev, kQueueReset);
    for (unsigned i = 1; reset_status != 0 && i < kResetPolls; ++i) {
        ZIV_delay_ticks(kResetPauseTicks);
        reset_status = read_queue(dev, kQueueReset);
    }
    ZIV_ASSERT(reset_status == 0);
    write_queue(dev, kPriority, priority);
    uint32_t q_status = read_queue(dev, kQueueStatus);
    uint32_t expected_val = kIdle;
    ZIV_ASSERT(q_status == expected_val);
    clear_done(dev);
}

void require_idle(ZIV_dev_spmi* dev, int line) {
    if (read_queue(dev, kQueueStatus) != kIdle || done_set(dev)) queue_fatal(dev, line);
}

void queue_fatal(ZIV_dev_spmi* dev, int line) {
    uint32_t status = read_queue(dev, kQueueStatus);
    unsigned done = done_set(dev) ? 1 : 0;
    drain(dev);
    ZIV_abort("SPMI:%d q:%d sts %#X req_done %u", line, static_cast<int>(dev->queue), status, done);
}

}  // namespace spmi
