// The chip's static histograms: channel, unit, buckets and group number of
// every histogram the parts register (agents' bandwidth, memory-controller
// share, latency ...). An agent's read, write and DCS bandwidth histograms
// take consecutive group numbers; a slot stays free where an agent has no
// DCS histogram.
#pragma once
#include <stdint.h>

#include "powermgmt/hist/hist.h"

// Descriptor word: bit 0 residency; 1-6 bucket count (bit 7: x10); 8-13
// width, 14-15 its multiplier index; 16 offset present; 17-22 offset (a
// right shift when bit 16 is clear), 23-24 its multiplier index; 25-31 group.
constexpr uint32_t pm_hist_desc_make(uint32_t group, uint32_t buckets, uint32_t width, uint32_t width_mul = 0,
                                     uint32_t offset = 0, uint32_t offset_mul = 0, bool has_offset = false,
                                     bool residency = true, bool buckets_x10 = false) {
    return (residency ? 1u : 0u) | ((buckets & 0x3F) << 1) | (buckets_x10 ? 0x80u : 0u) | ((width & 0x3F) << 8) |
           ((width_mul & 3) << 14) | (has_offset ? 0x10000u : 0u) | ((offset & 0x3F) << 17) | ((offset_mul & 3) << 23) |
           ((group & 0x7F) << 25);
}
constexpr uint32_t pm_hist_group(uint32_t desc) { return desc >> 25; }

// Groups the configuration provides for (the limit pm_config carries).
constexpr uint32_t kPmHistGroupLimit = 128;

// Memory-controller share, % (10 x 10).
extern pm_hist pm_hist_ecpu_mc, pm_hist_pcpu_mc, pm_hist_gpu_mc, pm_hist_isp_mc, pm_hist_disp_mc, pm_hist_venc_mc,
    pm_hist_vdec_mc, pm_hist_msr_mc, pm_hist_vekt_mc;
// Agents' bandwidth, GB/s, read/write/DCS consecutive.
extern pm_hist pm_hist_ecpu_rd, pm_hist_ecpu_wr, pm_hist_ecpu_dcs;
extern pm_hist pm_hist_pcpu_rd, pm_hist_pcpu_wr, pm_hist_pcpu_dcs;
extern pm_hist pm_hist_gpu_rd, pm_hist_gpu_wr, pm_hist_gpu_dcs;
extern pm_hist pm_hist_vekt_rd, pm_hist_vekt_wr, pm_hist_vekt_dcs;
extern pm_hist pm_hist_nro_rd, pm_hist_nro_wr;
extern pm_hist pm_hist_kvt0_rd, pm_hist_kvt0_wr;
extern pm_hist pm_hist_kvt1_rd, pm_hist_kvt1_wr;
extern pm_hist pm_hist_msr_rd, pm_hist_msr_wr, pm_hist_msr_dcs;
extern pm_hist pm_hist_jpeg_rd, pm_hist_jpeg_wr;
extern pm_hist pm_hist_vdec_rd, pm_hist_vdec_wr, pm_hist_vdec_dcs;
extern pm_hist pm_hist_venc_rd, pm_hist_venc_wr, pm_hist_venc_dcs;
extern pm_hist pm_hist_disp_rd, pm_hist_disp_wr, pm_hist_disp_dcs;
extern pm_hist pm_hist_dispx_rd, pm_hist_dispx_wr;
extern pm_hist pm_hist_isp_rd, pm_hist_isp_wr, pm_hist_isp_dcs;
// The memory controller's own read and write utilisation, GB/s (30 x 1).
extern pm_hist pm_hist_dcs_rd, pm_hist_dcs_wr;
// Clusters' L1 cache clock (MHz, 20 x 200) and miss share (%, 10 x 10).
extern pm_hist pm_hist_ecpu_l1c_mhz, pm_hist_pcpu_l1c_mhz, pm_hist_ecpu_l1c_pct, pm_hist_pcpu_l1c_pct;
// Neural engine's read/write share (%, 10 x 10) and clock (MHz, 25 x 200).
extern pm_hist pm_hist_vekt_rd_pct, pm_hist_vekt_wr_pct, pm_hist_vekt_rd_mhz, pm_hist_vekt_wr_mhz;
// Camera clock, MHz: 24 x 10 above 300.
extern pm_hist pm_hist_isp_mhz;
// Memory-controller latency ("DELAY", us, 40 x 250), cluster accumulators
// (%, 20 x 5), the sampler's delay (us, 10 x 10).
extern pm_hist pm_hist_delay, pm_hist_eacc, pm_hist_pacc, pm_hist_sampler;

// Every histogram above, in group order.
extern pm_hist* const pm_hist_chip_table[];
extern const uint32_t pm_hist_chip_count;
