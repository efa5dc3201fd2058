// The camera image's board: the kernel board plus the ISP's blocks (the
// framework's mailbox registers and doorbells come with the host model,
// which the image's host adds beside this):
//   ISP register window 0x22B800000 (4 MiB): plain storage; word 0 the chip
//     identification (chip code in bits 16-31, 11 by default: chip 13)
//   the tunables' other blocks, plain storage (fabric()): the AXI-to-AF
//     bridge 0x22A000000, the dual-core wrapper 0x22B000000 (32- and
//     64-bit), the always-on doorbell's acknowledge word 0x22B40098C
//     (line 103's readers write 0x80 there, which drops the line), the
//     CSI-2 block 0x22C118000,
//     the DPE and CPU-cache pages 0x22C504000-0x22C50FFFF
//   the two PIO-DMA engines 0x22C0E4000 and 0x22C0E6000 on ISP lines 20
//     and 21 (piodma(n)), the 131 table ports of both banks in the ISP
//     window (table_ports()), and the back-end data sources (sources()),
//     started by the configuration block's go registers and reporting
//     done through its status registers (lines 38 and 82)
//   the back end's microcontroller memories and control registers
//     0x22C080000-0x22C0DFFFF (warp(), plain storage whose every write is
//     logged: programs load there, nothing runs; mcu_loads() checks each
//     load's sequence and notes it)
//   the ISP's power manager block 0x23B708000 (pmu(): 13 domains; while
//     domain 9 is off the gated sections of the ISP window read 0 and drop
//     writes, and come back cleared: power_gate()), and the word domain 8's
//     power-on sets, 0x22C01E000 (in the depth block's window)
//   the depth block's register window 0x22C000000 (depth_window(): 36,097
//     words of storage that the PIO-DMA engines' generic packets fill,
//     refusing one that would run past its end; a start computes a
//     disparity map from its read channels, line 92)
//   the power processor's request page 0x23BC00000 (1 MiB): the Zura
//     request recorder (zura()), plain storage whose every write is logged;
//     the stream-clear blocks the host names lie there too
//   the SoC's SPMI block: the configuration window 0x2D2400000 (plain
//     storage, spmi_csr()) and the controllers of SPMI buses 0 and 1 at
//     0x2D2410000 and 0x2D2420000 (spmi(n), 2 us a command), both on
//     interrupt line 30 with their pending bits in the summary word
//     0x22C104400, each with a bridge chip at slave 9 (vorod(n): revision
//     0x81, trim 0, powered and active as after a warm start) whose
//     interrupts reach its controller; a test may put its own chip there.
//     Bus 0 also has a test slave at 5 (spmi_test_slave()) whose
//     registers read 0x5A until written.
//     Behind the bridges: a CD3710 (0x40) on buses 9 and 10 (bus 1's
//     SIBs 1, 2: cd3710(0), cd3710(1)), Quav (0x75) and Brannik (0x76) on
//     bus 7 (bus 0's SIB 3)
//   ISP control page 0x22C100000 (64 KiB) around the framework mailbox's
//     windows (0x22C104170-0x22C10418F and 0x22C1043F0-0x22C1043FB): plain
//     storage (sensor clocks at 0x4190 + 4n, clock and reset words)
//   the six ISP timers at 0x22C1040E0 + 0x18 n (timers()), lines 8-13
//   four SMBus masters at 0x22C110000 + 0x1000 n, interrupt lines 0-3
//   the ISP's GPIO lines 4-19 at 0x22C500000 (lines 0-3 are the sensor
//     clock words of the control page)
//   K71x channel 0's AD5844 focus actuator at 0x3C (position port 0x3D) on
//     bus 1 over the shared lens plant (ad5844(), lens()); with
//     fit_cs40l60 also a CS40L60 at 0x74, 0x75 and 0x77 on the same bus and
//     lens, which the focus probe tries first; with fit_rohm64293 the
//     module carries a ROHM64293 at 0x0C on that bus instead of the AD5844
//     (taken off the bus), over the same lens
//   Kaltro channel 4's focus actuator at 0x0C on bus 5 beside the sensor
//     (kaltro_focus()): a register file whose 0x00 (bits 9-8) and 0x01
//     (bits 7-0) hold the DAC code, most significant byte first, 0x02 its
//     control, 0x0F the identity 0xC5; the lens stands at L = code / 4
//     (0..255), where the scene's focus target is painted from
//   the default sensor model: a 16-bit register file at 7-bit address 0x10
//     on buses 0 and 1 and on bus 5 (the bridge of SPMI bus 0, its SIB 1), the
//     CSI-2 sensor's registers (sim_sensor_regs.h): its mode select starts
//     and stops the frames, its frame counter counts them
//   the front end's configuration block (fe_config(): interrupt lines
//     32-90, go registers), sensor interfaces 0-4 (sifs()), the two
//     statistics blocks (fe_stats()) and the two AF-processing blocks
//     (afe(): one frame after a go, pipe bit 9 or 10) on the ISP window's
//     storage
//   CSI-2 ports 0 and 1 (csi(n)): PHYs at 0x22C114000 / 0x22C114400,
//     controllers 0x22C118000 / 0x22C11A000, lines 22, 23;
//     the CSI-2 sensor (csi_sensor()) on port 0
//   the serial-link receiver 0x22C210000 up to its last lane block
//     (serial_link())
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/devices/camera_power_chips.h"
#include "sim/devices/csi2_port.h"
#include "sim/devices/depth_window.h"
#include "sim/devices/csi2_sensor.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/ad5844_chip.h"
#include "sim/devices/rohm64293_chip.h"
#include "sim/devices/cs40l60_chip.h"
#include "sim/devices/afe_block.h"
#include "sim/devices/fe_stats_block.h"
#include "sim/devices/vision_resize_block.h"
#include "sim/devices/isp_registration_blocks.h"
#include "sim/devices/vision_pipe_block.h"
#include "sim/devices/cv_pipe_block.h"
#include "sim/devices/imx405_sensor.h"
#include "sim/devices/imx343_family_sensor.h"
#include "sim/devices/periodic_frames.h"
#include "sim/devices/imx248_sensor.h"
#include "sim/devices/imx303_sensor.h"
#include "sim/devices/imx314_sensor.h"
#include "sim/devices/imx364_sensor.h"
#include "sim/devices/imx414_sensor.h"
#include "sim/devices/imx505_sensor.h"
#include "sim/devices/imx514_sensor.h"
#include "sim/devices/imx614_sensor.h"
#include "sim/devices/imx603_sensor.h"
#include "sim/devices/imx613_sensor.h"
#include "sim/devices/led_flash_chips.h"
#include "sim/devices/isp_piodma.h"
#include "sim/devices/isp_power_gate.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/isp_back_end.h"
#include "sim/devices/mcu_loads.h"
#include "sim/devices/isp_sources.h"
#include "sim/devices/isp_table_ports.h"
#include "sim/devices/isp_timer_block.h"
#include "sim/devices/sensor_interface_block.h"
#include "sim/devices/sensor_latch.h"
#include "sim/devices/sensor_scene.h"
#include "sim/devices/serial_link_receiver.h"
#include "sim/devices/side_band_block.h"
#include "sim/devices/neural/register_file.h"
#include "sim/devices/pmu_domains.h"
#include "sim/devices/smbus_devices.h"
#include "sim/devices/soc_spmi_block.h"

