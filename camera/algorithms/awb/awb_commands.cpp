// The white-balance filter's own commands (opcodes 6 to 62): each reads
// its arguments from byte 16 of the record (pointers as 64-bit words,
// read while the caller waits) and forwards them to the channel's core;
// gets write their reply there. The counted tables of opcodes 42 and 56
// hold eight entries: a larger count is refused, nothing copied.
#include <string.h>

#include "camera/algorithms/awb/awb_filter.h"
#include "camera/foundation/filters3a/record_args.h"
#include "framework/log/logger.h"

namespace {

using filters3a::At;
using filters3a::PtrAt;
using filters3a::Put;

// Carries commands to a channel's core and keeps the settings that are also stored outside it in
// the channel's record. Command packs arguments into a record, posts it with PostMF and copies the
// reply from the same bytes. OwnCommand checks that the channel has a core and a record, handles
// the opcodes up to 29 and hands the rest to OwnCommandPast29, which relies on that check. Where a
// table goes to both places the core decides first, and the stored copy changes only after the
// core has accepted. Handlers return 0 for success and report a refusal as non-zero.
constexpr uint32_t kCountedEntries = 8;

}  // namespace

// Succeeds only when both the posting and the command's own result are 0. On failure the reply
// buffer is left unwritten, so a caller must look at the return value before reading it.
int CAWBBase::Command(uint64_t ch, uint32_t op, const void* args, unsigned long bytes, void* reply,
                      unsigned long replyBytes) {
    filters3a::sMFRecord r{};
    // Arguments and reply each have to fit the record's argument area. A null args is accepted
    // only with a length of 0, since the copy below would otherwise read from it.
    if (bytes > sizeof r.args || replyBytes > sizeof r.args || (bytes && !args)) return -1;
    r.channel = ch;
    r.immediate = 1;
    // The result starts as a failure, so a record that comes back without a result being set is
    // not taken for success.
    r.result = -1;
    if (bytes) memcpy(r.args, args, bytes);
    // Arguments and reply share the same bytes, so the posted size must cover the longer of the
    // two: 8 bytes in and 36 bytes out post 36.
    const unsigned long room = bytes > replyBytes ? bytes : replyBytes;
    if (PostMF(op, &r, room) != 0 || r.result != 0) return -1;
    if (reply && replyBytes) memcpy(reply, r.args, replyBytes);
    return 0;
}

// kOpNone is excluded by itself, so it is refused even when its number lies within the range.
bool CAWBCorvane::IsOwnCommand(unsigned long op) { return op >= kOpFirstOwn && op <= kOpLastOwn && op != kOpNone; }

