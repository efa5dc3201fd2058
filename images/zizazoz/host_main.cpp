// Boots the camera firmware under the simulated SoC with its board
// (sim/board/zizazoz_board.h) and the camera driver's host model
// (sim/host/zizazoz_host.h). Its own options are camera_options() below;
// --help lists them with the runner's.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "images/linked_image.h"
#include "images/pair_layout.h"
#include "sim/host/framework_console.h"
#include "sim/board/kernel_board.h"
#include "sim/board/zizazoz_board.h"
#include "sim/board/zizazoz_faults.h"
#include "sim/board/zizazoz_depth_modules.h"
#include "sim/devices/module_eeprom_chips.h"
#include "sim/devices/ov7739_sensor.h"
#include "sim/devices/sensor_write_trace.h"
#include "sim/host/zizazoz_host.h"

namespace {

// It stands at file scope because the option's parser sets it and main's configure step reads it:
// on platform 0xE3 the region is enlarged for the rear pair only while this is false.
bool shared_mib_given = false;  // --shared-mib given: the region keeps that size

// A link sensor's frame as the board log gives it.
template <typename Frame>
std::string frame_line(const char* sensor, const Frame& f, bool carried) {
    // It takes any frame type with exposure and gain members. The period is cut to whole
    // microseconds, so 33,333,333 ns prints as 33333 us. Sensors logged without exposure and gains
    // format their own line in their observers.
    return sim::host_format("%s: frame %u, %u lines of %u clocks, %llu us, exposure %u lines, gains 0x%02x 0x%02x, %s",
                            sensor, f.number, f.frame_lines, f.line_pixels,
                            static_cast<unsigned long long>(f.period_ns / 1000), f.coarse, f.analog_gain,
                            f.digital_gain, carried ? "over the link" : "not carried: the link is down");
}

// A family part's frame with its split phase-detection side band, when on.
std::string family_line(const char* sensor, const sim::Imx343FamilySensor::Frame& f, bool carried) {
    // The line starts as any link sensor's does, so the two kinds of frame read alike in the log.
    std::string line = frame_line(sensor, f, carried);
    const sim::Imx343FamilySensor::SideBand& b = f.side_band;
    // No packets means the side band was off for this frame, and the line then ends without a word
    // about it.
    if (b.packets)
        line += sim::host_format(", side band %u x %u, %u bytes in %u packets (%u with headers)%s", b.width, b.height,
                                 b.bytes, b.packets, b.with_headers,
                                 b.interleave_named ? "" : ", its interleave register not the padded line");
    return line;
}

// The board's sensor models as the options set them.
struct SensorOptions {
    // An empty image means none was loaded: the constructor below then makes no call, and the
    // sensor model keeps what it was built with. The other image vectors here work the same way.
    std::vector<uint8_t> imx603_otp;
    // The raw bytes are only an intermediate step: the option's parser turns them into pdaf_tiles
    // or pdaf_follow, and those two are what the host model is given.
    std::vector<uint8_t> pdaf_rpc;  // the answers of procedures 14 and 15, as read
    std::vector<std::vector<uint8_t>> pdaf_tiles;
    sim::ZizazozT2hPeer::PdafFollow pdaf_follow;
    std::vector<uint8_t> imx613_otp;
    std::vector<uint8_t> imx414_nvm;
    std::vector<uint8_t> imx405_nvm;
    std::vector<uint8_t> imx505_nvm;
    std::vector<uint8_t> imx514_nvm;
    std::vector<uint8_t> imx614_nvm;
    // The option limits the value to 16 bits, so the cast when it is handed to the sensor loses
    // nothing.
    uint32_t imx603_id = 0x0603;
    uint32_t imx405_rev = 2;
    std::array<uint32_t, 3> imx414_es2{};  // fuse type, reference bytes 0 and 1; all 0: the first sample
    // A separate flag, because 0 0 0 is a valid answer to the option and would look the same as no
    // option at all.
    bool imx414_es2_set = false;
    // Zero doubles as "no CS40L60 fitted", so that chip's code is reached only for a revision that
    // is not zero.
    uint32_t focus_chip_rev = 0;  // --focus-chip: 0 the AD5844 alone, else the CS40L60's revision code
    bool rohm64293 = false;       // --focus-chip rohm64293: the module's ROHM64293 in the AD5844's place
    bool lens_trace = false;      // --lens-trace
    bool rear_scene = false;      // --rear-scene
    bool pair_scene = false;      // --pair-scene
    // A flag of its own is needed since a shift of 0,0 is a valid texture and could not mark the
    // option's absence.
    bool pair_texture = false;    // --pair-texture DX,DY
    int32_t pair_texture_dx = 0, pair_texture_dy = 0;
    bool lens_noise = false;       // --lens-noise
    uint32_t lens_q = 5;           // --lens-q: the module's lens has 5
    uint32_t lens_f0 = 80;         // --lens-f0: the lens plant's resonance (Hz)
    uint32_t ois_f0 = 75;          // --ois-f0: the CS40L60's lens-shift resonance (Hz)
    uint32_t focus_crosstalk = 0;  // --focus-crosstalk: the CS40L60 focus sensor's codes a µm of lens shift along x
    bool lens_stuck = false;       // --lens-hall-stuck
    int16_t lens_stuck_code = 0;
    sim::ZizazozBoard::Flash flash = sim::ZizazozBoard::Flash::None;
    std::array<uint8_t, 3> flash_faults{};
    sim::SensorScene scene;  // --scene
    uint32_t finger = 0;     // --finger: the share of frames a finger covers of K71x's front or Y63B's tele camera (%)
    bool write_trace = false;     // --sensor-write-trace
    // It takes the device at the IMX405's address off bus 1, and on platforms 0xE4 and 0xE5 also
    // tells the host to expect no part on channel 0.
    bool no_rear_sensor = false;  // --no-sensor
    bool ov7739 = false;          // --ov7739
    bool vd56g2 = false;          // --vd56g2
    // --sensor CH=CHIP: Kaltro's channels 0-2
    std::array<const sim::Imx343FamilySensor::Part*, sim::ZizazozBoard::kFamilyChannels> family_parts{};
    bool imx314_front = false;        // --sensor 2=IMX314
    // Kaltro's parts use this image where their channel has none in family_nvms; the parts on a
    // Y6x board take it alone.
    std::vector<uint8_t> family_nvm;  // --family-nvm FILE: every part without its own
    // The build may preload family_nvm, so a filled vector does not show that the user chose it.
    // The IMX353 check and the Y6x module memory rule in main both need to know that.
    bool family_nvm_given = false;    // the file came from the option, not the default
    std::array<std::vector<uint8_t>, sim::ZizazozBoard::kFamilyChannels> family_nvms;  // --family-nvm CH=FILE
    // The IMX314 does not count here: it is no member of this family and is fitted by its own
    // path.
    bool any_family() const {
        for (const auto* part : family_parts)
            if (part) return true;
        return false;
    }
    // A null pointer leaves the board's own sensor in place. Otherwise it points at one of the
    // family's constant part descriptions, which are compared by address.
    const sim::Imx343FamilySensor::Part* wide_part = nullptr;   // --wide CHIP
    const sim::Imx343FamilySensor::Part* tele_part = nullptr;   // --tele CHIP
    const sim::Imx343FamilySensor::Part* swide_part = nullptr;  // --swide CHIP
    // main overwrites this with the host options' platform just before the board is extended, so
    // the board wiring and the boot block agree on the id.
    uint32_t platform = sim::ZizazozHost::kDefaultPlatform;     // the board's own wiring
    // An empty string means that no storage chip is put on any bus.
    std::string eeprom_kind;                                    // --module-eeprom: on24, ncp6904c or sn657095
    uint32_t eeprom_bus = 0;
    std::vector<uint8_t> eeprom_image;
    // When empty, the directory of --dump-frames is used in its place.
    std::string save_files_dir;                    // --save-files
    std::vector<const sim::ZizazozFault*> faults;  // --fault NAME
};

// A file that cannot be opened leaves *out untouched, so a caller that ignores the result goes on
// with an empty image. The size is compared with the limit after the read.
bool read_file(const char* path, std::vector<uint8_t>* out, size_t limit) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return out->size() <= limit;
}

