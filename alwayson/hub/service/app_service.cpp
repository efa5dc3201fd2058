// The application service. Host input is checked before use: lengths,
// values, and the codes forwarded to other services (command 39 forwards
// host-facing codes only; the internal codes from 256 take pointers).
#include "alwayson/hub/service/app_service.h"

#include <stdio.h>
#include <string.h>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/dram_access.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/hub/service/startup.h"
#include "alwayson/sensors/support/systick.h"
#include "ziv/abort.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/config.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"

extern "C" size_t _ziv_version_banner(char* buffer, size_t size);

namespace {

constexpr uint32_t kWakeTag = 1;
constexpr uint32_t kWakeFlags = kReportWake;
constexpr uint32_t kPinOutputConfig = 2060;
constexpr uint32_t kUsPerSecond = 1000000;
constexpr const char* kPairedServices[2] = {"arc", "btmspk"};

bool read_u32(const void* data, uint64_t length, uint32_t* value) {
    if (data == nullptr || length < 4) return false;
    memcpy(value, data, 4);
    return true;
}

QelServiceTableEntry* service_by_name(const char* name) {
    QelServiceTableEntry* row = nullptr;
    return Qel_service_find_by_name(name, &row) ? row : nullptr;
}

}  // namespace

uint32_t RuvinApp::start(RunLoop* runLoop) {
    runLoop_ = runLoop;
    ZIV_power_register_callback(onPower, this);
    ZIV_eventsource_timer_init(&wake_, onScheduledWake, this);
    ZIV_eventsource_timer_init(&panic_, onScheduledPanic, this);
    ZIV_eventsource_timer_init(&dramRequest_, onDramRequest, this);
    ZIV_eventsource_timer_init(&dramRelease_, onDramRelease, this);
    runLoop->addEventSource(&wake_.source);
    runLoop->addEventSource(&panic_.source);
    runLoop->addEventSource(&dramRequest_.source);
    runLoop->addEventSource(&dramRelease_.source);
    return 0;
}

uint32_t RuvinApp::configure(RunLoop*) {
    if (!Qel_service_find(12, 1, &haptics_)) {
        haptics_ = service_by_name("radez-haptics-audio");
        if (haptics_) Qel_log(7, "app", __LINE__, "RuvinApp Haptics Audio Service Found");
    }
    return 0;
}

void RuvinApp::onPower(void* context, uint32_t oldState, uint32_t newState) {
    auto* self = static_cast<RuvinApp*>(context);
    uint64_t now = Qel_get_current_timestamp();
    if (!self->powerSeen_) {
        self->powerSeen_ = true;
        self->lastTransitionUs_ = now;
    }
    uint64_t spent = now - self->lastTransitionUs_;
    if (oldState == 16) self->sleepUs_ += spent, self->sleepExits_ += oldState != newState;
    if (oldState == 33) self->runUs_ += spent, self->runExits_ += oldState != newState;
    if (oldState != newState) self->lastTransitionUs_ = now;
    self->powerState_ = newState;
}

uint32_t RuvinApp::onScheduledWake(void* context) {
    static_cast<RuvinApp*>(context)->sendScheduledWake();
    return 0;
}

uint32_t RuvinApp::onScheduledPanic(void*) { ZIV_abort("scheduled panic"); }

uint32_t RuvinApp::onDramRequest(void* context) {
    Qel_dram_request(onDramGranted, context, false);
    return 0;
}

// Granted: released at once for a hold of 0, else after the hold.
void RuvinApp::onDramGranted(void* context) {
    auto* self = static_cast<RuvinApp*>(context);
    Qel_log(7, "app", __LINE__, "RADEZ DRAM access granted, hold %u s", self->dramHoldSeconds_);
    if (self->dramHoldSeconds_ == 0) return Qel_dram_release();
    ZIV_eventsource_timer_arm(&self->dramRelease_, uint64_t(self->dramHoldSeconds_) * 1000000u);
}

uint32_t RuvinApp::onDramRelease(void*) {
    Qel_dram_release();
    return 0;
}

