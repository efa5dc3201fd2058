// A low-power input over three recording nodes: it powers them up in its
// up order, down in its down order, and keeps its flag and its read-only
// stream format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alwayson/audio/app/lp_audio_input.h"
#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using S = AudioNodeState2;

constexpr uint32_t kLai = fourcc("lai "), kSrc = fourcc("src "), kPace = fourcc("pace"), kSink = fourcc("vout");
constexpr StreamFormat kMono{0x50434D4C, 16000, 1, 2};

std::vector<std::string>* g_log;

class Recorder : public AudioNode {
public:
    explicit Recorder(uint32_t id) : AudioNode(&mStore, &mClients) { setAudioIdentity(id, fourcc("audn"), 0); }

protected:
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override {
        g_log->push_back(std::string{fourccChar(getIdentifier(), 0)} + std::to_string(code));
        return AudioNode::_performStateChange(client, code, pending);
    }

private:
    static constexpr uint32_t kClients[1] = {kLai};
    ClientInfo mClients{kClients, 1};
    PropertyStore<16> mStore;
};

struct Graph {
    std::vector<std::string> log;
    Recorder src{kSrc}, pace{kPace}, sink{kSink};
    static constexpr uint32_t kUp[3] = {kSrc, kPace, kSink}, kDown[3] = {kPace, kSrc, kSink};
    LPAudioInput input{kLai, 0, kMono, kUp, kDown, 3};
    uint32_t keys[4] = {};
    void* values[4] = {};
    KeyTable nodes;
    PropertyStore<16> properties;
    AFCntl cntl{&properties};
    Graph() {
        g_log = &log;
        nodes.init(keys, values, 4, false);
        nodes.insertWithValue(kSrc, &src);
        nodes.insertWithValue(kPace, &pace);
        nodes.insertWithValue(kSink, &sink);
        nodes.insertWithValue(kLai, &input);
    }
};

uint32_t want(Node& m, uint32_t state) { return m.setProperty(kPropMgrRequest, &state, 4); }

class LPAudioInputTest : public audio_test::OnCore {};

TEST_F(LPAudioInputTest, PowersTheSourceFirstAndStopsThePacingFirst) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.cntl.init(&g.nodes, nullptr, 0), 0u);
        ASSERT_EQ(g.cntl.start(), 0u);
        ASSERT_EQ(g.cntl.systemReady(), 0u);
        ASSERT_EQ(want(g.input, S::kPower0), 0u);
        EXPECT_EQ(g.log, (std::vector<std::string>{"s1", "p1", "v1"}));
        g.log.clear();
        ASSERT_EQ(want(g.input, S::kIdle), 0u);
        EXPECT_EQ(g.log, (std::vector<std::string>{"p109", "s109", "v109"}));

        uint32_t flag = 7;
        size_t size = sizeof flag;
        ASSERT_EQ(g.input.getProperty(LPAudioInput::kFlagProperty, &flag, &size), 0u);
        EXPECT_EQ(flag, 0u);
        StreamFormat format{};
        size = sizeof format;
        ASSERT_EQ(g.input.getProperty(LPAudioInput::kFormatProperty, &format, &size), 0u);
        EXPECT_EQ(format.channels, 1u);
        EXPECT_EQ(format.sampleRate, 16000u);
        EXPECT_NE(g.input.setProperty(LPAudioInput::kFormatProperty, &format, sizeof format), 0u);
    });
}

}  // namespace
