#include "dental/TemplateLoader.h"
#include <QDir>

namespace design {

TemplateLoader::TemplateLoader() = default;

TemplateLoader *TemplateLoader::getInstance()
{
    static TemplateLoader loader;
    return &loader;
}

const QString &TemplateLoader::getTemplatePath() const
{
    return m_templatePath;
}

void TemplateLoader::setResourcePath(const QString &resourcePath)
{
    QString folder = QDir::fromNativeSeparators(resourcePath);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_templatePath = QDir::toNativeSeparators(folder + QStringLiteral("template/"));
}

} // namespace design