// Command 37's hold: one second with the pulse monitor suspended and naps
// prevented, then the monitor restarts.
void RuvinApp::onDramHold(void*) {
    RunLoop::suspendPulseMonitor();
    ZIV_power_prevent_nap(true);
    ZIV_scheduler_pause(1000000);
    ZIV_power_prevent_nap(false);
    RunLoop::lockPulseMonitor();
}

uint32_t RuvinApp::onSpin(void* context) {
    auto* self = static_cast<RuvinApp*>(context);
    uint32_t state = self->spinMasked_ ? ZIV_disable_interrupts() : 0;
    uint64_t until = Qel_get_current_timestamp() + self->spinUs_;
    while (Qel_get_current_timestamp() < until) ZIV_delay_ticks(1);
    if (self->spinMasked_) ZIV_restore_interrupts(state);
    return 0;
}

// {u32 period us, u32 spin us, u32 mask interrupts, name}: the name must end
// inside the input.
uint32_t RuvinApp::spin(const uint8_t* in, uint64_t inLength) {
    constexpr uint64_t kNameAt = 12;
    if (in == nullptr || inLength < kNameAt) return QEL_REPORT(kQelBadArgument);
    uint32_t words[3];
    memcpy(words, in, sizeof words);
    Callout::cancel(&spin_);
    if (spinHost_) {
        uint32_t status = Qel_service_command(spinHost_, kQelCmdDetachSource, qel_arg(&spin_.source), 0, 0, 0, 0);
        spinHost_ = nullptr;
        if (status) return QEL_REPORT(status);
    }
    if (words[0] == 0) return 0;
    const char* name = reinterpret_cast<const char*>(in + kNameAt);
    if (inLength == kNameAt || memchr(name, 0, inLength - kNameAt) == nullptr) return QEL_REPORT(kQelBadArgument);
    QelServiceTableEntry* host = service_by_name(name);
    if (host == nullptr) return kQelNotFound;
    Callout::init(&spin_, onSpin, this);
    uint32_t status = Qel_service_command(host, kQelCmdAttachSource, qel_arg(&spin_.source), 0, 0, 0, 0);
    if (status) return QEL_REPORT(status);
    spinHost_ = host;
    spinUs_ = words[1];
    spinMasked_ = words[2] != 0;
    Callout::schedule(&spin_, 0, words[0]);
    return 0;
}

// Test modes: each bit acts when it changed since the last command 38.
uint32_t RuvinApp::testMode(const void* in, uint64_t inLength) {
    uint32_t bits;
    if (!read_u32(in, inLength, &bits)) return kQelBadArgument;
    uint32_t changed = bits ^ testBits_;
    testBits_ = bits;
    if (changed & 1) {
        uint32_t count = 0, on = bits & 1;
        QelServiceTableEntry* const* rows = Qel_active_services(&count);
        for (uint32_t i = 0; i < count; ++i) {
            QelServiceTableEntry* row = rows[on ? count - 1 - i : i];
            Qel_service_set_property(row, 53, &on, 4, 0);
        }
    }
    if (changed & 2) {
        if (bits & 2) {
            Qel_dram_hold(kQelDramHoldTest, true);
            Qel_dram_request(onDramGranted, this, false);
        } else {
            Qel_dram_release();
            Qel_dram_hold(kQelDramHoldTest, false);
        }
    }
    if (changed & 4) {
        uint32_t nap = (bits >> 2) & 1;
        setNapPrevention(&nap, 4);
    }
    return 0;
}

// Property 69 of "arc" and "btmspk", 32 bytes each, zeros for a missing one.
uint32_t RuvinApp::getPairedProperty(void* out, QelAnswerLength* length, uint64_t client) {
    constexpr uint64_t kHalf = 32;
    if (length->capacity < 2 * kHalf) return kQelNoMemory;
    memset(out, 0, 2 * kHalf);
    for (int i = 0; i < 2; ++i)
        if (QelServiceTableEntry* row = service_by_name(kPairedServices[i])) {
            uint64_t n = kHalf;
            Qel_service_get_property(row, 69, static_cast<uint8_t*>(out) + i * kHalf, &n, client);
        }
    length->produced = 2 * kHalf;
    return 0;
}

