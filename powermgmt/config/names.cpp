#include "powermgmt/config/names.h"

const char* const pm_param_names[18] = {
    "peak",   "sustained", "tau",     "target",       "kp",        "ki",     "ki", "kp", "ts",
    "ce-min", "ce-max",    "int-max", "engage-delta", "hs-target", "offset", "SR", "PD", "AC",
};

const char* const pm_rail_node_names[38] = {
    "VMIN",
    "VNOM",
    "VMAX",
    "BAT",
    "PSU",
    "BUCK",
    "LDO",
    "SOC",
    "DRAM",
    "ECPU",
    "PCPU",
    "ECORE",
    "PCORE",
    "ECPM",
    "PCPM",
    "GPU",
    "VEKT",
    "ISP",
    "ORVO",
    "VDEC",
    "MSR",
    "DCS",
    "GPU SRAM",
    "Power ",
    "V/T",
    "",
    "",
    "constraint",
    "rt-rd-bw-threshold",
    "rt-wr-bw-threshold",
    "rt-rdwr-bw-threshold",
    "bw-threshold",
    "stall-freq-threshold",
    "l2c-fill-rate-threshold",
    "up-level",
    "up-debounce",
    "down-level",
    "down-debounce",
};

const char* const pm_agent_names[22] = {
    "CPU", "ECPU", "PCPU", "GPU", "ISP",    "DISP0", "DISPX", "DISP0X", "VENC", "VDEC", "JPEG",
    "MSR", "VEKT", "PCIE", "SBR", "VINTOR", "KVT0",  "KVT1",  "KVT01",  "NRO0", "NRO1", "NRO01",
};

const char* const pm_sensor_names_low[11] = {
    "te3i", "ts5i", "ta1i", "tp2i", "tp3i", "tp4i", "tp5i", "tp7i", "tp8i", "tp9i", "ts5i",
};

const char* const pm_sensor_names_high[12] = {
    "Th1i", "Th2i", "Ta1i", "Te3i", "Tp2i", "Tp3i", "Tp4i", "Tp5i", "Tp7i", "Tp8i", "Tp9i", "Ts5i",
};

const char* const pm_item_names[21] = {
    "eacc", "pacc", "p_V_T", "e_V_T", "sochot",   "DELAY",    "PACC",      "EACC",        "SAMPLER", "SOC_REST", "MCC",
    "SMX",  "IMX",  "RMX",   "MMX",   "APCIE_GP", "PCIE_REF", "GFX_HOLVO", "VINTOR_EISP", "OBSK2",   "SOC_AON",
};

const char* const pm_unit_names[5] = {"GB/s", "MHz", "%", "us", "mW"};
