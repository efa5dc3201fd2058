/*
 * Carries accesses to a backlight chip over an SPI controller whose driver is started on first
 * use. start only records the device and registers the service; write, read and transfer each go
 * through initialize(), which starts the driver once. They don't apply the bus settings: that
 * takes initializeAndConfigure, or initTransport on a device already started. The register
 * argument is ignored, so the caller's bytes must already hold whatever the chip needs to find the
 * register.
 */
#include "display/backlight/transport/transport_spi.h"

#include "display/backlight/brightness/brq_log.h"

namespace {
constexpr const char* kSource = "TransportSPI";
BrqLogLevel g_log;
const char* const kTags[] = {"DispTargetK47", nullptr};

constexpr ZIV_dev_spi_bus backlight_bus() {
    ZIV_dev_spi_bus d{};
    d.base = {ZIV_dev_spi_bus_dispatch, {kLyxBacklightSpiBase, 0x110, 0}};
    d.interrupt = 0x10000 | kLyxBacklightSpiLine;
    d.clock_a_hz = 24000000;
    d.clock_b_hz = 24000000;
    d.delay_factor = 5;
    return d;
}

// Mode 1 (parameter 1), the reference clock, 2 MHz, clock polarity and
// phase 0, bytes, flags 1, and the two 10 ms delays.
ziv_spi_settings bus_settings() {
    ziv_spi_settings s{};
    s.mode = 1;
    s.mode1_parameter = 1;
    s.clock_select = ZIV_SPI_CLOCK_B;
    s.bit_rate_hz = 2000000;
    s.clock_mode_a = 0;
    s.clock_mode_b = 0;
    s.word_bits = 8;
    s.flag1 = 1;
    s.delay1_us = 10000;
    s.delay2_us = 10000;
    return s;
}
}  // namespace

constinit ZIV_dev_spi_bus gLyxBacklightSpi = backlight_bus();

QUMB_DEFINE_CLASS(TransportSPI, Transport)

bool TransportSPI::_isDisplayTagSupported(const QumbString* tag) { return backlight_tag_in(tag, kTags); }

bool TransportSPI::start(QumbService* provider) {
    if (!Transport::start(provider)) return false;
    device_ = &gLyxBacklightSpi.base;
    registerService(0);
    return true;
}

bool TransportSPI::initialize() {
    // The flag is set only after a successful start, so a failed one is tried again on the next
    // access.
    if (initialized_) return true;
    // Before start() has run there is no device, and accesses fail here instead of going through a
    // null pointer.
    if (!device_) return false;
    BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]Initializing transport");
    if (ZIV_DEVICE_CONTROL(device_, ZIV_DEV_START, 0, nullptr) != ZIV_ST_OK) {
        BRQ_ERROR(kSource, "[Qumb]Unable to initialize SPI Nuvex driver");
        return false;
    }
    initialized_ = true;
    return true;
}

bool TransportSPI::configure() {
    ziv_spi_settings s = bus_settings();
    if (ZIV_DEVICE_CONTROL(device_, ZIV_SPI_OP_CONFIGURE, reinterpret_cast<uint64_t>(&s), nullptr) == ZIV_ST_OK)
        return true;
    BRQ_ERROR(kSource, "[Qumb]Unable to configure SPI Nuvex driver");
    return false;
}

bool TransportSPI::initTransport() {
    // A device not yet started counts as success, as there is nothing to configure again.
    if (!initialized_) {
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]Skipping reconfig because transport isn't initalized");
        return true;
    }
    return configure();
}

bool TransportSPI::initializeAndConfigure() {
    BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]Calling ZIV_DEV_CONFIG");
    // The order matters: configure() uses device_ without checking it, and a successful
    // initialize() guarantees that it is set.
    return initialize() && configure();
}

bool TransportSPI::write(uint32_t, const uint8_t* data, uint32_t length) {
    if (!initialize() || !data) return false;
    // The driver takes the count by address, so it gets a local variable.
    uint32_t count = length;
    ziv_status_t st = ZIV_DEVICE_METHOD(device_, ZIV_SPI_TRANSFER, ziv_spi_transfer_t)(
        device_, ZIV_SPI_SEND, const_cast<uint8_t*>(data), &count);
    if (st == ZIV_ST_OK) return true;
    BRQ_ERROR(kSource, "[Qumb]Unable to write to SPI. Nuvex error = %d", int(st));
    return false;
}

bool TransportSPI::read(uint32_t, uint8_t* buffer, uint32_t length) {
    // The buffer is input as well as output: its first three bytes are the header to send, so a
    // shorter one is refused.
    if (!initialize() || !buffer || length < 3) return false;
    // The header is copied out because the answer lands in the same buffer and could overwrite
    // bytes still to be sent.
    uint8_t header[3] = {buffer[0], buffer[1], buffer[2]};
    ziv_status_t st =
        ZIV_DEVICE_METHOD(device_, ZIV_SPI_FULL_DUPLEX, ziv_spi_full_duplex_t)(device_, header, 3, buffer, length);
    if (st == ZIV_ST_OK) return true;
    BRQ_ERROR(kSource, "[Qumb]Unable to read from SPI. Nuvex error = %d", int(st));
    return false;
}

bool TransportSPI::transfer(uint32_t, const uint8_t* transmit, uint32_t transmitLength, uint8_t* receive,
                            uint32_t receiveLength) {
    if (!initialize()) return false;
    ziv_status_t st = ZIV_DEVICE_METHOD(device_, ZIV_SPI_FULL_DUPLEX, ziv_spi_full_duplex_t)(
        device_, transmit, transmitLength, receive, receiveLength);
    if (st == ZIV_ST_OK) return true;
    BRQ_ERROR(kSource, "[Qumb]Unable to transfer in SPI. Nuvex error = %d", int(st));
    return false;
}