// Property 71 of every other active service that answers exactly 12 bytes.
uint32_t RuvinApp::getEntries(void* out, QelAnswerLength* length, uint64_t client) {
    constexpr uint64_t kEntry = 12;
    uint64_t room = length->capacity, used = 0;
    uint32_t count = 0;
    QelServiceTableEntry* const* rows = Qel_active_services(&count);
    for (uint32_t i = 0; i < count && used + kEntry <= room; ++i) {
        if (rows[i] == row()) continue;
        uint8_t entry[kEntry];
        uint64_t n = kEntry;
        if (Qel_service_get_property(rows[i], 71, entry, &n, client) == 0 && n == kEntry) {
            memcpy(static_cast<uint8_t*>(out) + used, entry, kEntry);
            used += kEntry;
        }
    }
    length->produced = used;
    return 0;
}

// A list of 12-byte entries, each set as property 71 on the service whose
// id is its first word; the first failure ends the list.
uint32_t RuvinApp::setEntries(const void* data, uint64_t length, uint64_t client) {
    constexpr uint64_t kEntry = 12;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint64_t at = 0; at + kEntry <= length; at += kEntry) {
        uint32_t id;
        memcpy(&id, bytes + at, 4);
        QelServiceTableEntry* target = nullptr;
        if (!Qel_service_find_by_id(id, &target)) return QEL_REPORT(kQelNoDevice);
        if (target == row()) return QEL_REPORT(kQelNotPermitted);
        uint32_t status = Qel_service_set_property(target, 71, bytes + at, kEntry, client);
        if (status) return QEL_REPORT(status);
    }
    return 0;
}

// {u32 delay s, u32 hold s}: the request after the delay, the release at
// once or after the hold.
uint32_t RuvinApp::dramHold(const void* in, uint64_t inLength) {
    uint32_t words[2];
    if (in == nullptr || inLength < sizeof words) return kQelBadArgument;
    memcpy(words, in, sizeof words);
    if (words[1] > kMaxDramHoldSeconds || words[0] > kMaxDelaySeconds) return kQelBadArgument;
    dramHoldSeconds_ = words[1];
    if (words[0] == 0) Qel_dram_request(onDramGranted, this, false);
    else ZIV_eventsource_timer_arm(&dramRequest_, uint64_t(words[0]) * kUsPerSecond);
    return 0;
}

void RuvinApp::sendScheduledWake() {
    static const char kText[] = "scheduled wake";
    static const uint8_t kZero = 0;
    QelRecordHeader header;
    qel_record_header_fill(&header, kScheduledWakeType, 1 + sizeof kText, 0, 0, Qel_get_current_timestamp());
    QelSegment segments[3] = {{&header, sizeof header}, {&kZero, 1}, {kText, sizeof kText}};
    if (endpoint() && endpoint()->adapter()) endpoint()->adapter()->send(row(), kWakeTag, kWakeFlags, segments, 3);
}

// The kernel's whole banner: "Nuvex: <kernel version> - Client: <build>",
// the module list and the image's what-strings; all of it but its
// terminator, as much as the answer holds.
uint32_t RuvinApp::versionText(char* out, QelAnswerLength* length) {
    char banner[kVersionTextBytes];
    size_t n = _ziv_version_banner(banner, sizeof banner);
    if (out == nullptr) return kQelBadArgument;
    if (n > length->capacity) n = length->capacity;
    memcpy(out, banner, n);
    length->produced = n;
    return 0;
}

