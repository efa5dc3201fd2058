// A low-power input over three recording nodes: it powers them up in its
// up order, down in its down order, and keeps its flag and its read-only
// stream format. Its channel control reshapes the path's stream formats
// and the host's and voice trigger's selectors, or changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alwayson/audio/app/lp_audio_input.h"
#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/transport_node.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using S = AudioNodeState2;

constexpr uint32_t kLai = fourcc("lai "), kSrc = fourcc("src "), kPace = fourcc("pace"), kSink = fourcc("vout");
constexpr StreamFormat kMono{0x50434D4C, 16000, 1, 2};

// Points at the log of the graph under test. The recorders write through it, so a Graph must have
// been built before a node is asked to change state.
std::vector<std::string>* g_log;

class Recorder : public AudioNode {
public:
    explicit Recorder(uint32_t id) : AudioNode(&mStore, &mClients) { setAudioIdentity(id, fourcc("audn"), 0); }

protected:
    // Logs the first character of the node's identifier and the step's code, then lets the base
    // class carry out the step. Code 1 on 'src ' gives "s1", and code 109 on 'pace' gives "p109".
    // All recorders share one log, so it also shows the order in which the input reached them.
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override {
        g_log->push_back(std::string{fourccChar(getIdentifier(), 0)} + std::to_string(code));
        return AudioNode::_performStateChange(client, code, pending);
    }

private:
    // The input under test is the one client these nodes list, since it is the one that asks them
    // for power.
    static constexpr uint32_t kClients[1] = {kLai};
    ClientInfo mClients{kClients, 1};
    PropertyStore<16> mStore;
};

struct Graph {
    std::vector<std::string> log;
    Recorder src{kSrc}, pace{kPace}, sink{kSink};
    // The down order is not the up order reversed: the source and the pacing node swap places
    // while the sink stays last. An input that walked a single list forwards or backwards would
    // fail the test.
    static constexpr uint32_t kUp[3] = {kSrc, kPace, kSink}, kDown[3] = {kPace, kSrc, kSink};
    LPAudioInput input{kLai, 0, kMono, kUp, kDown, 3};
    uint32_t keys[4] = {};
    void* values[4] = {};
    KeyTable nodes;
    PropertyStore<16> properties;
    AFCntl cntl{&properties};
    Graph() {
        g_log = &log;
        // Four slots, filled by the three recorders and the input itself. A further node needs
        // larger key and value arrays as well as a larger count here.
        nodes.init(keys, values, 4, false);
        nodes.insertWithValue(kSrc, &src);
        nodes.insertWithValue(kPace, &pace);
        nodes.insertWithValue(kSink, &sink);
        nodes.insertWithValue(kLai, &input);
    }
};

// Asks a node for a power state by writing its manager request property, and returns the status of
// that write.
uint32_t want(Node& m, uint32_t state) { return m.setProperty(kPropMgrRequest, &state, 4); }

class LPAudioInputTest : public audio_test::OnCore {};

TEST_F(LPAudioInputTest, PowersTheSourceFirstAndStopsThePacingFirst) {
    run([] {
        static Graph g;
        ASSERT_EQ(g.cntl.init(&g.nodes, nullptr, 0), 0u);
        ASSERT_EQ(g.cntl.start(), 0u);
        ASSERT_EQ(g.cntl.systemReady(), 0u);
        ASSERT_EQ(want(g.input, S::kPower0), 0u);
        // From idle to the first power state is one step, code 1, so each node appears once, in
        // the order of kUp.
        EXPECT_EQ(g.log, (std::vector<std::string>{"s1", "p1", "v1"}));
        g.log.clear();
        ASSERT_EQ(want(g.input, S::kIdle), 0u);
        // Code 109 is the step back to idle. The log was cleared before it, so these three entries
        // come from the way down alone.
        EXPECT_EQ(g.log, (std::vector<std::string>{"p109", "s109", "v109"}));

        // Starts at 7 so that the expected 0 can come only from the property read.
        uint32_t flag = 7;
        size_t size = sizeof flag;
        ASSERT_EQ(g.input.getProperty(LPAudioInput::kFlagProperty, &flag, &size), 0u);
        EXPECT_EQ(flag, 0u);
        StreamFormat format{};
        size = sizeof format;
        ASSERT_EQ(g.input.getProperty(LPAudioInput::kFormatProperty, &format, &size), 0u);
        EXPECT_EQ(format.channels, 1u);
        EXPECT_EQ(format.sampleRate, 16000u);
        // The very format just read is written back. The refusal therefore concerns the write
        // itself, not the values in it.
        EXPECT_NE(g.input.setProperty(LPAudioInput::kFormatProperty, &format, sizeof format), 0u);
    });
}

