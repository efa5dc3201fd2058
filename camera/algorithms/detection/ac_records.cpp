/*
 * Holds the detection records' shared helpers: element sizes, box geometry, error logging and the
 * model list of a result. acDetRectIou is built from the area and intersection functions, and
 * acAddModelInfo reports a full list through acLogError.
 */
#include "camera/algorithms/detection/ac_records.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "framework/log/logger.h"

namespace {
constexpr const char* kModulePath = "filters/DADiv/cvsrc/modules/dadiv/acallcpp";
}

uint32_t bmElementSize(uint32_t dataType) {
    switch (dataType) {
        case kBmS8:
        case kBmU8: return 1;
        case kBmS16:
        case kBmU16:
        case kBmLabel16:
        case kBmF16: return 2;
        case kBmF32: return 4;
        default: return 0;
    }
}

extern "C" const char* AcCommitHash() { return "b95a6aee"; }

float acDetRectArea(const AcDetRect& r) {
    // An inverted box counts as empty. Without the clamps, two negative sides would multiply into
    // a positive area.
    const float w = r.x2 - r.x1 > 0.0f ? r.x2 - r.x1 : 0.0f;
    const float h = r.y2 - r.y1 > 0.0f ? r.y2 - r.y1 : 0.0f;
    return w * h;
}

float acDetRectIntersection(const AcDetRect& a, const AcDetRect& b) {
    const float ox = (a.x2 < b.x2 ? a.x2 : b.x2) - (a.x1 > b.x1 ? a.x1 : b.x1);
    const float oy = (a.y2 < b.y2 ? a.y2 : b.y2) - (a.y1 > b.y1 ? a.y1 : b.y1);
    return (ox > 0.0f ? ox : 0.0f) * (oy > 0.0f ? oy : 0.0f);
}

float acDetRectIou(const AcDetRect& a, const AcDetRect& b) {
    const float inter = acDetRectIntersection(a, b);
    const float denom = acDetRectArea(a) + acDetRectArea(b) - inter;
    // Two empty boxes give 0 instead of dividing by zero. Two 2x2 boxes shifted by 1 overlap by 2,
    // so the result is 2 / (4 + 4 - 2), about 0.33.
    return denom < kAcEpsilon ? 0.0f : inter / denom;
}

void acLogError(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    // Text beyond 159 characters is cut.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    RUZ_ERR(kModulePath, "%s", text);
}

int32_t acAddModelInfo(AcResult& result, const char* name, const char* version) {
    AcModelInfo& info = result.modelInfo;
    // Checked before any write, so a refused call leaves the result unchanged.
    if (info.numModels >= kAcMaxModels) {
        acLogError("AcResult modelInfo.numModels (%d) out of bounds!\n", info.numModels);
        return kAcErrArgument;
    }
    strncpy(info.commitHash, AcCommitHash(), sizeof info.commitHash - 1);
    info.commitHash[sizeof info.commitHash - 1] = '\0';
    strncpy(info.modelNames[info.numModels], name, sizeof info.modelNames[0] - 1);
    // Copies the whole field, not up to a terminator, so version must have that many readable
    // bytes.
    memcpy(info.modelVersions[info.numModels], version, sizeof info.modelVersions[0]);
    info.modelVersions[info.numModels][sizeof info.modelVersions[0] - 1] = '\0';
    ++info.numModels;
    return kAcOk;
}
