/*
 * Turns a small text of "//" headers and value lines into a fixed face record or attention record,
 * and gives engagement flags a short text. The two getDummy functions fetch the file into a
 * temporary shared memory block, hand it to their parser and free the block whether or not parsing
 * worked. The face parser stops at the first value line under its header, while the attention
 * parser gathers a section's lines and reads them once the next header or the end of the text
 * closes the section.
 */
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_test_values.h"

#include <stdlib.h>
#include <string.h>

#include "camera/foundation/device/debug_utility.h"
#include "framework/sharedmem/shared_memory.h"

namespace {

constexpr uint32_t kMaxLine = 255;

// Five values separated by single blanks, nothing after.
bool faceLine(const char* line, sCIspFwDetectorFace& face) {
    long v[4];
    const char* p = line;
    for (long& x : v) {
        // strtol skips leading white space by itself, so a doubled blank or a tab has to be caught
        // before the number is read.
        if (*p == ' ' || *p == '\t') return false;  // single blanks only
        char* end = nullptr;
        x = strtol(p, &end, 10);
        // end == p means no digits were found. A value such as "12.5" fails here too, because
        // strtol stops at the point and not at a blank.
        if (end == p || *end != ' ') return false;
        p = end + 1;
    }
    if (*p == ' ' || *p == '\t') return false;
    char* end = nullptr;
    const float score = strtof(p, &end);
    if (end == p || *end != '\0') return false;
    face.selected = 1;
    face.x = static_cast<float>(v[0]), face.y = static_cast<float>(v[1]);
    face.width = static_cast<float>(v[2]), face.height = static_cast<float>(v[3]);
    face.score = score;
    face.orientation = kFaceOrientationUpright;
    return true;
}

// n decimals separated by single blanks, nothing after.
bool decimals(const char* line, uint32_t n, float* out) {
    const char* p = line;
    for (uint32_t i = 0; i < n; ++i) {
        if (*p == ' ' || *p == '\t') return false;
        char* end = nullptr;
        out[i] = strtof(p, &end);
        // The last number must end the line and the earlier ones must be followed by a blank.
        // Numbers read before a failure stay in out.
        if (end == p || *end != (i + 1 < n ? ' ' : '\0')) return false;
        p = end + 1;
    }
    return true;
}

// kNone means no header has been met yet, which makes a value line an error. kOther is an unknown
// header, whose lines are gathered and then dropped.
enum eSection { kNone, kFd, kAttention, kGlass, kAngle, kLandmark, kOcclusion, kOther };

eSection sectionOf(const char* line, uint32_t n) {
    static const struct {
        const char* key;
        eSection section;
    } kKeys[] = {{"FD", kFd},       {"ATTENTION", kAttention}, {"GLASS", kGlass},
                 {"ANGLE", kAngle}, {"LANDMARK", kLandmark},   {"OCCLUSION", kOcclusion}};
    // The text at offset 3 only has to begin with the key, so "// FD 1" is an FD header as well.
    // No key begins another one, so their order does not matter.
    for (const auto& k : kKeys)
        if (n >= 3 + strlen(k.key) && strncmp(line + 3, k.key, strlen(k.key)) == 0) return k.section;
    return kOther;
}

// Needs at least one gathered line, which close checks through count. Lines beyond those a section
// needs are ignored.
bool parseSection(eSection s, char (*lines)[kMaxLine + 1], uint32_t n, sCIspFwDetectorADResults& ad) {
    float v[4];
    switch (s) {
        case kFd: {
            sCIspFwDetectorFace face{};
            return faceLine(lines[0], face);
        }
        case kAttention:
            if (!decimals(lines[0], 1, v)) return false;
            ad.attentionPresent = 1, ad.attentionScore = v[0];
            return true;
        case kGlass:
            if (!decimals(lines[0], 1, v)) return false;
            ad.glasses = 1, ad.glassesScore = v[0];
            return true;
        case kAngle:
            if (!decimals(lines[0], 4, v)) return false;
            memcpy(ad.angles, v, sizeof ad.angles);
            return true;
        case kLandmark:
            if (n < 7) return false;
            for (uint32_t i = 0; i < 7; ++i)
                if (!decimals(lines[i], 3, ad.landmarks.point[i])) return false;
            return true;
        case kOcclusion:
            if (!decimals(lines[0], 4, v)) return false;
            ad.faceOccluded = 1;
            memcpy(ad.regionScores, v, sizeof ad.regionScores);
            return true;
        default: return true;
    }
}

}  // namespace

