// Real-time bandwidth: where the power processor's scratch and doorbell
// registers are, from the host, and the microcontroller's configuration
// words that name them with the blocks' time budgets.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/blocks/blm/blm.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/link/link_protocol.h"

namespace {

// Asks the host over the link where the registers are, maps them and tells the microcontroller.
// rt_bandwidth_setup settles rtBw_.mode, which the rest goes by: 0 is off, 1 is legacy with a
// doorbell, 2 is the scratch alone. rt_bandwidth_clear then writes through the mapped pointers,
// while program_M3_rt_config sends the addresses and the figures from block_times to the
// configuration registers. Set-up has to come first; at mode 0 the clear does nothing and the
// control word goes out as 0.
constexpr uint32_t kNoMapping = 0x8000000Au;
constexpr uint32_t kRangeLegacyScratch = 5, kRangeScratch = 4, kRangeDoorbell = 6, kMapOptions = 0x100;
constexpr uint32_t kControl = 0x104FC, kScratchLow = 0x10500, kDoorbellLow = 0x10508, kRatio = 0x10520,
                   kPdcTimes = 0x10528, kBrcBlmTime = 0x10530, kBlmTime = 0x10534;

// Copies the bytes out because a byte buffer promises no alignment for T. The caller keeps offset
// plus the size of T inside the buffer, as 56 + 4 = 60 does for the reply's last word.
template <typename T>
T field(const uint8_t* reply, size_t offset) {
    T v;
    memcpy(&v, reply + offset, sizeof v);
    return v;
}

}  // namespace

// Null without an owner or a provider service, which map_register passes on as a failed mapping.
GLB::MemoryMap* UPPipeLyx_Vardon::map_provider_range(uint32_t index, uint32_t options) {
    GLB::UPIOSvcProxy* provider = owner_ ? owner_->getProviderService() : nullptr;
    return provider ? provider->mapDeviceMemory(index, options) : nullptr;
}

// The register's place inside the mapped range; null when the host named
// an address outside it.
// The mapping is kept in `slot` (a repeated set-up replaces it).
volatile void* UPPipeLyx_Vardon::map_register(uint32_t range, uint64_t address, uint32_t width, GLB::MemoryMap** slot) {
    GLB::MemoryMap* map = map_provider_range(range, kMapOptions);
    if (!map) return nullptr;
    // The new mapping is in hand before the old one is released, so a mapping that fails leaves
    // the slot as it was.
    if (*slot) (*slot)->release();
    *slot = map;
    const uint64_t start = map->getAddress(), length = map->getLength();
    // Subtracts instead of adding so that an address near the top of 64 bits cannot wrap. With
    // start 0x1000 and length 0x100, a 4-byte register at 0x10FC passes, having 4 bytes left,
    // while one at 0x10FE has 2 and is refused.
    if (address < start || address - start > length || length - (address - start) < width) {
        GLB_LOG("GLB %s RTBandwidth: register 0x%llx outside its range\n", pipe_name(), (unsigned long long)address);
        return nullptr;
    }
    return reinterpret_cast<volatile uint8_t*>(map->getVirtualAddress()) + (address - start);
}

// Returns 0 when set up and also when the feature is disabled. Otherwise the mode drops to 0 first
// and is raised as the last step, so a failure part way leaves rt_bandwidth_clear with nothing to
// write to.
uint32_t UPPipeLyx_Vardon::rt_bandwidth_setup() {
    if (rtBwDisabled_) return 0;
    rtBw_.mode = 0;
    if (!link_is_up() || !link_calls_allowed()) return link_status_to_kernel(kLinkNotReady);
    const uint32_t request = 0;
    uint8_t reply[60] = {};
    const LinkStatus rc = rpc_caller(GLB::fourcc("D003"), &request, sizeof request, reply, sizeof reply);
    if (rc != kLinkOk) return link_status_to_kernel(rc);
    const uint32_t status = field<uint32_t>(reply, 56);
    // The call itself can succeed while the reply carries an error in its last word: 1 to 18 are
    // converted like link errors, and other values let the set-up go on.
    if (status >= 1 && status <= 18) return link_status_to_kernel(status);
    // A 4 at byte 44 selects the legacy arrangement, with a 4-byte scratch register in range 5 and
    // a doorbell; otherwise the scratch is 8 bytes in range 4.
    const bool legacy = field<uint32_t>(reply, 44) == 4;
    rtBw_.scratchAddress = field<uint64_t>(reply, 8);
    const uint32_t range = legacy ? kRangeLegacyScratch : kRangeScratch;
    rtBw_.scratch = map_register(range, rtBw_.scratchAddress, legacy ? 4 : 8, &rtBw_.scratchMap);
    if (!rtBw_.scratch) {
        GLB_LOG("%s: Couldn't map Zura Scratch registers.\n", "rt_bandwidth_setup");
        return kNoMapping;
    }
    rtBw_.doorbellAddress = field<uint64_t>(reply, 16);
    rtBw_.doorbellBit = field<uint32_t>(reply, 28);
    // No doorbell is mapped here, yet its address and bit were stored above because
    // program_M3_rt_config writes them in both modes.
    if (!legacy) {
        rtBw_.mode = 2;
        return 0;
    }
    rtBw_.doorbell = map_register(kRangeDoorbell, rtBw_.doorbellAddress, 4, &rtBw_.doorbellMap);
    if (!rtBw_.doorbell) {
        GLB_LOG("%s: Couldn't map Zura External Interrupt registers.\n", "rt_bandwidth_setup");
        return kNoMapping;
    }
    rtBw_.mode = 1;
    return 0;
}