// The four nodes whose formats the channel control sets.
class Stream : public TransportNode {
public:
    // Both sides start at five channels, so a later count of 1, 2 or 3 must have been set by the
    // channel control.
    explicit Stream(uint32_t id) : TransportNode(&mStore, &mClients, nullptr, kFive, nullptr, kFive) {
        setTransportIdentity(id, fourcc("tnsp"), 0);
    }
    StreamFormat up() { return read(kUpstreamFormatProperty); }
    StreamFormat down() { return read(kDownstreamFormatProperty); }

    static constexpr StreamFormat kFive{0x50434D4C, 16000, 5, 2};

private:
    // Fetches one side's format. The result starts zeroed, so a failed read also shows up as 0
    // channels in the caller's comparison.
    StreamFormat read(uint32_t id) {
        StreamFormat f{};
        size_t size = sizeof f;
        EXPECT_EQ(getProperty(id, &f, &size), 0u);
        return f;
    }
    static constexpr uint32_t kClients[1] = {kLai};
    ClientInfo mClients{kClients, 1};
    PropertyStore<24> mStore;
};

struct Channels {
    Stream pdm{fourcc("pdm0")}, in0{fourcc("in0 ")}, mbx{fourcc("mbx0")}, vt{fourcc("vt0 ")};
    // Sizes are in bytes per frame, at two bytes a channel: five channels make 10, one makes 2.
    // The mask picks the channels passed on, all five for the host and the first for the voice
    // trigger.
    ChannelSelector host{10, 10, 0x1F}, voice{10, 2, 0x1};
    uint32_t captureMask = 0x1F;
    // Stands in for the capture's mask setter. The context is the Channels object handed over in
    // ChannelPaths, and the last mask received is kept for the tests to compare.
    static void setMask(void* context, uint32_t mask) { static_cast<Channels*>(context)->captureMask = mask; }
    static constexpr uint32_t kOrder[4] = {fourcc("pdm0"), fourcc("in0 "), fourcc("mbx0"), fourcc("vt0 ")};
    LPAudioInput input{kLai, 0, Stream::kFive, kOrder, kOrder, 4, ChannelPaths{&host, &voice, &setMask, this}};
    uint32_t keys[5] = {};
    void* values[5] = {};
    KeyTable nodes;
    PropertyStore<16> properties;
    AFCntl cntl{&properties};
    Channels() {
        nodes.init(keys, values, 5, false);
        // The table holds untyped pointers, so the cast makes sure that the address stored is that
        // of the Node part, whatever else a transport node derives from.
        for (Stream* n : {&pdm, &in0, &mbx, &vt}) nodes.insertWithValue(n->getIdentifier(), static_cast<Node*>(n));
        nodes.insertWithValue(kLai, &input);
    }
    // Writes the control as a property. The size is a parameter so that a test can pass a valid
    // control with too short a length.
    uint32_t control(RadezChannelControl c, size_t size = 16) {
        return input.setProperty(LPAudioInput::kChannelControlProperty, &c, size);
    }
};

// Copies the first n entries of the selector's map, where entry i is the input byte that output
// byte i is taken from. The map is a bare pointer, so n must stay within it.
std::vector<uint8_t> voiceMap(const ChannelSelector& s, size_t n) {
    return std::vector<uint8_t>(s.outToIn(), s.outToIn() + n);
}

