#include "display/backlight/dsb/dsb_service.h"

#include <stdlib.h>
#include <string.h>

#include "display/backlight/dsb/transport_dwspi.h"
#include "display/runtime/startup/boot_args.h"

namespace {
constexpr const char* kSource = "LyxDSBService";
uint8_t g_image[LyxDSBService::kImageBytes];
bool g_logging;
#define DSB_TRACE(...) QUMB_LOG(g_logging ? kQumbLogDump : kQumbLogDebug, kSource, __VA_ARGS__)
#define DSB_TRACE1(...) QUMB_LOG(kQumbLogDump, kSource, __VA_ARGS__)
}  // namespace

uint8_t* lyx_dsb_test_image() { return g_image; }
bool lyx_dsb_logging() { return g_logging; }

QUMB_DEFINE_CLASS(LyxDSBService, QumbService)

bool LyxDSBService::start(QumbService* provider) {
    QumbService::start(provider);
    notification_ = QumbService::addNotification(
        QumbServiceNotification::Publish,
        [this](uint32_t, QumbService* service, QumbServiceNotification*) { return bind(service); });
    if (!transport()) DSB_TRACE("[Qumb]%s:, LyxDSBSerice cannot find BL Transport. (%p)", "start", nullptr);
    uint32_t value = 0;
    if (!parse_boot_arg("lyxdsb", &value, 4)) {
        DSB_TRACE1("[Qumb]LyxDSBService is not registered.");
        return true;
    }
    DSB_TRACE1("[Qumb]LyxDSBService is registered.");
    registerService(0);
    if (value & 2) {
        g_logging = true;
        DSB_TRACE1("[Qumb]LyxDSBService logging enabled.");
    }
    return true;
}

void LyxDSBService::free() {
    if (notification_) notification_->remove();
    qumb_release(notification_);
    QumbService::free();
}

// The first published DW-SPI transport is the chip's: the backlight's
// transports (the LP8549's I2C on the same board) do not frame the chip's
// registers, and a read through them would answer bytes never read.
bool LyxDSBService::bind(QumbService* service) {
    Transport* transport = qumb_cast<TransportDWSPI>(service);
    if (!transport) return false;
    Transport* none = nullptr;
    if (!__atomic_compare_exchange_n(&transport_, &none, transport, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return false;
    DSB_TRACE1("[Qumb]%s: _transport:%p", "operator()", static_cast<void*>(transport));
    transport->initTransport();
    if (QumbServiceNotification* n = __atomic_exchange_n(&notification_, nullptr, __ATOMIC_ACQ_REL)) {
        n->remove();
        n->release();
    }
    return true;
}

void LyxDSBService::open(bool chip) {
    portOpen_ = true;
    if (!chip) return;
    if (auto* dwspi = qumb_cast<TransportDWSPI>(transport())) dwspi->clearBooted();
}

bool LyxDSBService::ensureTransport() {
    if (transport()) return true;
    auto* own = new TransportDWSPI(nullptr);
    QUMB_ASSERT_NAMED(own && own->init(), kSource, "_transport");
    own->enable();  // its publication binds it
    if (!transport()) bind(own);
    QUMB_ASSERT_NAMED(transport(), kSource, "_transport");
    return true;
}

bool LyxDSBService::access(bool reading, uint16_t address, uint8_t* buffer, uint32_t numBytes) {
    const char* name = reading ? "read" : "write";
    if (!portOpen_) {
        DSB_TRACE1("[Qumb]%s: ERROR - LyxDSB Port NOT OPEN\n", name);
        return false;
    }
    ensureTransport();
    uint64_t frameBytes = uint64_t(numBytes) + 3;
    // Zeroed: a transport that moves fewer bytes leaves no heap contents for the host.
    auto* frame = frameBytes <= UINT32_MAX ? static_cast<uint8_t*>(calloc(1, frameBytes)) : nullptr;
    if (!frame) {
        DSB_TRACE1("[Qumb]%s: ERROR - Cannot allocate memory (0x%x)\n", name, uint32_t(frameBytes));
        return false;
    }
    frame[0] = reading ? 0x20 : 0x00, frame[1] = uint8_t(address >> 8), frame[2] = uint8_t(address);
    bool ok;
    if (reading) {
        ok = transport()->read(address, frame, uint32_t(frameBytes));
        if (ok) memcpy(buffer, frame + 3, numBytes);
    } else {
        if (numBytes) memcpy(frame + 3, buffer, numBytes);
        ok = transport()->write(address, frame, uint32_t(frameBytes));
    }
    ::free(frame);
    if (!ok && reading) DSB_TRACE1("[Qumb]%s: ERROR - Read Failure (0x%x, 0x%x)\n", name, address, numBytes);
    if (!ok && !reading) DSB_TRACE1("[Qumb]%s: ERROR - Write Failure (0x%x, 0x%x)\n", name, address, numBytes);
    return ok;
}

bool LyxDSBService::read(uint16_t address, uint8_t* destination, uint32_t numBytes) {
    return access(true, address, destination, numBytes);
}

bool LyxDSBService::write(uint16_t address, const uint8_t* source, uint32_t numBytes) {
    return access(false, address, const_cast<uint8_t*>(source), numBytes);
}

bool LyxDSBService::read_test(bool test, uint16_t address, uint8_t* destination, uint32_t numBytes) {
    if (!test) return read(address, destination, numBytes);
    if (!portOpen_) {
        DSB_TRACE1("[Qumb]%s: ERROR - SPI NOT OPEN\n", "read_test");
        return false;
    }
    if (uint64_t(address) + numBytes > kImageBytes) {
        DSB_TRACE1("[Qumb]%s: Out of Range addr(0x%x), numBytes(0x%x)", "read_test", address, numBytes);
        return false;
    }
    memcpy(destination, g_image + address, numBytes);
    return true;
}

bool LyxDSBService::write_test(bool test, uint16_t address, const uint8_t* source, uint32_t numBytes) {
    if (!test) return write(address, source, numBytes);
    if (!portOpen_) {
        DSB_TRACE1("[Qumb]%s: ERROR - SPI NOT OPEN\n", "write_test");
        return false;
    }
    if (uint64_t(address) + numBytes > kImageBytes) {
        DSB_TRACE1("[Qumb]%s: Out of Range addr(0x%x), numBytes(0x%x)", "write_test", address, numBytes);
        return false;
    }
    memcpy(g_image + address, source, numBytes);
    return true;
}
