/*
 * Keeps one settings table for the AV classes and turns log calls into console lines. The table is
 * built from the boot arguments on the first look-up, and the getters and setters reach their
 * class's entry in it through classEntry(). __LyxAVLogMessage() does no filtering of its own: the
 * header's macros have already tested a LyxAVLogState, which is a copy and sees a setter's change
 * only after another load(). A message is formatted into one stack buffer, written out in pieces
 * and followed by its hex dump. The sequence number and the previous time stamp are shared by all
 * messages.
 */
#include "display/av/log/lyx_av_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/syslog.h"
#include "ziv/log_format.h"

namespace {

constexpr const char* kSource = "lyx_av_log";

// `key` is the name callers look the class up by; `defaultMask` applies only when the mask
// argument is not given.
struct ClassRow {
    const char* key;
    const char* levelArgument;
    const char* maskArgument;
    uint32_t defaultMask;
};

constexpr ClassRow kClassRows[] = {
    {"VidraController", "av_controller_level", "av_controller_mask", 0x417},
    {"VidraDevice", "av_device_level", "av_device_mask", 31},
    {"VidraService", "av_service_level", "av_service_mask", 31},
    {"VidraInterface", "av_interface_level", "av_interface_mask", 15},
    {"VidraVideoInterface", "av_video_interface_level", "av_video_interface_mask", 15},
    {"VidraAudioInterface", "av_audio_interface_level", "av_audio_interface_mask", 15},
    {"VidraAudioDriver", "av_audio_driver_level", "av_audio_driver_mask", 7},
    {"VidraControlInterface", "av_control_interface_level", "av_control_interface_mask", 29},
    {"VidraCECService", "av_cec_service_level", "av_cec_service_mask", 29},
};

constexpr uint32_t kMaskSlots = 8;
// Slots are indexed by log level, so the debug mask sits at kLyxAVLogDebug, 7.
constexpr uint32_t kDebugSlot = 7;

QumbStaticNumber* sharedZero() { return QUMB_STATIC_OBJECT(QumbStaticNumber, 0); }

uint32_t bootArgument(const char* name, uint32_t fallback) {
    uint32_t value = fallback;
    // The fallback is assigned again so that a failed parse cannot leave anything else in `value`.
    if (!parse_boot_arg(name, &value, 4)) value = fallback;
    return value;
}

// The mask goes only into the slot whose index equals the level. With level 7 and mask 0x417, slot
// 7 holds 1047; with level 5 it lands in slot 5 and LyxAVLogGetMask() answers 0; with level 9 no
// slot takes it. The references from create() are dropped once the containers hold the objects.
QumbDictionary* buildClassEntry(uint32_t level, uint32_t mask) {
    QumbDictionary* entry = QumbDictionary::create();
    QumbNumber* levelNumber = QumbNumber::create(level);
    entry->setObject("level", levelNumber);
    qumb_release(levelNumber);
    QumbArray* masks = QumbArray::create(kMaskSlots);
    for (uint32_t slot = 0; slot < kMaskSlots; ++slot) {
        if (slot == level) {
            QumbNumber* maskNumber = QumbNumber::create(mask);
            masks->addObject(maskNumber);
            qumb_release(maskNumber);
        } else {
            masks->addObject(sharedZero());
        }
    }
    entry->setObject("masks", masks);
    qumb_release(masks);
    return entry;
}

QumbDictionary* buildSettings() {
    QumbDictionary* table = QumbDictionary::create();
    uint32_t commonLevel = bootArgument("av_log_level", 0);
    for (const ClassRow& row : kClassRows) {
        // A class's own level argument wins over av_log_level, which in turn defaults to 0.
        uint32_t level = bootArgument(row.levelArgument, commonLevel);
        uint32_t mask = bootArgument(row.maskArgument, row.defaultMask);
        QumbDictionary* entry = buildClassEntry(level, mask);
        table->setObject(row.key, entry);
        qumb_release(entry);
    }
    return table;
}

QumbDictionary* gSettings = nullptr;

QumbDictionary* settings() {
    // The static flag makes the build happen once, while the pointer stays outside it so that
    // LyxAVLogRebuildForTesting() can replace the table.
    static bool built = (gSettings = buildSettings(), true);
    (void)built;
    return gSettings;
}

// The result is borrowed from the table. A null or unknown name gives null, on which the getters
// answer 0 and the setters do nothing.
QumbDictionary* classEntry(const char* classKey) {
    if (!classKey) return nullptr;
    return qumb_cast<QumbDictionary>(settings()->getObject(classKey));
}

QumbArray* classMasks(QumbDictionary* entry) {
    return entry ? qumb_cast<QumbArray>(entry->getObject("masks")) : nullptr;
}

// Anything that is not a number reads as 0, and a wider value keeps its low 32 bits.
uint32_t numberValue(QumbObject* object) {
    QumbNumber* number = qumb_cast<QumbNumber>(object);
    return number ? static_cast<uint32_t>(number->getValue()) : 0;
}

uint32_t gSequence = 0;
uint64_t gPreviousMicroseconds = 0;

constexpr size_t kLineBytes = 512;
constexpr size_t kPieceChars = 128;
constexpr size_t kDumpRowBytes = 16;

// Cuts the text into chunks of at most 128 characters: 511 become 128, 128, 128 and 127. Each goes
// out through "%s", so a percent sign in the message is not read as a format.
void writePieces(const char* line, size_t length) {
    char piece[kPieceChars + 1];
    for (size_t at = 0; at < length; at += kPieceChars) {
        size_t n = length - at < kPieceChars ? length - at : kPieceChars;
        memcpy(piece, line + at, n);
        piece[n] = 0;
        _ziv_log(1, kSource, __LINE__, "%s", piece);
    }
}

// `count` must not exceed 16. A full row stays under 100 characters, which is why the single
// characters can be stored in `row` without a bounds check.
void dumpRow(const uint8_t* bytes, size_t offset, size_t count) {
    char row[256];
    size_t at = static_cast<size_t>(snprintf(row, sizeof row, "%08zx: ", offset));
    for (size_t i = 0; i < kDumpRowBytes; ++i) {
        // Absent bytes become three blanks, so the text column of a short last row still lines up.
        if (i < count) at += static_cast<size_t>(snprintf(row + at, sizeof row - at, "%02x ", bytes[i]));
        else at += static_cast<size_t>(snprintf(row + at, sizeof row - at, "   "));
        if (i == 7) row[at++] = ' ';
    }
    at += static_cast<size_t>(snprintf(row + at, sizeof row - at, " | "));
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        // The comparison excludes 0x20, so a space shows as a dot too.
        row[at++] = (c > 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
        if (i == 7) row[at++] = ' ';
    }
    row[at] = 0;
    QUMB_LOG(kQumbLogDebug, kSource, "[Qumb]%s %s", "", row);
}

void dump(const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t offset = 0; offset < length; offset += kDumpRowBytes) {
        size_t count = length - offset < kDumpRowBytes ? length - offset : kDumpRowBytes;
        dumpRow(bytes + offset, offset, count);
    }
}

}  // namespace

