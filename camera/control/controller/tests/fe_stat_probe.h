// A statistics interface that keeps what reaches it (the phase-detection
// pixels, the pre-scale, the modes, the input size and the tile set-up),
// answering 0, and a facade bound to it alone.
#pragma once
#include <stdint.h>

#include <cstring>
#include <vector>

#include "camera/control/algo/algo_fe_stat.h"

namespace camtest {

struct FEStatProbe : CFEStat {
    FEStatProbe() : CFEStat("FEStatProbe", nullptr, 40, 1, 0) {}
    int PDPInfoSet(const sPDAFSensor& s) override { return ++pdpSets, lastPdp0 = s.bytes[0], 0; }
    int PreScaleSet(uint32_t fx, uint32_t fy, uint16_t, uint16_t) override { return preScales.push_back({fx, fy}), 0; }
    int ModeSet(uint32_t mode, bool) override { return modes.push_back(mode), 0; }
    int InputSizeConfig(uint32_t w, uint32_t h) override { return inputSizes.push_back({w, h}), 0; }
    int TileSetup(uint16_t x, uint16_t y, const sBTRect* r, bool) override {
        return tiles.push_back({x, y, r ? r->x : 0, r ? r->y : 0, r ? r->width : 0, r ? r->height : 0}), 0;
    }
    // The local histogram's configuration {mode, cell width, cell height},
    // component 10's region and its enables.
    int LocalhistConfigSet(const sCFEStatLocalhistConfig* c, bool) override {
        uint32_t mode = 0;
        uint16_t cell[2] = {};
        std::memcpy(&mode, c->bytes, 4);
        std::memcpy(cell, c->bytes + 4, 4);
        return localHist.push_back({mode, cell[0], cell[1]}), 0;
    }
    int ComponentRegionSet(uint32_t component, const sBTRect* r, bool) override {
        if (component == kLocalHistComponent && r) localHistRegions.push_back({r->x, r->y, r->width, r->height});
        if (component == kRowSumComponent && r) rowSumRegions.push_back({r->x, r->y, r->width, r->height});
        return 0;
    }
    int ComponentEnable(uint32_t component, bool on, bool) override {
        if (component == kLocalHistComponent) localHistEnables.push_back(on);
        enables.push_back(component << 1 | (on ? 1 : 0));
        return 0;
    }
    int AFSumEnableSet(bool on) override { return afSums += on, 0; }
    int OutputStatsConfig(const sCFEStatsOutConfig* c, bool) override {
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

struct ProbedFacade {
    ProbedFacade() { facade.InitHandle(nullptr, nullptr, &probe, 0, 0); }
    FEStatProbe probe;
    CAlgoControlFEStat facade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
};

}  // namespace camtest
