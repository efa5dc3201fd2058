/*
 * Lists the drivers that static_tables.cpp registers, in this order, at the end of the driver
 * table, each with a match function, a start function and a flag for category 1000. Four converter
 * classes are started through the create template here. The other entries name start functions of
 * their own.
 */
#include "images/glazon/service_drivers.h"

#include "display/av/interfaces/lyx_av_split_display.h"
#include "display/dp/service/corvane_lyx_dp_display.h"
#include "display/dp/service/lyx_dp_converter.h"

namespace glazon_services {
namespace {

// The service attached and started on the device, or null.
template <class T>
QumbService* create(QumbService* provider, void*) {
    T* service = new T();
    QumbService* started = provider ? provider->attachClient(service, nullptr) : nullptr;
    // A null provider and a refused attach both leave started null; the reference from new is then
    // dropped and the caller gets null.
    if (!started) service->release();
    return started;
}

}  // namespace

const Driver kDrivers[] = {
    {CorvaneLyxDPDisplayProbe, CorvaneLyxDPDisplayCreate, true},
    {CorvaneLyxAgileDPDisplayProbe, CorvaneLyxAgileDPDisplayCreate, true},
    {LyxDP13ServiceProbe, LyxDP13ServiceCreate, true},
    {LyxDPServiceProbe, LyxDPServiceCreate, true},
    {LyxAVSplitDisplayMatch, LyxAVSplitDisplayCreate, false},
    {CorvaneLyxDP2HDMIProbe, create<CorvaneLyxDP2HDMI>, true},
    {CorvaneLyxMCDP2900Probe, create<CorvaneLyxMCDP2900>, true},
    {CorvaneLyxMCDP29XXProbe, create<CorvaneLyxMCDP29XX>, true},
    {CorvaneLyxPS186Probe, create<CorvaneLyxPS186>, true},
    {LyxDPLegacyDualDVIServiceProbe, LyxDPLegacyDualDVIServiceCreate, true},
};
const size_t kDriverCount = sizeof kDrivers / sizeof kDrivers[0];

}  // namespace glazon_services
