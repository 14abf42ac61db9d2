#pragma once
// The process-wide settings tests change: the program folder (logs and temporary files go into
// its Temp folder), the time scale of the driver's waits and how long a controller may keep silent.

#include "Tarn/TarnGlobal.h"

#include <chrono>
#include <string>

namespace ZyCNCLib {

// The folder of the running program, unless set; set it to a temporary folder in tests.
TARN_EXPORT std::string programFolder();
TARN_EXPORT void setProgramFolder(const std::string& folder);  // empty: back to the program's own

// Every wait of the driver runs through here. A scale below 1 shortens all of them; 1 keeps the
// system's times.
TARN_EXPORT void setDriverTimeScale(double scale);
TARN_EXPORT double driverTimeScale();
TARN_EXPORT void driverSleep(std::chrono::microseconds duration);
TARN_EXPORT std::chrono::microseconds driverScaled(std::chrono::microseconds duration);

// While a job runs, a controller that has sent nothing for this long (its reports come every
// 100 ms) is asked for its free space; when it stays silent as long again, the job ends as a
// communication failure. Scaled like every wait; 2 s unless set (zero or less: back to that).
TARN_EXPORT void setControllerSilenceLimit(std::chrono::milliseconds limit);
TARN_EXPORT std::chrono::milliseconds controllerSilenceLimit();

}  // namespace ZyCNCLib
