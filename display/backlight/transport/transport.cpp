/*
 * Decides by the display timing tag whether a backlight service may start, and gives the bus
 * transports a common base. Transport::start hands its virtual tag check to backlight_tag_gate and
 * goes on to QumbService::start only when the gate agrees. The base check refuses every tag, so
 * under an expert a subclass starts only if it overrides the check.
 */
#include "display/backlight/transport/transport.h"

#include <string.h>

#include "display/backlight/brightness/brq_log.h"
#include "display/runtime/platform/lyx_expert.h"

namespace {
constexpr const char* kSource = "Transport";
BrqLogLevel g_log;
}  // namespace

QUMB_DEFINE_CLASS(Transport, QumbService)

bool backlight_tag_in(const QumbString* tag, const char* const* tags) {
    // An expert without a timing tag counts as unsupported here, whatever the list holds.
    if (!tag) return false;
    for (; *tags; ++tags)
        if (strcmp(tag->getCStringNoCopy(), *tags) == 0) return true;
    return false;
}

bool backlight_tag_gate(QumbService* self, QumbService* provider, const BacklightGateLog& log,
                        const std::function<bool(const QumbString*)>& supported) {
    auto* expert = qumb_cast<LyxExpert>(provider);
    if (!expert) {
        BRQ_ERROR(log.source, "%s", log.noExpert);
        return true;
    }
    const QumbString* tag = expert->timingTag();
    if (!supported(tag)) {
        BRQ_DEBUG(log.level, 1, log.source, "[Qumb]%s: Bailing out because display timing string (%s) is not supported",
                  self->className(), tag ? tag->getCStringNoCopy() : "");
        return false;
    }
    return true;
}

bool Transport::start(QumbService* provider) {
    const BacklightGateLog log = {kSource, &g_log,
                                  "[Qumb]Transport: Cannot find LyxExpert. Unable to figure out if transport should "
                                  "run or not. Running anyway"};
    auto supported = [this](const QumbString* tag) { return _isDisplayTagSupported(tag); };
    return backlight_tag_gate(this, provider, log, supported) && QumbService::start(provider);
}

bool Transport::_isDisplayTagSupported(const QumbString*) {
    BRQ_ERROR(kSource, "[Qumb]SHOULD BE OVERRIDEN BY SUBCLASS");
    return false;
}

// These defaults report success without doing anything: after the base read, the buffer still
// holds what the caller put there.
bool Transport::write(uint32_t, const uint8_t*, uint32_t) { return true; }
bool Transport::read(uint32_t, uint8_t*, uint32_t) { return true; }
bool Transport::transfer(uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t) { return true; }

LyxExpert* Transport::expertAtLocationZero(QumbService* provider) {
    auto* expert = qumb_cast<LyxExpert>(provider);
    // A null result covers both cases, a provider of another class and an expert at a nonzero
    // location.
    return expert && expert->location() == 0 ? expert : nullptr;
}
