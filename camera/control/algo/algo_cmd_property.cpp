// Algorithm control's properties: the host's numbered channel settings,
// written and read through commands 1 and 2. Most are switches the
// per-frame code and the block set-ups read; a few act at once (the
// multi-step request and end, the trace mask, the defect-pixel and HRD
// bypasses). A read answers what the write stored (flags as 0 or 1) for the
// ids that report theirs, leaves the value of the others as the caller sent
// it, and answers -1 with a line for an id that is not a property.
#include <string.h>

#include "camera/control/algo/algo_cmd_fields.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

enum : uint32_t { kOpPropertyWrite = 1, kOpPropertyRead = 2 };

enum : uint32_t {
    kVisionControl = 0x802,
    kBackEndOption = 0x80b,
    kPde = 0x1400,
    kDpm = 0x1401,
    kStored1402 = 0x1402,
    kStored1403 = 0x1403,
    kCcmHalf = 0x1404,
    kUnsupportedFirst = 0x1405,
    kUnsupportedLast = 0x140a,
    kSqrtTone = 0x140b,
    kVision = 0x140c,
    kLtmMeta = 0x140d,
    kLtm = 0x140e,
    kStored140f = 0x140f,
    kVisionRawResize = 0x1410,
    kKeyPoint = 0x1413,
    kVisionSubMode = 0x1414,
    kMultiStepRequest = 0x1415,
    kMultiStepEnd = 0x1416,
    kCaptureType5AsStill = 0x1417,
    kTrace = 0x1418,
    kFlowRequest = 0x1423,
    kDpcEnable = 0x1425,
    kHrdEnable = 0x1426,
    kCarEnable = 0x1427,
    kVhdrScheme = 0x1428,
};

// Written, read by nothing.
bool Ignored(uint32_t id) { return id == 0x1411 || id == 0x1412 || (id >= 0x1419 && id <= 0x1422) || id == 0x1424; }

// The id 101 asks for the help text and nothing else. It has no bit of 0xF00 set, so it cannot be
// mistaken for a request to switch a trace on.
constexpr uint32_t kTraceHelp = 101, kTraceOnBits = 0xF00, kTraceBits = 32;
const char* const kTraceHelpLines[] = {
    "debugging tracing control property value for different use cases:\n",
    "  0x100: stillCap\n",
    "  0x101: multiPass\n",
    "  0x102: cmd\n",
    "  0x103: io\n",
    "  0x104: gdc\n",
    "  0x105: depth\n",
    "  0x106: awbreflow\n",
    "  0x107: negStats\n",
    "  0x108: hdrScore\n",
    "  0x109: car\n",
    "  0x10a: TF\n",
};

}  // namespace

// The id and the value travel as two 32-bit words after the channel head, and the handler
// overwrites the second one in place, so the answer is fetched at kChannelHead + 4. A null value
// sends 0 and copies nothing back.
int CAlgoControl::PropertyRead(uint64_t channel, uint32_t property, uint32_t* value) {
    algocmd::sPack p(channel);
    // An id that answers nothing leaves the value as sent: 0, or the
    // caller's own.
    p.v(property).v(value ? *value : 0u);
    return Request(kOpPropertyRead, p.bytes, p.length, value, kChannelHead + 4, value ? sizeof *value : 0);
}

const CAlgoControl::sProperties* CAlgoControl::Properties(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? &c->properties : nullptr;
}

// The first request only opens the gate with its step count. Once the gate is active a request
// drives the machine instead, and only in the held and ready states; in other states it changes
// nothing. The count is cut to 8 bits, so 0x103 asks for 3 steps.
void CAlgoControl::PropertyMultiStep(sChannelData& c, uint32_t value) {
    sAlgoControlChDescr& d = c.m.d;
    const uint8_t steps = static_cast<uint8_t>(value);
    if (!d.gateActive) {
        d.gateActive = true, d.gateSteps = steps;
        return;
    }
    if (d.msMode == 0) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ALGO ERR: Not in multi-step processing mode!\n");
        return;
    }
    const int state = algoctl::State(c.m);
    if (state == kChHeld) {
        d.gateSteps = 0;
    } else if (state == kChReady) {
        // The event posted here uses up one of the steps asked for, so only the rest are left in
        // the gate: a request for 3 in the ready state keeps 2.
        algoctl::Post(c.m, kEvNextStep);
        d.gateSteps = static_cast<uint8_t>(steps - 1);
    }
}

