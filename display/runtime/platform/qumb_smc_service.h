// QumbSMCService: reads and writes SMC keys over the raw mailbox endpoint
// that is its provider. One 8-byte command and one 8-byte response per
// request, one request at a time; values longer than 4 bytes travel in the
// SMC's 120-byte shared window. A power-down to the minimum state or below
// waits for the command in flight; later commands are refused until the
// state rises again.
#pragma once
#include "display/runtime/endpoint/mailbox_endpoint.h"

class QumbSMCService : public QumbService, public _QumbEndpointClient {
    QUMB_DECLARE_CLASS(QumbSMCService)
public:
    static constexpr uint32_t kWindowBytes = 120;
    enum Opcode : uint8_t { kReadKey = 0x10, kWriteKey = 0x11, kSharedMemoryAddress = 0x17 };

    explicit QumbSMCService(QumbDictionary* properties) : QumbService(properties) {}
    uint32_t receiveMessage(const Qumb_iovec* vectors, uint32_t count, _QumbEndpoint* endpoint) override;
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;
    bool handlePowerStateChange(const uint32_t* target, const uint32_t* change, void* completion) override;

    // `length`: in the buffer's size, out the value's.
    uint32_t readKey(uint32_t key, void* buffer, uint32_t* length);
    uint32_t writeKey(uint32_t key, const void* buffer, uint32_t length);
    // The SMC's window as mapped (null before start).
    const volatile uint8_t* sharedWindow() const { return _shmem; }

    uint32_t currentPowerState() const { return current_power_state_; }

private:
    // `window_bytes` go into the shared window once the command's turn has come.
    uint32_t sendCommand(const uint8_t* command, uint8_t* response, const void* window_bytes = nullptr,
                         uint32_t window_length = 0);
    uint32_t commandResult(uint32_t status, const uint8_t* response);

    _QumbEndpoint* endpoint_ = nullptr;
    volatile uint8_t* _shmem = nullptr;
    uint8_t* response_ = nullptr;
    uint32_t response_status_ = 0;
    uint32_t minimum_power_state_ = 5;
    uint32_t current_power_state_ = QumbPowerStateChange::StateOn;
    const uint32_t* pending_power_change_ = nullptr;
    uint32_t in_flight_ = 0;
};

// The constant key "SharedMemoryOffset".
QumbStaticString* kQumbKeySharedMemoryOffset();
