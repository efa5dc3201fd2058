// Zura's patch records (ahead of the kernel's in the patch section) and
// their copies: the features are decided once, at the platform start.
#include "kernel/startup/patchbay.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"

#define ZURA_PATCH(seq, name, tag, value)                                                                   \
    __attribute__((section("_ziv_patchbay.0." #seq), used, aligned(1))) volatile ziv_patch_record<uint32_t> \
        _zura_patch_##name = {ziv_tag(tag), sizeof(uint32_t), value}

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

extern "C" {
ZURA_PATCH(00, DART, "DART", 1);
ZURA_PATCH(01, DOCK, "DOCK", 0);
ZURA_PATCH(02, PWRG, "PWRG", 1);
ZURA_PATCH(03, NRGD, "NRGD", 1);
ZURA_PATCH(04, PMON, "PMON", 1);
ZURA_PATCH(05, PMUT, "PMUT", 0);
ZURA_PATCH(06, SMPL, "SMPL", 0);
ZURA_PATCH(07, TCAP, "TCAP", 1000);
ZURA_PATCH(08, TGPH, "TGPH", 0);
ZURA_PATCH(09, BDID, "BDID", 0);
ZURA_PATCH(10, PBAT, "PBAT", 1);
ZURA_PATCH(11, FSTD, "FSTD", 1);
ZURA_PATCH(12, SCHT, "SCHT", 1);
ZURA_PATCH(13, ANRG, "ANRG", 0);
ZURA_PATCH(14, PNRB, "PNRB", 0);
ZURA_PATCH(15, SMSK, "SMSK", kAllOnes);
ZURA_PATCH(16, CMSK, "CMSK", kAllOnes);
ZURA_PATCH(17, DENP, "DENP", 0);
}  // extern "C"

zura_patch_values zura_patch;

namespace {

uint32_t flag_if(uint32_t value, bool present) { return present ? value : 0; }

void clear_missing(zura_patch_values& p, const pm_config_t& c) {
    if (p.dock > 4 || !c.aux_out[0]) p.dock = 0;
    if (p.tgph != 3 && p.tgph != 4) p.tgph = 0;
    p.nrgd = flag_if(p.nrgd, c.dram);
    p.pmon = flag_if(p.pmon, c.pmon);
    p.pmut = flag_if(p.pmut, c.telemetry);
    p.smpl = flag_if(p.smpl, c.sampler);
    p.pbat = flag_if(p.pbat, c.battery && c.telemetry);
    p.fstd = flag_if(p.fstd, c.fast_die);
    p.scht = flag_if(p.scht, c.sochot);
    if (p.smpl) p.dart = 0;
}

}  // namespace

void zura_patch_copy() {
    zura_patch_values p;
    p.dart = ziv_patch_read(_zura_patch_DART);
    p.dock = ziv_patch_read(_zura_patch_DOCK);
    p.pwrg = ziv_patch_read(_zura_patch_PWRG);
    p.nrgd = ziv_patch_read(_zura_patch_NRGD);
    p.pmon = ziv_patch_read(_zura_patch_PMON);
    p.pmut = ziv_patch_read(_zura_patch_PMUT);
    p.smpl = ziv_patch_read(_zura_patch_SMPL);
    p.tcap = ziv_patch_read(_zura_patch_TCAP);
    p.tgph = ziv_patch_read(_zura_patch_TGPH);
    p.bdid = ziv_patch_read(_zura_patch_BDID);
    p.pbat = ziv_patch_read(_zura_patch_PBAT);
    p.fstd = ziv_patch_read(_zura_patch_FSTD);
    p.scht = ziv_patch_read(_zura_patch_SCHT);
    p.anrg = ziv_patch_read(_zura_patch_ANRG);
    p.pnrb = ziv_patch_read(_zura_patch_PNRB);
    p.smsk = ziv_patch_read(_zura_patch_SMSK);
    p.cmsk = ziv_patch_read(_zura_patch_CMSK);
    p.denp = ziv_patch_read(_zura_patch_DENP);
    p.socr = ziv_patch_read(_ziv_patch_ZIV_soc_revision);
    clear_missing(p, pm_config);
    zura_patch = p;
}

uint32_t zura_reread_denp() {
    zura_patch.denp = ziv_patch_read(_zura_patch_DENP);
    return zura_patch.denp;
}
