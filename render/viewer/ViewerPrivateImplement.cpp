/*
 * Draws a complete frame of a GL viewer widget and loads the textures its meshes name. The frame
 * runs from clearing through the scene pass to overlays and compositing, with a painter lent to
 * the viewer for its duration. The scene pass uses the chosen renderer or falls back to the
 * drawable's own rendering. Texture loading walks the document's meshes, resolves each stored name
 * below the mesh's folder and keeps the GL names per mesh until texturesDirty is set. Drawing and
 * loading both need the widget's GL context.
 */
#include "viewer/ViewerPrivateImplement.h"
#include "foundation/GLUtil.h"
#include "foundation/Notify.h"
#include "geometry/gl_label.h"
#include "mesh/Mesh.h"
#include "meshproc/LogStream.h"
#include "renderers/DrawableRender.h"
#include "renderers/IRender.h"
#include "renderers/RenderDrawable.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "viewer/RenderUtil.h"
#include "viewer/UGLViewer.h"
#include <GL/gl.h>
#include <GL/glu.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QObject>
#include <QPainter>
#include <QTime>
#include <functional>

namespace core {

ViewerPrivateImplement::ViewerPrivateImplement(UGLViewer *widget) : m_widget(widget) {}

ViewerPrivateImplement::~ViewerPrivateImplement() = default;

// Builds on the application's default format. The values are requests, and the context that is
// created may differ from them.
QGLFormat ViewerPrivateImplement::glFormat()
{
    QGLFormat format = QGLFormat::defaultFormat();
    format.setAlpha(true);
    format.setAlphaBufferSize(8);
    format.setSampleBuffers(true);
    format.setSamples(0);
    format.setSwapInterval(1);
    format.setDoubleBuffer(true);
    format.setDepth(true);
    format.setDepthBufferSize(24);
    return format;
}

// Returns false, with nothing drawn, when rendering is switched off or the widget has no valid
// context. The order of the steps matters: each relies on the matrices and log entries left by
// those before it.
bool ViewerPrivateImplement::draw()
{
    IViewer *viewer = m_widget;
    RenderUtil *util = viewer->getRenderUtil();
    if ((util && !util->enableRender) || !m_widget->isValid())
        return false;

    // Native painting is opened before the first raw GL call, so the painter knows its state will
    // be changed. The painter is local, which is why the render info's pointer is reset before
    // returning.
    QPainter painter(m_widget);
    painter.beginNativePainting();
    viewer->getRenderInfo()->setPainter(&painter);
    m_widget->makeCurrent();
    // Taken before any drawing, so the time measured in drawArea covers the scene as well.
    const QTime frameTime = QTime::currentTime();

    // The depth mask must be on before glClear, because a masked depth buffer is not cleared.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // The background step paints over this; until it does, the settings' clear colour shows.
    const Color4<unsigned char> &clear = viewer->getSetting()->bottomColor;
    glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, clear[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    viewer->setView();
    viewer->doDrawBackground();
    viewer->drawLight();
    viewer->setLightModel();
    viewer->initLightsStart();
    // The trackball's transform applies between this push and its pop: to the scene, the trackball
    // drawing and the first pick step. The second pick step runs with the matrix from before it.
    glPushMatrix();
    Trackball &trackball = viewer->getTrackball();
    trackball.GetView();
    trackball.Apply(false);
    renderScene();
    viewer->doDrawTrackball();
    viewer->doProcessPickPoint1();
    glPopMatrix();
    viewer->doProcessPickPoint2();
    viewer->pasteTile();
    // Has to come before drawArea, which draws the texts put into the log here and then empties
    // it.
    viewer->doSendExpandInfo();
    viewer->drawArea(&painter, frameTime);
    for (auto &panel : panels)
        panel.second.render();
    viewer->drawAxis(&painter);
    viewer->doRenderSubView(&painter);
    viewer->initLightsEnd();
    // Comes after the overlays and sub-views, while native painting is still open.
    if (const std::shared_ptr<IRenderDrawable> drawable = viewer->getRenderDrawable())
        drawable->composite(viewer->width(), viewer->height());
    painter.endNativePainting();
    viewer->getRenderInfo()->setPainter(nullptr);
    return true;
}

void ViewerPrivateImplement::renderScene()
{
    renderScenePass(m_widget, this);
}

// With a null shading the configured renderer is ignored and the drawable renders itself, so this
// pass also works for a viewer without this private part. A busy document is skipped entirely,
// queued removals included.
void ViewerPrivateImplement::renderScenePass(IViewer *viewer, ViewerPrivateImplement *shading)
{
    const std::shared_ptr<IRenderDrawable> drawable = viewer->getRenderDrawable();
    if (!drawable)
        return;
    Document *doc = viewer->getDocument();
    if (!doc->isBusy()) {
        RenderUtil *util = viewer->getRenderUtil();
        // Queued removals land before anything of the scene is drawn.
        if (util)
            util->applyDelayDeleteDrawable();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // Saves the GL state around the scene, so changes made by renderers and event handlers end
        // at the matching pop.
        glPushAttrib(0xFFFFF);
        drawable->setRenderInfo(viewer->getRenderInfo());
        const std::shared_ptr<IRender> renderer = util && shading ? util->getRender() : nullptr;
        // A renderer that exists but is not initialised also falls through to the plain path
        // below.
        if (renderer && renderer->initialised) {
            // Radiance scaling works in two steps: the scene is rendered first, then the collected
            // drawables are drawn with a Phong shader. That shader is created on first need and
            // kept for later frames.
            if (renderer->renderType == RenderUtil::RT_RADIANCE_SCALING) {
                renderer->clearDrawables();
                renderer->renderScene(viewer, drawable.get());
                if (!shading->m_phong)
                    shading->m_phong =
                        RenderUtil::createRender2(viewer, RenderUtil::RT_MESH_SHADER, RenderUtil::ST_PHONG);
                renderer->renderDrawables(viewer, shading->m_phong);
            } else {
                renderer->renderScene(viewer, drawable.get());
            }
        } else {
            drawable->passMask = 30;
            drawable->render();
        }
        // Runs before the pops, so decorations are drawn in the scene's own coordinates.
        viewer->decorateEventHandlers();
        glPopAttrib();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    GLError::listen(__LINE__, __FILE__);
}

// Rounds each side up to a power of two, then halves it until it fits the limit. An image of 300 x
// 200 becomes 512 x 256 with a limit of 4096, and 256 x 256 with a limit of 256. The sides are
// handled separately, so the aspect ratio can change; the smallest side is 1.
QSize ViewerPrivateImplement::textureTargetSize(const QSize &image, int maxTextureSize)
{
    auto side = [maxTextureSize](int n) {
        int p = 1;
        while (p < n)
            p <<= 1;
        while (p > maxTextureSize && p > 1)
            p >>= 1;
        return p;
    };
    return QSize(side(image.width()), side(image.height()));
}

// Turns a name stored in a mesh into an absolute path below the mesh's folder, or an empty string
// when it is refused. The folder /m/obj and the name tex\a.png give /m/obj/tex/a.png. A path to a
// file that does not exist is still returned, and reading it fails later.
QString ViewerPrivateImplement::resolveTexturePath(const QString &meshFolder, const QString &name)
{
    if (meshFolder.isEmpty() || name.isEmpty())
        return QString();
    const QString unified = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The test on the second character catches drive letters such as C:/a.png on systems where Qt
    // does not count them as absolute.
    if (QDir::isAbsolutePath(unified) || unified.startsWith(QLatin1Char('/')) ||
        (unified.size() > 1 && unified.at(1) == QLatin1Char(':')))
        return QString();
    // A ".." part is refused wherever it stands, even in a/../b.png, which would stay inside the
    // folder.
    for (const QString &part : unified.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QString();
    }
    const QString folder = QDir::cleanPath(QFileInfo(meshFolder).absoluteFilePath());
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + unified);
    // A link inside the folder must not lead out of it either.
    const QFileInfo info(path);
    if (info.exists()) {
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        // The added slash makes the match end at a folder boundary; otherwise /m/obj2/a.png would
        // count as lying in /m/obj.
        if (!info.canonicalFilePath().startsWith(canonicalFolder + QLatin1Char('/')))
            return QString();
    }
    return path;
}

namespace {

// Reads an image only when its header names a size within the cap.
QImage readCappedTexture(const QString &path)
{
    if (path.isEmpty())
        return QImage();
    QImageReader reader(path);
    // The size is asked for before the pixels are decoded, so an oversized image costs no large
    // allocation. A format that cannot report its size is refused too.
    const QSize size = reader.size();
    // The product is taken in 64 bits, since 70000 x 70000 is 4900000000 and would overflow an
    // int.
    if (!size.isValid() || qint64(size.width()) * size.height() > ViewerPrivateImplement::MaxTexturePixels)
        return QImage();
    return reader.read();
}

// Acts on the texture currently bound, so it must follow the bind. The mipmap filter needs the
// full chain of levels that the loader builds.
void applyViewerTextureFilters(const ViewerSetting *setting)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, setting->textureMagLinear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    setting->textureMinMipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Adapts a callback to the document's traversal: meshes are passed on and answered with true,
// other drawables with false.
class MeshTextureVisitor : public DrawableFunctor
{
public:
    explicit MeshTextureVisitor(std::function<void(const std::shared_ptr<Drawable> &)> visit)
        : m_visit(std::move(visit))
    {
    }
    bool operator()(std::shared_ptr<Drawable> drawable) override
    {
        if (!std::dynamic_pointer_cast<Mesh>(drawable))
            return false;
        m_visit(drawable);
        return true;
    }

private:
    std::function<void(const std::shared_ptr<Drawable> &)> m_visit;
};

} // namespace

// Loads what is missing for the document's meshes. Meshes that already have names are passed over
// unless texturesDirty emptied the table first. The failure list covers only the latest run.
void ViewerPrivateImplement::initTexture()
{
    Document *doc = m_widget->getDocument();
    m_textureFailures.clear();
    if (texturesDirty) {
        // Only the names are forgotten: a texture may be shared with another mesh.
        m_textures.clear();
        notify(DEBUG_INFO) << "Beware: deleting the texutres could lead to problems for shared textures." << std::endl;
        texturesDirty = false;
    }
    MeshTextureVisitor visitor([this](const std::shared_ptr<Drawable> &d) { loadMeshTextures(d); });
    doc->traverseDrawable(visitor);
}

void ViewerPrivateImplement::loadMeshTextures(const std::shared_ptr<Drawable> &drawable)
{
    auto mesh = std::dynamic_pointer_cast<Mesh>(drawable);
    if (!mesh || mesh->textures.empty())
        return;
    // A stored, non-empty list ends the work here. Placeholders count as names, so a mesh with
    // failed files is not tried again until the table is cleared.
    const auto known = m_textures.find(drawable);
    if (known != m_textures.end() && !known->second.empty())
        return;
    IViewer *viewer = m_widget;
    glEnable(GL_TEXTURE_2D);
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    const QString meshFile = mesh->value("FileName").toString();
    // Names are resolved against the mesh file's folder. A mesh without a file name has no folder,
    // so its lookups fail and its textures become placeholders.
    const QString meshFolder = meshFile.isEmpty() ? QString() : QFileInfo(meshFile).absolutePath();
    QString failure = QStringLiteral("In mesh <i>") + mesh->getName().toHtmlEscaped() +
                      QStringLiteral("</i> : Failure loading textures:<br>");
    bool someFailed = false;
    std::vector<unsigned int> names;
    for (size_t i = 0; i < mesh->textures.size(); ++i) {
        const QString stored = QString::fromStdString(mesh->textures[i]);
        QImage image = readCappedTexture(resolveTexturePath(meshFolder, stored));
        // Second attempt for names written with URL-style blanks: wood%20a.png is looked up as
        // "wood a.png".
        if (image.isNull() && stored.contains(QLatin1String("%20"))) {
            const QString blanks = QString(stored).replace(QLatin1String("%20"), QLatin1String(" "));
            image = readCappedTexture(resolveTexturePath(meshFolder, blanks));
            if (!image.isNull())
                viewer->Logf(0, "Warning, texture loading was successful only after replacing %%20 with spaces;\n"
                                " Loaded texture %s instead of %s",
                             qUtf8Printable(blanks), qUtf8Printable(stored));
        }
        // Zero is never a real texture name, so it marks a texture not loaded yet.
        GLuint name = 0;
        // DDS files the image reader cannot decode are handed to Qt's own binding by path. The
        // file size is held to four bytes for each permitted pixel.
        if (image.isNull() && stored.endsWith(QLatin1String("dds"), Qt::CaseInsensitive)) {
            const QString path = resolveTexturePath(meshFolder, stored);
            if (!path.isEmpty() && QFileInfo(path).size() <= MaxTexturePixels * 4) {
                notify(DEBUG_INFO) << "DDS binding!" << std::endl;
                name = m_widget->bindTexture(path);
            }
        }
        if (!image.isNull()) {
            const QSize target = textureTargetSize(image.size(), maxTextureSize);
            viewer->Logf(0, "Loading textures");
            viewer->Logf(0, "\tTexture[ %3i ] =  '%s' ( %6i x %6i ) -> ( %6i x %6i )", int(i), qUtf8Printable(stored),
                         image.width(), image.height(), target.width(), target.height());
            // Scales to the target size and converts to the RGBA layout that the upload calls
            // below expect.
            const QImage gl = QGLWidget::convertToGLFormat(
                image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            name = TextureIdGenerator::GenId();
            notify(DEBUG_INFO) << "  will be loaded as GL texture id " << name << " ( " << gl.width() << " x "
                               << gl.height() << " )" << std::endl;
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, 3, gl.width(), gl.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, gl.bits());
            // Builds the smaller levels from the same pixels; without them the mipmap filter would
            // have an incomplete texture.
            gluBuild2DMipmaps(GL_TEXTURE_2D, 3, gl.width(), gl.height(), GL_RGBA, GL_UNSIGNED_BYTE, gl.bits());
        } else if (name == 0) {
            // Only a texture that no attempt could load gets a placeholder, so the names stay
            // one per file and line up with the texture indices.
            someFailed = true;
            viewer->Logf(0, "Failure of loading texture %s", qUtf8Printable(stored));
            failure += QStringLiteral("<font color=red>") + stored.toHtmlEscaped() + QStringLiteral("</font><br>");
            name = TextureIdGenerator::GenId();
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, 3, 0, 0, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        } else {
            // Binds the DDS texture, so the filter settings below reach it and not another one.
            glBindTexture(GL_TEXTURE_2D, name);
        }
        names.push_back(name);
        applyViewerTextureFilters(viewer->getSetting());
    }
    // Stored even when some files failed; the index in this list equals the index in the mesh's
    // texture list.
    m_textures[drawable] = names;
    if (someFailed) {
        m_textureFailures.append(failure);
        if (m_showTextureFailures)
            QMessageBox::warning(m_widget, QStringLiteral("Texture files has not been correctly loaded"), failure,
                                 QMessageBox::Ok);
    }
    glDisable(GL_TEXTURE_2D);
}

// Returns a copy, empty for a mesh that has not been loaded.
std::vector<unsigned int> ViewerPrivateImplement::textureNames(const std::shared_ptr<Drawable> &mesh) const
{
    const auto it = m_textures.find(mesh);
    return it == m_textures.end() ? std::vector<unsigned int>() : it->second;
}

// The text is read once and shared by later calls; if the file cannot be opened, it stays null and
// the next call tries again. doShowExpandInfo clears the log's entries after drawing, so the help
// stays visible only while this is called for each frame.
void ViewerPrivateImplement::displayHelp()
{
    static QString help;
    if (help.isNull()) {
        QFile file(QStringLiteral(":/images/manual.txt"));
        if (file.open(QIODevice::ReadOnly))
            help = QString::fromUtf8(file.readAll());
    }
    if (LogStream *log = m_widget->Log())
        log->realTimeEntries.insert(QObject::tr("操作方法"), help);
}

// The same hand-over as the labels' overlay: GL state saved, the painter's state saved.
void ViewerPrivateImplement::beginOverlayPainting(QPainter *painter)
{
    GlLabel::enterOverlay(painter);
}

// Counterpart of beginOverlayPainting, to be called once for each begin and with the same painter.
void ViewerPrivateImplement::endOverlayPainting(QPainter *painter)
{
    GlLabel::leaveOverlay(painter);
}

} // namespace core