namespace sim {

class KernelBoard;

struct ZizazozDepthModules;

class ZizazozBoard : public BoardExtension {
public:
    static constexpr uint64_t kIspBase = 0x22B800000ull;
    static constexpr uint64_t kIspBytes = 0x400000;
    static constexpr uint64_t kFabricBase = 0x22A000000ull;
    static constexpr uint64_t kZuraRequestBase = 0x23BC00000ull;
    static constexpr uint64_t kZuraRequestBytes = 0x100000;
    static constexpr uint64_t kSpmiCsrBase = 0x2D2400000ull;
    static constexpr uint64_t kSpmiCsrBytes = 0x4000;
    static constexpr uint64_t kSpmiSummaryOffset = 0x4400;  // in the control page
    static constexpr unsigned kSpmiLine = 30;
    static constexpr uint64_t kSpmiCommandUs = 2;
    static constexpr uint64_t kSmbusBase = 0x22C110000ull, kSmbusStride = 0x1000;
    static constexpr unsigned kSmbusLine0 = 0;
    static constexpr uint64_t kTimerBase = 0x22C1040E0ull;
    static constexpr unsigned kTimerLine0 = 8;
    static constexpr uint8_t kVorodRevision = 0x81;
    static constexpr uint64_t kSpmiBusBase[2] = {0x2D2410000ull, 0x2D2420000ull};
    static constexpr uint64_t kControlBase = 0x22C100000ull;
    static constexpr uint64_t kControlBytes = 0x10000;
    static constexpr uint32_t kDefaultChipCode = 11;
    static constexpr uint8_t kSensorAddress = 0x10;
    static constexpr unsigned kSensorBridgeSib = 1;
    static constexpr unsigned kImx603Sib = 2;
    static constexpr uint16_t kWideShutdownReg = 0x1D10;
    static constexpr uint64_t kCsiPhyBase = 0x22C114000ull;  // port 1's 0x400 higher
    static constexpr uint64_t kCsiCtrl0 = 0x2118000;         // in the fabric blocks
    static constexpr uint64_t kAonAck = 0x140098C;           // in the fabric blocks
    static constexpr unsigned kAonLine = 103;
    static constexpr unsigned kIpcLine = 102;  // the neural engine's rings (a pair run)
    static constexpr uint32_t kIpcAckBit = 1u << (kIpcLine - 96);
    static constexpr uint64_t kCsiCtrl1Base = 0x22C11A000ull;
    static constexpr unsigned kCsiLine0 = 22;
    static constexpr uint64_t kPioDmaBase[2] = {0x22C0E4000ull, 0x22C0E6000ull};
    static constexpr unsigned kPioDmaLine[2] = {20, 21};
    static constexpr uint64_t kWarpBase = 0x22C080000ull, kWarpBytes = 0x60000;
    // The ISP's power manager block: 13 domain registers 8 bytes apart (the
    // host names the base); domain 9 gates the back end's sections.
    static constexpr uint64_t kIspPmuBase = 0x23B708000ull;
    static constexpr unsigned kIspPmuDomains = 13;
    // The word domain 8's power-on sets (in the depth window).
    static constexpr uint64_t kDomain8Word = 0x22C01E000ull;

