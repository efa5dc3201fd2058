// VideoInterfaceVidra on a DisplayPort sink end to end: the DisplayPort
// service publishes the sink's video interface, the mode set runs the
// link commands through the service, and the sink's going away unplugs
// the display and lets the interface go.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/dp/tests/dp_fixture.h"
#include "display/pipeline/video/tests/video_vidra_fixture.h"

namespace {

using qumb_test::QumbTest;

class VidraDPTest : public QumbTest {};

TEST_F(VidraDPTest, AModeSetDrivesTheSinksLinkAndTheSinksGoingUnplugs) {
    run(
        [] {
            vidra_test::calls().clear();
            vidra_test::Events events;
            auto* vidra = vidra_test::make_vidra(&events);
            ASSERT_NE(vidra, nullptr);
            dp_test::Port p;
            p.controller->sink.set_edid(edid_test::edidBytes({edid_test::baseBlock()}));
            ASSERT_TRUE(p.startController() && p.startDevice());
            LyxDPService* service = p.startServiceOf<LyxDPService>();
            ASSERT_NE(service, nullptr);
            vidra_test::settle();
            auto* published = qumb_cast<LyxAVSimpleVideoInterface>(service->interface("VidraVideoInterface"));
            ASSERT_NE(published, nullptr);
            EXPECT_EQ(vidra->av_interface(), published);
            EXPECT_TRUE(published->isOpen(nullptr));
            GLB::TimingElement* t = vidra->current_timing_element();
            GLB::ColorElement* c = vidra->current_color_element();
            ASSERT_TRUE(t && c);
            const uint32_t timingId = t->id, colourId = c->id, activeWidth = t->activeWidth;
            uint32_t height = 0, width = 0;
            ASSERT_TRUE(vidra->set_mode(colourId, timingId, &height, &width));
            EXPECT_EQ(width, activeWidth);
            EXPECT_GT(service->currentTrainingData().laneCount, 0u);
            EXPECT_EQ(vidra->current_timing_element()->id, timingId);

            p.controller->sink.set_dpcd(0x200, 0);  // the sink goes
            p.controller->sink.raise_irq(0);
            QumbSleepMilliseconds(50);
            EXPECT_FALSE(vidra->is_plugged());
            EXPECT_EQ(vidra->av_interface(), nullptr);
            EXPECT_EQ(service->interface("VidraVideoInterface"), nullptr);  // its termination was not held up
            EXPECT_EQ(vidra_test::calls().back(), "event 1 0 0");
            vidra->release();
        },
        5000000);
}

}  // namespace
