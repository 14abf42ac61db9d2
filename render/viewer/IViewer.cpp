#include "viewer/IViewer.h"
#include "renderers/GLExtensionManager.h"
#include "renderers/DrawableRender.h"
#include "renderers/Renderer.h"
#include "viewer/RenderUtil.h"
#include "scene/Document.h"
#include "scene/GLInfo.h"
#include "scene/Node.h"
#include <QtGlobal>
#include <cmath>

namespace core {

struct IViewer::PImpl
{
    std::shared_ptr<ViewerSetting> setting = std::make_shared<ViewerSetting>();
    BackgroundMode backgroundMode = BM_GRADIENT;
    unsigned int gridNum = 80;
    QString backImagePath = "";
    unsigned int backImageAlpha = 255;
    Color4<float> imageBackColor{1, 1, 1, 1};
    bool backImageLoaded = false;
    bool backImageAttempted = false;
    std::shared_ptr<Document> document;
    float trackballScale = 1.0f;
    Point3<float> trackballCenter{0, 0, 0};
    bool glInitialized = false;
    std::shared_ptr<GLExtensionManager> extensionManager;
};

IViewer::IViewer() : m_impl(std::make_shared<PImpl>())
{
    m_impl->document = Document::CreateDocument("Viewer");
    m_impl->document->setViewer(this);
}

IViewer::~IViewer()
{
    RenderUtil::forget(this);
    // A document that outlives its viewer must not point back at it.
    if (m_impl->document && m_impl->document->getViewer() == this)
        m_impl->document->setViewer(nullptr);
}

Document *IViewer::getDocument() const
{
    return m_impl->document.get();
}

void IViewer::setDocument(const std::shared_ptr<Document> &document)
{
    if (!document)
        return;
    m_impl->document = document;
    document->setViewer(this);
}

Box3<float> IViewer::getManipulatorBox() const
{
    Document *doc = m_impl->document.get();
    if (doc->manipulatorNodeType() == Document::MANIPULATOR_BOX)
        return doc->manipulatorBoundingBox();
    const std::shared_ptr<Node> node = doc->manipulatorNode() ? doc->manipulatorNode() : doc->rootNode();
    return node->getBoundingBox();
}

int IViewer::width() const
{
    return 0;
}

int IViewer::height() const
{
    return 0;
}

void IViewer::makeCurrent() {}

void IViewer::update()
{
    refreshView();
}

bool IViewer::isGLInitialized() const
{
    return m_impl->glInitialized;
}

void IViewer::setGLInitialized(bool initialized)
{
    m_impl->glInitialized = initialized;
}

bool IViewer::gIsNvidia()
{
    return GLInfoSource::instance()->vendor().contains(QLatin1String("NVIDIA"), Qt::CaseInsensitive);
}

void IViewer::render()
{
    refreshView();
}

QWidget *IViewer::asWidget()
{
    return nullptr;
}

void IViewer::resetTrackball(float size, bool reset)
{
    const Box3<float> box = getManipulatorBox();
    const float diag = box.diag();
    if (!std::isfinite(diag)) {
        qDebug("IViewer::resetTrackball, Box.Diag=Invalid");
        return;
    }
    if (reset) {
        m_impl->trackballScale = 1.0f;
        m_impl->trackballCenter = Point3<float>(0, 0, 0);
    }
    m_impl->trackballScale = diag > 0 ? size / diag : 1.0f;
    m_impl->trackballCenter = -box.center();
    render();
}

float IViewer::trackballScale() const
{
    return m_impl->trackballScale;
}

Point3<float> IViewer::trackballCenter() const
{
    return m_impl->trackballCenter;
}

ViewerSetting *IViewer::getSetting()
{
    return m_impl->setting.get();
}

void IViewer::setBackgroundMode(BackgroundMode mode)
{
    if (mode == BM_GRADIENT || mode == BM_GRID || mode == BM_IMAGE)
        m_impl->backgroundMode = mode;
}

IViewer::BackgroundMode IViewer::getBackgroundMode() const
{
    return m_impl->backgroundMode;
}

void IViewer::setClearColor(const Color4<float> &color)
{
    Color4<unsigned char> bytes;
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(color[i] * 255.0f);
    m_impl->setting->bottomColor = bytes;
    m_impl->setting->topColor = bytes;
    refreshView();
}

void IViewer::setBackImagePath(const QString &path)
{
    if (path.isEmpty())
        return;
    m_impl->backImagePath = path;
    m_impl->backImageLoaded = false;
    m_impl->backImageAttempted = false;
}

const QString &IViewer::getBackImagePath() const
{
    return m_impl->backImagePath;
}

bool IViewer::backImageNeedsReload() const
{
    return !m_impl->backImageLoaded && !m_impl->backImageAttempted;
}

void IViewer::setBackImageAlpha(unsigned int alpha)
{
    m_impl->backImageAlpha = alpha > 255u ? 255u : alpha;
}

unsigned int IViewer::getBackImageAlpha() const
{
    return m_impl->backImageAlpha;
}

void IViewer::setImageBackColor(const Color4<float> &color)
{
    m_impl->imageBackColor = color;
}

const Color4<float> &IViewer::getImageBackColor() const
{
    return m_impl->imageBackColor;
}

void IViewer::setGridNum(unsigned int count)
{
    m_impl->gridNum = count;
}

unsigned int IViewer::getGridNum() const
{
    return m_impl->gridNum;
}

void IViewer::showPanel(bool panel, bool systemPanel)
{
    m_impl->setting->panelVisible = panel;
    m_impl->setting->systemPanelVisible = systemPanel;
    refreshView();
}

std::shared_ptr<IGraphPosition> IViewer::findGraphPosition(const QString &name)
{
    GraphPositionMap *map = graphPositionMap();
    if (!map)
        return {};
    auto it = map->find(name.toLower());
    return it == map->end() ? nullptr : it->second;
}

IViewer::GraphPositionMap *IViewer::graphPositionMap()
{
    return nullptr;
}

void IViewer::refreshView() {}

} // namespace core

namespace core {

GLExtensionManager *IViewer::getExtensionManager()
{
    if (!m_impl->extensionManager) {
        m_impl->extensionManager = std::make_shared<GLExtensionManager>();
        m_impl->extensionManager->SetViewer(this);
    }
    return m_impl->extensionManager.get();
}

// Render pass and its context ------------------------------------------------------------------

RenderInfo *IViewer::getRenderInfo()
{
    if (!m_renderInfo) {
        m_renderInfo = std::make_shared<RenderInfo>();
        m_renderInfo->setViewer(this);
    }
    return m_renderInfo.get();
}

void IViewer::setRenderDrawable(const std::shared_ptr<IRenderDrawable> &renderDrawable)
{
    m_renderDrawable = renderDrawable;
    if (m_renderDrawable)
        m_renderDrawable->setRenderInfo(getRenderInfo());
}

Renderer *IViewer::getRenderer() const
{
    return dynamic_cast<Renderer *>(m_renderDrawable.get());
}

} // namespace core
