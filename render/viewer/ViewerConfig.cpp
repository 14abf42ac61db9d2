/*
 * Keeps the light settings of a viewer in an INI file and pushes them into the viewer. Loading
 * overwrites only the parts the file gives in usable form, with one exception for the brightness,
 * so callers put their defaults into the config first. Applying sets the light as text parameters,
 * changes the highlight of the document's drawables in one walk and ends with a render request.
 * The bright switches use the same walk but leave the light alone and take their factor from the
 * file at each call.
 */
#include "viewer/ViewerConfig.h"
#include "foundation/ProgramFolder.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A comma value reads back as a list when the file holds it unquoted.
QString viewerConfigText(const QVariant &value)
{
    // QSettings splits an unquoted 10, 20, 30 into a list, and toString() on a list of several
    // entries gives an empty string. Joining it again hands the parser one text for both the
    // quoted and the unquoted form.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// Parts 0..2 of a comma list as numbers; false when there are fewer or one is not a number.
bool viewerConfigTriple(const QString &text, double out[3])
{
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    // A fourth part is accepted and ignored, because the direction is saved as four numbers.
    if (parts.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        out[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(out[i]))
            return false;
    }
    return true;
}

void viewerConfigMalformed(const QString &path, const char *key, const QString &text)
{
    qWarning("Viewer config %s: %s value \"%s\" is malformed; the previous value is kept.",
             qUtf8Printable(QDir::toNativeSeparators(path)), key, qUtf8Printable(text));
}

// Every drawable under the root that has a render object.
class ViewerConfigRenderWalk : public core::DrawableFunctor
{
public:
    explicit ViewerConfigRenderWalk(std::function<void(core::DrawableRender &)> visit) : m_visit(std::move(visit)) {}
    bool operator()(std::shared_ptr<core::Drawable> drawable) override
    {
        if (drawable && drawable->render())
            m_visit(*drawable->render());
        return true;
    }

private:
    std::function<void(core::DrawableRender &)> m_visit;
};

void viewerConfigEachRender(core::IViewer *viewer, const std::function<void(core::DrawableRender &)> &visit)
{
    core::Document *doc = viewer ? viewer->getDocument() : nullptr;
    if (!doc || !doc->rootNode())
        return;
    ViewerConfigRenderWalk walk(visit);
    doc->rootNode()->traverseDrawable(walk);
}

// Must stay equal to the gShininess set in ViewerConfigDialog::slotSaveFile, so that new materials
// get the same highlight as the drawables changed here.
const float kViewerConfigShininess = 128.0f;

} // namespace

QString ViewerConfigFilter::configPath(const QString &name)
{
    return QDir::toNativeSeparators(core::programPath(QStringLiteral("viewer_") + name + QStringLiteral(".config")));
}

unsigned char ViewerConfigFilter::clampChannel(double value)
{
    // 127.9 gives 127, -3 gives 0 and 300 gives 255. The limits come before the cast, since
    // converting an out-of-range double to unsigned char is undefined.
    const double t = std::trunc(value);
    return static_cast<unsigned char>(std::min(255.0, std::max(0.0, t)));
}

bool ViewerConfigFilter::loadConfigFile(core::IViewer *, const QString &name, ViewerConfig &config)
{
    const QString path = configPath(name);
    // Tested before QSettings, which opens a missing file as empty settings: the Shiness branch
    // below would then set 0 and the caller would be told that a file was loaded.
    if (!QFileInfo(path).isFile())
        return false;
    // Keys at the top level land in the file's [General] section.
    QSettings settings(path, QSettings::IniFormat);
    double v[3];
    if (settings.contains(QStringLiteral("LightColor"))) {
        const QString text = viewerConfigText(settings.value(QStringLiteral("LightColor")));
        if (viewerConfigTriple(text, v)) {
            for (int i = 0; i < 3; ++i)
                config.lightColor[i] = clampChannel(v[i]);
        } else {
            viewerConfigMalformed(path, "LightColor", text);
        }
    }
    if (settings.contains(QStringLiteral("LightDir"))) {
        const QString text = viewerConfigText(settings.value(QStringLiteral("LightDir")));
        // Finite as a double is not enough: 1e39 becomes inf as a float.
        if (viewerConfigTriple(text, v) && std::isfinite(float(v[0])) && std::isfinite(float(v[1])) &&
            std::isfinite(float(v[2]))) {
            for (int i = 0; i < 3; ++i)
                config.lightDir[i] = float(v[i]);
        } else {
            viewerConfigMalformed(path, "LightDir", text);
        }
    }
    // A file without this key sets 0, while absent light keys leave their part of the config
    // alone. A malformed number, such as 70.5 for toInt, keeps the previous value. The range 1 to
    // 100 is not enforced here.
    if (!settings.contains(QStringLiteral("Shiness"))) {
        config.shiness = 0;
    } else {
        const QString text = viewerConfigText(settings.value(QStringLiteral("Shiness")));
        bool ok = false;
        const int shiness = text.trimmed().toInt(&ok);
        if (ok)
            config.shiness = shiness;
        else
            viewerConfigMalformed(path, "Shiness", text);
    }
    return true;
}

