/*
 * Gives tools a thin layer over one viewer pointer: it reads the GL strings the viewer stored as
 * named values, moves the trackball, fetches matrices and manages a logo overlay. It keeps no
 * state besides that pointer, so a query reflects the viewer at the moment of the call. The
 * setters write straight into the viewer's trackball or parameters and then ask for a render so
 * that the change is drawn. Matrices and the logo need a particular viewer class, which is found
 * by dynamic_cast.
 */
#include "viewer/ViewerUtil.h"
#include "viewer/BackgroundWidget.h"
#include "viewer/IViewer.h"
#include "viewer/UGLViewer.h"
#include "viewer/USceneViewer.h"
#include <QPixmap>
#include <cmath>

namespace core {

namespace {
const char kViewerLogoName[] = "__Logo__";
const char kViewerLogoResource[] = ":/Zy3D/images/logoGrey.png";

// Only the graphics-view viewer keeps these matrices; every other viewer gives the identity.
Matrix44<float> viewerUtilNoMatrix(const char *function)
{
    qDebug("%s, Error", function);
    return Matrix44<float>();
}

// Rounds halves upwards, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would
// give -3.
int viewerUtilRound(float v)
{
    return int(std::floor(v + 0.5f));
}
} // namespace

QString ViewerUtil::glText(const char *key) const
{
    // Asking exist first turns a key that was not recorded into an empty string, which the vendor
    // checks then take as no match.
    return m_viewer->exist(key) ? m_viewer->value(key).toString() : QString();
}

QString ViewerUtil::getVendor() const
{
    return glText("GL_VENDOR");
}

QString ViewerUtil::getRenderer() const
{
    return glText("GL_RENDERER");
}

QString ViewerUtil::getOpenGLVersion() const
{
    return glText("GL_VERSION");
}

QString ViewerUtil::getGluVersion() const
{
    return glText("GLU_VERSION");
}

QString ViewerUtil::getGlewVersion() const
{
    return glText("GLEW_VERSION");
}

QString ViewerUtil::getExtensions() const
{
    return glText("GL_EXTENSIONS");
}

bool ViewerUtil::isNvidiaVendor() const
{
    return getVendor().contains(QLatin1String("NVIDIA"), Qt::CaseSensitive);
}

bool ViewerUtil::isAMDVendor() const
{
    return getVendor().contains(QLatin1String("ATI"), Qt::CaseSensitive) ||
           getRenderer().contains(QLatin1String("AMD"), Qt::CaseSensitive);
}

bool ViewerUtil::isVBO() const
{
    // A flag that was not recorded counts as unsupported; the exist test short-circuits, so
    // valueBool is not asked for a missing key.
    return m_viewer->exist("IsSupportVBO") && m_viewer->valueBool("IsSupportVBO");
}

const Point3<float> &ViewerUtil::getCenter() const
{
    return m_viewer->getTrackball().track.tra;
}

float ViewerUtil::getScale() const
{
    return m_viewer ? m_viewer->trackballScale() : 1.0f;
}

void ViewerUtil::setCenter(const Point3<float> &center)
{
    m_viewer->getTrackball().track.tra = -center;
    m_viewer->render();
}

void ViewerUtil::setScale(float scale)
{
    // The negated comparison refuses NaN as well: NaN > 0 is false, whereas a test for scale <= 0
    // would let NaN into the trackball.
    if (!(scale > 0.0f))
        return;
    m_viewer->getTrackball().track.sca = scale;
    m_viewer->render();
}

void ViewerUtil::set(const Point3<float> &center, float scale)
{
    // Both values are written before the single render, so this call does not ask for a frame that
    // pairs the new centre with the old scale.
    Trackball &tb = m_viewer->getTrackball();
    tb.track.tra = -center;
    tb.track.sca = scale;
    m_viewer->render();
}

void ViewerUtil::blockViewerRenderScene(bool block)
{
    m_viewer->addPara("__BlockViewerRenderScene__", block);
    m_viewer->render();
}

Matrix44<float> ViewerUtil::getModelMatrix() const
{
    auto *scene = dynamic_cast<USceneViewer *>(m_viewer);
    return scene ? scene->ModelMatrix() : viewerUtilNoMatrix("core::ViewerUtil::getModelMatrix");
}

Matrix44<float> ViewerUtil::getProjectionMatrix() const
{
    auto *scene = dynamic_cast<USceneViewer *>(m_viewer);
    return scene ? scene->ProjectionMatrix() : viewerUtilNoMatrix("core::ViewerUtil::getProjectionMatrix");
}

Matrix44<float> ViewerUtil::getTrackballMatrix() const
{
    auto *scene = dynamic_cast<USceneViewer *>(m_viewer);
    return scene ? scene->getTrackballMatrix() : viewerUtilNoMatrix("core::ViewerUtil::getTrackballMatrix");
}

Matrix44<float> ViewerUtil::getWindowMatrix() const
{
    auto *scene = dynamic_cast<USceneViewer *>(m_viewer);
    return scene ? scene->getWindowMatrix() : viewerUtilNoMatrix("core::ViewerUtil::getWindowMatrix");
}

void ViewerUtil::showLogo(bool show, int x, int y, float scale)
{
    auto *viewer = dynamic_cast<UGLViewer *>(m_viewer);
    if (!viewer)
        return;
    // The overlay's widget is ours: removing the overlay alone would leave it on screen.
    if (const std::shared_ptr<IGraphPosition> old = viewer->findGraph(kViewerLogoName)) {
        // Hiding takes effect at once, while deleteLater frees the widget only after control is
        // back in the event loop.
        if (QWidget *widget = old->simpleWidget()) {
            widget->hide();
            widget->deleteLater();
        }
        viewer->removeGraph(kViewerLogoName);
    }
    if (!show)
        return;
    QPixmap logo(QString::fromLatin1(kViewerLogoResource));
    // A null pixmap is passed on unscaled. With factor 0.5 a logo of 101 by 40 is fitted into a
    // box of 51 by 20, and keeping the aspect ratio may make it slightly smaller.
    if (!logo.isNull())
        logo = logo.scaled(viewerUtilRound(logo.width() * scale), viewerUtilRound(logo.height() * scale),
                           Qt::KeepAspectRatio, Qt::FastTransformation);
    auto *widget = new BackgroundWidget(logo, Qt::WindowFlags());
    widget->setObjectName(QStringLiteral("BackgroundWidget"));
    // Ties the widget's life to the viewer's, for the case that the viewer is destroyed while the
    // logo is still shown.
    QObject::connect(viewer, &QObject::destroyed, widget, &QObject::deleteLater);
    const std::shared_ptr<IGraphPosition> position = viewer->addSimpleWidget(kViewerLogoName, widget);
    position->setPosition(EP_RIGHT_BOTTOM, float(x), float(y));
    widget->show();
}

} // namespace core