TEST_F(LPAudioInputTest, ChannelControlShapesFormatsAndSelectors) {
    run([] {
        static Channels g;
        ASSERT_EQ(g.cntl.init(&g.nodes, nullptr, 0), 0u);
        // The default: five channels along the path, the first for the voice trigger.
        ASSERT_EQ(g.control(LPAudioInput::kDefaultControl), 0u);
        for (Stream* n : {&g.pdm, &g.in0, &g.mbx}) {
            EXPECT_EQ(n->up().channels, 5u);
            EXPECT_EQ(n->down().channels, 5u);
        }
        EXPECT_EQ(g.vt.up().channels, 5u);
        EXPECT_EQ(g.vt.down().channels, 1u);
        EXPECT_EQ(g.host.outBytes(), 10u);
        EXPECT_EQ(g.voice.outBytes(), 2u);

        // Two channels; the voice trigger takes the second.
        ASSERT_EQ(g.control({0x1F, 0x03, 0x02, 0x03}), 0u);
        // The enabled mask 0x03 has two bits set, hence two channels.
        for (Stream* n : {&g.pdm, &g.in0, &g.mbx}) EXPECT_EQ(n->down().channels, 2u);
        EXPECT_EQ(g.vt.up().channels, 2u);
        EXPECT_EQ(g.vt.down().channels, 1u);
        EXPECT_EQ(g.captureMask, 0x03u);
        // Two channels of two bytes make a 4-byte input frame.
        EXPECT_EQ(g.voice.inBytes(), 4u);
        // The second channel fills bytes 2 and 3 of a 4-byte frame. Four frames in a row start at
        // 0, 4, 8 and 12, which gives the pairs 2-3, 6-7, 10-11 and 14-15.
        EXPECT_EQ(voiceMap(g.voice, 8), (std::vector<uint8_t>{2, 3, 6, 7, 10, 11, 14, 15}));
        EXPECT_EQ(g.host.outBytes(), 4u);
        RadezChannelControl back{};
        size_t size = sizeof back;
        ASSERT_EQ(g.input.getProperty(LPAudioInput::kChannelControlProperty, &back, &size), 0u);
        EXPECT_EQ(back.voiceTrigger, 0x02u);

        // Microphones 1, 3 and 4: the voice trigger's microphone 4 is the
        // third channel of each frame.
        ASSERT_EQ(g.control({0x1F, 0x1A, 0x10, 0x1A}), 0u);
        EXPECT_EQ(g.pdm.down().channels, 3u);
        // Enabled mask 0x1A packs microphones 1, 3 and 4 into channels 0, 1 and 2. Microphone 4
        // therefore starts at byte 2 * 2 = 4.
        EXPECT_EQ(voiceMap(g.voice, 2), (std::vector<uint8_t>{4, 5}));
    });
}

TEST_F(LPAudioInputTest, RefusedChannelControlChangesNothing) {
    run([] {
        static Channels g;
        ASSERT_EQ(g.cntl.init(&g.nodes, nullptr, 0), 0u);
        // Sets two channels first, a state that differs from the five-channel start, so a refusal
        // that fell back to the defaults would be noticed.
        ASSERT_EQ(g.control({0x1F, 0x03, 0x02, 0x03}), 0u);
        const RadezChannelControl refused[] = {
            {0xFF, 0xFF, 0x1, 0xFF},  // more microphones than the path has
            {0x1F, 0x00, 0x1, 0x1F},  // none at all
            {0x0F, 0x10, 0x1, 0x1F},  // enabled but not available
        };
        // After each refusal the formats, the capture mask, the selector and the stored control
        // must all still describe two channels, which rules out a control applied halfway.
        for (const RadezChannelControl& c : refused) {
            EXPECT_EQ(g.control(c), kBadArgument) << c.enabled;
            EXPECT_EQ(g.pdm.down().channels, 2u);
            EXPECT_EQ(g.vt.up().channels, 2u);
            EXPECT_EQ(g.captureMask, 0x03u);
            EXPECT_EQ(g.voice.inBytes(), 4u);
            EXPECT_EQ(g.input.channelControl().enabled, 0x03u);
        }
        // These masks are in order, so the length of 12 instead of 16 is what gets refused.
        EXPECT_EQ(g.control({0x1F, 0x1F, 0x1, 0x1F}, 12), kBadArgument);
        EXPECT_EQ(g.pdm.down().channels, 2u);
        // Not while the capture's data runs.
        g.pdm.registerClientManager(kLai);
        // Power is requested directly from the capture node in the input's name. The input itself
        // has been asked for no state, so the busy answer has to come from the state of the node
        // on its path.
        bool pending = false;
        ASSERT_EQ(g.pdm.requestStateChange(kLai, AudioNodeState2::kPower0, &pending), 0u);
        EXPECT_EQ(g.control({0x1F, 0x1F, 0x1, 0x1F}), kBusy);
        EXPECT_EQ(g.pdm.down().channels, 2u);
    });
}

}  // namespace