bool ViewerConfigFilter::saveConfigFile(core::IViewer *, const QString &name, const ViewerConfig &config)
{
    const QString path = configPath(name);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("LightColor"), QString::asprintf("%d, %d, %d", config.lightColor[0],
                                                                      config.lightColor[1], config.lightColor[2]));
    settings.setValue(QStringLiteral("LightDir"),
                      QString::asprintf("%f, %f, %f, %f", double(config.lightDir[0]), double(config.lightDir[1]),
                                        double(config.lightDir[2]), 0.0));
    settings.setValue(QStringLiteral("Shiness"), config.shiness);
    // Forces the write now; before it, status() could not yet report a file that cannot be
    // written.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning("Viewer config %s could not be written.", qUtf8Printable(path));
        return false;
    }
    return true;
}

void ViewerConfigFilter::applyViewer(core::IViewer *viewer, const ViewerConfig &config)
{
    if (!viewer)
        return;
    // Channels go from 0..255 to 0..1, so 128 becomes 0.501961.
    const QString colour = QString::asprintf("%f,%f,%f,%f", config.lightColor[0] / 255.0f,
                                             config.lightColor[1] / 255.0f, config.lightColor[2] / 255.0f,
                                             config.lightColor[3] / 255.0f);
    qDebug("Color=%s", qUtf8Printable(colour));
    viewer->addPara(QStringLiteral("light_color"), colour);
    // The viewer gets two decimals where the file keeps six: 0.126 arrives as 0.13.
    const QString direction = QString::asprintf("%.2f,%.2f,%.2f,%.2f", double(config.lightDir[0]),
                                                double(config.lightDir[1]), double(config.lightDir[2]), 0.0);
    qDebug("Dir=%s", qUtf8Printable(direction));
    viewer->addPara(QStringLiteral("light_direction"), direction);
    const float factor = float(config.shiness) / 100.0f;
    viewerConfigEachRender(viewer, [factor](core::DrawableRender &render) {
        render.toggleHighLight(true, factor, kViewerConfigShininess);
    });
    viewer->render();
}

namespace {

float viewerConfigBrightFactor(const QString &name)
{
    ViewerConfig config;
    // This 70 lasts only when the file exists but its Shiness is malformed. A file without the key
    // gives a factor of 0, and no file gives 0.7 through the early return. The null viewer is fine
    // because loadConfigFile does not use it.
    config.shiness = 70;
    if (!ViewerConfigFilter::loadConfigFile(nullptr, name, config))
        return 0.7f;
    return float(config.shiness) / 100.0f;
}

} // namespace

void ViewerConfigFilter::switchBright(core::IViewer *viewer, const QString &name)
{
    const float factor = viewerConfigBrightFactor(name);
    viewerConfigEachRender(viewer, [factor](core::DrawableRender &render) {
        // Each drawable flips from its own state, so in a mixed scene the highlighted and plain
        // ones swap instead of becoming alike.
        render.toggleHighLight(!render.mode().highlight, factor, kViewerConfigShininess);
    });
    if (viewer)
        viewer->render();
}

void ViewerConfigFilter::switchBright(core::IViewer *viewer, const QString &name, bool on)
{
    // The factor is read from the file and passed on even when the highlight is being switched
    // off.
    const float factor = viewerConfigBrightFactor(name);
    viewerConfigEachRender(viewer, [factor, on](core::DrawableRender &render) {
        render.toggleHighLight(on, factor, kViewerConfigShininess);
    });
    if (viewer)
        viewer->render();
}
