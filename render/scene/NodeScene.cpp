/*
 * Saves the viewer's scene as a folder with node_scene.xml and a file per mesh drawable, and
 * builds nodes and drawables back from such a file. save walks the tree from the root: apply adds
 * an XML element per visit, drawableElement writes the meshes, and the finished document then goes
 * to disk. rebuild reads the XML breadth-first into the viewer's root node, with rebuildDrawable
 * loading the meshes. The working state sits in Impl, but the depth and the clock are shared by
 * all instances, so walks must not overlap.
 */
#include "scene/NodeScene.h"
#include "foundation/XMLBase.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/MatrixTransform.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <climits>
#include <cmath>
#include <deque>
#include <map>

namespace core {

namespace {

// The depth of the node being written; 1 where a walk starts.
int gDepth = 1;
std::function<QDateTime()> gClock;

QDateTime now()
{
    return gClock ? gClock() : QDateTime::currentDateTime();
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// false for an empty text, "0" or "false" in any case; true otherwise.
bool boolValue(const QString &text)
{
    return !(text.isEmpty() || text == "0" || text.compare("false", Qt::CaseInsensitive) == 0);
}

QDomElement valueElement(QDomDocument &doc, const QString &tag, const QString &value)
{
    QDomElement e = doc.createElement(tag);
    e.setAttribute("Value", value);
    return e;
}

QString valueOf(const QDomElement &parent, const QString &tag)
{
    return parent.firstChildElement(tag).attribute("Value");
}

// Mesh file names: lower-case hexadecimal without leading zeros, as the tokens have always been
// written. Nothing else may reach a path.
bool isToken(const QString &text)
{
    // At most 16 digits, which is enough for any 64-bit number. "1f" passes; "01", "1F" and
    // "../1f" do not.
    static const QRegularExpression form(QStringLiteral("^(0|[1-9a-f][0-9a-f]{0,15})$"));
    return form.match(text).hasMatch();
}

// A colour component or an opacity: a number from 0 to 1 (NaN fails the comparison).
bool fractionOf(const QString &text, float &out)
{
    bool ok = false;
    const float v = text.trimmed().toFloat(&ok);
    if (!ok || !(v >= 0.0f && v <= 1.0f))
        return false;
    out = v;
    return true;
}

// Four fractions, or nothing.
bool colorOf(const QString &text, Color4<float> &out)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 4)
        return false;
    // Read into a local first, so out keeps its old value when a later component fails. The parts
    // of "1, 0.5, 0, 1" carry leading spaces, which fractionOf trims.
    Color4<float> read;
    for (int i = 0; i < 4; ++i)
        if (!fractionOf(parts[i], read[i]))
            return false;
    out = read;
    return true;
}

// Sixteen finite numbers, or the identity.
Matrix44<float> matrixOf(const QString &text)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 16)
        return Matrix44<float>();
    Matrix44<float> read;
    // The flat index runs in the same order as in apply, so the round trip does not depend on how
    // V() lays out rows and columns. One bad number discards the whole matrix.
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        read.V()[i] = parts[i].toFloat(&ok);
        if (!ok || !std::isfinite(read.V()[i]))
            return Matrix44<float>();
    }
    return read;
}

} // namespace

// Working state of save and recover. Copies of a NodeScene hold the same Impl, so a save or
// recover on one shows in the others.
struct NodeScene::Impl
{
    std::map<Node *, QDomElement> nodeTable;
    QString folder;
    QString sceneFolder;
    QDomDocument document;
    QDomElement rootElement;
    IViewer *viewer = nullptr;
    NodeScene *owner = nullptr;
    std::vector<std::shared_ptr<Drawable>> rebuilt;
    // Mesh file tokens of this save, by drawable: one file per drawable.
    std::map<const Drawable *, QString> tokens;
    bool meshFailed = false;

    QString tokenOf(const Drawable *d)
    {
        auto it = tokens.find(d);
        if (it != tokens.end())
            return it->second;
        // Numbers follow the order of first use, in hexadecimal: the first drawable gets "1", the
        // tenth "a", the sixteenth "10". A drawable met under two nodes keeps its token and so its
        // file.
        const QString token = QString::number(qulonglong(tokens.size() + 1), 16);
        tokens.emplace(d, token);
        return token;
    }
    QString meshPath(const QString &token) const
    {
        return QDir(QDir(sceneFolder).filePath("mesh")).filePath(token + ".um");
    }
    QDomElement drawableElement(Drawable &d);
    void rebuildDrawable(const QDomElement &e, Node &node, const QString &base);
};

