/*
 * Describes, as constant tables, the commands each client accepts: a code, a name, a payload size
 * and the named fields with their offsets and widths. Field lists shared by several commands are
 * built first, with_base puts the common rows in front of a client's own, and kClients gathers the
 * result. The lookup functions then search kClients by client name, and a client's commands by
 * name or code. No code here sends a command or touches a payload; callers get pointers into the
 * tables.
 */
#include "sim/host/glazon_av_commands.h"

namespace sim {

namespace {

// The two payload forms most commands share: a value command's status at
// +0 and its value at +16; a copy command's capacity at +0, status at +16,
// length at +32 and the serialized object from +48.
const std::vector<GlazonAVField> kValue = {{"status", 0, 4}, {"value", 16, 8}};
const std::vector<GlazonAVField> kStatus = {{"status", 0, 4}};
// A width of 0 marks data with no fixed length. The command's size then counts only the part
// before it: 48 for the copy commands, exactly where the data starts.
const std::vector<GlazonAVField> kCopy = {
    {"capacity", 0, 4}, {"status", 16, 4}, {"length", 32, 4}, {"data", 48, 0, true}};

// Rows 0 to 7 of every client but the slow-adaptive-clocking controller's.
std::vector<GlazonAVCommand> with_base(std::vector<GlazonAVCommand> own) {
    // Codes 0 to 7 are taken here, so a client's own rows must start at 8. A repeated code would
    // be hidden, because the lookup returns the first match.
    std::vector<GlazonAVCommand> rows = {
        {0, "ClearEventLog", 32, kValue},
        {1, "SetEventLogMaxCapacity", 32, kValue},
        {2, "SetEventLogCommandMask", 32, kValue},
        {3, "SetEventLogEventMask", 32, kValue},
        {4, "GetLocation", 32, kValue},
        {5, "GetUnit", 32, kValue},
        {6, "Open", 32, kValue},
        {7, "Close", 16, kStatus},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

// A DDC read and write: address, offset and length in 16-byte slots, the
// bytes from +64.
const std::vector<GlazonAVField> kReadI2C = {
    {"address", 0, 4}, {"offset", 16, 4}, {"length", 32, 4}, {"status", 48, 4}, {"data", 64, 0, true}};
// Not the read layout with another name: status comes first here, which moves address, offset and
// length up one slot, to +16, +32 and +48. In a read they stand at +0, +16 and +32, with status at
// +48.
const std::vector<GlazonAVField> kWriteI2C = {
    {"status", 0, 4}, {"address", 16, 4}, {"offset", 32, 4}, {"length", 48, 4}, {"data", 64, 0, true}};
// Each field starts on a 16-byte boundary, so the 35-byte frame is followed by the flag at 48, not
// 35. Status ends at 68, which rounds up to the 80 bytes given in the command rows.
const std::vector<GlazonAVField> kInfoFrame = {{"frame", 0, 35, true}, {"flag", 48, 1}, {"status", 64, 4}};
// The source byte stands at 272 here but at 256 in kSourceData, although both begin with the same
// 256-byte link. The two lists cannot be swapped.
const std::vector<GlazonAVField> kServiceLink = {
    {"link", 0, 256, true}, {"source", 272, 1}, {"flags", 288, 4}, {"status", 304, 4}};
const std::vector<GlazonAVField> kBool = {{"status", 0, 4}, {"value", 16, 8}};
// Bytes 0 to 255 have no name here, yet the source and status keep the offsets they have in
// kSourceData, so both forms have a size of 288.
const std::vector<GlazonAVField> kSource = {{"source", 256, 1}, {"status", 272, 4}};
const std::vector<GlazonAVField> kSourceData = {{"link", 0, 256, true}, {"source", 256, 1}, {"status", 272, 4}};
const std::vector<GlazonAVField> kMode = {{"source", 0, 1}, {"mode", 16, 1}, {"status", 32, 4}};
const std::vector<GlazonAVField> kElement = {{"source", 0, 1}, {"element", 16, 8}, {"status", 32, 4}};

// The number closing each client is one past its highest code, not its count of rows: the first
// client has 19 rows but 26, since codes 13 to 19 are unused. Adding a higher code means raising
// it. A command's size is the end of its last fixed field rounded up to 16, as 292 becomes 304.
// The field lists are copied in during static initialization, so they must stay defined above this
// table.
const std::vector<GlazonAVClient> kClients = {
    {"lyxav-service-opux", "lyxav-service-ep",
     with_base({
         {8, "SetVirtualEDIDMode", 32, {{"mode", 0, 1}, {"length", 16, 4}, {"data", 32, 0, true}}},
         {9, "CopyEDID", 48, kCopy},
         {10, "CopyPhysicalAddress", 48, kCopy},
         {11, "ReadI2C", 64, kReadI2C},
         {12, "WriteI2C", 64, kWriteI2C},
         {20, "StartInfoFrame", 80, kInfoFrame},
         {21, "StopInfoFrame", 80, kInfoFrame},
         {22, "SetHDRStaticMetadata", 32, {{"status", 0, 4}, {"length", 16, 4}, {"data", 32, 0, true}}},
         {23, "StartLink", 320, kServiceLink},
         {24, "StopLink", 320, kServiceLink},
         {25, "GetLinkData", 320, {{"link", 0, 256, true}, {"status", 272, 4}, {"type", 288, 4}, {"source", 304, 1}}},
     }),
     26},
    {"lyxav-device-opux", "lyxav-device-ep",
     with_base({
         {8, "ReadI2C", 64, kReadI2C},
         {9, "WriteI2C", 64, kWriteI2C},
         {12, "GetLinkData", 304, {{"link", 0, 256, true}, {"status", 272, 4}, {"type", 288, 4}}},
     }),
     13},
    {"lyxav-controller-opux", "lyxav-controller-ep",
     with_base({
         {8, "SetPower", 32, kBool},
         {9, "GetPower", 32, kBool},
         {10, "WakeDisplay", 16, kStatus},
         {11, "SleepDisplay", 16, kStatus},
         {12, "ForceHotPlugDetect", 16, kStatus},
         {13, "SetVirtualDeviceMode", 32, kBool},
         {14, "GetParticipatesPowerManagement", 32, kBool},
         {15, "GetDefaultPowerState", 32, {{"status", 0, 4}, {"value", 16, 1}}},
     }),
     16},
    {"lyxdp-controller-opux", "lyxav-controller-ep",
     with_base({
         {8, "SetSupportsEnhancedMode", 32, kBool},
         {9, "SetSupportsDownspread", 32, kBool},
         {10, "SetLaneCount", 32, {{"status", 0, 4}, {"value", 16, 4}}},
         {11, "SetMinLaneCount", 32, {{"status", 0, 4}, {"value", 16, 4}}},
         {12, "SetMaxLaneCount", 32, {{"status", 0, 4}, {"value", 16, 4}}},
         {13, "SetLinkRate", 32, {{"status", 0, 4}, {"value", 16, 1}}},
         {14, "SetMinLinkRate", 32, {{"status", 0, 4}, {"value", 16, 1}}},
         {15, "SetMaxLinkRate", 32, {{"status", 0, 4}, {"value", 16, 1}}},
         {16, "SetScramblingInhibited", 32, kBool},
         {17, "SetQualityPattern", 32, {{"status", 0, 4}, {"value", 16, 4}}},
         {18, "SetDriveSettings", 48, {{"status", 0, 4}, {"lane", 16, 4}, {"drive", 32, 8}}},
     }),
     19},
    {"lyxdp-device-opux", "lyxav-device-ep",
     with_base({
         {8,
          "ReadDPCD",
          64,
          {{"address", 0, 4}, {"length", 16, 4}, {"retry_ms", 32, 4}, {"status", 48, 4}, {"data", 64, 0, true}}},
         {9,
          "WriteDPCD",
          64,
          {{"status", 0, 4}, {"address", 16, 4}, {"length", 32, 4}, {"retry_ms", 48, 4}, {"data", 64, 0, true}}},
         {10, "GetLinkTrainingData", 112, {{"status", 0, 4}, {"training", 16, 84, true}}},
         {11, "GetSymbolErrorCount", 48, {{"lane", 0, 4}, {"status", 16, 4}, {"count", 32, 4}}},
         {12, "SetPower", 32, kBool},
         {13, "SetUpdateMode", 32, kBool},
         {14, "SetUpdated", 32, kBool},
         {15, "GetDeviceMatchingData", 48, {{"status", 0, 4}, {"device_id", 16, 16, true}, {"oui", 32, 4}}},
     }),
     16},
    {"lyxdp-service-opux", "lyxav-service-ep",
     with_base({
         {8, "RetrainLink", 128, {{"status", 0, 4}, {"training", 16, 84, true}, {"given", 112, 1}}},
         {9, "GetSymbolErrorCount", 48, {{"lane", 0, 4}, {"status", 16, 4}, {"count", 32, 4}}},
         {10, "GetSinkCount", 32, {{"status", 0, 4}, {"value", 16, 4}}},
     }),
     11},
    {"lyxav-video-interface-opux", "lyxav-interface-ep",
     with_base({
         {8, "PrepareLink", 288, kSource},
         {9, "StartLink", 288, kSource},
         {10, "DidStartLink", 288, kSource},
         {11, "WillStopLink", 288, kSource},
         {12, "StopLink", 288, kSource},
         {13, "CompleteLink", 288, kSource},
         {14, "PrepareLinkWithData", 288, kSourceData},
         {15, "StartLinkWithData", 288, kSourceData},
         {16, "DidStartLinkWithData", 288, kSourceData},
         {17, "WillStopLinkWithData", 288, kSourceData},
         {18, "StopLinkWithData", 288, kSourceData},
         {19, "CompleteLinkWithData", 288, kSourceData},
         {20, "GetLinkData", 288, {{"link", 0, 256, true}, {"status", 256, 4}, {"source", 272, 1}}},
         {21, "GetLinkStatus", 64, {{"up", 0, 1}, {"zero", 16, 4}, {"type", 32, 4}, {"source", 48, 1}}},
         {22, "GetTransport", 48, {{"zero", 0, 4}, {"transport", 16, 4}, {"end", 32, 1}}},
         {23, "SetLinkMode", 48, kMode},
         {24, "SetTestMode", 48, kMode},
         {25, "SetTimingElement", 48, kElement},
         {26, "SetColorElement", 48, kElement},
         {27, "SetRotation", 32, {{"status", 0, 4}, {"value", 16, 8}}},
         {28, "SetBounds", 32, {{"value", 0, 4}, {"status", 16, 4}}},
         {29, "SetColorDitherRemoval", 32, {{"status", 0, 4}, {"value", 16, 8}}},
         {30, "SetScreenVirtualTemperature", 32, {{"status", 0, 4}, {"value", 16, 4}}},
         {31, "CopyTimingElements", 48, kCopy},
         {32, "CopyColorElements", 48, kCopy},
         {33, "CopyDisplayAttributes", 48, kCopy},
     }),
     34},
    {"lyxav-sac-opux",
     "lyxav-sac-ep",
     {
         {0, "SelectSACAggressorIndex", 48, {{"status", 0, 4}, {"lcd", 16, 4}, {"aggressor", 32, 4}}},
         {1, "BootComplete", 16, kStatus},
     },
     2},
};

}  // namespace

const std::vector<GlazonAVClient>& glazon_av_clients() { return kClients; }

// Matches the whole name, case included, and gives null for an unknown one. The endpoint string
// would not do as a key, since "lyxav-controller-ep" stands in two rows.
const GlazonAVClient* glazon_av_client(const std::string& name) {
    for (const GlazonAVClient& c : kClients)
        if (name == c.name) return &c;
    return nullptr;
}

// The client has to be chosen first because the same name can carry different codes: "ReadI2C" is
// 11 for "lyxav-service-opux" and 8 for "lyxav-device-opux".
const GlazonAVCommand* glazon_av_command(const GlazonAVClient& client, const std::string& name) {
    for (const GlazonAVCommand& c : client.commands)
        if (name == c.name) return &c;
    return nullptr;
}

// Compares codes instead of indexing, because gaps shift the rows: code 20 of "lyxav-service-opux"
// is at index 13. Code 13 there gives null, even though it is below the client's closing number of
// 26.
const GlazonAVCommand* glazon_av_command(const GlazonAVClient& client, uint32_t code) {
    for (const GlazonAVCommand& c : client.commands)
        if (c.code == code) return &c;
    return nullptr;
}

}  // namespace sim
