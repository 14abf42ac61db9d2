#pragma once
#include "appconfig/ConfigExport.h"
#include <QString>

namespace design {

// The dental design templates' folder: <resource folder>/template/.
class ZY3D_CONFIG_EXPORT TemplateLoader
{
public:
    static TemplateLoader *getInstance();

    // Empty until setResourcePath; then the resource folder, "template" and a separator.
    const QString &getTemplatePath() const;
    void setResourcePath(const QString &resourcePath);

private:
    TemplateLoader();
    QString m_templatePath;
};

} // namespace design
