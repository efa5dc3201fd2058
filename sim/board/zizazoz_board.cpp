/*
 * Wires the image processor's blocks, the buses, the bridge chips and the camera sensors to the
 * kernel board, then carries the sensors' frames to the sensor interfaces. A part's frame callback
 * checks that its link or port carries the frame, tells the observer either way, and paints and
 * forwards only what crosses. The constructor builds the sensor models; wire_platform and the fit
 * functions put further ones on their buses. Link pictures are shared with the interfaces, so a
 * picture still held elsewhere is copied before it changes. The kernel board must outlive this
 * one.
 */
#include "sim/board/zizazoz_board.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "sim/board/kernel_board.h"
#include "sim/board/zizazoz_depth_modules.h"
#include "sim/devices/sim_sensor_regs.h"
#include "sim/devices/split_pd_scene.h"
#include "sim/devices/vd56g0_dot_pattern.h"

namespace sim {

// A frame of the CSI-2 sensor: painted by the scene for what the sensor
// applied to it, then to port 0.
void ZizazozBoard::sensor_frame(const SensorFrame& sent) {
    // The latch is told of each frame, even one the port then refuses, and gives back the setting
    // applied to it. Painting uses that setting, not the registers' present contents.
    const SensorLatch::Applied& a = latch_.frame_start(sent.number);
    SensorFrame painted;
    // This points at the frame as sent for the ramp and at the local painted copy otherwise, so
    // the observer and the interface see the same pixels.
    const SensorFrame* f = &sent;
    if (scene_.kind != SensorScene::Kind::Ramp) {
        painted = sent;
        // Lines times microseconds per line, over 1000: 2000 lines of 10 µs make 20 ms.
        const double ms = a.exposure_lines * static_cast<double>(latch_.line_us()) / 1000.0;
        const unsigned lens = kaltro_lens_position();
        const Clock& clock = kernel_.soc().clock();
        // Ticks over ticks per microsecond: on a 24 MHz clock, 48 ticks are 2 µs. The division is
        // done in floating point to keep fractions.
        const double start_us = static_cast<double>(clock.now()) / (static_cast<double>(clock.frequency_hz()) / 1e6);
        // Both gains count in 1/256 steps, so an analog 512 with a digital 256 is a gain of 2.0.
        scene_.paint(painted, ms, a.analog_gain / 256.0 * (a.digital_gain / 256.0), lens, start_us,
                     static_cast<double>(latch_.line_us()), &shake_);
        if (scene_.focus_target && lens_note_) lens_note_(sent.number, lens);
        f = &painted;
    }
    // A frame the port is not set up for is still counted and shown to the observer with false; it
    // just never reaches the interfaces.
    const bool pass = csi_[0]->accepts(csi_sensor_.lanes(), csi_sensor_.lane_rate());
    csi_[0]->count_frame(pass);
    if (frame_observer_) frame_observer_(*f, pass);
    if (pass) sifs_.frame(SensorInterfaceBlock::kCsiPort0, *f);
}

// The body goes from the processor's blocks through the buses and bridge chips to the sensors,
// since later steps dereference what earlier ones made. Many callbacks capture this object's
// address, so it must not move once built, and the kernel board has to stay in place as well.
ZizazozBoard::ZizazozBoard(KernelBoard& board, uint32_t chip_code)
    : kernel_(board),
      timers_(board.soc().clock(), [&board](unsigned i, bool level) { board.intc().set_line(kTimerLine0 + i, level); }),
      pmu_(board.soc().clock(), kIspPmuBase, kIspPmuDomains),
      gate_(pmu_, isp_, ports_),
      fe_config_(isp_, [&board](unsigned line, bool level) { board.intc().set_line(line, level); }),
      sources_(board.soc().clock(), isp_, fe_config_),
      sifs_(board.soc().clock(), board.soc().dram(), isp_, fe_config_),
      side_bands_(board.soc().clock(), board.soc().dram(), isp_, fe_config_),
      fe_stats_(isp_, fe_config_, board.soc().dram()),
      vision_(board.soc().dram(), isp_, fe_config_),
      afe_(board.soc().clock(), board.soc().dram(), isp_, fe_config_,
           board.soc().clock().us_to_ticks(Csi2Sensor::kLineUs * Csi2Sensor::kFrameLines)),
      back_end_(board.soc().clock(), board.soc().dram(), isp_, fe_config_),
      registration_(board.soc().dram(), isp_, ports_),
      vision_pipe_(board.soc().dram(), isp_, ports_),
      cv_pipe_(board.soc().dram(), isp_),
      mcu_loads_([&board] { return board.soc().clock().now(); }),
      latch_(board.soc().clock(), Csi2Sensor::kLineUs, Csi2Sensor::kFrameLines),
      csi_sensor_(board.soc().clock(), [this](const SensorFrame& f) { sensor_frame(f); }) {
    back_end_.set_stats(&fe_stats_);
    back_end_.set_table_ports(&ports_);
    Bus& bus = board.soc().bus();
    // The code goes into the upper half of word 0: 0x1234 is stored as 0x12340000. It is put there
    // before the block is attached, so the first read over the bus finds it.
    isp_.poke(0, chip_code << 16);
    isp_.attach(bus, kIspBase, {{0, kIspBytes}});
    // The ranges skip the four bytes at the summary offset, which the summary device maps for
    // itself once both SPMI blocks exist.
    control_.attach(
        bus, kControlBase,
        {{0, 0x4170}, {0x4190, 0x43F0}, {0x43FC, kSpmiSummaryOffset}, {kSpmiSummaryOffset + 4, kControlBytes}});
    timers_.attach(bus, kTimerBase);  // inside the control page
    constexpr uint64_t kBlock = 0x10000;
    fabric_.attach(bus, kFabricBase,
                   {{0, kBlock},                      // AXI-to-AF 0x22A000000
                    {0x1000000, 0x1000000 + kBlock},  // dual-core wrapper 0x22B000000
                    {0x1400980, 0x1400990},           // always-on doorbell acknowledge 0x22B40098C
                    {0x2118000, 0x2119000},           // CSI-2 0x22C118000
                    {0x2504000, 0x2510000}});         // DPE and CPU cache 0x22C504000
    depth_window_.attach(bus);
    depth_window_.connect(board.soc().clock(), board.soc().dram(),
                          [&board](bool level) { board.intc().set_line(DepthWindow::kLine, level); });
    zura_.attach(bus, kZuraRequestBase, {{0, kZuraRequestBytes}});
    spmi_csr_.attach(bus, kSpmiCsrBase, {{0, kSpmiCsrBytes}});
    Clock& clock = board.soc().clock();
    warp_.attach(bus, kWarpBase, {{0, kWarpBytes}});
    // The order decides who sees an access. What the gate claims goes no further; otherwise a
    // write is shown to the AF blocks and then offered to the table ports. When the result is
    // false, the access falls through to the plain register.
    isp_.set_intercept([this](uint64_t offset, bool write, uint32_t& value) {
        if (gate_.access(offset, write, value)) return true;
        // The AF-processing blocks see their PDP table ports' writes by address.
        if (write) afe_.on_write(offset, value);
        return ports_.access(offset, write, value);
    });
    pmu_.attach(bus);
    for (unsigned n = 0; n < piodma_.size(); ++n) {
        // The line number is copied per pass because the callback outlives the loop variable.
        const unsigned line = kPioDmaLine[n];
        piodma_[n] = std::make_unique<IspPioDma>(board.soc().clock(), bus, board.soc().dram(),
                                                 [&board, line](bool level) { board.intc().set_line(line, level); });
        piodma_[n]->attach(kPioDmaBase[n]);
        piodma_[n]->guard(DepthWindow::kBase, DepthWindow::kBytes);
    }
    for (unsigned n = 0; n < spmi_.size(); ++n) {
        spmi_[n] = std::make_unique<SocSpmiBlock>(clock);
        spmi_[n]->attach(bus, kSpmiBusBase[n]);
        spmi_[n]->set_latency(clock.us_to_ticks(kSpmiCommandUs));
        // Both SPMI blocks share one interrupt line, so the callback ignores its own level and
        // asks the summary: if bus 0 goes quiet while bus 1 has something pending, the line stays
        // up. The summary is made only after this loop, as it needs both blocks, so no block may
        // change its line before then.
        spmi_[n]->set_line([this, &board](bool) { board.intc().set_line(kSpmiLine, spmi_summary_->bits() != 0); });
        vorod_[n] = std::make_unique<VorodChip>(kVorodRevision, 0);
        vorod_[n]->set_powered();
        vorod_[n]->set_clock(&clock);
        SocSpmiBlock* block = spmi_[n].get();
        // A bridge chip's interrupt enters through its own SPMI block, and from there reaches the
        // shared line like the block's own interrupts. The raw pointer stays good because the
        // block is not replaced later.
        vorod_[n]->set_interrupt([block](uint8_t irq) { block->external_interrupt(irq); });
        spmi_[n]->add_target(VorodChip::kSlave, vorod_[n].get());
    }
    spmi_[0]->add_target(kSpmiTestSlave, &spmi_test_slave_);
    spmi_summary_ = std::make_unique<SpmiSummary>(std::vector<const SocSpmiBlock*>{spmi_[0].get(), spmi_[1].get()});
    bus.map(kControlBase + kSpmiSummaryOffset, 4, spmi_summary_.get());
    vorod_[1]->sib(1).add_target(Cd3710Chip::kAddress, &cd3710_[0]);
    vorod_[1]->sib(2).add_target(Cd3710Chip::kAddress, &cd3710_[1]);
    vorod_[0]->sib(3).add_target(QuavChip::kAddress, &quav_);
    vorod_[0]->sib(3).add_target(BrannikChip::kAddress, &brannik_);
    for (unsigned n = 0; n < smbus_.size(); ++n) {
        const unsigned line = kSmbusLine0 + n;
        smbus_[n] = std::make_unique<IspSmbusMaster>(
            board.soc().clock(), [&board, line](bool level) { board.intc().set_line(line, level); });
        smbus_[n]->attach(bus, kSmbusBase + n * kSmbusStride);
    }
    // One sensor object answers on both buses and, further down, behind a bridge chip as well. A
    // register written over one path therefore reads back the same over the others.
    smbus_[0]->add_target(kSensorAddress, &sensor_);
    smbus_[1]->add_target(kSensorAddress, &sensor_);
    // The chip moves the shared lens model, the same one the CS40L60 and ROHM64293 models get when
    // fitted, so the code that reads the lens need not know which driver is present.
    ad5844_ = std::make_unique<Ad5844Chip>(board.soc().clock(), lens_);
    smbus_[1]->add_target(Ad5844Chip::kAddress, ad5844_.get());
    smbus_[1]->add_target(Ad5844Chip::kAddress + 1, &ad5844_->position_port());
    // The AF-processing blocks see channel 0's lens and the scene's focus.
    afe_.set_optics([this] { return afe_lens_position(); },
                    [this] { return scene_.focus_target ? scene_.focus_position : afe_lens_position(); });
    isp_gpio_.attach(bus);
    smbus_[2]->add_target(0x10, &ncp6904_);
    smbus_[2]->add_target(0x48, &sn657098_);
    csi1_ctrl_.attach(bus, kCsiCtrl1Base, {{0, Csi2Port::kCtrlBytes}});
    csi_phy_.attach(bus, kCsiPhyBase, {{0, 2 * Csi2Port::kPhyBytes}});
    serial_link_.attach(bus);
    // The two ports' control registers live in different places: port 0's inside the fabric block
    // at kCsiCtrl0, port 1's in a block of its own from offset 0. Their PHY registers are two
    // halves of one block. The write hooks below have to follow the same split.
    csi_[0] = std::make_unique<Csi2Port>(csi_phy_, 0, fabric_, kCsiCtrl0,
                                         [&board](bool level) { board.intc().set_line(kCsiLine0, level); });
    csi_[1] = std::make_unique<Csi2Port>(csi_phy_, Csi2Port::kPhyBytes, csi1_ctrl_, 0,
                                         [&board](bool level) { board.intc().set_line(kCsiLine0 + 1, level); });
    sifs_.set_on_stats([this](unsigned unit, unsigned bank, const SensorFrame& f) { fe_stats_.frame(unit, bank, f); });
    sifs_.set_on_frame_start([this](unsigned sif) { afe_.frame_start(sif); });
    // The AF blocks are told of the end before the vision block works on the frame. The start hook
    // above passes only the interface number, as no pixels are needed then.
    sifs_.set_on_frame_end([this](unsigned sif, uint32_t bank, uint32_t word, const SensorFrame& f) {
        afe_.frame_end(sif);
        vision_.frame(sif, bank, word, f);
    });
    // Only the vision pipe is filtered by source here. The other two get the source number along
    // with the bank and are called for each source.
    sources_.set_block([this](unsigned source, unsigned bank) {
        if (source == VisionPipeBlock::kSource) vision_pipe_.run(bank);
        cv_pipe_.run(source, bank);
        registration_.run(source, bank);
    });
    // A go is routed by elimination. Back-end sources and operations belong to the source model;
    // after that the back end may claim it, and what is left goes to the sensor interfaces. The AF
    // call on the way only accompanies a frame's go: it claims nothing and does not end the
    // routing.
    fe_config_.set_on_go([this](unsigned source, uint32_t word) {
        if (source >= IspSources::kFirstBackEnd || IspSources::is_operation(source)) return sources_.go(source, word);
        // The AF-processing blocks take the sensor interfaces' frames: a
        // frame's go runs them (a second readout's go arms no frame).
        if (source < SensorInterfaceBlock::kSifs && !sifs_.second_go_next(source)) afe_.go(source);
        // The back end is asked before the interfaces, so a go it claims never reaches them.
        if (back_end_.go(source, word)) return false;  // busy until its run is done
        return sifs_.go(source, word);
    });
    // The side bands see a write before the front-end configuration does, and a write can start a
    // run through the go hook above. Swapping the two calls would let a run start before the side
    // bands knew of the write.
    isp_.set_on_write([this](uint64_t offset, uint32_t value) {
        side_bands_.on_write(offset, value);
        fe_config_.on_write(offset, value);
    });
    warp_.set_on_write([this](uint64_t offset, uint32_t value) { mcu_loads_.on_write(offset, value); });
    // The block is two PHY windows long, so the quotient is 0 or 1 and names the port, and the
    // remainder is the offset inside that port's window.
    csi_phy_.set_on_write([this](uint64_t offset, uint32_t value) {
        csi_[offset / Csi2Port::kPhyBytes]->on_phy_write(offset % Csi2Port::kPhyBytes, value);
    });
    fabric_.set_on_write([this, &board](uint64_t offset, uint32_t value) {
        // The receive doorbells' acknowledge word (lines 96-127): bit 6 drops
        // the neural engine's line (102, rung in a pair run), any other bit the
        // always-on doorbell's (103).
        if (offset == kAonAck && (value & kIpcAckBit)) board.intc().set_line(kIpcLine, false);
        // The two tests are independent: a value of 0x41 drops both lines, 0x40 only the first,
        // and 0 neither.
        if (offset == kAonAck && (value & ~kIpcAckBit)) board.intc().set_line(kAonLine, false);
        if (offset >= kCsiCtrl0 && offset < kCsiCtrl0 + Csi2Port::kCtrlBytes)
            csi_[0]->on_ctrl_write(offset - kCsiCtrl0, value);
    });
    csi1_ctrl_.set_on_write([this](uint64_t offset, uint32_t value) { csi_[1]->on_ctrl_write(offset, value); });
    // The sensor's identification registers; its mode-select register starts
    // and stops the CSI-2 sensor's frames, its frame counter counts them.
    sensor_.set_reg(simsensor::kChipId, simsensor::kChipIdValue >> 8);
    // The identification is 16 bits over two byte registers, high byte at the lower address.
    sensor_.set_reg(simsensor::kChipId + 1, simsensor::kChipIdValue & 0xFF);
    sensor_.set_reg(simsensor::kRevision, 1);
    // The frame length is asked of the latch through a function, so it follows what the firmware
    // writes instead of being fixed here.
    csi_sensor_.set_frame_lines([this] { return latch_.frame_lines(); });
    sensor_.set_on_write([this](uint16_t reg, uint8_t value) {
        // The latch hears of each write first, whatever the register, so the returns below cannot
        // hide one from it.
        latch_.written(reg, value);
        // The configuration index takes effect only between streams. While frames are running, the
        // write changes the register but leaves the mode as it is.
        if (reg == simsensor::kConfigIndex && !csi_sensor_.streaming()) csi_sensor_.set_mode(value);
        if (reg != simsensor::kModeSelect) return;
        if (value & 1) {
            // Only the step from stopped to streaming resets the latch and starts frames, so
            // writing 1 again in mid-stream does not lose the applied settings.
            if (!csi_sensor_.streaming()) {
                latch_.reset();
                csi_sensor_.start();
            }
        } else {
            csi_sensor_.stop();
        }
    });
    // The hook answers the frame counter live and returns false for the other registers, which
    // leaves them their stored values. The counter is one byte wide: after 255 frames the next one
    // reads 0.
    sensor_.set_on_read([this](uint16_t reg, uint8_t& value) {
        if (reg != simsensor::kFrameCount) return false;
        value = static_cast<uint8_t>(csi_sensor_.frames_sent());
        return true;
    });
    // Kaltro's channel 4 reaches the same sensor on bus 5: the bridge of SPMI
    // bus 0, its SMBus interface 1.
    vorod_[0]->sib(kSensorBridgeSib).add_target(simsensor::kAddress, &sensor_);
    kaltro_focus_.set_reg(0x0F, kKaltroFocusId);
    vorod_[0]->sib(kSensorBridgeSib).add_target(kKaltroFocusAddress, &kaltro_focus_);
    // The Y6x boards' BackWide module: its shutdown line is the bridge chip's
    // line 9 (bit 0 of 0x1D10).
    imx603_ = std::make_unique<Imx603Sensor>(board.soc().clock());
    imx603_->set_link(&wide_link_);
    // The callback dereferences the sensor, so it is installed only after the sensor exists. Bit 0
    // of the value is the level of the shutdown line: 1 powers the part, 0 takes the power away.
    vorod_[0]->set_on_write([this](uint16_t address, uint8_t value) {
        if (address == kWideShutdownReg) imx603_->set_powered(value & 1);
    });
    vorod_[0]->sib(kImx603Sib).add_target(imx603::kAddress, imx603_.get());
    imx603_->set_on_frame([this](const Imx603Sensor::Frame& f) { wide_frame(f); });
    imx414_ = std::make_unique<Imx414Sensor>(board.soc().clock());
    imx414_->set_dpcd([this](uint32_t address) { return front_dpcd(address); });
    imx414_->set_on_frame([this](const Imx414Sensor::Frame& f) { front_frame(f); });
    imx405_ = std::make_unique<Imx405Sensor>(board.soc().clock());
    // This part and the IMX603 use the same receiver port, and both deliver to the wide interface.
    imx405_->set_link(&wide_link_);
    imx405_->set_on_frame([this](const Imx405Sensor::Frame& f) { rear_frame(f); });
    imx505_ = std::make_unique<Imx505Sensor>(board.soc().clock());
    imx505_->set_link(&swide_link_);
    imx505_->set_on_frame([this](const Imx405Sensor::Frame& f) { swide_frame(f); });
    depth_ = std::make_unique<ZizazozDepthModules>();
    imx514_ = std::make_unique<Imx514Sensor>(board.soc().clock());
    imx514_->set_link(&y6x_front_link_);
    imx514_->set_on_frame([this](const Imx514Sensor::Frame& f) { y6x_front_frame(f); });
    imx364_ = std::make_unique<Imx364Sensor>(board.soc().clock());
    // The braces fill the frame description in member order, so a change to that struct has to be
    // carried into the IMX248's and IMX314's lists too. Here 12 is the bits per pixel and the 1
    // after the lane rate is the CSI-2 port.
    imx364_->set_on_frame([this](const Imx364Sensor::Frame& f) {
        rgb_frame({"IMX364", f.number, f.width, f.height, f.line_ns, 12, imx364_->lanes(), imx364_->lane_rate(), 1,
                   imx364_->word(Imx364Sensor::kFrameLength), imx364_->word(Imx364Sensor::kLineLength),
                   imx364_->period_ns(), f.exposure_lines, f.gain, Imx364Sensor::kFirstPixel});
    });
    imx303_ = std::make_unique<Imx303Sensor>(board.soc().clock());
    imx303_->set_on_frame([this](const Imx303Sensor::Frame& f) { fpga_frame(f); });
    imx248_ = std::make_unique<Imx248Sensor>(board.soc().clock());
    imx248_->set_on_frame([this](const Imx248Sensor::Frame& f) {
        rgb_frame({"IMX248", f.number, f.width, f.height, f.line_ns, 10, imx248_->lanes(), imx248_->lane_rate(), 1,
                   imx248_->word(Imx248Sensor::kFrameLength), imx248_->word(Imx248Sensor::kLineLength),
                   imx248_->period_ns(), f.exposure_lines, f.gain, Imx248Sensor::kFirstPixel});
    });
    std::array<uint8_t, 16> uid{};
    for (size_t i = 0; i < uid.size(); ++i) uid[i] = static_cast<uint8_t>(0x51 + i);
    imx514_->set_unique_id(uid);
    std::array<uint8_t, 128> key{};
    // The cast wraps the pattern at 256: element 36 is 253 and element 37 is 4.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(7 * i + 1);
    imx514_->set_provisioned(imx514_test_key(), key);
    imx614_ = std::make_unique<Imx614Sensor>(board.soc().clock());
    imx614_->set_link(&y6x_front_link_);
    imx614_->set_on_frame([this](const Imx614Sensor::Frame& f) { k9x_front_frame(f); });
    // These ids run from 0x61 to 0x70 and the IMX514's from 0x51 to 0x60, so the two front parts
    // share no id byte and a mix-up shows.
    for (size_t i = 0; i < uid.size(); ++i) uid[i] = static_cast<uint8_t>(0x61 + i);
    imx614_->set_unique_id(uid);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(5 * i + 3);
    imx614_->set_provisioned(imx614_test_key(), key);
    imx613_ = std::make_unique<Imx613Sensor>(board.soc().clock());
    imx613_->set_link(&swide_link_);
    imx613_->set_on_frame([this](const Imx613Sensor::Frame& f) { tele_frame(f); });
    // The wide and tele parts sit on one sync line, so an edge driven by one can pace the other.
    // The line has to exist before either part is given its pointer.
    rear_sync_ = std::make_unique<SensorSyncLine>(board.soc().clock());
    imx603_->set_sync_line(rear_sync_.get());
    imx613_->set_sync_line(rear_sync_.get());
    imx603_->sync_pin().set_on_missed([this](const SensorSyncLine::Edge& e) { sync_missed("IMX603", e); });
    imx613_->sync_pin().set_on_missed([this](const SensorSyncLine::Edge& e) { sync_missed("IMX613", e); });
}

namespace {
// The separate declaration is there for the attribute, which GCC does not accept in this place on
// a definition. With it the compiler checks the values against the format, as it does for printf.
std::string note_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string note_line(const char* fmt, ...) {
    char text[192];
    va_list args;
    va_start(args, fmt);
    // Text longer than the buffer is cut to 191 characters and still terminated, so a long part
    // name shortens the note but cannot overrun it.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}
}  // namespace

// A slave's frame start against the edge that paced it, in its own lines.
void ZizazozBoard::synced_frame(const char* part, uint8_t control, uint32_t frame, uint32_t coarse, uint64_t line_ns) {
    // A zero line time has to leave here, because the delay is divided by it below. Masters and
    // unsynchronized parts have no edge to be measured against.
    if (control != SyncPin::kSlave || !sync_note_ || !line_ns) return;
    // Until the line has been driven once there is no last edge to describe, so the note says just
    // that.
    if (!rear_sync_->driven()) {
        sync_note_(note_line("sync: %s frame %u starts with no edge on the line", part, frame));
        return;
    }
    const SensorSyncLine::Edge& e = rear_sync_->last();
    Clock& clock = kernel_.soc().clock();
    // Multiplying before dividing keeps fractions of a microsecond. With 24 ticks to the
    // microsecond, 2400 ticks are 100000 ns, which is 10 lines of 10 µs.
    const uint64_t ns = (clock.now() - e.ticks) * 1000 / clock.us_to_ticks(1);
    const uint64_t exposure = uint64_t{coarse} * line_ns;
    // The percentage compares the slave's exposure with the master's: 10 ms against 20 ms prints
    // 50%. A master exposure of 0 prints 0% to avoid the division.
    sync_note_(
        note_line("sync: %s frame %u starts %llu lines after %s frame %u's edge, exposure %llu us: %llu%% of the "
                  "master's %llu us",
                  part, frame, static_cast<unsigned long long>(ns / line_ns), e.master.c_str(), e.frame,
                  static_cast<unsigned long long>(exposure / 1000),
                  static_cast<unsigned long long>(e.exposure_ns ? exposure * 100 / e.exposure_ns : 0),
                  static_cast<unsigned long long>(e.exposure_ns / 1000)));
}

// This only reports. The frame that was still reading out is neither dropped nor delayed here.
void ZizazozBoard::sync_missed(const char* part, const SensorSyncLine::Edge& e) {
    if (sync_note_)
        sync_note_(note_line("sync: %s missed %s frame %u's edge: its own frame still reads out", part,
                             e.master.c_str(), e.frame));
}

// The bytes are computed at each call, so the constructor, which provisions the part with them,
// and a caller who wants to compare get the same array. The cast wraps at 256: element 27 is 253
// and element 28 is 4.
std::array<uint8_t, 64> ZizazozBoard::imx614_test_key() {
    std::array<uint8_t, 64> key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x40 + 7 * i);
    return key;
}

// It works like the IMX614's pattern with another start and step, so the two parts' arrays differ.
// Element 37 is 255 and element 38 wraps to 2.
std::array<uint8_t, 64> ZizazozBoard::imx514_test_key() {
    std::array<uint8_t, 64> key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x90 + 3 * i);
    return key;
}

