// The IMX414 as the driver sees it over its control bus at 0x10: a 16-bit
// register file that answers only while the module's shutdown line is
// high, with the part's eight identity bytes at 0xFFC7 (04 14 ... byte 7
// the sample), frames timed from its frame-length (0x0155, 3 bytes of
// lines) and line-length (0x015A) registers at 820.8 MHz while 0x0100 is
// 1, counted at 0x0018, its temperature at 0x012E, and the link's AUX
// window (0x05E0-0x05F0) onto the receiver's DPCD: the lane status reads
// 0x77 once the training list and then the start list (0x0500, 0x0510)
// have been sent. Its NVM (a 5120-byte module image and the part's 16-byte
// id) reads through 0xE004 in 64-byte pages selected at 0xE002 once 0xE000
// has been written 1; 0xE001 bit 0 then reports the page ready. The state
// word (0x1300-0x130B, 0x3013-0x3016) reads 0x210 after the clock list
// (0x1210 = 0x0C ... 0x1113 = 1); a provisioned part reaches 0x213 only
// when a full key block (0x1240-0x127F) came before that 0x1113, and then
// gives its 128-byte key at 0x1380-0x13FF.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/imx414_regs.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/link_exposure.h"
#include "sim/devices/register_write_log.h"
#include "sim/devices/sensor_frame_timer.h"

namespace sim {

class Imx414Sensor : public SmbusRegisterFile16 {
public:
    using Frame = SensorFrameTimer::Frame;

    explicit Imx414Sensor(Clock& clock);
    ~Imx414Sensor() override;

    void set_powered(bool on);
    bool powered() const { return powered_; }
    void set_identity(const std::array<uint8_t, 8>& bytes);
    void set_temperature_raw(uint16_t raw);
    // The receiver's DPCD as the AUX window reads it; by default the lane
    // status of a trained link.
    void set_dpcd(std::function<uint8_t(uint32_t)> fn) { dpcd_ = std::move(fn); }
    // The module image (at most 5120 bytes, the rest 0) and the part's id.
    void set_nvm(const std::vector<uint8_t>& image);
    void set_unique_id(const std::array<uint8_t, 16>& id);
    // Pages read out so far (reads of the page's first byte).
    size_t page_reads() const { return page_reads_; }
    void set_provisioned(const std::array<uint8_t, 128>& key);
    // The second engineering sample: the fuse type at 0x1303 and the
    // reference bytes at 0xFFC9 and 0xFFCE (identity byte 7, 1 for the
    // sample); its unique id reads at 0x1013-0x1022 once the clock list ran.
    void set_es2(uint8_t fuse, uint8_t frev0, uint8_t frev1);
    bool es2() const { return es2_; }
    // Writes the part took into its certificate registers (0x1200-0x286F)
    // since power-up.
    size_t certificate_writes() const { return cert_writes_; }
    uint64_t state() const;
    // Refuses every write to one register (a path that cannot be opened).
    void set_refused(uint16_t r) { refused_ = r; }
    // An NVM whose page never comes ready (0xE001 stays 0).
    void set_nvm_stuck(bool stuck) { nvm_stuck_ = stuck; }

    // Told of each frame as its first line leaves the part.
    void set_on_frame(std::function<void(const Frame&)> fn) { frames_.set_on_frame(std::move(fn)); }
    uint32_t output_width() const { return word(imx414::kOutputWidth); }
    uint32_t output_height() const { return word(imx414::kOutputHeight); }
    uint64_t line_ns() const { return uint64_t{word(imx414::kLineLength)} * 1000000000ull / imx414::kPixelClockHz; }
    // What the next frame is exposed with: 0x014D's lines, 0x0149's analog
    // code times 0x014A's 8.8 digital gain.
    LinkExposure exposure() const {
        return link_exposure(
            triple(imx414::kCoarseTime), line_ns(),
            analog_code_gain(reg(imx414::kAnalogGain)) * digital_word_gain(word(imx414::kDigitalGain)));
    }

    bool streaming() const { return frames_.running(); }
    bool link_trained() const { return trained_; }
    const std::vector<Frame>& frames() const { return frames_.frames(); }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
    uint32_t triple(uint16_t r) const { return uint32_t{reg(r)} << 16 | word(static_cast<uint16_t>(r + 1)); }
    uint64_t period_ns() const { return frames_.period_ns(); }
    // Bytes written to one register over the bus, in order.
    std::vector<uint8_t> written_to(uint16_t r) const { return writes_to(log_, r); }
    size_t bytes_written() const { return log_.size(); }
    size_t aux_requests() const { return aux_requests_; }

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;

private:
    void written(uint16_t r, uint8_t v);
    void aux_request(uint8_t v);

    Clock& clock_;
    bool powered_ = false, training_ = false, trained_ = false;
    std::function<uint8_t(uint32_t)> dpcd_;
    uint32_t refused_ = 0x10000;
    unsigned bytes_in_ = 0;
    uint16_t pointer_ = 0;
    RegisterWrites log_;
    size_t aux_requests_ = 0, page_reads_ = 0;
    std::vector<uint8_t> nvm_;
    bool nvm_open_ = false, nvm_stuck_ = false, provisioned_ = false, es2_ = false;
    size_t cert_writes_ = 0;
    std::array<uint8_t, 128> key_{};
    uint32_t key_writes_ = 0;
    SensorFrameTimer frames_{
        clock_, *this, {imx414::kFrameLengthLines, imx414::kLineLength, imx414::kFrameCount}, imx414::kPixelClockHz};
};

}  // namespace sim