void CAlgoControl::PropertyTrace(uint32_t value) {
    if (value == kTraceHelp) {
        for (const char* line : kTraceHelpLines) CLogger::Print("%s", line);
        return;
    }
    // Value modulo 32 picks the bit, and any bit of 0xF00 means switch on. So 0x104 is 260, 260 %
    // 32 is 4 and bit 4 is set, while a plain 4 clears it.
    const uint32_t bit = 1u << (value % kTraceBits);
    mTraceMask = value & kTraceOnBits ? mTraceMask | bit : mTraceMask & ~bit;
}

// mTraceRaised belongs to the filter, not to a channel, so it reflects the channel passed last.
// Bits outside kCategories raise nothing, and the still and multi-pass bits count only while one
// of the channel fields tested below is set; mTraceMask itself keeps the host's choice.
void CAlgoControl::TraceLevelsUpdate(const sChannelData& c) {
    constexpr uint32_t kCategories =
        (1u << kTraceStill) | (1u << kTraceMultiPass) | (1u << kTraceCmd) | (1u << kTraceIo) | (1u << kTraceGdc) |
        (1u << kTraceDepth) | (1u << kTraceWbReflow) | (1u << kTraceNegStats) | (1u << kTraceCar) | (1u << kTraceTf);
    const sAlgoControlChDescr& d = c.m.d;
    uint32_t raised = mTraceMask & kCategories;
    if (!c.stillByte && !d.mpRequested) raised &= ~(1u << kTraceStill);
    if (!d.mpRequested && !d.msRequested) raised &= ~(1u << kTraceMultiPass);
    mTraceRaised = raised;
}

int CAlgoControl::TraceLevel(eTraceCategory category) const {
    constexpr int kRaised = 200, kRaisedNegStats = 255;
    if (!(mTraceRaised >> category & 1)) return DbgLevel();
    return category == kTraceNegStats ? kRaisedNegStats : kRaised;
}