// The lanes report trained (0x77) once the sensor sent its training start
// list with its link up, the PHY is powered and the controller enables the
// sensor's lane count; the receiver's own DPCD answers everything else.
uint8_t ZizazozBoard::front_dpcd(uint32_t address) {
    constexpr uint32_t kLaneStatus = 0x202, kTrained = 0x77;
    const uint64_t at = SerialLinkReceiver::dpcd(kFrontController, address);
    if (address == kLaneStatus) {
        const uint32_t code = imx414_->word(imx414::kLinkFreq);
        // A code of 0 means none was written, and the default takes its place. The product needs
        // 64 bits: a code of 27000 makes 5400000000.
        const uint64_t rate = uint64_t{code ? code : kFrontLinkCode} * 200000u;
        const bool agree = imx414_->link_trained() && serial_link_.aux_connected(kFrontController) &&
                           serial_link_.lanes_agree(kFrontController, kFrontLanes, rate);
        // The status is stored in the receiver's register and then read back from there like other
        // addresses. As it is worked out at each read, it returns to 0 once the receiver's set-up
        // no longer agrees.
        serial_link_.poke(at, agree ? kTrained : 0);
    }
    return static_cast<uint8_t>(serial_link_.reg(at));
}

// A frame over a serial link: the ramp (or the pair's scene) with its number
// in the first pixel, or, given the part's exposure, the host's scene as
// that exposure shows it. A ramp is painted once per size: a full-size frame
// is 13 million pixels, handed on shared; a copy is made only while an
// interface still holds the last one, or for a frame behind a finger.
void ZizazozBoard::link_frame(SensorFrame& sent, uint32_t width, uint32_t height, uint64_t line_ns, unsigned sif,
                              unsigned finger, bool scene, double light, const Imx343FamilySensor* defects,
                              const LinkExposure* exposure) {
    // A part whose output size was never set sends nothing. The check also guarantees a first
    // pixel for the frame number to go into.
    if (!width || !height) return;
    // The host's scene needs to know the exposure, so a call without one falls through to the
    // ramp. The pair's scene takes precedence over it.
    if (exposure && !scene && scene_.kind != SensorScene::Kind::Ramp) {
        ++link_frames_;
        send_link_picture(link_scene_picture(sif, width, height, *exposure, sent.number, line_ns), sif, finger, light,
                          defects);
        return;
    }
    // The pair's two cameras differ in size: a picture of each is kept.
    std::shared_ptr<SensorFrame>* kept = &ramp_;
    if (scene) {
        auto fits = [&](const std::shared_ptr<SensorFrame>& p) {
            return p && p->width == width && p->height == height;
        };
        // Slot 1 is used only if it holds the wanted size; otherwise slot 0 is taken and, if it
        // does not fit either, refilled.
        kept = fits(pair_pictures_[1]) ? &pair_pictures_[1] : &pair_pictures_[0];
        if (!fits(*kept)) {
            // The move leaves slot 0 empty, which makes the code below paint it. With sizes A, B
            // and C in turn the slots hold A, then B and A, then C and B. Two alternating sizes
            // thus settle without repainting.
            pair_pictures_[1] = std::move(pair_pictures_[0]);  // the older size goes
            kept = &pair_pictures_[0];
        }
    }
    std::shared_ptr<SensorFrame>& picture = *kept;
    // The picture's pixels stay but the first, which counts the frames: each
    // frame names them anew, the last frame's but in row 0.
    uint64_t before = picture ? picture->content.id : 0;
    if (!picture || picture->width != width || picture->height != height) {
        // A newly painted picture has no predecessor whose pixels it shares, and 0 says so in the
        // content record below.
        before = 0;
        picture = std::make_shared<SensorFrame>();
        picture->width = width;
        picture->height = height;
        if (scene && pair_texture_) {
            // The tele camera (the super-wide receiver's) sees the texture moved.
            const bool tele = sif == kSWideSif;
            paint_pair_texture(*picture, tele ? pair_texture_dx_ : 0, tele ? pair_texture_dy_ : 0);
        } else if (scene) {
            paint_pair_scene(*picture);
        } else {
            // The ramp is x + y in 10 bits: pixel (3, 5) is 8, and the value wraps to 0 where the
            // sum reaches 1024.
            picture->pixels.resize(size_t{width} * height);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) picture->pixels[size_t{y} * width + x] = (x + y) & 0x3FF;
        }
    } else if (picture.use_count() > 1) {
        // Someone else still holds the last frame, and writing the new number into it would change
        // a frame already sent. The copy takes over the kept slot while the holder keeps the old
        // one.
        picture = std::make_shared<SensorFrame>(*picture);
    }
    picture->number = sent.number;
    picture->bits = sent.bits;
    // The line time is cut to whole microseconds and is at least 1: 9500 ns counts as 9 µs, and
    // 800 ns as 1 rather than 0.
    picture->line_ticks = kernel_.soc().clock().us_to_ticks(std::max<uint64_t>(line_ns / 1000, 1));
    // The number is kept modulo 1024, so frame 1025 is marked 1.
    picture->pixels[0] = static_cast<uint16_t>(sent.number & 0x3FF);
    // The last two numbers bound the rows that differ from the picture named before, here row 0
    // alone. That claim holds only while the code above changes nothing but the first pixel of a
    // kept picture.
    picture->content = FrameContent(FrameContent::fresh(), before, 0, 1);
    ++link_frames_;
    send_link_picture(picture, sif, finger, light, defects);
}

