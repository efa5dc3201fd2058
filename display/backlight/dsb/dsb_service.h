// LyxDSBService: the host's raw register access to the DSB companion chip
// (16-bit register addresses, one byte each) through the bound transport,
// and its test twin on a 64 KiB register image in memory. Published only
// with the boot argument "lyxdsb". LyxDSBServiceClient serves the host's
// commands on its endpoint, synchronously.
#pragma once
#include "display/runtime/endpoint/qumb_endpoint.h"

class Transport;
class TransportDWSPI;

class LyxDSBService : public QumbService {
    QUMB_DECLARE_CLASS(LyxDSBService)
public:
    static constexpr uint32_t kImageBytes = 0x10000;
    explicit LyxDSBService(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    void free() override;

    bool read(uint16_t address, uint8_t* destination, uint32_t numBytes);
    bool write(uint16_t address, const uint8_t* source, uint32_t numBytes);
    bool read_test(bool test, uint16_t address, uint8_t* destination, uint32_t numBytes);
    bool write_test(bool test, uint16_t address, const uint8_t* source, uint32_t numBytes);

    // The open commands; `chip` also has the chip booted again.
    void open(bool chip);
    void close() { portOpen_ = false; }
    bool isPortOpen() const { return portOpen_; }
    Transport* transport() const { return __atomic_load_n(&transport_, __ATOMIC_ACQUIRE); }

private:
    bool bind(QumbService* service);
    bool ensureTransport();
    bool access(bool reading, uint16_t address, uint8_t* buffer, uint32_t numBytes);

    bool portOpen_ = false;
    Transport* transport_ = nullptr;
    QumbServiceNotification* notification_ = nullptr;
};

class LyxDSBServiceClient : public QumbEndpointInterfaceClientBase {
    QUMB_DECLARE_CLASS(LyxDSBServiceClient)
public:
    enum : uint32_t {
        kOpen = 0x80,
        kClose = 0x81,
        kStatus = 0x82,
        kRead = 0x83,
        kWrite = 0x84,
        kSequence = 0x85,
        kTestOpen = 0x90,
        kTestClose = 0x91,
        kTestStatus = 0x92,
        kTestRead = 0x93,
        kTestWrite = 0x94,
        kTestSequence = 0x95,
        kReg0Read = 0xA0,
        kPatternTest = 0xA1,
    };
    // A reply buffer must hold this much more than the bytes it returns.
    static constexpr uint32_t kReplySlack = 500;

    explicit LyxDSBServiceClient(QumbDictionary* properties) : QumbEndpointInterfaceClientBase(properties) {}
    void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                       uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) override;
    void handleResponse(QumbEndpointInterface*, void*, uint32_t result, uint64_t, const Qumb_iovec*, uint32_t) override;
};

// The test register image (process-wide, zero at boot).
uint8_t* lyx_dsb_test_image();
// The service's logging switch ("lyxdsb" bit 1).
bool lyx_dsb_logging();
