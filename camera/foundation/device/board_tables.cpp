/*
 * Turns a platform id into a filled connectivity table, then lets that table adjust its wiring for
 * the hardware found. The factory picks a class, whose constructor loads the board's static
 * records through Load and then sets a few sysConfig fields. Where a board has two record sets,
 * boardRevision chooses between them during construction. OverwriteVirtualChannelParameters is a
 * separate, later step that edits the loaded channels in place, so it needs a constructed table,
 * and on the Y6x boards it can also rewrite boardRevision.
 */
#include "camera/foundation/device/board_tables.h"

#include <string.h>
#include <initializer_list>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/board_records.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kPmuTypeIsp = 4, kPmuTypeNone = 0, kZuririOverSpmi = 2;
constexpr uint32_t kOpticalRevV1 = 0x11, kOpticalRevV2 = 0x21;
constexpr uint32_t kFirstGroupOfSixteen = 65761;

// The records carry their sizes in bytes, not in entries, and both sizes go on to
// ConnectivityTableUpdate unchanged. Passing dev as false suits boards whose revision makes no
// difference to the records.
void Load(CConnectivityTable& t, eBoard board, bool dev) {
    const sBoardRecords r = BoardRecordsGet(board, dev);
    t.ConnectivityTableUpdate(r.channels, r.channelBytes, r.groups, r.groupBytes);
}

// Loads the variant the board revision selects and says which.
void LoadVariant(CConnectivityTable& t, eBoard board, const char* className, const char* code) {
    // The revision is read once, while the derived constructor runs, so the base constructor must
    // already have put it in the table. Changing boardRevision later does not reload the records.
    const bool dev = IsDevBoardRevision(t.boardRevision);
    Load(t, board, dev);
    CLogger::Log(dev ? "%s: Using %s DEV\n" : "%s: Using %s MLB POR FF\n", className, code);
}

// Replaces all twelve lanes and nothing else: polarity and PHY tuning stay as loaded. Because no
// old lane survives, applying another set later fully replaces the earlier one.
void SetLanes(sVirtualChannel& vc, const sLaneSet& set) {
    for (int i = 0; i < 12; ++i) vc.connectivity.lanes[i] = set.lanes[i];
}

// These setups use the base class directly and differ just in records and camera mask. The value
// 63 sets bits 0 to 5; without allCameras the mask is left as construction and loading made it.
CConnectivityTable* BringUpTable(CObject* parent, eBoard records, bool allCameras) {
    auto* t = new CConnectivityTable("ConnectivityTable", parent);
    if (!t) return nullptr;
    Load(*t, records, false);
    if (allCameras) t->sysConfig.cameraEnableBits = 63;
    return t;
}

}  // namespace

bool IsDevBoardRevision(uint32_t revision) {
    const uint32_t r = revision - 0x11;
    // Rotating right by four checks two things in one compare: a non-zero low digit lands in the
    // top bits and makes the result huge, and the rest must be below 4. So 0x31 gives 0x20, then
    // 2, and passes; 0x12 gives 1, then 0x10000000, and fails; 0x51 gives 4 and fails. Revisions
    // below 0x11 wrap round in the subtraction and fail too.
    return ((r >> 4) | (r << 28)) < 4;  // 0x11, 0x21, 0x31, 0x41
}

// Several ids may share one class, and every table gets the same object name, so the name does not
// tell boards apart. The result is null for an id with no table, which callers must handle.
CConnectivityTable* BoardConnectivityTableCreate(uint32_t platformId, CObject* parent) {
    const char* name = "ConnectivityTable";
    switch (platformId) {
        case 1: return new CConnectivityTableK704(name, parent);
        case 2: return new CConnectivityTableK86x(name, parent);
        case 11:
        case 12: return new CConnectivityTableK81x(name, parent);
        case 32: return new CConnectivityTableR500(name, parent);
        case 84:
        case 85:
        case 86:
        case 87: return new CConnectivityTableK9x(name, parent);
        case 98: return new CConnectivityTableU227q(name, parent);
        case 224: return new CConnectivityTableY61A(name, parent);
        case 225: return new CConnectivityTableY62A(name, parent);
        case 226: return new CConnectivityTableY62B(name, parent);
        case 227: return new CConnectivityTableY63B(name, parent);
        case 228:
        case 229: return new CConnectivityTableK71x(name, parent);
        case 245: return new CConnectivityTableU6642(name, parent);
        case kFirstGroupOfSixteen: return BringUpTable(parent, eBoard::FakeSensors, true);
        case 65762: return BringUpTable(parent, eBoard::FpgaSensors, false);
        case 65763: return new CConnectivityTableKaltroBoard(name, parent);
        case 65764: return BringUpTable(parent, eBoard::DummySensors, true);
        case 65765:
            // Logged, then answered with null just like an unknown id. The file, line and function
            // in the message are fixed text and do not locate this statement.
            CLogger::Print("[Pellix-Bringup]: should not be here: fn=%s, ln=%d, func=%s\n", "SystemConfigurator.cpp",
                           464, "ConnectivityTableCreate");
            return nullptr;
        default: return nullptr;
    }
}

