// The IMX303 as its driver sees it at 0x10: a 16-bit register file, its
// identity 03 03 at 0x0000, the revision at 0x0008 and the chip version
// at 0x0002, the output-swing patch's ready flag at 0xAA33 (set), a
// temperature byte at 0x0129, and the AUX bridge onto the receiver's
// configuration data: the address at 0xB180-0xB182, a request at 0xB183
// (bit 7 start, bit 6 write, bits 0-3 length - 1), the status at 0xB184
// (1 done), the ready flag at 0xB188 and the data at 0xB190. The link
// trains once the transmitter is on (0x0500 and 0x0510 both 1 after
// 0xD540 = 0): the lane status (0x202) reads 0x77 and 0x05C4-0x05C7 the
// training result 'M', -, 2, 0. On a board the bridge reaches the link
// receiver's configuration data instead and the training locks its two
// lanes at the rate code 0x0528 (200 kHz units). While 0x0100 is 1 and the
// link is up it sends a frame every frame length (0x0156) of line lengths
// (0x015A) at its pixel clock (801.6 MHz on a revision-1 part, 1603.2 MHz
// on a later one: revision at 0x0008), of the output size at 0x0178 and
// 0x017A; a software reset (0x0103) clears 0x0100.
// Multi-stream: each allocation written through the bridge (payload id,
// start slot, slot count at DPCD 0x1C0-0x1C2, the count last) fills the
// receiver's payload table (0x2C1 + slot, one id per slot; 0x2C0 bit 0
// says it was updated). With multi-stream on at DPCD 0x111 and at the
// part's 0x0111, a frame goes out on every allocated payload.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/link_exposure.h"
#include "sim/devices/periodic_frames.h"
#include "sim/devices/serial_link_receiver.h"

namespace sim {

class Imx303Sensor : public SmbusRegisterFile16 {
public:
    static constexpr uint8_t kAddress = 0x10;

    static constexpr uint64_t kRevision1ClockHz = 801600000, kLaterClockHz = 1603200000;
    static constexpr unsigned kLanes = 2;
    struct Payload {
        uint8_t id, start, slots;
    };
    struct Frame {
        uint32_t number, width, height;
        uint32_t frame_lines, line_pixels;  // 0x0156 and 0x015A as the frame left
        uint64_t line_ns, period_ns;
        std::vector<Payload> streams;  // empty: a single stream
    };

    explicit Imx303Sensor(Clock& clock);
    ~Imx303Sensor() override;
    void set_powered(bool on) { powered_ = on; }
    void set_identity(uint8_t high, uint8_t low);
    void set_revision(uint8_t revision, uint8_t chip_version);
    size_t transfers() const { return transfers_; }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
    uint32_t triple(uint16_t r) const { return uint32_t{reg(r)} << 16 | word(static_cast<uint16_t>(r + 1)); }
    // Bytes written to one register since the last clear.
    size_t writes_to(uint16_t r) const;
    void clear_writes() { log_.clear(); }

    // The module image (4096 bytes, the rest 0): 0x3200 = 1 loads the page
    // 0x3202 selects into 0x3204-0x3243 and sets 0x3201 bit 0.
    void set_nvm(const std::vector<uint8_t>& image);
    const std::vector<uint8_t>& pages_loaded() const { return pages_; }
    // The receiver's configuration data as the bridge reaches it.
    uint8_t dpcd(uint32_t address) const;
    void set_dpcd(uint32_t address, uint8_t value) { dpcd_[address] = value; }
    // A bridge whose ready flag never comes back after a request.
    void set_bridge_stuck(bool stuck) { stuck_ = stuck; }
    bool trained() const { return trained_; }
    void set_link(SerialLinkReceiver::Port* port) { link_ = port; }
    uint64_t link_rate_hz() const { return uint64_t{word(0x0528)} * 200000u; }
    uint64_t period_ns() const;
    uint64_t pixel_clock_hz() const { return reg(0x0008) == 1 ? kRevision1ClockHz : kLaterClockHz; }
    // What a frame of that line time is exposed with: 0x014E's lines,
    // 0x0149's analog code times 0x014B's digital gain (32 = 1x).
    LinkExposure exposure(uint64_t line_ns) const {
        return link_exposure(word(0x014E), line_ns, analog_code_gain(reg(0x0149)) * digital_code_gain(reg(0x014B)));
    }
    // Frames cross while the link is up and the receiver still agrees.
    bool carried() const { return trained_ && (!link_ || link_->carries(kLanes, link_rate_hz())); }
    // Told of each frame as its first line leaves the part.
    void set_on_frame(std::function<void(const Frame&)> fn) { on_frame_ = std::move(fn); }

    bool start(uint8_t address_byte) override;

private:
    void request(uint8_t value);
    void transmitter();
    uint8_t bridge_read(uint32_t address) const;
    void bridge_write(uint32_t address, uint8_t value);
    void send(uint32_t number);
    void stream() { frames_.set(reg(0x0100) == 1 && trained_); }
    void allocate(uint8_t slots);
    std::vector<Payload> streams() const;

    std::map<uint32_t, uint8_t> dpcd_;
    std::vector<Payload> payloads_;
    std::vector<uint8_t> nvm_ = std::vector<uint8_t>(4096, 0);
    std::vector<uint8_t> pages_;
    bool stuck_ = false;
    bool trained_ = false;
    bool powered_ = true;
    size_t transfers_ = 0;
    std::vector<uint16_t> log_;
    SerialLinkReceiver::Port* link_ = nullptr;
    std::function<void(const Frame&)> on_frame_;
    PeriodicFrames frames_;
};

}  // namespace sim
