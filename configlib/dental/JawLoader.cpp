/*
 * Builds a scene of 32 tooth models in two arches and switches its parts on and off. loadJaw()
 * creates for each tooth id a set of sibling nodes (tooth, two outlines, two connectors, design
 * group, number label) and files them in maps keyed by that id. It then computes the boundary
 * centres, on which the design labels and connectors depend. The other methods look nodes up by id
 * and change visibility, colour, text or size; an unknown id is ignored. Some of them address
 * children by index, so the order in which children are added matters.
 */
#include "dental/JawLoader.h"
#include "appconfig/ColorParser.h"
#include "dental/DesignTypeManager.h"
#include "dental/TeethNotation.h"
#include "dental/TemplateLoader.h"
#include "geometry/CylinderGeometry.h"
#include "geometry/Geometry.h"
#include "geometry/SphereGeometry.h"
#include "geometry/TextDrawable.h"
#include "geometry/TubeBuilder.h"
#include "scene/MatrixTransform.h"
#include "viewer/IDesign.h"
#include <QDebug>
#include <cmath>

namespace design {

namespace {

const core::Color4<float> kJawConnectorColour(226.0f / 255.0f, 179.0f / 255.0f, 156.0f / 255.0f, 1.0f);

// An empty name leaves the node with the name it was constructed with.
std::shared_ptr<core::Node> makeJawNode(const QString &name)
{
    auto node = std::make_shared<core::Node>();
    if (!name.isEmpty())
        node->setName(name);
    return node;
}

// Averages the boundary vertices, not all vertices, so the point lies in the middle of the tooth's
// open edge. A mesh without a boundary gives the origin, which also avoids a division by zero.
core::Point3<float> jawBoundaryMean(core::Mesh &mesh)
{
    std::vector<core::Point3<float>> points;
    mesh.getBoundaryVertexList(points);
    core::Point3<float> sum(0, 0, 0);
    if (points.empty())
        return sum;
    for (const auto &p : points)
        sum += p;
    return sum / float(points.size());
}

// Looks up without inserting, which operator[] would do, so it works on const maps and an unknown
// id leaves no empty entry behind. For the pointer maps used here a missing id gives null.
template <class Map>
typename Map::mapped_type jawEntry(const Map &map, int id)
{
    const auto it = map.find(id);
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

void setJawNodeVisible(const JawLoader::NodeMap &map, int id, bool visible)
{
    if (const auto node = jawEntry(map, id))
        node->setVisible(visible);
}

// The arch placement: rotated half a turn about z after the translation.
std::shared_ptr<core::MatrixTransform> makeJawMatrix(float shiftY, const QString &name)
{
    core::Matrix44<float> rotate, translate;
    rotate.setRotateRad(float(M_PI), core::Point3<float>(0, 0, 1));
    translate.setTranslate(0, shiftY, 0);
    // With a shift of -120, a point at (5, 20) first moves to (5, -100) and then turns to (-5,
    // 100).
    auto matrix = std::make_shared<core::MatrixTransform>(rotate * translate);
    matrix->setName(name);
    return matrix;
}

} // namespace

// Moves the vertex along its line from the centre. With the centre at 10, a factor of 0.8 takes 20
// to 18, and 1.25 brings it back to 20.
bool VertexScale::apply(core::TVertex *vertex)
{
    if (vertex)
        vertex->P() = m_center + (vertex->P() - m_center) * m_factor;
    return true;
}

JawLoader::JawLoader()
    : m_root(makeJawNode(QStringLiteral("JawLoaderRoot"))), m_upper(makeJawNode(QStringLiteral("JawUpper"))),
      m_lower(makeJawNode(QStringLiteral("JawLower")))
{
    // The upper jaw has to be child 0 and the lower child 1, as showJaw() addresses them by index.
    // Both stay hidden until then.
    m_root->addChild(m_upper);
    m_root->addChild(m_lower);
    m_upper->setVisible(false);
    m_lower->setVisible(false);
}

// A copy shares the scene nodes with its source, so hiding a tooth through one hides it for both.
// The selection scales are plain numbers and are copied.
JawLoader::JawLoader(const JawLoader &other) = default;
JawLoader &JawLoader::operator=(const JawLoader &other) = default;

// Clearing the maps drops only the loader's own references. Nodes under a root that the caller
// still holds live on.
JawLoader::~JawLoader()
{
    m_teethGeodes.clear();
    m_outlineGeodes.clear();
    m_outline2Geodes.clear();
    m_connectorGeodes.clear();
    m_connector2Geodes.clear();
    m_designGroups.clear();
    m_designTexts.clear();
    m_boundaryCenters.clear();
    m_numberLabels.clear();
    m_selectionScales.clear();
}

// Call it once per loader, as a further call would add more matrix nodes under the same jaw nodes.
// The centres have to be computed before the connectors, which run from centre to centre. A
// missing model gives null, but the clear() on IDesign has run by then as well.
std::shared_ptr<core::Node> JawLoader::loadJaw(core::RenderMethod method)
{
    TemplateLoader::getInstance()->initNotationMesh();
    m_renderMethod = method;
    const bool built = addJaw(Upper) && addJaw(Lower);
    core::IDesign::instance()->clear(true);
    if (!built)
        return nullptr;
    calDesignCenter();
    generateConnector();
    generateConnector2();
    return m_root;
}

// Creates the nodes of one arch and registers them by tooth id. When a model is missing it stops
// there, and the teeth made before it stay in the scene and in the maps.
bool JawLoader::addJaw(JawPos pos)
{
    const bool upper = pos == Upper;
    auto matrix = makeJawMatrix(upper ? -120.0f : -10.0f,
                                upper ? QStringLiteral("JawUpperMatrix") : QStringLiteral("JawLowerMatrix"));
    (upper ? m_upper : m_lower)->addChild(matrix);
    // The upper arch has ids 1 to 16 and the lower 17 to 32.
    const int first = upper ? 1 : 17;
    for (int id = first; id < first + 16; ++id) {
        const std::shared_ptr<core::Mesh> mesh = TemplateLoader::getInstance()->loadNotation(id);
        if (!mesh) {
            // A missing model is a data fault: the caller reports it, the program carries on.
            qWarning("%s", "addJaw error.");
            return false;
        }
        const QString name = QString::number(id);
        if (mesh->render())
            mesh->render()->setRenderMethod(m_renderMethod);
        mesh->setName(name);
        auto tooth = makeJawNode(name);
        // The mesh has to be the tooth node's first drawable, because getToothMesh() reads
        // drawable 0.
        tooth->addDrawable(mesh, 1);
        if (mesh->render())
            mesh->render()->setRenderMethod(core::RM_GENERIC);

        auto label = std::make_shared<core::TextDrawable>(core::TextDrawable::TDImage);
        label->setText(DesignTypeManager::getDesignNumber(quint64(id)));
        label->setSize(9);
        label->setFontName(QStringLiteral("Verdana"));
        label->setColor({0, 0, 1, 1});
        // The offset is in the model's own coordinates, before the matrix turns the arch by half a
        // turn.
        label->setPosition(jawBoundaryMean(*mesh) + core::Point3<float>(2.0f, 0, 0));
        auto labelNode = makeJawNode(QString());
        labelNode->addDrawable(label, 1);
        labelNode->setVisible(false);
        // Hidden at first; showNumberInfo() shows all the labels together.
        m_numberLabels[id] = labelNode;

        std::vector<int> loop;
        mesh->findBoundaryVertexList(loop);
        std::vector<core::Point3<float>> outline;
        outline.reserve(loop.size());
        for (int v : loop)
            outline.push_back(mesh->vert[v].P());
        auto outlineNode = makeJawNode(QStringLiteral("Jaw OutlineGeode"));
        auto outline2Node = makeJawNode(QStringLiteral("Jaw OutlineGeode2"));
        // The thicker tube marks a selected tooth, while the thin grey one stands in for a tooth
        // that is hidden, as in toggleOutline2Visible().
        const struct {
            std::shared_ptr<core::Node> node;
            float radius;
            core::Color4<float> colour;
        } tubes[] = {{outlineNode, 0.35f, ColorParser::instance().findColor(QStringLiteral("jaw_outline"))},
                     {outline2Node, 0.2f, {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f}}};
        for (const auto &tube : tubes) {
            // A tube needs at least two points. With fewer the node stays empty but is still
            // registered, so later lookups by id succeed.
            if (outline.size() >= 2)
                if (auto mesh = core::createTubeMesh(outline, 8, tube.radius, false, tube.colour)) {
                    if (mesh->render())
                        mesh->render()->setRenderMethod(m_renderMethod);
                    tube.node->addDrawable(mesh, 0);
                }
            tube.node->setVisible(false);
        }
        m_outlineGeodes[id] = outlineNode;
        m_outline2Geodes[id] = outline2Node;
        // 1.0 stands for full size, the unselected state; updateSelected() switches between this
        // and 0.8.
        m_selectionScales[id] = 1.0f;

        // These nodes start empty. generateConnector(), generateConnector2() and setDesignData()
        // fill them once all centres are known.
        auto connector = makeJawNode(QStringLiteral("JawConnectorGeode"));
        auto connector2 = makeJawNode(QStringLiteral("JawConnector2Geode"));
        auto designGroup = makeJawNode(QStringLiteral("JawDesignGroup"));
        m_connectorGeodes[id] = connector;
        m_connector2Geodes[id] = connector2;
        m_designGroups[id] = designGroup;

        auto data = std::make_shared<ToothData>();
        data->toothId = id;
        tooth->addPara(QStringLiteral("ToothData"), std::static_pointer_cast<UserData>(data));
        m_teethGeodes[id] = tooth;

        // Everything that belongs to a tooth goes under the same matrix, so it is placed with the
        // tooth and can use the model's coordinates directly.
        for (const auto &child : {tooth, outlineNode, outline2Node, connector, connector2, designGroup, labelNode})
            matrix->addChild(child);
    }
    return true;
}

// Two passes are needed, because setDesignData() reads the centre of another tooth as well: tooth
// 8 is aligned against tooth 16, which a single pass would not have reached yet.
void JawLoader::calDesignCenter()
{
    for (const auto &entry : m_teethGeodes)
        if (auto mesh = getToothMesh(entry.first))
            m_boundaryCenters[entry.first] = jawBoundaryMean(*mesh);
    for (const auto &entry : m_teethGeodes)
        setDesignData(entry.first, 0);
}

void JawLoader::buildConnectors(NodeMap &geodes, float radius)
{
    // Each arch of 16 teeth has 15 gaps, so j runs from 1 to 15 and from 17 to 31. The link from j
    // to j + 1 is kept under id j, which leaves the nodes of 16 and 32 empty and the two arches
    // unconnected.
    for (int first : {1, 17})
        for (int j = first; j < first + 15; ++j) {
            const auto geode = jawEntry(geodes, j);
            if (!geode)
                continue;
            auto cylinder = std::make_shared<core::CylinderGeometry>(getToothBoundaryCenter(j),
                                                                     getToothBoundaryCenter(j + 1), radius);
            cylinder->setColor(kJawConnectorColour);
            cylinder->setName(QString::asprintf("Connector_%d", j));
            geode->addDrawable(cylinder, 1);
            geode->setVisible(false);
        }
}

void JawLoader::generateConnector()
{
    buildConnectors(m_connectorGeodes, 1.5f);
}

void JawLoader::generateConnector2()
{
    buildConnectors(m_connector2Geodes, 0.2f);
}

// Keeps every second point and closes the line by repeating the first: p0 to p5 become p0, p2, p4,
// p0. Fewer than four points are left as they are, and are not closed either.
void JawLoader::doSmoothLine(std::vector<core::Point3<float>> &points)
{
    if (points.size() < 4)
        return;
    std::vector<core::Point3<float>> even;
    for (size_t i = 0; i < points.size(); i += 2)
        even.push_back(points[i]);
    even.push_back(points.front());
    points.swap(even);
}

// Returns the teeth to grey, full size and visible, without outlines or connectors. Number labels,
// design labels and the visibility of the two jaws are not touched.
void JawLoader::initScene()
{
    restoreMeshColor();
    toggleConnector2(false);
    toggleConnector(false);
    hideOutline2Visible();
    hideOutlineVisible();
}

void JawLoader::showJaw(bool upper, bool lower)
{
    m_root->setChildNodeVisible(0, upper);
    m_root->setChildNodeVisible(1, lower);
}

void JawLoader::showNumberInfo(bool show)
{
    for (const auto &entry : m_numberLabels)
        entry.second->setVisible(show);
}

// Call this after the tooth notation has changed, as the labels keep the text they were given
// before.
void JawLoader::updateNumberInfo()
{
    for (const auto &entry : m_numberLabels) {
        auto text = std::dynamic_pointer_cast<core::TextDrawable>(entry.second->getDrawable(0));
        if (text)
            text->setText(DesignTypeManager::getDesignNumber(quint64(entry.first)));
    }
}

void JawLoader::toggleToothVisible(int id, bool visible)
{
    setJawNodeVisible(m_teethGeodes, id, visible);
}

void JawLoader::toggleToothVisible(bool visible)
{
    for (int id = 1; id <= 32; ++id)
        toggleToothVisible(id, visible);
}

// The outline and the size go together: a tooth shrinks while its outline is shown and grows back
// when it is hidden.
void JawLoader::toggleOutlineVisible(int id, bool visible)
{
    setJawNodeVisible(m_outlineGeodes, id, visible);
    updateSelected(id, visible);
}

void JawLoader::hideOutlineVisible()
{
    for (const auto &entry : m_outlineGeodes) {
        entry.second->setVisible(false);
        // updateSelected() takes non-const references, so the const map key has to be copied into
        // a local.
        int id = entry.first;
        bool selected = false;
        updateSelected(id, selected);
    }
}

// The thin outline replaces the tooth, so exactly one of the two is visible after the call.
void JawLoader::toggleOutline2Visible(int id, bool visible)
{
    setJawNodeVisible(m_outline2Geodes, id, visible);
    setJawNodeVisible(m_teethGeodes, id, !visible);
}

// Shows every tooth again, including those hidden through toggleToothVisible().
void JawLoader::hideOutline2Visible()
{
    for (const auto &entry : m_outline2Geodes) {
        entry.second->setVisible(false);
        setJawNodeVisible(m_teethGeodes, entry.first, true);
    }
}

void JawLoader::toggleConnector(int id, bool visible)
{
    setJawNodeVisible(m_connectorGeodes, id, visible);
}

void JawLoader::toggleConnector(bool visible)
{
    for (int id = 1; id <= 32; ++id)
        toggleConnector(id, visible);
}

void JawLoader::toggleConnector2(int id, bool visible)
{
    setJawNodeVisible(m_connector2Geodes, id, visible);
}

void JawLoader::toggleConnector2(bool visible)
{
    for (int id = 1; id <= 32; ++id)
        toggleConnector2(id, visible);
}

void JawLoader::showDesignSphere(int id, bool show)
{
    // The sphere is child 2 of the design group. The group has children only after setDesignData()
    // has built them, which the presence of a design text tells.
    const auto group = jawEntry(m_designGroups, id);
    if (group && jawEntry(m_designTexts, id))
        group->setChildNodeVisible(2, show);
}

void JawLoader::showDesignSphere(bool show)
{
    for (int id = 1; id <= 32; ++id)
        showDesignSphere(id, show);
}

// The first call for a tooth, made by calDesignCenter() with type 0, builds a line, a text and a
// sphere. Later calls only change the type and the text.
void JawLoader::setDesignData(int id, int designType)
{
    if (auto data = getToothData(id))
        data->designType = designType;
    const auto group = jawEntry(m_designGroups, id);
    if (!group)
        return;
    const QString name = DesignTypeManager::getDesignTypeName(DesignTypeManager::EDesignType(designType));
    if (core::TextDrawable *text = jawEntry(m_designTexts, id)) {
        text->setText(name);
        // Line and text are hidden again after a change, so a caller that wants them visible has
        // to show them afterwards. The sphere keeps its state.
        group->setChildNodeVisible(0, false);
        group->setChildNodeVisible(1, false);
        return;
    }

    const core::Point3<float> c = getToothBoundaryCenter(id);
    // For these teeth the line direction comes from a fixed partner and the line is shorter; the
    // others use the partner from getPairNumber().
    static const std::map<int, int> kShortReference = {{8, 16}, {9, 1},  {24, 32}, {25, 17},
                                                       {7, 15}, {10, 4}, {23, 31}, {26, 18}};
    const auto shortRef = kShortReference.find(id);
    const bool isShort = shortRef != kShortReference.end();
    const int reference = isShort ? shortRef->second : TeethNotation::getPairNumber(id);
    const float length = isShort ? 6.6666667f : 10.0f;
    // Points from the partner's centre to this tooth's, so the line leads outwards, away from the
    // partner. If both centres coincide, d stays zero and is not divided, and the line shrinks to
    // a point.
    core::Point3<float> d = c - getToothBoundaryCenter(reference);
    if (d.norm() > 0)
        d = d / d.norm();
    const core::Point3<float> m = c + d * length;

    auto lineNode = makeJawNode(QString());
    lineNode->addDrawable(std::make_shared<core::LineGeometry>(c, m, core::Color4<float>(0, 0, 1, 1), 1.0f, false), 1);

    auto text = std::make_shared<core::TextDrawable>(core::TextDrawable::TDImage);
    text->setText(name);
    text->setColor({0, 0, 0, 1});
    text->setSize(13);
    core::Point3<float> at = m;
    // Pushes the text of these teeth about 10.67 further out along the line. For tooth 11, with a
    // line of 10, it sits about 20.67 from the centre.
    if (id >= 11 && id <= 22)
        at = at + d * (16 * 0.6666667f);
    text->setPosition(at);
    auto textNode = makeJawNode(QString());
    textNode->addDrawable(text, 1);
    // A plain pointer that owns nothing; the text lives as long as its node stays in the design
    // group.
    m_designTexts[id] = text.get();

    // Finds the boundary vertex closest to the text, where the sphere goes. Squared distances are
    // enough for comparing, and a negative best means that no vertex has been tested yet. Without
    // a boundary the sphere sits at the centre.
    core::Point3<float> nearest = c;
    if (auto mesh = getToothMesh(id)) {
        std::vector<core::Point3<float>> boundary;
        mesh->getBoundaryVertexList(boundary);
        float best = -1.0f;
        for (const auto &p : boundary) {
            const float d2 = (p - at).squaredNorm();
            if (best < 0 || d2 < best) {
                best = d2;
                nearest = p;
            }
        }
    }
    auto sphere = std::make_shared<core::SphereGeometry>(nearest, 1.2f, 1.0f);
    sphere->setColor({1, 1, 1, 1});
    auto sphereNode = makeJawNode(QString());
    sphereNode->addDrawable(sphere, 1);

    // The order fixes the indices used elsewhere: 0 is the line, 1 the text and 2 the sphere.
    for (const auto &child : {lineNode, textNode, sphereNode}) {
        group->addChild(child);
        child->setVisible(false);
    }
}

// Resets the type to 0 and hides line and text. The text keeps its old wording, and the sphere is
// not changed.
void JawLoader::hideDesignData(int id)
{
    if (auto data = getToothData(id))
        data->designType = 0;
    if (const auto group = jawEntry(m_designGroups, id)) {
        group->setChildNodeVisible(0, false);
        group->setChildNodeVisible(1, false);
    }
}

void JawLoader::setToothMeshColor(int id, const core::Color4<float> &color)
{
    if (auto mesh = getToothMesh(id))
        mesh->setColor(color);
}

void JawLoader::setToothMeshColor(int id, int designType)
{
    setToothMeshColor(id, DesignTypeManager::getDesignTypeColor(DesignTypeManager::EDesignType(designType), true));
}

// The same grey that getDesignTypeColor() gives to a type without a colour name.
void JawLoader::restoreMeshColor(int id)
{
    setToothMeshColor(id, core::Color4<float>(160.0f / 255.0f, 160.0f / 255.0f, 160.0f / 255.0f, 1.0f));
}

void JawLoader::restoreMeshColor()
{
    for (int id = 1; id <= 32; ++id)
        restoreMeshColor(id);
}

// Clears only the flag in the tooth data; outline and size are handled by toggleOutlineVisible().
void JawLoader::restoreToothDataSelected(int id)
{
    if (auto data = getToothData(id))
        data->selected = false;
}

void JawLoader::restoreToothDataSelected()
{
    for (int id = 1; id <= 32; ++id)
        restoreToothDataSelected(id);
}

// Resizes the mesh only when the state really changes, judged by the stored scale. This makes
// repeated calls harmless: without the check, hideOutlineVisible() would enlarge unselected teeth
// by 1.25 each time. Comparing floats exactly works because only the literals 1.0f and 0.8f are
// stored.
void JawLoader::updateSelected(int &id, bool &selected)
{
    const auto scale = m_selectionScales.find(id);
    if (scale == m_selectionScales.end())
        return;
    float factor;
    if (selected && scale->second == 1.0f) {
        scale->second = 0.8f;
        factor = 0.8f;
    } else if (!selected && scale->second == 0.8f) {
        scale->second = 1.0f;
        // Undoes the shrinking, as 0.8 times 1.25 is 1.
        factor = 1.25f;
    } else {
        return;
    }
    const auto mesh = getToothMesh(id);
    if (!mesh)
        return;
    mesh->addPara(QStringLiteral("Scale"), factor);
    VertexScale scaler(factor, mesh->getMeshCenter(false));
    // Changes the vertices of the tooth mesh in place. Outline tubes, connectors and stored
    // boundary centres are separate and keep their loaded size.
    core::Mesh::traverseAllVerties(mesh.get(), scaler);
    mesh->dirtyMesh(55);
}

std::shared_ptr<core::Node> JawLoader::getToothGeode(int id) const
{
    return jawEntry(m_teethGeodes, id);
}

std::shared_ptr<core::Mesh> JawLoader::getToothMesh(int id) const
{
    const auto geode = getToothGeode(id);
    const auto drawable = geode ? geode->getDrawable(0) : nullptr;
    return drawable ? drawable->asMesh() : nullptr;
}

// Gives null for an unknown tooth, for a node without the entry, and for an entry of another type,
// so callers have to test the result.
std::shared_ptr<ToothData> JawLoader::getToothData(int id) const
{
    const auto geode = getToothGeode(id);
    if (!geode || !geode->exist(QStringLiteral("ToothData")))
        return nullptr;
    return std::dynamic_pointer_cast<ToothData>(geode->valueData(QStringLiteral("ToothData")));
}

// An unknown id gives the origin, which cannot be told apart from a real centre at that point.
core::Point3<float> JawLoader::getToothBoundaryCenter(int id) const
{
    const auto it = m_boundaryCenters.find(id);
    return it == m_boundaryCenters.end() ? core::Point3<float>(0, 0, 0) : it->second;
}

// The caller does not own the returned node, and the pointer is valid only as long as the node
// exists.
core::Node *JawLoader::getConnectorGeode(int id) const
{
    return jawEntry(m_connectorGeodes, id).get();
}

core::Node *JawLoader::getConnector2Geode(int id) const
{
    return jawEntry(m_connector2Geodes, id).get();
}

core::Node *JawLoader::getDesignNode(int id) const
{
    return jawEntry(m_designGroups, id).get();
}

core::TextDrawable *JawLoader::getDesignText(int id) const
{
    return jawEntry(m_designTexts, id);
}

// 0 means an unknown id, since a loaded tooth has either 1.0 or 0.8.
float JawLoader::getSelectionScale(int id) const
{
    const auto it = m_selectionScales.find(id);
    return it == m_selectionScales.end() ? 0.0f : it->second;
}

} // namespace design
