// A statistics interface that keeps what reaches it (the phase-detection
// pixels, the pre-scale, the modes, the input size and the tile set-up),
// answering 0, and a facade bound to it alone.
#pragma once
#include <stdint.h>

#include <cstring>
#include <vector>

#include "camera/control/algo/algo_fe_stat.h"

namespace camtest {

// Each override appends to a vector or bumps a counter, then yields 0 through the comma operator.
// Nothing is ever cleared, so the records hold the whole life of the probe in call order, and the
// unnamed parameters are dropped.
struct FEStatProbe : CFEStat {
    FEStatProbe() : CFEStat("FEStatProbe", nullptr, 40, 1, 0) {}
    // Counts the calls but keeps only the first byte of the latest record, enough to tell which
    // one arrived last.
    int PDPInfoSet(const sPDAFSensor& s) override { return ++pdpSets, lastPdp0 = s.bytes[0], 0; }
    int PreScaleSet(uint32_t fx, uint32_t fy, uint16_t, uint16_t) override { return preScales.push_back({fx, fy}), 0; }
    int ModeSet(uint32_t mode, bool) override { return modes.push_back(mode), 0; }
    int InputSizeConfig(uint32_t w, uint32_t h) override { return inputSizes.push_back({w, h}), 0; }
    // A null rectangle is stored as four zeros, so it looks the same as an all-zero one.
    int TileSetup(uint16_t x, uint16_t y, const sBTRect* r, bool) override {
        return tiles.push_back({x, y, r ? r->x : 0, r ? r->y : 0, r ? r->width : 0, r ? r->height : 0}), 0;
    }
    // The local histogram's configuration {mode, cell width, cell height},
    // component 10's region and its enables.
    int LocalhistConfigSet(const sCFEStatLocalhistConfig* c, bool) override {
        // The mode is read at byte 0 and the cell's width and height at 4 and 6, giving one row of
        // three.
        uint32_t mode = 0;
        uint16_t cell[2] = {};
        std::memcpy(&mode, c->bytes, 4);
        std::memcpy(cell, c->bytes + 4, 4);
        return localHist.push_back({mode, cell[0], cell[1]}), 0;
    }
    // Components 10 and 4 are stored twice, in their own list and in regions. A call with a null
    // rectangle leaves no trace at all.
    int ComponentRegionSet(uint32_t component, const sBTRect* r, bool) override {
        if (component == kLocalHistComponent && r) localHistRegions.push_back({r->x, r->y, r->width, r->height});
        if (component == kRowSumComponent && r) rowSumRegions.push_back({r->x, r->y, r->width, r->height});
        if (r) regions.push_back({component, r->x, r->y, r->width, r->height});
        return 0;
    }
    int ComponentEnable(uint32_t component, bool on, bool) override {
        if (component == kLocalHistComponent) localHistEnables.push_back(on);
        // Packs component and switch into one word: component 10 gives 21 when turned on and 20
        // when turned off.
        enables.push_back(component << 1 | (on ? 1 : 0));
        return 0;
    }
    // Windows by kind: {index, x, y, width, height}, then their switches
    // as {index, on}.
    static std::vector<uint32_t> row(int i, const sBTRect* r) {
        return {static_cast<uint32_t>(i), r ? r->x : 0, r ? r->y : 0, r ? r->width : 0, r ? r->height : 0};
    }
    int AWBWindowSet(int i, const sBTRect* r, bool) override { return awbWindows.push_back(row(i, r)), 0; }
    // There is no index here, so the first column of the row is a filler 0.
    int AFTileSetup(const sBTRect* r, bool) override { return afTiles.push_back(row(0, r)), 0; }
    int AFWindowSet(int i, const sBTRect* r, bool) override { return afWindows.push_back(row(i, r)), 0; }
    int AEWindowSet(int i, const sBTRect* r, bool) override { return aeWindows.push_back(row(i, r)), 0; }
    int AFWindowEnable(int i, bool on, bool) override { return afEnables.push_back({uint32_t(i), on}), 0; }
    int AEWindowEnable(int i, bool on, bool) override { return aeEnables.push_back({uint32_t(i), on}), 0; }
    int CropScaleWindowSet(uint16_t w, uint16_t h, const sBTRect* r, bool) override {
        std::vector<uint32_t> v = row(0, r);
        // The index column is reused for the output size, width in the high half: 640 x 480
        // becomes 0x028001E0. Widening w first keeps a width of 0x8000 or more from shifting into
        // the sign bit of an int.
        v[0] = uint32_t{w} << 16 | h;
        return cropScale.push_back(v), 0;
    }
    // {index, enable, generation, input} of the thumbnail record.
    int ThumbnailConfigSet(const sCFEStatThumbnailConfig* c, bool) override {
        // Index at 0, enable in byte 2, generation at 4 and input at 8; byte 3 is not kept.
        uint16_t i = 0;
        uint32_t g = 0, in = 0;
        std::memcpy(&i, c->bytes, 2), std::memcpy(&g, c->bytes + 4, 4), std::memcpy(&in, c->bytes + 8, 4);
        return thumbnails.push_back({i, c->bytes[2], g, in}), 0;
    }
    int ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool) override { return downsample.push_back({x, y}), 0; }
    // {x, y, width, height, the size record's two heights}.
    int FPNSSizeSet(const sBTRect* r, const sCFEStatFPNSSize* size, bool) override {
        // The index column is dropped again, so a row has six values: the rectangle, then the two
        // heights read from bytes 8 and 10 of the size record.
        std::vector<uint32_t> v = row(0, r);
        uint16_t h[2] = {};
        std::memcpy(h, size->bytes + 8, 4);
        v.erase(v.begin());
        v.push_back(h[0]), v.push_back(h[1]);
        return fpns.push_back(v), 0;
    }
    std::vector<std::vector<uint32_t>> awbWindows, afTiles, afWindows, aeWindows, afEnables, aeEnables, cropScale,
        thumbnails, downsample, fpns, regions;
    // Adds 1 for on and 0 for off, so this counts enabling calls and is not the current state: on,
    // off, on leaves 2.
    int AFSumEnableSet(bool on) override { return afSums += on, 0; }
    int OutputStatsConfig(const sCFEStatsOutConfig* c, bool) override {
        // Copies the whole record, so a test can still compare it after the caller's own is gone.
        return outConfigs.emplace_back(c->bytes, c->bytes + sizeof c->bytes), 0;
    }
    std::vector<std::vector<uint8_t>> outConfigs;
    static constexpr uint32_t kLocalHistComponent = 10, kRowSumComponent = 4;
    std::vector<std::vector<uint32_t>> localHist, localHistRegions, rowSumRegions;
    std::vector<bool> localHistEnables;
    std::vector<uint32_t> enables;  // component << 1 | on, every one
    uint32_t afSums = 0;
    uint32_t pdpSets = 0;
    uint8_t lastPdp0 = 0;
    std::vector<std::vector<uint32_t>> preScales;
    std::vector<uint32_t> modes;
    std::vector<std::vector<uint32_t>> inputSizes, tiles;
};

// The probe is declared before the facade, so it is built first and destroyed last, and is alive
// for as long as the facade is.
struct ProbedFacade {
    // Runs once both members exist. The probe is the only interface passed in; the two pointers
    // before it are null.
    ProbedFacade() { facade.InitHandle(nullptr, nullptr, &probe, 0, 0); }
    FEStatProbe probe;
    CAlgoControlFEStat facade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
};

}  // namespace camtest
