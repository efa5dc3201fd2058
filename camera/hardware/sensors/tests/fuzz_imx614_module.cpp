// The IMX614's host input under the fuzzing engine (the family's piece):
// its module image goes through the block-registry container over it from
// 0x300; configurations past 3 are refused.
#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "camera/hardware/sensors/tests/imx514_family_fuzz.h"

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { imx514fuzz::Run<CImageSensorIMX614, true>(inputs); }
