#pragma once
// Runs tests of this program again on a private X server (tools/with-xvfb), so that no parallel test
// comes between them and the server's pointer and keyboard focus.
#include <QString>

namespace uitest {

// Starts this program under tools/with-xvfb with the environment variable set to 1 and the gtest
// filter, and expects every selected test to pass (none failed, none skipped). Skips without
// Xvfb.
void expectPassOnOwnDisplay(const char *envName, const QString &filter);

} // namespace uitest
