/*
 * Moves morph control points between a template's XML file and the splines of a TemplateData. For
 * reading, setFileName binds a file, then load(data) empties the morph lists, parses the file into
 * m_root, copies the matrix and lets doReadData fill one spline per section. Saving does not use
 * that document: it builds the whole text in memory from the projected points and writes it to a
 * given path. Both directions go through kMorphSections, so a section name changed there changes
 * for reader and writer alike. The parser from Instance() holds one document at a time, which the
 * next load replaces.
 */
#include "dental/TemplateParser.h"
#include "dental/TemplateData.h"
#include <QFile>
#include <QTextCodec>
#include <QXmlStreamWriter>
#include <cmath>
#include <cstdio>

namespace design {

namespace {

// Ties a section's name attribute to its spline type. The names are looked up in existing files,
// so their spelling, "Groves" included, must stay as it is.
struct MorphSection
{
    const char *name;
    MorphPointType type;
};

// In the order the writer emits them.
const MorphSection kMorphSections[] = {
    {"Margin", MARGIN},
    {"MorphPoints Buccal Cusp", BUCCAL_CUSP},
    {"MorphPoints Lingual Cusp", LINGUAL_CUSP},
    {"MorphPoints Groves", GROVERS},
    {"MorphPoints Facial Occlusal", FACIAL_OCCLUSAL},
    {"MorphPoints Lingual Occlusal", LINGUAL_OCCLUSAL},
    {"MorphPoints Cutting Edge", CUTTING_EDGE},
    {"MorphPoints Upper Jaw Occlusal", UPPER_OCCLUSAL},
    {"MorphPoints Vestibular", VESTIBULAR},
};

QString morphNumberText(float value)
{
    // "%g" keeps six significant digits, so 12.3456789 is saved as 12.3457 and a saved point may
    // differ slightly from the one in memory.
    return QString::asprintf("%g", double(value));
}

// x, y, z of an element; a missing or non-numeric attribute reads as 0.
core::Point3<float> morphXyzOf(const QDomElement &element)
{
    return {element.attribute("x").toFloat(), element.attribute("y").toFloat(),
            element.attribute("z").toFloat()};
}

void emptyReadLists(SplineData &spline)
{
    spline.getSourceList().clear();
    spline.getInterpolationList().clear();
    spline.getVertexIndexList().clear();
    spline.getVertexCoordList().clear();
    spline.clearDrawable();
}

} // namespace

TemplateParser::TemplateParser() = default;
TemplateParser::TemplateParser(const TemplateParser &other) = default;
TemplateParser &TemplateParser::operator=(const TemplateParser &other) = default;
TemplateParser::~TemplateParser() = default;

TemplateParser *TemplateParser::Instance()
{
    static TemplateParser parser;
    return &parser;
}

bool TemplateParser::load()
{
    // Dropping the old document first keeps a failed read from passing off the previous template's
    // root as the new one.
    m_document.clear();
    m_root.clear();
    readFile();
    return !m_root.isNull();
}

bool TemplateParser::save()
{
    saveFile();
    return true;
}

bool TemplateParser::load(TemplateData &data)
{
    // The lists are emptied before the file is read, so after a failed read or for a section the
    // file lacks, no points of the previous template remain. Splines outside the morph range are
    // left alone.
    for (auto &entry : data.splineMap())
        if (entry.second && entry.first >= kFirstMorphType && entry.first <= kLastMorphType)
            emptyReadLists(*entry.second);
    if (!load())
        return false;

    // The matrix is optional: without the element, data.matrix() keeps the values it had.
    QDomElement matrix;
    if (getChildElement(m_root, QStringLiteral("Matrix"), matrix)) {
        core::Point3<float> columns[4];
        const char *names[4] = {"Column0", "Column1", "Column2", "pos"};
        std::printf("TemplateParser::load\n");
        for (int c = 0; c < 4; ++c) {
            columns[c] = morphXyzOf(matrix.firstChildElement(names[c]));
            std::printf("%g,%g,%g\n", double(columns[c][0]), double(columns[c][1]),
                        double(columns[c][2]));
        }
        // All twelve values are tested before the first is stored, so the matrix is replaced as a
        // whole or not at all.
        bool finite = true;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                finite = finite && std::isfinite(columns[c][r]);
        // A placement with inf or NaN would carry them into every point it moves.
        if (!finite)
            qDebug("%s, matrix not finite", "design::TemplateParser::load");
        // Each element read becomes a column: the x of "pos" is columns[3][0] and lands in row 0,
        // column 3. The loop writes rows 0 to 2 only.
        for (int r = 0; r < 3 && finite; ++r)
            for (int c = 0; c < 4; ++c)
                data.matrix()(r, c) = columns[c][r];
    }

    for (const MorphSection &section : kMorphSections) {
        QDomElement element;
        if (getChildElement(m_root, QStringLiteral("Object"), QStringLiteral("name"),
                            QString::fromLatin1(section.name), element))
            doReadData(element, data.getSplineData(section.type).get());
    }
    return true;
}

void TemplateParser::doReadData(const QDomElement &section, SplineData *spline)
{
    if (!spline)
        return;
    // Emptying here makes a call replace the spline's points and not add to them.
    emptyReadLists(*spline);
    const QDomElement points = section.firstChildElement(QStringLiteral("ControlPoints"));
    if (points.isNull())
        return;
    // Only the first step asks for an Object; after it, siblings of any tag are visited, and those
    // without a Vector child are passed over.
    for (QDomElement point = points.firstChildElement(QStringLiteral("Object")); !point.isNull();
         point = point.nextSiblingElement()) {
        const QDomElement vector = point.firstChildElement(QStringLiteral("Vector"));
        if (vector.isNull())
            continue;
        // A point with a missing coordinate is dropped, because morphXyzOf would read the gap as
        // 0: x=1, y=2 without z would become the point 1, 2, 0.
        bool complete = true;
        for (const char *axis : {"x", "y", "z"})
            complete = complete && !vector.attribute(axis).isEmpty();
        if (!complete)
            continue;
        const core::Point3<float> p = morphXyzOf(vector);
        if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
            spline->addSourcePoint(p);
    }
    qDebug("   %s=%d", section.attribute(QStringLiteral("name")).toLocal8Bit().constData(),
           int(spline->getSourceList().size()));
}

bool TemplateParser::save(const QString &path, TemplateData &data)
{
    // The text is complete in memory before the target is opened, since opening truncates the old
    // file.
    QByteArray bytes;
    QXmlStreamWriter out(&bytes);
    out.setCodec(QTextCodec::codecForLocale());
    out.setAutoFormatting(true);
    out.setAutoFormattingIndent(4);
    out.writeStartElement(QStringLiteral("Data"));
    // A section is written even when its type has no points, so a saved file holds all nine.
    for (const MorphSection &section : kMorphSections) {
        out.writeStartElement(QStringLiteral("Object"));
        out.writeAttribute(QStringLiteral("type"), QStringLiteral("TSysSpline"));
        out.writeAttribute(QStringLiteral("name"), QString::fromLatin1(section.name));
        doSaveData(out, data.getSplineData(section.type).get());
        out.writeEndElement();
    }
    out.writeEndElement();
    // Without a declaration the stream writer starts with a line break and ends without one.
    if (bytes.startsWith('\n'))
        bytes.remove(0, 1);
    bytes.append('\n');

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.close();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
    }
    const bool written = file.write(bytes) == bytes.size();
    // Closing comes before the error test because buffered bytes may reach the disk only then, and
    // a full disk would show up there.
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

// Writes the projected points, whereas doReadData fills the source points. A null spline still
// gives an empty ControlPoints element.
void TemplateParser::doSaveData(QXmlStreamWriter &out, SplineData *spline)
{
    out.writeStartElement(QStringLiteral("ControlPoints"));
    if (spline) {
        for (const core::Point3<float> &p : spline->getProjCoordList()) {
            out.writeStartElement(QStringLiteral("Object"));
            out.writeAttribute(QStringLiteral("type"), QStringLiteral("TSysVertex"));
            // Attributes written after writeEmptyElement belong to Vector, so the type of the
            // surrounding Object has to be written before it.
            out.writeEmptyElement(QStringLiteral("Vector"));
            out.writeAttribute(QStringLiteral("x"), morphNumberText(p[0]));
            out.writeAttribute(QStringLiteral("y"), morphNumberText(p[1]));
            out.writeAttribute(QStringLiteral("z"), morphNumberText(p[2]));
            out.writeAttribute(QStringLiteral("name"), QStringLiteral("p"));
            out.writeEndElement();
        }
    }
    out.writeEndElement();
}

} // namespace design
