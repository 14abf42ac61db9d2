#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QString>

// User texts of the controller's fault codes: the job page's error box and the port bar's
// warning indicator. Empty for a code without text.
ZY_RIRARID_EXPORT QString cncErrorText(int code);
// The same, also knowing the codes 1 and 3 to 7.
ZY_RIRARID_EXPORT QString cncWarningText(int code);