void LyxAVLogRebuildForTesting() {
    // Forces the first build before the swap; otherwise a later first call of settings() would run
    // its initializer and overwrite the table made here.
    settings();
    qumb_release(gSettings);
    gSettings = buildSettings();
}

uint32_t LyxAVLogGetLevel(const char* classKey) {
    QumbDictionary* entry = classEntry(classKey);
    return entry ? numberValue(entry->getObject("level")) : 0;
}

uint32_t LyxAVLogGetMask(const char* classKey) {
    QumbArray* masks = classMasks(classEntry(classKey));
    return masks && masks->getCount() > kDebugSlot ? numberValue(masks->getObject(kDebugSlot)) : 0;
}

// `value` may be null to ask only whether the number exists, and it is left untouched on false.
// "masks" answers false because it holds an array.
bool LyxAVLogGetSettingNumber(const char* classKey, const char* key, uint64_t* value) {
    QumbDictionary* entry = classEntry(classKey);
    QumbNumber* number = entry && key ? qumb_cast<QumbNumber>(entry->getObject(key)) : nullptr;
    if (!number) return false;
    if (value) *value = number->getValue();
    return true;
}

// The masks stay where they are: a class booted at level 0 has its mask in slot 0, so raising it
// to 7 gives no debug lines until LyxAVLogSetMask() fills slot 7.
void LyxAVLogSetLevel(const char* classKey, uint32_t level) {
    QumbDictionary* entry = classEntry(classKey);
    if (!entry) return;
    QumbNumber* number = QumbNumber::create(level);
    entry->setObject("level", number);
    qumb_release(number);
}

