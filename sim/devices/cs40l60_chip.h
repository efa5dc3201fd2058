// A CS40L60 focus and stabiliser actuator on a control bus, three ports:
// - 0x74: 16-bit registers behind a 2-byte register number (values most
//   significant byte first, the number advancing one register a value);
// - 0x75: the streamed mode-01 packets, no sub-address: writes are kept
//   whole, reads answer the sections the read-burst mask (0x000B) selects;
// - 0x77: the 32-bit memory behind a 4-byte address (words most
//   significant byte first, the address advancing 4 a word); every word
//   written is kept with its address.
// Identification at 0x0000-0x0002 (the revision code an option). The
// control register 0x000E takes 0x0080 as the software reset. The status
// register 0x0009 reads the mode-ready bits (0x00FF), 0x0800 once the
// control register was written after reset, 0x0100 once the control word
// says a patch is written, 0x0200 with errors and 0x1000 with warnings
// pending; 0x000C and 0x000D clear the bits written as 1. The AF drive
// (0x0035, 11 bits two's complement) moves the shared lens plant while a
// mode runs (0x0008 not 0); the plant is advanced at every bus event.
//
// Read packet: section 0 the Hall reading of the lens (focus sensor and
// both focus channels, with the sensor's crosstalk with the lens shift
// when one is set) and the stabiliser's Hall pair (an option), section 1 the thermistor code (least significant
// byte first) and the short count, section 2 the controller bytes (alive
// bit 0 of the second), section 4 the drives, section 6 the on-chip stabiliser's position (an
// option), sections 3 and 5 zero.
//
// The on-chip focus loop (revisions 0x12A1 and 0x12A2, while the mode
// register has bit 3, the AF loop, set): the write packet's section 0 AF
// target (13 bits signed, 1/4 µm) is followed by an ideal first-order lag
// of time constant kLoopTau; the lens is placed on the lagged target and
// its coil current reads back as the AF drive. The closed loop (0x000C,
// bit 2 beside the loop's bit 3) holds the lens on the target itself; the
// open-loop forms (bit 5, 0x0028, with the IDOL controller; bit 4, 0x0018,
// without) take the target relative to the zero-current rest instead,
// through section 2's drive scale (codes per µm × 2048, layout 1; layout
// 2's section 2 holds it first). Revision 0x12A0 has no loop: the AF
// drive register alone moves the lens.
//
// The on-chip stabiliser loop (while the mode register holds the closed
// stabiliser loop, 0x0180): the write packet's section 0 stabiliser
// targets X and Y (13 bits signed, 1/4 µm) are followed by a first-order
// lag of kOisTau within the lens's shift stops (120 µm by default); the
// read packet then answers the position in section 6 (1/128 µm), the
// Hall pair in section 0 (kOisHallPerUm codes a µm) and the coil drives
// in section 4 (kOisDrivePerUm a µm). An electrostatic oscillation of the
// lens (amplitude and frequency) can be put on top.
//
// Outside that loop the lens shift is a spring-mass plant per axis (a
// resonance of kOisPlantHz with quality factor kOisPlantQ, both options;
// kOisDrivePerUm coil codes hold a µm against the springs; the shift
// stops it without bounce). While a mode runs (0x0008 not 0) its coil
// drives are the raw drive registers 0x0033-0x0034 (11 bits) or, once a
// write packet brings new stabiliser targets, those targets through the
// loop gains (0x002B for X, 0x0028 for Y, Q11 codes a µm; a packet's
// section 1 updates them), whichever came last; with no mode the coils
// are off. Each axis's coils act along it alone. The read packet gives
// the plant's shift as the Hall pair (section 0), the position (section
// 6) and the coil drives (section 4).
//
// Faults: refusing writes to one register (a number of times or for
// good), a wrong revision code, an A0 controller lock-up (status bit 0
// never set, error bit 3 set), a dead controller (alive bit 0 in every
// read packet), no acknowledge at all.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/lens_plant.h"
#include "sim/devices/smbus_controller.h"

namespace sim {

class Cs40l60Chip {
public:
    static constexpr double kLoopTau = 0.002;  // s
    static constexpr double kOisTau = 0.003, kOisHallPerUm = 10, kOisDrivePerUm = 4;
    static constexpr double kOisPlantHz = 75, kOisPlantQ = 5;
    static constexpr uint16_t kOisClosedLoop = 0x0180;
    static constexpr uint16_t kOpenLoopBits = 0x0030;
    static constexpr uint8_t kRegAddress = 0x74, kPacketAddress = 0x75, kMemAddress = 0x77;
    static constexpr uint16_t kMode = 0x0008, kStatus = 0x0009, kWriteMask = 0x000A, kReadMask = 0x000B,
                              kWarnings = 0x000C, kErrors = 0x000D, kControl = 0x000E, kAfDrive = 0x0035,
                              kOisGainY = 0x0028, kOisGainX = 0x002B, kOisDriveX = 0x0033;

    Cs40l60Chip(Clock& clock, LensPlant& plant, uint16_t revision = 0x12A2);
    SmbusTarget& registers() { return regs_port_; }
    SmbusTarget& packets() { return packet_port_; }
    SmbusTarget& memory() { return mem_port_; }

    uint16_t reg(uint16_t r) const;
    void set_reg(uint16_t r, uint16_t v) { regs_[r] = v; }
    // Every register written, in order (register, value).
    const std::vector<std::pair<uint16_t, uint16_t>>& writes() const { return writes_; }
    // Every 32-bit word written at 0x77 (address, word).
    const std::vector<std::pair<uint32_t, uint32_t>>& memory_words() const { return mem_words_; }
    const std::vector<std::vector<uint8_t>>& packets_written() const { return packet_port_.frames; }
    unsigned packets_read() const { return packet_port_.reads; }