// Write (read false) or read one property; false for an id that is none.
bool CAlgoControl::PropertyAccess(sChannelData& c, uint64_t channel, bool read, uint32_t id, uint32_t& value) {
    // Settings live in several places: in c.properties, in the channel's block records and, for
    // capture type 5 and the trace mask, in the filter itself, where a write through one channel
    // counts for all of them.
    sProperties& s = c.properties;
    const bool on = value != 0;
    // A flag: stored on a write, answered 0 or 1 on a read.
    auto flag = [&](bool& f) {
        if (read) value = f;
        else f = on;
    };
    auto word = [&](uint32_t& w) {
        if (read) value = w;
        else w = value;
    };
    // Stored on a write; a read leaves the value as the caller sent it.
    auto store = [&](bool& f) {
        if (!read) f = on;
    };
    // rawProc can be null, so the two bypass cases store the switch first and call the driver only
    // if there is one.
    const sBayerDrivers drv = BayerDrivers(channel);
    switch (id) {
        case kVisionControl:
        case kBackEndOption:
            word(id == kVisionControl ? s.visionFlags : s.backEndOption);
            if (!read) PropertyToDrivers(channel, id, value);
            break;
        case kPde:
            if (read) {
                value = c.general.pdeEnable;
            } else {
                // One write sets both enables and the ordered delivery, but a read reports
                // pdeEnable alone. syncDelivery is also cleared elsewhere, by the init hook and by
                // the stop of a channel that has it set.
                c.general.pdeEnable = c.general.pdeSecond = on;
                c.syncDelivery = on;
            }
            break;
        case kDpm: flag(s.dpmRequest); break;
        case kStored1402: flag(s.stored1402); break;
        case kStored1403: flag(s.stored1403); break;
        case kCcmHalf: flag(s.ccmHalf); break;
        case kSqrtTone: store(c.noiseColour.sqrtToneCurve); break;
        case kVision: flag(s.vision); break;
        case kLtmMeta: flag(c.noiseColour.ltmMetaData); break;
        case kLtm: flag(s.ltm); break;
        case kStored140f: flag(s.stored140f); break;
        case kVisionRawResize: flag(s.visionRawResize); break;
        case kKeyPoint: flag(c.general.keyPointEnable); break;
        case kVisionSubMode:
            if (!read) s.visionSubMode = static_cast<uint8_t>(value);
            break;
        case kMultiStepRequest:
            if (!read) PropertyMultiStep(c, value);
            break;
        case kMultiStepEnd:
            if (!read) c.m.d.gateActive = false, c.m.d.gateSteps = 0;
            break;
        case kCaptureType5AsStill: store(mCaptureType5AsStill); break;
        case kTrace:
            if (!read) PropertyTrace(value);
            break;
        case kFlowRequest: store(s.flowRequest); break;
        case kDpcEnable:
            store(c.bayer.dpcEnable);
            // The driver takes a bypass, the opposite of the property's enable, so the value is
            // negated: 1 gives PDCBypass(false, 0).
            if (!read && drv.rawProc) drv.rawProc->PDCBypass(!on, 0);
            break;
        case kHrdEnable:
            store(s.hrdEnable);
            if (!read && drv.rawProc) drv.rawProc->HRDBypass(!on);
            break;
        case kCarEnable: flag(c.bayer.carEnable); break;
        case kVhdrScheme:
            word(s.vhdrScheme);
            if (!read) CLogger::Print("ALGO ERR: Changing vHDR output scheme not supported for this platform\n");
            break;
        default:
            if (id >= kUnsupportedFirst && id <= kUnsupportedLast) {
                if (!read && DbgLevel() >= kDbgLevelError)
                    CLogger::Print("ALGO ERR: %s: %s: Unsupported\n", Name(), "CmdPropertyWrite");
                break;
            }
            return Ignored(id);
    }
    return true;
}

bool CAlgoControl::CmdProperty(uint32_t op, unsigned long length, uint8_t* p) {
    // False tells CmdOwn to try its next handler. A refused payload therefore returns true below:
    // the opcode was this handler's, even though nothing was done.
    if (op != kOpPropertyWrite && op != kOpPropertyRead) return false;
    constexpr size_t kNeed = kChannelHead + 8;
    // All ones is out of range for Ch(), so a payload too short to hold the head finds no channel.
    uint64_t channel = ~0ull;
    if (p && length >= kChannelHead) memcpy(&channel, p, sizeof channel);
    sChannelData* c = Ch(channel);
    if (!p || length < kNeed || !c) {
        CLogger::Print("ALGO ERR: property command %u refused (%s; ch %llu, %lu bytes)\n", op,
                       !p || length < kNeed ? "short payload" : "no channel", static_cast<unsigned long long>(channel),
                       length);
        return true;
    }
    algocmd::sArgs a{p + kChannelHead};
    const uint32_t id = a.at<uint32_t>(0);
    uint32_t value = a.at<uint32_t>(4);
    const bool read = op == kOpPropertyRead;
    // PropertyAccess has to stand first in the condition, because it also performs the writes;
    // with read in front they would be skipped. An unknown id on a write passes without a line.
    if (!PropertyAccess(*c, channel, read, id, value) && read) {
        CLogger::Print("ALGO ERR: property %#x of ch %llu is not a property\n", id,
                       static_cast<unsigned long long>(channel));
        value = ~0u;
    }
    if (read) a.put<uint32_t>(4, value);
    return true;
}

// Covers only what sProperties holds. Switches kept in c.general, c.bayer, c.noiseColour or the
// filter are not touched from here.
void CAlgoControl::PropertyDefaults(sProperties& s) { s = sProperties{}; }