// The host's scene on a link part's frame, painted for the exposure and
// gains the part ran it with, at its 10 bits. A still scene's picture is
// kept per interface and handed on again while the setting holds (the
// exposure settles and holds, and a full-size frame is 25 million
// pixels): its noise, drawn for the frame it was painted for, is still one
// frame's noise. A scene that moves or flickers is painted every frame.
std::shared_ptr<SensorFrame>& ZizazozBoard::link_scene_picture(unsigned sif, uint32_t width, uint32_t height,
                                                               const LinkExposure& exposure, uint32_t number,
                                                               uint64_t line_ns) {
    LinkScenePicture& kept = link_scene_[sif % link_scene_.size()];
    std::shared_ptr<SensorFrame>& picture = kept.frame;
    const bool still = scene_.kind == SensorScene::Kind::Neutral && !(scene_.flicker_hz > 0);
    // All four conditions count: a change of size or of exposure alone already forces a repaint.
    // The setting compared is the one stored after the last painting.
    const bool holds = still && picture && picture->width == width && picture->height == height && kept.at == exposure;
    uint64_t before = 0;
    if (holds) {
        before = picture->content.id;
        // As with the ramp, a picture someone still holds is copied before its number changes.
        if (picture.use_count() > 1) picture = std::make_shared<SensorFrame>(*picture);
    } else {
        // The old storage is painted over when nobody else holds it, which saves allocating a
        // full-size frame. The assignment below then clears what the last painting left.
        if (!picture || picture.use_count() > 1) picture = std::make_shared<SensorFrame>();
        // The number goes in before painting, because the scene draws its noise for the frame it
        // is given.
        picture->number = number;
        picture->width = width;
        picture->height = height;
        picture->pixels.assign(size_t{width} * height, 0);
        const Clock& clock = kernel_.soc().clock();
        const double start_us = static_cast<double>(clock.now()) / (static_cast<double>(clock.frequency_hz()) / 1e6);
        // Red first: the front end's first-pixel type for every link part,
        // whose drivers name none of their own.
        scene_.paint(*picture, exposure.ms, exposure.gain, -1, start_us, static_cast<double>(line_ns) / 1000.0, nullptr,
                     SensorScene::FirstPixel::R);
        kept.at = exposure;
    }
    picture->number = number;
    picture->bits = 10;
    picture->line_ticks = kernel_.soc().clock().us_to_ticks(std::max<uint64_t>(line_ns / 1000, 1));
    picture->pixels[0] = static_cast<uint16_t>(number & 0x3FF);
    picture->content = FrameContent(FrameContent::fresh(), before, 0, 1);
    // The reference is to the kept slot, not to a copy, so the caller's use of it adds no holder.
    // It is valid until the next picture for the same slot replaces it.
    return picture;
}