// Builds the element and, for a mesh, writes its file on the way. A failed write only sets
// meshFailed; the element is returned all the same and the walk goes on, leaving the verdict to
// save.
QDomElement NodeScene::Impl::drawableElement(Drawable &d)
{
    const bool mesh = d.isMesh(), tri = d.isTriMesh();
    QDomElement e = document.createElement(mesh ? "Mesh" : tri ? "TriMesh" : "Drawable");
    const QString token = tokenOf(&d);
    const Color4<float> color = d.getColor();
    float alpha = color[3];
    if (mesh && d.asMesh())
        alpha = d.asMesh()->getOpacity();
    else if (tri && d.asTriMesh())
        alpha = d.asTriMesh()->getOpacity();
    const auto render = d.render();
    // Drawables that are not meshes get the class name in front. They have no mesh file, and
    // rebuild passes over their "Drawable" tag.
    e.appendChild(valueElement(document, "Name",
                               mesh || tri ? d.getName() : d.value("ClassName").toString() + "-" + d.getName()));
    // The tag says Address, but the value is the file token: "1f" stands for mesh/1f.um, the path
    // rebuildDrawable puts together again.
    e.appendChild(valueElement(document, "Address", token));
    e.appendChild(valueElement(document, "Visible", boolText(d.visible())));
    e.appendChild(valueElement(document, "RenderMethod", QString::number(render ? int(render->mode().renderMethod) : 0)));
    e.appendChild(valueElement(document, "Blend", render && render->mode().blend ? "1" : "0"));
    e.appendChild(valueElement(document, "Alpha", QString::number(double(alpha), 'g', 6)));
    e.appendChild(valueElement(document, "Color",
                               QString::asprintf("%f, %f, %f, %f", double(color[0]), double(color[1]),
                                                 double(color[2]), double(color[3]))));
    if (mesh && d.asMesh()) {
        if (!MeshIO::writeMesh(*d.asMesh(), meshPath(token), nullptr))
            meshFailed = true;
    } else if (tri && d.asTriMesh()) {
        if (!MeshIO::writeTriMesh(*d.asTriMesh(), meshPath(token), nullptr))
            meshFailed = true;
    }
    return e;
}

// Loads one mesh and hangs it on the node. A malformed token or an unreadable file leaves the
// drawable out without failing the recovery.
void NodeScene::Impl::rebuildDrawable(const QDomElement &e, Node &node, const QString &base)
{
    const bool isMesh = e.tagName() == "Mesh";
    const QString token = valueOf(e, "Address");
    if (!isToken(token))
        return;
    const QString file = QDir(QDir(base).filePath("mesh")).filePath(token + ".um");
    std::shared_ptr<Drawable> drawable;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<CTriMesh> tri;
    if (isMesh) {
        mesh = MeshIO::readMesh(file, 39, nullptr, true);
        drawable = mesh;
    } else {
        tri = MeshIO::readTriMesh(file);
        drawable = tri;
    }
    if (!drawable)
        return;
    if (tri)
        tri->dirtyNormalSplit();
    rebuilt.push_back(drawable);
    drawable->setName(valueOf(e, "Name"));
    // Unlike the settings below, a missing Visible is not skipped: the empty text reads as false
    // and hides the drawable.
    drawable->setVisible(boolValue(valueOf(e, "Visible")));
    const auto render = drawable->render();
    if (render && !e.firstChildElement("RenderMethod").isNull()) {
        const int method = valueOf(e, "RenderMethod").toInt();
        if (method >= RM_GENERIC && method <= RM_ARRAY)
            render->setRenderMethod(RenderMethod(method));
    }
    if (!e.firstChildElement("Blend").isNull())
        drawable->toggleBlend(boolValue(valueOf(e, "Blend")));
    Color4<float> color;
    if (colorOf(valueOf(e, "Color"), color)) {
        if (render)
            render->setColorMode(CMPerVert);
        drawable->setColor(color);
        if (mesh)
            mesh->dirtyNormalSplit();
    }
    float alpha = 1.0f;
    // Comes after the colour, so an Alpha from 0 to 1 is the last opacity set. "1.5" is refused
    // and changes nothing.
    if (!e.firstChildElement("Alpha").isNull() && fractionOf(valueOf(e, "Alpha"), alpha))
        drawable->setOpacity(alpha);
    node.addDrawable(drawable, 1);
    if (mesh) {
        mesh->dirtyMesh(55);
        mesh->dirtyNormalSplit();
        if (render)
            render->dirtyRender();
    } else {
        // No mesh here means that tri is set, because drawable was not null.
        tri->dirtyMesh(CTriMesh::DirtyAll);
    }
}

