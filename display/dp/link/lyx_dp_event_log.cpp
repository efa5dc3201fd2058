/*
 * Adds link training records to the general event log and turns them back into dictionaries.
 * logTrainingCommand packs command, status and training data into a flat byte record, and
 * copyEventPayload unpacks the same layout, so the offsets in the two must change together. Other
 * commands and event types go to the base class.
 */
#include "display/dp/link/lyx_dp_event_log.h"

#include <string.h>

#include <new>

#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/object/qumb_values.h"

QUMB_DEFINE_CLASS(LyxDPEventLog, LyxAVEventLog)

namespace {
// Bits 0 to 8 and bit 32, so the mask needs a 64-bit type.
constexpr uint64_t kEventMask = 0x1000001ff;

template <class T>
QumbStaticString* staticString(const char* text) {
    // Each tag type gets its own storage and string, built on the first call and never destroyed.
    // Later calls ignore `text`, so a new name needs a new tag; with a shared one, "TrainLink"
    // could come back as "RetrainLink".
    alignas(QumbStaticString) static unsigned char storage[sizeof(QumbStaticString)];
    static QumbStaticString* string = new (storage) QumbStaticString(text);
    return string;
}
struct TrainLinkTag {};
struct RetrainLinkTag {};
struct TrainingEventTag {};
}  // namespace

const char* LyxDPTrainingPatternString(uint32_t pattern) {
    switch (pattern) {
        case 0: return "None";
        case 1: return "TPS1";
        case 2: return "TPS2";
        case 3: return "TPS3";
        // TPS4 is 7 and does not follow on from 3; 4 to 6 are reported as unknown.
        case 7: return "TPS4";
        default: return "Unknown";
    }
}

LyxDPEventLog* LyxDPEventLog::withName(const char* classKey, const char* logName, uint64_t commandMask) {
    LyxDPEventLog* log = new LyxDPEventLog();
    if (!log->initWithName(classKey, logName, kEventMask, commandMask, kLyxAVDefaultEventCapacity)) {
        // Releasing drops the only reference to a log whose setup failed, so the caller gets
        // either a ready log or null.
        log->release();
        return nullptr;
    }
    return log;
}

QumbStaticString* LyxDPEventLog::copyCommandName(uint32_t command) const {
    if (command == kLyxDPCommandRetrainLink) return staticString<RetrainLinkTag>("RetrainLink");
    if (command == kLyxDPCommandTrainLink) return staticString<TrainLinkTag>("TrainLink");
    return LyxAVEventLog::copyCommandName(command);
}

QumbStaticString* LyxDPEventLog::copyEventTypeName(uint32_t type) const {
    if (type == kLyxDPEventLinkTraining) return staticString<TrainingEventTag>("Link Training Command");
    return LyxAVEventLog::copyEventTypeName(type);
}

QumbDictionary* LyxDPEventLog::copyEventPayload(const uint8_t* record) const {
    uint32_t type;
    memcpy(&type, record, sizeof type);
    if (type != kLyxDPEventLinkTraining) return LyxAVEventLog::copyEventPayload(record);
    QumbDictionary* d = copyCommandDictionary(record);
    LyxDPLinkTrainingData data;
    // Copied out because the record is plain bytes and need not be aligned for the structure.
    memcpy(&data, record + 24, sizeof data);
    if (d) LyxAVDictionarySetObject(d, "Training", LyxDPCopyLinkTrainingDataDictionary(data));
    return d;
}

void LyxDPEventLog::logTrainingCommand(uint32_t status, uint32_t command, const LyxDPLinkTrainingData* data) {
    // Without training data, or with this command not enabled, the plain command path takes over.
    if (!data || !isCommandEnabled(command)) return logCommand(status, command);
    // Zeroed so that bytes 4 to 15 and any tail after the data hold no leftover stack contents.
    uint8_t record[kLyxDPTrainingEventBytes] = {};
    memcpy(record, &kLyxDPEventLinkTraining, 4);
    memcpy(record + 16, &command, 4);
    memcpy(record + 20, &status, 4);
    memcpy(record + 24, data, sizeof *data);
    logEvent(record, sizeof record);
}

QumbDictionary* LyxDPCopyLinkTrainingDataDictionary(const LyxDPLinkTrainingData& data) {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    LyxAVDictionarySetNumber(d, "Fast", data.fast);
    LyxAVDictionarySetNumber(d, "EnhancedMode", data.enhancedMode);
    LyxAVDictionarySetNumber(d, "Downspread", data.downspread);
    LyxAVDictionarySetNumber(d, "LaneCount", data.laneCount);
    LyxAVDictionarySetNumber(d, "LinkRate", data.linkRate);
    LyxAVDictionarySetNumber64(d, "LinkRateScalar", data.linkRate * kLyxDPLinkRateUnit);
    QumbArray* lanes = QumbArray::create();
    // Without the array the dictionary is still returned, just lacking "DriveSettings".
    if (!lanes) return d;
    // The second limit keeps the index inside driveSettings when laneCount, which may come from a
    // logged record, is too large.
    for (uint32_t i = 0; i < data.laneCount && i < kLyxDPMaxLanes; ++i) {
        QumbDictionary* lane = QumbDictionary::create();
        // A lane whose dictionary cannot be created is left out, and the lanes after it move up
        // one place in the array.
        if (!lane) continue;
        LyxAVDictionarySetNumber(lane, "VoltageSwing", uint32_t(data.driveSettings[i].voltageSwing));
        LyxAVDictionarySetNumber(lane, "PreEmphasis", uint32_t(data.driveSettings[i].preEmphasis));
        lanes->addObject(lane);
        lane->release();
    }
    d->setObject("DriveSettings", lanes);
    lanes->release();
    return d;
}
