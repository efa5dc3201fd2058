// What the backlight tests share: the platform expert of a board (its
// display timing tag and role), the SMC model with its key log, the
// backlight SMBus with the LP8549 on it, a power log whose client keeps the
// events, and the "brightness-service" node's properties.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/backlight/brightness/brightness_lcd.h"
#include "display/backlight/controller/controller_lp8549.h"
#include "display/backlight/controller/controller_pmu.h"
#include "display/backlight/controller/controller_rt4541.h"
#include "display/backlight/transport/transport_i2c.h"
#include "display/backlight/transport/transport_spi.h"
#include "display/backlight/transport/transport_spmi.h"
#include "display/runtime/endpoint/mailbox_endpoint.h"
#include "display/runtime/platform/power_log.h"
#include "display/runtime/platform/qumb_smc_service.h"
#include "display/runtime/platform/smc_link.h"
#include "display/runtime/platform/tests/platform_fixture.h"
#include "sim/devices/glazon_backlight_lp8549.h"
#include "sim/devices/glazon_backlight_pmu.h"
#include "sim/devices/glazon_backlight_rt4541.h"
#include "sim/devices/glazon_smc.h"
#include "sim/devices/smbus_controller.h"
#include "sim/devices/spi_controller.h"
#include "sim/devices/spmi_controller.h"

namespace backlight_test {

using namespace platform_test;

constexpr uint32_t fourcc(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// A power-log client that keeps each event's numbers by key.
class EventSink : public QumbService, public QumbPowerLogClientInterface {
public:
    EventSink() : QumbService(nullptr) {}
    void* castToClass(const QumbClassRecord* record) override {
        if (record == QumbPowerLogClientInterface::classTypeName())
            return static_cast<QumbPowerLogClientInterface*>(this);
        return QumbService::castToClass(record);
    }
    uint32_t postEvent(const void* bytes, uint32_t length) override;
    std::vector<std::map<std::string, std::string>> events;
};

struct Tree {
    LyxExpert* expert = nullptr;
    QumbSMCService* smc = nullptr;
    QumbPowerLogService* log = nullptr;
    EventSink* sink = nullptr;
    TransportI2C* transport = nullptr;
    ControllerLP8549* controller = nullptr;
    TransportSPI* spi = nullptr;
    ControllerRT4541* rt4541 = nullptr;
    TransportSPMI* spmi = nullptr;
    ControllerPMU* pmu = nullptr;
    BrightnessLCD* brightness = nullptr;
};
inline Tree g_tree;

// The node's calibration keys; `drop` leaves one out.
QumbDictionary* brightness_properties(const char* drop = nullptr);
// A display target with the three supply keys of the panel.
QumbDictionary* expert_properties(QumbDictionary* target, const char* tag);

class BacklightTest : public PlatformTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // On the core: the expert of `tag` with the SMC, the power log (up) and,
    // when `stack`, the SPMI, I2C and SPI transports, the PMU, LP8549 and
    // RT4541 controllers (those of other boards refuse) and the model.
    // A body that waits on timers and buses: run for 10 s of virtual time.
    void run_long(std::function<void()> body) { run(std::move(body), 10000000); }
    void build(const char* tag, bool stack = true, uint32_t role = 0, QumbDictionary* target = nullptr,
               bool smc = true);
    // The SMC's endpoint and service under their own provider.
    static void publish_smc();
    std::unique_ptr<sim::GlazonSmc> smc_;
    std::unique_ptr<sim::SmbusController> smb_;
    std::unique_ptr<sim::GlazonBacklightLp8549> chip_;
    std::unique_ptr<sim::SpiController> spi_bus_;
    std::unique_ptr<sim::GlazonBacklightRt4541> rt4541_;
    std::unique_ptr<sim::GlazonBoardRegisters> board_regs_;
    std::unique_ptr<sim::SpmiController> spmi_;
    std::unique_ptr<sim::GlazonBacklightPmu> pmu_;
};

}  // namespace backlight_test
