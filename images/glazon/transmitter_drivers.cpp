/*
 * Adapts the static match and create functions of the controller and port classes to the driver
 * table's signature, turning a bool match into 1 or 0 and ignoring the argument. After each node
 * it registers, static_tables.cpp searches kDrivers and adds the entries whose name equals that
 * node's.
 */
#include "images/glazon/transmitter_drivers.h"

#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/port/corvane_lyx_dptx_remote_port.h"
#include "display/dp/tx/port/corvane_lyx_lpdptx_port.h"

namespace glazon_tx {
namespace {

uint32_t controller_match(QumbService* provider, void*) {
    return CorvaneLyxDPTXController::controllerMatch(provider) ? 1 : 0;
}
QumbService* controller_start(QumbService* provider, void*) {
    return CorvaneLyxDPTXController::controllerCreate(provider);
}
uint32_t lp_port_match(QumbService* provider, void*) { return CorvaneLyxLPDPTXPort::portMatch(provider) ? 1 : 0; }
QumbService* lp_port_start(QumbService* provider, void*) { return CorvaneLyxLPDPTXPort::portCreate(provider); }
uint32_t remote_port_match(QumbService* provider, void*) {
    return CorvaneLyxDPTXRemotePort::portMatch(provider) ? 1 : 0;
}
QumbService* remote_port_start(QumbService* provider, void*) { return CorvaneLyxDPTXRemotePort::portCreate(provider); }

}  // namespace

// The names must equal the node names in static_tables.cpp exactly; an entry that matches none is
// never registered.
const Driver kDrivers[] = {
    {"lyxav-edp-core0-nub", controller_match, controller_start},
    {"lyxav-edp-port0-nub", lp_port_match, lp_port_start},
    {"lyxav-dpext-port1-nub", remote_port_match, remote_port_start},
};
const size_t kDriverCount = sizeof kDrivers / sizeof kDrivers[0];

}  // namespace glazon_tx
