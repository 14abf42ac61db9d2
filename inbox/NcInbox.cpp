#include "NcInbox.h"

NcInbox::NcInbox() = default;
NcInbox::NcInbox(const NcInbox&) = default;
NcInbox::~NcInbox() = default;
NcInbox& NcInbox::operator=(const NcInbox&) = default;