// A link picture onto its interface: a lit, marked or covered frame is a
// copy, so the kept picture stays the scene's own.
void ZizazozBoard::send_link_picture(std::shared_ptr<SensorFrame>& picture, unsigned sif, unsigned finger, double light,
                                     const Imx343FamilySensor* defects) {
    const uint32_t width = picture->width, height = picture->height;
    // Light comes before defects and defects before the finger, and the first that applies ends
    // the function, so a frame shows one of them at most. Less than one code of light counts as
    // none.
    if (light >= 1.0) {
        auto lit = std::make_shared<SensorFrame>(*picture);
        const double add = std::min(light, 1023.0);
        // The loop starts at 1 to leave the frame number alone. The 0.5 rounds to the nearest
        // code, and the sum stops at 1023: 100 with 20.6 added becomes 121, and 1000 with 50 added
        // becomes 1023.
        for (size_t i = 1; i < lit->pixels.size(); ++i)
            lit->pixels[i] = static_cast<uint16_t>(std::min(1023.0, lit->pixels[i] + add + 0.5));
        sifs_.frame(SensorInterfaceBlock::kSerialLink, std::shared_ptr<const SensorFrame>(lit), sif);
        return;
    }
    if (defects && !defects->defects().empty()) {
        auto marked = std::make_shared<SensorFrame>(*picture);
        // Only the copy is marked, so a change to the defect list shows in the next frame without
        // repainting the scene.
        defects->paint_defects(marked->pixels, width, height);
        sifs_.frame(SensorInterfaceBlock::kSerialLink, std::shared_ptr<const SensorFrame>(marked), sif);
        return;
    }
    if (finger) {
        auto covered = std::make_shared<SensorFrame>(*picture);
        cover_with_finger(*covered, finger);
        sifs_.frame(SensorInterfaceBlock::kSerialLink, std::shared_ptr<const SensorFrame>(covered), sif);
        return;
    }
    // The kept picture itself is handed over. While the interface holds it the use count stays
    // above 1, which is what makes the next frame take a copy.
    sifs_.frame(SensorInterfaceBlock::kSerialLink, std::shared_ptr<const SensorFrame>(picture), sif);
}

