// The IMX514 as the driver sees it over its control bus at 0x10: a 16-bit
// register file that answers only while the module's shutdown line is
// high, with the part's eight identity bytes at 0xFFC7 (05 14 ...), its
// fuse type at 0x1303 and reference bytes at 0xFFC9 and 0xFFCE, and its
// 16-byte unique id at 0x1310, which reads zeros until the clock list
// (0x1210 = 0x0C, 0x1211 = 0, 0x1103 = 1, 0x1113 = 1) has started the
// part's clock. Its temperature reads at 0x012E (two bytes); 0x0100 = 1
// streams. Its boot state reads in 0x1330-0x1333 (most significant byte
// first): 0x210 once a certificate (1453 writes into 0x1200-0x2FFF since
// power-up) was closed by 0x1103 = 1, 0x1113 = 1 with the clock running;
// a provisioned part needs its key block too, the 64 key bytes written to
// 0x1240-0x127F in order right before that pair, to reach 0x213, and then
// gives its 128 key bytes at 0x1380-0x13FF. Frames are timed from its
// frame-length (0x0155, 3 bytes of lines) and line-length (0x015A) registers
// at 1.02 GHz while 0x0100 is 1. Its link: the lanes written at 0x0511
// (bits 0-6) at 200 kHz times the code at 0x0528. Fast training: the phases
// at 0x052D (3 clock recovery, 2 equalisation, then 0) train the receiver's
// lanes and end in state 'M' at 0x05C4 with no error at 0x05C7 when all of
// them locked, else error 0x01 and state 'L'. Full training (the start
// list 0x0500 = 1, 0x0510 = 1 after 0x052C = 1) needs the receiver's AUX
// channel: then 0x05E8 reads 1 and the AUX window (0x05E0) reaches its
// DPCD. An unbooted part runs no frames. Its NVM (a 5120-byte module
// image) reads through 0xE004 in 64-byte pages selected at 0xE002 once
// 0xE000 has been written 1; 0xE001 bit 0 then reports the page ready.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/link_exposure.h"
#include "sim/devices/register_write_log.h"
#include "sim/devices/sensor_frame_timer.h"
#include "sim/devices/serial_link_receiver.h"

namespace sim {

namespace imx514 {
inline constexpr uint8_t kAddress = 0x10;
inline constexpr uint16_t kIdentity = 0xFFC7;
inline constexpr uint16_t kFuseType = 0x1303;
inline constexpr uint16_t kFrev0 = 0xFFC9, kFrev1 = 0xFFCE;
inline constexpr uint16_t kUniqueId = 0x1310;
inline constexpr uint16_t kModeSelect = 0x0100;
inline constexpr uint16_t kTemperature = 0x012E;
inline constexpr uint16_t kClockFreq = 0x1210, kClockFreqLow = 0x1211, kClockApply = 0x1103, kClockStart = 0x1113;
inline constexpr uint16_t kBootState = 0x1330;  // 4 bytes of the state word's low half
inline constexpr uint16_t kKeyBlock = 0x1240, kSensorKey = 0x1380;
inline constexpr uint32_t kCertificateBody = 1453;
inline constexpr uint32_t kBootedPlain = 0x210, kBootedProvisioned = 0x213;
inline constexpr uint16_t kFrameCount = 0x0018, kFrameLength = 0x0155, kLineLength = 0x015A;
inline constexpr uint16_t kOutputWidth = 0x0178, kOutputHeight = 0x017A;
inline constexpr uint16_t kAnalogGain = 0x0149, kDigitalGain = 0x014A, kCoarseTime = 0x014D;
inline constexpr uint16_t kLinkReset = 0x0500, kLinkEcho = 0x0510, kLaneSetting = 0x0511, kLinkFreq = 0x0528;
inline constexpr uint16_t kTrainingStart = 0x052C, kTrainingPhase = 0x052D, kLinkState = 0x05C4, kLinkError = 0x05C7;
inline constexpr uint16_t kAuxRequest = 0x05E3, kAuxReady = 0x05E8;
inline constexpr uint32_t kPixelClockHz = 1020000000u;
inline constexpr uint16_t kNvmControl = 0xE000, kNvmStatus = 0xE001, kNvmPage = 0xE002, kNvmData = 0xE004;
inline constexpr uint32_t kNvmBytes = 5120;
}  // namespace imx514

class Imx514Sensor : public SmbusRegisterFile16 {
public:
    using Frame = SensorFrameTimer::Frame;