uint32_t UPPipeLyx_Vardon::rt_bandwidth_clear() {
    // The scratch is zeroed before the doorbell is rung, so the ring announces a cleared scratch;
    // volatile makes the compiler keep both stores in that order. The store widths match what
    // set-up mapped for each mode.
    if (rtBw_.mode == 1) {
        *static_cast<volatile uint32_t*>(rtBw_.scratch) = 0;
        *static_cast<volatile uint32_t*>(rtBw_.doorbell) = 1u << (rtBw_.doorbellBit & 31);
    } else if (rtBw_.mode == 2) {
        *static_cast<volatile uint64_t*>(rtBw_.scratch) = 0;
    }
    return 0;
}

// The blocks' microcontroller time budgets, 16 bits each: the PDC's pair,
// then the BRC stage's with the active BLM block's first LAS time, then the
// BLM block's second (bit 31 marks a block that gives one).
void UPPipeLyx_Vardon::block_times(uint32_t out[4]) {
    // Negative, NaN and values from 2^32 up become 0, as converting them to uint32_t could be
    // undefined. The rest lose their fraction and keep 16 bits: 70000.9 becomes 4464.
    auto cut = [](double v) { return v > 0 && v < 4294967296.0 ? uint32_t(v) & 0xFFFF : 0u; };
    double a = 0, b = 0;
    if (GLB::UPBlock_PDC_v3* pdc = pdc_block()) pdc->m3_time(0, &a, &b);
    out[0] = cut(a), out[1] = cut(b);
    GLB::UPBlock_PCC2DBrc_v1* brc = brc_block();
    GLB::UPBlock_PCC2DBlm_v5* blm = blm_block();
    double lasA = 0, lasB = 0;
    if (blm) blm->get_bandwidth(&lasA, &lasB);
    // Either block is enough to set bit 31, and a missing one adds 0. A BRC time of 300 with a LAS
    // time of 200.7 gives 0x800001F4.
    out[2] = brc || blm ? 0x80000000u | cut((brc ? brc->get_bandwidth() : 0) + lasA) : 0;
    out[3] = blm ? 0x80000000u | cut(lasB) : 0;
}

void UPPipeLyx_Vardon::program_M3_rt_config(CorvaneRegisterStream* stream) {
    uint32_t control = 0;
    if (!rtBwDisabled_ && rtBw_.mode) {
        const uint64_t s = rtBw_.scratchAddress, d = rtBw_.doorbellAddress;
        GLB_LOG("GLB %s RTBandwidth: program_M3_rt_config: Using %s %x%08x\n", pipe_name(),
                rtBw_.mode == 1 ? "Legacy, scratch" : "Quorvin", uint32_t(s >> 32) & 0x3FF, uint32_t(s));
        const uint32_t scratch[2] = {uint32_t(s), uint32_t(s >> 32)};
        stream->write(kScratchLow, scratch, 2);
        if (rtBw_.mode == 1)
            GLB_LOG("GLB %s RTBandwidth: using legacy. Doorbell %x%08x, bit %u\n", pipe_name(), uint32_t(d >> 32),
                    uint32_t(d), rtBw_.doorbellBit);
        const uint32_t doorbell[2] = {uint32_t(d), uint32_t(d >> 32)};
        stream->write(kDoorbellLow, doorbell, 2);
        // Bit 0 is set in both modes, bit 4 in legacy mode, and the doorbell's bit number takes
        // bits 8 to 12: legacy with bit 5 gives 0x511.
        control = (rtBw_.mode == 1 ? 0x11u : 0x01u) | (rtBw_.doorbellBit & 31) << 8;
    } else {
        GLB_LOG("GLB %s RTBandwidth: DISABLED\n", pipe_name());
    }
    // Times and ratio go out in either case, while the address registers are left untouched when
    // the feature is off.
    uint32_t times[4];
    block_times(times);
    stream->write(kPdcTimes, times, 4);
    const uint32_t ratio[2] = {bandwidthRatio_ & 0xFFFF, bandwidthRatio_ & 0xFFFF};
    stream->write(kRatio, ratio, 2);
    // Written last, so that the addresses, times and ratio are in place before the word that turns
    // the feature on.
    stream->write(kControl, &control, 1);
}