NodeScene::NodeScene(IViewer *viewer) : NodeVisitor(TRAVERSE_ALL_CHILDREN), m_impl(std::make_shared<Impl>())
{
    m_impl->viewer = viewer;
    m_impl->owner = this;
}

NodeScene::NodeScene(const NodeScene &other) = default;
// The moved-from object is left without an Impl, so save, recover and sceneFolder must not be
// called on it until it is assigned again.
NodeScene::NodeScene(NodeScene &&other) noexcept = default;
NodeScene &NodeScene::operator=(const NodeScene &other) = default;
NodeScene &NodeScene::operator=(NodeScene &&other) noexcept = default;
NodeScene::~NodeScene() = default;

void NodeScene::setClock(std::function<QDateTime()> clock)
{
    gClock = std::move(clock);
}

void NodeScene::reset()
{
    gDepth = 1;
}

QString NodeScene::sceneFolder() const
{
    return m_impl->sceneFolder;
}

bool NodeScene::save(const QString &folder)
{
    if (folder.isEmpty() || !m_impl->viewer)
        return false;
    Impl &d = *m_impl;
    d.folder = QDir::cleanPath(folder);
    const QDateTime t = now();
    // The fields are not zero-padded, so the names do not sort by time: minute 10 comes before
    // minute 9.
    const QString name = QString::asprintf("scene_%d_%d_%d_%d_%d_%d", t.date().year(), t.date().month(),
                                           t.date().day(), t.time().hour(), t.time().minute(), t.time().second());
    // A second save within the same second gets a folder of its own.
    QString scene = QDir(d.folder).filePath(name);
    for (int n = 2; QFileInfo::exists(scene); ++n)
        scene = QDir(d.folder).filePath(name + QStringLiteral("_%1").arg(n));
    d.sceneFolder = scene;
    const QString file = QDir(scene).filePath("node_scene.xml");
    const bool made = QDir().mkpath(scene);
    qDebug("NodeScene.SceneFile=%s", file.toUtf8().constData());
    if (!made)
        return false;
    d.meshFailed = false;
    d.viewer->getDocument()->rootNode()->accept(*this);

    // A scene deeper than a snapshot may be is not saved: it would not read back.
    const QByteArray text = d.document.toByteArray(4);
    // The depth is checked on the finished text, so mesh files may already be on disk when the
    // scene is refused; node_scene.xml is not written then.
    if (!XMLBase::nestingWithin(text)) {
        qDebug("NodeScene.Failed=Nesting");
        return false;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The order matters: after a short write commit is not reached, and QSaveFile drops its
    // temporary file. A failed mesh is looked at last, so the XML is still committed while the
    // result is false.
    return out.write(text) == text.size() && out.commit() && !d.meshFailed;
}

void NodeScene::apply(Node &node)
{
    Impl &d = *m_impl;
    QDomElement target;
    if (gDepth == 1) {
        d.document.appendChild(d.document.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
        d.rootElement = d.document.createElement("node_Info_Backup");
        d.document.appendChild(d.rootElement);
        target = d.rootElement;
    } else {
        // The parent's element; a node reached through another parent goes below the one the
        // walk came from.
        auto p = node.parent();
        auto it = p ? d.nodeTable.find(p.get()) : d.nodeTable.end();
        const NodePath &path = getNodePath();
        if (it == d.nodeTable.end() && path.size() >= 2)
            it = d.nodeTable.find(path[path.size() - 2]);
        target = it != d.nodeTable.end() ? it->second : d.rootElement;
    }
    QDomElement e = d.document.createElement("Node");
    // The ID is the depth, not a unique key: the start node gets 1 and all its children 2. rebuild
    // does not read it.
    e.setAttribute("ID", QString::number(gDepth));
    // The reader takes a name after its first ":": one that holds a ":" goes after one, whole.
    const QString nodeName = node.getName();
    // A name "a:b" is written as ":a:b"; the reader cuts after the first colon and gets "a:b"
    // back. A name without a colon is written and read as it is.
    QDomElement name = valueElement(d.document, "Name", nodeName.contains(':') ? ':' + nodeName : nodeName);
    const auto transform = node.asMatrixTransform();
    name.setAttribute("Type", transform ? "Matrix" : "Node");
    if (transform) {
        QStringList values;
        // Six decimals are kept, so 0.0000004 is saved as 0.000000.
        for (int i = 0; i < 16; ++i)
            values << QString::asprintf("%f", double(transform->matrix().V()[i]));
        name.setAttribute("Matrix", values.join(','));
    }
    e.appendChild(name);
    e.appendChild(valueElement(d.document, "Visible", boolText(node.visible())));
    e.appendChild(valueElement(d.document, "DrawableCount", QString::number(node.drawableCount())));
    target.appendChild(e);
    // Must happen before traverse, since the children look their parent up here. QDomElement
    // copies refer to the same XML node, so what is appended to e below also shows in the document
    // and the table.
    d.nodeTable[&node] = e;
    for (int i = 0; i < node.drawableCount(); ++i)
        if (auto drawable = node.getDrawable(i))
            e.appendChild(d.drawableElement(*drawable));
    ++gDepth;
    traverse(node);
    --gDepth;
}

bool NodeScene::recover(const QString &fileName)
{
    m_impl->rebuilt.clear();
    return rebuild(fileName);
}

bool NodeScene::recover(const QString &fileName, std::vector<std::shared_ptr<Drawable>> &out)
{
    if (!rebuild(fileName))
        return false;
    // Reached only on success; after a failure the caller's vector is unchanged.
    out = m_impl->rebuilt;
    return true;
}

bool NodeScene::rebuild(const QString &fileName)
{
    Impl &d = *m_impl;
    if (!d.viewer)
        return false;
    const QString base = QFileInfo(fileName).absolutePath();
    d.folder = base;
    qDebug("Recover.FileName=%s", fileName.toUtf8().constData());
    qDebug("Recover.BasePath=%s", QDir::toNativeSeparators(base + "/").toUtf8().constData());
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug("Recover.Failed=FileOpen");
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();
    // Every walk of the rebuilt scene recurses once per level: a snapshot deeper than the XML
    // readers' bound is refused before anything is built.
    if (!XMLBase::nestingWithin(data)) {
        // The second test, with practically no depth limit, only picks the message: text that
        // passes it was too deep, text that fails it is malformed.
        qDebug(XMLBase::nestingWithin(data, INT_MAX) ? "Recover.Failed=Nesting" : "Recover.Failed=setContent");
        return false;
    }
    QDomDocument doc;
    if (!doc.setContent(data, true)) {
        qDebug("Recover.Failed=setContent");
        return false;
    }
    // The two queues run in step: nodes holds the target for the element at the same position, so
    // each push and pop must be done on both. The file's top Node fills the viewer's existing
    // root, and its Type and Matrix are not read. Without a Node element the single null entry has
    // no children, and the loop ends after one round.
    std::deque<QDomElement> elements{doc.documentElement().firstChildElement("Node")};
    std::deque<std::shared_ptr<Node>> nodes{d.viewer->getDocument()->rootNode()};
    while (!elements.empty()) {
        const QDomElement e = elements.front();
        const std::shared_ptr<Node> n = nodes.front();
        for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling()) {
            const QDomElement child = c.toElement();
            if (child.isNull())
                continue;
            const QString tag = child.tagName();
            if (tag == "Name") {
                // Snapshots have always been read this way: the name is what follows the first ":".
                const QString value = child.attribute("Value");
                const int colon = value.indexOf(':');
                n->setBaseName(colon < 0 ? value : value.mid(colon + 1));
            } else if (tag == "Visible") {
                // Only the exact text "true" shows a node; a drawable's Visible goes through
                // boolValue, where "1" counts too.
                n->setVisible(child.attribute("Value") == "true");
            } else if ((tag == "Mesh" || tag == "TriMesh") && child.hasChildNodes()) {
                d.rebuildDrawable(child, *n, base);
            } else if (tag == "Node") {
                // Name is read twice: here for Type and Matrix, which decide what object to make,
                // and again for the name itself once the child reaches the front of the queue.
                const QDomElement name = child.firstChildElement("Name");
                const QString type = name.attribute("Type");
                std::shared_ptr<Node> made;
                if (!name.isNull() && type == "Node") {
                    made = std::make_shared<Node>();
                } else if (!name.isNull() && type == "Matrix") {
                    auto transform = std::make_shared<MatrixTransform>();
                    transform->setMatrix(matrixOf(name.attribute("Matrix")));
                    made = transform;
                }
                // An element without a known Type is not queued, so its whole subtree is left out.
                if (!made)
                    continue;
                n->addChild(made);
                elements.push_back(child);
                nodes.push_back(made);
            }
        }
        elements.pop_front();
        nodes.pop_front();
    }
    d.viewer->resetTrackball(3.0f, true);
    return true;
}

} // namespace core
