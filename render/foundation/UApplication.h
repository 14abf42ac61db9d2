#pragma once
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"
#include <QApplication>
#include <QString>

namespace core {

// The toolkit's application object. Lives in namespace core so that it never clashes with a
// program's own UApplication. A std::exception escaping an event handler is logged and
// swallowed, unless the bag holds "IgnoreError".
class ZY_RENDER_EXPORT UApplication : public QApplication, public IPara
{
    Q_OBJECT

public:
    UApplication(int &argc, char **argv);
    ~UApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

protected:
    bool event(QEvent *event) override;
    // Hook for subclasses: sees every event the application object itself receives.
    virtual void processEvent(QEvent *event);
};

} // namespace core

// Install folders of the suite's programs, kept in an INI store (user.ini and machine.ini) in a
// settable folder: ZY3D_REGISTRY_DIR, else the user's configuration folder followed by "Zy3D".
class ZY_RENDER_EXPORT RegFilter
{
public:
    // The program's folder with a trailing "/"; empty when nothing is known.
    static QString ReadAppPath(int programId);
    // Records the program's executable path (unchanged when it differs only in letter case).
    static void WriteAppPath(int programId, const QString &executablePath);

    static void setStoreFolder(const QString &folder);  // empty: back to the default
    static QString storeFolder();
};
