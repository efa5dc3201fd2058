// The always-on image's board: the kernel board plus the always-on and the
// main processor's GPIO controllers (pins a test or the host model drives),
// the two always-on SMBus masters with the chips on them, and the doorbell
// pages of the camera block and of the SMC, whose writes
// wake the camera and SMC models of the host side.
#pragma once
#include <array>
#include <memory>

#include "sim/board/board_extension.h"
#include "sim/devices/baseband_peer.h"
#include "sim/devices/dma_shim.h"
#include "sim/devices/doorbell_page.h"
#include "sim/devices/bmi262_chip.h"
#include "sim/devices/bmp284_chip.h"
#include "sim/devices/gpio_block.h"
#include "sim/devices/hscdtd602a_chip.h"
#include "sim/devices/scm_sequencer.h"
#include "sim/devices/sensor_controller.h"
#include "sim/devices/spi_register_chip.h"
#include "sim/devices/touch_controller.h"
#include "sim/devices/uart_block.h"
#include "sim/devices/smbus_controller.h"
#include "sim/devices/smbus_devices.h"
#include "sim/devices/spi_controller.h"
#include "sim/devices/vd6286_chip.h"
#include "sim/devices/tamrel_chip.h"
#include "sim/devices/vl62l0_chip.h"
#include "sim/devices/wakrel_audio.h"
#include "sim/devices/wakrel_mca.h"
#include "sim/devices/wakrel_ulka.h"

namespace sim {

class KernelBoard;

class WakrelBoard : public BoardExtension {
public:
    static constexpr uint64_t kAlwaysOnGpioBase = 0x24A820000ull;
    static constexpr uint64_t kMainGpioBase = 0x23D1F0000ull;
    static constexpr std::array<unsigned, 7> kAlwaysOnGpioLines = {64, 65, 66, 67, 68, 69, 70};
    static constexpr std::array<unsigned, 7> kMainGpioLines = {72, 73, 74, 75, 76, 77, 78};
    static constexpr uint64_t kCameraDoorbellPage = 0x22B45C000ull;
    static constexpr uint64_t kSmcDoorbellPage = 0x23E440000ull;
    // External interrupt lines the host model gives the camera and SMC rings.
    static constexpr unsigned kCameraLine = 41;
    static constexpr unsigned kSmcLine = 40;
    static constexpr uint64_t kLinePulseUs = 2;
    // The SMBus masters (windows and wrapper lines of the kernel's always-on
    // controllers) and the component table of their buses: bus, 7-bit address.
    static constexpr std::array<uint64_t, 2> kSmbusBases = {0x24A854000ull, 0x24A858000ull};
    static constexpr std::array<unsigned, 2> kSmbusLines = {6, 7};
    static constexpr unsigned kRawChipBus = 0;
    static constexpr uint8_t kRawChipAddress = 0x3C;  // a plain register chip for raw access
    // What the raw chip answers before anyone writes it.
    static constexpr uint8_t kRawChipIdRegister = 0x00, kRawChipId = 0x5A;
    static constexpr unsigned kBarometerBus = 0;
    static constexpr uint8_t kBarometerAddress = 0x76;
    static constexpr unsigned kMotionBus = 0;
    static constexpr uint8_t kMotionAddress = 0x68;
    static constexpr unsigned kCompassBus = 0;
    static constexpr uint8_t kCompassAddress = 0x0C;
    // The time-of-flight proximity sensor (0xB0 on the wire); its data-ready
    // line, also the oscillator-trim gate, is always-on pin 26.
    static constexpr unsigned kProximityBus = 0;
    static constexpr uint8_t kProximityAddress = Vl62l0Chip::kAddress7;
    static constexpr unsigned kProximityPin = 26;
    // The three sensor-controller blocks run their sequences on "i2cm0" (the
    // wire of SMBus master 0), "i2cm1" (master 1) and "spi0" (a register
    // part); their lines follow the kernel's block numbering.
    static constexpr std::array<unsigned, 3> kScmLines = {56, 57, 58};
    // The two light sensors: "als2" (instance 1) on bus 0 at 0x39, "als"
    // (instance 2) on bus 1 at 0x29; each one's interrupt triggers pin 0 of
    // its bus's sequencer block.
    static constexpr std::array<unsigned, 2> kLightBuses = {0, 1};
    static constexpr std::array<uint8_t, 2> kLightAddresses = {0x39, 0x29};
    static constexpr std::array<uint32_t, 2> kLightDeviceIds = {0x62860001, 0x62860002};
    static constexpr unsigned kLightTriggerPin = 0;
    // The wireless-charging chip: bus 1 at 0x5B, its interrupt on the main
    // processor's pin 22 (high while it holds an input report); the
    // keep-alive line's input is main pin 13, its output main pin 20.
    static constexpr unsigned kWirelessBus = 1;
    static constexpr uint8_t kWirelessAddress = 0x5B;
    // The microphones' hardware mute switch (main pin 21): low when engaged.
    static constexpr unsigned kMuteSwitchPin = 21;
    static constexpr unsigned kWirelessInterruptPin = 22, kKeepAliveInPin = 13, kKeepAliveOutPin = 20;
    // The serial lines: the baseband's UART (the second, through the DMA
    // shim's serial channels, index 1) and the touch controller's (the
    // third, polled and interrupt-driven); windows and lines of the kernel's
    // always-on UARTs and shim.
    static constexpr uint64_t kBasebandUartBase = 0x24AA04000ull, kTouchUartBase = 0x24AA08000ull;
    static constexpr unsigned kBasebandUartLine = 81, kTouchUartLine = 82;
    // The first UART, started at bring-up with nothing on its line, and the
    // SPI master (no part on its bus in this board).
    static constexpr uint64_t kFirstUartBase = 0x24AA00000ull;
    static constexpr unsigned kFirstUartLine = 80;
    static constexpr uint64_t kShimControllerBase = 0x24AAFC000ull;
    static constexpr uint64_t kShimSerialBase = 0x24AA05000ull, kShimStreamBase = 0x24AA3D000ull;
    static constexpr unsigned kShimSerialIndex = 1, kShimStreamIndex = 15;
    // The baseband's handshake lines: always-on GPIO pins 6 (its wake line,
    // the link's line 0) and 5 (line 1).
    static constexpr unsigned kBasebandLine0Pin = 6, kBasebandLine1Pin = 5;
    // The touch controller's lines: always-on pin 8 (the link's line 0) and
    // its interrupt line on pin 7 (board items 5 and 4).
    static constexpr unsigned kTouchLine0Pin = 8, kTouchInterruptPin = 7;