// Returns the exposure time of the call before along with the present gain, for parts whose
// exposure shows one frame late. Times of 10, 20, 20 and 30 ms come back as 10, 10, 20 and 20.
// Each call moves the stored time on, so it must be called once per frame and not for a mere look.
LinkExposure ZizazozBoard::unlatched(unsigned sif, const LinkExposure& now) {
    double& prior = link_prior_ms_[sif % link_prior_ms_.size()];
    // A stream starts with what was written before it.
    const LinkExposure ran{prior > 0 ? prior : now.ms, now.gain};
    prior = now.ms;
    return ran;
}

void ZizazozBoard::set_scene(const SensorScene& scene) {
    scene_ = scene;
    // The ramp starts at code 0 and has no pedestal, so the black registers must say 0 for it. A
    // painted scene sits on its black level, and the parts have to report that same level.
    const uint16_t black = scene.kind == SensorScene::Kind::Ramp ? 0 : SensorScene::kBlack;
    for (SmbusRegisterFile16* part : std::initializer_list<SmbusRegisterFile16*>{
             imx414_.get(), imx514_.get(), imx614_.get(), imx303_.get(), imx603_.get(), imx613_.get()})
        if (part) set_optical_black(*part, black);
    // A first-revision IMX303 keeps them at 0x0418 and 0x041C. (The IMX405
    // and IMX505 read their own pedestal of 16 whatever they look at.)
    if (imx303_) set_optical_black(*imx303_, black, 0x0418, 0x041C);
}

