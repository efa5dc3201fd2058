/*
 * Builds and tears down a channel's block drivers, passes component commands on to them, and gives
 * the channel's kept state its non-zero start values. CreateDrivers fills one handle structure
 * that the other functions work from; it can be called again, as existing drivers are kept apart
 * from face detection. The component functions skip null handles, and DestroyDrivers leaves the
 * structure empty for a later creation.
 */
#include "camera/frame/blocksetup/block_state.h"

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/buffers/buffer_pool.h"
#include "camera/frame/lsc/lens_shading.h"
#include "framework/sharedmem/shared_memory.h"

namespace ridez {
namespace {

// A non-null handle counts as already made, so the structure must be zeroed before its first use.
template <typename T>
void Make(T*& handle, CObject* parent, const char* suffix, uint64_t channel, CIspHWRegConfigRidez* config) {
    if (handle) return;
    char name[64];
    parent->NameAppend(name, suffix, static_cast<int>(channel));
    handle = new T(name, parent, config);
}

}  // namespace

void CreateDrivers(sDrivers& d, CObject* parent, uint64_t channel, CIspHWRegConfigRidez* config, bool fdRevision14,
                   uint8_t* const headers[2]) {
    char name[64];
    Make(d.rawProc, parent, "RawProcDrv", channel, config);
    Make(d.rastProc, parent, "RastProcDrv", channel, config);
    Make(d.tileProc, parent, "TileProcDrv", channel, config);
    Make(d.msProc, parent, "MsProcDrv", channel, config);
    Make(d.clrProc, parent, "ClrProcDrv", channel, config);
    Make(d.besProc, parent, "BESProcDrv", channel, config);
    Make(d.fuseProc, parent, "FuseProcDrv", channel, config);
    // These handles are fetched again on each call and belong to rawProc, which is why
    // DestroyDrivers does not delete them.
    for (uint32_t s = 0; s < 2; ++s) d.blc[s] = d.rawProc->BLCGet(s), d.rawScale[s] = d.rawProc->RawScaleGet(s);
    d.lsc = d.rawProc->LSCGet();
    d.wbg = d.rawProc->WBGGet();
    // The two statistics units share one name and are told apart by their register base.
    const uint32_t base[2] = {CISPFEStatsDrvRidez::kUnit0, CISPFEStatsDrvRidez::kUnit1};
    for (uint32_t u = 0; u < 2; ++u) {
        if (!d.feStats[u]) {
            parent->NameAppend(name, "FEStatsProcDrv", static_cast<int>(channel));
            d.feStats[u] = new CISPFEStatsDrvRidez(name, parent, config, base[u]);
        }
        d.statsBlc[u] = d.feStats[u]->GetBLCDrv();
        d.statsIblc[u] = d.feStats[u]->GetIBLCDrv();
        d.statsAfIblc[u] = d.feStats[u]->GetAFIBLCDrv();
        d.statsLsc[u] = d.feStats[u]->GetLSCDrv();
        d.statsPdp[u] = d.feStats[u]->GetPDPDrv();
        // Overwritten on each call, so a repeat call without headers drops the ones given earlier.
        d.statsHeader[u] = headers ? headers[u] : nullptr;
    }
    // Made before the former one goes, so the handle always changes.
    parent->NameAppend(name, "FDDrv", static_cast<int>(channel));
    CISPAHFDDrv* fd = fdRevision14 ? new CISPAHFD1p4Drv(name, parent, nullptr) : new CISPAHFDDrv(name, parent, nullptr);
    delete d.fd;
    d.fd = fd;
    Make(d.visStats, parent, "VisStatsDrv", channel, config);
    if (!d.lensShading) d.lensShading = new lsc::CLensShadingZoro(channel);
}

// Releases in dependency order: the static defect tables before their pool, and the pool before
// the shared memory recorded beside it. The drivers then go in reverse order of creation.
void DestroyDrivers(sDrivers& d) {
    d.statsHeader[0] = d.statsHeader[1] = nullptr;
    // Shared memory can be returned only while its manager still exists.
    if (d.lscTable && CSharedMemory::instance) CSharedMemory::instance->Free(d.lscTable);
    StaticDpcRelease(d.staticDpc);
    delete d.staticDpcPool;
    PdpRecordsDelete(d.pdp);
    if (d.staticDpcMemory && CSharedMemory::instance) CSharedMemory::instance->Free(d.staticDpcMemory);
    delete d.lensShading;
    delete d.visStats;
    delete d.fd;
    delete d.feStats[1];
    delete d.feStats[0];
    delete d.fuseProc;
    delete d.besProc;
    delete d.clrProc;
    delete d.msProc;
    delete d.tileProc;
    delete d.rastProc;
    delete d.rawProc;
    // Clears the borrowed sub-driver handles too, which would otherwise dangle, and lets
    // CreateDrivers make everything anew.
    d = {};
}

namespace {
// The colour components: id, register, bit, and whether the bit is an enable
// (else a bypass, written as the inverse).
struct sColourBit {
    uint8_t id;
    uint32_t reg;
    uint8_t bit;
    bool enable;
};
// Ids 37 and 44 share register 0x250538 at bits 0 and 18, so a command must change its own bit and
// not the whole word. Ids 40 and 43 have no row and are ignored.
constexpr sColourBit kColourBits[] = {
    {26, 0x240040, 0, false}, {27, 0x2400BC, 0, false}, {28, 0x2400CC, 0, false}, {29, 0x240148, 0, false},
    {30, 0x240364, 0, false}, {31, 0x2403C8, 0, false}, {32, 0x240444, 0, false}, {33, 0x240500, 0, false},
    {34, 0x24048C, 0, false}, {35, 0x2404F0, 0, false}, {36, 0x240604, 0, false}, {37, 0x250538, 0, false},
    {38, 0x250564, 0, false}, {39, 0x250594, 0, false}, {41, 0x240310, 0, true},  {42, 0x24032C, 0, true},
    {44, 0x250538, 18, true},
};
}  // namespace

// Enabling id 26 writes 0 to its bypass bit, while enabling id 41 writes 1 to its enable bit. The
// ids handled after the loop are not in the table, so a command takes one path or the other, and
// an unknown id does nothing.
void ApplyComponent(const sDrivers& d, const sComponentState& s, uint32_t id, bool enable) {
    for (const sColourBit& b : kColourBits)
        if (b.id == id && d.clrProc) d.clrProc->SetBit(b.reg, b.bit, b.enable ? enable : !enable);
    if (id == 4) {
        for (uint32_t k = 0; k < (s.dualRawScaler ? 2u : 1u); ++k)
            if (d.blc[k]) d.blc[k]->Enable(enable);
    } else if (id == 11 && d.lsc) {
        d.lsc->Enable(enable);
    } else if (id == 12 && d.wbg) {
        d.wbg->Enable(enable);
    }
}

void ApplyComponentRegion(const sDrivers& d, const sComponentState& s, uint32_t id) {
    // Generic because the drivers passed in have different types that share RegionSet. The region
    // table is indexed only for the ids tested below, with k choosing the raw scaler's own
    // corners.
    auto set = [&](auto* drv, uint32_t k) {
        const sCorners& c = s.region[id][k];
        if (drv)
            drv->RegionSet(static_cast<uint16_t>(c.x0), static_cast<uint16_t>(c.y0), static_cast<uint16_t>(c.x1),
                           static_cast<uint16_t>(c.y1));
    };
    if (id == 4) {
        for (uint32_t k = 0; k < (s.dualRawScaler ? 2u : 1u); ++k) set(d.blc[k], k);
    } else if (id == 11) {
        set(d.lsc, 0);
    } else if (id == 12) {
        set(d.wbg, 0);
    }
}

// Sets just these fields and leaves the others as they are. A gain left at 0 would not mean unity:
// 128, 256 and 4096 each stand for 1.0 in their own scale.
void BlockStateInit(sBlockState& b) {
    constexpr uint8_t kUnitStrength = 128;
    b.yshStrength = b.lceStrength = kUnitStrength;
    b.goc1GainQ8 = 256;
    b.gocOutputGain = 4096;
    b.rsmToneCurve = 2;
    b.visionSize[0] = 640, b.visionSize[1] = 480, b.visionSize[2] = 360;
}

}  // namespace ridez
