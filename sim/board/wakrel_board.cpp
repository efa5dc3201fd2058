/*
 * Builds the board in one constructor: it attaches the blocks, gives the chips their resting
 * readings and joins the parts with callbacks. Order matters where one part borrows another: the
 * SMBus masters come before the chips and bus adapters on them, and the sequencers before the
 * light sensors that trigger them. Serial bytes pass between the baseband's UART and the DMA shim
 * both ways. The destructor uses the kernel board's bus, so that board must outlive this one.
 */
#include "sim/board/wakrel_board.h"

#include "sim/board/kernel_board.h"

namespace sim {

WakrelBoard::WakrelBoard(KernelBoard& board)
    : kernel_(board),
      always_on_gpio_(board.intc(), kAlwaysOnGpioLines),
      main_gpio_(board.intc(), kMainGpioLines),
      motion_(board.soc().clock()),
      compass_(board.soc().clock()),
      proximity_(board.soc().clock()),
      baseband_uart_(board.intc(), board.soc().clock(), kBasebandUartLine),
      touch_uart_(board.intc(), board.soc().clock(), kTouchUartLine),
      first_uart_(board.intc(), board.soc().clock(), kFirstUartLine),
      dma_shim_(board.soc().clock(), board.intc()),
      baseband_(board.soc().clock(), baseband_uart_, always_on_gpio_, kBasebandLine0Pin),
      touch_(board.soc().clock(), touch_uart_, always_on_gpio_, kTouchInterruptPin) {
    Bus& bus = board.soc().bus();
    // The member for the audio blocks is declared before the shim, so the initializer list would
    // hand it a shim not yet constructed; in the body the shim exists.
    audio_ = std::make_unique<WakrelAudio>(board.soc().clock(), board.power_manager(), dma_shim_);
    audio_->attach(bus);
    ulka_.attach(bus);
    ulka_.set_interrupts(&board.intc());
    mca_.attach(bus);
    // The hardware mute switch is open: its pin is pulled high.
    main_gpio_.set_input(kMuteSwitchPin, true);
    always_on_gpio_.attach(bus, kAlwaysOnGpioBase);
    main_gpio_.attach(bus, kMainGpioBase);
    bus.map(kCameraDoorbellPage, DoorbellPage::kBytes, &camera_doorbell_);
    bus.map(kSmcDoorbellPage, DoorbellPage::kBytes, &smc_doorbell_);
    for (unsigned i = 0; i < smbus_.size(); ++i) {
        smbus_[i] = std::make_unique<SmbusController>(board.soc().clock(), board.intc(), kSmbusLines[i]);
        smbus_[i]->attach(bus, kSmbusBases[i]);
    }
    raw_chip_.set_reg(kRawChipIdRegister, kRawChipId);
    smbus_[kRawChipBus]->add_target(kRawChipAddress, &raw_chip_);
    // Sea level at 25 °C with the default trim (about 100.7 kPa).
    barometer_.set_readings(415148, 519888);
    smbus_[kBarometerBus]->add_target(kBarometerAddress, &barometer_);
    // Flat and still: 1 g on z (4096 counts at 8 g), a slow turn about z.
    motion_.set_accel(0, 0, 4096);
    motion_.set_gyro(0, 0, 164);
    smbus_[kMotionBus]->add_target(kMotionAddress, &motion_);
    // 30 µT along z (400 counts of 0.075 µT).
    compass_.set_field(0, 0, 400);
    smbus_[kCompassBus]->add_target(kCompassAddress, &compass_);
    // The target 300 mm away; the data-ready line idles high.
    always_on_gpio_.set_input(kProximityPin, true);
    // From here the chip drives the pin; the gate below reads the pad's level back, so it sees
    // what the controller makes of the pin, not the chip's own idea of it.
    proximity_.set_line([this](bool level) { always_on_gpio_.set_input(kProximityPin, level); });
    proximity_.set_gate([this] { return always_on_gpio_.pad_level(kProximityPin); });
    smbus_[kProximityBus]->add_target(kProximityAddress, &proximity_);
    // The first two adapters dereference the SMBus masters, so the loop that makes those has to
    // run first.
    scm_buses_ = {std::make_unique<ScmI2cBus>(*smbus_[0]), std::make_unique<ScmI2cBus>(*smbus_[1]),
                  std::make_unique<ScmSpiBus>(spi_chip_)};
    for (unsigned i = 0; i < scm_.size(); ++i) {
        scm_[i] =
            std::make_unique<SensorController>(board.soc().clock(), board.soc().dram(), board.intc(), kScmLines[i]);
        scm_[i]->attach(bus, SensorController::kBlockAddresses[i]);
        scm_[i]->sequencer().set_bus(scm_buses_[i].get());
    }
    for (unsigned i = 0; i < light_.size(); ++i) {
        light_[i] = std::make_unique<Vd6286Chip>(board.soc().clock(), kLightDeviceIds[i]);
        smbus_[kLightBuses[i]]->add_target(kLightAddresses[i], light_[i].get());
        // The bus number serves as the block index, which works because blocks 0 and 1 run on
        // buses 0 and 1. The callback keeps the raw pointer, so the block must not be replaced
        // afterwards.
        SensorController* block = scm_[kLightBuses[i]].get();
        light_[i]->on_interrupt([block] { block->sequencer().trigger(kLightTriggerPin); });
    }
    smbus_[kWirelessBus]->add_target(kWirelessAddress, &wireless_);
    wireless_.on_interrupt([this](bool level) { main_gpio_.set_input(kWirelessInterruptPin, level); });
    // The baseband's UART runs both paths through the shim's serial channels.
    baseband_uart_.attach(bus, kBasebandUartBase);
    touch_uart_.attach(bus, kTouchUartBase);
    first_uart_.attach(bus, kFirstUartBase);
    spi_master_.attach(bus);
    dma_shim_.attach_controller(bus, kShimControllerBase);
    dma_shim_.attach_channels(bus, kShimSerialBase, kShimSerialIndex);
    dma_shim_.attach_channels(bus, kShimStreamBase, kShimStreamIndex);
    dma_shim_.set_transmit_peripheral(kShimSerialIndex, [this](uint8_t byte) { baseband_uart_.dma_transmit(byte); });
    baseband_uart_.set_receive_dma([this](uint8_t byte) { dma_shim_.peripheral_send(kShimSerialIndex, {byte}); });
}

WakrelBoard::~WakrelBoard() {
    Bus& bus = kernel_.soc().bus();
    bus.unmap(&always_on_gpio_);
    bus.unmap(&main_gpio_);
    bus.unmap(&camera_doorbell_);
    bus.unmap(&smc_doorbell_);
    for (auto& smbus : smbus_) bus.unmap(smbus.get());
    bus.unmap(&baseband_uart_);
    bus.unmap(&touch_uart_);
    bus.unmap(&first_uart_);
    bus.unmap(&spi_master_);
}

// Held long enough for the core to take it from wherever it waits.
void WakrelBoard::pulse_line(unsigned line) {
    kernel_.intc().set_line(line, true);
    Clock& clock = kernel_.soc().clock();
    // The line falls by a clock event, after this call has returned. With pulses at 0 and 1 µs the
    // first event already drops the line at 2 µs, so close pulses merge into one. The event holds
    // this board's pointer.
    clock.schedule_after(clock.us_to_ticks(kLinePulseUs), [this, line] { kernel_.intc().set_line(line, false); });
}

}  // namespace sim
