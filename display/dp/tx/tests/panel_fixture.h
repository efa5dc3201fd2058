// The internal panel behind the eDP core: the transmitter chain of the
// transmitter tests with the low-power PHY port and wrap, the simulated
// eDP panel as the sink, the board's keys on the core nub and a display
// timing of the board's kind (2560x1600 at 60 Hz over 4 lanes, at least
// 4, at code 9,
// the agile clocking data 2.322-2.700 GHz, ALPM data).
#pragma once
#include "display/dp/service/corvane_lyx_dp_display.h"
#include "display/dp/tx/tests/dptx_fixture.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx_variants.h"
#include "sim/devices/glazon_edp_panel.h"

namespace panel_test {

using namespace dptx_test;

// The caller owns the new dictionary and must release it or hand it to adopt.
inline QumbDictionary* dictionary(std::initializer_list<std::pair<const char*, uint64_t>> numbers) {
    QumbDictionary* d = QumbDictionary::create();
    for (const auto& [key, value] : numbers) set_number(d, key, value);
    return d;
}

// The dictionary takes its own reference, then the creator's is dropped, leaving the dictionary as
// the owner. The value must not be null, and the caller must not release it again.
inline void adopt(QumbDictionary* d, const char* key, QumbObject* value) {
    d->setObject(key, value);
    value->release();
}

// What a test may vary about the board. The defaults describe a complete one that starts; a test
// changes only the part it is about.
struct Board {
    bool videoLink = true, dpLink = true;
    uint32_t linkRate = 9;
    // These are set on the core nub. The brightness keys give a big-endian code between 0 and 1184
    // at address 0x4000 of the panel.
    std::vector<std::pair<const char*, std::vector<uint8_t>>> core = {{"lcd-panel-id", word(0)},
                                                                      {"dpcd-brightness-base-address", word(0x4000)},
                                                                      {"dpcd-brightness-minimum-value", word(0)},
                                                                      {"dpcd-brightness-maximum-value", word(1184)},
                                                                      {"dpcd-brightness-big-endian", word(1)},
                                                                      {"alpm-enable", word(1)},
                                                                      {"virtual-temp-fmt", word(0)},
                                                                      {"min_lane_count", word(4)}};
    // Kept apart from the core keys because it is placed on the wrap's node.
    uint32_t sacEnable = 1;
    // Replaces (or with an empty value drops) one core key.
    Board& key(const char* name, std::vector<uint8_t> value) {
        // Names are compared by content, and the loop must stop right after the erase, which
        // invalidates the iterator.
        for (auto it = core.begin(); it != core.end(); ++it)
            if (strcmp(it->first, name) == 0) {
                core.erase(it);
                break;
            }
        // A replaced key moves to the end of the list. The name is stored as a pointer, so it has
        // to outlive the board, as a string literal does.
        if (!value.empty()) core.push_back({name, std::move(value)});
        // Returning the board lets a call be chained inside one expression. On a temporary board,
        // the reference is valid only until that expression ends.
        return *this;
    }
};

// Builds the display timing and gives it to the caller to own. A link left out by the board has
// its key missing altogether, not present with zeros.
inline QumbDictionary* timingOf(const Board& b) {
    QumbDictionary* t = QumbDictionary::create();
    if (b.videoLink) {
        QumbDictionary* timing = QumbDictionary::create();
        // The parts must add up to the total: 2560 + 8 + 32 + 42 = 2642.
        adopt(timing, "axis-0",
              dictionary({{"total", 2642},
                          {"active", 2560},
                          {"syncWidth", 32},
                          {"backPorch", 42},
                          {"frontPorch", 8},
                          {"syncPolarity", 1}}));
        // Here 1600 + 32 + 8 + 42 = 1682, and syncRate is 60 x 65536 = 3932160.
        adopt(timing, "axis-1",
              dictionary({{"total", 1682},
                          {"active", 1600},
                          {"syncWidth", 8},
                          {"backPorch", 42},
                          {"frontPorch", 32},
                          {"syncRate", 3932160},
                          {"syncPolarity", 1}}));
        // The rate follows from the totals: 2642 x 1682 x 60 = 266630640, rounded down to
        // 266630000. Changing a total or the refresh means changing this as well.
        set_number(timing, "pixelRate", 266630000);
        set_number(timing, "scanInformation", 2);
        QumbDictionary* video = dictionary({{"mode", 0}, {"testMode", 0}});
        adopt(video, "timing", timing);
        adopt(video, "color", dictionary({{"depth", 8}, {"encoding", 0}, {"range", 0}, {"colorimetry", 16}}));
        adopt(t, "vid-link-data", video);
    }
    if (b.dpLink)
        adopt(t, "dp-link-data",
              dictionary({{"laneCount", 4},
                          {"linkRate", b.linkRate},
                          {"enhancedMode", 1},
                          {"fast", 1},
                          {"edpASSRMode", 1},
                          {"maxPattern", 7}}));
    QumbArray* agile = QumbArray::create();
    // Eight entries 54 MHz apart: the first is 2322 MHz and the last 2322 + 7 x 54 = 2700 MHz.
    for (uint64_t i = 0; i < 8; ++i) {
        QumbDictionary* e =
            dictionary({{"frequency", 2322000000ull + i * 54000000ull}, {"noiseWidth", 1500000}, {"sacDivisor", 10}});
        agile->addObject(e);
        // The array holds its own reference, so the one from creation is given up on each pass.
        e->release();
    }
    adopt(t, "agile-clocking-data", agile);
    adopt(t, "alpm-data",
          dictionary({{"wakeupLines", 31},
                      {"alpmDelayLinesAfterActive", 10},
                      {"wakeupCRSymbols", 2},
                      {"wakeEQPatternSymbols", 18792}}));
    return t;
}

class PanelTest : public DPTXTest {
protected:
    void SetUp() override {
        // The base set-up goes first, since the lines below work on the core it prepares.
        DPTXTest::SetUp();
        core_.attach_sink(&panel_);
        panel_.on_hpd([this](bool longPulse) {
            // Only a short pulse becomes an interrupt of the core. A long pulse is ignored here,
            // as connection is driven by plug in buildPanel.
            if (!longPulse) core_.raise_irq_hpd();
        });
    }
    // The chain with the panel found by hot plug; the device, or null.
    LyxDPDevice* buildPanel(const Board& b = {}) {
        Options o;
        o.internal = true;
        o.lowPowerPort = true;
        o.timing = timingOf(b);
        o.coreProperties = b.core;
        // Copied into a local so that the lambda holds its own value: the board may be a
        // temporary, and the options keep the lambda beyond this statement.
        uint32_t sac = b.sacEnable;
        o.makeWrap = [sac] {
            QumbDictionary* d = named("lyxav-edp-root-service");
            set_word(d, "sac-enable", sac);
            return new CorvaneLyxZ554XLPDPTX(d);
        };
        build(o);
        // The panel is plugged in after the build, because the chain must exist before it can find
        // a device.
        plug(true, 1000);
        return controller ? controller->device() : nullptr;
    }
    // A service of class S started on the panel's device, its first
    // interrupt handled; null when it did not start.
    template <class S>
    S* startOn(LyxDPDevice* device) {
        // Passes a null device through, so the result of buildPanel can be handed over directly
        // and a test needs one check only.
        if (!device) return nullptr;
        S* s = new S();
        QumbService* started = device->attachClient(s, nullptr);
        // The first interrupt is handled asynchronously. Without this wait a test could look at
        // the panel before its link was trained.
        QumbSleepMilliseconds(200);
        return started ? s : nullptr;
    }
    // A serializer property rendered and read back.
    static QumbObject* rendered(QumbService* s, const char* key) {
        // The property is written out in binary form and parsed again, so a test sees what a
        // reader of the published data would. The caller owns the result, or gets null when the
        // property is absent.
        QumbObject* value = s->copyProperty(key);
        if (!value) return nullptr;
        QumbData* data = blob_of(value);
        value->release();
        QumbObject* back = QumbSerialize::unserializeBinary(data->getBytesNoCopy(), data->getLength());
        data->release();
        return back;
    }
    static uint64_t renderedNumber(QumbService* s, const char* key) {
        QumbObject* o = rendered(s, key);
        auto* n = qumb_cast<QumbNumber>(o);
        // A missing property or one that is not a number gives all ones, which cannot be confused
        // with a count of zero. The value is read before the object is released.
        uint64_t v = n ? n->getValue() : ~0ull;
        qumb_release(o);
        return v;
    }

    sim::GlazonEdpPanel panel_;
};

}  // namespace panel_test