uint32_t RuvinApp::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    switch (id) {
        case 20: return versionText(static_cast<char*>(out), length);
        case 69: return getPairedProperty(out, length, client);
        case 71: return getEntries(out, length, client);
        case 210:
            if (haptics_ == nullptr) return QEL_REPORT(kQelBadArgument);
            return Qel_service_get_property_into(haptics_, id, out, length, client);
        case 218: {
            QelServiceTableEntry* nimbra = service_by_name("nimbra");
            return nimbra ? Qel_service_get_property_into(nimbra, id, out, length, client) : uint32_t(kQelNotFound);
        }
        case 220:
        case 225: {
            if (!Qel_pklog_ready()) return kQelUnsupported;
            if (length->capacity < 5) return kQelBadArgument;
            uint32_t threshold = static_cast<uint32_t>(Qel_pklog_flush_threshold());
            memcpy(out, &threshold, 4);
            length->produced = 4;
            return 0;
        }
        case 223: length->produced = 0; return kQelUnsupported;
        case 224: {
            if (length->capacity < 3) return kQelBadArgument;
            uint8_t levels[2];
            Qel_pklog_get_levels(&levels[0], &levels[1]);
            memcpy(out, levels, 2);
            length->produced = 2;
            return 0;
        }
        case 213: return kQelUnsupported;
        default: return QelService::getProperty(id, out, length, client);
    }
}

uint32_t RuvinApp::setNapPrevention(const void* data, uint64_t length) {
    uint32_t value;
    if (length != 4 || !read_u32(data, length, &value)) return kQelBadArgument;
    if (value == 2) return kQelUnsupported;
    if (value > 1) return kQelBadArgument;
    if (value == napState_) return 0;
    ZIV_power_prevent_nap(value == 1);
    napState_ = value;
    return 0;
}

uint32_t RuvinApp::keepAwake(const void* data, uint64_t length) {
    uint32_t words[2];
    if (data == nullptr || length < 8) return QEL_REPORT(kQelBadArgument);
    memcpy(words, data, 8);
    if (words[0] != 1) return QEL_REPORT(kQelBadArgument);
    if (words[1]) {
        ++keepAwake_;
        ZIV_power_prevent_nap(true);
    } else if (keepAwake_) {
        --keepAwake_;
        ZIV_power_prevent_nap(false);
    }
    Qel_log(7, "app", __LINE__, "Seting RADEZ_CPU power state: %d [count=%d]", words[1] != 0, keepAwake_);
    return 0;
}

uint32_t RuvinApp::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    uint32_t value = 0;
    switch (id) {
        case 44: return setNapPrevention(data, length);
        case 69:
            for (const char* name : kPairedServices)
                if (QelServiceTableEntry* target = service_by_name(name))
                    Qel_service_set_property(target, id, data, length, client);
            return 0;
        case 71: return setEntries(data, length, client);
        case 70: {
            QelServiceTableEntry* target = nullptr;
            if (!read_u32(data, length, &value) || !Qel_service_find_by_id(value, &target)) return kQelNoDevice;
            return Qel_service_set_property(target, id, data, length, client);
        }
        case 72:
            if (length == 0) return QEL_REPORT(kQelBadArgument);
            return kQelUnsupported;
        case 208:
        case 209:
        case 210:
        case 211:
            if (haptics_ == nullptr) return QEL_REPORT(kQelBadArgument);
            return Qel_service_set_property(haptics_, id, data, length, client);
        case 218: {
            QelServiceTableEntry* nimbra = service_by_name("nimbra");
            return nimbra ? Qel_service_set_property(nimbra, id, data, length, client) : uint32_t(kQelNotFound);
        }
        case 220:
        case 225:
            if (!read_u32(data, length, &value)) return QEL_REPORT(kQelBadArgument);
            return Qel_pklog_set_flush_threshold(value);
        case 221: return keepAwake(data, length);
        case 222:
            if (length != 4 || !read_u32(data, length, &value)) return kQelBadArgument;
            return radio_coex_request(value);
        case 224: {
            if (data == nullptr || length < 2) return kQelBadArgument;
            const auto* levels = static_cast<const uint8_t*>(data);
            return Qel_pklog_set_levels(levels[0], levels[1]) ? uint32_t(kQelOk) : uint32_t(kQelBadArgument);
        }
        case 228:  // the host debugs: no watchdog of the samplers or of the run loops
            if (!read_u32(data, length, &value)) return kQelBadArgument;
            Qel_systick_set_client(value == 0, kSystickDebugClient);
            if (value) RunLoop::suspendPulseMonitor();
            else RunLoop::lockPulseMonitor();
            return 0;
        default: return QelService::setProperty(id, data, length, client);
    }
}