void ZizazozBoard::front_frame(const Imx414Sensor::Frame& f) {
    // Asking for the lane status also refreshes it in the receiver's register, so this check and a
    // firmware read follow one rule.
    const bool up = front_dpcd(0x202) == 0x77;  // nothing crosses an untrained link
    if (front_observer_) front_observer_(f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    // This comes after the link check, so the remembered exposure moves on only with frames that
    // cross.
    const LinkExposure exposure = unlatched(kFrontSif, imx414_->exposure());
    link_frame(sent, imx414_->output_width(), imx414_->output_height(), imx414_->line_ns(), kFrontSif, finger_, false,
               0, nullptr, &exposure);
}

// The IMX514's link carries frames once its training ended in state 'M'
// with the receiver's controller still set up for its lanes and rate.
void ZizazozBoard::y6x_front_frame(const Imx514Sensor::Frame& f) {
    const bool up = imx514_->link_up() && y6x_front_link_.carries(imx514_->link_lanes(), imx514_->link_rate_hz());
    if (y6x_front_observer_) y6x_front_observer_(f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    // The front parts share this memory slot because they share the interface; the IMX414 and
    // IMX614 use it too.
    const LinkExposure exposure = unlatched(kFrontSif, imx514_->exposure());
    link_frame(sent, imx514_->word(imx514::kOutputWidth), imx514_->word(imx514::kOutputHeight), imx514_->line_ns(),
               kFrontSif, 0, false, 0, nullptr, &exposure);
}

// Y63B's tele IMX613 shares K9x's super-wide receiver controller and SIF;
// its link carries frames once its training ended in state 0x4D.
void ZizazozBoard::tele_frame(const Imx613Sensor::Frame& f) {
    const bool up =
        imx613_->reg(imx613::kLinkState) == 0x4D && swide_link_.carries(imx613_->link_lanes(), imx613_->link_rate_hz());
    // The sync note comes before the link check, so the pacing is reported even while nothing
    // crosses the link.
    synced_frame("IMX613", imx613_->reg(imx613::kSyncControl), f.number, f.coarse,
                 uint64_t{f.line_pixels} * 1000000000ull / imx613::kPixelClockHz);
    if (tele_observer_) tele_observer_(f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    // Pixels times 10^9 over the pixel clock: 8000 pixels at 800 MHz would last 10000 ns. The
    // product is formed in 64 bits, as it exceeds 32 even for short lines.
    const uint64_t line_ns = uint64_t{f.line_pixels} * 1000000000ull / imx613::kPixelClockHz;
    const LinkExposure exposure = Imx613Sensor::exposure(f, line_ns);
    // The interface number matters beyond routing: for the pair's texture, link_frame takes the
    // super-wide interface to mean the tele camera and shifts the picture.
    link_frame(sent, imx613_->word(imx613::kOutputWidth), imx613_->word(imx613::kOutputHeight), line_ns, kSWideSif,
               finger_, pair_scene_, 0, nullptr, &exposure);
}

// K9x's front IMX614 shares the Y6x front's receiver controller and SIF.
void ZizazozBoard::k9x_front_frame(const Imx614Sensor::Frame& f) {
    const bool up = imx614_->link_up() && y6x_front_link_.carries(imx614_->link_lanes(), imx614_->link_rate_hz());
    if (k9x_front_observer_) k9x_front_observer_(f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    const LinkExposure exposure = unlatched(kFrontSif, imx614_->exposure());
    link_frame(sent, imx614_->word(imx614::kOutputWidth), imx614_->word(imx614::kOutputHeight), imx614_->line_ns(),
               kFrontSif, 0, false, 0, nullptr, &exposure);
}

// A single-camera board's FrontRGB frame crosses CSI-2 port 1 when the port
// is set up for the part's lanes and rate: the ramp at the part's bits with
// the number first.
void ZizazozBoard::rgb_frame(const RgbFrame& f) {
    // The bounds-checked access throws for a port the board does not have.
    Csi2Port& port = *csi_.at(f.port);
    const bool pass = port.accepts(f.lanes, f.lane_rate);
    // A refused frame is counted and observed before the return, so a test can tell a port set up
    // wrongly from a sensor that sends nothing.
    port.count_frame(pass);
    if (rgb_observer_) rgb_observer_(f, pass);
    if (!pass || !f.width || !f.height) return;
    const uint16_t mask = static_cast<uint16_t>((1u << f.bits) - 1);
    SensorFrame sent;
    sent.number = f.number;
    sent.width = f.width;
    sent.height = f.height;
    sent.bits = f.bits;
    sent.line_ticks = kernel_.soc().clock().us_to_ticks(std::max<uint64_t>(f.line_ns / 1000, 1));
    sent.pixels.resize(size_t{f.width} * f.height);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) sent.pixels[size_t{y} * f.width + x] = (x + y) & mask;
    sent.pixels[0] = static_cast<uint16_t>(f.number & mask);
    // A part that reports no exposure keeps the ramp even when a scene is set, since there is
    // nothing to paint it with.
    if (scene_.kind != SensorScene::Kind::Ramp && f.exposure_lines) {
        // The scene is painted in 10-bit codes; a wider part's are the same
        // light at its depth (black 64 becomes 256 at 12 bits).
        const Clock& clock = kernel_.soc().clock();
        const double start_us = static_cast<double>(clock.now()) / (static_cast<double>(clock.frequency_hz()) / 1e6);
        const double line_us = static_cast<double>(f.line_ns) / 1000.0;
        scene_.paint(sent, f.exposure_lines * line_us / 1000.0, f.gain, -1, start_us, line_us, nullptr, f.first);
        if (f.bits > 10)
            for (uint16_t& p : sent.pixels) p = static_cast<uint16_t>(p << (f.bits - 10));
        // Painting and shifting have overwritten the first pixel, so the frame number is put in
        // again, unshifted and cut to the part's bits.
        sent.pixels[0] = static_cast<uint16_t>(f.number & mask);
    }
    ++rgb_frames_;
    sifs_.frame(f.port == 0 ? SensorInterfaceBlock::kCsiPort0 : SensorInterfaceBlock::kCsiPort1, sent);
}

// The IMX603's link carries frames once its training ended in state 0x4D
// with the receiver's controller still set up for its lanes and rate.
void ZizazozBoard::wide_frame(const Imx603Sensor::Frame& f) {
    const bool up =
        imx603_->reg(imx603::kLinkState) == 0x4D && wide_link_.carries(imx603_->link_lanes(), imx603_->link_rate_hz());
    // The pin has to be brought up to date first, because the light computed next depends on its
    // level. It is high only when the enable and the select register are both non-zero. All this
    // runs before the link check, so the flash follows the sensor even if the frame is lost.
    flash_out(f.number, imx603_->reg(imx603::kFlashEnable) && imx603_->reg(imx603::kFlashSelect));
    const double light = flash_light_codes();
    // The limit of one code is the one send_link_picture uses, so the note appears for light that
    // is strong enough to change pixels.
    if (light >= 1.0 && flash_note_) {
        char text[96];
        std::snprintf(text, sizeof text, "flash light on frame %u: %.0f codes", static_cast<unsigned>(f.number), light);
        flash_note_(text);
    }
    synced_frame("IMX603", imx603_->reg(imx603::kSyncControl), f.number, f.coarse,
                 uint64_t{f.line_pixels} * 1000000000ull / imx603::kPixelClockHz);
    if (wide_observer_) wide_observer_(f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    const uint64_t line_ns = uint64_t{f.line_pixels} * 1000000000ull / imx603::kPixelClockHz;
    const LinkExposure exposure = Imx603Sensor::exposure(f, line_ns);
    link_frame(sent, imx603_->word(imx603::kOutputWidth), imx603_->word(imx603::kOutputHeight), line_ns, kWideSif, 0,
               pair_scene_, light, nullptr, &exposure);
}

// The IMX405's link carries frames once its training ended in state 0x4D
// with the receiver's controller still set up for its lanes and rate.
void ZizazozBoard::rear_frame(const Imx405Sensor::Frame& f) {
    const bool up =
        imx405_->reg(imx405::kLinkState) == 0x4D && wide_link_.carries(imx405_->link_lanes(), imx405_->link_rate_hz());
    if (rear_observer_) rear_observer_(f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    // The frame is painted anew each time, without the kept pictures, because the lens may have
    // moved since the last one.
    if (rear_scene_ && scene_.focus_target && scene_.kind != SensorScene::Kind::Ramp) {
        // A scene with a focus target: painted at the lens plant's position
        // on the logical scale, 0..255 over 0..kRearStrokeUm.
        const uint32_t w = imx405_->output_width(), h = imx405_->output_height();
        if (!w || !h) return;
        auto painted = std::make_shared<SensorFrame>();
        painted->number = f.number;
        painted->width = w;
        painted->height = h;
        painted->line_ticks = kernel_.soc().clock().us_to_ticks(std::max<uint64_t>(imx405_->line_ns() / 1000, 1));
        painted->pixels.resize(size_t{w} * h);
        const double z = lens_.position_um() * 255.0 / kRearStrokeUm;
        // The position is rounded and held to 0..255: half the stroke gives 127.5 and becomes 128,
        // while a lens beyond either end stays at 0 or 255. Comparing before the cast keeps
        // negative values out of the unsigned type.
        const unsigned lens = z <= 0 ? 0u : z >= 255 ? 255u : static_cast<unsigned>(z + 0.5);
        scene_.paint(*painted, kRearExposureMs, 1.0, lens);
        if (lens_note_) lens_note_(f.number, lens);
        ++link_frames_;
        sifs_.frame(SensorInterfaceBlock::kSerialLink, std::shared_ptr<const SensorFrame>(painted), kWideSif);
        return;
    }
    link_frame(sent, imx405_->output_width(), imx405_->output_height(), imx405_->line_ns(), kWideSif);
}

void ZizazozBoard::swide_frame(const Imx405Sensor::Frame& f) {
    const bool up =
        imx505_->reg(imx505::kLinkState) == 0x4D && swide_link_.carries(imx505_->link_lanes(), imx505_->link_rate_hz());
    if (swide_observer_) swide_observer_(f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    // The IMX505 borrows the IMX405's conversion but gives it its own line time, which is what
    // turns lines into milliseconds.
    const LinkExposure exposure = Imx405Sensor::exposure(f, imx505_->line_ns());
    link_frame(sent, imx505_->output_width(), imx505_->output_height(), imx505_->line_ns(), kSWideSif, 0, false, 0,
               nullptr, &exposure);
}

// The VD56G0: 1104 x 1312 of 10 bits, its frame length (0x015E) of line
// lengths (0x0120) at 162 MHz, one lane at its 795 Mbit/s; out of reset,
// or as its successor, mode 0's 1972 lines of 1368 clocks (16.65 ms).
namespace {
constexpr uint32_t kIrFrameLines = 1972, kIrLineClocks = 1368;
constexpr uint64_t kIrPixelClockHz = 162000000;
constexpr uint16_t kIrLineLength = 0x0120, kIrFrameLength = 0x015E;
}  // namespace

ZizazozBoard::IrFrame ZizazozBoard::ir_timing(uint32_t number) const {
    const Vd56g0Sensor& part = depth_->vd56g0;
    // A register that reads 0 is taken as not set and gets the default, as does the successor
    // part, whose registers are not asked.
    const uint32_t lines = part.successor() ? 0 : part.word(kIrFrameLength);
    const uint32_t clocks = part.successor() ? 0 : part.word(kIrLineLength);
    IrFrame f{number, 1104, 1312, lines ? lines : kIrFrameLines, clocks ? clocks : kIrLineClocks, 0};
    // With the defaults, 1972 lines of 1368 clocks are 2697696 clocks, or 16652444 ns at 162 MHz.
    f.period_ns = uint64_t{f.frame_lines} * f.line_pixels * 1000000000ull / kIrPixelClockHz;
    return f;
}

void ZizazozBoard::ir_stream(bool on) {
    Clock& clock = kernel_.soc().clock();
    // A pending frame is cancelled whether the stream starts or stops. Without that, starting
    // twice would leave two chains of events, each scheduling its own next frame.
    if (ir_event_) clock.cancel(ir_event_);
    ir_event_ = 0;
    if (!on) return;
    // The first frame comes one whole period after the start, not at once.
    ir_event_ = clock.schedule_after(clock.us_to_ticks(ir_timing(0).period_ns / 1000), [this]() { ir_frame(); });
}

void ZizazozBoard::ir_frame() {
    constexpr uint32_t kLaneBps = 795000000;
    Clock& clock = kernel_.soc().clock();
    const IrFrame timing = ir_timing(ir_number_);
    const uint32_t kWidth = timing.width, kHeight = timing.height;
    // The next frame is scheduled before anything can return, so a refused frame does not end the
    // stream. The timing is read anew for each frame, so a changed frame length counts from the
    // next interval on.
    ir_event_ = clock.schedule_after(clock.us_to_ticks(timing.period_ns / 1000), [this]() { ir_frame(); });
    const bool pass = csi_[0]->accepts(1, kLaneBps);
    csi_[0]->count_frame(pass);
    // The number advances for refused frames too, so a gap in the numbers at the interface shows
    // how many were lost.
    const uint32_t number = ir_number_++;
    if (ir_observer_) ir_observer_(timing, pass);
    if (!pass) return;
    // Unlike the link pictures, a picture still in use is not copied: a new frame is built from
    // the stored pattern, which never carries a frame number.
    if (!ir_picture_ || ir_picture_.use_count() > 1) {
        auto p = std::make_shared<SensorFrame>();
        p->width = kWidth;
        p->height = kHeight;
        p->bits = 10;
        // Period over lines gives the line time: 16652444 ns over 1972 lines is 8444 ns, cut to 8
        // µs.
        p->line_ticks = clock.us_to_ticks(std::max<uint64_t>(timing.period_ns / timing.frame_lines / 1000, 1));
        // The projector's dots on the plane at the chosen depth (drawn once a
        // depth); the frame's number rides in its first sample (a border the
        // match never uses).
        if (ir_pattern_.empty()) Vd56g0DotPattern::render(kWidth, kHeight, ir_depth_mm_, &ir_pattern_);
        p->pixels = ir_pattern_;
        ir_picture_ = p;
    }
    ir_picture_->number = number;
    ir_picture_->pixels[0] = static_cast<uint16_t>(number & 0x3FF);
    ++ir_frames_;
    sifs_.frame(SensorInterfaceBlock::kCsiPort0, std::shared_ptr<const SensorFrame>(ir_picture_), kK9xIrSif);
}

// The IMX590's frames cross while its receiver controller has a lane on.
void ZizazozBoard::tof_frame(uint16_t number, uint8_t bank, const std::vector<uint8_t>* side_band, uint32_t sent,
                             uint64_t period_ns) {
    const bool up = serial_link_.controller_lanes(kTofController) != 0;
    // A call without a side band marks the start of a frame and one with it the end; the third
    // value records which. The fifth, whether the frame was taken, stays false until the end has
    // been handled.
    TofFrame f{number, bank, side_band != nullptr, up, false, sent, period_ns / 1000};
    if (f.up && !f.end) side_bands_.frame_start(kTofSideBandIn, Imx590Sensor::kStreamId);
    if (f.up && f.end) {
        ++tof_frames_;
        // The side-band model keeps a count of dropped frames, so it is read before and after the
        // end: if it has not moved, this frame was taken.
        const unsigned dropped = side_bands_.dropped(kTofSideBandIn);
        side_bands_.frame_end(kTofSideBandIn, Imx590Sensor::kStreamId, *side_band);
        f.taken = side_bands_.dropped(kTofSideBandIn) == dropped;
    }
    if (tof_observer_) tof_observer_(f);
}

Cs40l60Chip& ZizazozBoard::fit_cs40l60(uint16_t revision) {
    // The chip answers at three addresses of bus 1, one each for its registers, packets and
    // memory, all backed by this one object and moving the shared lens.
    cs40l60_ = std::make_unique<Cs40l60Chip>(kernel_.soc().clock(), lens_, revision);
    smbus_[1]->add_target(Cs40l60Chip::kRegAddress, &cs40l60_->registers());
    smbus_[1]->add_target(Cs40l60Chip::kPacketAddress, &cs40l60_->packets());
    smbus_[1]->add_target(Cs40l60Chip::kMemAddress, &cs40l60_->memory());
    return *cs40l60_;
}

Rohm64293Chip& ZizazozBoard::fit_rohm64293() {
    // Both addresses of the AD5844 leave the bus first, its position port included, so that the
    // firmware finds only the new driver for the lens.
    smbus_[1]->remove_target(Ad5844Chip::kAddress);
    smbus_[1]->remove_target(Ad5844Chip::kAddress + 1);
    rohm64293_ = std::make_unique<Rohm64293Chip>(kernel_.soc().clock(), lens_);
    smbus_[1]->add_target(Rohm64293Chip::kAddress, rohm64293_.get());
    return *rohm64293_;
}

// At most one branch applies. A number that matches none leaves the board as the constructor wired
// it.
void ZizazozBoard::wire_platform(uint32_t platform) {
    if (platform == 0x100E1) {
        // No sensor sits behind this board's frames, so a timer makes them. The period is given as
        // a function of the selected mode, total lines times line time, so that it can follow a
        // mode change.
        bringup_frames_ = std::make_unique<PeriodicFrames>(
            kernel_.soc().clock(), [this] { return uint64_t{bringup_mode().total_v} * bringup_mode().line_ns(); },
            [this](uint32_t) { bringup_frame(); });
        bringup_frames_->set(true);
        return;
    }
    if (platform == 0x100E2) {  // the FPGA bring-up board: the IMX303 on channel 1's bus and link
        // The default sensor leaves bus 1 for the FPGA part, but stays on bus 0 and behind the
        // bridge chip.
        smbus_[1]->remove_target(kSensorAddress);
        smbus_[1]->add_target(Imx303Sensor::kAddress, imx303_.get());
        imx303_->set_link(&fpga_link_);
        return;
    }
    if (platform == 1) {  // K704: the IMX248 on the FrontRGB channel's bus, always powered
        smbus_[2]->add_target(Imx248Sensor::kAddress, imx248_.get());
        imx248_->set_powered(true);
        return;
    }
    if (platform == 2 || platform == 0xF5) {  // K86x, U6642: the IMX364, always powered
        // The part the constructor put at 0x10 has to leave the bus before the IMX364 joins it.
        smbus_[2]->remove_target(0x10);
        smbus_[2]->add_target(Imx364Sensor::kAddress, imx364_.get());
        imx364_->set_powered(true);
        return;
    }
    if (platform >= 0xE0 && platform <= 0xE3) {
        vorod_[0]->sib(kY6xFrontSib).add_target(imx514::kAddress, imx514_.get());
        imx514_->set_powered(true);
        // Only 0xE3 has the tele camera; the three numbers below it get the front sensor alone.
        if (platform == 0xE3) {
            vorod_[1]->sib(kTeleSib).add_target(imx613::kAddress, imx613_.get());
            imx613_->set_powered(true);
        }
        return;
    }
    if (platform >= 0x54 && platform <= 0x57) {
        vorod_[1]->sib(kSWideSib).add_target(imx505::kAddress, imx505_.get());
        imx505_->set_powered(true);
        depth_->wire(vorod_[0]->sib(ZizazozDepthModules::kIrSib), vorod_[0]->sib(ZizazozDepthModules::kProjectorSib),
                     vorod_[1]->sib(ZizazozDepthModules::kTofSib));
        // The infrared sensor's model only reports that its stream went on or off; the board makes
        // the frames itself, from ir_stream.
        depth_->vd56g0.set_on_stream([this](bool on) { ir_stream(on); });
        depth_->imx590.set_clock(&kernel_.soc().clock());
        depth_->imx590.set_link(&tof_link_);
        depth_->imx590.set_on_frame(
            [this](const Imx590Sensor::Frame& f) { tof_frame(f.number, f.bank, f.side_band, f.sent, f.period_ns); });
        vorod_[0]->sib(kK9xFrontSib).add_target(imx614::kAddress, imx614_.get());
        imx614_->set_powered(true);
        return;
    }
    if (platform == 11 || platform == 12) {  // K81x: its FrontRGB IMX614 on bus 0, the K9x part's link
        smbus_[0]->add_target(imx614::kAddress, imx614_.get());
        imx614_->set_powered(true);
        return;
    }
    if (platform != 0xE4 && platform != 0xE5) return;
    smbus_[0]->add_target(imx414::kAddress, imx414_.get());
    smbus_[1]->add_target(imx405::kAddress, imx405_.get());
    // On these boards the sensors' power follows two GPIO lines, so they stay silent until the
    // firmware raises them. The other branches that call set_powered do it at once.
    isp_gpio_.set_on_change([this](unsigned line, bool level) {
        if (line == kFrontShutdownLine) imx414_->set_powered(level);
        if (line == kRearShutdownLine) imx405_->set_powered(level);
    });
}

bool ZizazozBoard::fit_imx314(unsigned channel) {
    constexpr unsigned kFrontChannel = 2, kBridgePort = 1;
    // Other channels are refused before anything is built, so a false result leaves the board
    // unchanged.
    if (channel != kFrontChannel) return false;
    imx314_ = std::make_unique<Imx314Sensor>(kernel_.soc().clock());
    imx314_->set_on_frame([this](const Imx314Sensor::Frame& f) {
        // The value after the lane rate is 0, so these frames use port 0. The list ends at the
        // period and leaves the remaining members to their defaults.
        rgb_frame({"IMX314", f.number, f.width, f.height, f.line_ns, 10, imx314_->lanes(), imx314_->lane_rate(), 0,
                   imx314_->word(Imx314Sensor::kFrameLength), imx314_->word(Imx314Sensor::kLineLength),
                   imx314_->period_ns()});
    });
    vorod_[0]->sib(kBridgePort).add_target(Imx314Sensor::kAddress, imx314_.get());
    return true;
}

bool ZizazozBoard::fit_family_sensor(unsigned channel, const Imx343FamilySensor::Part& part) {
    // A channel can be fitted once; a second try returns false and keeps the first part.
    if (channel >= kFamilyChannels || family_[channel]) return false;
    // Channels 0 and 1 share one receiver link and one sensor interface, so only one of them can
    // have a part. Channel 2 has its own and goes with either.
    if ((channel == 0 && family_[1]) || (channel == 1 && family_[0])) return false;
    auto& model = family_[channel];
    model = std::make_unique<Imx343FamilySensor>(kernel_.soc().clock(), part);
    model->set_link(channel == 2 ? &family2_link_ : &family_link_);
    // Channel 1 keeps the lane count the model starts with; the other two are set to the wide
    // count.
    if (channel != 1) model->set_lanes(kFamilyWideLanes);
    model->set_on_frame([this, channel](const Imx343FamilySensor::Frame& f) { family_frame(channel, f); });
    model->set_powered(true);
    // On channels 1 and 2 the default sensor makes way on its bus before the part joins. Channel 0
    // uses another bridge interface, where this function removes nothing.
    if (channel == 1) {
        smbus_[0]->remove_target(kSensorAddress);
        smbus_[0]->add_target(part.address, model.get());
    } else if (channel == 2) {
        vorod_[0]->sib(kSensorBridgeSib).remove_target(simsensor::kAddress);
        vorod_[0]->sib(kSensorBridgeSib).add_target(part.address, model.get());
    } else {
        vorod_[0]->sib(kFamily0Sib).add_target(part.address, model.get());
    }
    return true;
}

void ZizazozBoard::fit_y6x_family_sensor(Y6xCamera camera, const Imx343FamilySensor::Part& part) {
    auto& model = y6x_family_[static_cast<int>(camera)];
    model = std::make_unique<Imx343FamilySensor>(kernel_.soc().clock(), part);
    // The camera picks the receiver port here, the bus below and the sensor interface in
    // y6x_family_frame. The three choices must agree: a new camera added to only one of them would
    // fall into the last, super-wide case elsewhere.
    SerialLinkReceiver::Port* port = camera == Y6xCamera::Wide   ? &wide_link_
                                     : camera == Y6xCamera::Tele ? &swide_link_
                                                                 : &y6x_swide_link_;
    model->set_link(port);
    model->set_lanes(kY6xFamilyLanes);
    model->set_on_frame([this, camera](const Imx343FamilySensor::Frame& f) { y6x_family_frame(camera, f); });
    model->set_powered(true);
    VorodSib& bus = camera == Y6xCamera::Wide   ? vorod_[0]->sib(kImx603Sib)
                    : camera == Y6xCamera::Tele ? vorod_[1]->sib(kTeleSib)
                                                : vorod_[0]->sib(kY6xSWideSib);
    bus.add_target(part.address, model.get());
}

void ZizazozBoard::y6x_family_frame(Y6xCamera camera, const Imx343FamilySensor::Frame& f) {
    Imx343FamilySensor& model = *y6x_family_[static_cast<int>(camera)];
    // The model itself judges whether its link carries the frame. A lost frame is still shown to
    // the observer, with the part's name.
    const bool up = model.carried();
    if (y6x_family_observer_) y6x_family_observer_(model.part().name, f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    const unsigned sif = camera == Y6xCamera::Wide ? kWideSif : camera == Y6xCamera::Tele ? kSWideSif : kY6xSWideSif;
    const LinkExposure exposure = model.exposure(f);
    link_frame(sent, model.output_width(), model.output_height(), model.line_ns(), sif, 0, false, 0, &model, &exposure);
}

// A family part's link carries frames once its training locked its lanes
// with the receiver's controller still set up for them.
void ZizazozBoard::family_frame(unsigned channel, const Imx343FamilySensor::Frame& f) {
    Imx343FamilySensor& model = *family_[channel];
    const bool up = model.carried();
    if (family_observer_) family_observer_(channel, f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    const LinkExposure exposure = model.exposure(f);
    link_frame(sent, model.output_width(), model.output_height(), model.line_ns(),
               channel == 2 ? kFamily2Sif : kFamilySif, 0, false, 0, &model, &exposure);
    // The side band goes out only for a frame that crossed, and after it, so the interface has the
    // picture before the side band's start.
    family_side_band(channel, f, model);
}

// The split phase-detection side band crosses with the frame's lines on
// the link's side-band stream: it starts with the frame and its last
// packet comes two lines before the frame's end.
void ZizazozBoard::family_side_band(unsigned channel, const Imx343FamilySensor::Frame& f,
                                    const Imx343FamilySensor& model) {
    const Imx343FamilySensor::SideBand& b = f.side_band;
    // A part that sends no side band, or whose interleave is not named, ends here; the frame
    // itself has already gone.
    if (!b.bytes || !b.interleave_named) return;
    const unsigned input = channel == 2 ? kFamily2SideBandIn : kFamilySideBandIn;
    // The bytes are held by a shared pointer because the event that delivers them runs long after
    // this function has returned.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    SplitPdScene::fill(*bytes, b.width, b.height, b.padded, b.bytes, model.side_band_raw12());
    side_bands_.frame_start(input, kFamilySideBandStream);
    // A height of 1000 gives 998 lines. Heights of 2 and less give 1, since the unsigned
    // subtraction would otherwise reach 0 or wrap.
    const uint64_t lines = model.output_height() > 2 ? model.output_height() - 2 : 1;
    Clock& clock = kernel_.soc().clock();
    const uint64_t line_us = std::max<uint64_t>(model.line_ns() / 1000, 1);  // the lines' pace at the interface
    // With 998 lines of 10 µs the end comes 9.98 ms after the start. The line time is cut to whole
    // microseconds, at least 1, the same way link_frame does it, so both keep one pace.
    clock.schedule_after(clock.us_to_ticks(lines * line_us),
                         [this, input, bytes]() { side_bands_.frame_end(input, kFamilySideBandStream, *bytes); });
}

// Only the frames the interface takes are numbered and sent.
void ZizazozBoard::bringup_frame() {
    // The check comes before the counter moves, so the frames that arrive have consecutive numbers
    // however many periods passed unused.
    if (!sifs_.takes(kBringupSif, SensorInterfaceBlock::kSerialLink)) return;
    SensorFrame sent;
    sent.number = bringup_number_++;
    const BringupMode& m = bringup_mode();
    link_frame(sent, m.width, m.height, m.line_ns(), kBringupSif);
    if (bringup_observer_) bringup_observer_(sent.number);
}

// Rows 0-20: size, line length, frame length (each holding its mode's stated rate).
const ZizazozBoard::BringupMode ZizazozBoard::kBringupMode[kBringupModes] = {
    {4224, 3176, 2232, 3808}, {4224, 6336, 2232, 7616},  {4224, 3176, 2232, 7616},  {4224, 3176, 3360, 5060},
    {4224, 3176, 3360, 5060}, {4224, 6336, 3360, 10116}, {4224, 3176, 3360, 10116}, {2112, 1188, 2380, 1784},
    {2112, 1188, 2232, 3808}, {4224, 3176, 3976, 8548},  {2112, 1188, 3616, 2348},  {4224, 2376, 2232, 3808},
    {4224, 6048, 2232, 7616}, {4224, 6048, 2232, 15248}, {4224, 2376, 2232, 7616},  {4224, 4768, 2232, 7616},
    {2112, 1512, 2380, 7144}, {4224, 6336, 3328, 10216}, {4224, 6336, 3520, 9656},  {4224, 6352, 6720, 5060},
    {4032, 3024, 2232, 3808},
};

void ZizazozBoard::config_selected(unsigned channel, uint32_t mode) {
    // The selection counts only on the bring-up board, where the frame timer exists, and only for
    // its channel. A mode past the table is ignored and the last one stays, which keeps the index
    // in range.
    if (bringup_frames_ && channel == kBringupChannel && mode < kBringupModes) bringup_mode_ = mode;
}

void ZizazozBoard::fpga_frame(const Imx303Sensor::Frame& f) {
    const bool up = imx303_->carried();
    if (fpga_observer_) fpga_observer_(f, up);
    if (!up) return;
    SensorFrame sent;
    sent.number = f.number;
    // The line time comes with the frame, while the exposure is read from the part now, so it goes
    // through the one-frame delay.
    const LinkExposure exposure = unlatched(kFpgaSif, imx303_->exposure(f.line_ns));
    link_frame(sent, f.width, f.height, f.line_ns, kFpgaSif, 0, false, 0, nullptr, &exposure);
}

// The IMX603's flash-out pin drives the strobe input of the chips on bus 7:
// each edge is told with the frame it came at and what the LEDs carry.
void ZizazozBoard::flash_out(uint32_t frame, bool high) {
    // The function is called for each frame but acts on edges only. The level is stored before the
    // check for a listener, because the light computation needs it even when nobody takes notes.
    if (high == flash_pin_) return;
    flash_pin_ = high;
    if (!flash_note_) return;
    // With two LM3566 chips the note quotes the first one only. The light computation adds up
    // both.
    const std::string leds = lm3566_[0] ? lm3566_[0]->last_currents()
                             : lm3567_  ? lm3567_->last_currents()
                                        : "no flash chip";
    char text[192];
    std::snprintf(text, sizeof text, "flash-out pin %s at frame %u: %s", high ? "rise" : "fall",
                  static_cast<unsigned>(frame), leds.empty() ? "LEDs never lit" : leds.c_str());
    flash_note_(text);
}

// Adds the milliamperes the fitted chips drive at the pin's present level and turns them into
// pixel codes through two constant factors. With no chip fitted the sum is 0, which the frame code
// treats as no light.
double ZizazozBoard::flash_light_codes() const {
    unsigned ma = 0;
    for (const auto& c : lm3566_)
        if (c) ma += c->driven_ma(flash_pin_);
    if (lm3567_) ma += lm3567_->driven_ma(flash_pin_);
    return ma * kFlashLuxPerMa * kCodesPerLux;
}

void ZizazozBoard::set_flash(Flash kind, const std::array<uint8_t, 3>& faults,
                             std::function<void(const std::string&)> note) {
    // The board keeps the listener for its own pin and light notes, and each chip gets it as well
    // for its currents, so the notes arrive in one stream.
    flash_note_ = note;
    VorodSib& bus7 = vorod_[0]->sib(3);
    const unsigned chips = kind == Flash::Lm3566x2 ? 2 : kind == Flash::Lm3566 ? 1 : 0;
    for (unsigned n = 0; n < chips; ++n) {
        lm3566_[n] = std::make_unique<Lm3566Chip>(n ? "LM3566 2" : "LM3566 1");
        lm3566_[n]->set_faults(faults[0], faults[1]);
        lm3566_[n]->set_on_currents(note);
        // The second chip needs its own address, since both sit on the same bridge interface.
        bus7.add_target(n ? Lm3566Chip::kAddress2 : Lm3566Chip::kAddress, lm3566_[n].get());
    }
    if (kind == Flash::Lm3567) {
        lm3567_ = std::make_unique<Lm3567Chip>();
        // The third fault value is used by this chip alone; the LM3566 takes the first two.
        lm3567_->set_faults(faults[0], faults[1], faults[2]);
        lm3567_->set_on_currents(note);
        bus7.add_target(Lm3567Chip::kAddress, lm3567_.get());
    }
}

void ZizazozBoard::keep_register_logs(bool on) {
    for (RegisterFile* file : {&isp_, &control_, &fabric_, &zura_, &warp_, &spmi_csr_, &csi1_ctrl_, &csi_phy_})
        file->keep_log(on);
}

// The body runs while the members still exist, so blocks leave the bus before they are destroyed.
// The frame source stops first, so it sends nothing into blocks that are being detached.
ZizazozBoard::~ZizazozBoard() {
    Bus& bus = kernel_.soc().bus();
    csi_sensor_.stop();
    csi1_ctrl_.detach(bus);
    csi_phy_.detach(bus);
    serial_link_.detach(bus);
    isp_gpio_.detach(bus);
    for (auto& m : smbus_) m->detach(bus);
    for (auto& s : spmi_) s->detach(bus);
    // The summary was mapped as a bare device, so it is unmapped by address here, before its owner
    // frees it.
    bus.unmap(spmi_summary_.get());
    timers_.detach(bus);
    for (auto& d : piodma_) d->detach();
    spmi_csr_.detach(bus);
    zura_.detach(bus);
    warp_.detach(bus);
    pmu_.detach(bus);
    fabric_.detach(bus);
    control_.detach(bus);
    isp_.detach(bus);
}

}  // namespace sim
