// The colour block's tone stages the back end runs on the matrixed RGB:
// - the RGB histogram (table 103, 0x24052C, 1024 words read back after the
//   run): four 256-bin histograms of the window's linear values, red,
//   green, blue and BT.709 luma (2126 R + 7152 G + 722 B) / 10000, a
//   value's bin its top eight bits; taken before the curve, as the
//   tone-curve filter's black and white points are linear levels;
// - the gamma stage (bit 0 of 0x2404F0 bypasses it; table 102, 0x2404F4,
//   257 entries of three components, R, G and B): each value v through
//   its component's curve, linear between the entries 256 apart:
//   ((256 - f) x T[i] + f x T[i + 1] + 128) >> 8 with i = v >> 8,
//   f = v & 255. A table never loaded (every entry 0, as the memory
//   powers on) passes the picture, as a bypassed stage does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/isp_table_ports.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

struct IspToneStage {
    static constexpr uint64_t kGammaControl = 0x2404F0, kBankStride = 0x8000;
    static constexpr unsigned kGammaTable = 102, kHistTable = 103, kEntries = 257, kBins = 256;
    bool on = false;
    std::vector<uint16_t> curve;  // kEntries a component, R then G then B
    bool operator==(const IspToneStage&) const = default;

    // The stage as the bank holds it; off without ports.
    static IspToneStage read(const RegisterFile& space, const IspTablePorts* ports, unsigned bank);
    // Every value of the RGB triples through its component's curve.
    void apply(std::vector<uint16_t>& rgb) const;
    // The four histograms, red, green, blue, luma.
    static std::vector<uint32_t> histogram(const std::vector<uint16_t>& rgb);
    // The pixels of `values` RGB values added to the four histograms (or,
    // not `add`, taken out of them again): a picture whose rows change
    // counts again only those rows.
    static void count(const uint16_t* rgb, size_t values, bool add, std::vector<uint32_t>& bins);
    static void write_histogram(IspTablePorts* ports, unsigned bank, const std::vector<uint32_t>& bins);
    // Nothing while off, else "; TC on R ... G ... B ..." with the 3 x 257
    // entries (the end of the run's request line).
    std::string line() const;
};

}  // namespace sim
