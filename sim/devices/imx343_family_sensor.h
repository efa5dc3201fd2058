// A part of the IMX343 family as its driver sees it over the control bus: a
// 16-bit register file that answers only while the module's shutdown line
// is high, with the part's record: its bus address, its identity bytes at
// 0x0000 (03 and the family letter), the chip version at 0x0002 (its top
// two bits the fab) and the revision at 0x0008 (below 2 an ES1 part, which
// streams by 0x71C3 = 1; later ones by 0x0100 = 1). Frames are timed from
// the frame length (0x0155, 3 bytes) and line length (0x015A, 2 bytes) at
// the part's pixel clock, which the PLL word 0x0306 (units of 4.8 MHz)
// sets once written; they are counted at 0x0018 and carry the output size
// 0x0178 x 0x017A. Its AUX master at 0x05E0 reaches the receiver's DPCD
// once the start list (0x0500 = 1, then 0x0510 = 1) brought the link up
// (0x05E8 reads 1); with a training start (0x052C bit 0) the part trains
// its two lanes at the rate code 0x0528 (200 kHz units) and the result at
// 0x05C4 reads 'M' when every lane locked. Fast training (the IMX503's)
// goes through the phases at 0x052D (3 clock recovery, 2 equalisation, 0
// the end) on the lanes 0x0511's low bits name, the receiver's controller
// seeing each phase; 0x05C4 and 0x05C7 then tell. A write's status lands at
// 0xB184. The module's OTP (4096 bytes) reads a 64-byte page (0x3202) into
// 0x3204-0x3243 at 0x3200 = 1, status 0x3201 = 1 (the IMX503 8192 bytes,
// the IMX403 6144); 0x3300 is the ECC
// control. The temperature reads at 0x0129 after 0x0128 = 1; the optical-
// black averages at 0x0400 (16) and 0x0404-0x040B (15-18).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/imx503_module_defects.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/link_exposure.h"
#include "sim/devices/register_write_log.h"
#include "sim/devices/sensor_frame_timer.h"
#include "sim/devices/serial_link_receiver.h"

namespace sim {

namespace imx343 {
inline constexpr uint16_t kIdentity = 0x0000, kChipVersion = 0x0002, kRevision = 0x0008;
inline constexpr uint16_t kModeSelect = 0x0100, kEs1ModeSelect = 0x71C3;
inline constexpr uint16_t kFrameCount = 0x0018, kFrameLength = 0x0155, kLineLength = 0x015A;
inline constexpr uint16_t kCoarseTime = 0x014D, kAnalogGain = 0x0149, kDigitalGain = 0x014B;
inline constexpr uint16_t kOutputWidth = 0x0178, kOutputHeight = 0x017A, kLinkFreq = 0x0528, kPll = 0x0306;
inline constexpr uint16_t kEcc = 0x3300, kPageStart = 0x3200, kPageStatus = 0x3201, kPage = 0x3202, kPageData = 0x3204;
inline constexpr uint32_t kPixelClockHz = 801600000u, kPllStepHz = 4800000u, kNvmBytes = 4096;
inline constexpr unsigned kLanes = 2;
}  // namespace imx343

class Imx343FamilySensor : public SmbusRegisterFile16 {
public:
    struct Part {
        const char* name;
        uint8_t address;
        uint8_t letter;    // the identity's second byte: 0x43, 0x53, 0x56 ...
        uint8_t revision;  // 0x0008's low four bits
        uint8_t chip_version;
        uint32_t pixel_clock_hz;
        uint8_t maker;  // the identity's first byte (the IMX503 reads 05 03)
        uint32_t nvm_bytes;
    };
    static constexpr Part kImx343Es2{"IMX343", 0x10, 0x43, 2, 0x20, imx343::kPixelClockHz, 0x03, imx343::kNvmBytes};
    // Fab 3 parts (0x0002's top bits), ES2.
    static constexpr Part kImx353{"IMX353", 0x20, 0x53, 2, 0xC1, imx343::kPixelClockHz, 0x03, imx343::kNvmBytes};
    static constexpr Part kImx356{"IMX356", 0x20, 0x56, 2, 0xC1, imx343::kPixelClockHz, 0x03, imx343::kNvmBytes};
    static constexpr Part kImx372{"IMX372", 0x20, 0x72, 2, 0xC1, imx343::kPixelClockHz, 0x03, imx343::kNvmBytes};
    static constexpr Part kImx356A{"IMX356A", 0x20, 0x56, 2, 0xC1, imx343::kPixelClockHz, 0x03, imx343::kNvmBytes};
    // The IMX503 (variant 0, TN) and the IMX403 at 0x10: their line-length
    // register counts at twice the 1.02 GHz pixel clock; 8192 and 6144
    // bytes of module memory.
    static constexpr Part kImx503{"IMX503", 0x10, 0x03, 2, 0x00, 2040000000u, 0x05, 8192};
    static constexpr Part kImx403{"IMX403", 0x10, 0x03, 2, 0x00, 2040000000u, 0x04, 6144};
    // The part of a name ("IMX353", "IMX356", "IMX372", "IMX503"); null for another.
    static const Part* part_named(const std::string& name);

    explicit Imx343FamilySensor(Clock& clock, const Part& part = kImx343Es2);

