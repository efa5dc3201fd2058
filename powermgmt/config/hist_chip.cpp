// The chip's static histograms (see hist_chip.h for the group plan).
#include "powermgmt/config/hist_chip.h"

namespace {

constexpr const char* kPct = "%";
constexpr const char* kGbs = "GB/s";
constexpr const char* kMhz = "MHz";
constexpr const char* kUs = "us";

constexpr uint32_t share(uint32_t g) { return pm_hist_desc_make(g, 10, 10); }
constexpr uint32_t gbs(uint32_t g, uint32_t buckets) { return pm_hist_desc_make(g, buckets, 1); }
constexpr uint32_t mhz200(uint32_t g, uint32_t buckets) { return pm_hist_desc_make(g, buckets, 2, 2); }

}  // namespace

pm_hist pm_hist_ecpu_mc{"ECPU MC", kPct, share(1)};
pm_hist pm_hist_pcpu_mc{"PCPU MC", kPct, share(2)};
pm_hist pm_hist_gpu_mc{"GPU MC", kPct, share(3)};
pm_hist pm_hist_isp_mc{"ISP MC", kPct, share(4)};
pm_hist pm_hist_disp_mc{"DISP MC", kPct, share(5)};
pm_hist pm_hist_venc_mc{"VENC MC", kPct, share(6)};
pm_hist pm_hist_vdec_mc{"VDEC MC", kPct, share(7)};
pm_hist pm_hist_msr_mc{"MSR MC", kPct, share(8)};
pm_hist pm_hist_vekt_mc{"VEKT MC", kPct, share(9)};

pm_hist pm_hist_ecpu_rd{"ECPU RD", kGbs, gbs(10, 20)};
pm_hist pm_hist_ecpu_wr{"ECPU WR", kGbs, gbs(11, 20)};
pm_hist pm_hist_ecpu_dcs{"ECPU DCS", kGbs, gbs(12, 30)};
pm_hist pm_hist_pcpu_rd{"PCPU RD", kGbs, gbs(13, 20)};
pm_hist pm_hist_pcpu_wr{"PCPU WR", kGbs, gbs(14, 20)};
pm_hist pm_hist_pcpu_dcs{"PCPU DCS", kGbs, gbs(15, 30)};
pm_hist pm_hist_gpu_rd{"GPU RD", kGbs, gbs(16, 25)};
pm_hist pm_hist_gpu_wr{"GPU WR", kGbs, gbs(17, 25)};
pm_hist pm_hist_gpu_dcs{"GPU DCS", kGbs, gbs(18, 20)};
pm_hist pm_hist_vekt_rd{"VEKT RD", kGbs, gbs(19, 30)};
pm_hist pm_hist_vekt_wr{"VEKT WR", kGbs, gbs(20, 30)};
pm_hist pm_hist_vekt_dcs{"VEKT DCS", kGbs, gbs(21, 20)};
pm_hist pm_hist_nro_rd{"NRO RD", kGbs, gbs(22, 10)};
pm_hist pm_hist_nro_wr{"NRO WR", kGbs, gbs(23, 10)};
pm_hist pm_hist_kvt0_rd{"KVT0 RD", kGbs, gbs(25, 10)};
pm_hist pm_hist_kvt0_wr{"KVT0 WR", kGbs, gbs(26, 10)};
pm_hist pm_hist_kvt1_rd{"KVT1 RD", kGbs, gbs(28, 10)};
pm_hist pm_hist_kvt1_wr{"KVT1 WR", kGbs, gbs(29, 10)};
pm_hist pm_hist_msr_rd{"MSR RD", kGbs, gbs(31, 10)};
pm_hist pm_hist_msr_wr{"MSR WR", kGbs, gbs(32, 10)};
pm_hist pm_hist_msr_dcs{"MSR DCS", kGbs, gbs(33, 10)};
pm_hist pm_hist_jpeg_rd{"JPEG RD", kGbs, gbs(34, 10)};
pm_hist pm_hist_jpeg_wr{"JPEG WR", kGbs, gbs(35, 10)};
pm_hist pm_hist_vdec_rd{"VDEC RD", kGbs, gbs(37, 10)};
pm_hist pm_hist_vdec_wr{"VDEC WR", kGbs, gbs(38, 10)};
pm_hist pm_hist_vdec_dcs{"VDEC DCS", kGbs, gbs(39, 10)};
pm_hist pm_hist_venc_rd{"VENC RD", kGbs, gbs(40, 10)};
pm_hist pm_hist_venc_wr{"VENC WR", kGbs, gbs(41, 10)};
pm_hist pm_hist_venc_dcs{"VENC DCS", kGbs, gbs(42, 10)};
pm_hist pm_hist_disp_rd{"DISP RD", kGbs, gbs(43, 10)};
pm_hist pm_hist_disp_wr{"DISP WR", kGbs, gbs(44, 10)};
pm_hist pm_hist_disp_dcs{"DISP DCS", kGbs, gbs(45, 10)};
pm_hist pm_hist_dispx_rd{"DISPX RD", kGbs, gbs(46, 10)};
pm_hist pm_hist_dispx_wr{"DISPX WR", kGbs, gbs(47, 10)};
pm_hist pm_hist_isp_rd{"ISP RD", kGbs, gbs(49, 10)};
pm_hist pm_hist_isp_wr{"ISP WR", kGbs, gbs(50, 10)};
pm_hist pm_hist_isp_dcs{"ISP DCS", kGbs, gbs(51, 10)};
// Sampled in MiB/s: shifted right by 10 into GiB/s buckets.
pm_hist pm_hist_dcs_rd{"DCS RD", kGbs, pm_hist_desc_make(52, 30, 1, 0, 10)};
pm_hist pm_hist_dcs_wr{"DCS WR", kGbs, pm_hist_desc_make(53, 30, 1, 0, 10)};

