/*
 * Answers property requests by key: the calibration key is forwarded to the shared platform
 * expert, and other string keys go to the base class. Nothing is cached here, so each request sees
 * what the expert holds at that moment.
 */
#include "display/backlight/calibration/brq_ap_to_lyx_service.h"

#include <string.h>

#include "display/backlight/brightness/brq_log.h"
#include "display/runtime/platform/lyx_expert.h"

namespace {
constexpr const char* kSource = "BrqAPToLyxService";
constexpr const char* kCalibrationKey = "backlight-calibration-parameters";
BrqLogLevel g_log;
}  // namespace

QUMB_DEFINE_CLASS(BrqAPToLyxService, QumbService)

// Only the coprocessor at location 0 drives the panel whose calibration the
// host reads; the service's own start is not run.
bool BrqAPToLyxService::start(QumbService* provider) {
    // A provider that is not an expert fails the cast and is refused like one at a nonzero
    // location.
    auto* expert = qumb_cast<LyxExpert>(provider);
    if (!expert || expert->location() != 0) return false;
    registerService(0);
    return true;
}

QumbObject* BrqAPToLyxService::copyProperty(const QumbObject* key, QumbService* requester) {
    auto* name = qumb_cast<QumbString>(key);
    if (!name) return nullptr;
    BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]%s called for key: %s", "copyProperty", name->getCStringNoCopy());
    if (strcmp(name->getCStringNoCopy(), kCalibrationKey) != 0) return QumbService::copyProperty(key, requester);
    LyxExpert* expert = LyxExpert::sharedInstance();
    // Null means either no shared expert or no such property there.
    return expert ? expert->copyProperty(key, nullptr) : nullptr;
}