// Offsets below count from byte 16 of the record.
int CAWBCorvane::OwnCommand(uint32_t op, uint64_t ch, uint8_t* a) {
    CAWBChannel* c = Make(ch);
    awbfilter::sCAWBRec* r = mRecs[ch];
    // Both are needed by the cases below, and OwnCommandPast29 uses them without testing again.
    // Any new way into that method has to make the same check first.
    if (!c || !r) return -1;
    CAWBAFERidez& k = c->core;
    switch (op) {
        case 6: k.SetManualCCT(At<uint32_t>(a, 0), At<uint32_t>(a, 4)); return 0;
        case 7: Put<uint32_t>(a, 0, k.cct); return 0;
        case 8: {
            uint32_t lo = 0, hi = 0;
            k.GetManualCCTRange(&lo, &hi);
            Put(a, 0, lo);
            Put(a, 4, hi);
            return 0;
        }
        case 9:
            // Each gain has a four-byte slot of which 16 bits are read, with the tag in the fourth
            // slot. Opcode 16 differs: its four values are packed two bytes apart.
            k.SetManualWBGain(At<uint16_t>(a, 0), At<uint16_t>(a, 4), At<uint16_t>(a, 8), At<uint32_t>(a, 12));
            return 0;
        case 10: k.SetManualColorCalGain(At<uint16_t>(a, 0), At<uint16_t>(a, 4)); return 0;
        case 12:
            // The two run counts go only into the channel's record; the core is not told. The same
            // holds for the gains of opcode 13.
            r->runCount1 = a[0];
            r->runCount2 = a[1];
            return 0;
        case 13: memcpy(r->gainsUnderFlash, a, sizeof r->gainsUnderFlash); return 0;
        case 14: return BracketingCommand(ch, a);
        case 16:
            k.SensorCalBiasSet(At<uint16_t>(a, 0), At<uint16_t>(a, 2), At<uint16_t>(a, 4), At<uint16_t>(a, 6));
            // The record keeps the words as they were sent. The core stores something else, their
            // inverse or the neutral 0x4000, so the two copies are not expected to match.
            memcpy(r->sensorConfig.calBias, a, sizeof r->sensorConfig.calBias);
            return 0;
        case 17: k.SetScheme(static_cast<eAWBScheme>(At<uint32_t>(a, 0))); return 0;
        case 18: {
            eAWBScheme s;
            // The getter fills a typed local, and the reply is then stored as 32 bits whatever the
            // size of the enum.
            k.GetScheme(&s);
            Put<uint32_t>(a, 0, s);
            return 0;
        }
        // The count is one byte at offset 0 and the table pointer a 64-bit word at offset 8. Other
        // counted commands read a 32-bit count from the same place.
        case 19: return k.SetHistogramWeight(a[0], PtrAt<sCIspCmdCorvaneChAWBHistogramWeightEntry>(a, 8));
        case 20:
            k.UpdateCSCConfig(a);
            // The raw block is kept beside the core's own reading of it; its length is that of the
            // record's field, so the sender's layout has to match that field.
            memcpy(r->sensorConfig.csc, a, sizeof r->sensorConfig.csc);
            return 0;
        case 21: return 0;  // taken, no effect
        case 22:
            k.UpdateColorHistConfig(a);
            memcpy(r->sensorConfig.colorHist, a, sizeof r->sensorConfig.colorHist);
            return 0;
        case 23:
            return ProjectionCommand(ch, At<uint32_t>(a, 0), PtrAt<sCIspCmdCorvaneChAWBProjectionPointEntry>(a, 8));
        case 24:
            return k.SetDaylightProjectionPoint(At<uint32_t>(a, 0),
                                                PtrAt<sCIspCmdCorvaneChAWBProjectionPointEntry>(a, 8));
        case 25: return X2CctCommand(ch, At<uint32_t>(a, 0), PtrAt<sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry>(a, 8));
        case 26: {
            const int16_t* bases[6];
            for (unsigned i = 0; i < 6; ++i) bases[i] = PtrAt<int16_t>(a, 8 * i);
            // All six pointers are tested before the core sees any of them, so a record with one
            // null pointer changes nothing.
            for (const int16_t* b : bases)
                if (!b) return -1;
            // The stored bases are overwritten only after the core has taken the new ones, so a
            // refusal leaves the previous set in both places.
            if (k.SetCCM2DCoefficient(bases) != 0) return -1;
            for (unsigned i = 0; i < 6; ++i)
                memcpy(r->sensorConfig.ccm2d[i], bases[i], sizeof r->sensorConfig.ccm2d[i]);
            return 0;
        }
        case 27: {
            uint32_t rgb[3] = {};
            k.GetPreCCMGain(&rgb[0], &rgb[1], &rgb[2]);
            memcpy(a, rgb, sizeof rgb);
            return 0;
        }
        case 28: {
            int32_t m[9] = {};
            // The reply is nine 32-bit words, 36 bytes, in the order the core's matrix has in
            // memory.
            k.GetCCM(m);
            memcpy(a, m, sizeof m);
            return 0;
        }
        case 29: return k.SetPostTintParam(At<uint32_t>(a, 0), PtrAt<sCIspCmdCorvaneChAWBPostTintParamEntry>(a, 8));
        // Opcodes without a case here go on to the second switch, whose default is the refusal of
        // unknown ones.
        default: return OwnCommandPast29(op, ch, a);
    }
}