uint32_t RuvinApp::armSeconds(_ziv_eventsource_timer* timer, const void* in, uint64_t inLength) {
    uint32_t seconds;
    if (!read_u32(in, inLength, &seconds) || seconds > kMaxDelaySeconds) return kQelBadArgument;
    ZIV_eventsource_timer_arm(timer, uint64_t(seconds) * kUsPerSecond);
    return 0;
}

// {u32 service id, u32 mode, u32 code, payload}: mode 2 a command, 1 a
// set, 0 a get of property `code`.
uint32_t RuvinApp::forward(const uint8_t* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    uint32_t words[3];
    if (in == nullptr || inLength < sizeof words) return kQelBadArgument;
    memcpy(words, in, sizeof words);
    QelServiceTableEntry* target = nullptr;
    if (!Qel_service_find_by_id(words[0], &target)) return kQelNoDevice;
    const uint8_t* payload = in + sizeof words;
    uint64_t payload_length = inLength - sizeof words;
    switch (words[1]) {
        case 2:
            if (words[2] >= kQelFirstInternalCode) return QEL_REPORT(kQelNotPermitted);
            return Qel_service_command_into(target, words[2], payload, payload_length, out, length, 0);
        case 1: length->produced = 0; return Qel_service_set_property(target, words[2], payload, payload_length, 0);
        case 0: return Qel_service_get_property_into(target, words[2], out, length, 0);
        default: return kQelBadArgument;
    }
}

uint32_t RuvinApp::command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    const auto* bytes = static_cast<const uint8_t*>(in);
    uint64_t room = length->capacity;
    length->produced = 0;
    switch (code) {
        case 0: {
            uint64_t n = inLength < room ? inLength : room;
            if (n && in) memcpy(out, in, n);
            length->produced = n;
            return 0;
        }
        case 32: return armSeconds(&panic_, in, inLength);
        case 33: return armSeconds(&wake_, in, inLength);
        case 34: return dramHold(in, inLength);
        case 37: Qel_dram_request_auto(onDramHold, this); return 0;
        case 38: return testMode(in, inLength);
        case 41: return spin(bytes, inLength);
        case 35: {
            if (in == nullptr || inLength < 2 || room < 16) return kQelBadArgument;
            if (Qel_gpio_configure(bytes[0], kPinOutputConfig) != 0) return kQelError;
            uint64_t times[2];
            times[0] = Qel_get_current_timestamp();
            Qel_gpio_write(bytes[0], bytes[1] != 0);
            times[1] = Qel_get_current_timestamp();
            memcpy(out, times, sizeof times);
            length->produced = sizeof times;
            return 0;
        }
        case 36: {
            uint8_t level = 0;
            if (in == nullptr || inLength < 1 || room < 1) return kQelBadArgument;
            if (Qel_gpio_read(bytes[0], &level) != 0) return kQelError;
            *static_cast<uint8_t*>(out) = level;
            length->produced = 1;
            return 0;
        }
        case 39: return forward(bytes, inLength, out, length);
        case 42: return in && inLength >= 4 ? uint32_t(kQelOk) : QEL_REPORT(kQelBadArgument);
        case 45:
            if (in == nullptr || inLength < 1) return QEL_REPORT(kQelBadArgument);
            for (uint8_t i = 0; i < bytes[0]; ++i) Qel_pklog_line(7, kQelReadyBanner);
            return 0;
        case 121: {
            bool text = in && inLength > 1 && bytes[0] != 0 && memchr(in, 0, inLength) != nullptr;
            ZIV_abort("user panic: %s", text ? static_cast<const char*>(in) : "<unknown>");
        }
        default: return QelService::command(code, in, inLength, out, length);
    }
}

void RuvinApp::dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) {
    if (record->code == kQelCmdAttachSource || record->code == kQelCmdDetachSource) {
        auto* source = qel_ptr<_ziv_eventsource>(a1);
        if (source && runLoop_) {
            if (record->code == kQelCmdAttachSource) runLoop_->addEventSource(source);
            else runLoop_->removeEventSource(source);
        }
        return Qel_command_complete(record, 0, nullptr, 0);
    }
    QelService::dispatch(a1, a2, a3, a4, record, client);
}
