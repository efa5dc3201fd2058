// The IMX514's host input under the fuzzing engine (the family's piece):
// its module image is mapped through its "NVM0" header; configurations
// past 9 are refused.
#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/tests/imx514_family_fuzz.h"

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { imx514fuzz::Run<CImageSensorIMX514, false>(inputs); }
