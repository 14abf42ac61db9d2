/*
 * Holds the morph points of a tooth template by type and shows them as coloured spheres in a scene
 * graph. Each source point becomes a sphere named after its type and its position in the source
 * list, and that name is the way back when a sphere is moved or removed. Edits through a name
 * change the source list only, not the sphere already drawn. Copies of a TemplateData share their
 * point lists, so an edit made through one is seen by the others.
 */
#include "dental/TemplateData.h"
#include "geometry/SphereGeometry.h"
#include "scene/Node.h"
#include <QStringList>
#include <cstdio>
#include <cstring>

namespace design {

namespace {

// Ordered like MorphPointType, whose values start at 1; a new type needs its name at the matching
// position.
const char *const kMorphTypeNames[] = {"MARGIN",          "BUCCAL_CUSP",      "LINGUAL_CUSP",
                                       "GROVERS",         "FACIAL_OCCLUSAL",  "LINGUAL_OCCLUSAL",
                                       "CUTTING_EDGE",    "UPPER_OCCLUSAL",   "VESTIBULAR",
                                       "MARGIN_CUTLINE"};

// The type and source index a sphere name "<type>_<index>" stands for.
bool parseSphereName(const QString &name, int &type, int &index)
{
    const QStringList parts = name.split(QLatin1Char('_'));
    if (parts.size() != 2)
        return false;
    // Text that is not a number converts to 0. No point list exists for type 0, so a name like
    // "x_2" parses here but is turned down by spherePointOf().
    type = parts[0].toInt();
    index = parts[1].toInt();
    return true;
}

// The source list of a named sphere and the index inside it, when both exist.
core::Point3<float> *spherePointOf(TemplateData &data, int type, int index)
{
    const auto spline = data.getSplineData(MorphPointType(type));
    // The sign of index is tested before the cast to size_t, where a negative value would become a
    // huge one. The returned pointer leads into the vector, so it is valid only until that list
    // grows, shrinks or is replaced.
    if (!spline || index < 0 || size_t(index) >= spline->getSourceList().size())
        return nullptr;
    return &spline->getSourceList()[size_t(index)];
}

// A sphere carrying its type and centre, so that a picked one leads back to its point.
std::shared_ptr<core::SphereGeometry> newControlSphere(const core::Point3<float> &center,
                                                       MorphPointType type, float radius)
{
    auto sphere = std::make_shared<core::SphereGeometry>(center, radius, 1.0f);
    sphere->setColor(TemplateData::GetControlSphereColor(type));
    // Stored as a char, so code reading this parameter back has to ask for DrawableUserData<char>,
    // not for the enum or int.
    sphere->addPara(QStringLiteral("U_MORPHTYPE"),
                    std::make_shared<ModelLib::DrawableUserData<char>>(char(type)));
    // Despite its key, this holds the centre as a point and not a number. It is the position at
    // creation and does not follow later changes to the source list.
    sphere->addPara(QStringLiteral("U_INDEX"),
                    std::make_shared<ModelLib::DrawableUserData<core::Point3<float>>>(center));
    return sphere;
}

} // namespace

QString TemplateDataTypeName(int type)
{
    // Guards the table access below. Type 4 reads entry 3 and gives "SplineData_GROVERS"; 0 and 11
    // give an empty string.
    if (type < MARGIN || type > MARGIN_CUTLINE)
        return QString();
    return QStringLiteral("SplineData_") + QLatin1String(kMorphTypeNames[type - 1]);
}

QString mysql_to_utf(const std::string &text)
{
    return QString::fromUtf8(text.c_str(), int(std::strlen(text.c_str())));
}

// ---- SplineData ----

SplineData::SplineData(int type) : m_geode(std::make_shared<core::Node>())
{
    // CreateControlSphere() looks for its per-type node by this same string, so both take it from
    // TemplateDataTypeName().
    m_geode->setName(TemplateDataTypeName(type));
}

// The drawable is recorded in the list and attached to the node; clearDrawable() empties both
// together.
void SplineData::addDrawable(const std::shared_ptr<core::Drawable> &drawable)
{
    m_drawables.push_back(drawable);
    m_geode->addDrawable(drawable, 1);
}

void SplineData::clear()
{
    m_source.clear();
    m_interpolation.clear();
    m_vertexIndex.clear();
    m_vertexCoord.clear();
    m_drawables.clear();
}

void SplineData::clearDrawable()
{
    m_drawables.clear();
    m_geode->clearDrawable();
}

// ---- TemplateData ----

TemplateData::TemplateData()
{
    // Creates the lists up front for types 1 to 9. MARGIN_CUTLINE has a name but no list, so
    // getSplineData() returns null for it and callers have to test the result.
    for (int t = kFirstMorphType; t <= kLastMorphType; ++t)
        m_splines[MorphPointType(t)] = std::make_shared<SplineData>(t);
}

std::shared_ptr<SplineData> TemplateData::getSplineData(MorphPointType type) const
{
    const auto it = m_splines.find(type);
    return it == m_splines.end() ? nullptr : it->second;
}

core::Color4<float> TemplateData::GetControlSphereColor(int type)
{
    switch (type) {
    case BUCCAL_CUSP:
        return {1.0f, 1.0f, 0.5f, 1.0f};
    case LINGUAL_CUSP:
        return {0.0f, 1.0f, 0.0f, 1.0f};
    case GROVERS:
        return {1.0f, 0.5f, 1.0f, 1.0f};
    case FACIAL_OCCLUSAL:
    case UPPER_OCCLUSAL:
        return {0.5f, 1.0f, 0.5f, 1.0f};
    case LINGUAL_OCCLUSAL:
        return {0.0f, 1.0f, 1.0f, 1.0f};
    case CUTTING_EDGE:
        return {1.0f, 1.0f, 0.0f, 1.0f};
    // Blue serves MARGIN, VESTIBULAR, MARGIN_CUTLINE and any value outside the enum.
    default:
        return {0.0f, 0.0f, 1.0f, 1.0f};
    }
}

void TemplateData::CreateControlSphere(TemplateData &data, core::Mesh *mesh,
                                       const std::shared_ptr<core::Node> &node)
{
    // MARGIN has the lowest value but is left out of the loop, because its spheres use half the
    // radius of the others.
    for (int t = BUCCAL_CUSP; t <= VESTIBULAR; ++t)
        CreateControlSphere(data, mesh, node, MorphPointType(t), 0.2f);
    CreateControlSphere(data, mesh, node, MARGIN, 0.1f);
}

void TemplateData::CreateControlSphere(TemplateData &data, core::Mesh *mesh,
                                       const std::shared_ptr<core::Node> &node, MorphPointType type,
                                       float radius)
{
    if (!node)
        return;
    const QString name = TemplateDataTypeName(type);
    // Spheres of one type are grouped under one child node. It is searched for first and named
    // when created, so that a later call can find it again instead of adding a second group.
    std::shared_ptr<core::Node> typeNode = node->findNode(name);
    if (!typeNode) {
        typeNode = std::make_shared<core::Node>();
        typeNode->setName(name);
        node->addChild(typeNode);
    }
    // Also shows a group that already existed and had been hidden. This happens before the list is
    // looked up, so the node is present and visible even for a type without points.
    typeNode->setVisible(true);
    const auto spline = data.getSplineData(type);
    if (!spline)
        return;
    const auto &points = spline->getSourceList();
    for (size_t i = 0; i < points.size(); ++i)
        CreateControlSphere(mesh, typeNode, points[i],
                            QString::asprintf("%d_%d", int(type), int(i)), type, radius);
}

void TemplateData::CreateControlSphere(core::Mesh *, const std::shared_ptr<core::Node> &node,
                                       const core::Point3<float> &center, const QString &name,
                                       MorphPointType type, float radius)
{
    if (!node)
        return;
    const auto sphere = newControlSphere(center, type, radius);
    sphere->setName(name);
    node->addDrawable(sphere, 1);
}

// The sphere made here gets no name from this overload, so it cannot be traced to a source point
// by earseSpherePos() or updateControlSpherePos(). It still carries its type and centre as
// parameters.
void TemplateData::CreateControlSphere(core::Mesh *, const std::shared_ptr<core::Node> &node,
                                       const core::Point3<float> &center, MorphPointType type,
                                       float radius)
{
    if (node)
        node->addDrawable(newControlSphere(center, type, radius), 1);
}

void TemplateData::earseSpherePos(TemplateData &data, const QString &name)
{
    int type = 0, index = 0;
    // Both checks must pass before the list is fetched again below, where the spline is used
    // without a null test and the index without a range test.
    if (!parseSphereName(name, type, index) || !spherePointOf(data, type, index))
        return;
    auto &points = data.getSplineData(MorphPointType(type))->getSourceList();
    // Later points move down by one. After "2_1" is erased, the point formerly reached as "2_2"
    // answers to "2_1", so existing spheres need new names before the next edit by name.
    points.erase(points.begin() + index);
}

void TemplateData::updateControlSpherePos(TemplateData &data, const QString &name,
                                          const core::Point3<float> &position)
{
    int type = 0, index = 0;
    if (!parseSphereName(name, type, index))
        return;
    // The name is split again for the trace output; parseSphereName() has already established that
    // there are exactly two parts. The line is printed even if no such point exists.
    const QStringList parts = name.split(QLatin1Char('_'));
    std::printf("updateControlSpherePos\t%s\t%s\n", parts[0].toLocal8Bit().constData(),
                parts[1].toLocal8Bit().constData());
    // A name that leads to no stored point changes nothing.
    if (core::Point3<float> *point = spherePointOf(data, type, index))
        *point = position;
}

void TemplateData::UpdateSourceCoord(TemplateData &data)
{
    for (int t = kFirstMorphType; t <= kLastMorphType; ++t)
        UpdateSourceCoord(data, MorphPointType(t));
}

void TemplateData::UpdateSourceCoord(TemplateData &data, MorphPointType type)
{
    // Replaces the whole list, including its length: an empty projection list empties the source.
    // The projection therefore has to be filled first, and sphere names made from the old list may
    // no longer match.
    if (const auto spline = data.getSplineData(type))
        spline->getSourceList() = spline->getProjCoordList();
}

} // namespace design
