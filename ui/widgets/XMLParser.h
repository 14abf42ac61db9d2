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
    // Reads the file at once. Programs use instance(); a separate reader re-reads the file.
    XMLParser();
    virtual ~XMLParser();

    // The process's reader, made (and the file read) on the first call, on the GUI thread.
    static XMLParser *instance();

    virtual bool load() override;
    virtual bool save() override;

    // Program folder, separator, "Resource/skins/default", separator; set by load.
    QString skinFolder;
};

} // namespace design
