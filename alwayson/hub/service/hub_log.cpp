// Kernel-log lines, assertion reports, the log channel and the random pool.
#include "alwayson/hub/service/hub_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "alwayson/hub/service/run_loop.h"
#include "ziv/abort.h"
#include "ziv/lock.h"
#include "ziv/mbi.h"
#include "ziv/pklog.h"
#include "ziv/power.h"
#include "ziv/prng.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

constexpr uint32_t kRunning = 33;
constexpr uint32_t kReportLevel = 5;
constexpr uint8_t kDefaultAwakeLevel = 3;
constexpr uint8_t kDefaultSleepLevel = 4;
constexpr int64_t kFlushPassUs = 1000;
// The log keeps to its own memory for the boot's first 30 s; the host
// persists it from then on.
constexpr uint64_t kPersistenceDelayUs = 30000000;

struct LogState {
    bool initialised;
    bool awake;
    bool persistencePending;
    uint8_t awakeLevel;
    uint8_t sleepLevel;
    _ziv_lock lock;
};
LogState s_log;
Callout s_persistence;

uint64_t qel_arg_channel() { return reinterpret_cast<uintptr_t>(&_ziv_pklog_channel_aon); }

uint32_t level_in_force() { return s_log.awake ? s_log.awakeLevel : s_log.sleepLevel; }

// The channel drops entries below its minimum level.
void apply_level(uint32_t level) {
    if (level >= 2 && level <= 7) _ziv_pklog_channel_aon.minimum_level = static_cast<uint8_t>(level);
}

// Naps and quiesced passes (8, 32: taken whenever the core idles) are not
// sleep: the levels switch only on the way into a sleep state (16 or below,
// a nap excepted) and back to running.
void on_power(void*, uint32_t old_state, uint32_t new_state) {
    bool sleep = s_log.awake && new_state <= ZIV_POWER_SLEEP && new_state != ZIV_POWER_NAP;
    bool wake = !s_log.awake && new_state == kRunning;
    if (!sleep && !wake) return;
    ZIV_lock_lock(&s_log.lock);
    s_log.awake = wake;
    const bool pending = s_log.persistencePending;
    if (pending && sleep) Callout::cancel(&s_persistence);
    if (pending && wake) ZIV_eventsource_signal(&s_persistence.source);
    apply_level(level_in_force());
    // Pausing waits for the host to take the buffers it was handed: not
    // under the log lock, which "main" takes at the callout.
    if (!pending && wake) ziv_pklog_set_paused(&_ziv_pklog_sink, 0);
    ZIV_lock_unlock(&s_log.lock);
    if (!pending && sleep) ziv_pklog_set_paused(&_ziv_pklog_sink, 1);
    Qel_log(7, "hub_log", __LINE__, "RADEZ log power transition %s, new level = %u", wake ? "awake" : "sleep",
            level_in_force());
}

// The callout's end: persistent writing from now on, once awake (a sleep
// meanwhile cancelled the callout; the wake signals it again).
uint32_t persistence_resumed(void*) {
    ZIV_lock_lock(&s_log.lock);
    bool resumed = s_log.awake && s_log.persistencePending;
    if (resumed) {
        s_log.persistencePending = false;
        Callout::cancel(&s_persistence);
        if (RunLoop* main = RunLoop::main()) main->removeEventSource(&s_persistence.source);
        ziv_pklog_set_paused(&_ziv_pklog_sink, 0);
    }
    ZIV_lock_unlock(&s_log.lock);
    if (resumed) Qel_pklog_line(7, "RADEZ os log persistence resumed");
    return 0;
}

// The log channel's argument buffer of one string item.
struct __attribute__((packed)) StringArgument {
    uint8_t summary;
    uint8_t count;
    uint8_t descriptor;
    uint8_t size;
    const char* text;
};

}  // namespace

uint64_t Qel_get_current_timestamp() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

void Qel_log(uint32_t level, const char* file, uint32_t line, const char* format, ...) {
    if (_ziv_power_host_state() != kRunning) return;
    va_list arguments;
    va_start(arguments, format);
    _ziv_vlog(level & ZIV_SYSLOG_LEVEL_MASK ? level : 7, file, line, format, arguments);
    va_end(arguments);
}

void Qel_pklog_line(uint32_t level, const char* text) {
    if (s_log.initialised) {
        StringArgument argument = {2, 1, ZIV_PKLOG_ARG_DESCRIPTOR(ZIV_PKLOG_ARG_STRING), 8, text};
        ziv_pklog_write(&_ziv_pklog_channel_aon, level, ZIV_PKLOG_FORMAT("%s"), &argument);
    }
    _ziv_log(level & ZIV_SYSLOG_LEVEL_MASK ? level : 7, "hub", 0, "%s", text);
}