// ---- Kaltro

CConnectivityTableKaltroBoard::CConnectivityTableKaltroBoard(const char* name, CObject* parent)
    : CConnectivityTable(name, parent) {
    Load(*this, eBoard::Kaltro, false);
    // Sets the lowest four bits of the mask, against six for the fake and dummy sensor tables.
    sysConfig.cameraEnableBits = 15;
}

// ---- single-camera boards

CConnectivityTableSingle::CConnectivityTableSingle(const char* name, CObject* parent, uint32_t board,
                                                   const char* className, const char* code)
    : CConnectivityTable(name, parent) {
    // The board travels as a plain integer and is cast back here, so a subclass must pass an
    // eBoard value. The revision is not consulted: the log text is fixed and the records are
    // always the non-development choice.
    Load(*this, static_cast<eBoard>(board), false);
    sysConfig.pmuType = kPmuTypeIsp;
    CLogger::Log("%s: Using %s P0 DEV OC\n", className, code);
}

CConnectivityTableK704::CConnectivityTableK704(const char* name, CObject* parent)
    : CConnectivityTableSingle(name, parent, static_cast<uint32_t>(eBoard::K704), "CConnectivityTableK704", "K704") {}

CConnectivityTableK86x::CConnectivityTableK86x(const char* name, CObject* parent)
    : CConnectivityTableSingle(name, parent, static_cast<uint32_t>(eBoard::K86x), "CConnectivityTableK86x", "K86x") {}

CConnectivityTableU6642::CConnectivityTableU6642(const char* name, CObject* parent)
    : CConnectivityTableSingle(name, parent, static_cast<uint32_t>(eBoard::U6642), "CConnectivityTableU6642", "U6642") {
}

// ---- Y6x

CConnectivityTableY6x::CConnectivityTableY6x(const char* name, CObject* parent, uint32_t board, const char* className,
                                             const char* code)
    : CConnectivityTable(name, parent) {
    LoadVariant(*this, static_cast<eBoard>(board), className, code);
    sysConfig.zuririInterruptType = kZuririOverSpmi;
    sysConfig.checkIRStrobeTestMode = 1;
}

CConnectivityTableY61A::CConnectivityTableY61A(const char* name, CObject* parent)
    : CConnectivityTableY6x(name, parent, static_cast<uint32_t>(eBoard::Y61A), "CConnectivityTableY61A", "Y61A") {}
CConnectivityTableY62A::CConnectivityTableY62A(const char* name, CObject* parent)
    : CConnectivityTableY6x(name, parent, static_cast<uint32_t>(eBoard::Y62A), "CConnectivityTableY62A", "Y62A") {}
CConnectivityTableY62B::CConnectivityTableY62B(const char* name, CObject* parent)
    : CConnectivityTableY6x(name, parent, static_cast<uint32_t>(eBoard::Y62B), "CConnectivityTableY62B", "Y62B") {}
CConnectivityTableY63B::CConnectivityTableY63B(const char* name, CObject* parent)
    : CConnectivityTableY6x(name, parent, static_cast<uint32_t>(eBoard::Y63B), "CConnectivityTableY63B", "Y63B") {}

// Fills in four fields and leaves any others as the caller had them; a null pointer is ignored.
void CConnectivityTableY6x::GetFStrobeSettings(sFlashStrobeSetting* setting) {
    if (!setting) return;
    setting->ntcVoltageMv = 350;
    setting->monitorVoltageMv = 2800;
    setting->byte4 = 161;
    setting->byte5 = 0;
}

// The optical card tells the wiring of early boards apart: its two
// identification lines (the board's own CARD_ID1 and CARD_ID2 entries) give
// the id as ID2 | 2 x ID1.
void CConnectivityTableY6x::OverwriteVirtualChannelParameters(eConnTblVirtualChannelOverwriteSelect) {
    // Only revisions 0x11 and 0x21 are probed, so 0x31 and 0x41 keep the development records they
    // loaded. The select argument plays no part.
    if ((boardRevision != kOpticalRevV2 && boardRevision != kOpticalRevV1) || !BoardGpioAvailable()) return;
    const uint32_t first = OpticalIdEntry();
    // The entry at first supplies the high bit and the one after it the low bit, so the two must
    // stay adjacent in the GPIO map. With the first line set and the second clear, id is 2.
    const uint32_t id = (BoardGpioRead(first + 1) ? 1u : 0u) | (BoardGpioRead(first) ? 2u : 0u);
    // A V2 match corrects just the revision, since the lanes stay as loaded; nothing here would
    // undo an earlier V1 change. An id matching neither leaves both channels and revision alone.
    if (id == OpticalV2Id()) {
        boardRevision = kOpticalRevV2;
    } else if (id == OpticalV1Id()) {
        CLogger::Print("%s: Optical Board ID: 0x%x - Use V1 connectivity\n", "OverwriteVirtualChannelParameters", id);
        // Writes fixed values rather than toggling, so a repeated call, which still passes the
        // revision test with 0x11, gives the same result.
        OpticalV1Apply();
        boardRevision = kOpticalRevV1;
    } else {
        CLogger::Print("%s Unsupported opticalBdId 0x%x\n", "OverwriteVirtualChannelParameters", id);
    }
}

