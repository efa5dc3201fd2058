// The stream controller's channel commands under the fuzzing engine. An
// input's first byte picks what the host gives:
//   0: block 0x0100 commands, 0x23C, 0x240 and 0x241, each u8 row selector (the id of the n-th row,
//      or the message's own id for 255 and past the list), u16 length (at most 1024),
//      then the message's bytes (the channel word's low byte taken mod 8);
//      the other blocks' rows (sensor, LEDs, focus, time of flight,
//      exposure) by the message's own id;
//   1: a set file on channel (byte 1 mod 6), the rest its bytes;
//   2: a reprocessed frame's metadata, the rest its bytes;
//   3: this generation's switch (its rows, then the Rilo layer's and the
//      base's), messages as for 0 with the generation's and the Rilo
//      layer's ids in the selector's list, capture filters as for 0 and
//      the host's shared region (0x0E000000, 64 KiB) filled from the input
//      for the data files the messages name.
// The channels are set up (pools laid out as the host configures them;
// channel 1 counted as streaming) and
// their capture filter answers every query with records filled from the
// input. Whatever arrives: nothing past a message or a file changes, a
// reply never passes its message, results are 0, -1 or 1 (the refusals
// the rows answer with 1: a scheme past 4, a face window outside the
// frame), statuses at most 2,
// and the firmware never stops.
#include <cstring>
#include <vector>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kGuard = 64, kMaxMessage = 1024;
constexpr uint8_t kCanary = 0xA5;