bool FdTestValuesAttention(const char* text, uint32_t length, sCIspFwDetectorADResults& ad) {
    if (!text) return false;
    constexpr uint32_t kMaxValueLines = 15;
    char lines[kMaxValueLines][kMaxLine + 1];
    uint32_t count = 0;
    eSection open = kNone;
    uint32_t at = 0;
    bool ok = true;
    auto close = [&] {
        // A header without value lines is not parsed and leaves its fields as they were.
        if (open != kNone && open != kOther && count && !parseSection(open, lines, count, ad)) ok = false;
        // With count back at 0, the last close after a failed section parses nothing and ok stays
        // false.
        count = 0;
    };
    while (at < length && ok) {
        uint32_t end = at;
        while (end < length && text[end] != '\n') ++end;
        // "// FD" ended by CR LF has 6 characters before the line feed, so n is 5. A line holding
        // only the carriage return gives 0 and is skipped.
        const uint32_t n = end > at ? end - at - 1 : 0;
        if (n > kMaxLine) return false;
        char line[kMaxLine + 1];
        memcpy(line, text + at, n);
        line[n] = '\0';
        at = end + 1;
        if (n == 0) continue;
        if (n >= 2 && line[0] == '/' && line[1] == '/') {
            close();
            open = sectionOf(line, n);
            continue;
        }
        // The count is checked before the copy, so a sixteenth line never reaches the array. This
        // limit holds for unknown sections too.
        if (open == kNone || count >= kMaxValueLines) return false;
        memcpy(lines[count++], line, n + 1);
    }
    close();
    return ok;
}

uint32_t getDummyADResult(sCIspFwDetectorADResults& ad) {
    uint32_t size = 0;
    if (!CDebugUtility::getFileSize(kFdTestValuesFile, 128, &size) || size == 0 || size >= kFdTestValuesBytes) return 0;
    CSharedMemory* shm = CSharedMemory::instance;
    char* block = shm ? static_cast<char*>(shm->MallocSynchronous(kFdTestValuesBytes, 0x4D495343)) : nullptr;
    if (!block) return 0;
    memset(block, 0, kFdTestValuesBytes);
    // A failed load skips the parser, yet the block is still freed below.
    const bool read = CDebugUtility::loadDataFile(kFdTestValuesFile, 128, block, size);
    const bool parsed = read && FdTestValuesAttention(block, size, ad);
    shm->FreeSynchronous(block);
    return parsed ? 1 : 0;
}

bool FdTestValuesFace(const char* text, uint32_t length, sCIspFwDetectorFace& face) {
    if (!text) return false;
    bool inFd = false;
    uint32_t at = 0;
    while (at < length) {
        uint32_t end = at;
        while (end < length && text[end] != '\n') ++end;
        // The character before the line feed (a carriage return) is dropped,
        // and so is the last line's last.
        const uint32_t n = end > at ? end - at - 1 : 0;
        if (n > kMaxLine) return false;
        char line[kMaxLine + 1];
        memcpy(line, text + at, n);
        line[n] = '\0';
        at = end + 1;
        if (n == 0) continue;
        if (n >= 2 && line[0] == '/' && line[1] == '/') {
            if (inFd) return false;
            // Another section's header leaves inFd false, so its value lines are passed over until
            // an FD header comes.
            inFd = n >= 5 && strncmp(line + 3, "FD", 2) == 0;
            continue;
        }
        if (inFd) return faceLine(line, face);
    }
    return false;
}

uint32_t getDummyFDResult(sCIspFwDetectorFace& face) {
    uint32_t size = 0;
    if (!CDebugUtility::getFileSize(kFdTestValuesFile, 128, &size) || size == 0 || size >= kFdTestValuesBytes) return 0;
    CSharedMemory* shm = CSharedMemory::instance;
    char* block = shm ? static_cast<char*>(shm->MallocSynchronous(kFdTestValuesBytes, 0x4D495343)) : nullptr;
    if (!block) return 0;
    memset(block, 0, kFdTestValuesBytes);
    const bool read = CDebugUtility::loadDataFile(kFdTestValuesFile, 128, block, size);
    const bool parsed = read && FdTestValuesFace(block, size, face);
    shm->FreeSynchronous(block);
    return parsed ? 1 : 0;
}

const char* taviEngagementStatusStrRepFirstMatch(uint32_t flags) {
    static const char* const kTexts[] = {"NoFace",  "Close",  "TooFar",  "PoseOfR", "NoAttn",
                                         "FaceOcc", "CamObs", "FaceFov", "3DObs",   "N/A"};
    if (flags == 0) return "Success";
    // The lowest bit wins: 0x12 has bits 1 and 4 set and gives "Close".
    for (uint32_t bit = 0; bit < 10; ++bit)
        if (flags & (1u << bit)) return kTexts[bit];
    return "N/A";
}