pm_hist pm_hist_isp_mhz{"ISP", kMhz, pm_hist_desc_make(55, 24, 10, 0, 30, 1, true)};
pm_hist pm_hist_delay{"DELAY", kUs, pm_hist_desc_make(56, 40, 25, 1)};
pm_hist pm_hist_eacc{"EACC", kPct, pm_hist_desc_make(57, 20, 5)};
pm_hist pm_hist_pacc{"PACC", kPct, pm_hist_desc_make(58, 20, 5)};
pm_hist pm_hist_sampler{"SAMPLER", kUs, pm_hist_desc_make(59, 10, 10)};
pm_hist pm_hist_ecpu_l1c_mhz{"ECPU L1C", kMhz, mhz200(60, 20)};
pm_hist pm_hist_pcpu_l1c_mhz{"PCPU L1C", kMhz, mhz200(61, 20)};
pm_hist pm_hist_ecpu_l1c_pct{"ECPU L1C", kPct, share(62)};
pm_hist pm_hist_pcpu_l1c_pct{"PCPU L1C", kPct, share(63)};
pm_hist pm_hist_vekt_rd_pct{"VEKT RD", kPct, share(64)};
pm_hist pm_hist_vekt_wr_pct{"VEKT WR", kPct, share(65)};
pm_hist pm_hist_vekt_rd_mhz{"VEKT RD", kMhz, mhz200(66, 25)};
pm_hist pm_hist_vekt_wr_mhz{"VEKT WR", kMhz, mhz200(67, 25)};

pm_hist* const pm_hist_chip_table[] = {
    &pm_hist_ecpu_mc,      &pm_hist_pcpu_mc,      &pm_hist_gpu_mc,      &pm_hist_isp_mc,       &pm_hist_disp_mc,
    &pm_hist_venc_mc,      &pm_hist_vdec_mc,      &pm_hist_msr_mc,      &pm_hist_vekt_mc,      &pm_hist_ecpu_rd,
    &pm_hist_ecpu_wr,      &pm_hist_ecpu_dcs,     &pm_hist_pcpu_rd,     &pm_hist_pcpu_wr,      &pm_hist_pcpu_dcs,
    &pm_hist_gpu_rd,       &pm_hist_gpu_wr,       &pm_hist_gpu_dcs,     &pm_hist_vekt_rd,      &pm_hist_vekt_wr,
    &pm_hist_vekt_dcs,     &pm_hist_nro_rd,       &pm_hist_nro_wr,      &pm_hist_kvt0_rd,      &pm_hist_kvt0_wr,
    &pm_hist_kvt1_rd,      &pm_hist_kvt1_wr,      &pm_hist_msr_rd,      &pm_hist_msr_wr,       &pm_hist_msr_dcs,
    &pm_hist_jpeg_rd,      &pm_hist_jpeg_wr,      &pm_hist_vdec_rd,     &pm_hist_vdec_wr,      &pm_hist_vdec_dcs,
    &pm_hist_venc_rd,      &pm_hist_venc_wr,      &pm_hist_venc_dcs,    &pm_hist_disp_rd,      &pm_hist_disp_wr,
    &pm_hist_disp_dcs,     &pm_hist_dispx_rd,     &pm_hist_dispx_wr,    &pm_hist_isp_rd,       &pm_hist_isp_wr,
    &pm_hist_isp_dcs,      &pm_hist_dcs_rd,       &pm_hist_dcs_wr,      &pm_hist_isp_mhz,      &pm_hist_delay,
    &pm_hist_eacc,         &pm_hist_pacc,         &pm_hist_sampler,     &pm_hist_ecpu_l1c_mhz, &pm_hist_pcpu_l1c_mhz,
    &pm_hist_ecpu_l1c_pct, &pm_hist_pcpu_l1c_pct, &pm_hist_vekt_rd_pct, &pm_hist_vekt_wr_pct,  &pm_hist_vekt_rd_mhz,
    &pm_hist_vekt_wr_mhz,
};
const uint32_t pm_hist_chip_count = sizeof(pm_hist_chip_table) / sizeof(pm_hist_chip_table[0]);