// Joins the board model and the host model for one run. The constructor fits the parts the options
// ask for and installs observers through which the board's events become log lines and frame
// notices in the host; with_scene gives the host callbacks for the other direction. The destructor
// prints and saves what can be known only at the end of the run. The callbacks hold this object's
// address, so it must stay where it was built.
struct ZizazozExtensions : sim::BoardExtension {
    // The options come by value and with_scene takes a further copy, so the callbacks added for
    // the host never show up in main's own options.
    ZizazozExtensions(sim::KernelBoard& board, uint32_t chip_code, sim::ZizazozHost::Options options,
                      const SensorOptions& sensors)
        : isp(board, chip_code),
          host(board, with_scene(options, sensors)),
          // --dump-frames keeps the back channel's files too (the blur and SPD dumps).
          save_files_dir(sensors.save_files_dir.empty() ? options.dump_frames_dir : sensors.save_files_dir) {
        // The platform's wiring comes first, because the steps after it add parts to its buses or
        // take them away.
        isp.wire_platform(sensors.platform);
        // The part slots belong to one platform; on another one the call prints a notice and
        // changes nothing.
        if (sensors.any_family()) fit_family(sensors);
        if (sensors.imx314_front) fit_imx314(sensors);
        // The Y6x boards carry their super-wide IMX372 whatever the options.
        SensorOptions y6x = sensors;
        // The caller's options are constant, so the change is made in the copy. It replaces
        // whatever super-wide part was set, and it makes the next condition true on platforms 0xE0
        // to 0xE3 even with no part option given.
        if (y6x.platform >= 0xE0 && y6x.platform <= 0xE3) y6x.swide_part = &sim::Imx343FamilySensor::kImx372;
        // On other platforms this is true only when a part option was given, and fit_y6x then
        // answers with a notice.
        if (y6x.wide_part || y6x.tele_part || y6x.swide_part) fit_y6x(y6x);
        if (sensors.no_rear_sensor) isp.smbus(1).remove_target(imx405::kAddress);
        // K9x's infrared part as its successor, the serial-link VD56G2.
        if (sensors.vd56g2) isp.depth().vd56g0.set_identity(0x5062, 0x0B, 0x01);
        if (sensors.ov7739) {
            // The bus keeps the address of a member of this object, so the chip lives as long as
            // the board that talks to it.
            isp.smbus(0).add_target(sim::Ov7739Sensor::kAddress, &ov7739);
            // Its frames are the board's CSI-2 sensor's on port 0, in its VGA
            // mode, on its one lane. The part names no link rate, so the port
            // is set for its lowest range: the frames come in that range.
            ov7739.set_on_stream([this](bool on) {
                // The chip on the bus decides when to stream, and the board's CSI-2 sensor
                // produces the frames, so a stop is passed straight on.
                if (!on) return isp.csi_sensor().stop();
                // Mode, lane count, lane rate and frame length are all set before start(), so that
                // the first frame already has them.
                isp.csi_sensor().set_mode(0);
                isp.csi_sensor().set_lanes(1);
                isp.csi_sensor().set_lane_rate(kOv7739LaneBps);
                // Its frames take its own frame time, in the sender's whole lines.
                isp.csi_sensor().set_frame_lines([this] {
                    // The period is rounded to the nearest whole line by adding half a line before
                    // dividing. If a line took 10,000 ns, a period of 33,336,000 ns would give
                    // (33,336,000 + 5,000) / 10,000 = 3334 lines.
                    const uint64_t line_ns = sim::Csi2Sensor::kLineUs * 1000, ns = ov7739.period_ns();
                    // A period of 0 means the chip's registers give no frame time yet, and the
                    // sender's default length is used.
                    return static_cast<uint32_t>(ns ? (ns + line_ns / 2) / line_ns : sim::Csi2Sensor::kFrameLines);
                });
                isp.csi_sensor().start();
            });
        }
        isp.keep_register_logs(false);
        // The identity is set whether or not the option was given; the default 0x0603 then simply
        // confirms the part.
        isp.imx603().set_identity(static_cast<uint16_t>(sensors.imx603_id));
        isp.set_scene(sensors.scene);
        // The picture moves only for a shake, a pitch or a pan. The board asks the host for the
        // attitude at a given microsecond, so the pictures follow the same motion as the samples
        // on the always-on rings. A steady --aon-turn alone does not move the picture.
        if (options.aon_shake_mdeg || options.aon_pitch_mdeg || options.aon_pan_mdps)
            isp.set_shake({[this](double us) { return host.aon_attitude(us); }, sim::Csi2Sensor::kFocalPixels,
                           sim::Csi2Sensor::kFront});
        isp.set_rear_scene(sensors.rear_scene);
        isp.set_finger(sensors.finger);
        isp.set_pair_scene(sensors.pair_scene);
        // Called only when the option was given, since 0,0 is itself a valid shift.
        if (sensors.pair_texture) isp.set_pair_texture(sensors.pair_texture_dx, sensors.pair_texture_dy);
        // These lines go straight to standard output, not through host.board_line as the frame
        // lines do.
        isp.set_lens_note(
            [](uint32_t frame, unsigned position) { std::printf("lens: frame %u position %u\n", frame, position); });
        // An empty image is not passed on, so a missing default file does not wipe what the model
        // already holds.
        if (!sensors.imx603_otp.empty()) isp.imx603().set_otp(sensors.imx603_otp);
        // Fixed tiles and the follow rule are both handed over; whichever form the file did not
        // use stays as the parser left it.
        host.t2h().pdaf_tiles = sensors.pdaf_tiles;
        host.t2h().pdaf_follow = sensors.pdaf_follow;
        // The focus position is read at each call and not copied here, so a change of scene during
        // the run shows in the next answer.
        host.t2h().pdaf_focus = [this] { return isp.scene().focus_position; };
        // The observer hears of every block's write, but only block 0's output goes to the host.
        isp.afe().set_on_written([this](const sim::AfeBlock::Written& w) {
            if (w.block == 0) host.afe_written(w.frame, w.bytes, w.size, w.layout, w.cols, w.disparity);
        });
        if (!sensors.imx613_otp.empty()) isp.imx613().set_otp(sensors.imx613_otp);
        if (!sensors.imx414_nvm.empty()) isp.imx414().set_nvm(sensors.imx414_nvm);
        // All three values were checked to be at most 255 when the option was parsed, so the casts
        // keep them whole.
        if (sensors.imx414_es2_set)
            isp.imx414().set_es2(static_cast<uint8_t>(sensors.imx414_es2[0]),
                                 static_cast<uint8_t>(sensors.imx414_es2[1]),
                                 static_cast<uint8_t>(sensors.imx414_es2[2]));
        if (!sensors.imx405_nvm.empty()) isp.imx405().set_nvm(sensors.imx405_nvm);
        // Always set, because the default revision 2 is a choice of its own: an ES2 part.
        isp.imx405().set_revision(static_cast<uint8_t>(sensors.imx405_rev));
        if (!sensors.imx505_nvm.empty()) isp.imx505().set_nvm(sensors.imx505_nvm);
        if (!sensors.imx514_nvm.empty()) isp.imx514().set_nvm(sensors.imx514_nvm);
        if (!sensors.imx614_nvm.empty()) isp.imx614().set_nvm(sensors.imx614_nvm);
        fit_eeprom(sensors);
        // The CS40L60 exists only after this call, so everything that sets it up has to come
        // later.
        if (sensors.focus_chip_rev) isp.fit_cs40l60(static_cast<uint16_t>(sensors.focus_chip_rev));
        if (sensors.rohm64293) isp.fit_rohm64293();
        // The pointer is null when the chip was not fitted. The trace is switched on without
        // --lens-trace too, because the closing summary needs its last second.
        if (isp.cs40l60()) {
            isp.cs40l60()->set_ois_trace(true);
            isp.cs40l60()->set_ois_plant(sensors.ois_f0, sim::Cs40l60Chip::kOisPlantQ);
            // Only the first of the five terms is used: the focus codes added for each micrometre
            // of lens shift along x.
            const double crosstalk[5] = {static_cast<double>(sensors.focus_crosstalk), 0, 0, 0, 0};
            isp.cs40l60()->set_focus_crosstalk(crosstalk);
        }
        if (sensors.lens_trace) isp.lens().set_trace(true);
        isp.ad5844().set_hall_noise(sensors.lens_noise);
        // With both values at the module's own 5 and 80 the plant is left alone. Otherwise its
        // current options are read first, so that the settings not named here keep their values.
        if (sensors.lens_q != 5 || sensors.lens_f0 != 80) {
            sim::LensPlant::Options o = isp.lens().options();
            o.q = sensors.lens_q;
            o.f0_hz = sensors.lens_f0;
            isp.lens().set_options(o);
        }
        // Channel 0 is the first Hall channel. The flag is needed because 0 is a code the channel
        // can be held at.
        if (sensors.lens_stuck) isp.ad5844().set_channel_stuck(0, sensors.lens_stuck_code);
        // Faults are applied after the parts have been fitted, so they act on the board as the
        // other options made it.
        for (const sim::ZizazozFault* f : sensors.faults) f->apply(isp);
        // Copied into the object because the option structure is not kept, and the destructor has
        // to know whether to print the traces.
        lens_trace = sensors.lens_trace;
        isp.set_flash(sensors.flash, sensors.flash_faults, [this](const std::string& line) { host.board_line(line); });
        // Without a flash chip no picture could show its light, so the check is asked for only
        // when one is fitted.
        if (sensors.flash != sim::ZizazozBoard::Flash::None) host.check_flash_pictures();
        isp.imx603().set_on_note([this](const std::string& line) { host.board_line(line); });
        isp.set_sync_note([this](const std::string& line) { host.board_line(line); });
        // The flash light codes are read as the frame is reported, so the host can tie the light
        // to that frame number. A frame that was not carried is still logged and still given to
        // wide_frame, but link_frame is called only for one that crossed the link.
        isp.set_wide_observer([this](const sim::Imx603Sensor::Frame& f, bool carried) {
            host.board_line(frame_line("IMX603", f, carried));
            host.wide_frame(f.number, isp.flash_light_codes());
            if (carried) host.link_frame();
        });
        // The write trace is told of each frame's length and of how long before its end the latch
        // falls. At 33,333,333 ns and 4000 lines, 4 lines are 33,333 ns. A frame of 0 lines is
        // left out, since the division needs a length.
        isp.set_rear_observer([this](const sim::Imx405Sensor::Frame& f, bool carried) {
            host.board_line(frame_line("IMX405", f, carried));
            // The part latches 4 lines before its frame's end.
            if (f.frame_lines) rear_writes.frame(f.number, f.period_ns, f.period_ns * 4 / f.frame_lines);
            if (carried) host.link_frame();
        });
        // Each time-of-flight frame with the SPAD bias its exposure had: the
        // bias supply's negative output (16.25 V + 20 mV a code, 9 bits at
        // 0x25-0x26).
        isp.set_tof_observer([this](const sim::ZizazozBoard::TofFrame& f) {
            // This is the bias supply at index 1, read through its registers as the firmware last
            // wrote them.
            sim::Cd3710Chip& dac = isp.cd3710(1);
            // Bit 0 of 0x25 is the ninth bit and 0x26 holds the low eight. With 0x25 = 1 and 0x26
            // = 0x2C the code is 300, which the line below prints as (16250 + 20 x 300) / 1000 =
            // 22.25 V, with a minus sign in front.
            const unsigned code = (dac.reg(0x25) & 1u) << 8 | dac.reg(0x26);
            if (!f.end) {
                // The code is kept from the frame's start, so a new bias written while the frame
                // is being read out is not reported for an exposure it did not affect.
                tof_bias_code = code;
                return;
            }
            // The sequence's frame number, then the part's own count and
            // frame time (its frames from power-up, from 0).
            host.board_line(sim::host_format(
                "IMX590: frame %u on bank %u, %s, SPAD bias -%.2f V, the part's frame %u of %llu us", f.number, f.bank,
                !f.up     ? "not carried: the link is down"
                : f.taken ? "its side band taken"
                          : "its side band dropped (not armed)",
                (16250 + 20 * tof_bias_code) / 1000.0, f.sent - 1, static_cast<unsigned long long>(f.period_us)));
        });
        // The IMX505 model reports in the IMX405's frame type, so frame_line serves both.
        isp.set_swide_observer([this](const sim::Imx405Sensor::Frame& f, bool carried) {
            host.board_line(frame_line("IMX505", f, carried));
            if (carried) host.link_frame();
        });
        if (sensors.write_trace)
            isp.smbus(1).set_on_write([this](const sim::IspSmbusMaster::Write& w) {
                // Other chips share bus 1, so the address picks out the writes to the rear sensor.
                // The trace then places the write against the frames given to it by the rear
                // observer.
                if (w.address == imx405::kAddress) host.board_line(rear_writes.write(w));
            });
        // This line gives neither exposure nor gains, so it is written out here and not through
        // frame_line.
        isp.set_front_observer([this](const sim::Imx414Sensor::Frame& f, bool carried) {
            host.board_line(sim::host_format("IMX414: frame %u, %u lines of %u clocks, %llu us, %s", f.number,
                                             f.frame_lines, f.line_pixels,
                                             static_cast<unsigned long long>(f.period_ns / 1000),
                                             carried ? "over the link" : "not carried: the link is down"));
            if (carried) host.link_frame();
        });
        isp.set_tele_observer([this](const sim::Imx613Sensor::Frame& f, bool carried) {
            host.board_line(frame_line("IMX613", f, carried));
            if (carried) host.link_frame();
        });
        // These parts send over a CSI-2 port and not a link, so the line ends with the port and
        // whether it took the frame. A refused frame is logged but not passed on as a link frame.
        isp.set_rgb_observer([this](const sim::ZizazozBoard::RgbFrame& f, bool taken) {
            host.board_line(sim::host_format("%s: frame %u, %ux%u, %u lines of %u clocks, %llu us, %s CSI-2 port %u",
                                             f.part, f.number, f.width, f.height, f.frame_lines, f.line_pixels,
                                             static_cast<unsigned long long>(f.period_ns / 1000),
                                             taken ? "over" : "refused by", f.port));
            if (taken) host.link_frame();
        });
        isp.set_fpga_observer([this](const sim::Imx303Sensor::Frame& f, bool carried) {
            std::string streams;
            // The last slot is start + slots - 1: a payload that starts at slot 1 and takes 4
            // slots prints as "slots 1-4". A frame without payloads adds nothing to the line.
            for (const sim::Imx303Sensor::Payload& p : f.streams)
                streams += sim::host_format(", payload %u in slots %u-%u", p.id, p.start, p.start + p.slots - 1);
            host.board_line(sim::host_format(
                "IMX303: frame %u, %ux%u, %u lines of %u clocks, %llu us, %s%s", f.number, f.width, f.height,
                f.frame_lines, f.line_pixels, static_cast<unsigned long long>(f.period_ns / 1000),
                carried ? "over the link" : "not carried: the link is down", streams.c_str()));
            if (carried) host.link_frame();
        });
        // g2 is copied into the callback because the options are a reference into the caller and
        // are not kept by this object.
        isp.set_ir_observer([this, g2 = sensors.vd56g2](const sim::ZizazozBoard::IrFrame& f, bool passed) {
            host.board_line(sim::host_format("%s: frame %u, %ux%u, %u lines of %u clocks, %llu us, %s CSI-2 port 0",
                                             g2 ? "VD56G2" : "VD56G0", f.number, f.width, f.height, f.frame_lines,
                                             f.line_pixels, static_cast<unsigned long long>(f.period_ns / 1000),
                                             passed ? "over" : "refused by"));
        });
        // The observer carries no flag for a lost frame, so each call counts as a frame for the
        // host.
        isp.set_bringup_observer([this](uint32_t number) {
            host.board_line(sim::host_format("bring-up stream: frame %u, %ux%u into SIF %u", number,
                                             isp.bringup_mode().width, isp.bringup_mode().height,
                                             sim::ZizazozBoard::kBringupSif));
            host.link_frame();
        });
        isp.set_k9x_front_observer([this](const sim::Imx614Sensor::Frame& f, bool carried) {
            host.board_line(sim::host_format("IMX614: frame %u, %u lines of %u clocks, %llu us, %s", f.number,
                                             f.frame_lines, f.line_pixels,
                                             static_cast<unsigned long long>(f.period_ns / 1000),
                                             carried ? "over the link" : "not carried: the link is down"));
            if (carried) host.link_frame();
        });
        isp.set_y6x_front_observer([this](const sim::Imx514Sensor::Frame& f, bool carried) {
            host.board_line(sim::host_format("IMX514: frame %u, %u lines of %u clocks, %llu us, %s", f.number,
                                             f.frame_lines, f.line_pixels,
                                             static_cast<unsigned long long>(f.period_ns / 1000),
                                             carried ? "over the link" : "not carried: the link is down"));
            if (carried) host.link_frame();
        });
        // The observer is called for all sources and banks; only the starts of source 24 are
        // logged, numbered by that source's run count.
        isp.sources().set_observer([this](unsigned source, unsigned bank, const std::map<uint32_t, uint32_t>& snap) {
            if (source == 24) host.board_line(sim::IspSources::go_line(isp.sources().runs(24), source, bank, snap));
        });
        isp.mcu_loads().set_note([this](const std::string& line) { host.board_line(line); });
        isp.registration().set_note([this](const std::string& line) { host.board_line(line); });
        isp.fe_stats().set_note([this](const std::string& line) { host.board_line(line); });
        // The line is built from the board's registers and the run count at the time of the call,
        // so it must be made here and not after later runs.
        isp.back_end().set_observer([this](const sim::IspBackEnd::Run& r) {
            host.board_line(sim::IspBackEnd::request_line(isp.isp(), isp.back_end().runs(), r));
            // A run that wrote no picture says why, where the go's registers left it.
            if (!r.wrote && !r.note.empty())
                host.board_line(
                    sim::host_format("engine: go %u wrote no picture: %s", isp.back_end().runs(), r.note.c_str()));
        });
        // own is copied, since the options do not outlive the constructor's caller for certain,
        // and it decides which of the two log lines a frame gets.
        isp.set_frame_observer([this, own = sensors.ov7739](const sim::SensorFrame& f, bool passed) {
            // The first pixel stands in for the picture in this notice, and 0 is sent for a frame
            // without pixels. The full pixels follow in a second call.
            host.sensor_frame(f.number, f.width, f.height, f.pixels.empty() ? 0 : f.pixels[0], passed);
            host.sensor_pixels(f.number, f.width, f.height, f.pixels);
            const sim::SensorLatch& latch = isp.sensor_latch();
            // Before the sensor has latched any settings there is nothing to report, so the host
            // gets no exposure or period for such a frame.
            if (!latch.frames().empty()) {
                // The newest latched entry is the one in force. Its own frame number is reported
                // with it and not the number of the picture.
                const sim::SensorLatch::Applied& a = latch.frames().back();
                // The frame length goes through run_lines together with the picture height, so the
                // period below is that of the lines really run and not simply of the register's
                // value.
                const uint64_t lines = sim::Csi2Sensor::run_lines(a.frame_lines, f.height);
                // Exposure is turned from lines into microseconds: 1000 lines of 10 us each would
                // be reported as 10,000.
                host.sensor_applied(a.frame, static_cast<uint32_t>(a.exposure_lines * latch.line_us()), a.analog_gain);
                host.sensor_period(a.frame, static_cast<uint32_t>(lines * latch.line_us()));
                // With the OV7739 fitted this line would name the wrong sensor and timing, so the
                // line further down takes its place.
                if (!own)
                    host.board_line(sim::host_format(
                        "SIMSENSOR: frame %u, %ux%u, %llu lines of %u clocks, %llu us, %s CSI-2 port 0", f.number,
                        f.width, f.height, static_cast<unsigned long long>(lines), sim::Csi2Sensor::kLineClocks,
                        static_cast<unsigned long long>(lines * latch.line_us()), passed ? "over" : "refused by"));
            }
            // The OV7739 sends on the simulated sensor's wire, at its own lengths.
            if (own)
                host.board_line(sim::host_format(
                    "OV7739: frame %u, %ux%u, %u lines of %u clocks, %llu us, %s CSI-2 port 0", f.number, f.width,
                    f.height, ov7739.word(sim::Ov7739Sensor::kFrameLength), ov7739.word(sim::Ov7739Sensor::kLineLength),
                    static_cast<unsigned long long>(ov7739.period_ns() / 1000), passed ? "over" : "refused by"));
        });
    }
    // Only Kaltro's probe lists try the family's parts.
    void fit_family(const SensorOptions& sensors) {
        // A wrong platform is no error: the notice goes to standard error and the run continues
        // with the sensors it has.
        if (sensors.platform != sim::ZizazozHost::kKaltroPlatform) {
            std::fprintf(stderr,
                         "--sensor: platform 0x%X has no part slot (Kaltro is 0x%X); the simulated sensor stays\n",
                         sensors.platform, sim::ZizazozHost::kKaltroPlatform);
            return;
        }
        for (unsigned ch = 0; ch < sensors.family_parts.size(); ++ch) {
            // Channels without a part are passed over, and so is one where the board does not
            // accept the part, so the pointer used below is valid.
            if (!sensors.family_parts[ch] || !isp.fit_family_sensor(ch, *sensors.family_parts[ch])) continue;
            sim::Imx343FamilySensor& part = *isp.family_sensor(ch);
            // An image given for this channel wins over the shared one. With neither, the part
            // keeps the memory it was made with.
            const std::vector<uint8_t>& nvm =
                sensors.family_nvms[ch].empty() ? sensors.family_nvm : sensors.family_nvms[ch];
            if (!nvm.empty()) part.set_nvm(nvm);
            // The observer gets only a channel number, so the name is kept here for the log.
            family_names[ch] = part.part().name;
        }
        // One observer serves all family channels and is installed once, after the loop has filled
        // in their names.
        isp.set_family_observer([this](unsigned ch, const sim::Imx343FamilySensor::Frame& f, bool carried) {
            host.board_line(family_line(family_names[ch].c_str(), f, carried));
            if (carried) host.link_frame();
        });
    }
    // Kaltro's front channel 2: the IMX314 streams over CSI-2 port 0.
    void fit_imx314(const SensorOptions& sensors) {
        if (sensors.platform != sim::ZizazozHost::kKaltroPlatform) {
            std::fprintf(stderr,
                         "--sensor: platform 0x%X has no part slot (Kaltro is 0x%X); the simulated sensor stays\n",
                         sensors.platform, sim::ZizazozHost::kKaltroPlatform);
            return;
        }
        // Channel 2 is fixed here, and the --sensor parser refuses the IMX314 on any other
        // channel.
        isp.fit_imx314(2);
    }
    // Only the Y6x boards have these buses.
    void fit_y6x(const SensorOptions& sensors) {
        // The range covers platforms 0xE0, 0xE1, 0xE2 and 0xE3. On any other the options are
        // ignored with a notice and the run goes on.
        if (sensors.platform < 0xE0 || sensors.platform > 0xE3) {
            std::fprintf(stderr, "--wide/--tele/--swide: platform 0x%X is no Y6x board (0xE0-0xE3); its sensors stay\n",
                         sensors.platform);
            return;
        }
        using Camera = sim::ZizazozBoard::Y6xCamera;
        const std::pair<Camera, const sim::Imx343FamilySensor::Part*> parts[] = {
            {Camera::Wide, sensors.wide_part}, {Camera::Tele, sensors.tele_part}, {Camera::SWide, sensors.swide_part}};
        for (const auto& [camera, part] : parts) {
            // A null part leaves that camera's bus as the board wired it.
            if (!part) continue;
            isp.fit_y6x_family_sensor(camera, *part);
            // Only the shared module image applies here. The images given with a channel number
            // are for Kaltro's slots.
            if (!sensors.family_nvm.empty()) isp.y6x_family_sensor(camera)->set_nvm(sensors.family_nvm);
        }
        // Here the board passes the part's name itself, so no table of names is needed as it is
        // for Kaltro.
        isp.set_y6x_family_observer([this](const char* name, const sim::Imx343FamilySensor::Frame& f, bool carried) {
            host.board_line(family_line(name, f, carried));
            if (carried) host.link_frame();
        });
    }
    void console_attach(std::function<void(const std::string&)> print) override {
        host.console_attach(std::move(print));
    }
    bool console_command(const std::string& line) override { return host.console_command(line); }
    // The shared framework help comes first, and the camera's own remark on request lines is added
    // as its last line.
    std::vector<std::string> console_help() const override {
        std::vector<std::string> lines = sim::framework_console_help();
        lines.push_back(
            "(the host model's request lines go in --requests FILE under --host auto; here the script is the host)");
        return lines;
    }
    // The "@scene" steps point the board's sensor; a scene from the start is the host's to know.
    sim::ZizazozHost::Options with_scene(sim::ZizazozHost::Options o, const SensorOptions& sensors) {
        // This runs while the host member is still being built, so the callbacks only store this
        // object's address and are meant to be called later. The board member is already complete,
        // because it is declared before the host.
        const sim::SensorScene& start = sensors.scene;
        // Either form of tile answers makes the host take the pixel engine's remote procedures;
        // with neither it declines them.
        o.pdaf_remote = !sensors.pdaf_tiles.empty() || sensors.pdaf_follow.tiles > 0;
        // Scene steps in a request file go through this callback to the board's sensor, replacing
        // the scene set in the constructor.
        o.scene = [this](const sim::SensorScene& s) { isp.set_scene(s); };
        o.config_select = [this](uint32_t channel, uint32_t mode) { isp.config_selected(channel, mode); };
        o.focus = [this](double p) { isp.set_focus(p); };
        // "emitter" has a single sensor to heat. Any other part name lands on the projector, whose
        // three sensors all get the same temperature.
        o.heat = [this](const std::string& part, double c) {
            if (part == "emitter") isp.depth().emitter.set_ntc_celsius(c);
            else isp.depth().projector.set_ntc(c, c, c);
        };
        o.projector_status = [this](unsigned index, uint8_t v) { isp.depth().projector.set_status(index, v); };
        o.ir_depth = [this](double mm) { isp.set_ir_depth_mm(mm); };
        // The ramp is the default scene, so any other kind means that the user chose one before
        // the run.
        o.scene_at_start = start.kind != sim::SensorScene::Kind::Ramp;
        o.scene_corner_degrees = start.corner_degrees;
        return o;
    }
    void pair_rung(uint32_t) override { host.pair_neural_rang(); }
    // The host's yes or no becomes the number of rings taken, 1 or 0.
    uint32_t pair_take_rung() override { return host.pair_notified() ? 1u : 0u; }
    // The end-of-run report has to be made here, in the destructor's body, because the board and
    // host members it reads are destroyed right after it.
    ~ZizazozExtensions() override {
        for (const auto& [name, bytes] : host.files()) {
            // Nothing is saved without a directory. Names that are empty, contain a slash or begin
            // with a dot are left out, so "a.bin" is written while "../a.bin" and ".a" are not.
            if (save_files_dir.empty() || name.find('/') != std::string::npos || name.empty() || name[0] == '.')
                continue;
            std::ofstream out(save_files_dir + "/" + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::printf("# file %s: %zu bytes saved\n", name.c_str(), bytes.size());
        }
        // The pointer is null unless the chip was fitted, and these lines are then absent.
        if (const sim::Rohm64293Chip* r = isp.rohm64293()) {
            // The state's number is the index, so the names must stay in the order of the chip's
            // state values.
            static const char* const kStates[] = {"reset", "standby", "awake"};
            std::printf("rohm64293: %s, code %u, reference %u, resonance field %u, %zu words\n",
                        kStates[static_cast<int>(r->state())], r->code(), r->reference(), r->resonance_field(),
                        r->words().size());
            std::string codes;
            // A chip that was never driven leaves the list empty, and the line ends after "drive
            // codes".
            for (uint16_t c : r->drive_codes()) codes += " " + std::to_string(c);
            std::printf("rohm64293: drive codes%s\n", codes.c_str());
        }
        if (const sim::Cs40l60Chip* cs = isp.cs40l60()) print_ois_shift(*cs);
        // From here on everything is the millisecond trace, which only --lens-trace asks for.
        if (!lens_trace) return;
        if (const sim::Cs40l60Chip* cs = isp.cs40l60())
            for (size_t ms = 0; ms < cs->ois_trace().size(); ++ms)
                std::printf("ois-trace: %zu ms %.3f %.3f um\n", ms + 1, cs->ois_trace()[ms].first,
                            cs->ois_trace()[ms].second);
        // Entry 0 is printed as 1 ms, since each entry is the position at the end of its
        // millisecond.
        const std::vector<double>& t = isp.lens().trace();
        for (size_t ms = 0; ms < t.size(); ++ms) std::printf("lens-trace: %zu ms %.3f um\n", ms + 1, t[ms]);
        // Event times are kept in seconds and printed in milliseconds: 0.0125 s appears as
        // 12.500000 ms.
        for (const sim::LensPlant::Event& e : isp.lens().events())
            std::printf("lens-event: %.6f ms %s %d\n", e.s * 1000, e.drive ? "drive" : "hall", e.value);
    }
    // The stabiliser's shift at the end and its extremes over the last
    // second of the run (µm), its coil drives and mode.
    static void print_ois_shift(const sim::Cs40l60Chip& cs) {
        const auto& t = cs.ois_trace();
        double lo[2] = {0, 0}, hi[2] = {0, 0};
        // One entry is one millisecond, so the last 1000 make a second: a trace of 1500 starts at
        // 500. A shorter trace starts at 0, where the plain subtraction would wrap round, as sizes
        // are unsigned.
        for (size_t i = t.size() > 1000 ? t.size() - 1000 : 0; i < t.size(); ++i) {
            lo[0] = std::min(lo[0], t[i].first), hi[0] = std::max(hi[0], t[i].first);
            lo[1] = std::min(lo[1], t[i].second), hi[1] = std::max(hi[1], t[i].second);
        }
        std::printf(
            "cs40l60: stabiliser shift %.1f %.1f um, last second x %.1f..%.1f y %.1f..%.1f um, coils %d %d, mode "
            "0x%04x\n",
            cs.ois_shift_um(0), cs.ois_shift_um(1), lo[0], hi[0], lo[1], hi[1], cs.ois_coil_drive(0),
            cs.ois_coil_drive(1), cs.reg(sim::Cs40l60Chip::kMode));
    }
    // The order of these members matters. The board is built first, because the host is made with
    // callbacks into it and rear_writes reads its clock, and it is destroyed last.
    sim::ZizazozBoard isp;
    sim::ZizazozHost host;
    // The chip is always constructed, but it is put on the bus and given its stream callback only
    // with --ov7739.
    sim::Ov7739Sensor ov7739;
    static constexpr uint64_t kOv7739LaneBps = 80000000;
    std::string save_files_dir;
    std::array<std::string, sim::ZizazozBoard::kFamilyChannels> family_names;  // what each family slot holds
    // Holds either the on24 or the sn657095 model through their common base. The bus gets a plain
    // pointer, so ownership must stay here for the whole run.
    std::unique_ptr<sim::AddressedMemory> eeprom;
    // A separate pointer, because this chip is not one memory on the bus but two targets, its id
    // and its window.
    std::unique_ptr<sim::Ncp6904cStorage> eeprom_ncp;
    sim::PowerChip8 eeprom_companion;
    // The module's storage chip on its bus (the SN657095's power companion at
    // 0x48 beside it).
    void fit_eeprom(const SensorOptions& s) {
        // Without --module-eeprom no address is taken on any bus.
        if (s.eeprom_kind.empty()) return;
        sim::IspSmbusMaster& bus = isp.smbus(s.eeprom_bus);
        if (s.eeprom_kind == "ncp6904c") {
            eeprom_ncp = std::make_unique<sim::Ncp6904cStorage>(isp.kernel().soc().clock(), 3);
            eeprom_ncp->load(s.eeprom_image);
            // Both parts of the chip are registered at their own addresses, and the chip object
            // behind them must outlive the bus traffic.
            bus.add_target(0x12, &eeprom_ncp->id());
            bus.add_target(sim::Ncp6904cStorage::kWindowAddress, &eeprom_ncp->window());
            return;
        }
        if (s.eeprom_kind == "on24") {
            eeprom = std::make_unique<sim::On24Eeprom>();
            eeprom->load(s.eeprom_image);
            bus.add_target(sim::On24Eeprom::kAddress, eeprom.get());
            return;
        }
        // The option accepts three kinds and two have returned by now, so this is the sn657095.
        // Accepting a new kind in the parser needs a branch of its own above.
        eeprom = std::make_unique<sim::Sn657095Storage>();
        eeprom->load(s.eeprom_image);
        bus.add_target(0x12, eeprom.get());
        // Register 0 is filled before the companion goes on the bus, so its first reader already
        // finds 0x84 there.
        eeprom_companion.set_reg(0, 0x84);
        bus.add_target(0x48, &eeprom_companion);
    }
    // It uses the board's clock for its times, so it must be declared after isp.
    sim::SensorWriteTrace rear_writes{isp.kernel().soc().clock(), "IMX405"};
    bool lens_trace = false;
    unsigned tof_bias_code = 0;  // the bias supply's negative code as the frame's exposure began
};

// A slot or channel and the file that goes with it: --module-data,
// --boot-key, --boot-blob.
sim::Option upload_option(std::string name, std::string meaning, uint32_t slots, size_t least, size_t room,
                          std::function<void(uint32_t, std::vector<uint8_t>)> keep) {
    // Module data goes to a slot and the other uploads to a channel; the word serves both the
    // usage text and the accepted range.
    const std::string what = name == "--module-data" ? "SLOT" : "CH";
    // Shared by the options that pair a number with a file. The number must be below slots and the
    // file between least and room bytes; keep stores the result and is called only when all checks
    // have passed, so a refused option changes nothing. With 6 slots the help reads "CH of 0-5".
    return {name,
            what + " FILE",
            std::move(meaning),
            "none",
            what + " of 0-" + std::to_string(slots - 1) + " and a readable file of " + std::to_string(least) + " to " +
                std::to_string(room) + " bytes",
            [slots, least, room, keep](const std::vector<std::string>& v, std::string* why) {
                uint64_t slot;
                std::vector<uint8_t> bytes;
                if (!sim::parse_number(v[0], &slot) || slot >= slots) return false;
                if (!sim::read_file(v[1], room, &bytes, why)) return false;
                // With least at 0, as for --module-data, an empty file is accepted. The callers
                // that set it to 1 refuse one, which is why the message speaks of an empty file.
                if (bytes.size() < least) {
                    *why = "'" + v[1] + "' is empty";
                    return false;
                }
                // The bytes are moved into the caller's store, so an upload is not copied again.
                keep(static_cast<uint32_t>(slot), std::move(bytes));
                return true;
            }};
}

// --sensor CH=CHIP: a part of the IMX343 family on Kaltro's channel CH.
sim::Option family_option(SensorOptions* sensors) {
    // The text is split at the first "=", so "1=IMX356" gives channel 1 and chip IMX356. The
    // parser only records the choice; the part is fitted when the board is built, and the platform
    // is not checked until then.
    return {"--sensor",
            "CH=CHIP",
            "Kaltro's channel CH with a part model in place of the simulated sensor (repeatable)",
            "the simulated sensor on every channel",
            "0, 1 or 2 = IMX353, IMX356, IMX372 or IMX503 (channels 0 and 1 share a link receiver: one of them; "
            "the IMX353 with a module image of its own, --family-nvm), or 2=IMX314 (the front channel's CSI-2 part)",
            [sensors](const std::vector<std::string>& v, std::string* why) {
                const size_t eq = v[0].find('=');
                uint64_t channel;
                // Text without "=" or with a channel that is no number is refused before the
                // chip's name is looked at.
                if (eq == std::string::npos || !sim::parse_number(v[0].substr(0, eq), &channel)) return false;
                // The IMX314 is taken before the family lookup because it is a CSI-2 part with its
                // own flag, and it is tied to channel 2.
                if (v[0].substr(eq + 1) == "IMX314") {
                    if (channel != 2) {
                        *why = "the IMX314 sits on channel 2";
                        return false;
                    }
                    sensors->imx314_front = true;
                    return true;
                }
                const sim::Imx343FamilySensor::Part* part = sim::Imx343FamilySensor::part_named(v[0].substr(eq + 1));
                if (!part) {
                    *why = "'" + v[0].substr(eq + 1) + "' is no part the board models";
                    return false;
                }
                // The channel is checked before it is used as an index into the slots.
                if (channel >= sensors->family_parts.size()) {
                    *why = "channel " + std::to_string(channel) + " has no part slot";
                    return false;
                }
                if (sensors->family_parts[channel ^ 1] && channel < 2) {
                    *why = "channels 0 and 1 share receiver controller 0: a part on one of them";
                    return false;
                }
                // Giving the same channel twice replaces its part, so the last one counts.
                sensors->family_parts[channel] = part;
                return true;
            }};
}

// --family-nvm [CH=]FILE: a family part's module image, for channel CH's
// part or for every part given none of its own.
sim::Option family_nvm_option(SensorOptions* sensors) {
    // One limit serves every part of the family, the IMX503's image size.
    const size_t room = sim::Imx343FamilySensor::kImx503.nvm_bytes;
    return {"--family-nvm",
            "[CH=]FILE",
            "the family parts' module image (their OTP), or channel CH's part's (repeatable)",
            "tools/camera/imx356_nvm.py's",
            "a readable file of at most " + std::to_string(room) + " bytes, CH 0-2",
            [sensors, room](const std::vector<std::string>& v, std::string* why) {
                const std::string& text = v[0];
                // A single digit followed by "=" and at least one more character marks a channel:
                // "1=a.bin" is channel 1, while "a.bin" and "dir=1/a.bin" are plain paths. A file
                // whose own name begins that way needs "./" in front.
                if (text.size() > 2 && text[1] == '=' && text[0] >= '0' && text[0] <= '9') {
                    const unsigned channel = static_cast<unsigned>(text[0] - '0');
                    // Digits up to 9 are recognised as channels, so a number with no slot gets a
                    // clear message and is not tried as a file name.
                    if (channel >= sensors->family_nvms.size()) {
                        *why = "channel " + std::to_string(channel) + " has no part slot";
                        return false;
                    }
                    // The two characters of the prefix are cut off. family_nvm_given is left
                    // alone, because this image belongs to one channel only.
                    return sim::read_file(text.substr(2), room, &sensors->family_nvms[channel], why);
                }
                // Marks the shared image as the user's own, which main needs to tell it from the
                // build's default.
                sensors->family_nvm_given = true;
                return sim::read_file(text, room, &sensors->family_nvm, why);
            }};
}

// --wide, --tele, --swide CHIP: a family part on a Y6x board's bus of
// that camera (the IMX503, IMX356A, IMX372 as the probe lists name them).
sim::Option y6x_option(const char* name, const char* camera, const char* fallback,
                       const sim::Imx343FamilySensor::Part& only, const sim::Imx343FamilySensor::Part** slot) {
    // The parser keeps a reference to the part description, so callers must pass one that lasts
    // for the whole run, as the family's constants do.
    return {name,
            "CHIP",
            std::string("a Y6x board's ") + camera + " bus with a part model" + fallback,
            "",
            only.name,
            [slot, &only, camera](const std::vector<std::string>& v, std::string* why) {
                // The name is looked up and the result compared by address, so an unknown name and
                // a known part that belongs to another bus are both refused.
                if (sim::Imx343FamilySensor::part_named(v[0]) != &only) {
                    *why = "'" + v[0] + "' is no part the " + camera + " bus models";
                    return false;
                }
                *slot = &only;
                return true;
            }};
}

sim::Option requests_option(sim::ZizazozHost::Options* o) {
    // Reads at most 1 MiB and parses the lines straight into the host's options, so a mistake in
    // the file is reported before the simulation starts.
    return {"--requests",
            "FILE",
            "the IO requests to send, one a line, in place of the built-in scenario",
            "the built-in scenario",
            "a readable request file (docs/camera.md)",
            [o](const std::vector<std::string>& v, std::string* why) {
                std::vector<uint8_t> bytes;
                if (!sim::read_file(v[0], size_t{1} << 20, &bytes, why)) return false;
                if (!sim::ZizazozHost::parse_requests(std::string(bytes.begin(), bytes.end()), &o->requests, why))
                    return false;
                // A file without requests is refused, because an empty list is what the rest of
                // the program takes to mean the built-in scenario.
                if (o->requests.empty()) *why = "'" + v[0] + "' holds no request";
                return !o->requests.empty();
            }};
}

// The board's parts told to fail (sim/board/zizazoz_faults.h), one name
// an option.
sim::Option board_fault_option(std::vector<const sim::ZizazozFault*>* faults) {
    // The help text and the accepted names are both built from the fault table, so a fault added
    // there appears here without further work.
    std::string names, help = "a part failing from the start (repeatable):";
    for (const sim::ZizazozFault& f : sim::zizazoz_faults()) {
        names += names.empty() ? f.name : std::string(", ") + f.name;
        help += std::string(" ") + f.name + ": " + f.meaning + ";";
    }
    // The loop puts a semicolon after each entry, and the last one is taken off again.
    help.pop_back();
    return {
        "--fault", "NAME", help, "none", "one of " + names, [faults](const std::vector<std::string>& v, std::string*) {
            const sim::ZizazozFault* f = sim::find_zizazoz_fault(v[0]);
            // An unknown name gives a null pointer, which is never stored, so the constructor can
            // call apply on all entries.
            if (f) faults->push_back(f);
            return f != nullptr;
        }};
}

sim::Option flash_fault_option(std::array<uint8_t, 3>* faults) {
    // One to three numbers are taken, and those not given stay 0. For "1,2" the first pass reads 1
    // and drops "1,", the second finds no further comma and stops, and the result is 1, 2, 0. The
    // caller's array is written only after the whole text was accepted.
    return {"--flash-fault",
            "B1,B2,B3",
            "the flash chips' fault flags (the LM3566 takes B1 and B2)",
            "0,0,0",
            "up to three bytes 0..255, comma-separated",
            [faults](const std::vector<std::string>& v, std::string*) {
                std::array<uint8_t, 3> got{};
                std::string_view rest = v[0];
                for (size_t n = 0;; ++n) {
                    const size_t comma = rest.find(',');
                    uint64_t b;
                    // The count is tested first, so a fourth number is refused before anything is
                    // written past the array. A missing comma makes the substring run to the end
                    // of the text.
                    if (n >= 3 || !sim::parse_number(rest.substr(0, comma), &b) || b > 0xFF) return false;
                    got[n] = static_cast<uint8_t>(b);
                    if (comma == std::string_view::npos) break;
                    rest.remove_prefix(comma + 1);
                }
                *faults = got;
                return true;
            }};
}

// The highest base at which a region of the default size still ends within the limit. A larger
// --shared-mib is checked again in main's configure step, once both values are known.
constexpr uint64_t kMaxSharedAt = images::kSharedRegionLimit - sim::ZizazozHost::kRegionBytes;

// Builds the table of the camera's own options. The parsers keep the three pointers and write
// through them while the command line is read, so the objects behind them must outlive the runner.
std::vector<sim::Option> camera_options(sim::ZizazozHost::Options* o, SensorOptions* sensors, uint32_t* chip_code) {
    using sim::ZizazozHost;
    using F = sim::ZizazozBoard::Flash;
    return {
        requests_option(o),
        {"--debug", "CMD", "a DEBUG tool command run after the requests (repeatable)", "none", "a command",
         [o](const std::vector<std::string>& v, std::string* why) {
             // The command is added first and then the script so far is checked as a whole, so an
             // error shows at the option that brings it in. An empty message means that it was
             // accepted.
             o->debug.push_back(v[0]);
             *why = sim::FrameworkDebugHost::check_script(o->debug);
             return why->empty();
         }},
        sim::address_option("--shared-at", "the host-shared region there (the DRAM arena grows to hold it)",
                            &o->shared_at, 0x1000, kMaxSharedAt, 0x1000),
        {"--shared-mib", "N",
         "the host's blocks' part of the shared region, MiB (the extra heap follows); the largest modes "
         "(4224x6048 on the IMX603, IMX613, IMX353, IMX356, IMX356A, IMX372 and IMX503, 4032x6048 on the IMX514, "
         "4224x6336 on "
         "the IMX405 and IMX503, 4224x6352 on the IMX503) need 640",
         "384", "384..640",
         [o](const std::vector<std::string>& v, std::string*) {
             uint64_t mib;
             // Both limits come from the host model in bytes and are shifted down to MiB for the
             // comparison.
             if (!sim::parse_number(v[0], &mib) || mib < (ZizazozHost::kSharedBytes >> 20) ||
                 mib > (ZizazozHost::kMaxSharedBytes >> 20))
                 return false;
             // MiB become bytes: 640 gives 671,088,640.
             o->shared_bytes = mib << 20;
             // Records that the size was chosen by hand, even if it equals the default, so main
             // does not raise it for the rear pair.
             shared_mib_given = true;
             return true;
         }},
        sim::number_option("--platform", "ID", "boot-block word 6, the platform id", &o->platform, 0, 0xFFFFFFFF, true),
        sim::number_option("--board-rev", "N", "boot argument 12, the board revision", &o->board_rev, 0, 0xFFFFFFFF),
        sim::number_option("--aon-samples", "N",
                           "the always-on rings first: N motion samples at 200 Hz, sequence 500 withheld",
                           &o->aon_samples, 0, 0xFFFFFFFF),
        sim::flag_option("--aon-still", "the always-on motion samples those of a device at rest (1 g, no motion)",
                         &o->aon_still),
        sim::number_option("--aon-turn", "MDPS",
                           "the always-on samples turning steadily about y, millidegrees a second", &o->aon_turn_mdps,
                           0, 360000),
        sim::number_option(
            "--aon-shake", "MDEG",
            "the always-on samples shaking about y at 2 Hz from the stream's start, millidegrees of amplitude",
            &o->aon_shake_mdeg, 0, 90000),
        sim::number_option("--aon-pitch", "MDEG",
                           "the always-on samples shaking about x at 2 Hz, millidegrees of amplitude",
                           &o->aon_pitch_mdeg, 0, 90000),
        sim::number_option("--aon-pan", "MDPS", "a pan about y added to the shake, millidegrees a second",
                           &o->aon_pan_mdps, 0, 360000),
        sim::flag_option("--aon-faults", "the lens-motion ring's samples with a bad kind, a short one and a gap",
                         &o->aon_faults),
        sim::flag_option("--aon-800", "the lens-motion ring's samples at 800 Hz (the other rings' stay at 200 Hz)",
                         &o->aon_fast),
        sim::number_option("--chip-code", "N", "the chip code in the ISP's identification word", chip_code, 0, 0xFFFF),
        upload_option("--module-data", "that slot's module data", ZizazozHost::kModuleFileSlots, 0,
                      ZizazozHost::kModuleFileBytes,
                      [o](uint32_t slot, std::vector<uint8_t> b) { o->module_data.emplace_back(slot, std::move(b)); }),
        upload_option("--boot-key", "a sensor key the host gives channel CH after START", 6, 1,
                      ZizazozHost::kBootKeyBytes,
                      [o](uint32_t ch, std::vector<uint8_t> b) {
                          // There is one key for the whole run, so a second --boot-key replaces
                          // the first, while --module-data keeps every slot it is given.
                          o->boot_key = {ch, std::move(b)};
                      }),
        upload_option("--boot-blob", "a sensor boot sequence the host gives channel CH after the key", 6, 1,
                      ZizazozHost::kBootBlobBytes,
                      [o](uint32_t ch, std::vector<uint8_t> b) {
                          // As with the key, a later --boot-blob replaces an earlier one.
                          o->boot_blob = {ch, std::move(b)};
                      }),
        {"--data-file", "CH TYPE FILE",
         "a data file the host gives channel CH as DATA_FILE_LOAD TYPE after START (repeatable)", "none",
         "CH of 0-5, TYPE a number and a readable file of 1 to 4194304 bytes (a raw reference of a whole infrared "
         "frame)",
         [o](const std::vector<std::string>& v, std::string* why) {
             uint64_t ch, type;
             std::vector<uint8_t> bytes;
             // Channels stop at 5, and the type has to fit in 32 bits, since both are narrowed
             // when they are stored.
             if (!sim::parse_number(v[0], &ch) || ch > 5 || !sim::parse_number(v[1], &type) || type > 0xFFFFFFFF)
                 return false;
             // The limit 1 << 22 is the 4194304 bytes named in the help text.
             if (!sim::read_file(v[2], 1u << 22, &bytes, why)) return false;
             if (bytes.empty()) {
                 *why = "'" + v[2] + "' is empty";
                 return false;
             }
             // Files are kept in the order of the command line, and the same channel may appear
             // more than once.
             o->data_files.push_back({static_cast<uint32_t>(ch), static_cast<uint32_t>(type), std::move(bytes)});
             return true;
         }},
        sim::number_option("--boot-arg19", "N", "boot argument 19 (bit 0 sets the host's calibration blocks aside)",
                           &o->boot_arg19, 0, 0xFFFFFFFF),
        sim::number_option("--boot-arg16", "N",
                           "boot argument 16 (bit 2: a replay reads its recording's format at "
                           "its request)",
                           &o->boot_arg16, 0, 0xFFFFFFFF),
        {"--module-eeprom", "KIND BUS FILE",
         "a module storage chip (on24, ncp6904c, sn657095) on SMBus BUS holding FILE "
         "(tools/camera/module_eeprom.py's)",
         "none", "a kind, BUS of 0-3 and a readable file of 1 to 32768 bytes",
         [sensors](const std::vector<std::string>& v, std::string* why) {
             uint64_t bus;
             // The kind is checked here and nowhere later: fit_eeprom treats whatever is not one
             // of the other two as the sn657095.
             if (v[0] != "on24" && v[0] != "ncp6904c" && v[0] != "sn657095") return false;
             if (!sim::parse_number(v[1], &bus) || bus > 3) return false;
             // The on24's size is the limit for all three kinds.
             if (!sim::read_file(v[2], sim::On24Eeprom::kBytes, &sensors->eeprom_image, why)) return false;
             if (sensors->eeprom_image.empty()) {
                 *why = "'" + v[2] + "' is empty";
                 return false;
             }
             // The kind is stored last, since a filled kind is what makes fit_eeprom act. A
             // refused option leaves it empty.
             sensors->eeprom_kind = v[0];
             sensors->eeprom_bus = static_cast<uint32_t>(bus);
             return true;
         }},
        {"--pdaf-rpc", "FILE",
         "the tile results the host answers the pixel engine's remote procedures 14 and 15 with: 52-byte results "
         "(at most 128), or text lines \"tile D C\" (defocus D, confidence C) or one \"follow G C N\" (N tiles of "
         "defocus G x (P - L): P the scene's in-focus lens position, L the frame's)",
         "none: the host declines them (status 5)", "a readable file of tile results",
         [sensors](const std::vector<std::string>& v, std::string* why) {
             // 128 results of 52 bytes are 6,656 bytes; the limit is four times that, 26,624,
             // which leaves room for the text form.
             if (!sim::read_file(v[0], 128 * 52 * 4, &sensors->pdaf_rpc, why)) return false;
             return sim::ZizazozT2hPeer::parse_pdaf_answers(sensors->pdaf_rpc, &sensors->pdaf_tiles,
                                                            &sensors->pdaf_follow, why);
         }},
        sim::file_option("--imx603-otp", "FILE", "the BackWide IMX603's OTP image", &sensors->imx603_otp,
                         imx603::kOtpBytes, "tools/camera/imx603_otp.py's"),
        sim::file_option("--imx613-otp", "FILE", "Y63B's BackTele IMX613's OTP image", &sensors->imx613_otp,
                         imx613::kOtpBytes, "tools/camera/imx613_otp.py's"),
        sim::number_option("--imx603-id", "N", "the IMX603's identity: 0x0603, or 0 for a blank part",
                           &sensors->imx603_id, 0, 0xFFFF, true),
        sim::file_option("--imx414-nvm", "FILE", "K71x's front IMX414's module image", &sensors->imx414_nvm,
                         imx414::kNvmImageBytes, "tools/camera/imx414_nvm.py's"),
        {"--imx414-es2", "FUSE FREV0 FREV1",
         "K71x's front IMX414 as the second engineering sample (identity byte 7 = 1) with "
         "that fuse type and those reference bytes",
         "none", "three numbers of 0-255",
         [sensors](const std::vector<std::string>& v, std::string*) {
             for (size_t i = 0; i < 3; ++i) {
                 uint64_t n;
                 // The values may be stored one by one before a bad one is met, but the flag below
                 // is set only after all three were accepted, and without it they are not used.
                 if (!sim::parse_number(v[i], &n) || n > 0xFF) return false;
                 sensors->imx414_es2[i] = static_cast<uint32_t>(n);
             }
             sensors->imx414_es2_set = true;
             return true;
         }},
        sim::file_option("--imx405-nvm", "FILE", "K71x's rear IMX405's module image", &sensors->imx405_nvm,
                         imx405::kNvmImageBytes, "tools/camera/imx405_nvm.py's"),
        sim::file_option("--imx505-nvm", "FILE", "K9x's super-wide IMX505's module image", &sensors->imx505_nvm,
                         imx505::kNvmImageBytes, "tools/camera/imx505_nvm.py's"),
        sim::file_option("--imx514-nvm", "FILE", "Y6x's front IMX514's module image", &sensors->imx514_nvm,
                         sim::imx514::kNvmBytes, "tools/camera/imx514_nvm.py's"),
        sim::file_option("--imx614-nvm", "FILE", "K9x's front IMX614's OTP image", &sensors->imx614_nvm,
                         sim::imx614::kNvmBytes, "tools/camera/imx614_otp.py's"),
        sim::number_option("--imx405-rev", "N",
                           "the IMX405's revision, the low nibble of 0x0008: below 2 an ES1 part, 2 or more ES2",
                           &sensors->imx405_rev, 0, 0x0F),
        sim::choice_option(
            "--focus-chip",
            "K71x channel 0's focus chips on bus 1: the AD5844, or a CS40L60 "
            "(revision A0, A1, A2, or the unknown 0x12A3) probed before it, or a ROHM64293 in "
            "the AD5844's place (the IMX405 module's code 87)",
            {"ad5844", "cs40l60-a0", "cs40l60-a1", "cs40l60", "cs40l60-bad", "rohm64293"},
            [sensors](size_t i) {
                // The table runs parallel to the list of names above: "cs40l60" is index 3 and
                // gives 0x12A2. The first and last entries are 0 because those choices fit no
                // CS40L60.
                static constexpr uint32_t kRevisions[] = {0, 0x12A0, 0x12A1, 0x12A2, 0x12A3, 0};
                sensors->focus_chip_rev = kRevisions[i];
                // Both fields are set for each choice, so when the option is repeated the last one
                // holds and no earlier chip stays behind.
                sensors->rohm64293 = i == 5;
            },
            "ad5844"),
        sim::number_option("--finger", "PERCENT",
                           "K71x's front IMX414 or Y63B's tele IMX613 behind a finger over the left PERCENT % of "
                           "its frames' columns (1/16 of the light through)",
                           &sensors->finger, 0, 100),
        sim::flag_option("--pair-scene",
                         "Y63B's rear pair (IMX603 and IMX613) painted from one grey gradient over each frame in "
                         "place of the ramp, so both cameras see one picture",
                         &sensors->pair_scene),
        sim::Option{"--pair-texture", "DX,DY",
                    "Y63B's rear pair painted from one grey texture (blocks of 8 pixels) in place of the ramp, "
                    "the IMX613's frames showing it moved by DX, DY pixels (each within +-4096)",
                    "", "two whole numbers DX,DY within +-4096",
                    [sensors](const std::vector<std::string>& v, std::string*) {
                        int dx = 0, dy = 0;
                        char rest = 0;
                        // The trailing %c catches anything after the second number: "3,4" converts
                        // two items and is accepted, "3,4x" converts three and is refused, and "3"
                        // converts one and is refused.
                        if (std::sscanf(v[0].c_str(), "%d,%d%c", &dx, &dy, &rest) != 2 || dx < -4096 || dx > 4096 ||
                            dy < -4096 || dy > 4096)
                            return false;
                        sensors->pair_texture = true;
                        sensors->pair_texture_dx = dx, sensors->pair_texture_dy = dy;
                        return true;
                    }},
        sim::flag_option("--lens-trace", "the lens plant's true position at every millisecond, printed at the end",
                         &sensors->lens_trace),
        sim::flag_option("--rear-scene",
                         "K71x's rear frames painted from the scene's focus target at the lens "
                         "plant's position (0..255 over 0..200 um)",
                         &sensors->rear_scene),
        sim::flag_option("--lens-noise", "the AD5844's Hall channels with a code of noise each, as a real sensor's",
                         &sensors->lens_noise),
        sim::number_option("--lens-q", "Q", "the lens plant's quality factor (the module's is 5)", &sensors->lens_q, 1,
                           100),
        sim::number_option("--lens-f0", "HZ", "the lens plant's resonance (the module's is 80 Hz)", &sensors->lens_f0,
                           40, 200),
        sim::number_option("--ois-f0", "HZ",
                           "the CS40L60's lens-shift resonance (the module's stabiliser block says 75 Hz)",
                           &sensors->ois_f0, 40, 200),
        sim::number_option("--focus-crosstalk", "CODES",
                           "the CS40L60's focus sensor reading CODES more a µm of lens "
                           "shift along x (its crosstalk with the stabiliser)",
                           &sensors->focus_crosstalk, 0, 10),
        sim::Option{"--lens-hall-stuck", "CODE", "the AD5844's first Hall channel held at CODE whatever the lens does",
                    "", "a code -2048..2047",
                    [sensors](const std::vector<std::string>& v, std::string*) {
                        // The number parser gives an unsigned value, so the sign is split off
                        // first and put back at the end. The two limits are those of a signed
                        // 12-bit code: "-2048" passes and "2048" does not.
                        const bool negative = !v[0].empty() && v[0][0] == '-';
                        uint64_t n;
                        if (!sim::parse_number(std::string_view(v[0]).substr(negative ? 1 : 0), &n) ||
                            n > (negative ? 2048u : 2047u))
                            return false;
                        sensors->lens_stuck = true;
                        sensors->lens_stuck_code =
                            static_cast<int16_t>(negative ? -static_cast<int>(n) : static_cast<int>(n));
                        return true;
                    }},
        sim::choice_option(
            "--flash", "the flash chips on bus 7", {"lm3566x2", "lm3566", "lm3567", "none"},
            [sensors](size_t i) {
                // The order must match the names in the option, "lm3566x2" first and "none" last,
                // because only the index is passed.
                static constexpr F kinds[] = {F::Lm3566x2, F::Lm3566, F::Lm3567, F::None};
                sensors->flash = kinds[i];
            },
            "none"),
        flash_fault_option(&sensors->flash_faults),
        board_fault_option(&sensors->faults),
        sim::flag_option("--stats", "boot argument 1 set: each frame's statistics in section 11", &o->stats_section),
        sim::flag_option("--meta", "each delivered frame's algorithm-control metadata sections decoded", &o->meta),
        sim::flag_option(
            "--3a", "every channel's delivered host metadata as its exposure, focus and white balance (\"3a:\" lines)",
            &o->three_a),
        sim::flag_option("--no-sensor", "nothing answers at 0x10 on bus 1: K71x's channel 0 without its rear IMX405",
                         &sensors->no_rear_sensor),
        sim::flag_option("--ov7739",
                         "an OV7739 at 0x3C on bus 0: the FPGA board's channel 0 (0x100E2) without an IMX303",
                         &sensors->ov7739),
        sim::flag_option("--vd56g2",
                         "K9x's infrared sensor (0x54, channel 3) a VD56G2 (device 0x5062, revision 0x0B01)",
                         &sensors->vd56g2),
        family_option(sensors),
        y6x_option("--wide", "BackWide", " in place of the IMX603", sim::Imx343FamilySensor::kImx503,
                   &sensors->wide_part),
        y6x_option("--tele", "BackTele", " beside Y63B's IMX613 (tried first)", sim::Imx343FamilySensor::kImx356A,
                   &sensors->tele_part),
        y6x_option("--swide", "BackSWide", " (also without the option: the boards' super-wide list names only it)",
                   sim::Imx343FamilySensor::kImx372, &sensors->swide_part),
        family_nvm_option(sensors),
        sim::flag_option(
            "--sensor-write-trace",
            "each write to K71x's rear IMX405 timed against its frame's latch line, from its start to its end",
            &sensors->write_trace),
        sim::directory_option("--dump", "DIR", "every sensor frame and statistics section written into DIR",
                              &o->dump_dir),
        sim::directory_option("--dump-frames", "DIR",
                              "each frame's raw input, pictures, host metadata and K71x's phase data written into DIR",
                              &o->dump_frames_dir),
        {"--remote-status", "N",
         "the status the host answers the blur metric's and SPD's remote procedures with (1-6; 0 runs them)", "0",
         "0 to 6",
         [o](const std::vector<std::string>& v, std::string*) {
             uint64_t n = 0;
             if (!sim::parse_number(v[0], &n) || n > 6) return false;
             o->remote_status = static_cast<uint32_t>(n);
             return true;
         }},
        sim::directory_option("--save-files", "DIR",
                              "the files the firmware wrote over its back channel saved into DIR at the end",
                              &sensors->save_files_dir),
        {"--scene", "B:T[:A][:fP][:pX,Y,W,H,K][:mF,D[,G@T]]|gradients|texture:DX,DY",
         "the CSI-2 sensor's scene: a texture moving DX,DY pixels a frame, or green codes a millisecond, kelvin, the "
         "lens's fall-off angle to the corners, bars in focus at lens position P, a face patch at X,Y of WxH "
         "(fractions of the frame) with K times the light, a flicker source of F Hz mains (50 or 60) and depth D, G Hz "
         "from virtual time T us on",
         "a ramp",
         sim::host_format(
             "B:T, B:T:A, B:T:fP or B:T:A:fP (green codes a millisecond, kelvin of %.0f-%.0f, degrees to the corners "
             "up to %.0f,"
             " a focus target sharp at lens position 0-%.0f), each with an optional last :pX,Y,W,H,K (a box inside the"
             " frame, K above 0 up to %.0f), or gradients",
             sim::SensorScene::kMinKelvin, sim::SensorScene::kMaxKelvin, sim::SensorScene::kMaxCornerDegrees,
             sim::SensorScene::kMaxFocusPosition, sim::SensorScene::kMaxPatchGain),
         [sensors](const std::vector<std::string>& v, std::string*) {
             // The scene's own parser checks the whole text, so the option accepts exactly what
             // that class understands.
             return sim::SensorScene::parse(v[0], &sensors->scene);
         }},
    };
}

}  // namespace

