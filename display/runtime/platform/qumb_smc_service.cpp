// The SMC service. Commands go out one at a time from inside the service's
// gate: a caller gives the gate up while it waits for its response, so the
// next callers enter and queue on the in-flight count.
#include "display/runtime/platform/qumb_smc_service.h"

#include <string.h>

#include "ziv/vm.h"

QUMB_DEFINE_CLASS_RECORD(QumbSMCService)
QUMB_STATIC_STRING(kQumbKeySharedMemoryOffset, "SharedMemoryOffset")

namespace {
constexpr const char* kSource = "QumbSMCService";
constexpr uint32_t kSmcResult = 0xe0080000u;

void make_command(uint8_t* command, uint8_t opcode, uint8_t length, uint32_t key) {
    memset(command, 0, 8);
    command[0] = opcode;
    command[2] = length;
    memcpy(command + 4, &key, 4);
}

uint32_t word_at(const uint8_t* bytes) {
    uint32_t w;
    memcpy(&w, bytes, 4);
    return w;
}

void check_failed(const char* expression) { QUMB_ERROR(kSource, "[Qumb]AssertMacros: (%s) %s", expression, kSource); }
}  // namespace

void* QumbSMCService::castToClass(const QumbClassRecord* record) {
    if (record == &g_qumb_class_QumbSMCService) return this;
    if (void* as_service = QumbService::castToClass(record)) return as_service;
    if (record == _QumbEndpointClient::classTypeName()) return static_cast<_QumbEndpointClient*>(this);
    return nullptr;
}

bool QumbSMCService::start(QumbService* provider) {
    if (!QumbService::start(provider)) return false;
    endpoint_ = qumb_cast<_QumbEndpoint>(provider);
    if (!endpoint_ || !endpoint_->open(this)) return false;
    uint64_t address = 0;
    getWorkloop()->runAction([&] {
        uint8_t command[8], response[8] = {};
        make_command(command, kSharedMemoryAddress, 8, 0);
        uint32_t status = sendCommand(command, response);
        QUMB_ASSERT_VALUES(status == 0, kSource, status, 0);
        memcpy(&address, response, 8);
        return 0u;
    });
    if (auto* offset_data = qumb_cast<QumbData>(properties_->getObject(kQumbKeySharedMemoryOffset()))) {
        QUMB_LOG(kQumbLogNote, kSource, "[Qumb]Found %s, size %zu", kQumbKeySharedMemoryOffset()->getCStringNoCopy(),
                 size_t(offset_data->getLength()));
        QUMB_ASSERT_VALUES(offset_data->getLength() >= sizeof(uint64_t), kSource, offset_data->getLength(), 8);
        uint64_t offset;
        memcpy(&offset, offset_data->getBytesNoCopy(), sizeof offset);
        address += offset;
    }
    QUMB_LOG(kQumbLogNote, kSource, "[Qumb]SMC shmem:%llx-%llx", (unsigned long long)address,
             (unsigned long long)(address + kWindowBytes));
    // The window is the SMC's memory: mapped as a device, never cached.
    _shmem = reinterpret_cast<volatile uint8_t*>(_ziv_vm_map_region(address, kWindowBytes));
    QUMB_ASSERT(_shmem, kSource);
    registerService(0);
    return true;
}

void QumbSMCService::stop(QumbService* provider) {
    QumbService::stop(provider);
    if (endpoint_) endpoint_->close(this);
}