    const Part& part() const { return part_; }
    void set_powered(bool on);
    bool powered() const { return powered_; }
    bool streaming() const { return frames_.running(); }
    const std::vector<SensorFrameTimer::Frame>& frames() const { return frames_.frames(); }
    uint64_t period_ns() const { return frames_.period_ns(); }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }
    uint32_t triple(uint16_t r) const { return uint32_t{reg(r)} << 16 | word(static_cast<uint16_t>(r + 1)); }
    std::vector<uint8_t> written_to(uint16_t r) const { return writes_to(log_, r); }
    size_t bytes_written() const { return log_.size(); }
    uint32_t pixel_clock_hz() const { return pixel_clock_; }
    uint32_t output_width() const { return word(imx343::kOutputWidth); }
    uint32_t output_height() const { return word(imx343::kOutputHeight); }
    uint64_t line_ns() const {
        return pixel_clock_ ? uint64_t{word(imx343::kLineLength)} * 1000000000ull / pixel_clock_ : 0;
    }
    uint64_t link_rate_hz() const { return uint64_t{word(imx343::kLinkFreq)} * 200000u; }

    // The receiver's controller the lanes reach: training and the AUX
    // master go to its DPCD. Without one the DPCD is the function below (by
    // default the lane status of a trained link) and writes go to the other.
    void set_link(SerialLinkReceiver::Port* port) { link_ = port; }
    // The lanes the board wires for its full training (two by default).
    void set_lanes(unsigned lanes) { wired_lanes_ = lanes_ = lanes; }
    bool carried() const { return trained_ && (!link_ || link_->carries(lanes_, link_rate_hz())); }
    void set_dpcd(std::function<uint8_t(uint32_t)> fn) { dpcd_ = std::move(fn); }
    void set_dpcd_write(std::function<void(uint32_t, uint8_t)> fn) { dpcd_write_ = std::move(fn); }
    size_t aux_requests() const { return aux_requests_; }
    bool link_trained() const { return trained_; }

    // The module's OTP image (cut or padded to the part's size) and its reads.
    void set_nvm(const std::vector<uint8_t>& image);
    // The IMX503's static defect pixels its image lists (none for another
    // part), in the array's places. They read stuck high (kStuckCode): the
    // image gives no class. In a frame each shows at its row less the
    // readout window's first row (0x0160-0x0161), in its own column, when
    // that lies in the output (the first pixel keeps the frame's number);
    // binned modes are not mapped.
    const std::vector<DefectPixel>& defects() const { return defects_; }
    static constexpr uint16_t kStuckCode = 1023, kReadoutStart = 0x0160;
    void paint_defects(std::vector<uint16_t>& pixels, uint32_t width, uint32_t height) const;
    unsigned page_reads() const { return page_reads_; }
    void set_temperature_byte(uint8_t b) { temperature_ = b; }

    // The IMX503's split phase-detection side band as its registers set it
    // at a frame's start: on with 0x0169 = 1 and the luminance output
    // 0x0254 = 0; the region 0x0258-0x025F (left, top, right, bottom, high
    // byte first) in row pairs, its columns in groups of 2 x 2^0x02A4; each
    // row pair a left and a right line of RAW12 (0x0255 = 0, else RAW10)
    // padded to 64 bytes, which 0x05B2-0x05B3 must name; carried in 384-byte
    // packets of a 16-byte header each, the last one's data in 12 bytes then
    // 16. Off or for another part: all zero.
    struct SideBand {
        uint32_t width = 0, height = 0, line_bytes = 0, padded = 0, packets = 0;
        uint32_t bytes = 0, with_headers = 0;
        bool interleave_named = true;  // 0x05B2 holds the padded line
    };
    SideBand side_band() const;
    bool side_band_raw12() const { return reg(0x0255) == 0; }

    struct Frame {
        uint32_t number, frame_lines, line_pixels;
        uint64_t period_ns;
        uint32_t coarse, analog_gain, digital_gain;
        SideBand side_band;
    };
    // What a frame ran with: its lines (of the current line time), analog
    // code and digital gain (32 = 1x).
    LinkExposure exposure(const Frame& f) const {
        return link_exposure(f.coarse, line_ns(), analog_code_gain(f.analog_gain) * digital_code_gain(f.digital_gain));
    }
    void set_on_frame(std::function<void(const Frame&)> fn) { on_frame_ = std::move(fn); }

    bool start(uint8_t address_byte) override { return powered_ && SmbusRegisterFile16::start(address_byte); }

private:
    void written(uint16_t r, uint8_t v);
    void aux_write(uint8_t v);
    void start_list();
    void link_down();
    void phase(uint8_t v);

    Part part_;
    uint32_t pixel_clock_;
    bool powered_ = false, trained_ = false, phase_locked_ = false;
    unsigned lanes_ = imx343::kLanes, wired_lanes_ = imx343::kLanes;
    uint8_t last_phase_ = 0;
    size_t aux_requests_ = 0;
    unsigned page_reads_ = 0;
    uint8_t temperature_ = 0x60;
    SerialLinkReceiver::Port* link_ = nullptr;
    std::function<uint8_t(uint32_t)> dpcd_;
    std::function<void(uint32_t, uint8_t)> dpcd_write_;
    std::function<void(const Frame&)> on_frame_;
    std::vector<uint8_t> nvm_;
    std::vector<DefectPixel> defects_;
    RegisterWrites log_;
    SensorFrameTimer frames_;
};

}  // namespace sim