const uint16_t kIds[] = {
    0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A, 0x10B, 0x10C, 0x10D, 0x10E, 0x10F, 0x110, 0x111, 0x115, 0x116,
    0x117, 0x119, 0x11A, 0x11B, 0x11C, 0x11D, 0x11E, 0x11F, 0x120, 0x121, 0x122, 0x123, 0x124, 0x125, 0x126, 0x127,
    0x12C, 0x12E, 0x131, 0x132, 0x133, 0x135, 0x136, 0x137, 0x138, 0x13A, 0x13C, 0x141, 0x142, 0x143, 0x144, 0x145,
    0x146, 0x147, 0x149, 0x14A, 0x14E, 0x155, 0x156, 0x157, 0x15A, 0x15B, 0x15D, 0x15E, 0x15F, 0x160, 0x163, 0x167,
    0x114, 0x300, 0x400, 0x128, 0x12A, 0x12B, 0x150, 0x151, 0x154, 0x14C, 0x14D, 0x113, 0x14F, 0x152, 0x161, 0x13D,
    0x134, 0x162, 0x23C, 0x240, 0x241, 0x118, 0x005, 0x234, 0x222, 0x51B, 0x51A, 0xB0D,
    // the Rilo layer's rows
    0x12F, 0x130, 0x13B, 0x13E, 0x13F, 0x140, 0x148, 0x14B, 0x153, 0x158, 0x159, 0x164, 0x165, 0x166, 0x168, 0xC01A,
    0x8001,
    // the base's outputs, calibration and miscellany
    0x800, 0x80B, 0x804, 0x805, 0x806, 0x807, 0x808, 0x809, 0x817, 0xB00, 0xB08, 0xB01, 0xB09, 0xB07, 0xB0B, 0xB0C,
    0xB0F, 0xF00, 0xF01, 0xF02, 0x7003, 0x8102, 0x8103, 0x8104, 0x8105, 0x8106, 0x7001, 0x7002, 0x8002, 0x3404, 0x3405,
    // this generation's
    0xD0E, 0xD12, 0x3100, 0x3101, 0x3102, 0x12C, 0x1005, 0x2002, 0x2003, 0x2005, 0x2006, 0x3005, 0x3006, 0x3008, 0x3009,
    0x3107, 0x5003, 0x5004, 0x5005, 0x5006, 0x500A, 0x500B, 0x500C, 0x500D, 0x139,
    // later rows, after the seeds' selectors
    0x12D, 0x3500, 0x3501, 0x3502, 0x3503, 0x3406, 0x3103, 0x3104, 0x3105, 0x3106, 0x3108, 0x245, 0x3000, 0x3001,
    0x6001, 0x6002, 0x6005,
    // the zoom and crop rows
    0x810, 0x801, 0x80C, 0x900, 0x901, 0x903, 0xB10, 0xB12,
    // vHDR and the lens calibration rows
    0x1006, 0x50F, 0x519,
    // the lens-shading, tone-map, compliance and tone-curve rows
    0xA1C, 0xA1D, 0xA1E, 0xA1F, 0xA20, 0xA21, 0xA23, 0xA27, 0xA2B, 0xA2C, 0xA31, 0xA32, 0xA43, 0xA45, 0x2000, 0x2001,
    0x2004, 0x2008, 0x2009, 0x200A, 0x200B, 0x200C, 0x3305, 0xC300, 0xC301, 0xC302, 0xC303, 0xC304, 0xC305, 0xC306,
    0xC307, 0xC308,
    // the Rilo layer's outputs, crops, zoom and statistics rows
    0xB06, 0xB0E, 0xB0A, 0xB16, 0xB11, 0x80A, 0x80D, 0x902, 0x80E, 0x80F, 0x813, 0x811, 0x814, 0x812, 0x816, 0xC000,
    0xC001, 0xC005, 0xC006, 0xC007, 0xC008, 0xC009, 0xC00B, 0xC00C, 0xC00E, 0xC010, 0xC011, 0xC013, 0xC014, 0xC015,
    0xC016, 0xC017,
    // face detection's window read-back and offline frame, the flash projection
    0xD0D, 0xD08, 0x831C,
    // the lens block's stabiliser, position-system and calibration rows
    0x740, 0x741, 0x743, 0x748, 0x749, 0x74B, 0x74D, 0x781, 0x784, 0x78A, 0x791, 0x795, 0x796, 0x79A, 0x79D, 0x7A6,
    0x7AA, 0x7AB,
    // the Rilo layer's noise, defect-pixel and focus-pixel rows
    0xC111, 0xC112, 0xC115, 0xC400, 0xC401, 0xC402, 0xC403, 0xC500, 0xC503, 0xC505, 0xC509, 0xC50C, 0xC50D, 0xC50E,
    0xC600, 0xC601,
    // the Rilo layer's projector and exposure rows
    0x609, 0x61B, 0x623, 0x624, 0x60E, 0x621, 0x627, 0x628, 0x235, 0x249, 0x24A, 0x259,
    // the temporal filter, windows, hardware blocks and vision rows
    0xC100, 0xC101, 0xC113, 0xC114, 0x8200, 0x8303, 0x8100, 0x8101, 0x5000, 0x5001, 0x5002, 0x1007, 0x6004, 0x8412,
    // the back-end tuning rows
    0xA05, 0xA06, 0xA0B, 0xA07, 0xA08, 0xA09, 0xA0A, 0xA0C, 0xA13, 0xA14, 0xA15, 0xA16, 0xA17, 0xA18, 0xA24, 0xA25,
    0xA2F, 0xA30, 0xA36, 0xA38, 0xA40, 0xA41, 0xA42, 0xA47, 0xA44,
    // the focus group rows
    0x8416, 0x8417, 0x8418, 0x8419, 0x841A, 0x242,
    // the bracketing, AF window, statistics output, tuning and projector rows
    0x24C, 0x233, 0x24B, 0x23D, 0x24D, 0x246, 0x24E, 0x248, 0x250, 0x247, 0x24F, 0x251, 0x3002, 0x3003, 0x3004, 0x25A,
    0x8204, 0x8302, 0x8400, 0x8401, 0x8403, 0x8404, 0xC00A, 0xC00F, 0xC012, 0xC018, 0xC019, 0xC01B, 0xC11B, 0xC404,
    0xA1E, 0xA20, 0xA23, 0xA43, 0xA45, 0xA2D, 0xA2E, 0xA33, 0xA34, 0xA35, 0xA46, 0x60D, 0x61C, 0x61D, 0x622, 0x61F,
    0x625, 0x252};
// The selector that keeps the message's own id: the list is longer than
// a selector reaches.
constexpr uint8_t kOwnId = 0xFF;

struct Script {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

// A capture filter that answers everything, its out-records filled with
// bytes of the input.
class CFuzzIC : public CICBase {
public:
    CFuzzIC(uint64_t ch, const uint8_t* fill, size_t n) : CICBase("FuzzIC", nullptr, 40, ch, 1, 14) {
        for (size_t k = 0; k < sizeof record; ++k) record[k] = n ? fill[k % n] : 0;
    }
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        uint32_t n;
        std::memcpy(&n, cmd->msg.body, 4);
        void* p = nullptr;
        const uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        if (n == 2) std::memcpy(&p, a + 8, 8);
        if (n == 26 || n == 200) std::memcpy(&p, a, 8);
        if (p) std::memcpy(p, record, sizeof record);
        return record[n % sizeof record] == 0xFF ? -1 : 0;
    }
    uint8_t record[256];
};

