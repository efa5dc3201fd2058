/*
 * Packs readings into register words and, in the alarm blocks, derives pending bits and a line
 * level from them. A new reading, threshold, enable or acknowledgement ends in evaluate, so the
 * line is up to date when the call returns. Pending and enable bits share one layout, two bits per
 * sensor, which lets one mask the other.
 */
#include "sim/devices/zura/thermal_sensors.h"

#include "sim/devices/zura/thermal_map.h"

namespace sim {

namespace tc = thermal_chip;

namespace {

uint32_t encode(int32_t sixty_fourths, bool valid) {
    // The mask keeps 15 bits of two's complement: -64, which is -1 degree, becomes 0x7FC0, or
    // 0x17FC0 with the valid bit.
    return (uint32_t(sixty_fourths) & tc::kReadingMask) | (valid ? tc::kReadingValid : 0);
}

}  // namespace

void ThermalSensorBlock::attach(Bus& bus, uint64_t base) { bus.map(base, tc::kBlockWindow, this); }

// Indexes wrap at 8. Index 0 can be stored, but a read at offset 0 returns the id word.
void ThermalSensorBlock::set_reading(unsigned index, int32_t v, bool valid) { sensors_[index & 7] = encode(v, valid); }

void ThermalSensorBlock::set_voltage(unsigned source, uint32_t v) { voltages_[source % tc::kVoltageSources] = v; }

uint64_t ThermalSensorBlock::read(uint64_t offset, unsigned) {
    if (offset >= tc::kVoltageRegister && offset < tc::kVoltageRegister + 4 * tc::kVoltageSources)
        return voltages_[(offset - tc::kVoltageRegister) / 4];
    if (offset < 4 * tc::kSensorIndexes) return offset == 0 ? 0x54454D50 : sensors_[offset / 4];
    return 0;
}

void ThermalAlarmBlock::attach(Bus& bus, uint64_t base) { bus.map(base, tc::kBlockWindow, this); }

void ThermalAlarmBlock::set_reading(unsigned sensor, int32_t v, bool valid) {
    // at() throws for a sensor the block does not have.
    sensors_.at(sensor).reading = encode(v, valid);
    evaluate();
}

uint32_t ThermalAlarmBlock::enabled() const {
    uint32_t bits = 0;
    // Sensor 1 with both levels enabled gives bits 2 and 3, 0xC.
    for (size_t s = 0; s < sensors_.size(); ++s) bits |= sensors_[s].enables << (2 * s);
    return bits;
}

// Pending bits latch on a crossing while enabled; the line follows the
// pending bits of enabled levels.
void ThermalAlarmBlock::evaluate() {
    for (size_t s = 0; s < sensors_.size(); ++s) {
        const Sensor& x = sensors_[s];
        // An invalid reading raises nothing new, but bits already pending stay.
        if (!(x.reading & tc::kReadingValid)) continue;
        // Moves bit 14 to the sign position, which drops the valid bit, and back: 0x17FC0 gives
        // -64, then -1 degree. The division cuts off the fraction, so 6079 (94.98 degrees) is 94
        // and does not reach a threshold of 95.
        int32_t degrees = (int32_t(x.reading << 17) >> 17) / 64;
        for (unsigned level = 0; level < 2; ++level)
            if ((x.enables & (1u << level)) && degrees >= int32_t(x.threshold[level]))
                pending_ |= 1u << (2 * s + level);
    }
    // Disabling a level takes its part off the line but keeps the pending bit, so enabling it
    // again raises the line without a new crossing.
    bool up = (pending_ & enabled()) != 0;
    if (up != level_) {
        level_ = up;
        if (line_) line_(up);
    }
}

uint64_t ThermalAlarmBlock::read(uint64_t offset, unsigned) {
    if (offset == tc::kAlarmPending) return pending_;
    // Offset 0x4C is sensor 1 and register 0xC / 4 = 3, its second threshold.
    uint64_t s = offset / tc::kAlarmSensorStride, reg = offset % tc::kAlarmSensorStride / 4;
    if (s >= sensors_.size() || reg >= tc::kAlarmSelectors) return 0;
    const Sensor& x = sensors_[s];
    switch (reg) {
        case tc::kSelId: return 0x414C0000 | s;
        case tc::kSelReading: return x.reading;
        case tc::kSelThreshold0: return x.threshold[0];
        case tc::kSelThreshold1: return x.threshold[1];
        // The enable and disable registers both read as the enabled levels.
        default: return uint64_t(x.enables) << tc::kAlarmEnableShift;
    }
}

void ThermalAlarmBlock::write(uint64_t offset, unsigned, uint64_t value) {
    if (offset == tc::kAlarmAck) {
        // If the reading still reaches an enabled threshold, the evaluate below sets the bit again
        // at once and the line does not drop.
        pending_ &= ~uint32_t(value);
    } else {
        uint64_t s = offset / tc::kAlarmSensorStride, reg = offset % tc::kAlarmSensorStride / 4;
        if (s >= sensors_.size()) return;
        Sensor& x = sensors_[s];
        uint32_t levels = uint32_t(value >> tc::kAlarmEnableShift) & 3;
        if (reg == tc::kSelThreshold0 || reg == tc::kSelThreshold1)
            x.threshold[reg - tc::kSelThreshold0] = uint32_t(value);
        if (reg == tc::kSelEnable) x.enables |= levels;
        if (reg == tc::kSelDisable) x.enables &= ~levels;
    }
    evaluate();
}

}  // namespace sim
