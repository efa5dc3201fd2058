// VideoInterfaceVidra on the AV model's real video interface: plug by
// publication, element choice, the link bring-up a mode set runs, a
// second interface replacing the first, termination, power and self
// refresh, and the relayed link attributes.
#include "display/pipeline/video/tests/video_vidra_fixture.h"

#include "display/backlight/panel_power/av_power_controller.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/platform/pmgr_service.h"

namespace {

using qumb_test::QumbTest;
using vidra_test::calls;
using vidra_test::Element;
using vidra_test::Events;
using vidra_test::make_vidra;
using vidra_test::Panel;
using vidra_test::panelProperties;
using vidra_test::settle;
using Strings = std::vector<std::string>;

constexpr uint32_t kM = 0x02000000;  // display-link byte 2: the host sets the modes

class VidraTest : public QumbTest {};

// Publishes a panel offering one timing and one colour element, and lets
// the plug run.
void plug(Panel& panel, uint32_t depth = 8) {
    // publish() releases the dictionary it is given, so one is built for each call and not used
    // afterwards.
    panel.publish(panelProperties({{1, 1, true}}, {{1, 1, true}}, depth));
    settle();
}

TEST_F(VidraTest, APublishedInterfacePlugsAndAModeSetBringsTheLinkUp) {
    run(
        [] {
            // One log takes the services' link commands and the pipeline's events together, which
            // is what lets the tests compare their order. It is emptied first because it is not
            // local to a test.
            calls().clear();
            Events events;
            auto* vidra = make_vidra(&events);
            ASSERT_NE(vidra, nullptr);
            EXPECT_FALSE(vidra->mode_flag());
            EXPECT_TRUE(vidra->keep_flag());
            Panel panel;
            ASSERT_NE(panel.publish(panelProperties({{1, 10, true}, {2, 20, true}}, {{5, 1, true}})), nullptr);
            settle();
            // Before the host's link is up the first plug only opens and chooses.
            EXPECT_TRUE(vidra->is_plugged());
            EXPECT_EQ(vidra->av_interface(), panel.interface);
            EXPECT_TRUE(panel.interface->isOpen(nullptr));
            ASSERT_NE(vidra->current_timing_element(), nullptr);
            // Timing 2 wins with its score of 20 against 10.
            EXPECT_EQ(vidra->current_timing_element()->id, 2u);
            EXPECT_EQ(vidra->current_color_element()->id, 5u);
            // The rate is in 16.16 fixed point, so 60 Hz reads as 60 << 16.
            EXPECT_EQ(vidra->timing_rate(), 60u << 16);
            EXPECT_FALSE(vidra->is_link_ready());
            EXPECT_EQ(vidra->link_query(), GLB::VideoInterface::kNoLink);
            EXPECT_EQ(vidra->element_count(false), 2u);
            EXPECT_EQ(vidra->element_count(true), 1u);
            EXPECT_EQ(vidra->element(false, 2), nullptr);
            EXPECT_EQ(calls(), Strings{});

            uint32_t height = 0, width = 0;
            // The colour id comes first, then the timing id. The refusal happens before any link
            // command: the log further down holds only the commands of the mode set that succeeds.
            EXPECT_FALSE(vidra->set_mode(5, 9, &height, &width));  // no timing 9
            ASSERT_TRUE(vidra->set_mode(5, 1, &height, &width));
            EXPECT_EQ(height, 1080u);
            EXPECT_EQ(width, 1920u);
            EXPECT_EQ(vidra->current_timing_element()->id, 1u);
            // An entry reads as source, command, active width. Command 3 prepares the link, 4
            // starts it and 5 starts the output; 7, 8 and 9 undo them, stopping the output,
            // stopping the link and unpreparing it.
            EXPECT_EQ(calls(), (Strings{"0 3 1920", "0 4 1920", "0 5 1920"}));
            // The bring-up itself sends this one value, as nothing here has called
            // set_link_parameter.
            EXPECT_EQ(panel.service->temperatures, std::vector<uint32_t>{0x140000});
            EXPECT_TRUE(vidra->is_link_ready());
            EXPECT_EQ(vidra->link_query(), uint32_t(panel.service->getLinkQuality()));
            vidra->release();
        },
        2000000);
}

TEST_F(VidraTest, ElementsWithoutAModeOfTheirOwnAreChosenByPriority) {
    struct Case {
        std::vector<Element> timings;
        uint32_t chosen;  // 0: the plug fails
    };
    // Only a score above 0 can win. Scores 5, 9 and 7 choose timing 2. An invalid element with 50
    // loses to a valid one with 3, and when both are 0 nothing is chosen.
    const Case cases[] = {
        {{{1, 5, true}, {2, 9, true}, {3, 7, true}}, 2},
        {{{1, 9, true}, {2, 9, true}}, 1},    // the first of equals
        {{{1, 50, false}, {2, 3, true}}, 2},  // an invalid element counts 0
        {{{1, 0, true}, {2, 0, true}}, 0},
    };
    run(
        [&cases] {
            for (const Case& c : cases) {
                calls().clear();
                Events events;
                auto* vidra = make_vidra(&events);
                Panel panel;
                panel.publish(panelProperties(c.timings, {{4, 1, true}}));
                settle();
                if (c.chosen) {
                    ASSERT_NE(vidra->current_timing_element(), nullptr);
                    EXPECT_EQ(vidra->current_timing_element()->id, c.chosen);
                    EXPECT_TRUE(vidra->is_plugged());
                } else {
                    EXPECT_EQ(vidra->current_timing_element(), nullptr);
                    EXPECT_FALSE(vidra->is_plugged());
                    EXPECT_EQ(vidra->av_interface(), nullptr);
                    EXPECT_FALSE(panel.interface->isOpen(nullptr));  // closed again
                    // A plug that finds no element ends like an unplug: the interface is closed
                    // and event 1 is sent, with no link command, as the link was never prepared.
                    EXPECT_EQ(calls(), (Strings{"event 1 0 0"}));
                }
                vidra->release();
                panel.interface->terminate();  // the next case's interface is its own
                settle();
            }
        },
        2000000);
}

TEST_F(VidraTest, ASecondInterfaceReplacesTheFirstAfterResettingItsLink) {
    run(
        [] {
            calls().clear();
            Events events;
            auto* vidra = make_vidra(&events);
            Panel first, second;
            plug(first);
            // The mode set is needed for the reset below: a first plug only opens the interface
            // and chooses elements, so without it there would be no link to take down.
            ASSERT_TRUE(vidra->set_mode(1, 1, nullptr, nullptr));
            calls().clear();
            // No mode set follows this one, as a plug after the first brings the link up itself.
            // The ids 7 and 8 differ from the first panel's, so the check on the timing element
            // tells the two apart.
            second.publish(panelProperties({{7, 1, true}}, {{8, 1, true}}));
            settle();
            // The old link: output stopped, link stopped, unprepared; closed.
            // The new one comes up with its own best elements, then the events.
            EXPECT_EQ(calls(), (Strings{"0 7 1920", "0 8 1920", "0 9 1920", "0 3 1920", "0 4 1920", "0 5 1920",
                                        "event 0 0 0", "event 2 0 0"}));
            EXPECT_FALSE(first.interface->isOpen(nullptr));
            EXPECT_TRUE(second.interface->isOpen(nullptr));
            EXPECT_EQ(vidra->av_interface(), second.interface);
            EXPECT_EQ(vidra->current_timing_element()->id, 7u);

            // The first one's termination is not this display's unplug.
            calls().clear();
            first.interface->terminate();
            settle();
            EXPECT_TRUE(vidra->is_plugged());
            EXPECT_EQ(calls(), Strings{});
            // The second's is: reset, closed, so its termination completes.
            second.interface->terminate();
            settle();
            EXPECT_FALSE(vidra->is_plugged());
            EXPECT_EQ(vidra->av_interface(), nullptr);
            EXPECT_EQ(calls(), (Strings{"0 7 1920", "0 8 1920", "0 9 1920", "event 1 0 0"}));
            // The service is closed as well, which shows that the display let go of the interface
            // and did not hold up its termination.
            EXPECT_FALSE(second.service->isOpen(nullptr));
            uint32_t a = 0, b = 0;
            // These ids were valid a moment ago. The mode set fails because the interface is gone,
            // and it logs the removal instead of touching the link.
            EXPECT_FALSE(vidra->set_mode(8, 7, &a, &b));
            EXPECT_EQ(qumb_test::lines_with("HPD removed during mode-set").size(), 1u);
            vidra->release();
        },
        2000000);
}

TEST_F(VidraTest, WithTheHostsModesAPlugReportsTheModeInUse) {
    run(
        [] {
            calls().clear();
            Events events;
            auto* vidra = make_vidra(&events, kM);
            EXPECT_TRUE(vidra->mode_flag());
            EXPECT_FALSE(vidra->keep_flag());
            Panel panel;
            panel.publish(panelProperties({{1, 1, true}}, {{2, 1, true}}));
            settle();
            // No elements chosen: plugged, reported, nothing brought up.
            EXPECT_TRUE(vidra->is_plugged());
            EXPECT_EQ(vidra->current_timing_element(), nullptr);
            // Event 0 carries 1 as its first value here and 0 where the host does not set the
            // modes. Events 2 and 3 are absent, as no mode is in use yet.
            EXPECT_EQ(calls(), (Strings{"event 0 1 0"}));
            ASSERT_TRUE(vidra->set_mode(2, 1, nullptr, nullptr));
            calls().clear();
            // Powering off takes the link down but sends no event 1, so the pipeline does not see
            // it as an unplug. The elements chosen by the mode set are kept for the next power-on.
            vidra->did_power_off(false);      // keeps the host's mode
            vidra->power_on(nullptr, false);  // and plugs again with it
            settle();
            // Event 3 names the mode in use, colour element 2 and then timing element 1, the order
            // set_mode takes them in. It comes between the plug's event 0 and event 2.
            EXPECT_EQ(calls(), (Strings{"0 7 1920", "0 8 1920", "0 9 1920", "0 3 1920", "0 4 1920", "0 5 1920",
                                        "event 0 1 0", "event 3 2 1", "event 2 0 0"}));
            uint8_t record[32] = {};
            EXPECT_EQ(vidra->timing_record(record), 0u);
            EXPECT_EQ(record[0], 0xa0);  // the service's link value of source 0
            EXPECT_EQ(vidra->forward_value(7), 0u);
            EXPECT_EQ(calls().back(), "value 7");
            vidra->release();
        },
        2000000);
}

TEST_F(VidraTest, WithoutTheHostsModesTheLinkRecordsAreRefused) {
    run(
        [] {
            Events events;
            auto* vidra = make_vidra(&events);
            Panel panel;
            plug(panel);
            uint8_t record[128] = {};
            uint16_t bpp = 0;
            EXPECT_EQ(vidra->timing_record(record), 0xE00002BCu);
            EXPECT_EQ(vidra->link_bits_per_pixel(&bpp), 0xE00002BCu);
            EXPECT_EQ(vidra->set_link_record(record), 0xE00002BCu);
            EXPECT_EQ(vidra->copy_display_property("Transport"), nullptr);
            QumbObject* attributes = vidra->copy_display_property("DisplayAttributes");
            EXPECT_NE(qumb_cast<QumbDictionary>(attributes), nullptr);
            // The copy belongs to the caller, so it is released here. The check for null is needed
            // because a failed EXPECT_NE does not end the test.
            if (attributes) attributes->release();
            vidra->release();
        },
        1000000);
}

TEST_F(VidraTest, CompressedStreamsAreLimitedByTheColourDepth) {
    EXPECT_EQ(GLB::VideoInterfaceVidra::compression_limit(8), 256u);
    EXPECT_EQ(GLB::VideoInterfaceVidra::compression_limit(10), 384u);
    // `current` is the rate the service chooses at the prepare, `answer4` what the pipeline
    // returns to event 4, and `bpp` the rate the link is left with.
    struct Case {
        uint32_t depth, current, answer4;
        Strings expected;
        uint32_t bpp;
    };
    // At depth 8 the limit is 256, so 300 costs a second prepare and 200 does not. At depth 10 the
    // limit is 384 and 200 passes, but the refused set-up means command 4 is never sent; the link
    // is stopped and unprepared, and event 1 follows.
    const Case cases[] = {
        // Above the limit: unprepared, lowered, prepared again; then set up.
        {8, 300, 0, {"0 3 1920", "0 9 1920", "0 3 1920", "event 4 0 0", "0 4 1920", "0 5 1920"}, 256},
        {8, 200, 0, {"0 3 1920", "event 4 0 0", "0 4 1920", "0 5 1920"}, 200},
        // A set-up the pipeline refuses fails the mode set.
        {10, 200, 1, {"0 3 1920", "event 4 0 0", "0 8 1920", "0 9 1920", "event 1 0 0"}, 200},
    };
    run(
        [&cases] {
            for (const Case& c : cases) {
                calls().clear();
                Events events;
                events.answer4 = c.answer4;
                auto* vidra = make_vidra(&events);
                Panel panel;
                plug(panel, c.depth);
                // Set after the plug and still in time, since the link is first prepared by the
                // mode set. The service fills in its rate only where the record has none, so the
                // lowered 256 survives the second prepare.
                panel.service->dscBpp = uint16_t(c.current);
                EXPECT_EQ(vidra->set_mode(1, 1, nullptr, nullptr), c.answer4 == 0);
                settle();
                EXPECT_EQ(calls(), c.expected);
                EXPECT_EQ(panel.interface->getDSCBitsPerPixel(0), c.bpp);
                vidra->release();
                panel.interface->terminate();  // the next case's interface is its own
                settle();
            }
        },
        2000000);
}

TEST_F(VidraTest, ARefusedLinkStartIsReported) {
    run(
        [] {
            calls().clear();
            Events events;
            auto* vidra = make_vidra(&events);
            Panel panel;
            plug(panel);
            // The service returns this before it records anything, so command 4 is absent from the
            // log below.
            panel.service->startStatus = 0xE00002C0;
            EXPECT_FALSE(vidra->set_mode(1, 1, nullptr, nullptr));
            settle();
            // The failed start is still followed by a stop and an unprepare. Event 5 reports the
            // failure before event 1 reports the display as unplugged.
            EXPECT_EQ(calls(), (Strings{"0 3 1920", "0 8 1920", "0 9 1920", "event 5 1 0", "event 1 0 0"}));
            EXPECT_EQ(qumb_test::lines_with("startLink() failed with 0xe00002c0").size(), 1u);
            vidra->release();
        },
        1000000);
}

class TestPower : public CorvaneLyxAVPowerController {
public:
    // Hides the shared calls() log inside this class, so power changes are kept apart from link
    // commands and events.
    std::vector<bool> calls;
    // The answer to switching on, 0x11, shows up twice in the test: as 17 in event 6, and as the
    // result power_on hands back.
    uint32_t handleSetPower(bool on) override {
        calls.push_back(on);
        return on ? 0x11 : 0;
    }
};

TEST_F(VidraTest, ThePowerControllerFollowsPowerUnlessTheLinkKeepsIt) {
    run(
        [] {
            calls().clear();
            Events events;
            auto* vidra = make_vidra(&events);  // display-link byte 0: power kept on request
            auto* power = new TestPower();
            power->init(nullptr);
            // Registered after the interface exists, so the interface has to find it by
            // notification. It then switches the power on at once, without a power_on call.
            power->registerService(0);
            settle();
            EXPECT_EQ(vidra->power_controller(), power);
            EXPECT_EQ(power->calls, std::vector<bool>{true});
            EXPECT_EQ(calls(), (Strings{"event 6 17 0"}));
            uint32_t result = 0;
            // With true as the last argument both calls leave the controller alone, so its record
            // still holds only the first switch-on. With false, below, the power goes off and on
            // again.
            vidra->power_on(&result, true);
            vidra->did_power_off(true);
            EXPECT_EQ(power->calls, std::vector<bool>{true});
            vidra->did_power_off(false);
            vidra->power_on(&result, false);
            EXPECT_EQ(power->calls, (std::vector<bool>{true, false, true}));
            EXPECT_EQ(result, 0x11u);
            vidra->release();
            power->release();
        },
        1000000);
}

TEST_F(VidraTest, SelfRefreshReplacesPowerOffAndOn) {
    run(
        [] {
            calls().clear();
            Events events;
            auto* vidra = make_vidra(&events);
            Panel panel;
            // This is the service's answer to whether the panel supports self refresh. With the
            // default of 0, entering it halts.
            panel.service->psr = 1;
            plug(panel);
            ASSERT_TRUE(vidra->set_mode(1, 1, nullptr, nullptr));
            EXPECT_TRUE(vidra->self_refresh_supported());
            vidra->set_self_refresh_mode(true);
            calls().clear();
            vidra->enter_self_refresh();
            // In self refresh the power-off sends no stop or unprepare, and the power-on only
            // leaves self refresh, so the link stays up throughout and needs no new bring-up.
            vidra->did_power_off(false);
            vidra->power_on(nullptr, false);
            EXPECT_EQ(calls(), (Strings{"enterPSR", "exitPSR"}));
            EXPECT_TRUE(vidra->is_plugged());
            // Out of self refresh, entering it only stops the output.
            vidra->set_self_refresh_mode(false);
            calls().clear();
            vidra->enter_self_refresh();
            EXPECT_EQ(calls(), (Strings{"0 7 1920"}));
            vidra->release();
        },
        1000000);
}

TEST_F(VidraTest, SelfRefreshOnAPanelWithoutItStops) {
    std::string halt = run_to_halt(
        [] {
            Events events;
            auto* vidra = make_vidra(&events);
            Panel panel;
            plug(panel);
            // The same steps as in the test before, with `psr` left at 0, so the panel's missing
            // support is the only difference. Nothing after the halt runs, which is why the
            // interface is not released here.
            vidra->set_mode(1, 1, nullptr, nullptr);
            vidra->set_self_refresh_mode(true);
            vidra->enter_self_refresh();
        },
        1000000);
    EXPECT_NE(halt.find("AOT not supported"), std::string::npos);
}

TEST_F(VidraTest, LinkAttributesReachTheLinkOnlyWhileItIsUp) {
    run(
        [] {
            calls().clear();
            Events events;
            auto* vidra = make_vidra(&events);
            Panel panel;
            plug(panel);
            vidra->set_link_flag(0, true);
            vidra->set_link_level(300);
            // Being plugged is not enough: the service reports the link up only after a successful
            // start, which needs the mode set below.
            EXPECT_EQ(calls(), Strings{});
            ASSERT_TRUE(vidra->set_mode(1, 1, nullptr, nullptr));
            calls().clear();
            vidra->set_link_flag(0, true);
            vidra->set_link_flag(1, false);
            vidra->set_link_flag(2, true);
            vidra->set_link_flag(3, true);  // no such flag
            vidra->set_link_level(300);
            vidra->set_link_byte(7);
            vidra->set_link_parameter(0x1A0000);
            // Flag 3 leaves no entry. The parameter is missing too, because it goes to the service
            // as a temperature, which is kept in a list of its own.
            EXPECT_EQ(calls(), (Strings{"flag0 1", "flag1 0", "flag2 1", "level 300", "byte 7"}));
            // Looks at the last value because the mode set has already put one in the list.
            EXPECT_EQ(panel.service->temperatures.back(), 0x1A0000u);
            vidra->release();
        },
        1000000);
}

// A power manager that records the video clocks it is asked for.
class TestPmgr : public PMGRService {
public:
    TestPmgr() : PMGRService(QumbDictionary::create()) {
        pmgr_workloop_ = QumbWorkloop::create(nullptr, "pmgr", 16384);
    }
    void set_ids(const std::vector<uint32_t>& ids) {
        QumbData* data = QumbData::withBytes(ids.data(), uint32_t(ids.size() * 4));
        setProperty("clock-ids", data);
        // The node keeps its own reference to the data, so the one from the creation is given up
        // here.
        data->release();
    }
    std::vector<std::pair<uint32_t, uint32_t>> clocks;  // (id, rate)
    // Leaves the rate as asked and returns 0, which the bring-up takes as success.
    uint32_t _pmgrConfigVideoClock(uint32_t id, uint32_t* rate, void*, uint32_t*) override {
        clocks.emplace_back(id, *rate);
        return 0;
    }
};

// The clock ids are the display node's boot property.
void set_ids(QumbService* display, const std::vector<uint32_t>& ids) {
    // No words: a value of another kind, which names no clock either.
    QumbObject* value = ids.empty() ? static_cast<QumbObject*>(QumbNumber::create(7))
                                    : QumbData::withBytes(ids.data(), uint32_t(ids.size() * 4));
    display->setProperty("clock-ids", value);
    value->release();
}

// The panel's 1080p60 timing has a pixel clock of 148.5 MHz, so every clock that is set gets
// 74250000.
TEST_F(VidraTest, TheLinkBringUpSetsHalfThePixelClockOnTheDisplaysClock) {
    struct Case {
        uint32_t linkConfig;
        std::vector<uint32_t> ids;
        std::vector<std::pair<uint32_t, uint32_t>> clocks;
    };
    // The low byte of the configuration is the index, and a 1 in the next byte means that two ids
    // are expected. So 0x0101 with ids 7 and 9 picks 9, while 0x0102 points past the list and sets
    // nothing.
    const Case cases[] = {
        {0, {7}, {{7, 74250000}}},
        {0, {0, 1}, {{0, 74250000}}},       // the board's pair: the panel's pipe takes the first
        {0x0100, {7, 9}, {{9, 74250000}}},  // two ids: index 0 reads as 1
        {0x0101, {7, 9}, {{9, 74250000}}},
        {0x0102, {7, 9}, {}},  // beyond the two-entry list: logged
        {0x0100, {7}, {}},     // one id where two are expected
        {0, {}, {}},           // none at all
    };
    run(
        [&cases] {
            auto* pmgr = new TestPmgr();
            pmgr->registerService(0);
            // Id 3 is in no expected list, so a lookup on the wrong node would fail the
            // comparison.
            pmgr->set_ids({3});  // the power manager's own are not the display's
            for (const Case& c : cases) {
                Events events;
                auto* vidra = make_vidra(&events, c.linkConfig);
                // The ids are read when the link is brought up, so setting them after the
                // interface is made, but before the mode set, is early enough.
                set_ids(vidra->display(), c.ids);
                pmgr->clocks.clear();
                Panel panel;
                plug(panel);
                EXPECT_TRUE(vidra->set_mode(1, 1, nullptr, nullptr));  // the bring-up goes on either way
                EXPECT_EQ(pmgr->clocks, c.clocks) << c.linkConfig;
                vidra->release();
                panel.interface->terminate();
                settle();
            }
            // Each of the last three cases fails to name a clock and logs both messages once. The
            // counts cover the whole loop.
            EXPECT_EQ(qumb_test::lines_with("clock-ids EDT entry missing").size(), 3u);
            EXPECT_EQ(qumb_test::lines_with("call to pixel clock platform function failed").size(), 3u);
        },
        2000000);
}

TEST_F(VidraTest, ChromaticitiesComeFromTheDisplayAttributes) {
    run(
        [] {
            Events events;
            auto* vidra = make_vidra(&events);
            Panel panel;
            QumbDictionary* props = panelProperties({{1, 1, true}}, {{1, 1, true}});
            auto point = [](uint32_t x, uint32_t y) {
                QumbDictionary* d = QumbDictionary::create();
                for (auto [key, v] : {std::pair<const char*, uint32_t>{"X", x}, {"Y", y}}) {
                    QumbNumber* n = QumbNumber::create(v);
                    d->setObject(key, n);
                    n->release();
                }
                return d;
            };
            // Borrowed from `props`, so it is not released here, and it must be filled in before
            // publish() gives `props` up.
            auto* attributes = qumb_cast<QumbDictionary>(props->getObject("DisplayAttributes"));
            QumbDictionary* chroma = QumbDictionary::create();
            const char* names[3] = {"Red", "Green", "Blue"};
            for (uint32_t i = 0; i < 3; ++i) {
                // Coordinates are 16.16 fixed point. Red's X is 0x2000, or 0.125, and blue's is
                // 0x6000, or 0.375; each Y is about 0.5. The small `+ i` gives each point a Y of
                // its own.
                QumbDictionary* p = point(0x10000 * (i + 1) / 8, 0x8000 + i);
                chroma->setObject(names[i], p);
                p->release();
            }
            QumbDictionary* white = point(0x5000, 0x5400);
            attributes->setObject("Chromaticity", chroma);
            attributes->setObject("DefaultWhitePoint", white);
            attributes->setObject("DolbyVisionChromaticity", chroma);  // no DolbyVision white point
            chroma->release();
            white->release();
            panel.publish(props);
            settle();
            float primaries[6] = {}, whitePoint[2] = {};
            ASSERT_TRUE(vidra->chromaticities(false, primaries, whitePoint));
            EXPECT_FLOAT_EQ(primaries[0], 0.125f);
            EXPECT_FLOAT_EQ(primaries[1], 0.5f);
            // The primaries are laid out as X and Y pairs in the order red, green, blue, so index
            // 4 is blue's X.
            EXPECT_FLOAT_EQ(primaries[4], 0.375f);
            EXPECT_FLOAT_EQ(whitePoint[0], 0x5000 / 65536.0f);
            EXPECT_FLOAT_EQ(whitePoint[1], 0x5400 / 65536.0f);
            // The primaries are there, but a set without its white point is refused as a whole.
            EXPECT_FALSE(vidra->chromaticities(true, primaries, whitePoint));
            vidra->release();
        },
        1000000);
}

TEST_F(VidraTest, TheUnplugWaitIsBounded) {
    run(
        [] {
            Events events;
            auto* vidra = make_vidra(&events);
            // Nothing in the test clears this flag, so the wait can end only by running into its
            // limit.
            vidra->set_waiting_for_unplug(true);
            uint64_t t0 = QumbSystemTimeMicroseconds();
            vidra->wait_for_unplug_notif();
            uint64_t waited = QumbSystemTimeMicroseconds() - t0;
            EXPECT_GE(waited, 1000000u);
            // The limit is one second; the further 100 ms allow for the scheduler.
            EXPECT_LT(waited, 1100000u);
            vidra->release();
        },
        3000000);
}

TEST_F(VidraTest, ADetachedClientHearsNothingMore) {
    run(
        [] {
            calls().clear();
            Events events;
            auto* vidra = make_vidra(&events);
            Panel first, second;
            plug(first);
            vidra->detach_client();
            plug(second);
            // A second plug brings the link up without a mode set. No 7, 8 or 9 comes first, as
            // the first panel's link was never up, and the events 0 and 2 that would close the
            // list are gone with the client.
            EXPECT_EQ(calls(), (Strings{"0 3 1920", "0 4 1920", "0 5 1920"}));  // plugged, unreported
            vidra->release();
        },
        1000000);
}

TEST_F(VidraTest, AMissingProviderStops) {
    std::string halt = run_to_halt(
        [] {
            // Built directly because make_vidra always passes a provider. The missing one halts
            // inside init instead of making it return false.
            auto* vidra = new vidra_test::TestVidra();
            vidra->init(nullptr, Events::record, nullptr, false);
        },
        100000);
    EXPECT_NE(halt.find("no provider given"), std::string::npos);
}

}  // namespace
