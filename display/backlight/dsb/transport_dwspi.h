// TransportDWSPI: the DSB companion chip's transport over its own SPI
// controller, driven register by register with 1 µs polls. The chip is
// booted before the first access (controller set-up, three chip writes,
// the chip id 0x39, standby then active) and again after a failed boot or
// the DSB service's open.
#pragma once
#include "display/backlight/transport/transport.h"
#include "ziv/device.h"

constexpr uint64_t kLyxDsbSpiBase = 0x231204000ull;
constexpr uint64_t kLyxDsbSpiBytes = 0x234;

class TransportDWSPI : public Transport {
    QUMB_DECLARE_CLASS(TransportDWSPI)
public:
    static constexpr uint32_t kAttempts = 20;
    static constexpr uint32_t kPolls = 1000;
    static constexpr uint8_t kChipId = 0x39;
    // A frame: 3 header bytes, then the data (at least one byte).
    static constexpr uint32_t kHeaderBytes = 3;
    enum Result : uint32_t { kDone = 0, kBusy = 1, kFailed = 2 };

    explicit TransportDWSPI(QumbDictionary* properties = nullptr) : Transport(properties) {}
    bool start(QumbService* provider) override;
    bool _isDisplayTagSupported(const QumbString* tag) override;
    bool initTransport() override;
    bool write(uint32_t reg, const uint8_t* frame, uint32_t numBytes) override;
    bool read(uint32_t reg, uint8_t* frame, uint32_t numBytes) override;
    bool transfer(uint32_t reg, const uint8_t* transmit, uint32_t transmitLength, uint8_t* receive,
                  uint32_t receiveLength) override;

    bool enable();
    bool boot_kelvra();
    uint32_t do_transaction(const uint8_t* tx, uint32_t txLen, uint8_t* rx, uint32_t rxLen);
    // The DSB service's open boots the chip again at the next access.
    void clearBooted() { booted_ = false; }
    bool booted() const { return booted_; }

private:
    bool chipWrite(uint16_t reg, uint8_t value);
    bool chipRead(uint16_t reg, uint8_t* value);
    bool waitForState(uint8_t state, const char* name);
    bool poll(uint64_t offset, uint32_t bit, bool set, const char* what);

    bool booted_ = false;
    bool inTransaction_ = false;
};
