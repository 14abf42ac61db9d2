#pragma once
#include "foundation/RenderExport.h"
#include "viewer/IViewer.h"
#include "viewer/UImage.h"
#include <QGLFormat>
#include <QList>
#include <QSize>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class QPainter;

namespace core {

class Drawable;
class IRender;
class MeshDecorateInterface;
class UGLViewer;

// The frame of the GL widget viewer: one draw in its fixed order, the scene pass, the surface
// format, the mesh textures and the help text.
class ZY_RENDER_EXPORT ViewerPrivateImplement
{
public:
    explicit ViewerPrivateImplement(UGLViewer *widget);
    ~ViewerPrivateImplement();

    // Double-buffered with alpha (8 bits), a 24-bit depth buffer and swap interval 1.
    static QGLFormat glFormat();
    // One frame; false without drawing when rendering is off or the context is not valid.
    bool draw();
    void renderScene();
    // The scene pass of a frame, under the trackball transform: delayed deletions, the render
    // drawable, the handlers' decorations. With a shading implementation its renderer draws the
    // scene when one is ready; without one the drawable draws it itself.
    static void renderScenePass(IViewer *viewer, ViewerPrivateImplement *shading);
    // Loads the textures every mesh names, once per mesh.
    void initTexture();
    // Posts the mouse and key help as an expand-information entry of the viewer.
    void displayHelp();
    static void beginOverlayPainting(QPainter *painter);
    static void endOverlayPainting(QPainter *painter);

    // The smallest power of two not below each side, halved while above the maximum.
    static QSize textureTargetSize(const QSize &image, int maxTextureSize);
    // Texture names are read from files the mesh names: only files inside the mesh file's
    // folder, of at most this many pixels, are read.
    static constexpr qint64 MaxTexturePixels = qint64(8192) * 8192;
    // The file a mesh's texture name stands for, or empty when it is refused (absolute, leaving
    // the folder, or no folder to resolve it against).
    static QString resolveTexturePath(const QString &meshFolder, const QString &name);

    // The GL texture names loaded for a mesh, one per texture file, in the mesh's order.
    std::vector<unsigned int> textureNames(const std::shared_ptr<Drawable> &mesh) const;
    // The failure messages of the last initTexture, one per mesh with a failed texture.
    const QStringList &textureFailures() const { return m_textureFailures; }
    // Shows each failure in a warning box (on by default).
    void setShowTextureFailures(bool show) { m_showTextureFailures = show; }

    std::shared_ptr<IRender> phongRenderer() const { return m_phong; }

    IViewer::GraphPositionMap graphPositions;
    QList<std::shared_ptr<MeshDecorateInterface>> decorations;
    std::map<QString, UImage> panels;
    bool texturesDirty = false;

private:
    void loadMeshTextures(const std::shared_ptr<Drawable> &drawable);

    UGLViewer *m_widget;
    std::shared_ptr<IRender> m_phong;
    std::map<std::weak_ptr<Drawable>, std::vector<unsigned int>, std::owner_less<std::weak_ptr<Drawable>>>
        m_textures;
    QStringList m_textureFailures;
    bool m_showTextureFailures = true;
};

} // namespace core