void CConnectivityTableY6x::OpticalV1Apply() {
    // The lane table has six rows, so kMaxChannels must not grow past six without adding rows.
    for (uint32_t i = 0; i < kMaxChannels; ++i) SetLanes(vcList[i], kOpticalV1Lanes[i]);
    // Channels 1 and 3 are left out and keep the polarity from their records.
    for (uint32_t i : {0u, 2u, 4u, 5u}) vcList[i].connectivity.laneSwapPolarity = 0;
}

// This board's V1 wiring differs in one polarity only, so its lanes stay as loaded and
// kOpticalV1Lanes is not used.
void CConnectivityTableY61A::OpticalV1Apply() { vcList[2].connectivity.laneSwapPolarity = 0; }

// ---- K71x, K81x

CConnectivityTableK7x::CConnectivityTableK7x(const char* name, CObject* parent, uint32_t board)
    : CConnectivityTable(name, parent) {
    Load(*this, static_cast<eBoard>(board), false);
    sysConfig.pmuType = kPmuTypeIsp;
}

CConnectivityTableK71x::CConnectivityTableK71x(const char* name, CObject* parent)
    : CConnectivityTableK7x(name, parent, static_cast<uint32_t>(eBoard::K71x)) {}
CConnectivityTableK81x::CConnectivityTableK81x(const char* name, CObject* parent)
    : CConnectivityTableK7x(name, parent, static_cast<uint32_t>(eBoard::K81x)) {}

// The channel number is ignored, so every channel gets the same settings, and the whole structure
// is replaced, leaving nothing of what the caller had in it.
void CConnectivityTableK7x::GetSMBPhysChannelSettings(uint32_t, sSMBSetupRegs& regs) const {
    regs = {0x000F4240, {0x433343A9, 0x30030020, 0x30006020}};
}

void CConnectivityTableK81x::OverwriteVirtualChannelParameters(eConnTblVirtualChannelOverwriteSelect) {
    // The constructor loads the same records for every revision, so this is where a development
    // board gets its difference: tuning entries 1 and 2 become 14 on channels 0 and 2, while entry
    // 0 and the other channels are untouched.
    if (!IsDevBoardRevision(boardRevision)) return;
    for (uint32_t i : {0u, 2u}) vcList[i].connectivity.phyTuning[1] = vcList[i].connectivity.phyTuning[2] = 14;
}

// ---- K9x, U227q, R500

CConnectivityTableK9x::CConnectivityTableK9x(const char* name, CObject* parent)
    : CConnectivityTableK9xFamily(name, parent) {
    LoadVariant(*this, eBoard::K9x, "CConnectivityTableK9x", "K9xx");
    sysConfig.zuririInterruptType = kZuririOverSpmi;
}

// Unlike the Y6x version, this does not write byte4, so the caller's value there survives and
// should be set beforehand.
void CConnectivityTableK9x::GetFStrobeSettings(sFlashStrobeSetting* setting) {
    if (!setting) return;
    setting->ntcVoltageMv = 500;
    setting->monitorVoltageMv = 2600;
    setting->byte5 = 0;
}

CConnectivityTableU227q::CConnectivityTableU227q(const char* name, CObject* parent)
    : CConnectivityTableK9xFamily(name, parent) {
    Load(*this, eBoard::U227q, false);
    sysConfig.zuririInterruptType = kZuririOverSpmi;
    // Set explicitly here and for R500, whereas the K9x constructor leaves pmuType as it finds it.
    sysConfig.pmuType = kPmuTypeNone;
}

CConnectivityTableR500::CConnectivityTableR500(const char* name, CObject* parent)
    : CConnectivityTableK9xFamily(name, parent) {
    Load(*this, eBoard::R500, false);
    sysConfig.zuririInterruptType = kZuririOverSpmi;
    sysConfig.pmuType = kPmuTypeNone;
}

void CConnectivityTableU227q::OverwriteVirtualChannelParameters(eConnTblVirtualChannelOverwriteSelect select) {
    // The lane table has two rows, so this guard also keeps the index in range; a larger select
    // leaves the lanes as they are. Select 1 gives channel 2 the set at [1][2], and channels from
    // 3 up are never changed.
    if (select > 1) return;
    for (uint32_t i = 0; i < 3; ++i) SetLanes(vcList[i], kU227qLaneSets[select][i]);
}

void CConnectivityTableR500::OverwriteVirtualChannelParameters(eConnTblVirtualChannelOverwriteSelect select) {
    if (select > 1) return;
    // Same scheme as U227q but over five channels, 0 to 4, matching the row length of
    // kR500LaneSets; the two must change together.
    for (uint32_t i = 0; i < 5; ++i) SetLanes(vcList[i], kR500LaneSets[select][i]);
}