void LyxAVLogSetMask(const char* classKey, uint32_t mask) {
    QumbDictionary* entry = classEntry(classKey);
    QumbArray* masks = classMasks(entry);
    if (!masks) return;
    // The array is shared by nobody else; rebuild it with the new slot 7.
    QumbArray* replaced = QumbArray::create(kMaskSlots);
    for (uint32_t slot = 0; slot < kMaskSlots; ++slot) {
        if (slot == kDebugSlot) {
            QumbNumber* number = QumbNumber::create(mask);
            replaced->addObject(number);
            qumb_release(number);
        } else {
            replaced->addObject(slot < masks->getCount() ? masks->getObject(slot) : sharedZero());
        }
    }
    // The old array is only borrowed from the entry, so its slots are copied before this call
    // replaces it.
    entry->setObject("masks", replaced);
    qumb_release(replaced);
}

void __LyxAVLogMessage(const QumbObject* object, const char* method, const void* dumpData, size_t dumpLength,
                       const char* format, ...) {
    uint64_t now = QumbSystemTimeMicroseconds();
    // The exchange hands each caller the stamp it replaces, so the printed time is the gap since
    // the previous message: 1234567 microseconds print as 000001.234567. The first message counts
    // from 0.
    uint64_t elapsed = now - __atomic_exchange_n(&gPreviousMicroseconds, now, __ATOMIC_RELAXED);
    uint32_t sequence = __atomic_add_fetch(&gSequence, 1, __ATOMIC_RELAXED);
    char line[kLineBytes];
    const char* name = method ? method : "";
    unsigned long long seconds = elapsed / 1000000, micros = elapsed % 1000000;
    int prefix = object ? snprintf(line, sizeof line, "%06llu.%06llu LyxAV[%d] %s::%s ", seconds, micros,
                                   static_cast<int>(sequence), object->className(), name)
                        : snprintf(line, sizeof line, "%06llu.%06llu LyxAV[%d] %s ", seconds, micros,
                                   static_cast<int>(sequence), name);
    if (prefix <= 0) {
        _ziv_log(1, kSource, __LINE__, "__LyxAVLogMessage: snprintf() error");
        return;
    }
    // snprintf() returns the length it wanted, not what fitted, so a long class or method name is
    // clamped to the 511 characters in the buffer.
    size_t length = static_cast<size_t>(prefix) < kLineBytes - 1 ? static_cast<size_t>(prefix) : kLineBytes - 1;
    // The body is formatted only if at least one character and the terminator still fit.
    if (length <= kLineBytes - 2) {
        va_list arguments;
        va_start(arguments, format);
        int body = ZIV_vformat(line + length, kLineBytes - length, format, arguments);
        va_end(arguments);
        if (body > 0) length += static_cast<size_t>(body);
        // Caps the total if the formatter reports more than the room it was given, so
        // writePieces() never reads past the buffer.
        if (length > kLineBytes - 1) length = kLineBytes - 1;
    }
    writePieces(line, length);
    if (dumpData && dumpLength) dump(dumpData, dumpLength);
}
