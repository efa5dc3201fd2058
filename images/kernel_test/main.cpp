// The kernel test image: prints the banner, opens the host link (power
// enable, then the management handshake until the host's services are up),
// logs to the host's syslog ring, publishes one report group, then runs a
// few threads that share data under a priority-inheriting lock, a
// semaphore, a queue, a timer call and a workloop, and returns from main
// when they are done.
#include <string.h>

#include "console.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/ioreport.h"
#include "ziv/lock.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/pklog.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/queue.h"
#include "ziv/semaphore.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"
#include "ziv/timer.h"
#include "ziv/workloop.h"

extern "C" size_t _ziv_version_banner(char* buffer, size_t size);

namespace {

constexpr int kRounds = 3;
constexpr uint32_t kLogInfo = 5;
constexpr uint64_t kTickGroup = 0x6b74000000000001ull;  // "kt" and a serial
// Enough entries of this size to fill the first of the log's buffers. The
// writer pauses after each batch so the flush (a low-priority workloop) can
// empty the channel's ring before it overflows.
constexpr uint32_t kPklogEntries = 40;
constexpr uint32_t kPklogBatch = 8;
constexpr uint32_t kPklogPauseUs = 100;

struct shared_state {
    _ziv_lock lock;
    uint32_t counter;
    _ziv_semaphore ping, pong;
    _ziv_queue queue;
    _ziv_workloop loop;
    _ziv_workloop terminator_loop;
    _ziv_eventsource tick_source;
    _ziv_timer_call tick_timer;
    uint32_t ticks;
};
shared_state s;

// A dynamic initialiser: start-up runs the image's static constructors on
// the core before main, at every boot.
uint32_t banner_width() { return static_cast<uint32_t>(strlen("Nuvex")); }
uint32_t s_constructed_width = banner_width();

void print_banner() {
    char banner[512];
    _ziv_version_banner(banner, sizeof banner);
    for (char* line = strtok(banner, "\n"); line; line = strtok(nullptr, "\n")) kt_print("%s", line);
}

const char* self() { return _ziv_thread_get_current_thread_pointer()->name; }

uint32_t effective_priority(_ziv_thread* t) {
    uint64_t p = 0;
    ZIV_thread_get_attribute(t, 5, &p);
    return static_cast<uint32_t>(p);
}

void low_entry(void*) {
    ZIV_lock_lock(&s.lock);
    kt_print("%s: took the lock, working for 2000 us", self());
    ZIV_scheduler_pause(2000);
    kt_print("%s: effective priority %u while holding the lock", self(), effective_priority(nullptr));
    s.counter += 1;
    ZIV_lock_unlock(&s.lock);
    kt_print("%s: released the lock, back at priority %u", self(), effective_priority(nullptr));
}

void high_entry(void*) {
    ZIV_scheduler_pause(500);
    kt_print("%s: waiting for the lock", self());
    ZIV_lock_lock(&s.lock);
    s.counter += 10;
    kt_print("%s: got the lock, counter %u", self(), s.counter);
    ZIV_lock_unlock(&s.lock);
}

void ping_entry(void*) {
    for (int i = 0; i < kRounds; ++i) {
        kt_print("%s: ping %d", self(), i);
        ZIV_semaphore_signal(&s.pong);
        ZIV_semaphore_wait(&s.ping);
    }
}

void pong_entry(void*) {
    for (int i = 0; i < kRounds; ++i) {
        ZIV_semaphore_wait(&s.pong);
        kt_print("%s: pong %d", self(), i);
        ZIV_semaphore_signal(&s.ping);
    }
}

void producer_entry(void*) {
    for (uint32_t item = 1; item <= 4; ++item) {
        ZIV_queue_add(&s.queue, &item);
        kt_print("%s: queued %u", self(), item);
    }
}

void consumer_entry(void*) {
    for (int i = 0; i < 4; ++i) {
        uint32_t item = 0;
        ZIV_queue_remove(&s.queue, &item);
        kt_print("%s: took %u", self(), item);
    }
}

uint32_t tick_action(void*) {
    kt_print("%s: tick %u at %llu us", self(), ++s.ticks,
             static_cast<unsigned long long>(ZIV_timebase_get_time(ZIV_DEV_TIMEBASE)));
    if (s.ticks == kRounds) ZIV_timer_cancel(&s.tick_timer);
    return 0;
}

void tick_timer_fired(void*) { ZIV_eventsource_signal(&s.tick_source); }

uint64_t report_ticks(void*) { return s.ticks; }

// Power enable asks for the running state; entering it opens the link.
void open_host_link() {
    // Both wait in the firmware's own ring until the host's ring is there.
    _ziv_log(kLogInfo, "main.cpp", __LINE__, "kernel-test-aon: logged before the host was awake");
    _ziv_log(kLogInfo, "main.cpp", __LINE__,
             "kernel-test-aon: a line longer than an entry's text, cut at its 79th character and marked as cut");
    ZIV_power_enable(false);
    kt_print("init: power enabled, waiting for the host's services");
    ziv_status_t services = ZIV_mgmt_wait_for_services();
    kt_print("init: the host's services are up (0x%x)", services);
    _ziv_log(kLogInfo, "main.cpp", __LINE__, "kernel-test-aon: services up");
    static const _ziv_ioreport_group ticks = {kTickGroup, "kt ticks", "timer", 0, 0, 1, 1};
    kt_print("init: report group added (0x%x)", ZIV_ioreport_add_simple(&ticks, report_ticks, nullptr));
}

_ziv_thread* start(const char* name, ziv_thread_entry_t entry, uint32_t priority) {
    _ziv_thread* t = ZIV_thread_create(name, entry, nullptr, nullptr, 4096, priority);
    kt_print("init: created %s (id %u, priority %u)", name, ZIV_thread_get_id_from_thread_pointer(t), priority);
    return t;
}

// A pklog argument buffer: {0, item count} and items {descriptor, size,
// value}; strings travel as pointers the serializer follows.
struct pklog_args {
    uint8_t bytes[2 + 2 * (2 + 8)];
    uint32_t used;
};

void add_argument(pklog_args* a, uint8_t type, const void* value, uint8_t size) {
    a->bytes[a->used++] = ZIV_PKLOG_ARG_DESCRIPTOR(type);
    a->bytes[a->used++] = size;
    memcpy(a->bytes + a->used, value, size);
    a->used += size;
    a->bytes[1]++;
}

// The compact log: the host decodes each entry through the image's string
// section. The set-up leaves the sink paused; this image resumes it at once.
void start_pklog() {
    kt_print("init: pklog set-up answered 0x%x", ZIV_pklog_setup());
    ziv_pklog_set_paused(&_ziv_pklog_sink, 0);
    static const char kWhy[] = "written into a ring, flushed into a host buffer, decoded by the host";
    for (uint32_t i = 1; i <= kPklogEntries; ++i) {
        pklog_args args = {{0, 0}, 2};
        const char* why = kWhy;
        add_argument(&args, ZIV_PKLOG_ARG_SCALAR, &i, sizeof i);
        add_argument(&args, ZIV_PKLOG_ARG_STRING, &why, sizeof why);
        ziv_pklog_write_default(&_ziv_pklog_channel_aon, ZIV_PKLOG_FORMAT("kernel-test-aon: pklog entry %u, %s"),
                                args.bytes);
        if (i % kPklogBatch == 0) ZIV_scheduler_pause(kPklogPauseUs);
    }
    kt_print("init: %u pklog entries written", kPklogEntries);
}

}  // namespace

