#pragma once
#include "UIGlobal.h"
#include "appconfig/Parser.h"
#include <QString>

namespace design {

// Reads Resource/skins/default/UI.config into the process-wide UIAttribute record. The file
// belongs to the default skin whatever style sheet the program uses.
class ZY3D_UI_EXPORT XMLParser : public Parser
{
public:
    virtual ~XMLParser();

    // The process's reader, made (and the file read) on the first call, on the GUI thread.
    static XMLParser *instance();
    // For tests: forgets the reader, so that the next instance() reads the file again.
    static void resetInstance();

    virtual bool load() override;
    virtual bool save() override;

    // Program folder, separator, "Resource/skins/default", separator; set by load.
    QString skinFolder;

private:
    // Reads the file at once; only instance() makes a reader, so the file is read once.
    XMLParser();
};

} // namespace design