// Second half of OwnCommand's switch, with the same return values and the same offsets from the
// start of the arguments.
int CAWBCorvane::OwnCommandPast29(uint32_t op, uint64_t ch, uint8_t* a) {
    CAWBAFERidez& k = mChannels[ch]->core;
    awbfilter::sCAWBRec* r = mRecs[ch];
    // Aligned copy of up to 13 16-bit arguments, enough for the longest list, the vertical trim
    // filter's 13 taps. It is made for every opcode, but only the cases that pass v16 on use it.
    uint16_t v16[13];
    memcpy(v16, a, sizeof v16);
    switch (op) {
        case 30: k.SetMixLightingXLoc(v16); return 0;
        case 31: k.SetMixLightingCCM(reinterpret_cast<const int16_t*>(v16)); return 0;
        case 32: k.SetTileStatsYThreshold(v16); return 0;
        case 33: k.SetRatioSpace2ndGainThreshold(v16); return 0;
        case 34: k.SetHistogramTrimFilterV(v16); return 0;
        case 35: k.SetHistogramTrimFilterH(v16); return 0;
        case 36: {
            const uint16_t* p = PtrAt<uint16_t>(a, 0);
            // The table is reached through a pointer in the record, so a null one is refused here
            // before the core reads through it.
            if (!p) return -1;
            k.SetHistogramTrimScaleProfile(p);
            return 0;
        }
        case 37: k.SetSensorClockFreq(At<uint32_t>(a, 0)); return 0;
        case 38:
            k.SetCCMLuxClip(At<uint16_t>(a, 0));
            // The clip is stored with the sensor settings as well as in the core, so both have to
            // be updated together.
            r->sensorConfig.ccmLuxClip = At<uint16_t>(a, 0);
            return 0;
        case 39:
            k.SetFDAWBEnable(a[0]);
            // The record's flag is reduced to true or false, while the core gets the byte as sent.
            // Opcode 51 does the same for flicker.
            r->faceAWB = a[0] != 0;
            return 0;
        case 40: {
            const uint8_t* t = PtrAt<uint8_t>(a, 8);
            if (!t) return -1;
            k.SetSkinToWhiteLut(At<uint32_t>(a, 0), t);
            return 0;
        }
        case 42:
        case 56: {
            const uint32_t n = At<uint32_t>(a, 0);
            // The count is tested before anything is copied or forwarded, so a refused table
            // leaves the core's present one in force.
            if (n > kCountedEntries) {
                CLogger::Print("%s: ch %u table of %u entries refused (at most %u)\n", Name(),
                               static_cast<unsigned>(ch), static_cast<unsigned>(n), kCountedEntries);
                return -1;
            }
            uint32_t x[kCountedEntries], y[kCountedEntries];
            // Layout of both tables: the count at 0, eight x words from 4, and eight y words from
            // 4 + 8 * 4 = 36. All eight are copied whatever the count; n tells the core how many
            // to use.
            memcpy(x, a + 4, sizeof x);
            memcpy(y, a + 36, sizeof y);
            return op == 42 ? k.SetLowLightWPBlending(n, x, y) : k.SetCCMStrengthTuningTable(n, x, y);
        }
        case 41: {
            uint32_t c1 = 0, c2 = 0;
            int32_t m[2][9];
            k.GetCalibrationMatrix(&c1, &c2, m[0], m[1]);
            Put(a, 0, c1);
            Put(a, 4, c2);
            // The two matrices follow the two 32-bit values directly: 2 * 9 * 4 = 72 bytes from
            // offset 8, so the reply ends at byte 80.
            memcpy(a + 8, m, sizeof m);
            return 0;
        }
        case 44: {
            const uint8_t* p = PtrAt<uint8_t>(a, 0);
            if (!p) return -1;
            k.SetFlashProjectionConfig(p);
            return 0;
        }
        case 47: {
            const uint32_t n = At<uint32_t>(a, 0);
            // The count is not tested here, unlike for opcodes 42 and 56. The core's return value
            // decides, and the log line reports whatever it refuses.
            if (k.SetSlaveCameraListColorMatchingModel(
                    n, PtrAt<sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry>(a, 8)) == 0)
                return 0;
            CLogger::Print("%s: ch %u %u colour-matching models refused (at most %u)\n", Name(),
                           static_cast<unsigned>(ch), static_cast<unsigned>(n), kAwbSlaveModels);
            return -1;
        }
        case 61: {
            uint16_t g[6];
            k.GetCalibrationGain(&g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
            // Six packed 16-bit gains, so the reply is 12 bytes long.
            memcpy(a, g, sizeof g);
            return 0;
        }
        case 43: k.SetUnlockWPEnable(a[0]); return 0;
        case 45: k.SetRgbColorspace(At<uint32_t>(a, 0)); return 0;
        case 46: {
            uint32_t s = 0;
            k.GetRgbColorspace(&s);
            Put(a, 0, s);
            return 0;
        }
        case 49: return FileVersionCommand(ch, At<uint32_t>(a, 0), At<uint32_t>(a, 4));
        case 50: k.SetSpatialCCMEnable(a[0]); return 0;
        case 51:
            k.SetFlickerAWBEnable(a[0]);
            r->flickerAWB = a[0] != 0;
            return 0;
        case 52:
            return k.SetSnowSceneProjectionPoint(At<uint32_t>(a, 0),
                                                 PtrAt<sCIspCmdCorvaneChAWBProjectionPointEntry>(a, 8));
        case 54: {
            // GetStability takes a reference to bool, so a local is passed and its value written
            // to the first reply byte.
            bool s = false;
            k.GetStability(s);
            a[0] = s;
            return 0;
        }
        // The strength sits at offset 2, leaving a byte unused after the switch so that the 16-bit
        // value is aligned.
        case 57: k.SetCCMDesatForSkinEnable(a[0], At<uint16_t>(a, 2)); return 0;
        case 58: return k.SmoothingActivate(At<uint32_t>(a, 0) != 0);
        case 59: return k.SetSmoothingSamplingRate(At<uint32_t>(a, 0));
        case 60: k.SetFaceMaskDetectionEnable(a[0]); return 0;
        case 62: return k.SetWPStableZoneControl(a[0], PtrAt<sWPStableZoneControlTable>(a, 8));
        case 15:
            // Entry i is channel i's group; the record's channel is not used.
            for (uint32_t i = 0; i < kChannels && i < kSessionChannels; ++i)
                if (mRecs[i]) mRecs[i]->syncGroup = a[i];
            return 0;
        case 48: {
            CAWBAFE::sFlickerResult f{};
            // The bytes are copied into a real structure, since the argument area is only a byte
            // pointer and promises no alignment for it.
            memcpy(&f, a, sizeof f);
            k.PhotometerSample(f);
            return 0;
        }
        // This block and that of opcode 55 are only kept with the sensor settings; the core is not
        // called for either.
        case 53: memcpy(r->sensorConfig.colorCalAbs, a, sizeof r->sensorConfig.colorCalAbs); return 0;
        case 55: memcpy(r->sensorConfig.ideal, a, sizeof r->sensorConfig.ideal); return 0;
        default: return -1;  // taken by no core of this generation
    }
}

// A burst of no frames, or one while a burst runs, changes nothing.
int CAWBCorvane::BracketingCommand(uint64_t ch, const uint8_t* params) {
    awbfilter::sCAWBRec& r = *mRecs[ch];
    const uint32_t frames = At<uint32_t>(params, 0);
    // An ignored burst also returns 0, so the sender cannot tell it from one that was started.
    if (r.state == awbfilter::kBracketing || frames == 0) return 0;
    memcpy(r.bracketing, params, sizeof r.bracketing);
    r.bracketFrames = frames;
    // The parameters and the frame count are stored before the event is raised, so they are in
    // place when the state machine handles the start.
    Run(ch, awbfilter::kEvBracketStart, nullptr);
    return 0;
}

// The versions go to every served channel's core under the sender's index.
int CAWBCorvane::FileVersionCommand(uint64_t ch, uint32_t a, uint32_t b) {
    // The sender's own record and its sensor settings are updated first, whatever the cores answer
    // afterwards.
    mRecs[ch]->fileVersion[0] = a;
    mRecs[ch]->fileVersion[1] = b;
    mRecs[ch]->sensorConfig.fileVersion[0] = a;
    mRecs[ch]->sensorConfig.fileVersion[1] = b;
    int rc = 0;
    // Channels without a record are skipped and no core is made for them. A refusal by one core
    // does not stop the loop; the results are or-ed together, so one failure makes the whole
    // command return -1.
    for (uint32_t k = 0; k < kChannels; ++k)
        if (CAWBChannel* c = mRecs[k] ? Make(k) : nullptr)
            rc |= c->core.SetFileVersionUpdate(static_cast<uint8_t>(ch), a, b);
    return rc ? -1 : 0;
}

// The counted copies: a count past the block's room is refused before the
// core sees it, nothing copied; the block keeps what the core took.
int CAWBCorvane::ProjectionCommand(uint64_t ch, uint32_t n, const sCIspCmdCorvaneChAWBProjectionPointEntry* e) {
    awbfilter::sSensorConfigAWB& b = mRecs[ch]->sensorConfig;
    // The stored array has a fixed size, and the loop below writes n entries into it, so this test
    // has to come first.
    if (n > awbfilter::sSensorConfigAWB::kProjectionPoints) {
        CLogger::Print("%s: ch %u %u projection points refused (at most %u)\n", Name(), static_cast<unsigned>(ch),
                       static_cast<unsigned>(n), awbfilter::sSensorConfigAWB::kProjectionPoints);
        return -1;
    }
    // The core also gets to judge the table, and a refusal by it leaves the stored count and
    // points as they were.
    if (mChannels[ch]->core.SetProjectionPoint(n, e) != 0) return -1;
    b.projectionCount = n;
    for (uint32_t i = 0; i < n; ++i) b.projection[i][0] = e[i].x, b.projection[i][1] = e[i].y;
    return 0;
}

int CAWBCorvane::X2CctCommand(uint64_t ch, uint32_t n, const sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry* e) {
    awbfilter::sSensorConfigAWB& b = mRecs[ch]->sensorConfig;
    if (n > awbfilter::sSensorConfigAWB::kX2CctEntries) {
        CLogger::Print("%s: ch %u x-to-CCT table of %u entries refused (at most %u)\n", Name(),
                       static_cast<unsigned>(ch), static_cast<unsigned>(n), awbfilter::sSensorConfigAWB::kX2CctEntries);
        return -1;
    }
    // Same order as for the projection points: limit, core, stored copy. Each entry is stored as
    // x, y and colour temperature.
    if (mChannels[ch]->core.SetHistogramXToCCTLut(n, e) != 0) return -1;
    for (uint32_t i = 0; i < n; ++i) b.x2cct[i][0] = e[i].x, b.x2cct[i][1] = e[i].y, b.x2cct[i][2] = e[i].cct;
    return 0;
}