int main() {
    ziv_status_t platform = ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    print_banner();
    kt_print("init: static constructors ran before main (%u)", s_constructed_width);
    kt_print("init: platform start answered 0x%x", platform);
    kt_print("init: a second platform start answered 0x%x",
             ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr));
    ZIV_thread_create(
        "init", [](void*) {}, nullptr, nullptr, 0, 62);
    ZIV_enable_all_interrupts();
    kt_print("init: the start-up context is now thread \"init\"");
    open_host_link();
    start_pklog();

    ZIV_terminator_setup();
    ZIV_workloop_init(&s.terminator_loop, "terminator", nullptr, 4096, 61);
    ZIV_workloop_add(&s.terminator_loop, ZIV_terminator_eventsource());

    ZIV_lock_init(&s.lock);
    ZIV_semaphore_init(&s.ping);
    ZIV_semaphore_init(&s.pong);
    ZIV_queue_init(&s.queue, 2, sizeof(uint32_t));
    ZIV_workloop_init(&s.loop, "kt_work", nullptr, 4096, 40);
    ZIV_eventsource_init(&s.tick_source, tick_action, nullptr);
    ZIV_workloop_add(&s.loop, &s.tick_source);
    s.tick_timer.callback = tick_timer_fired;
    ZIV_timer_call_every(&s.tick_timer, 1000);

    _ziv_thread* threads[] = {
        start("low", low_entry, 10),   start("high", high_entry, 30),         start("ping", ping_entry, 20),
        start("pong", pong_entry, 20), start("producer", producer_entry, 25), start("consumer", consumer_entry, 24),
    };
    for (_ziv_thread* t : threads) {
        const char* name = t->name;
        ZIV_thread_join(t);
        kt_print("init: %s ended and was reclaimed", name);
    }
    kt_print("init: counter %u, %u ticks; main returns", s.counter, s.ticks);
    _ziv_log(kLogInfo, "main.cpp", __LINE__, "kernel-test-aon: counter %u, %u ticks", s.counter, s.ticks);
    return 0;
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }

// The crash log goes into a buffer the host grants.
extern "C" {
uint8_t _ziv_crashlog_is_local = 0;
}

// The image's endpoints: the always-on system endpoints and two
// application endpoints.
extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {0, 8, 0, {}, "management"},
        {1, 8, 0, {}, "crashlog"},
        {2, 64, 0, {}, "syslog"},
        {4, 8, 0, {}, "ioreporting"},
        {8, 8, 0, {}, "pklog"},
        {32, 8, 0, {}, "misc"},
        {33, 8, 0, {}, "accel"},
        {0, 0, 0, {}, nullptr},
    },
};