uint32_t Qel_assert_report(const char* file, uint32_t line, uint32_t error) {
    const char* name = strrchr(file, '/');
    name = name ? name + 1 : file;
    if (s_log.initialised) {
        struct __attribute__((packed)) {
            uint8_t summary, count;
            uint8_t d0, s0;
            const char* file;
            uint8_t d1, s1;
            uint32_t line;
            uint8_t d2, s2;
            const char* expression;
            uint8_t d3, s3;
            uint32_t error;
        } argument = {2, 4,    ZIV_PKLOG_ARG_DESCRIPTOR(ZIV_PKLOG_ARG_STRING), 8, name, 0,
                      4, line, ZIV_PKLOG_ARG_DESCRIPTOR(ZIV_PKLOG_ARG_STRING), 8, " ",  0,
                      4, error};
        ziv_pklog_write(&_ziv_pklog_channel_aon, kReportLevel, ZIV_PKLOG_FORMAT("[%s:%d] AssertMacros: %s error: %x"),
                        &argument);
    }
    _ziv_log(kReportLevel, name, line, "[%s:%u] AssertMacros:   error: %x", name, line, error);
    return error;
}

void Qel_assert_fail(const char* file, uint32_t line, uint64_t value) {
    ZIV_abort("[%s:%u]%s<%p> %#llx", file, line, " assert: ", __builtin_return_address(0),
              static_cast<unsigned long long>(value));
}

void Qel_assert_fail_text(const char* file, uint32_t line, const char* text) {
    ZIV_abort("[%s:%u]%s<%p> %s", file, line, " assert: ", __builtin_return_address(0), text ? text : "");
}

void Qel_pklog_init() {
    ZIV_lock_init(&s_log.lock);
    s_log.awakeLevel = kDefaultAwakeLevel;
    s_log.sleepLevel = kDefaultSleepLevel;
    s_log.awake = true;
    Qel_log(7, "hub_log", __LINE__, "Start RADEZ PkLog init");
    ziv_status_t status = ZIV_pklog_setup();
    if (status != 0) {
        Qel_log(3, "hub_log", __LINE__, "RADEZ os log set-up failed: %#x", status);
        return;
    }
    // The set-up leaves the sink paused: it stays so until the callout.
    s_log.persistencePending = true;
    Callout::init(&s_persistence, persistence_resumed, nullptr);
    if (RunLoop* main = RunLoop::main()) main->addEventSource(&s_persistence.source);
    Callout::schedule(&s_persistence, kPersistenceDelayUs, 0);
    ZIV_power_register_callback(on_power, nullptr);
    s_log.initialised = true;
    Qel_pklog_line(7, "RADEZ os log initialized");
}

bool Qel_pklog_ready() { return s_log.initialised; }

// The channel's entries go to the sink on the log's own run loop (the
// flush moves nothing below the channel's threshold, so it is 1 for this
// pass); once it ran, the sink's buffer is handed to the host.
void Qel_pklog_flush() {
    if (!s_log.initialised) return;
    uint64_t threshold = _ziv_pklog_channel_aon.flush_threshold;
    _ziv_pklog_channel_aon.flush_threshold = 1;
    ZIV_DEVICE_CONTROL(&ZIV_dev_pklog.device, ZIV_PKLOG_OP_FLUSH, qel_arg_channel(), nullptr);
    ZIV_scheduler_pause(kFlushPassUs);
    _ziv_pklog_channel_aon.flush_threshold = threshold;
    ziv_log_sink_push(&_ziv_pklog_sink);
}

bool Qel_pklog_set_levels(uint8_t awake, uint8_t sleep) {
    if (awake < 3 || awake > sleep || sleep > 7) return false;
    s_log.awakeLevel = awake;
    s_log.sleepLevel = sleep;
    if (s_log.initialised) apply_level(level_in_force());
    return true;
}

void Qel_pklog_get_levels(uint8_t* awake, uint8_t* sleep) {
    *awake = s_log.awakeLevel ? s_log.awakeLevel : kDefaultAwakeLevel;
    *sleep = s_log.sleepLevel ? s_log.sleepLevel : kDefaultSleepLevel;
}

uint64_t Qel_pklog_flush_threshold() { return _ziv_pklog_channel_aon.flush_threshold; }

uint32_t Qel_pklog_set_flush_threshold(uint64_t bytes) {
    if (!s_log.initialised) return kQelUnsupported;
    if (bytes > ZIV_PKLOG_AON_RING_BYTES) return kQelError;
    _ziv_pklog_channel_aon.flush_threshold = bytes;
    return kQelOk;
}

extern "C" _ziv_prng_device Qel_random_device;

namespace {

// The device is started at its first use: its seed comes from the host's
// patch records, which a host that never asks for random values need not set.
size_t device_refill(void*, uint8_t* out, size_t bytes) {
    static bool started;
    size_t length = bytes;
    auto* device = reinterpret_cast<_ziv_device*>(&Qel_random_device);
    if (!started && ZIV_DEVICE_CONTROL(device, ZIV_DEV_START, 0, nullptr) != 0) return 0;
    started = true;
    ziv_status_t status =
        ZIV_DEVICE_METHOD(device, ZIV_PRNG_READ, ziv_prng_read_t)(device, ZIV_PRNG_READ_GENERATE, out, &length);
    return status == 0 ? length : 0;
}

QelRandomPool s_pool(device_refill, nullptr);
_ziv_lock s_pool_lock;

}  // namespace

uint32_t Qel_random(uint32_t limit) {
    ZIV_lock_lock(&s_pool_lock);
    uint32_t value = s_pool.below(limit);
    ZIV_lock_unlock(&s_pool_lock);
    return value;
}