class CFuzzMsc : public CDSControllerRilo {
public:
    explicit CFuzzMsc(const Script& s) : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        for (uint64_t ch = 0; ch < 6; ++ch) {
            ic[ch] = new CFuzzIC(ch, s.data, s.size);
            Channel(ch)->hIC = ic[ch];
        }
        ChannelSetupBase(Channel(0));
        // Channel 1 streams: the rows that refuse a stopped channel read on.
        Channel(1)->streaming = 1;
    }
    ~CFuzzMsc() override {
        ChannelTearDownBase(Channel(0));
        for (uint64_t ch = 0; ch < 6; ++ch) {
            Channel(ch)->hIC = nullptr;
            delete ic[ch];
        }
    }
    CFuzzIC* ic[6] = {};
};

void guarded(std::vector<uint8_t>& block, size_t span) { std::fill(block.begin() + long(span), block.end(), kCanary); }
bool intact(const std::vector<uint8_t>& block, size_t span) {
    for (size_t k = span; k < block.size(); ++k)
        if (block[k] != kCanary) return false;
    return true;
}

void commands(CDSControllerBase& msc, Script& s) {
    while (s.more()) {
        const uint8_t pick = s.byte();
        size_t span = s.byte();
        span |= size_t(s.byte()) << 8;
        span %= kMaxMessage + 1;
        std::vector<uint8_t> m(span + kGuard, 0);
        for (size_t k = 0; k < span; ++k) m[k] = s.byte();
        guarded(m, span);
        if (pick != kOwnId && pick < sizeof kIds / sizeof kIds[0] && span >= 6) std::memcpy(&m[4], &kIds[pick], 2);
        if (span >= 9) m[8] %= 8;
        uint32_t reply = 8;
        uint16_t status = 0;
        const int r = msc.ChannelCommand(m.data(), uint32_t(span), reply, status, false);
        if (r != 0 && r != -1 && r != 1) ziv_fuzz::fail("a channel command answered none of 0, -1 and 1");
        if (status > 2) ziv_fuzz::fail("a channel command's status is none of the three");
        if (reply > 8 && reply > span) ziv_fuzz::fail("a reply longer than its message");
        if (!intact(m, span)) ziv_fuzz::fail("a channel command wrote past its message");
    }
}

void run_one(const uint8_t* data, size_t size) {
    Script s{data, size};
    const uint8_t kind = s.byte() % 4;
    bool ended = false;
    camtest::Camera c;
    c.run(
        [&] {
            if (kind == 3) {
                // The host's shared region, filled from the input, for the data
                // files the messages name there (0x0E000000 on), and capture
                // facades that answer everything.
                camtest::mapShared();
                auto* region = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(camtest::kShared));
                for (uint64_t k = 0; k < camtest::kSharedBytes; ++k) region[k] = s.size ? s.data[k % s.size] : 0;
                CDSControllerRidez ridez("MSC", nullptr, 40, false, nullptr, 6, false, true);
                std::vector<CFuzzIC*> ics;
                for (uint64_t ch = 0; ch < 6; ++ch) {
                    ics.push_back(new CFuzzIC(ch, s.data, s.size));
                    ridez.Channel(ch)->hIC = ics.back();
                }
                commands(ridez, s);
                for (uint64_t ch = 0; ch < 6; ++ch) {
                    ridez.Channel(ch)->hIC = nullptr;
                    delete ics[ch];
                }
                CSystemConfigurator::hostSharedBase = CSystemConfigurator::hostSharedSize = 0;
                ended = true;
                return;
            }
            CFuzzMsc msc(s);
            if (kind == 0) {
                commands(msc, s);
            } else {
                const uint64_t ch = s.byte() % 6;
                const size_t span = s.size - s.at;
                std::vector<uint8_t> block(span + kGuard);
                if (span) std::memcpy(block.data(), s.data + s.at, span);
                guarded(block, span);
                if (kind == 1) msc.SetFileLoad(msc.Channel(ch), 0x1000, block.data(), uint32_t(span));
                else msc.RawReprocessMetadataProcess(block.data(), span);
                if (!intact(block, span)) ziv_fuzz::fail("a host block was written past its end");
            }
            ended = true;
        },
        20000000);
    if (!ended) return ziv_fuzz::fail("the commands did not end within the run's time");
    if (c.rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + c.rig.f.h.halt_message());
}

}  // namespace

// Each input on a fresh boot in a process of its own, as the controller's
// and the framework's statics outlive one kernel copy.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    if (inputs.next(data, size)) ziv_fuzz::run_in_own_process([&] { run_one(data, size); });
}