    void set_thermistor(uint16_t code) { thermistor_ = code; }
    // The stabiliser's Hall pair in the read packet (12 bits each), held
    // there in place of the plant's while its loop does not run.
    void set_ois_hall(int x, int y) { ois_hall_[0] = x, ois_hall_[1] = y, hall_pinned_ = true; }
    // The on-chip stabiliser's position in section 6 (20 bits each), held
    // likewise.
    void set_ois_position(int x, int y) { ois_pos_[0] = x, ois_pos_[1] = y, pos_pinned_ = true; }
    // The open-loop plant's resonance (Hz) and quality factor.
    void set_ois_plant(double hz, double q) { plant_hz_ = hz, plant_q_ = q; }
    // The stabiliser's lens shift (µm) and the last targets a write packet
    // carried (1/4 µm); whether its loop runs now.
    double ois_shift_um(int axis) const { return ois_um_[axis & 1] + oscillation_um(); }
    // The coil drive the open-loop plant is under (codes).
    int ois_coil_drive(int axis) const { return open_drive(axis & 1); }
    // From now on the shift (µm, X then Y) at every millisecond of the
    // chip's time, as its bus events see it.
    void set_ois_trace(bool on) { ois_trace_on_ = on, ois_trace_.clear(), ois_traced_s_ = ois_time_s_; }
    const std::vector<std::pair<double, double>>& ois_trace() const { return ois_trace_; }
    int ois_target(int axis) const { return ois_target_[axis & 1]; }
    bool ois_loop_running() const;
    // The shift's mechanical stops (± µm) and an oscillation of the lens.
    void set_ois_stops(double um) { ois_stop_um_ = um; }
    // The focus sensor's crosstalk with the lens shift: codes added to its
    // reading of x, x², y, xy and y² (the shift in µm); none by default.
    void set_focus_crosstalk(const double (&c)[5]) {
        for (int i = 0; i < 5; ++i) crosstalk_[i] = c[i];
    }
    // The focus sensor's reading: the lens's Hall code and the crosstalk.
    int focus_hall() const;
    void set_ois_oscillation(double amplitude_um, double hz) { osc_um_ = amplitude_um, osc_hz_ = hz; }
    void set_warnings(uint16_t bits) { regs_[kWarnings] = bits; }
    void set_errors(uint16_t bits) { regs_[kErrors] = bits; }
    // Writes to `reg` are not acknowledged `times` bus transfers (-1: for
    // good); a controller that retries spends several on one write.
    void refuse_writes(uint16_t reg, int times) { refused_reg_ = reg, refusals_ = times; }
    void set_lockup(bool on) { lockup_ = on; }
    void set_dead_controller(bool on) { dead_ = on; }
    void set_nak(bool on) { nak_ = on; }
    // The last AF target a write packet carried (1/4 µm) and whether the
    // on-chip loop runs now.
    int af_target() const { return af_target_; }
    int drive_scale() const { return drive_scale_; }
    bool loop_running() const;

private:
    struct Port : SmbusTarget {
        Port(Cs40l60Chip& c, int k) : chip(c), kind(k) {}
        bool start(uint8_t address_byte) override { return chip.start(kind, address_byte); }
        bool write(uint8_t byte) override { return chip.write(kind, byte); }
        uint8_t read() override { return chip.read(kind); }
        void stop() override { chip.stop(kind); }
        Cs40l60Chip& chip;
        int kind;
        std::vector<uint8_t> frame, sending;
        std::vector<std::vector<uint8_t>> frames;
        size_t at = 0;
        unsigned reads = 0;
    };
    bool start(int kind, uint8_t address_byte);
    bool write(int kind, uint8_t byte);
    uint8_t read(int kind);
    void stop(int kind);
    void catch_up();
    void store(uint16_t r, uint16_t v);
    uint16_t status() const;
    std::vector<uint8_t> read_packet();
    void take_packet(const std::vector<uint8_t>& frame);

    Clock& clock_;
    LensPlant& plant_;
    Port regs_port_{*this, 0}, packet_port_{*this, 1}, mem_port_{*this, 2};
    std::map<uint16_t, uint16_t> regs_;
    std::vector<std::pair<uint16_t, uint16_t>> writes_;
    std::vector<std::pair<uint32_t, uint32_t>> mem_words_;
    uint64_t last_tick_ = 0;
    uint16_t thermistor_ = 0;
    int ois_hall_[2] = {}, ois_pos_[2] = {};
    double oscillation_um() const;
    int open_drive(int axis) const;
    void advance_plant(double dt);
    int ois_target_[2] = {};
    bool have_ois_target_ = false, hall_pinned_ = false, pos_pinned_ = false, drive_from_targets_ = false;
    double ois_um_[2] = {}, ois_vel_[2] = {}, ois_stop_um_ = 120, osc_um_ = 0, osc_hz_ = 0, ois_time_s_ = 0;
    double plant_hz_ = kOisPlantHz, plant_q_ = kOisPlantQ;
    double crosstalk_[5] = {};
    bool ois_trace_on_ = false;
    double ois_traced_s_ = 0;
    std::vector<std::pair<double, double>> ois_trace_;
    uint16_t revision_;
    int af_target_ = 0, drive_scale_ = 0;
    bool have_target_ = false;
    double lagged_um_ = 0;
    uint16_t refused_reg_ = 0xFFFF;
    int refusals_ = 0;
    bool lockup_ = false, dead_ = false, nak_ = false, control_written_ = false;
    // The register transfer in progress.
    bool reading_ = false;
    unsigned sub_bytes_ = 0, data_bytes_ = 0;
    uint32_t pointer_ = 0, word_ = 0;
};

}  // namespace sim