    // K71x's front camera: the IMX414 on bus 0, its shutdown line ISP GPIO
    // line 4, its two lanes into receiver controller 2, back end 2 and SIF 2.
    static constexpr unsigned kFrontShutdownLine = 4, kFrontController = 2, kFrontSif = 2, kFrontLanes = 2;
    // The IMX414's link code (200 kHz units) until the driver writes one.
    static constexpr uint32_t kFrontLinkCode = 27000;
    // The Y6x boards' BackWide IMX603: three lanes into controller 0, back end
    // 0 and SIF 0.
    static constexpr unsigned kWideController = 0, kWideSif = 0, kWideLanes = 3;
    // K71x's rear camera: the IMX405 on bus 1, its shutdown line ISP GPIO
    // line 5, its two lanes into the same controller, back end and SIF.
    static constexpr unsigned kRearShutdownLine = 5;
    // K9x's BackSWide: the IMX505 on bus 11 (the bridge of SPMI bus 1, its
    // SMBus interface 3), its two lanes into receiver controller 1, back end
    // 1 and SIF 1. Its rails are not modelled: it answers from power-up.
    static constexpr unsigned kSWideSib = 3, kSWideController = 1, kSWideSif = 1;
    // The Y6x boards' FrontRGB: the IMX514 on bus 4 (the bridge of SPMI bus
    // 0, its SMBus interface 0), its two lanes into receiver controller 2,
    // SIF 2. It is provisioned: its key block must carry the test key
    // (tools/camera/imx514_boot.py writes the same). Its rails are not
    // modelled: it answers from power-up.
    static constexpr unsigned kY6xFrontSib = 0, kY6xFrontController = 2;
    static std::array<uint8_t, 64> imx514_test_key();
    // K9x's FrontRGB: the IMX614 on bus 5 (the bridge of SPMI bus 0, its
    // SMBus interface 1), its two lanes into receiver controller 2, SIF 2.
    // It is provisioned: its key block must carry the test key
    // (tools/camera/imx614_boot.py writes the same). Its rails are not
    // modelled: it answers from power-up.
    static constexpr unsigned kK9xFrontSib = 1;
    // K9x's FrontIR VD56G0 (bus 6): one lane into CSI-2 port 0, SIF 3.
    static constexpr unsigned kK9xIrSif = 3;
    // K9x's BackVavevo IMX590 (bus 9): one lane into receiver controller 3,
    // no sensor interface; its frames are side band only, into side-band
    // input 3.
    static constexpr unsigned kTofController = 3, kTofSideBandIn = 3;
    // Y63B's (0xE3) BackTele: the IMX613 on bus 8 (the bridge of SPMI bus 1,
    // its SMBus interface 0), its three lanes into receiver controller 1, SIF
    // 1. Its rails are not modelled: it answers from power-up.
    static constexpr unsigned kTeleSib = 0;
    static std::array<uint8_t, 64> imx614_test_key();

    explicit ZizazozBoard(KernelBoard& board, uint32_t chip_code = kDefaultChipCode);
    // The wiring of one platform beyond what every board has: on K71x (0xE4,
    // 0xE5) buses 0 and 1 carry the IMX414 and the IMX405 in place of the
    // stand-in's registers; on K9x (0x54-0x57) bus 11 carries the IMX505;
    // on Y6x (0xE0-0xE3) bus 4 carries the IMX514; on K9x bus 5 and on K81x
    // (11, 12) bus 0 carry the IMX614; on Y63B (0xE3) bus 8 carries the IMX613.
    void wire_platform(uint32_t platform);
    // Kaltro's channel 0 (bus 4 at the part's address, receiver controller
    // 0, SIF 0, three lanes), 1 (bus 0 in place of the simulated sensor,
    // controller 0, SIF 0, two lanes) or 2 (bus 5, controller 4, SIF 4,
    // three lanes; the simulated sensor leaves that bus, which channel 4
    // shares) with a part of the IMX343 family; false for a channel without
    // such a slot, or for channel 0 beside channel 1 (they share the
    // controller). Its rails are not modelled: it answers from power-up.
    static constexpr unsigned kFamilyChannels = 3, kFamilyChannel = 1, kFamilySif = 0;
    static constexpr unsigned kFamily0Sib = 0, kFamily2Controller = 4, kFamily2Sif = 4, kFamilyWideLanes = 3;
    bool fit_family_sensor(unsigned channel, const Imx343FamilySensor::Part& part);
    // A Y6x camera with a family part: BackWide (bus 6, the IMX503 in the
    // IMX603's place at 0x10; receiver controller 0, SIF 0), BackTele (bus
    // 8, the IMX356A at 0x20 beside the IMX613; controller 1, SIF 1) or
    // BackSWide (bus 7, the IMX372 at 0x20; controller 4, SIF 4), three
    // lanes each. The parts answer from power-up.
    enum class Y6xCamera { Wide, Tele, SWide };
    // The FPGA board's channel 1: bus 1, receiver controller 1, SIF 1.
    static constexpr unsigned kFpgaController = 1, kFpgaSif = 1;
    static constexpr unsigned kY6xSWideSib = 3, kY6xSWideController = 4, kY6xSWideSif = 4, kY6xFamilyLanes = 3;
    void fit_y6x_family_sensor(Y6xCamera camera, const Imx343FamilySensor::Part& part);
    Imx343FamilySensor* y6x_family_sensor(Y6xCamera camera) { return y6x_family_[static_cast<int>(camera)].get(); }
    void set_y6x_family_observer(std::function<void(const char*, const Imx343FamilySensor::Frame&, bool)> fn) {
        y6x_family_observer_ = std::move(fn);
    }
    Imx343FamilySensor* family_sensor(unsigned channel = kFamilyChannel) {
        return channel < kFamilyChannels ? family_[channel].get() : nullptr;
    }
    // Each Kaltro family part's frames, with its channel.
    void set_family_observer(std::function<void(unsigned, const Imx343FamilySensor::Frame&, bool)> fn) {
        family_observer_ = std::move(fn);
    }
    ~ZizazozBoard() override;
    // The plain register files' access logs (on for tests; an image run,
    // whose host model never reads them, turns them off).
    void keep_register_logs(bool on);