// A write's value goes into the window only once the command holds its
// turn: copied before, it would overwrite the window under the command in
// flight, whose SMC then stores the later caller's bytes.
uint32_t QumbSMCService::sendCommand(const uint8_t* command, uint8_t* response, const void* window_bytes,
                                     uint32_t window_length) {
    QumbWorkloop* workloop = getWorkloop();
    if (current_power_state_ <= minimum_power_state_) return kQumbLowPower;
    uint32_t result = 0;
    if (++in_flight_ > 1) workloop->sleep(&in_flight_, 0);
    // A power-down may have come while this caller queued: it leaves
    // without sending and passes the turn on.
    if (current_power_state_ <= minimum_power_state_) {
        result = kQumbLowPower;
    } else {
        for (uint32_t i = 0; i < window_length; ++i) _shmem[i] = static_cast<const uint8_t*>(window_bytes)[i];
        response_status_ = kQumbError;
        response_ = response;
        Qumb_iovec vector{const_cast<uint8_t*>(command), 8};
        result = endpoint_->sendMessage(&vector, 1);
        if (result == 0) {
            uint32_t slept = workloop->sleep(&response_status_, 0);
            result = slept ? slept : response_status_;
        }
        response_ = nullptr;
    }
    --in_flight_;
    if (pending_power_change_) {
        const uint32_t* target = pending_power_change_;
        pending_power_change_ = nullptr;
        workloop->runAction([workloop, target] { return workloop->wakeup(const_cast<uint32_t*>(target), 0); });
    }
    // Queued callers go on in turn even under a pending power-down: each
    // then sees the low power state and returns, so none sleeps for ever.
    if (in_flight_ > 0) workloop->wakeup(&in_flight_, 1);
    if (result)
        QUMB_ERROR(kSource, "[Qumb]SMC cmd: 0x%x:0x%x:0x%x:0x%x 0x%x:0x%x:0x%x:0x%x %x", command[0], command[1],
                   command[2], word_at(command + 4), response[0], response[1], response[2], word_at(response + 4),
                   result);
    return result;
}

// Runs in the gate, so it cannot overtake the caller between its send and
// its sleep; a message with no command waiting is dropped.
uint32_t QumbSMCService::receiveMessage(const Qumb_iovec* vectors, uint32_t count, _QumbEndpoint*) {
    return getWorkloop()->runAction([&]() -> uint32_t {
        bool accepted = count == 1 && vectors[0].length == 8;
        uint32_t status = accepted ? 0 : kQumbError;
        if (!response_) {
            QUMB_ERROR(kSource, "[Qumb]SMC message without a command: dropped");
            return kQumbError;
        }
        if (accepted) memcpy(response_, vectors[0].base, 8);
        response_status_ = status;
        getWorkloop()->wakeup(&response_status_, 0);
        return status;
    });
}

uint32_t QumbSMCService::commandResult(uint32_t status, const uint8_t* response) {
    if (status == 0 && response[0] != 0) status = kSmcResult | response[0];
    if (status) check_failed("status == 0 ");
    return status;
}

uint32_t QumbSMCService::readKey(uint32_t key, void* buffer, uint32_t* length) {
    QUMB_ASSERT_VALUES(length && buffer, kSource, length, buffer);
    return getWorkloop()->runAction([&]() -> uint32_t {
        uint8_t command[8], response[8];
        memset(response, 0, 8);
        response[0] = 0xff;
        make_command(command, kReadKey, uint8_t(*length), key);
        uint32_t status = commandResult(sendCommand(command, response), response);
        if (status) return status;
        uint32_t size = response[2];
        if (size > *length || size > kWindowBytes) {
            check_failed("responce.ui8Size <= *length");
            return kQumbBadArgument;
        }
        *length = size;
        if (size <= 4) {
            memcpy(buffer, response + 4, size);
        } else {
            for (uint32_t i = 0; i < size; ++i) static_cast<uint8_t*>(buffer)[i] = _shmem[i];
            QUMB_DEBUG(kSource, "[Qumb]RD _shmem:%x", word_at(const_cast<const uint8_t*>(_shmem)));
        }
        return 0u;
    });
}

uint32_t QumbSMCService::writeKey(uint32_t key, const void* buffer, uint32_t length) {
    QUMB_ASSERT_VALUES(buffer && length <= 120, kSource, buffer, length);
    return getWorkloop()->runAction([&]() -> uint32_t {
        uint8_t command[8], response[8];
        memset(response, 0, 8);
        response[0] = 0xff;
        make_command(command, kWriteKey, uint8_t(length), key);
        return commandResult(sendCommand(command, response, buffer, length), response);
    });
}

bool QumbSMCService::handlePowerStateChange(const uint32_t* target, const uint32_t* change, void*) {
    return getWorkloop()->runAction([&]() -> uint32_t {
        if (target[0] != QumbPowerTarget::TargetSystemLocal) {
            check_failed("target->target == QumbPowerTarget::TargetSystemLocal");
            return 1;
        }
        current_power_state_ = change[1];
        if (change[0] != QumbPowerStateChange::StateOn) {
            check_failed("stateChange->prevState == QumbPowerStateChange::StateOn");
            return 1;
        }
        if (current_power_state_ <= minimum_power_state_ && in_flight_ > 0) {
            pending_power_change_ = target;
            return 0;
        }
        return 1;
    }) != 0;
}