// Loads the default module images, describes the image and its options to the runner, and starts
// it. The work that depends on the options is done in two callbacks: configure checks them and
// sizes the memory, and extend_board builds the board and host from the result. All the objects
// they refer to are locals here and live until the runner has returned.
int main(int argc, char** argv) {
    // A full-size frame and the models' copies of it are tens of MB each:
    // kept in the heap, they are reused frame after frame instead of mapped
    // and zeroed afresh (the 32 MiB limit covers the IMX405's 26.8 MB).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Free memory at the top of the heap goes back to the system only beyond 512 MiB, so the
    // buffers kept by the line above are not given up between frames.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    sim::ZizazozHost::Options options;
    uint32_t chip_code = sim::ZizazozBoard::kDefaultChipCode;
    SensorOptions sensors;
#ifdef ZIV_IMX603_OTP
    // The defaults are loaded before the command line is read, so an image named by an option
    // replaces them. The result is ignored on purpose: without the file the image stays empty and
    // the sensor model is left as it is.
    read_file(ZIV_IMX603_OTP, &sensors.imx603_otp, imx603::kOtpBytes);  // the build's default image
#ifdef ZIV_IMX613_OTP
    // This default is nested in the IMX603's, so it is built in only when both images are
    // configured.
    read_file(ZIV_IMX613_OTP, &sensors.imx613_otp, imx613::kOtpBytes);
#endif
#endif
#ifdef ZIV_IMX414_NVM
    read_file(ZIV_IMX414_NVM, &sensors.imx414_nvm, imx414::kNvmImageBytes);
#endif
#ifdef ZIV_IMX405_NVM
    read_file(ZIV_IMX405_NVM, &sensors.imx405_nvm, imx405::kNvmImageBytes);
#endif
#ifdef ZIV_IMX505_NVM
    read_file(ZIV_IMX505_NVM, &sensors.imx505_nvm, imx505::kNvmImageBytes);
#endif
#ifdef ZIV_IMX356_NVM
    // The IMX356's image serves as the default for the whole family. family_nvm_given stays false,
    // which is how the IMX353 check knows that the user supplied nothing.
    read_file(ZIV_IMX356_NVM, &sensors.family_nvm, sim::imx343::kNvmBytes);
#endif
#ifdef ZIV_IMX514_NVM
    read_file(ZIV_IMX514_NVM, &sensors.imx514_nvm, sim::imx514::kNvmBytes);
#endif
#ifdef ZIV_IMX614_NVM
    read_file(ZIV_IMX614_NVM, &sensors.imx614_nvm, sim::imx614::kNvmBytes);
#endif
    sim::ImageRunner::Image image = images::linked_image();
    image.summary = "The camera's firmware under the simulated SoC, its host driver model on the other side.";
    // The table keeps the addresses of these three locals, which are filled in when the runner
    // reads the command line.
    image.options = camera_options(&options, &sensors, &chip_code);
    image.console_image_line = true;
    image.no_crash_request = "the camera has no crash-log endpoint (its host talks through the framework's channels)";
    image.console_busy_limit_us = 10000;              // the handshake's waits poll the registers
    image.dram_bytes = sim::ZizazozHost::kDramBytes;  // the host-shared region ends the DRAM
    // It needs the options already parsed. A returned text is the reason to refuse the run, and an
    // empty one lets it start. The parameter hides the outer image, so the changes go to the one
    // passed in.
    image.configure = [&options, &sensors](sim::ImageRunner::Image& image) -> std::string {
        // Y63B's own session streams its rear pair (the IMX603 and IMX613: no
        // other part in their place), whose buffers take a larger region than
        // the default; a size given keeps (a smaller one leaves the pair out).
        if (options.platform == 0xE3 && options.requests.empty() && !image.paired && !shared_mib_given &&
            !sensors.wide_part && !sensors.tele_part)
            options.shared_bytes = sim::ZizazozHost::kRearPairSharedBytes;
        // The size is only ever raised: the DRAM must reach the end of the shared region plus the
        // largest extra heap that follows it, wherever --shared-at put the base.
        image.dram_bytes =
            std::max(image.dram_bytes, options.shared_at + options.shared_bytes + sim::ZizazozHost::kMaxExtraHeapBytes);
        // Checked after the rear pair's enlargement, so the size tested is the one the run will
        // use.
        if (options.shared_at + options.shared_bytes + sim::ZizazozHost::kMaxExtraHeapBytes >
            images::kSharedRegionLimit)
            return "the shared region would end past the DRAM's limit";
        // No probe list names the IMX353: the IMX356's keeps its die for a
        // module image of camera project 3 or 4, the IMX372's for a block
        // project of 0x28 or 0, and the default image (project 0, block
        // project 3) leaves the channel on the placeholder.
        for (unsigned ch = 0; ch < sensors.family_parts.size(); ++ch)
            if (sensors.family_parts[ch] == &sim::Imx343FamilySensor::kImx353 && !sensors.family_nvm_given &&
                sensors.family_nvms[ch].empty())
                return "--sensor " + std::to_string(ch) +
                       "=IMX353: no probe keeps the die with the default module image (camera project 0); "
                       "give its image (project 3 or 4, or block project 0x28 or 0) with --family-nvm";
        // K9x's built-in session (with its face depth) runs past a second.
        if (options.requests.empty() && options.platform >= 0x54 && options.platform <= 0x57)
            image.run_us = std::max<uint64_t>(image.run_us, 1600000);
        if (image.paired) {
            // The pair's addresses in pair_layout.h are fixed numbers that assume the default
            // region: from 0x0E000000, 384 MiB end at 0x26000000, just where the neural engine's
            // region ends. A moved or resized region would no longer hold the rings.
            if (options.shared_at != sim::ZizazozHost::kSharedBase ||
                options.shared_bytes != sim::ZizazozHost::kSharedBytes)
                return "a pair run keeps the shared region at its default";
            using namespace zvpair;
            // From here the host uses the shared rings to the other image.
            options.paired = true;
            // The fields are filled by position, so their order has to match the host's structure.
            // The two rings and the notifier are full addresses, for example 0x25800000 + 0x8000 =
            // 0x25808000, while the block table and the camera's part are passed as offsets from
            // kPair.
            options.pair = {kPair,       kPairBytes,  kPair + kRingToNeural, kPair + kRingToCamera, kRingBytes,
                            kBlockTable, kCameraPart, kCameraPartBytes,      kPair + kNotifier,     kDoorbellValue};
        }
        return {};
    };
    image.pairable = true;
    // In a pair run the host driver's own blocks lie here, apart from the neural engine's heap,
    // which starts where this one ends at 0x04000000.
    image.pair_heap_base = zvpair::kCameraHeap;
    image.pair_heap_bytes = zvpair::kHeapBytes;
    // It captures the locals by reference and so sees the options as configure left them. It
    // completes them with what the host must know of the fitted parts, then builds the board and
    // host together.
    image.extend_board = [&](sim::KernelBoard& board) -> std::unique_ptr<sim::BoardExtension> {
        // The platform is parsed into the host's options only, so it has to be copied before
        // anything reads the sensors' copy.
        sensors.platform = options.platform;
        // A family part reads its own module memory: the host has none for
        // its slot, and holds the channel's identity to the part.
        for (unsigned ch = 0; ch < sensors.family_parts.size(); ++ch)
            if (sensors.family_parts[ch] && options.platform == sim::ZizazozHost::kKaltroPlatform) {
                // One bit for each channel: a part on channel 2 sets the value 4. Bits are added,
                // so several parts can be marked.
                options.own_module_memory |= 1u << ch;
                // The part's identity is read from its name: the three letters are skipped and the
                // rest is taken as hexadecimal, so "IMX353" gives 0x353. A family part with a name
                // of another form would break this.
                options.carried_sensor[ch] =
                    static_cast<uint16_t>(std::strtoul(sensors.family_parts[ch]->name + 3, nullptr, 16));
            }
        // The IMX314 is no family part and has no entry in the loop above, so its channel and
        // identity are given by hand.
        if (sensors.imx314_front && options.platform == sim::ZizazozHost::kKaltroPlatform) {
            options.own_module_memory |= 1u << 2;
            options.carried_sensor[2] = 0x314;
        }
        // K71x without its rear IMX405: discovery must say so.
        if (sensors.no_rear_sensor && (options.platform == 0xE4 || options.platform == 0xE5))
            options.carried_sensor[0] = sim::ZizazozHost::Options::kNoPart;
        // A Y6x board's family parts given a module image read it: the host
        // keeps its stand-in record from their slots (super-wide 4, tele 1).
        if (sensors.family_nvm_given && options.platform >= 0xE0 && options.platform <= 0xE3)
            options.own_module_memory |= 1u << 4 | (sensors.tele_part ? 1u << 1 : 0u);
        // The options are handed over by value, so they must be complete at this point: later
        // changes in main would not reach the host.
        return std::make_unique<ZizazozExtensions>(board, chip_code, options, sensors);
    };
    // The runner reads the command line, calls the callbacks above and gives the process its exit
    // status.
    return sim::ImageRunner(image).main(argc, argv);
}
