// The host's manual exposure (0x23C), checked against the selected
// configuration's rates while the channel streams, through the exposure
// loop (when it owns the exposure) or the capture facade, and the host's
// exposure tables (0x240, 0x241) for the AE.
#include <string.h>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow.h"
#include "camera/control/flow/flow_filters.h"

namespace {

constexpr uint32_t kRecordBytes = 512;
constexpr uint32_t kMaxRateAt = 48, kMinRateAt = 52;  // 1/256 frames a second
constexpr uint32_t kUsPerFrameQ8 = 256000000;
constexpr uint32_t kLastTableType = 8, kCustomTable = 4, kEntriesAt = 20, kEntryBytes = 16;
constexpr uint8_t kHostEntries = 1;
constexpr uint64_t kFlickerFreeNs = 11111111;  // 1/90 s

uint32_t word(const uint8_t* b, uint32_t at) {
    uint32_t v;
    memcpy(&v, b + at, sizeof v);
    return v;
}

// A channel whose exposure loop is on gives the manual exposure to the
// loop's own manual path, and only once the host suspended the loop
// (0x226): the loop would otherwise send its next result over it. Before
// the stream the capture keeps it for the first frame.
int ManualExposureApply(CDSControllerBase& s, sDSCChannelInfo& r, uint32_t exposure, uint16_t analog, uint16_t isp,
                        uint16_t digital, uint32_t rate, uint32_t tag) {
    if (r.aeEnable && !r.aeSuspended) return -1;
    if (r.aeEnable && r.streaming) {
        CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
        return ae ? ae->ManualExposureGainSet(r.channel, exposure, analog, isp, digital, rate, tag, true) : -1;
    }
    return r.hIC->ManualExposureGainSet(r.channel, exposure, analog, isp, digital, rate, tag, true) == 0 ? 0 : -1;
}

}  // namespace

// A rate above the configuration's fastest (rounded to whole frames a
// second), below its slowest or too fast for the exposure is refused. A
// configuration without a slowest rate keeps the exposure as asked rather
// than dividing by 0.
int sDSCChannelCmdRows::ManualExposureGainSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint32_t exposure = c.U32(12);
    const uint16_t analog = c.U16(16), isp = c.U16(18), digital = c.U16(20);
    const uint32_t tag = c.U32(24), rate = c.U32(28);
    const uint64_t total = (uint64_t{analog} * isp * digital) >> 16;
    s.Print(
        "[%s] CH = %u cfg %d, Manual AE  [EXP %d, GAIN 0x%x (AG: 0x%x, ISP: 0x%x DG: 0x%x), FRAMERATE %f fps, "
        "tag %u]\n",
        s.Name(), c.Word(), static_cast<int>(r.configIndex), static_cast<int>(exposure), static_cast<unsigned>(total),
        analog, isp, digital, static_cast<double>(rate) / 256.0, tag);
    int res = r.hIC ? 0 : -1;
    if (res == 0 && r.streaming) {
        alignas(8) uint8_t rec[kRecordBytes] = {};
        res = r.hIC->ConfigurationGet(r.channel, r.configIndex, reinterpret_cast<sCICConfigurationGet*>(rec),
                                      static_cast<eContextSwitchConfiguration>(-1)) == 0
                  ? 0
                  : -1;
        const uint32_t fastest = (word(rec, kMaxRateAt) + 128) & ~255u, slowest = word(rec, kMinRateAt);
        if (res == 0 && rate && (rate > fastest || rate < slowest || kUsPerFrameQ8 / rate < exposure)) res = -1;
        if (res == 0 && slowest && exposure > kUsPerFrameQ8 / slowest) exposure = kUsPerFrameQ8 / slowest;
    }
    if (res == 0) res = ManualExposureApply(s, r, exposure, analog, isp, digital, rate, tag);
    if (res != 0) s.Print("[%s] CH = 0x%x   Manual AE set %s\n", s.Name(), c.Word(), Failed(res));
    return res;
}

// A type past 8, more entries than the table's 16 or entries past the
// message are refused before anything is kept. The custom table (type 4)
// is kept whole in the channel's record: each configuration's boundaries
// give it to the AE again.
int sDSCChannelCmdRows::ExpGainTableSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    using Override = sDSCChannelInfo::sExpTableOverride;
    const uint32_t type = c.U32(12);
    const uint16_t count = c.U16(16);
    const uint8_t selector = c.U8(18);
    const bool hostEntries = selector == kHostEntries && count != 0;
    if (type > kLastTableType || count > Override::kEntries ||
        (hostEntries && !c.Has(kEntriesAt + uint32_t{count} * kEntryBytes))) {
        s.Print("[%s] CH = 0x%x AE ExpGainTable Set invalid type %u, count %u, %d, %s\n", s.Name(), c.Word(), type,
                count, selector, Failed(-1));
        return -1;
    }
    aecore::sCAEExpGainEntry table[Override::kEntries] = {};
    for (uint32_t i = 0; hostEntries && i < count; ++i) {
        table[i].integrationNs = c.U64(kEntriesAt + i * kEntryBytes);
        table[i].gain = c.U32(kEntriesAt + i * kEntryBytes + 8);
        s.Print("[%s] CH = 0x%x AE ExpGainTable Set exp %llu,  gain 0x%x\n", s.Name(), c.Word(),
                static_cast<unsigned long long>(table[i].integrationNs), table[i].gain);
    }
    if (type == kCustomTable) {
        r.aeExpTableOverride.enable = selector;
        r.aeExpTableOverride.count = count;
        memcpy(r.aeExpTableOverride.entries, table, sizeof table);
    }
    CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
    const int res = ae ? ae->ExpGainTableSet(r.channel, type, count, table, selector, true) : -1;
    if (count && table[count - 1].integrationNs <= kFlickerFreeNs)
        s.Print(
            "[%s] CH = 0x%x AE ExpGainTable Set range too small to be flicker free!!! last entry exp %llu ns "
            "smaller than 1/90s\n",
            s.Name(), c.Word(), static_cast<unsigned long long>(table[count - 1].integrationNs));
    s.Print("[%s] CH = 0x%x AE ExpGainTable Set type %u, count %u, %d, %s\n", s.Name(), c.Word(), type, count, selector,
            Failed(res));
    return res;
}

// The table goes back in the layout it is set in: count, kind, then at
// least one entry. A message without room for every entry is refused and
// left as it came.
int sDSCChannelCmdRows::ExpGainTableGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    using Override = sDSCChannelInfo::sExpTableOverride;
    const uint32_t type = c.U32(12);
    aecore::sCAEExpGainEntry table[Override::kEntries] = {};
    uint16_t count = 0;
    uint8_t kind = 0;
    CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
    int res = ae ? ae->ExpGainTableGet(r.channel, type, &count, table, &kind) : -1;
    const uint32_t entries = count ? count : 1;
    if (res == 0 && (count > Override::kEntries || !c.Has(kEntriesAt + entries * kEntryBytes))) res = -1;
    if (res == 0) {
        c.Put<uint16_t>(16, count);
        c.Put<uint8_t>(18, kind);
        for (uint32_t i = 0; i < entries; ++i) {
            c.Put<uint64_t>(kEntriesAt + i * kEntryBytes, table[i].integrationNs);
            c.Put<uint32_t>(kEntriesAt + i * kEntryBytes + 8, table[i].gain);
            c.Clear(kEntriesAt + i * kEntryBytes + 12, 4);
        }
    }
    s.Print("[%s] CH = 0x%x AE ExpGainTable Get type %u, count %u, %d, %s\n", s.Name(), c.Word(), type, count, kind,
            Failed(res));
    return res;
}
