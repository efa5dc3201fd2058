/*
 * Turns pressure samples into altitude and closes one elevation record per step record. Each
 * sample goes through the filter and adds to the noise range and the pressure mean. A step record
 * then takes the filter's last output, books the altitude change as ascent or descent, and hands
 * the net altitude to the history before the floors and the gain, because both read it from there.
 */
#include "alwayson/motion/elevation/elevation_core.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/little_endian.h"

void MtqElevationCore::restartFilter() {
    filter.reset();
    noiseRange = -1;
}

bool MtqElevationCore::pressureSample(float p, float celsius, uint64_t t, MtqPressureOutput* out) {
    // Tenths of a degree: 21.5 becomes 215. The clamp keeps the cast in range and leaves 32767
    // free as the value for no reading.
    temperature = int16_t(fmaxf(fminf(celsius * 10.0f, 32766.0f), -32768.0f));
    // Read before sample() can replace it, to measure the gap between outputs.
    const uint64_t before = filter.previous.time;
    const bool fresh = filter.sample(p, t, out);
    noiseRange = fmaxf(noiseRange, filter.range);
    if (!fresh) return false;
    // After a gap of 0.5 s or more the floor windows start empty, and this altitude is not added.
    if (out->time > before + 499'999) floors.clearWindows();
    else floors.addAltitude(mtq_barometric_altitude(out->pressure));
    pressureSum += out->pressure;
    ++pressureCount;
    return true;
}

void MtqElevationCore::stepRecord(const uint8_t* r, uint8_t out[kMtqElevationRecordBytes]) {
    const uint64_t ts = mtq::read_le<uint64_t>(r + 48);
    const MtqPressureOutput& last = filter.previous;
    const bool output = last.pressure > -1;
    if (output) {
        const float h = mtq_barometric_altitude(last.pressure);
        // The first altitude only sets the reference; counting it would book the height above zero
        // as a climb.
        if (hasPrevious) {
            const float d = h - previousAltitude;
            if (d >= 0) ascended += d;
            else descended -= d;
        }
        previousAltitude = h;
        hasPrevious = 1;
        const float net = (ascended * 100 - descended * 100) / 100;
        const MtqStepEntry entry = {mtq::read_le<uint32_t>(r), ts, mtq::read_le<uint64_t>(r + 24),
                                    mtq::read_le<uint64_t>(r + 40), mtq::read_le<uint32_t>(r + 16)};
        history.push(entry, net, last.time);
        if (motionCountdown && --motionCountdown == 0) recentMotion = 0;
        if (mode != 0 && mode != 15 && mode != 17 && mode != 24) floors.flags |= kMtqElevationOtherMode;
        if (recentMotion) floors.flags |= kMtqElevationRecentMotion;
        floors.queue.push(ts);
        floors.pass(history);
        gain.update(history, ts);
    }
    memset(out, 0, kMtqElevationRecordBytes);
    if (output) {
        const auto wholeFloors = [](float best) { return uint32_t(floorf(best / kMtqFloorMetres)); };
        mtq::put_le<uint32_t>(out, floors.floorsUp + wholeFloors(floors.bestUp));
        mtq::put_le<uint32_t>(out + 4, floors.floorsDown + wholeFloors(floors.bestDown));
        mtq::put_le<uint32_t>(out + 8, uint32_t(ascended * 100));
        mtq::put_le<uint32_t>(out + 12, uint32_t(descended * 100));
    }
    mtq::put_le<float>(out + 16, noiseRange);
    out[20] = uint8_t(floors.direction);
    mtq::put_le<uint16_t>(out + 22, floors.flags);
    mtq::put_le<int16_t>(out + 24, temperature);
    mtq::put_le<float>(out + 28, pressureCount ? pressureSum / float(pressureCount) : 0.0f);
    noiseRange = -1;
    pressureSum = 0;
    pressureCount = 0;
    floors.flags = 0;
}