    KernelBoard& kernel() { return kernel_; }
    RegisterFile& isp() { return isp_; }          // offsets from 0x22B800000
    RegisterFile& control() { return control_; }  // offsets from 0x22C100000
    RegisterFile& fabric() { return fabric_; }    // offsets from 0x22A000000
    DepthWindow& depth_window() { return depth_window_; }
    RegisterFile& zura() { return zura_; }  // offsets from 0x23BC00000
    RegisterFile& spmi_csr() { return spmi_csr_; }
    SocSpmiBlock& spmi(unsigned bus) { return *spmi_.at(bus); }
    VorodChip& vorod(unsigned bus) { return *vorod_.at(bus); }
    static constexpr unsigned kSpmiTestSlave = 5;
    SpmiRegisterSlave& spmi_test_slave() { return spmi_test_slave_; }
    IspSmbusMaster& smbus(unsigned n) { return *smbus_.at(n); }
    IspTimerBlock& timers() { return timers_; }
    IspPioDma& piodma(unsigned n) { return *piodma_.at(n); }
    IspTablePorts& table_ports() { return ports_; }
    IspSources& sources() { return sources_; }
    IspBackEnd& back_end() { return back_end_; }
    IspRegistrationBlocks& registration() { return registration_; }
    VisionPipeBlock& vision_pipe() { return vision_pipe_; }
    CvPipeBlock& cv_pipe() { return cv_pipe_; }
    RegisterFile& warp() { return warp_; }        // offsets from 0x22C080000
    McuLoads& mcu_loads() { return mcu_loads_; }  // the loads into warp(), checked
    PmuDomains& pmu() { return pmu_; }
    IspPowerGate& power_gate() { return gate_; }
    SmbusRegisterFile16& sensor() { return sensor_; }
    Ad5844Chip& ad5844() { return *ad5844_; }
    // The CS40L60 option (its revision code); null until fitted.
    Cs40l60Chip& fit_cs40l60(uint16_t revision);
    Cs40l60Chip* cs40l60() { return cs40l60_.get(); }
    Rohm64293Chip& fit_rohm64293();
    Rohm64293Chip* rohm64293() { return rohm64293_.get(); }
    LensPlant& lens() { return lens_; }
    // K71x's rear frames under a scene with a focus target are painted at
    // the plant's position on the logical scale: 0..255 over 0..200 µm (the
    // focus search limits a closed-loop scan sets), with a fixed exposure.
    static constexpr double kRearStrokeUm = 200.0, kRearExposureMs = 10.0;
    void set_rear_scene(bool on) { rear_scene_ = on; }
    IspGpioBlock& isp_gpio() { return isp_gpio_; }
    // The single-camera boards' expanders on bus 2 (NCP6904 at 0x10,
    // SN657098 at 0x48).
    LdoExpanderChip& ncp6904() { return ncp6904_; }
    LdoExpanderChip& sn657098() { return sn657098_; }
    Cd3710Chip& cd3710(unsigned n) { return cd3710_.at(n); }
    QuavChip& quav() { return quav_; }
    // The Y6x boards' BackWide IMX603 on bus 6 (the bridge of SPMI bus 0, its
    // SMBus interface 2), powered by the bridge chip's line 9.
    Imx603Sensor& imx603() { return *imx603_; }
    // K71x's front IMX414 (on bus 0 once wired); its frames reach SIF 2 over
    // the serial link, each painted with the ramp and its number, as the
    // Y6x boards' IMX603's reach SIF 0 once its link is up.
    Imx414Sensor& imx414() { return *imx414_; }
    // K704's RGB camera on its sensor bus (SMBus 2).
    Imx248Sensor& imx248() { return *imx248_; }
    Imx303Sensor& imx303() { return *imx303_; }
    // Told of each IMX303 frame and whether the link carried it.
    void set_fpga_observer(std::function<void(const Imx303Sensor::Frame&, bool)> fn) { fpga_observer_ = std::move(fn); }
    // The fake-sensor bring-up board (0x100E1) carries no sensor: its
    // serial-link back end 0 brings a generated stream to SIF 0 (channel
    // 1's) while the interface takes that input, the ramp with the frame's
    // number in its first pixel, in the shape and pace of the IMX503 mode
    // the host picked for channel 1 (mode 0 until it picks: 4224 x 3176 of
    // 10 bits, 3808 lines of 2188 ns). The board's own reading of the
    // part's modes: output size, line length in pixel clocks (1.02 GHz) and
    // lines a frame.
    struct BringupMode {
        uint32_t width, height, total_h, total_v;
        uint64_t line_ns() const { return uint64_t{total_h} * 1000 / 1020; }
    };
    static constexpr unsigned kBringupModes = 21;
    static const BringupMode kBringupMode[kBringupModes];
    static constexpr unsigned kBringupSif = 0, kBringupChannel = 1;
    // The host's configuration select for a channel: the bring-up stream
    // takes the mode's shape from its next frame (a mode past the table
    // keeps the last).
    void config_selected(unsigned channel, uint32_t mode);
    const BringupMode& bringup_mode() const { return kBringupMode[bringup_mode_]; }
    // Told of each bring-up frame the interface took.
    void set_bringup_observer(std::function<void(uint32_t number)> fn) { bringup_observer_ = std::move(fn); }
    // K86x's and U6642's RGB camera on the same bus, at 0x10 in place of the
    // NCP6904 those boards do not carry.
    Imx364Sensor& imx364() { return *imx364_; }
    // Kaltro's front channel 2 with an IMX314 at 0x10 on its bus (SMBus 5,
    // behind the first bridge chip's second port), its frames into CSI-2
    // port 0; false for another channel. The part once fitted, else null.
    bool fit_imx314(unsigned channel);
    Imx314Sensor* imx314() { return imx314_.get(); }
    // Frames the IMX364 sent and CSI-2 port 1 let through.
    unsigned rgb_frames() const { return rgb_frames_; }
    // K71x's rear IMX405 (on bus 1 once wired), over the serial link into
    // SIF 0 as the IMX603 on the Y6x boards.
    Imx405Sensor& imx405() { return *imx405_; }
    // K9x's BackSWide IMX505 (on bus 11 once wired).
    Imx505Sensor& imx505() { return *imx505_; }
    // K9x's infrared and time-of-flight modules (on buses 6, 7 and 9 once
    // wired).
    ZizazozDepthModules& depth() { return *depth_; }
    // The Y6x boards' FrontRGB IMX514 (on bus 4 once wired).
    Imx514Sensor& imx514() { return *imx514_; }
    // The K9x and K81x FrontRGB IMX614 (on bus 5 or 0 once wired).
    Imx614Sensor& imx614() { return *imx614_; }
    // Y63B's BackTele IMX613 (on bus 8 once wired).
    Imx613Sensor& imx613() { return *imx613_; }
    unsigned link_frames() const { return link_frames_; }
    // The side-band inputs and outputs.
    SideBandBlock& side_bands() { return side_bands_; }
    // Frames the IMX590 sent whose link was up.
    unsigned tof_frames() const { return tof_frames_; }
    // Each IMX590 frame's start and end: its frame number and bank, whether
    // its link was up and, at its end, whether side-band input 3 took it.
    // `number` is the bank's (the sequence's) frame number; `sent` counts
    // the part's own frames from power-up, `period_us` its frame time.
    struct TofFrame {
        uint16_t number;
        uint8_t bank;
        bool end, up, taken;
        uint32_t sent;
        uint64_t period_us;
    };
    void set_tof_observer(std::function<void(const TofFrame&)> fn) { tof_observer_ = std::move(fn); }
    // Frames the VD56G0 sent that CSI-2 port 0 let through.
    unsigned ir_frames() const { return ir_frames_; }
    // Each VD56G0 frame with its frame and line lengths and whether CSI-2
    // port 0 let it through.
    struct IrFrame {
        uint32_t number, width, height, frame_lines, line_pixels;
        uint64_t period_ns;
    };
    void set_ir_observer(std::function<void(const IrFrame&, bool)> fn) { ir_observer_ = std::move(fn); }
    // The plane the VD56G0 sees the projector's dots on (mm, sim/devices/
    // vd56g0_dot_pattern.h) from the next frame on; 600 mm until set.
    void set_ir_depth_mm(double mm) {
        ir_depth_mm_ = mm;
        ir_pattern_.clear();
        ir_picture_.reset();
    }
    double ir_depth_mm() const { return ir_depth_mm_; }
    // The flash chips on bus 7 (beside the expanders): none, one or two
    // LM3566 (0x63, 0x67) or an LM3567 (0x65), with fault flags (the LM3566
    // takes the first two); each tells its lit currents through `note`.
    enum class Flash { None, Lm3566, Lm3566x2, Lm3567 };
    void set_flash(Flash kind, const std::array<uint8_t, 3>& faults, std::function<void(const std::string&)> note);
    // The IMX603's flash-out pin (its flash enable and select) is wired to
    // the chips' strobe input: its rises and falls are told through `note`.
    bool flash_pin() const { return flash_pin_; }
    // The flash's light at the subject: kFlashLuxPerMa lux for each mA the
    // chips drive (torch, flash, or a flash armed on the strobe input while
    // the pin is high when the IMX603's frame starts), kCodesPerLux codes on
    // every pixel of that frame, clipped at 1023: a lit frame is brighter in
    // the statistics and in the picture. The IMX603's picture (the ramp or
    // the pair's scene) does not follow its exposure and gains, so neither
    // does the flash's share of it. The light of a frame starting now, in
    // codes (0 while dark).
    static constexpr double kFlashLuxPerMa = 1.0, kCodesPerLux = 0.25;
    double flash_light_codes() const;
    Lm3566Chip* lm3566(unsigned n) { return n < 2 ? lm3566_[n].get() : nullptr; }
    Lm3567Chip* lm3567() { return lm3567_.get(); }
    BrannikChip& brannik() { return brannik_; }
    FeConfigBlock& fe_config() { return fe_config_; }
    SensorInterfaceBlock& sifs() { return sifs_; }
    FeStatsBlock& fe_stats() { return fe_stats_; }
    VisionResizeBlock& vision() { return vision_; }
    AfeBlock& afe() { return afe_; }
    // Channel 0's lens as the AF-processing blocks see it: the position its
    // drive code names over the focus driver's 256 steps of 8 codes from
    // drive -1024 ((drive + 1024) / 8).
    double afe_lens_position() const { return (lens_.drive() + 1024) / 8.0; }
    Csi2Port& csi(unsigned port) { return *csi_.at(port); }
    Csi2Sensor& csi_sensor() { return csi_sensor_; }
    // When the sensor's exposure, gains and frame length take effect.
    SensorLatch& sensor_latch() { return latch_; }
    RegisterFile& csi1_ctrl() { return csi1_ctrl_; }  // offsets from 0x22C11A000
    RegisterFile& csi_phy() { return csi_phy_; }      // offsets from 0x22C114000
    SerialLinkReceiver& serial_link() { return serial_link_; }
    // Told of every frame the IMX603 sends, and whether its link carried it.
    void set_wide_observer(std::function<void(const Imx603Sensor::Frame&, bool)> fn) { wide_observer_ = std::move(fn); }
    // Told of every frame the IMX405 sends, and whether its link carried it.
    void set_rear_observer(std::function<void(const Imx405Sensor::Frame&, bool)> fn) { rear_observer_ = std::move(fn); }
    void set_front_observer(std::function<void(const Imx414Sensor::Frame&, bool)> fn) {
        front_observer_ = std::move(fn);
    }
    // The second camera of a pair (K71x's front IMX414, Y63B's tele IMX613)
    // behind a finger over that share of its frames (cover_with_finger,
    // sensor_scene.h); 0: uncovered.
    void set_finger(unsigned percent) { finger_ = percent; }
    // Y63B's rear pair (IMX603, IMX613) painted from one scene
    // (paint_pair_scene) in place of the ramp.
    void set_pair_scene(bool on) { pair_scene_ = on; }
    // ... or from one texture (paint_pair_texture), the tele camera's frames
    // showing it moved by (dx, dy) pixels.
    void set_pair_texture(int32_t dx, int32_t dy) {
        pair_scene_ = pair_texture_ = true;
        pair_texture_dx_ = dx, pair_texture_dy_ = dy;
    }
    void set_swide_observer(std::function<void(const Imx405Sensor::Frame&, bool)> fn) {
        swide_observer_ = std::move(fn);
    }
    void set_tele_observer(std::function<void(const Imx613Sensor::Frame&, bool)> fn) { tele_observer_ = std::move(fn); }
    // The Y6x rear group's frame-sync line (the IMX603's and the IMX613's
    // XVS pins): told of each frame a part starts at the line's edge, how
    // many of its lines after the edge and its exposure against the master
    // frame's, and of each edge a part missed.
    SensorSyncLine& rear_sync() { return *rear_sync_; }
    void set_sync_note(std::function<void(const std::string&)> fn) { sync_note_ = std::move(fn); }
    // A frame of a CSI-2 part (the single-camera boards' FrontRGB IMX364 and
    // IMX248 on port 1, Kaltro's fitted IMX314 on port 0) and whether its
    // port took it.
    struct RgbFrame {
        const char* part;
        uint32_t number, width, height;
        uint64_t line_ns;
        unsigned bits, lanes;
        uint64_t lane_rate;
        unsigned port = 1;
        uint32_t frame_lines = 0, line_pixels = 0;  // the part's frame and line lengths as the frame left
        uint64_t period_ns = 0;
        // What the part applied to the frame: a scene other than the ramp
        // is painted for it (none given: the ramp).
        uint32_t exposure_lines = 0;
        double gain = 1.0;
        SensorScene::FirstPixel first = SensorScene::FirstPixel::Gr;  // the part's colour order
    };
    void set_rgb_observer(std::function<void(const RgbFrame&, bool)> fn) { rgb_observer_ = std::move(fn); }
    void set_k9x_front_observer(std::function<void(const Imx614Sensor::Frame&, bool)> fn) {
        k9x_front_observer_ = std::move(fn);
    }
    void set_y6x_front_observer(std::function<void(const Imx514Sensor::Frame&, bool)> fn) {
        y6x_front_observer_ = std::move(fn);
    }
    // Told of every frame the CSI-2 sensor sends, and whether port 0 took it.
    void set_frame_observer(std::function<void(const SensorFrame&, bool)> fn) { frame_observer_ = std::move(fn); }
    // What the CSI-2 sensor looks at from its next frame (sensor_scene.h).
    // The scene, and the link parts' optical black with it: a scene's
    // frames carry the black of 64, the ramp none.
    void set_scene(const SensorScene& scene);
    // The CSI-2 sensor's camera shaking (a texture scene follows it).
    void set_shake(CameraShake shake) { shake_ = std::move(shake); }
    // The focus target's in-focus position alone (the "@focus" steps).
    void set_focus(double position) { scene_.focus_position = position; }
    SmbusRegisterFile& kaltro_focus() { return kaltro_focus_; }
    static constexpr uint8_t kKaltroFocusAddress = 0x0C, kKaltroFocusId = 0xC5;
    unsigned kaltro_lens_position() const { return ((kaltro_focus_.reg(0) & 3u) << 8 | kaltro_focus_.reg(1)) / 4u; }
    // Told of every frame painted with a focus target: its number and the
    // lens position it was painted at.
    void set_lens_note(std::function<void(uint32_t, unsigned)> fn) { lens_note_ = std::move(fn); }
    const SensorScene& scene() const { return scene_; }

private:
    KernelBoard& kernel_;
    RegisterFile isp_;
    RegisterFile control_;
    RegisterFile fabric_;
    DepthWindow depth_window_;
    RegisterFile zura_;
    RegisterFile warp_;
    RegisterFile spmi_csr_;
    std::array<std::unique_ptr<SocSpmiBlock>, 2> spmi_;
    std::unique_ptr<SpmiSummary> spmi_summary_;
    std::array<std::unique_ptr<VorodChip>, 2> vorod_;
    SpmiRegisterSlave spmi_test_slave_{0x5A};
    std::array<std::unique_ptr<IspSmbusMaster>, 4> smbus_;
    IspTimerBlock timers_;
    std::array<std::unique_ptr<IspPioDma>, 2> piodma_;
    IspTablePorts ports_;
    PmuDomains pmu_;
    IspPowerGate gate_;
    SmbusRegisterFile16 sensor_;
    LensPlant lens_;
    std::unique_ptr<Ad5844Chip> ad5844_;
    std::unique_ptr<Cs40l60Chip> cs40l60_;
    std::unique_ptr<Rohm64293Chip> rohm64293_;
    std::unique_ptr<Imx603Sensor> imx603_;
    std::unique_ptr<Imx414Sensor> imx414_;
    std::unique_ptr<Imx405Sensor> imx405_;
    std::unique_ptr<Imx505Sensor> imx505_;
    std::unique_ptr<ZizazozDepthModules> depth_;
    std::unique_ptr<Imx514Sensor> imx514_;
    std::unique_ptr<Imx614Sensor> imx614_;
    std::unique_ptr<Imx613Sensor> imx613_;
    std::unique_ptr<SensorSyncLine> rear_sync_;
    std::function<void(const std::string&)> sync_note_;
    void synced_frame(const char* part, uint8_t control, uint32_t frame, uint32_t coarse, uint64_t line_ns);
    void sync_missed(const char* part, const SensorSyncLine::Edge& e);
    std::array<std::unique_ptr<Imx343FamilySensor>, kFamilyChannels> family_;
    std::array<std::unique_ptr<Imx343FamilySensor>, 3> y6x_family_;
    void y6x_family_frame(Y6xCamera camera, const Imx343FamilySensor::Frame& f);
    std::function<void(const char*, const Imx343FamilySensor::Frame&, bool)> y6x_family_observer_;
    std::function<void(unsigned, const Imx343FamilySensor::Frame&, bool)> family_observer_;
    void family_frame(unsigned channel, const Imx343FamilySensor::Frame& f);
    void family_side_band(unsigned channel, const Imx343FamilySensor::Frame& f, const Imx343FamilySensor& model);
    // The receiver's controllers 0 and 4 feed side-band inputs 0 and 4; the
    // IMX503 sends its split phase-detection side band as stream 1.
    static constexpr unsigned kFamilySideBandIn = 0, kFamily2SideBandIn = 4;
    static constexpr uint8_t kFamilySideBandStream = 1;
    void fpga_frame(const Imx303Sensor::Frame& f);
    unsigned link_frames_ = 0;
    unsigned rgb_frames_ = 0;
    uint8_t front_dpcd(uint32_t address);
    void front_frame(const Imx414Sensor::Frame& f);
    void y6x_front_frame(const Imx514Sensor::Frame& f);
    void k9x_front_frame(const Imx614Sensor::Frame& f);
    void tele_frame(const Imx613Sensor::Frame& f);
    void rgb_frame(const RgbFrame& f);
    void wide_frame(const Imx603Sensor::Frame& f);
    void rear_frame(const Imx405Sensor::Frame& f);
    void swide_frame(const Imx405Sensor::Frame& f);
    // K9x's FrontIR VD56G0: its frames while it streams, over CSI-2 port 0
    // into SIF 3.
    void ir_stream(bool on);
    void ir_frame();
    IrFrame ir_timing(uint32_t number) const;
    void tof_frame(uint16_t number, uint8_t bank, const std::vector<uint8_t>* side_band, uint32_t sent,
                   uint64_t period_ns);
    unsigned tof_frames_ = 0;
    std::function<void(const TofFrame&)> tof_observer_;
    std::function<void(const IrFrame&, bool)> ir_observer_;
    Clock::EventId ir_event_ = 0;
    uint32_t ir_number_ = 0;
    unsigned ir_frames_ = 0;
    std::shared_ptr<SensorFrame> ir_picture_;
    double ir_depth_mm_ = 600.0;
    std::vector<uint16_t> ir_pattern_;
    // `light` codes of flash light are added to every pixel (on a copy).
    // A family part's own defect pixels are painted on a copy too.
    void link_frame(SensorFrame& f, uint32_t width, uint32_t height, uint64_t line_ns, unsigned sif,
                    unsigned finger = 0, bool scene = false, double light = 0,
                    const Imx343FamilySensor* defects = nullptr, const LinkExposure* exposure = nullptr);
    std::shared_ptr<SensorFrame>& link_scene_picture(unsigned sif, uint32_t width, uint32_t height,
                                                     const LinkExposure& exposure, uint32_t number, uint64_t line_ns);
    void send_link_picture(std::shared_ptr<SensorFrame>& picture, unsigned sif, unsigned finger, double light,
                           const Imx343FamilySensor* defects);
    // The host's scene as each interface's link part was last exposed for it.
    struct LinkScenePicture {
        std::shared_ptr<SensorFrame> frame;
        LinkExposure at;
    };
    std::array<LinkScenePicture, SensorInterfaceBlock::kSifs> link_scene_;
    // A part without a latch of its own runs a frame with the gains its
    // registers hold as the frame starts and the exposure they held as the
    // frame before started (its integration began then).
    LinkExposure unlatched(unsigned sif, const LinkExposure& now);
    std::array<double, SensorInterfaceBlock::kSifs> link_prior_ms_{};
    std::shared_ptr<SensorFrame> ramp_;              // the serial-link frames' picture, kept across frames
    std::shared_ptr<SensorFrame> pair_pictures_[2];  // the pair scene at the last two sizes
    bool pair_scene_ = false, pair_texture_ = false;
    int32_t pair_texture_dx_ = 0, pair_texture_dy_ = 0;
    std::array<std::unique_ptr<Lm3566Chip>, 2> lm3566_;
    std::unique_ptr<Lm3567Chip> lm3567_;
    std::function<void(const std::string&)> flash_note_;
    bool flash_pin_ = false;
    void flash_out(uint32_t frame, bool high);
    IspGpioBlock isp_gpio_;
    LdoExpanderChip ncp6904_{0x01, 0x69, 0x00};
    std::unique_ptr<Imx248Sensor> imx248_;
    std::unique_ptr<Imx303Sensor> imx303_;
    std::function<void(const Imx303Sensor::Frame&, bool)> fpga_observer_;
    std::unique_ptr<PeriodicFrames> bringup_frames_;
    std::function<void(uint32_t)> bringup_observer_;
    uint32_t bringup_number_ = 0;
    unsigned bringup_mode_ = 0;
    void bringup_frame();
    std::unique_ptr<Imx364Sensor> imx364_;
    std::unique_ptr<Imx314Sensor> imx314_;
    LdoExpanderChip sn657098_{0x05, 0x48, 0x98};
    std::array<Cd3710Chip, 2> cd3710_;
    QuavChip quav_;
    BrannikChip brannik_;
    RegisterFile csi1_ctrl_;
    RegisterFile csi_phy_;
    FeConfigBlock fe_config_;
    IspSources sources_;
    SensorInterfaceBlock sifs_;
    SideBandBlock side_bands_;
    FeStatsBlock fe_stats_;
    VisionResizeBlock vision_;
    AfeBlock afe_;
    IspBackEnd back_end_;
    IspRegistrationBlocks registration_;
    VisionPipeBlock vision_pipe_;
    CvPipeBlock cv_pipe_;
    McuLoads mcu_loads_;
    std::array<std::unique_ptr<Csi2Port>, 2> csi_;
    SensorLatch latch_;
    Csi2Sensor csi_sensor_;
    SerialLinkReceiver serial_link_;
    SerialLinkReceiver::Port wide_link_{serial_link_, kWideController};
    SerialLinkReceiver::Port swide_link_{serial_link_, kSWideController};
    SerialLinkReceiver::Port y6x_swide_link_{serial_link_, kY6xSWideController};
    SerialLinkReceiver::Port y6x_front_link_{serial_link_, kY6xFrontController};
    SerialLinkReceiver::Port fpga_link_{serial_link_, kFpgaController};
    SerialLinkReceiver::Port tof_link_{serial_link_, kTofController};
    SerialLinkReceiver::Port family_link_{serial_link_, 0};
    SerialLinkReceiver::Port family2_link_{serial_link_, kFamily2Controller};
    std::function<void(const SensorFrame&, bool)> frame_observer_;
    SmbusRegisterFile kaltro_focus_;
    std::function<void(uint32_t, unsigned)> lens_note_;
    std::function<void(const Imx603Sensor::Frame&, bool)> wide_observer_;
    std::function<void(const Imx405Sensor::Frame&, bool)> rear_observer_;
    std::function<void(const Imx414Sensor::Frame&, bool)> front_observer_;
    unsigned finger_ = 0;
    std::function<void(const Imx405Sensor::Frame&, bool)> swide_observer_;
    std::function<void(const Imx514Sensor::Frame&, bool)> y6x_front_observer_;
    std::function<void(const Imx614Sensor::Frame&, bool)> k9x_front_observer_;
    std::function<void(const Imx613Sensor::Frame&, bool)> tele_observer_;
    std::function<void(const RgbFrame&, bool)> rgb_observer_;
    SensorScene scene_;
    CameraShake shake_;
    bool rear_scene_ = false;
    void sensor_frame(const SensorFrame& f);
};

}  // namespace sim