    explicit Imx514Sensor(Clock&);
    ~Imx514Sensor() override;

    void set_powered(bool on);
    bool powered() const { return powered_; }
    void set_identity(const std::array<uint8_t, 8>& bytes);
    void set_fuses(uint8_t fuse, uint8_t frev0, uint8_t frev1);
    // A provisioned part has an id that is not all zero.
    void set_unique_id(const std::array<uint8_t, 16>& id) { uid_ = id; }
    void set_temperature_raw(uint16_t raw);
    // A provisioned part: the key its key block must carry and the 128 key
    // bytes it gives once booted.
    void set_provisioned(const std::array<uint8_t, 64>& expected, const std::array<uint8_t, 128>& key);
    // The state word's low half as it reads now (a part booted already).
    void set_boot_state(uint32_t state) { state_ = state; }
    uint32_t boot_state() const { return state_; }
    size_t certificate_writes() const { return cert_writes_; }
    // The module image (at most 5120 bytes, the rest 0); the pages read out
    // so far (reads of a page's first byte).
    void set_nvm(const std::vector<uint8_t>& image);
    size_t page_reads() const { return page_reads_; }
    bool clock_running() const { return clock_running_; }
    bool streaming() const { return frames_.running(); }
    // Bytes written to one register over the bus, in order.
    std::vector<uint8_t> written_to(uint16_t r) const { return writes_to(log_, r); }
    const RegisterWrites& log() const { return log_; }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }

    // The receiver's end of the link; without one the lanes lock by
    // themselves and there is no AUX channel.
    void set_link(SerialLinkReceiver::Port* port) { link_ = port; }
    unsigned link_lanes() const { return reg(imx514::kLaneSetting) & 0x7F; }
    uint64_t link_rate_hz() const { return uint64_t{word(imx514::kLinkFreq)} * 200000u; }
    bool link_up() const { return reg(imx514::kLinkState) == 'M'; }
    void set_on_frame(std::function<void(const Frame&)> fn) { frames_.set_on_frame(std::move(fn)); }
    const std::vector<Frame>& frames() const { return frames_.frames(); }
    uint32_t triple(uint16_t r) const { return uint32_t{reg(r)} << 16 | word(static_cast<uint16_t>(r + 1)); }
    uint64_t period_ns() const { return frames_.period_ns(); }
    uint64_t line_ns() const { return uint64_t{word(imx514::kLineLength)} * 1000000000ull / imx514::kPixelClockHz; }
    // What the next frame is exposed with: 0x014D's lines, 0x0149's analog
    // code times 0x014A's 8.8 digital gain.
    LinkExposure exposure() const {
        return link_exposure(
            triple(imx514::kCoarseTime), line_ns(),
            analog_code_gain(reg(imx514::kAnalogGain)) * digital_word_gain(word(imx514::kDigitalGain)));
    }

    bool start(uint8_t address_byte) override;

private:
    bool train(SerialLinkReceiver::Phase phase);
    void phase(uint8_t v);
    void aux_write(uint8_t v);
    void begin_frames();

    void written(uint16_t r, uint8_t v);

    void closing_pair();

    bool powered_ = false, clock_running_ = false, provisioned_ = false;
    std::array<uint8_t, 16> uid_{};
    std::array<uint8_t, 64> expected_key_{};
    std::array<uint8_t, 128> key_{};
    std::vector<uint8_t> key_block_;  // the key registers' writes since the last closing pair
    uint32_t state_ = 0;
    size_t cert_writes_ = 0, page_reads_ = 0;
    std::vector<uint8_t> nvm_ = std::vector<uint8_t>(imx514::kNvmBytes, 0);
    bool nvm_open_ = false;
    Clock& clock_;
    SerialLinkReceiver::Port* link_ = nullptr;
    bool phase_locked_ = false;
    RegisterWrites log_;
    SensorFrameTimer frames_{
        clock_, *this, {imx514::kFrameLength, imx514::kLineLength, imx514::kFrameCount}, imx514::kPixelClockHz};
};

}  // namespace sim
