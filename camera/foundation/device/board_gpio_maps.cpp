// The boards' GPIO maps and the set-up of the drivers behind them: the
// ISP's lines first (the base table's GpioMapInit), then the expander of
// the single-camera boards, the bridge chips on SPMI (GpioDriverInit, called
// by the configurator per bus the board uses) and the one-line expander on
// SMBus controller 7 (GpioMapAppend). Each entry names its driver by the
// driver class's instance getter, so an entry whose driver is missing
// answers null and is skipped by its callers.
#include <type_traits>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/board_gpio_drivers.h"
#include "camera/foundation/device/board_tables.h"
#include "framework/log/logger.h"

// The base table's ISP driver.
CGPIODriver* CreateIspGpioDriver(const char* name, CObject* parent) { return new CGPIODriverISP(name, parent); }

namespace {

// Gives the map entries one common function type. T::Instance returns T*, and a pointer to such a
// function does not convert to a pointer to a function returning CGPIODriver*, although T* itself
// converts. An entry stores this function and not an object because the maps are constant while
// the drivers are created later, so the driver is looked up anew at each call.
template <class T>
CGPIODriver* Get() {
    // Converting to the base pointer keeps null as null. An entry therefore answers null until its
    // driver is constructed, and again after the destructor has cleared the instance.
    return T::Instance();
}

const sGpioMapEntry kKaltroMap[] = {
    {Get<CGPIODriverISP>, 0, {}, "Kaltro_CLK_ISP_TO_CAM_PMU1"},
    {Get<CGPIODriverISP>, 1, {}, "Kaltro_CLK_ISP_TO_CAM_PMU2"},
    {Get<CGPIODriverISP>, 2, {}, "Kaltro_CLK_ISP_TO_MIPICAM"},
    {Get<CGPIODriverISP>, 4, {}, "Kaltro_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {Get<CGPIODriverISP>, 5, {}, "Kaltro_GPIO_ISP_TO_CAM_PMU2_RESET"},
    {Get<CGPIODriverISP>, 6, {}, "Kaltro_GPIO_ISP_TO_MIPICAM_SHDN"},
    {Get<CGPIODriverVorodPMUKaltro1>, 0, {}, "Kaltro_CLK_CAM_PMU1_TO_WIDE"},
    {Get<CGPIODriverVorodPMUKaltro1>, 1, {}, "Kaltro_CLK_CAM_PMU1_TO_SWIDE"},
    {Get<CGPIODriverVorodPMUKaltro1>, 2, {}, "Kaltro_CLK_CAM_PMU1_TO_FCAM"},
    {Get<CGPIODriverVorodPMUKaltro1>, 3, {}, "Kaltro_CLK_CAM_PMU1_TO_TEST"},
    {Get<CGPIODriverVorodPMUKaltro1>, 4, {}, "Kaltro_GPIO_CAM_PMU1_TO_FCAM_SHDN"},
    {Get<CGPIODriverVorodPMUKaltro1>, 5, {}, "Kaltro_GPIO_CAM_PMU1_NC1"},
    {Get<CGPIODriverVorodPMUKaltro1>, 6, {}, "Kaltro_GPIO_CAM_PMU1_NC2"},
    {Get<CGPIODriverVorodPMUKaltro1>, 7, {}, "Kaltro_GPIO_CAM_PMU1_NC3"},
    {Get<CGPIODriverVorodPMUKaltro1>, 8, {}, "Kaltro_GPIO_CAM_PMU1_TO_WIDE_LDO_EN"},
    {Get<CGPIODriverVorodPMUKaltro1>, 9, {}, "Kaltro_GPIO_CAM_PMU1_TO_WIDE_SHDN"},
    {Get<CGPIODriverVorodPMUKaltro1>, 10, {}, "Kaltro_GPIO_CAM_PMU1_TO_SWIDE_SHDN"},
    {Get<CGPIODriverVorodPMUKaltro1>, 11, {}, "Kaltro_GPIO_CAM_PMU1_TO_SWIDE_LDO_EN"},
    {Get<CGPIODriverVorodPMUKaltro1>, 12, {}, "Kaltro_GPIO_CAM_PMU1_NC4"},
    {Get<CGPIODriverVorodPMUKaltro1>, 13, {}, "Kaltro_GPIO_CAM_PMU1_TO_PVDD_RESET"},
    {Get<CGPIODriverVorodPMUKaltro1>, 14, {}, "Kaltro_GPIO_CAM_PMU1_NC5"},
    {Get<CGPIODriverVorodPMUKaltro1>, 15, {}, "Kaltro_GPIO_CAM_PMU1_NC6"},
    {Get<CGPIODriverVorodPMUKaltro1>, 16, {}, "Kaltro_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {Get<CGPIODriverVorodPMUKaltro1>, 17, {}, "Kaltro_PP_CAM_PMU1_VDDL_BUCK0"},
    {Get<CGPIODriverVorodPMUKaltro1>, 18, {}, "Kaltro_PMU1_LDO_NC1"},
    {Get<CGPIODriverVorodPMUKaltro1>, 19, {}, "Kaltro_PMU1_LDO_NC2"},
    {Get<CGPIODriverVorodPMUKaltro1>, 20, {}, "Kaltro_PMU1_LDO_NC3"},
    {Get<CGPIODriverVorodPMUKaltro1>, 21, {}, "Kaltro_PMU1_PP2V85_FCAM_AVDD"},
    {Get<CGPIODriverVorodPMUKaltro1>, 22, {}, "Kaltro_PMU1_PPVAR_SWIDE_AVDD2"},
    {Get<CGPIODriverVorodPMUKaltro1>, 23, {}, "Kaltro_PMU1_PP2V85_SWIDE_AVDD"},
    {Get<CGPIODriverVorodPMUKaltro1>, 24, {}, "Kaltro_PMU1_PPVAR_WIDE_AVDD2"},
    {Get<CGPIODriverVorodPMUKaltro1>, 25, {}, "Kaltro_PMU1_PP1V15_FCAM_DVDD"},
    {Get<CGPIODriverVorodPMUKaltro1>, 26, {}, "Kaltro_PMU1_LDO_NC9"},
    {Get<CGPIODriverVorodPMUKaltro1>, 28, {}, "Kaltro_PP1V8_CAM_PMU1_IO_SW"},
    {Get<CGPIODriverVorodPMUKaltro2>, 0, {}, "Kaltro_CLK_CAM_PMU2_TO_TELE"},
    {Get<CGPIODriverVorodPMUKaltro2>, 2, {}, "Kaltro_CLK_CAM_PMU2_TO_FCAM2"},
    {Get<CGPIODriverVorodPMUKaltro2>, 4, {}, "Kaltro_GPIO_CAM_PMU2_TO_TELE_SHDN"},
    {Get<CGPIODriverVorodPMUKaltro2>, 5, {}, "Kaltro_GPIO_CAM_PMU2_TO_FCAM2_SHDN"},
    {Get<CGPIODriverVorodPMUKaltro2>, 16, {}, "Kaltro_IO_TOUCH_TO_MANY_SCAN_ACTIVE2"},
    {Get<CGPIODriverVorodPMUKaltro2>, 17, {}, "Kaltro_PP_CAM_PMU2_VDDL_BUCK0"},
    {Get<CGPIODriverVorodPMUKaltro2>, 18, {}, "Kaltro_PMU2_LDO_NC1"},
    {Get<CGPIODriverVorodPMUKaltro2>, 19, {}, "Kaltro_PMU2_LDO_NC2"},
    {Get<CGPIODriverVorodPMUKaltro2>, 20, {}, "Kaltro_PMU2_PP3V3_RCAM_SVDD"},
    {Get<CGPIODriverVorodPMUKaltro2>, 21, {}, "Kaltro_PMU2_PP2V85_FCAM2_AVDD"},
    {Get<CGPIODriverVorodPMUKaltro2>, 22, {}, "Kaltro_PMU2_PP2V85_WIDE_AVDD"},
    {Get<CGPIODriverVorodPMUKaltro2>, 23, {}, "Kaltro_PMU2_PP2V85_TELE_AVDD"},
    {Get<CGPIODriverVorodPMUKaltro2>, 24, {}, "Kaltro_PMU2_PPVAR_TELE_AVDD2"},
    {Get<CGPIODriverVorodPMUKaltro2>, 25, {}, "Kaltro_PMU2_PP1V15_TELE_DVDD"},
    {Get<CGPIODriverVorodPMUKaltro2>, 26, {}, "Kaltro_PMU2_LDO_NC3"},
    {Get<CGPIODriverVorodPMUKaltro2>, 28, {}, "Kaltro_PP1V8_CAM_PMU2_IO_SW"},
};
const sGpioMapEntry kK704Map[] = {
    {Get<CGPIODriverISP>, 0, {}, "K704_ISP_TO_CAM0_24M"},
    {Get<CGPIODriverISP>, 1, {}, "K704_ISP_TO_CAM1_24M"},
    {Get<CGPIODriverISP>, 2, {}, "K704_ISP_TO_CAM2_24M"},
    {Get<CGPIODriverISP>, 3, {}, "K704_ISP_TO_CAM3_24M"},
    {Get<CGPIODriverISP>, 4, {}, "K704_ISP_GPIO_FTCAM_RESET"},
    {Get<CGPIODriverISP>, 5, {}, "K704_ISP_GPIO_1"},
    {Get<CGPIODriverISP>, 6, {}, "K704_ISP_GPIO_2"},
    {Get<CGPIODriverISP>, 7, {}, "K704_ISP_GPIO_3"},
    {Get<CGPIODriverK704>, 1, {}, "K704_PMU_PP1V2_IA"},
    {Get<CGPIODriverK704>, 2, {}, "K704_PMU_2V8"},
    {Get<CGPIODriverK704>, 3, {}, "K704_PMU_PP1V8"},
    {Get<CGPIODriverK704>, 4, {}, "K704_PMU_PP3V0_ALS"},
    {Get<CGPIODriverK704>, 5, {}, "K704_PMU_PMIC_FCAM_SHUTDOWN"},
    {Get<CGPIODriverK704>, 6, {}, "K704_PMU_EXTCLK"},
};
// The ISP part has the same layout as K704's, but the expander's lines differ in meaning and
// order: position 8 is the 1V8 supply here and the 1V2 supply on K704, and the shutdown line is
// position 10, not 12. An index taken from one of these maps must not be used with the other.
const sGpioMapEntry kK86xMap[] = {
    {Get<CGPIODriverISP>, 0, {}, "K86x_ISP_TO_CAM0_24M"},
    {Get<CGPIODriverISP>, 1, {}, "K86x_ISP_TO_CAM1_24M"},
    {Get<CGPIODriverISP>, 2, {}, "K86x_ISP_TO_CAM2_24M"},
    {Get<CGPIODriverISP>, 3, {}, "K86x_ISP_TO_CAM3_24M"},
    {Get<CGPIODriverISP>, 4, {}, "K86x_ISP_GPIO_FTCAM_RESET"},
    {Get<CGPIODriverISP>, 5, {}, "K86x_ISP_GPIO_1"},
    {Get<CGPIODriverISP>, 6, {}, "K86x_ISP_GPIO_2"},
    {Get<CGPIODriverISP>, 7, {}, "K86x_ISP_GPIO_3"},
    {Get<CGPIODriverK86x>, 1, {}, "K86x_PMU_PP1V8"},
    {Get<CGPIODriverK86x>, 2, {}, "K86x_PMU_PP1V2_IA"},
    {Get<CGPIODriverK86x>, 4, {}, "K86x_PMU_PMIC_FCAM_SHUTDOWN"},
    {Get<CGPIODriverK86x>, 5, {}, "K86x_PMU_EXTCLK"},
};
const sGpioMapEntry kU6642Map[] = {
    {Get<CGPIODriverISP>, 0, {}, "U6642_ISP_TO_CAM0_24M"},
    {Get<CGPIODriverISP>, 1, {}, "U6642_ISP_TO_CAM1_24M"},
    {Get<CGPIODriverISP>, 2, {}, "U6642_ISP_TO_CAM2_24M"},
    {Get<CGPIODriverISP>, 3, {}, "U6642_ISP_TO_CAM3_24M"},
    {Get<CGPIODriverISP>, 4, {}, "U6642_ISP_GPIO_FTCAM_RESET"},
    {Get<CGPIODriverISP>, 5, {}, "U6642_ISP_GPIO_1"},
    {Get<CGPIODriverISP>, 6, {}, "U6642_ISP_GPIO_2"},
    {Get<CGPIODriverISP>, 7, {}, "U6642_ISP_GPIO_3"},
    {Get<CGPIODriverU6642>, 1, {}, "U6642_PMU_PP1V8"},
    {Get<CGPIODriverU6642>, 2, {}, "U6642_PMU_PP1V2_IA"},
    {Get<CGPIODriverU6642>, 4, {}, "U6642_PMU_PMIC_FCAM_SHUTDOWN"},
    {Get<CGPIODriverU6642>, 5, {}, "U6642_PMU_EXTCLK"},
    {Get<CGPIODriverU6642>, 3, {}, "U6642_PMU_PP2V8_IA_AVDD"},
};
const sGpioMapEntry kY61AMap[] = {
    {Get<CGPIODriverISP>, 0, {}, "Y61A_ISP_TO_CAM_PMU1_24M"},
    {Get<CGPIODriverISP>, 4, {}, "Y61A_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {Get<CGPIODriverISP>, 7, {}, "Y61A_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {Get<CGPIODriverISP>, 14, {}, "Y61A_GPIO_OPTICAL_CARD_ID1"},
    {Get<CGPIODriverISP>, 15, {}, "Y61A_GPIO_OPTICAL_CARD_ID2"},
    {Get<CGPIODriverY61AVorodPMU1>, 0, {}, "Y61A_CLK_CAM_PMU1_TO_FCAM"},
    {Get<CGPIODriverY61AVorodPMU1>, 1, {}, "Y61A_CLK_CAM_PMU1_TO_IRCAM_VOZIDI"},
    {Get<CGPIODriverY61AVorodPMU1>, 2, {}, "Y61A_CLK_CAM_PMU1_TO_WIDE"},
    {Get<CGPIODriverY61AVorodPMU1>, 3, {}, "Y61A_CLK_CAM_PMU1_TO_SWIDE"},
    {Get<CGPIODriverY61AVorodPMU1>, 4, {}, "Y61A_GPIO_CAM_PMU1_TO_FCAM_SHDN"},
    {Get<CGPIODriverY61AVorodPMU1>, 6, {}, "Y61A_GPIO_CAM_PMU1_TO_IRCAM_SHDN"},
    {Get<CGPIODriverY61AVorodPMU1>, 7, {}, "Y61A_GPIO_CAM_PMU1_TO_VOZIDI_ENABLE"},
    {Get<CGPIODriverY61AVorodPMU1>, 8, {}, "Y61A_GPIO_CAM_PMU1_FROM_VOZIDI_INT"},
    {Get<CGPIODriverY61AVorodPMU1>, 9, {}, "Y61A_GPIO_CAM_PMU1_TO_WIDE_SHDN"},
    {Get<CGPIODriverY61AVorodPMU1>, 10, {}, "Y61A_GPIO_CAM_PMU1_TO_WIDE_LDO_EN"},
    {Get<CGPIODriverY61AVorodPMU1>, 11, {}, "Y61A_GPIO_CAM_PMU1_TO_PVDD_RESET"},
    {Get<CGPIODriverY61AVorodPMU1>, 12, {}, "Y61A_GPIO_CAM_PMU1_TO_STROBE_DRIVER_HWEN"},
    {Get<CGPIODriverY61AVorodPMU1>, 13, {}, "Y61A_GPIO_CAM_PMU1_TO_SWIDE_SHDN"},
    {Get<CGPIODriverY61AVorodPMU1>, 14, {}, "Y61A_GPIO_CAM_PMU1_TO_SWIDE_LDO_EN"},
    {Get<CGPIODriverY61AVorodPMU1>, 15, {}, "Y61A_IO_VOZIDI_BI_TOLLUP_STATUS"},
    {Get<CGPIODriverY61AVorodPMU1>, 16, {}, "Y61A_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {Get<CGPIODriverY61AVorodPMU1>, 17, {}, "Y61A_PP_CAM_PMU1_VDDL_BUCK0"},
    {Get<CGPIODriverY61AVorodPMU1>, 18, {}, "Y61A_PMU1_PP2V85_IRCAM_AVDD"},
    {Get<CGPIODriverY61AVorodPMU1>, 19, {}, "Y61A_PMU1_PP3V3_TOLLUP_RCAM_SVDD"},
    {Get<CGPIODriverY61AVorodPMU1>, 20, {}, "Y61A_PMU1_PP1V8_WIDE_IO"},
    {Get<CGPIODriverY61AVorodPMU1>, 21, {}, "Y61A_PMU1_PP2V85_FCAM_AVDD"},
    {Get<CGPIODriverY61AVorodPMU1>, 22, {}, "Y61A_PMU1_PPVAR_SWIDE_AVDD2"},
    {Get<CGPIODriverY61AVorodPMU1>, 23, {}, "Y61A_PMU1_PP3V0_OSTREL_SVDD"},
    {Get<CGPIODriverY61AVorodPMU1>, 24, {}, "Y61A_PMU1_PPVAR_WIDE_AVDD2"},
    {Get<CGPIODriverY61AVorodPMU1>, 25, {}, "Y61A_PMU1_PP1V15_FCAM_DVDD"},
    {Get<CGPIODriverY61AVorodPMU1>, 26, {}, "Y61A_PMU1_PP1V2_IRCAM_DVDD"},
    {Get<CGPIODriverY61AVorodPMU1>, 28, {}, "Y61A_PP1V8_CAM_PMU1_IO_SW"},
    {Get<CGPIODriverQuav>, 0, {}, "Y61A_PP_CAM_VCM_PVDD_WIDE"},
};
// Positions 0 to 32 carry the same signals as kY61AMap, which is why both boards can use
// kY6xAShared and strobe index 2. The single line of the second bridge chip is placed after the
// expander, at position 33, and so leaves that common part undisturbed. Keep the two maps in step
// when changing either.
const sGpioMapEntry kY62AMap[] = {
    {Get<CGPIODriverISP>, 0, {}, "Y62A_ISP_TO_CAM_PMU1_24M"},
    {Get<CGPIODriverISP>, 4, {}, "Y62A_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {Get<CGPIODriverISP>, 7, {}, "Y62A_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {Get<CGPIODriverISP>, 14, {}, "Y62A_GPIO_OPTICAL_CARD_ID1"},
    {Get<CGPIODriverISP>, 15, {}, "Y62A_GPIO_OPTICAL_CARD_ID2"},
    {Get<CGPIODriverY62AVorodPMU1>, 0, {}, "Y62A_CLK_CAM_PMU1_TO_FCAM"},
    {Get<CGPIODriverY62AVorodPMU1>, 1, {}, "Y62A_CLK_CAM_PMU1_TO_IRCAM_VOZIDI"},
    {Get<CGPIODriverY62AVorodPMU1>, 2, {}, "Y62A_CLK_CAM_PMU1_TO_WIDE"},
    {Get<CGPIODriverY62AVorodPMU1>, 3, {}, "Y62A_CLK_CAM_PMU1_TO_SWIDE"},
    {Get<CGPIODriverY62AVorodPMU1>, 4, {}, "Y62A_GPIO_CAM_PMU1_TO_FCAM_SHDN"},
    {Get<CGPIODriverY62AVorodPMU1>, 6, {}, "Y62A_GPIO_CAM_PMU1_TO_IRCAM_SHDN"},
    {Get<CGPIODriverY62AVorodPMU1>, 7, {}, "Y62A_GPIO_CAM_PMU1_TO_VOZIDI_ENABLE"},
    {Get<CGPIODriverY62AVorodPMU1>, 8, {}, "Y62A_GPIO_CAM_PMU1_FROM_VOZIDI_INT"},
    {Get<CGPIODriverY62AVorodPMU1>, 9, {}, "Y62A_GPIO_CAM_PMU1_TO_WIDE_SHDN"},
    {Get<CGPIODriverY62AVorodPMU1>, 10, {}, "Y62A_GPIO_CAM_PMU1_TO_WIDE_LDO_EN"},
    {Get<CGPIODriverY62AVorodPMU1>, 11, {}, "Y62A_GPIO_CAM_PMU1_TO_PVDD_RESET"},
    {Get<CGPIODriverY62AVorodPMU1>, 12, {}, "Y62A_GPIO_CAM_PMU1_TO_STROBE_DRIVER_HWEN"},
    {Get<CGPIODriverY62AVorodPMU1>, 13, {}, "Y62A_GPIO_CAM_PMU1_TO_SWIDE_SHDN"},
    {Get<CGPIODriverY62AVorodPMU1>, 14, {}, "Y62A_GPIO_CAM_PMU1_TO_SWIDE_LDO_EN"},
    {Get<CGPIODriverY62AVorodPMU1>, 15, {}, "Y62A_IO_VOZIDI_BI_TOLLUP_STATUS"},
    {Get<CGPIODriverY62AVorodPMU1>, 16, {}, "Y62A_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {Get<CGPIODriverY62AVorodPMU1>, 17, {}, "Y62A_PP_CAM_PMU1_VDDL_BUCK0"},
    {Get<CGPIODriverY62AVorodPMU1>, 18, {}, "Y62A_PMU1_PP2V85_IRCAM_AVDD"},
    {Get<CGPIODriverY62AVorodPMU1>, 19, {}, "Y62A_PMU1_PP3V3_TOLLUP_RCAM_SVDD"},
    {Get<CGPIODriverY62AVorodPMU1>, 20, {}, "Y62A_PMU1_PP1V8_WIDE_IO"},
    {Get<CGPIODriverY62AVorodPMU1>, 21, {}, "Y62A_PMU1_PP2V85_FCAM_AVDD"},
    {Get<CGPIODriverY62AVorodPMU1>, 22, {}, "Y62A_PMU1_PPVAR_SWIDE_AVDD2"},
    {Get<CGPIODriverY62AVorodPMU1>, 23, {}, "Y62A_PMU1_PP3V0_OSTREL_SVDD"},
    {Get<CGPIODriverY62AVorodPMU1>, 24, {}, "Y62A_PMU1_PPVAR_WIDE_AVDD2"},
    {Get<CGPIODriverY62AVorodPMU1>, 25, {}, "Y62A_PMU1_PP1V15_FCAM_DVDD"},
    {Get<CGPIODriverY62AVorodPMU1>, 26, {}, "Y62A_PMU1_PP1V2_IRCAM_DVDD"},
    {Get<CGPIODriverY62AVorodPMU1>, 28, {}, "Y62A_PP1V8_CAM_PMU1_IO_SW"},
    {Get<CGPIODriverQuav>, 0, {}, "Y62A_PP_CAM_VCM_PVDD_WIDE"},
    {Get<CGPIODriverY62AVorodPMU2>, 5, {}, "Y62A_GPIO_CAM_PMU2_TO_SWIDE_LDO_EN"},
};
const sGpioMapEntry kY62BMap[] = {
    {Get<CGPIODriverISP>, 0, {}, "Y62B_ISP_TO_CAM_PMU1_24M"},
    {Get<CGPIODriverISP>, 1, {}, "Y62B_ISP_TO_CAM_PMU2_24M"},
    {Get<CGPIODriverISP>, 4, {}, "Y62B_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {Get<CGPIODriverISP>, 5, {}, "Y62B_GPIO_ISP_TO_CAM_PMU2_RESET"},
    {Get<CGPIODriverISP>, 7, {}, "Y62B_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {Get<CGPIODriverISP>, 14, {}, "Y62B_GPIO_OPTICAL_CARD_ID1"},
    {Get<CGPIODriverISP>, 15, {}, "Y62B_GPIO_OPTICAL_CARD_ID2"},
    {Get<CGPIODriverY62BVorodPMU1>, 0, {}, "Y62B_CLK_CAM_PMU1_TO_FCAM"},
    {Get<CGPIODriverY62BVorodPMU1>, 1, {}, "Y62B_CLK_CAM_PMU1_TO_IRCAM_VOZIDI"},
    {Get<CGPIODriverY62BVorodPMU1>, 2, {}, "Y62B_CLK_CAM_PMU1_TO_WIDE"},
    {Get<CGPIODriverY62BVorodPMU1>, 3, {}, "Y62B_CLK_CAM_PMU1_TO_TELE"},
    {Get<CGPIODriverY62BVorodPMU1>, 4, {}, "Y62B_GPIO_CAM_PMU1_TO_FCAM_SHDN"},
    {Get<CGPIODriverY62BVorodPMU1>, 6, {}, "Y62B_GPIO_CAM_PMU1_TO_IRCAM_SHDN"},
    {Get<CGPIODriverY62BVorodPMU1>, 7, {}, "Y62B_GPIO_CAM_PMU1_TO_VOZIDI_ENABLE"},
    {Get<CGPIODriverY62BVorodPMU1>, 8, {}, "Y62B_GPIO_CAM_PMU1_FROM_VOZIDI_INT"},
    {Get<CGPIODriverY62BVorodPMU1>, 9, {}, "Y62B_GPIO_CAM_PMU1_TO_WIDE_SHDN"},
    {Get<CGPIODriverY62BVorodPMU1>, 10, {}, "Y62B_GPIO_CAM_PMU1_TO_WIDE_LDO_EN"},
    {Get<CGPIODriverY62BVorodPMU1>, 11, {}, "Y62B_GPIO_CAM_PMU1_TO_PVDD_RESET"},
    {Get<CGPIODriverY62BVorodPMU1>, 12, {}, "Y62B_GPIO_CAM_PMU1_TO_STROBE_DRIVER_HWEN"},
    {Get<CGPIODriverY62BVorodPMU1>, 13, {}, "Y62B_GPIO_CAM_PMU1_TO_TELE_SHDN"},
    {Get<CGPIODriverY62BVorodPMU1>, 14, {}, "Y62B_GPIO_CAM_PMU1_TO_TELE_LDO_EN"},
    {Get<CGPIODriverY62BVorodPMU1>, 15, {}, "Y62B_IO_VOZIDI_BI_TOLLUP_STATUS"},
    {Get<CGPIODriverY62BVorodPMU1>, 16, {}, "Y62B_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {Get<CGPIODriverY62BVorodPMU1>, 17, {}, "Y62B_PP_CAM_PMU1_VDDL_BUCK0"},
    {Get<CGPIODriverY62BVorodPMU1>, 18, {}, "Y62B_PMU1_PP2V85_IRCAM_AVDD"},
    {Get<CGPIODriverY62BVorodPMU1>, 19, {}, "Y62B_PMU1_PP3V3_TOLLUP_RCAM_SVDD"},
    {Get<CGPIODriverY62BVorodPMU1>, 20, {}, "Y62B_PMU1_PP1V8_WIDE_IO"},
    {Get<CGPIODriverY62BVorodPMU1>, 21, {}, "Y62B_PMU1_PP2V85_FCAM_AVDD"},
    {Get<CGPIODriverY62BVorodPMU1>, 22, {}, "Y62B_PMU1_PPVAR_TELE_AVDD2"},
    {Get<CGPIODriverY62BVorodPMU1>, 23, {}, "Y62B_PMU1_PP3V0_OSTREL_SVDD"},
    {Get<CGPIODriverY62BVorodPMU1>, 24, {}, "Y62B_PMU1_PPVAR_WIDE_AVDD2"},
    {Get<CGPIODriverY62BVorodPMU1>, 25, {}, "Y62B_PMU1_PP1V15_FCAM_DVDD"},
    {Get<CGPIODriverY62BVorodPMU1>, 26, {}, "Y62B_PMU1_PP1V2_IRCAM_DVDD"},
    {Get<CGPIODriverY62BVorodPMU1>, 28, {}, "Y62B_PP1V8_CAM_PMU1_IO_SW"},
    {Get<CGPIODriverY62BVorodPMU2>, 0, {}, "Y62B_CLK_CAM_PMU2_TO_SWIDE"},
    {Get<CGPIODriverY62BVorodPMU2>, 1, {}, "Y62B_CLK_CAM_PMU2_TO_VAVEVO"},
    {Get<CGPIODriverY62BVorodPMU2>, 4, {}, "Y62B_GPIO_CAM_PMU2_TO_SWIDE_SHDN"},
    {Get<CGPIODriverY62BVorodPMU2>, 5, {}, "Y62B_GPIO_CAM_PMU2_TO_TELE_SWIDE_LDO_EN"},
    {Get<CGPIODriverY62BVorodPMU2>, 6, {}, "Y62B_GPIO_CAM_PMU2_TO_VAVEVO_SHDN"},
    {Get<CGPIODriverY62BVorodPMU2>, 7, {}, "Y62B_GPIO_CAM_PMU2_FROM_VAVEVO_INT"},
    {Get<CGPIODriverY62BVorodPMU2>, 8, {}, "Y62B_GPIO_CAM_PMU2_FROM_VOVO_INT"},
    {Get<CGPIODriverY62BVorodPMU2>, 9, {}, "Y62B_GPIO_CAM_PMU_TO_VOVO_EN"},
    {Get<CGPIODriverY62BVorodPMU2>, 16, {}, "Y62B_IO_TOUCH_TO_MANY_SCAN_ACTIVE2"},
    {Get<CGPIODriverY62BVorodPMU2>, 18, {}, "Y62B_PMU2_PP3V0_VOVO_VDD"},
    {Get<CGPIODriverY62BVorodPMU2>, 21, {}, "Y62B_PMU2_PP2V85_VAVEVO_RX_AVDD"},
    {Get<CGPIODriverY62BVorodPMU2>, 22, {}, "Y62B_PMU2_PP3V3_VAVEVO_TX_AVDD"},
    {Get<CGPIODriverY62BVorodPMU2>, 23, {}, "Y62B_PP2V85_WIDE_AVDD1_R"},
    {Get<CGPIODriverY62BVorodPMU2>, 24, {}, "Y62B_PMU2_PPVAR_SWIDE_AVDD2"},
    {Get<CGPIODriverY62BVorodPMU2>, 25, {}, "Y62B_PMU2_PP1V2_SWIDE_DVDD"},
    {Get<CGPIODriverY62BVorodPMU2>, 26, {}, "Y62B_PMU2_PP1V15_VAVEVO_DVDD"},
    {Get<CGPIODriverY62BVorodPMU2>, 28, {}, "Y62B_PP1V8_CAM_PMU2_IO_SW"},
    {Get<CGPIODriverQuav>, 0, {}, "Y62B_PP_CAM_VCM_PVDD_WIDE_TELE"},
};
// 53 entries. There are six ISP lines, one fewer than on Y62B, because no reset line for the
// second bridge chip is listed; the strobe trigger therefore moves to position 3 and the first
// chip starts at 6. The last entry asks CGPIODriverBrannik and not CGPIODriverQuav, which has to
// agree with the class this board's ProbeExpander creates, or the entry would keep answering null.
const sGpioMapEntry kY63BMap[] = {
    {Get<CGPIODriverISP>, 0, {}, "Y63B_ISP_TO_CAM_PMU1_24M"},
    {Get<CGPIODriverISP>, 1, {}, "Y63B_ISP_TO_CAM_PMU2_24M"},
    {Get<CGPIODriverISP>, 4, {}, "Y63B_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {Get<CGPIODriverISP>, 7, {}, "Y63B_GPIO_ISP_RCAM_TO_STROBE_TRIGGER"},
    {Get<CGPIODriverISP>, 14, {}, "Y63B_GPIO_OPTICAL_CARD_ID1"},
    {Get<CGPIODriverISP>, 15, {}, "Y63B_GPIO_OPTICAL_CARD_ID2"},
    {Get<CGPIODriverY63BVorodPMU1>, 0, {}, "Y63B_CLK_CAM_PMU1_TO_FCAM"},
    {Get<CGPIODriverY63BVorodPMU1>, 1, {}, "Y63B_CLK_CAM_PMU1_TO_IRCAM_VOZIDI"},
    {Get<CGPIODriverY63BVorodPMU1>, 2, {}, "Y63B_CLK_CAM_PMU1_TO_VAVEVO"},
    {Get<CGPIODriverY63BVorodPMU1>, 4, {}, "Y63B_GPIO_CAM_PMU1_TO_FCAM_SHDN"},
    {Get<CGPIODriverY63BVorodPMU1>, 6, {}, "Y63B_GPIO_CAM_PMU1_TO_IRCAM_SHDN"},
    {Get<CGPIODriverY63BVorodPMU1>, 7, {}, "Y63B_GPIO_CAM_PMU1_TO_VOZIDI_ENABLE"},
    {Get<CGPIODriverY63BVorodPMU1>, 8, {}, "Y63B_GPIO_CAM_PMU1_FROM_VOZIDI_INT"},
    {Get<CGPIODriverY63BVorodPMU1>, 9, {}, "Y63B_GPIO_CAM_PMU1_TO_WIDE_SHDN"},
    {Get<CGPIODriverY63BVorodPMU1>, 10, {}, "Y63B_GPIO_CAM_PMU1_FROM_BRANNIK_NHI_TEMP"},
    {Get<CGPIODriverY63BVorodPMU1>, 11, {}, "Y63B_GPIO_CAM_PMU1_TO_PVDD_RESET"},
    {Get<CGPIODriverY63BVorodPMU1>, 12, {}, "Y63B_GPIO_CAM_PMU1_TO_STROBE_DRIVER_HWEN"},
    {Get<CGPIODriverY63BVorodPMU1>, 13, {}, "Y63B_GPIO_CAM_PMU1_TO_SWIDE_SHDN"},
    {Get<CGPIODriverY63BVorodPMU1>, 14, {}, "Y63B_GPIO_CAM_PMU1_TO_SWIDE_LDO_EN"},
    {Get<CGPIODriverY63BVorodPMU1>, 15, {}, "Y63B_IO_VOZIDI_BI_TOLLUP_STATUS"},
    {Get<CGPIODriverY63BVorodPMU1>, 16, {}, "Y63B_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {Get<CGPIODriverY63BVorodPMU1>, 17, {}, "Y63B_PP_CAM_PMU1_VDDL_BUCK0"},
    {Get<CGPIODriverY63BVorodPMU1>, 18, {}, "Y63B_PMU1_PP2V85_IRCAM_AVDD"},
    {Get<CGPIODriverY63BVorodPMU1>, 19, {}, "Y63B_PMU1_PP3V3_TOLLUP_RCAM_SVDD"},
    {Get<CGPIODriverY63BVorodPMU1>, 20, {}, "Y63B_PMU1_PP1V8_WIDE_IO"},
    {Get<CGPIODriverY63BVorodPMU1>, 21, {}, "Y63B_PMU1_PP2V85_FCAM_AVDD"},
    {Get<CGPIODriverY63BVorodPMU1>, 22, {}, "Y63B_PMU1_PPVAR_SWIDE_AVDD2"},
    {Get<CGPIODriverY63BVorodPMU1>, 23, {}, "Y63B_PMU1_PP3V0_OSTREL_SVDD"},
    {Get<CGPIODriverY63BVorodPMU1>, 24, {}, "Y63B_PMU1_PPVAR_WIDE_AVDD2"},
    {Get<CGPIODriverY63BVorodPMU1>, 25, {}, "Y63B_PMU1_PP1V15_FCAM_DVDD"},
    {Get<CGPIODriverY63BVorodPMU1>, 26, {}, "Y63B_PMU1_PP1V2_IRCAM_DVDD"},
    {Get<CGPIODriverY63BVorodPMU1>, 28, {}, "Y63B_PP1V8_CAM_PMU1_IO_SW"},
    {Get<CGPIODriverY63BVorodPMU2>, 0, {}, "Y63B_CLK_CAM_PMU2_TO_TELE"},
    {Get<CGPIODriverY63BVorodPMU2>, 1, {}, "Y63B_CLK_CAM_PMU2_TO_WIDE"},
    {Get<CGPIODriverY63BVorodPMU2>, 2, {}, "Y63B_CLK_CAM_PMU2_TO_SWIDE"},
    {Get<CGPIODriverY63BVorodPMU2>, 4, {}, "Y63B_GPIO_CAM_PMU2_TO_TELE_SHDN"},
    {Get<CGPIODriverY63BVorodPMU2>, 5, {}, "Y63B_GPIO_CAM_PMU2_TO_TELE_LDO_EN"},
    {Get<CGPIODriverY63BVorodPMU2>, 6, {}, "Y63B_GPIO_CAM_PMU2_TO_VAVEVO_SHDN"},
    {Get<CGPIODriverY63BVorodPMU2>, 7, {}, "Y63B_GPIO_CAM_PMU2_FROM_VAVEVO_INT"},
    {Get<CGPIODriverY63BVorodPMU2>, 8, {}, "Y63B_GPIO_CAM_PMU2_FROM_VOVO_INT"},
    {Get<CGPIODriverY63BVorodPMU2>, 9, {}, "Y63B_GPIO_CAM_PMU_TO_VOVO_EN"},
    {Get<CGPIODriverY63BVorodPMU2>, 16, {}, "Y63B_IO_TOUCH_TO_MANY_SCAN_ACTIVE2"},
    {Get<CGPIODriverY63BVorodPMU2>, 17, {}, "Y63B_PP_CAM_PMU2_VDDL_BUCK0"},
    {Get<CGPIODriverY63BVorodPMU2>, 18, {}, "Y63B_PMU2_PP3V0_VOVO_VDD"},
    {Get<CGPIODriverY63BVorodPMU2>, 20, {}, "Y63B_PMU2_PP1V8_TELE_SWIDE_VDDIO"},
    {Get<CGPIODriverY63BVorodPMU2>, 21, {}, "Y63B_PMU2_PP3V0_VAVEVO_RX_AVDD"},
    {Get<CGPIODriverY63BVorodPMU2>, 22, {}, "Y63B_PMU2_PP3V3_VAVEVO_TX_AVDD"},
    {Get<CGPIODriverY63BVorodPMU2>, 23, {}, "Y63B_PMU2_PP3V2_WIDE_AVDD"},
    {Get<CGPIODriverY63BVorodPMU2>, 24, {}, "Y63B_PMU2_PP1V35_TELE_AVDD2"},
    {Get<CGPIODriverY63BVorodPMU2>, 25, {}, "Y63B_PMU2_PP1V0_TELE_DVDD"},
    {Get<CGPIODriverY63BVorodPMU2>, 26, {}, "Y63B_PMU2_PP1V1_VAVEVO_DVDD"},
    {Get<CGPIODriverY63BVorodPMU2>, 28, {}, "Y63B_PP1V8_CAM_PMU2_IO_SW"},
    {Get<CGPIODriverBrannik>, 0, {}, "Y63B_PP_CAM_VCM_PVDD_WIDE_TELE"},
};
// The sensors hang directly on the ISP, so no bridge chip or expander appears. Clocks are
// positions 0 and 1, shutdowns 2 and 3.
const sGpioMapEntry kK71xMap[] = {
    {Get<CGPIODriverISP>, 0, {}, "K71x_CLK_SOC_TO_FCAM"},
    {Get<CGPIODriverISP>, 1, {}, "K71x_CLK_SOC_TO_RCAM"},
    {Get<CGPIODriverISP>, 4, {}, "K71x_GPIO_SOC_TO_FCAM_SHTDWN"},
    {Get<CGPIODriverISP>, 5, {}, "K71x_GPIO_SOC_TO_RCAM_SHTDWN"},
};
const sGpioMapEntry kK81xMap[] = {
    {Get<CGPIODriverISP>, 0, {}, "K81x_CLK_SOC_TO_FCAM"},
    {Get<CGPIODriverISP>, 1, {}, "K81x_CLK_SOC_TO_RCAM"},
    {Get<CGPIODriverISP>, 6, {}, "K81x_GPIO_SOC_TO_FCAM_SHTDWN"},
    {Get<CGPIODriverISP>, 7, {}, "K81x_GPIO_SOC_TO_RCAM_SHTDWN"},
};
const sGpioMapEntry kK9xMap[] = {
    {Get<CGPIODriverISP>, 0, {}, "K9x_ISP_TO_CAM_PMU1_12M"},
    {Get<CGPIODriverISP>, 1, {}, "K9x_ISP_TO_CAM_PMU2_12M"},
    {Get<CGPIODriverISP>, 5, {}, "K9x_GPIO_ISP_TO_CAM_PMU1_RESET"},
    {Get<CGPIODriverISP>, 6, {}, "K9x_GPIO_ISP_TO_CAM_PMU2_RESET"},
    {Get<CGPIODriverK9xVorodPMU1>, 0, {}, "K9x_CLK_CAM_PMU1_TO_FRONT_WIDE"},
    {Get<CGPIODriverK9xVorodPMU1>, 1, {}, "K9x_CLK_CAM_PMU1_TO_FRONT_SWIDE"},
    {Get<CGPIODriverK9xVorodPMU1>, 2, {}, "K9x_CLK_CAM_PMU1_TO_OMBREL"},
    {Get<CGPIODriverK9xVorodPMU1>, 3, {}, "K9x_CLK_CAM_PMU1_TO_VOZIDI"},
    {Get<CGPIODriverK9xVorodPMU1>, 4, {}, "K9x_GPIO_CAM_PMU1_TO_OMBREL_SHDN"},
    {Get<CGPIODriverK9xVorodPMU1>, 5, {}, "K9x_GPIO_CAM_PMU1_TO_FRONT_WIDE_SHDN"},
    {Get<CGPIODriverK9xVorodPMU1>, 6, {}, "K9x_GPIO_CAM_PMU1_TO_FRONT_SWIDE_SHDN"},
    {Get<CGPIODriverK9xVorodPMU1>, 7, {}, "K9x_GPIO_CAM_PMU1_TO_VOZIDI_ENABLE"},
    {Get<CGPIODriverK9xVorodPMU1>, 8, {}, "K9x_GPIO_CAM_PMU1_FROM_VOZIDI_INT"},
    {Get<CGPIODriverK9xVorodPMU1>, 11, {}, "K9x_GPIO_CAM_PMU1_TCAL"},
    {Get<CGPIODriverK9xVorodPMU1>, 12, {}, "K9x_GPIO_CAM_PMU1_TEMP_NTC_P"},
    {Get<CGPIODriverK9xVorodPMU1>, 16, {}, "K9x_IO_TOUCH_TO_MANY_SCAN_ACTIVE1"},
    {Get<CGPIODriverK9xVorodPMU1>, 17, {}, "K9x_PP_CAM_PMU1_VDDL_BUCK0"},
    {Get<CGPIODriverK9xVorodPMU1>, 18, {}, "K9x_PMU1_PP3V1_ZURIRI"},
    {Get<CGPIODriverK9xVorodPMU1>, 20, {}, "K9x_PMU1_PP1V8_OMBREL_VDDIO"},
    {Get<CGPIODriverK9xVorodPMU1>, 21, {}, "K9x_PMU1_PP1V215_OMBREL_DVDD"},
    {Get<CGPIODriverK9xVorodPMU1>, 22, {}, "K9x_PMU1_PP2V85_OMBREL_AVDD"},
    {Get<CGPIODriverK9xVorodPMU1>, 23, {}, "K9x_PMU1_PP2V85_FRONT_WIDE_AVDD"},
    {Get<CGPIODriverK9xVorodPMU1>, 24, {}, "K9x_PMU1_PP2V85_FRONT_SWIDE_AVDD"},
    {Get<CGPIODriverK9xVorodPMU1>, 25, {}, "K9x_PMU1_PP1V215_FRONT_SWIDE_VDDIO"},
    {Get<CGPIODriverK9xVorodPMU1>, 26, {}, "K9x_PMU1_PP1V215_FRONT_WIDE_VDDIO"},
    {Get<CGPIODriverK9xVorodPMU1>, 28, {}, "K9x_PP1V8_CAM_PMU1_IO_SW"},
    {Get<CGPIODriverK9xVorodPMU2>, 0, {}, "K9x_CLK_CAM_PMU2_TO_WIDE"},
    {Get<CGPIODriverK9xVorodPMU2>, 1, {}, "K9x_CLK_CAM_PMU2_TO_SWIDE"},
    {Get<CGPIODriverK9xVorodPMU2>, 2, {}, "K9x_CLK_CAM_PMU2_TO_VAVEVO"},
    {Get<CGPIODriverK9xVorodPMU2>, 4, {}, "K9x_GPIO_CAM_PMU2_TO_STROBE_DRIVER_HWEN"},
    {Get<CGPIODriverK9xVorodPMU2>, 5, {}, "K9x_GPIO_CAM_PMU2_TO_VOVO_EN"},
    {Get<CGPIODriverK9xVorodPMU2>, 6, {}, "K9x_GPIO_CAM_PMU2_FROM_VOVO_INT"},
    {Get<CGPIODriverK9xVorodPMU2>, 7, {}, "K9x_GPIO_CAM_PMU2_TO_VAVEVO_SHUTDOWN"},
    {Get<CGPIODriverK9xVorodPMU2>, 8, {}, "K9x_GPIO_CAM_PMU2_TO_VAVEVO_LDO_EN"},
    {Get<CGPIODriverK9xVorodPMU2>, 9, {}, "K9x_GPIO_CAM_PMU2_TO_WIDE_SHUTDOWN"},
    {Get<CGPIODriverK9xVorodPMU2>, 10, {}, "K9x_GPIO_CAM_PMU2_TO_SWIDE_SHUTDOWN"},
    {Get<CGPIODriverK9xVorodPMU2>, 11, {}, "K9x_GPIO_CAM_PMU2_TCAL"},
    {Get<CGPIODriverK9xVorodPMU2>, 12, {}, "K9x_GPIO_CAM_PMU2_TEMP_NTC_P"},
    {Get<CGPIODriverK9xVorodPMU2>, 16, {}, "K9x_IO_TOUCH_TO_MANY_SCAN_ACTIVE2"},
    {Get<CGPIODriverK9xVorodPMU2>, 17, {}, "K9x_PP_CAM_PMU2_VDDL_BUCK0"},
    {Get<CGPIODriverK9xVorodPMU2>, 18, {}, "K9x_PMU2_PP3V0_VOVO_VDD"},
    {Get<CGPIODriverK9xVorodPMU2>, 19, {}, "K9x_PMU2_PP3V0_VAVEVO_RX_AVDD"},
    {Get<CGPIODriverK9xVorodPMU2>, 20, {}, "K9x_PMU2_PP3V0_OSTREL"},
    {Get<CGPIODriverK9xVorodPMU2>, 21, {}, "K9x_PMU2_PP3V3_VAVEVO_TX_AVDD"},
    {Get<CGPIODriverK9xVorodPMU2>, 22, {}, "K9x_PMU2_PP3V3_OSTREL_LDO5_ADC"},
    {Get<CGPIODriverK9xVorodPMU2>, 23, {}, "K9x_PMU2_PP2V85_WIDE_AVDD"},
    {Get<CGPIODriverK9xVorodPMU2>, 24, {}, "K9x_PMU2_PP2V85_SWIDE_AVDD"},
    {Get<CGPIODriverK9xVorodPMU2>, 25, {}, "K9x_PMU2_PP1V215_SWIDE_DVDD"},
    {Get<CGPIODriverK9xVorodPMU2>, 26, {}, "K9x_PMU2_PP1V215_WIDE_DVDD"},
    {Get<CGPIODriverK9xVorodPMU2>, 28, {}, "K9x_PP1V8_CAM_PMU2_IO_SW"},
};

// The shared lists hold map positions, not driver line numbers, and each belongs to one layout. In
// kKaltroMap 23 and 39 are the two chips' BUCK0 supplies, 33 and 49 their 1V8 IO switches, 42 the
// 3V3 rear supply, and 27 and 31 the front camera's analog and digital supplies. Any change of the
// map's order has to be carried over here.
const uint32_t kKaltroShared[] = {23, 39, 33, 49, 42, 27, 31};
// Used for both Y61A and Y62A: BUCK0 (21), the IO switch (31), the expander's output (32) and the
// clock that the infrared camera shares with VOZIDI (6). All four lie in the part where the two
// maps agree.
const uint32_t kY6xAShared[] = {21, 31, 32, 6};
// In kY62BMap: the first chip's BUCK0 (23) and IO switch (33), the second chip's IO switch (50),
// the expander (51), the infrared camera's and VOZIDI's clock (8), and the LDO enable common to
// tele and super-wide (37).
const uint32_t kY62BShared[] = {23, 33, 50, 51, 8, 37};
// In kY63BMap: both IO switches (31 and 51), the expander (52), the infrared camera's and VOZIDI's
// clock (7), and the 1V8 IO supply common to tele and super-wide (44). Unlike on Y62B, no BUCK0
// line is listed.
const uint32_t kY63BShared[] = {31, 51, 52, 7, 44};
// In kK9xMap: BUCK0 of each chip (16 and 39) and the IO switch of each chip (25 and 49).
const uint32_t kK9xShared[] = {16, 39, 25, 49};
// C++ has no arrays of length zero, so the empty map carries one blank entry that must not be
// counted; EmptyMapInit sets the count to 0 itself.
const sGpioMapEntry kEmptyMap[1] = {};

// Points the table at a board's map. Taking the array by reference lets the compiler deduce N, so
// the count cannot drift from the initialiser: kKaltroMap gives 50 without a number written
// anywhere. A plain pointer would not compile here.
template <size_t N>
void SetMap(CConnectivityTable& t, const sGpioMapEntry (&map)[N], uint16_t strobe) {
    // Only the address is kept, so the map must outlive the table; the maps here are
    // namespace-scope constants and last until the program ends.
    t.gpioMap = map;
    // The count is stored in 16 bits, so a map may have at most 65,535 entries; the largest here
    // has 53.
    t.gpioCount = static_cast<uint16_t>(N);
    // A position in this same map, which is why it is set together with it.
    t.rcamStrobeGpio = strobe;
}

// The counterpart of SetMap for the shared positions, also storing an address and a deduced count.
// Boards that have no such list do not call it and keep whatever the table already holds in these
// two fields.
template <size_t N>
void SetShared(CConnectivityTable& t, const uint32_t (&list)[N]) {
    t.sharedGpioList = list;
    t.sharedGpioCount = static_cast<uint16_t>(N);
}

// The ISP's lines, then the board's map; true.
template <size_t N>
uint32_t InitMap(CConnectivityTable& t, CObject* parent, const sGpioMapEntry (&map)[N], uint16_t strobe) {
    // The qualified name calls the base version directly. An unqualified call would be dispatched
    // to the board's own override, which called this helper, and would recurse without end.
    t.CConnectivityTable::GpioMapInit(parent);
    // Comes after the base set-up so that the board's map, count and strobe index are the values
    // that remain.
    SetMap(t, map, strobe);
    return 1;
}

// Closing step of every GpioMapInit here. It runs once the map and, where the board has one, the
// shared list are in place, so the counters are initialised with the board's final data in the
// table.
void Finish(CConnectivityTable& t) { t.RefCntInit(); }

// The ISP's lines, the board's map and shared lines, the counters.
template <size_t N, size_t M>
uint32_t InitBoard(CConnectivityTable& t, CObject* parent, const sGpioMapEntry (&map)[N], uint16_t strobe,
                   const uint32_t (&shared)[M]) {
    // Always answers 1, so its result needs no check.
    InitMap(t, parent, map, strobe);
    // Must stay ahead of Finish, so that the shared list is already set when the counters are
    // initialised.
    SetShared(t, shared);
    Finish(t);
    return 1;
}

// The board's bridge driver of SPMI bus 0 or 1 (none for a second chip the
// board does not have).
template <class Pmu1, class Pmu2>
CGPIODriver* CreateBridge(const char* name, CObject* parent, uint32_t bus) {
    // Fetched before the bus number is checked, so the controller is asked for even when the
    // answer will be null.
    CSpmiController* spmi = BoardSpmiController(bus);
    // Constructing the driver has a second effect besides the returned pointer: it registers the
    // class's instance, and from then on the map entries that name this class answer a driver. The
    // object goes to the caller; nothing here deletes it.
    if (bus == 0) return new Pmu1(name, parent, spmi);
    // A board with one chip passes void as Pmu2. The constexpr condition then discards the next
    // statement at compile time; with an ordinary if, new void would still have to compile and
    // would not.
    if constexpr (!std::is_same_v<Pmu2, void>)
        if (bus == 1) return new Pmu2(name, parent, spmi);
    // Reached for bus 1 on a one-chip board and for any bus number above 1.
    return nullptr;
}

// Records the table's state at the append step for boards that add no expander there.
// CConnectivityTableY6x logs the same fields itself, with the driver slot in front.
void LogAppend(const CConnectivityTable& t) {
    // The casts to const void* are there because %p in a variable argument list expects a void
    // pointer.
    CLogger::Log("%s %p %d %p %d %d %p\n", "GpioMapAppend", static_cast<const void*>(t.gpioMap), t.gpioCount,
                 static_cast<const void*>(t.sharedGpioList), t.sharedGpioCount, t.totalLines,
                 static_cast<const void*>(t.refCounts));
}

}  // namespace

// ---- Kaltro

uint32_t CConnectivityTableKaltroBoard::GpioMapInit(CObject* parent) {
    // The steps of InitBoard are written out here because this board has to switch its clocks
    // between setting the lists and initialising the counters.
    InitMap(*this, parent, kKaltroMap, 0);
    SetShared(*this, kKaltroShared);
    // Switches on positions 0, 1 and 2 of kKaltroMap, all ISP lines, whose driver belongs to the
    // base set-up and needs no bridge chip. It must follow InitMap, which installs the map these
    // positions refer to. The first two clocks feed the bridge chips, so they are already on when
    // this function returns; the third goes to the MIPI camera.
    for (uint32_t clock = 0; clock < 3; ++clock) BoardGpioSet(clock, true);  // bridge chips' and camera's clocks
    Finish(*this);
    return 1;
}

CGPIODriver* CConnectivityTableKaltroBoard::GpioDriverInit(const char* name, CObject* parent, uint32_t bus) {
    // Bus 0 gives the first chip's driver and bus 1 the second's; any other bus gives null.
    return CreateBridge<CGPIODriverVorodPMUKaltro1, CGPIODriverVorodPMUKaltro2>(name, parent, bus);
}

// ---- single-camera boards

uint32_t CConnectivityTableSingle::GpioMapInit(CObject* parent) {
    // Creates the ISP's driver set-up first, so the expander is appended behind it. The call is
    // qualified to reach the base version and not this override again.
    CConnectivityTable::GpioMapInit(parent);
    // CreateExpander is the board's choice of chip class. The new driver registers its instance
    // during construction, so the expander entries can already be resolved when MapSet installs
    // the map.
    GpioDriverAppend(CreateExpander(parent, BoardSmbController(2)));
    // Each board supplies its own map here, and the rest of the sequence is common to all three.
    // No shared list is set on these boards.
    MapSet();
    Finish(*this);
    return 1;
}

// The class created must be the one named in kK704Map, since the entries find the driver through
// that class's own instance. The same pairing holds for the K86x and U6642 versions below.
CGPIODriver* CConnectivityTableK704::CreateExpander(CObject* parent, CSMBusController* bus) {
    return new CGPIODriverK704("GPIODrvPMU", parent, bus);
}
CGPIODriver* CConnectivityTableK86x::CreateExpander(CObject* parent, CSMBusController* bus) {
    return new CGPIODriverK86x("GPIODrvPMU", parent, bus);
}
// Uses the same chip type as K86x through a separate class, so that each board's class has its own
// instance and kU6642Map does not depend on the K86x driver.
CGPIODriver* CConnectivityTableU6642::CreateExpander(CObject* parent, CSMBusController* bus) {
    return new CGPIODriverU6642("GPIODrvPMU", parent, bus);
}
// Passing the table's own rcamStrobeGpio back in leaves it unchanged: SetMap always writes that
// field, and these boards keep the value it had before. This applies to the two functions below as
// well.
void CConnectivityTableK704::MapSet() { SetMap(*this, kK704Map, rcamStrobeGpio); }
void CConnectivityTableK86x::MapSet() { SetMap(*this, kK86xMap, rcamStrobeGpio); }
void CConnectivityTableU6642::MapSet() { SetMap(*this, kU6642Map, rcamStrobeGpio); }

// ---- Y6x

uint32_t CConnectivityTableY61A::GpioMapInit(CObject* parent) {
    return InitBoard(*this, parent, kY61AMap, 2, kY6xAShared);
}
uint32_t CConnectivityTableY62A::GpioMapInit(CObject* parent) {
    // Index 2 and the shared list are the same as for Y61A because the first 33 entries of both
    // maps agree.
    return InitBoard(*this, parent, kY62AMap, 2, kY6xAShared);
}
uint32_t CConnectivityTableY62B::GpioMapInit(CObject* parent) {
    // The trigger is at position 4 here: the second chip's clock and reset lines come before it.
    return InitBoard(*this, parent, kY62BMap, 4, kY62BShared);
}
uint32_t CConnectivityTableY63B::GpioMapInit(CObject* parent) {
    // Position 3, since this map lists the second chip's clock but no reset line for it.
    return InitBoard(*this, parent, kY63BMap, 3, kY63BShared);
}

CGPIODriver* CConnectivityTableY61A::GpioDriverInit(const char* name, CObject* parent, uint32_t bus) {
    // One bridge chip only: void makes every bus other than 0 answer null.
    return CreateBridge<CGPIODriverY61AVorodPMU1, void>(name, parent, bus);
}
CGPIODriver* CConnectivityTableY62A::GpioDriverInit(const char* name, CObject* parent, uint32_t bus) {
    // The second chip's driver backs just one entry of kY62AMap, position 33; without it that
    // entry answers null and the others are unaffected.
    return CreateBridge<CGPIODriverY62AVorodPMU1, CGPIODriverY62AVorodPMU2>(name, parent, bus);
}
CGPIODriver* CConnectivityTableY62B::GpioDriverInit(const char* name, CObject* parent, uint32_t bus) {
    return CreateBridge<CGPIODriverY62BVorodPMU1, CGPIODriverY62BVorodPMU2>(name, parent, bus);
}
CGPIODriver* CConnectivityTableY63B::GpioDriverInit(const char* name, CObject* parent, uint32_t bus) {
    return CreateBridge<CGPIODriverY63BVorodPMU1, CGPIODriverY63BVorodPMU2>(name, parent, bus);
}

// Default for the Y6x boards. IsAttached answers a driver if the chip responds and null if not,
// and GpioMapAppend takes null as an absent chip. The class must match the expander entry in the
// board's map.
CGPIODriver* CConnectivityTableY6x::ProbeExpander(CObject* parent, CSMBusController* bus) {
    return CGPIODriverQuav::IsAttached("GPIODrvQuav", parent, bus);
}
// Replaces the Quav probe, in agreement with the last entry of kY63BMap; the rest of GpioMapAppend
// is used as it stands.
CGPIODriver* CConnectivityTableY63B::ProbeExpander(CObject* parent, CSMBusController* bus) {
    return CGPIODriverBrannik::IsAttached("GPIODrvBrannik", parent, bus);
}

// The one-line expander on SMBus controller 7: a missing controller is a
// failure, a chip that does not answer leaves its slot empty.
uint32_t CConnectivityTableY6x::GpioMapAppend(CObject* parent) {
    // The return value has the opposite sense to GpioMapInit's: 1 means failure here and 0
    // success.
    if (!BoardGpioAvailable()) {
        CLogger::Log("%s: Missing system configurator", "GpioMapAppend");
        return 1;
    }
    // Read before anything is appended, so it is the slot a found expander would take and also the
    // number that is logged. A value of kGpioDrivers or more means there is no room.
    const uint32_t slot = FreeGpioDriverPosition();
    uint32_t result = 0;
    CSMBusController* bus = BoardSmbController(kExpanderBus);
    // A missing controller is told apart from a silent chip: only the former sets the result to 1.
    // With no free slot the chip is not probed at all, and the result stays 0.
    if (!bus) {
        CLogger::Print("%s: I2C bus 7 missing, QUAV init failed\n", Name());
        result = 1;
    } else if (slot < kGpioDrivers) {
        // The driver is entered in the table before it is initialised. If the probe answers null,
        // neither step runs and the expander's map entry goes on answering null.
        if (CGPIODriver* d = ProbeExpander(parent, bus)) {
            GpioDriverAppend(d);
            d->Initialize();
        }
    }
    // Logged on success, on a missing bus and on an absent chip alike; only the early return above
    // bypasses it.
    CLogger::Log("%s %ld %p %d %p %d %d %p\n", "GpioMapAppend", static_cast<long>(slot),
                 static_cast<const void*>(gpioMap), gpioCount, static_cast<const void*>(sharedGpioList),
                 sharedGpioCount, totalLines, static_cast<const void*>(refCounts));
    return result;
}

// ---- K71x, K81x

uint32_t CConnectivityTableK71x::GpioMapInit(CObject* parent) {
    // Strobe index 4 equals the number of entries in kK71xMap (positions 0 to 3), so it refers to
    // no line of this board. Adding a fifth entry would make it a real position, and the argument
    // would have to change with it.
    InitMap(*this, parent, kK71xMap, 4);
    Finish(*this);
    return 1;
}
uint32_t CConnectivityTableK81x::GpioMapInit(CObject* parent) {
    // As on K71x, 4 is one past the last position. With no shared list to install, both boards
    // call InitMap and Finish directly instead of InitBoard.
    InitMap(*this, parent, kK81xMap, 4);
    Finish(*this);
    return 1;
}

// ---- K9x, U227q, R500

uint32_t CConnectivityTableK9x::GpioMapInit(CObject* parent) {
    // Strobe index 50 is again one past the end, as kK9xMap has positions 0 to 49. It has to
    // follow the map's length if entries are added.
    return InitBoard(*this, parent, kK9xMap, 50, kK9xShared);
}

// U227q and R500 wire nothing through GPIO lines: an empty map.
uint32_t CConnectivityTableK9xFamily::EmptyMapInit(CObject* parent) {
    // The ISP's set-up is still done although no line is mapped.
    CConnectivityTable::GpioMapInit(parent);
    // The fields are set by hand because SetMap would deduce a length of 1 from kEmptyMap and
    // count its blank entry as a line. The shared list is left as the table had it.
    gpioMap = kEmptyMap;
    gpioCount = 0;
    rcamStrobeGpio = 0;
    // Needed with an empty map too, so that the counters are initialised on these boards as on the
    // others.
    Finish(*this);
    return 1;
}
// U227q and R500 both forward to the common routine, so a change there affects the two of them.
uint32_t CConnectivityTableU227q::GpioMapInit(CObject* parent) { return EmptyMapInit(parent); }
uint32_t CConnectivityTableR500::GpioMapInit(CObject* parent) { return EmptyMapInit(parent); }

// Belongs to the whole family, so the bridge drivers can also be created on boards with the empty
// map; they are then reachable through the returned pointer or the class's instance, but not
// through a map position.
CGPIODriver* CConnectivityTableK9xFamily::GpioDriverInit(const char* name, CObject* parent, uint32_t bus) {
    return CreateBridge<CGPIODriverK9xVorodPMU1, CGPIODriverK9xVorodPMU2>(name, parent, bus);
}

// There is no one-line expander to probe, so the parent is unused and the table stays as
// GpioMapInit left it. The 0 means success, as in the Y6x version.
uint32_t CConnectivityTableK9xFamily::GpioMapAppend(CObject*) {
    LogAppend(*this);
    return 0;
}
