// Runs one side of the framework pair (sim/host/pair_runner.h): the
// camera build leads with --pair-with the neural-engine build's executable,
// or runs alone with --scripted-peer against the host's stand-in for the
// neural engine (sim/host/media_bus_peer.h).
#include "images/framework_pair/layout.h"
#include "images/linked_image.h"
#include "sim/host/media_bus_peer.h"
#include "sim/host/pair_runner.h"

int main(int argc, char** argv) {
    using namespace fwpair;
    auto peer = [](sim::Dram& dram, std::function<void(const std::string&)> say) -> std::unique_ptr<sim::PairPeer> {
        const sim::MediaBusPeer::Layout layout{
            kPairPhys, kPairBytes, kPairPhys + kRingCameraToNeural, kPairPhys + kRingNeuralToCamera, kRingBytes, 1};
        return std::make_unique<sim::MediaBusPeer>(dram, layout, std::move(say));
    };
    return sim::PairRunner(images::linked_image(), peer).main(argc, argv);
}
