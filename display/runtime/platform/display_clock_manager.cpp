// The display clock manager's table, built once at start from the panel's
// timing dictionary. A malformed dictionary stops the firmware.
#include "display/runtime/platform/display_clock_manager.h"

#include <stdlib.h>

#include "display/runtime/platform/lyx_expert.h"

QUMB_DEFINE_CLASS(DisplayClockManager, QumbService)
QUMB_STATIC_STRING(kDisplayKeyVidLinkData, "vid-link-data")
QUMB_STATIC_STRING(kDisplayKeyTiming, "timing")

namespace {
constexpr const char* kSource = "DisplayClockManager";
DisplayClockManager* g_instance;

// Being noreturn, it lets callers use a pointer right after its check without an else branch. The
// expression and text tell the failures apart, as __LINE__ expands here and not in the caller.
[[noreturn]] void fail(const char* expression, const char* text) {
    ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: %s", kSource, __LINE__, expression, text);
}

// Checks one timing element down to its pipe index and returns the inner dictionary, which still
// belongs to the element. An absent index and one of the wrong type stop with different messages.
QumbDictionary* clock_config(QumbObject* element, const char* missing) {
    auto* timing = qumb_cast<QumbDictionary>(element);
    if (!timing) fail("timing", missing);
    auto* config = qumb_cast<QumbDictionary>(timing->getObject("vid-clk-config"));
    if (!config) fail("config", "vid-clk-config not found");
    QumbObject* pipe = config->getObject("pipe-idx");
    if (!pipe) fail("pipeIdx", "vid-clk-config pipe-idx not found");
    if (!qumb_cast<QumbNumber>(pipe)) fail("number", "vid-clk-config pipe-idx not number");
    return config;
}

uint16_t pipe_of(QumbDictionary* config) {
    // Uses the cast result unchecked, so config must have come through clock_config. The index is
    // cut to 16 bits, as start() does with the expert's pipe.
    return uint16_t(qumb_cast<QumbNumber>(config->getObject("pipe-idx"))->getValue());
}

uint64_t number_or(QumbDictionary* config, const char* key, uint64_t otherwise) {
    // Optional keys: a missing entry and one that is not a number both give the default instead of
    // stopping.
    auto* n = qumb_cast<QumbNumber>(config->getObject(key));
    return n ? n->getValue() : otherwise;
}

void fill(DisplayClockConfig* c, uint16_t pipe, QumbDictionary* config) {
    c->pipeIndex = pipe;
    c->frequency = uint32_t(number_or(config, "vid-clk-freq", 0));
    c->referenceSource = uint16_t(number_or(config, "vid-ref-source", 0));
    c->divider = uint32_t(number_or(config, "vid-clk-div", 0));
    c->flags = uint32_t(number_or(config, "vid-flags", 0));
}

DisplayClockConfig* allocate(uint32_t count) {
    auto* table = static_cast<DisplayClockConfig*>(calloc(count, sizeof(DisplayClockConfig)));
    if (!table) fail("_table", "_table allocate fail");
    return table;
}
}  // namespace

DisplayClockManager* DisplayClockManager::instance() { return g_instance; }

const DisplayPllSetting* DisplayClockManager::getPllTable(uint32_t* count) {
    // count may be null for a caller that wants just the rows. This table does not depend on the
    // one start() builds.
    if (count) *count = kDisplayPllRows;
    return kDisplayPllTable;
}

bool DisplayClockManager::start(QumbService*) {
    LyxExpert* expert = LyxExpert::sharedInstance();
    uint16_t pipe = uint16_t(expert ? expert->pipeIndex() : 0);
    // A missing expert, an unset tag and a tag without a dictionary all end in null, and so in the
    // same stop below.
    QumbDictionary* timing =
        expert && expert->timingTag() ? expert->getDisplayTimingForTag(expert->timingTag()) : nullptr;
    if (!timing) fail("dictionary", "Timing tag not found");
    auto* link = qumb_cast<QumbDictionary>(timing->getObject(kDisplayKeyVidLinkData()));
    if (!link) fail("vidLinkData", "vid-link-data not found");
    QumbObject* entry = link->getObject(kDisplayKeyTiming());
    if (auto* one = qumb_cast<QumbDictionary>(entry)) {
        QumbDictionary* config = clock_config(one, "timing index not found");
        // A lone dictionary has to describe this pipe, whereas in an array the elements for other
        // pipes are skipped.
        if (pipe_of(config) != pipe)
            fail("pipeIdx == (uint16_t)number->getValue()", "vid-clk-config pipe-idx not match");
        _table = allocate(1);
        _tableSize = 1;
        fill(&_table[0], pipe, config);
    } else if (auto* many = qumb_cast<QumbArray>(entry)) {
        uint32_t size = many->getCount();
        if (!size) fail("arraySize", "timing array size 0");
        uint32_t matching = 0;
        // First pass, to size the table; elements of other pipes are validated too. With pipe
        // indexes 0, 1, 0 and pipe 0 it counts 2.
        for (uint32_t i = 0; i < size; ++i)
            if (pipe_of(clock_config(many->getObject(i), "timing index not found")) == pipe) ++matching;
        if (!matching) fail("_tableSize", "_tableSize 0");
        _table = allocate(matching);
        _tableSize = matching;
        uint32_t next = 0;
        // Second pass with the same test, so next ends at matching and cannot run past the table;
        // in that example elements 0 and 2 land in slots 0 and 1.
        for (uint32_t i = 0; i < size; ++i) {
            QumbDictionary* config = clock_config(many->getObject(i), "timing index not found");
            if (pipe_of(config) == pipe) fill(&_table[next++], pipe, config);
        }
    }
    // Comes after the fill because the config dictionaries are reached through timing; the table
    // holds plain numbers and needs none of them afterwards.
    timing->release();
    // Set last, so instance() does not hand out this manager while its table is still being built.
    g_instance = this;
    return true;
}
