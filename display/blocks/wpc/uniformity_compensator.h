// UniformityCompensator: the panel's two-dimensional uniformity grid, three
// planes of per-cell channel gains in 4.28 with the axis arrays and range
// the hardware interpolates them with. The calibration loader fills it; the
// white-point block programs it (or reads back what the boot loader left)
// and drops its loaded flag when the grid does not fit the hardware.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

class UPIOSvcProxy;

struct UniformityCompensator : HeapObject {
    static constexpr uint32_t kLoaded = 1u << 0, kEnabled = 1u << 1, kReadBack = 1u << 2;
    static constexpr uint32_t kMaxGrid = 64, kAxisWords = 63, kAxes = 4, kPlanes = 3;
    static constexpr uint32_t kPlaneWords = kMaxGrid * kMaxGrid;  // row stride 64 words
    // The axes: x and y node positions, then their reciprocals.
    static constexpr uint32_t kAxisX = 0, kAxisY = 1, kReciprocalX = 2, kReciprocalY = 3;

    // What the compensator asks of the block it feeds: its two value
    // formats (fraction bits in bits 16-21) and a reprogramming.
    class Client {
    public:
        virtual uint32_t uniformity_value() const = 0;
        virtual uint32_t uniformity_format() const = 0;
        virtual bool apply_uniformity() = 0;

    protected:
        ~Client() = default;
    };

    // A configuration to take: the grid is `gridSize` x `gridSize` words a
    // plane, plane after plane, row after row.
    struct Config {
        uint8_t enable, secondDerivative;
        uint32_t p, q, gridSize;
        const uint32_t* grid;
        const uint32_t* x;
        const uint32_t* y;
        uint32_t width, height;
    };

    uint32_t flags = 0;
    uint32_t gridSize = 0;
    uint32_t rangeLow = 0, rangeHigh = 0;
    uint32_t axes[kAxes][kAxisWords] = {};
    uint32_t secondReciprocals[2][kAxisWords - 1] = {};  // x, then y
    int32_t planes[kPlanes][kPlaneWords] = {};
    Client* client = nullptr;

    bool loaded() const { return flags & kLoaded; }
    bool enabled() const { return flags & kEnabled; }

    // The panel's calibration "twod-uc-compensation" (the display
    // service's own property) for a panel of width x height, checked
    // against the panel's serial, converted and taken; false (logged) and
    // nothing changed when anything is missing or does not match.
    bool reload_2duc_calib(UPIOSvcProxy* proxy, uint32_t width, uint32_t height);
    // Takes a configuration and has the client program it: its result.
    bool set(const Config& config);

private:
    void fit_axis(uint32_t* positions, uint32_t size, uint32_t panel);
    void reciprocals(const uint32_t* positions, uint32_t* out, uint32_t* second, uint32_t f1, uint32_t f2);
};

}  // namespace GLB
