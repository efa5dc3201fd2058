// The display targets of this build's panels. Values that are board
// calibration (drive settings, the agile-clocking steps) follow the rules
// the panels give; all panels: sync polarity 1, no pixel repetition, not
// interlaced, scan information 2, colorimetry 16, depth 8, clock reference
// 8 from the display PLL (flags 65536) on pipe 0; the vertical sync rate is
// 16.16 fixed point (3932160 is 60 Hz).
#include "images/glazon/display_targets.h"

#include <stdio.h>
#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"

namespace {

// Builds one dictionary; set() adopts the value's reference.
struct Dict {
    // The dictionary starts with one reference, and Dict has no destructor to drop it. Whoever
    // takes d therefore takes that reference too, and must pass it on or release it.
    QumbDictionary* d = QumbDictionary::create();
    Dict& set(const char* key, QumbObject* value) {
        d->setObject(key, value);
        value->release();
        return *this;
    }
    Dict& n(const char* key, uint64_t value) { return set(key, QumbNumber::create(value)); }
    // Unlike set(), this does not release the value: what QumbBoolValue() gives is not treated as
    // a new reference.
    Dict& b(const char* key, bool value) {
        d->setObject(key, QumbBoolValue(value));
        return *this;
    }
    Dict& s(const char* key, const char* text) { return set(key, QumbString::withCString(text)); }
    // Hands over the other builder's only reference, so fill that builder first and nest it just
    // once.
    Dict& o(const char* key, Dict& other) { return set(key, other.d); }
};

// Takes over each member's reference; after the release the array's own reference keeps the member
// alive.
QumbArray* array_of(std::initializer_list<QumbDictionary*> members) {
    QumbArray* a = QumbArray::create();
    for (QumbDictionary* m : members) {
        a->addObject(m);
        m->release();
    }
    return a;
}

// The totals are stored, not computed, so a changed porch or sync width needs its total changed as
// well. For kK45, 2560 + 32 + 42 + 8 = 2642 across and 1600 + 8 + 42 + 32 = 1682 down. The pixel
// rate follows too: for kK47, 4580 * 2620 * 60 = 719976000.
struct Panel {
    uint32_t h_active, v_active;
    uint32_t h_sync, h_back, h_front, h_total;
    uint32_t v_sync, v_back, v_front, v_total;
    uint64_t v_rate, pixel_rate;
    uint32_t pixels_per_clock;  // 0: none given
    uint32_t ratio;
    uint64_t agile_first, agile_step;
    uint32_t agile_count;
    uint32_t link_rate, link_rate_raw;  // raw 0: none
    const char* lcd_key;
    uint32_t alpm_wakeup, alpm_delay;
    const uint32_t* m3;  // seven values, or null
};

QumbDictionary* axis(uint32_t active, uint32_t sync, uint32_t back, uint32_t front, uint32_t total, uint64_t rate) {
    Dict a;
    a.n("active", active).n("syncWidth", sync).n("backPorch", back).n("syncRate", rate).n("frontPorch", front);
    a.n("total", total).n("syncPolarity", 1).n("pixelRepetition", 0);
    return a.d;
}

QumbDictionary* clock_config(uint32_t pipe) {
    Dict c;
    c.n("vid-ref-source", 8).n("vid-flags", 65536).n("pipe-idx", pipe);
    return c.d;
}

QumbDictionary* vid_link_data(const Panel& p) {
    Dict timing;
    // The horizontal sync rate is the line rate, in the same 16.16 form as the vertical one. For
    // kK45 it is 3932160 * 1682 = 6613893120, or 100920 Hz; that no longer fits 32 bits, which is
    // why v_rate is 64 bits wide.
    timing.set("axis-0", axis(p.h_active, p.h_sync, p.h_back, p.h_front, p.h_total, p.v_rate * p.v_total));
    timing.set("axis-1", axis(p.v_active, p.v_sync, p.v_back, p.v_front, p.v_total, p.v_rate));
    timing.b("interlaced", false).set("vid-clk-config", clock_config(0)).n("scanInformation", 2);
    timing.n("ratioType", p.ratio).n("pixelRate", p.pixel_rate);
    if (p.pixels_per_clock) timing.n("pixelPerClock", p.pixels_per_clock);
    Dict color;
    color.n("dsc", 0).n("range", 0).n("encoding", 0).n("colorimetry", 16).n("depth", 8).n("eotf", 0);
    Dict link;
    link.o("timing", timing).o("color", color).n("testMode", 0).n("mode", 0).n("bpp", 24);
    if (p.m3) {
        static const char* const kM3[] = {"subframe-duration-nclks",
                                          "subframe-interrupt-time-lines",
                                          "frame-duration-lpm-nclks",
                                          "frame-duration-nclks",
                                          "swmpr-t-nclks",
                                          "display-lead-time-nclks",
                                          "piodma-t-nclks"};
        Dict m3;
        // The names pair with the panel's values by position, so the order of kM3 and of the kM3K
        // tables must change together, and each table needs all seven values.
        for (int i = 0; i < 7; ++i) m3.n(kM3[i], p.m3[i]);
        link.o("M3-timings", m3);
    }
    link.n("dsc", 0).n("pps", 0);
    return link.d;
}

QumbDictionary* dp_link_data(const Panel& p) {
    Dict dp;
    for (int i = 0; i < 8; ++i) {
        char key[20];
        snprintf(key, sizeof key, "driveSettings-%d", i);
        Dict drive;
        drive.n("voltage", 0).n("eq", 0);
        dp.o(key, drive);
    }
    dp.b("fecMode", false).b("edpASSRMode", true).b("fast", true).n("laneCount", 4).n("linkRate", p.link_rate);
    dp.b("enhancedMode", true).n("maxPattern", 7).b("downspread", false);
    if (p.link_rate_raw) dp.n("linkRateRaw", p.link_rate_raw);
    return dp.d;
}

// A non-null key wins and the index is then ignored, which is why callers with a key pass 0 for
// it. Without a key the entry is identified by its index.
QumbDictionary* gpio(const char* key, uint32_t index_or_none, uint32_t off, uint32_t on) {
    Dict g;
    if (key) g.s("key", key);
    else g.n("index", index_or_none);
    g.n("off", off).n("on", on);
    return g.d;
}

QumbDictionary* panel_target(const Panel& p, bool twod_backlight) {
    Dict t;
    if (twod_backlight) {
        Dict bl;
        bl.set("spi-cs", gpio(nullptr, 7, 475648, 13044257)).set("fsync", gpio(nullptr, 205, 475648, 13044256));
        bl.set("lsync", gpio(nullptr, 206, 475648, 13044256)).n("min_system_brightness", 1);
        bl.n("max_system_brightness", 1600).set("bcon-enable", gpio("gP0f", 0, 0, 1));
        t.o("twod-backlight", bl);
    }
    t.set("vid-link-data", vid_link_data(p));
    QumbArray* agile = QumbArray::create();
    // The frequencies rise evenly from agile_first, which is itself the first entry. kK45 has
    // eight, from 2322000000 to 2322000000 + 7 * 54000000 = 2700000000.
    for (uint32_t i = 0; i < p.agile_count; ++i) {
        Dict a;
        a.n("noiseWidth", 1500000).n("sacDivisor", 10).n("frequency", p.agile_first + i * p.agile_step);
        agile->addObject(a.d);
        // addObject() does not adopt as set() does, so the builder's reference is dropped here by
        // hand.
        a.d->release();
    }
    t.set("agile-clocking-data", agile);
    t.set("dp-link-data", dp_link_data(p));
    t.set("lcd-enable", gpio(p.lcd_key, 0, 0, 1));
    Dict alpm;
    alpm.n("wakeupLines", p.alpm_wakeup).n("alpmDelayLinesAfterActive", p.alpm_delay).n("wakeupCRSymbols", 2);
    alpm.n("wakeEQPatternSymbols", 18792);
    t.o("alpm-data", alpm);
    return t.d;
}

// EXT and TV: two clock configurations, pipes 0 and 1.
QumbDictionary* clock_only_target(const char* lcd_key) {
    // Here "timing" is an array with one dictionary per pipe, whereas vid_link_data() stores a
    // single dictionary under that key. Taking d from a temporary Dict is fine because its end
    // releases nothing.
    Dict link;
    link.set("timing", array_of({Dict().set("vid-clk-config", clock_config(0)).d,
                                 Dict().set("vid-clk-config", clock_config(1)).d}));
    Dict t;
    t.o("vid-link-data", link);
    // A null key leaves "lcd-enable" out altogether; the EXT target is built that way.
    if (lcd_key) t.set("lcd-enable", gpio(lcd_key, 0, 0, 1));
    return t.d;
}

// Consumes the target: once it is serialized its tree is released and just the bytes live on, so
// the caller must not touch it again. The caller owns the returned data. The serializer is
// released after the data is made, since the bytes are read through it.
QumbData* blob(QumbDictionary* target) {
    QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
    QUMB_ASSERT(s && s->serialize(target), "build_service_tree");
    QumbData* data = QumbData::withBytes(s->getBytes(), uint32_t(s->getLength()));
    s->release();
    target->release();
    return data;
}

constexpr uint32_t kM3K45[] = {400001, 1583, 280948, 398000, 4800, 25667, 36000};
constexpr uint32_t kM3K47[] = {400000, 2461, 280948, 398000, 4800, 25126, 36000};
// The initializers are positional, so a field added to Panel or moved there shifts every value
// after it in all four panels.
constexpr Panel kK45 = {2560, 1600,          32,       42, 8, 2642, 8,      42, 32, 1682,  3932160, 266630000, 2,
                        13,   2322000000ull, 54000000, 8,  9, 0,    "gP0a", 31, 10, kM3K45};
constexpr Panel kK42 = {2388, 1668,          8,        4,  18, 2418, 2,      116, 62, 1848,   7861154, 536000000, 0,
                        15,   4056000000ull, 12000000, 17, 15, 0,    "gP0b", 27,  1,  nullptr};
constexpr Panel kK47 = {4480, 2520,          8,        64, 28, 4580, 2,      46, 52, 2620,  3932160, 719976000, 2,
                        15,   5562000000ull, 54000000, 3,  21, 5538, "gP14", 31, 10, kM3K47};
constexpr Panel kK44 = {2732, 2048,          8,        4, 28, 2772, 2,      144, 62, 2256,   7859752, 750000000, 0,
                        15,   5688000000ull, 24000000, 6, 21, 0,    "gP0b", 50,  1,  nullptr};

}  // namespace

QumbDictionary* glazon_display_targets() {
    // The static's initializer runs on the first call and later calls return the same dictionary,
    // whose creation reference is never released.
    static QumbDictionary* targets = [] {
        QumbDictionary* d = QumbDictionary::create();
        // Built ahead of the table because two tags name it; serializing it in each entry would
        // give two separate blobs.
        QumbData* k45 = blob(panel_target(kK45, false));
        struct {
            const char* tag;
            QumbData* data;
        } entries[] = {
            {"DispTargetEXT", blob(clock_only_target(nullptr))}, {"DispTargetK45", k45},
            {"DispTargetK42", blob(panel_target(kK42, false))},  {"DispTargetK46", k45},
            {"DispTargetK47", blob(panel_target(kK47, false))},  {"DispTargetK44", blob(panel_target(kK44, true))},
            {"DispTargetTV", blob(clock_only_target("gP14"))},
        };
        for (auto& e : entries) d->setObject(e.tag, e.data);
        // The dictionary now holds its own references, so the creation references can go. k45
        // stands in the table twice but has just one to give up: the loop passes over it and it is
        // released once afterwards.
        for (auto& e : entries)
            if (e.data != k45) e.data->release();
        k45->release();
        return d;
    }();
    return targets;
}