    explicit WakrelBoard(KernelBoard& board);
    ~WakrelBoard() override;

    KernelBoard& kernel() { return kernel_; }
    GpioBlock& always_on_gpio() { return always_on_gpio_; }
    GpioBlock& main_gpio() { return main_gpio_; }
    DoorbellPage& camera_doorbell() { return camera_doorbell_; }
    DoorbellPage& smc_doorbell() { return smc_doorbell_; }
    SmbusController& smbus(unsigned bus) { return *smbus_[bus]; }
    SmbusRegisterFile& raw_chip() { return raw_chip_; }
    Bmp284Chip& barometer() { return barometer_; }
    Bmi262Chip& motion() { return motion_; }
    Hscdtd602aChip& compass() { return compass_; }
    Vl62l0Chip& proximity() { return proximity_; }
    SensorController& scm(unsigned block) { return *scm_[block]; }
    SpiRegisterChip& spi_chip() { return spi_chip_; }
    // Light sensor of instance 1 ("als2") or 2 ("als").
    Vd6286Chip& light(unsigned instance) { return *light_[instance == 1 ? 0 : 1]; }
    TamrelChip& wireless() { return wireless_; }
    UartBlock& baseband_uart() { return baseband_uart_; }
    UartBlock& touch_uart() { return touch_uart_; }
    UartBlock& first_uart() { return first_uart_; }
    SpiController& spi_master() { return spi_master_; }
    DmaShim& dma_shim() { return dma_shim_; }
    // The always-on audio blocks and microphones.
    WakrelAudio& audio() { return *audio_; }
    // The always-on DSP's space and wrapper block.
    WakrelUlka& ulka() { return ulka_; }
    WakrelMca& mca() { return mca_; }
    BasebandPeer& baseband() { return baseband_; }
    TouchController& touch() { return touch_; }
    // Raises an external line for one step (the rings' interrupt is an edge).
    void pulse_line(unsigned line);

private:
    KernelBoard& kernel_;
    GpioBlock always_on_gpio_;
    GpioBlock main_gpio_;
    DoorbellPage camera_doorbell_;
    DoorbellPage smc_doorbell_;
    std::array<std::unique_ptr<SmbusController>, 2> smbus_;
    SmbusRegisterFile raw_chip_;
    Bmp284Chip barometer_;
    Bmi262Chip motion_;
    Hscdtd602aChip compass_;
    Vl62l0Chip proximity_;
    SpiRegisterChip spi_chip_;
    std::array<std::unique_ptr<ScmBus>, 3> scm_buses_;
    std::array<std::unique_ptr<SensorController>, 3> scm_;
    std::array<std::unique_ptr<Vd6286Chip>, 2> light_;
    TamrelChip wireless_;
    std::unique_ptr<WakrelAudio> audio_;
    WakrelUlka ulka_;
    WakrelMca mca_;
    UartBlock baseband_uart_;
    UartBlock touch_uart_;
    UartBlock first_uart_;
    SpiController spi_master_;
    DmaShim dma_shim_;
    BasebandPeer baseband_;
    TouchController touch_;
};

}  // namespace sim
