#pragma once
// The library's own exported class; it carries nothing.
#include "NcInboxGlobal.h"

class NCINBOX_EXPORT NcInbox
{
public:
    NcInbox();
    NcInbox(const NcInbox&);
    ~NcInbox();
    NcInbox& operator=(const NcInbox&);
};
