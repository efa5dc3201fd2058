// The display service's pipeline without the stub: its interface opens a
// published AV interface for the display service.
#include <memory>

#include "display/pipeline/service/display_service.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/video/tests/video_vidra_fixture.h"
#include "display/runtime/startup/boot_args.h"
#include "sim/board/glazon_board.h"

namespace {

class VidraServiceTest : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Held by the fixture, so the board lasts through the whole of run().
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(VidraServiceTest, TheDisplayServiceIsTheAVInterfacesClient) {
    run(
        [] {
            boot_args_set("", kBootArgsBytes);
            auto* display = new CorvaneLyxDisplayService(nullptr);
            display->init(nullptr);
            ASSERT_TRUE(display->start(nullptr));
            auto* unified = static_cast<GLB::UnifiedPipeline*>(display->pipeline());
            ASSERT_NE(unified, nullptr);
            GLB::VideoInterface* video = unified->video_interface();
            ASSERT_NE(video, nullptr);
            EXPECT_EQ(video->getType(), GLB::fourcc("VIDI"));
            // No AV interface has been published yet, so a started pipeline alone does not count
            // as plugged.
            EXPECT_FALSE(video->is_plugged());
            vidra_test::Panel panel;
            // Published only after the service has started, so the plug has to come from the
            // notification, which settle() gives time to run.
            panel.publish(vidra_test::panelProperties({{1, 1, true}}, {{1, 1, true}}));
            vidra_test::settle();
            EXPECT_TRUE(video->is_plugged());
            // Asks for this very client: the AV interface must be held open by the display service
            // object, not by the pipeline's video interface that opened it.
            EXPECT_TRUE(panel.interface->isOpen(display));
        },
        1000000);
}

}  // namespace
