/*
 * Saves and loads TemplateData through the shared TemplateParser and compares the result with
 * golden files and literal values. Saving writes the projected points, while loading fills the
 * source lists, so a round trip starts in one list and ends in the other. A load takes two calls
 * in order, setFileName and then load, because load itself is given no path. The last,
 * parameterized suite feeds in small XML texts to see when the placement in the file replaces the
 * matrix already held. Files are written below a temporary folder that belongs to each test.
 */
#include "DentalTestFolder.h"
#include "dental/TemplateData.h"
#include "dental/TemplateParser.h"
#include "zytest/DeepXml.h"
#include "zytest/MessageCapture.h"
#include <QTemporaryDir>
#include <cmath>
#include <limits>

using design::MorphPointType;
using design::TemplateData;
using design::TemplateParser;
using MP = core::Point3<float>;

namespace {

QByteArray morphGolden(const QString &name)
{
    return configtest::readFile(configtest::sourceDir() + "/configlib/tests/golden/dental/" + name);
}

bool writeMorphBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too. The file closes when it goes out of scope, so the
    // bytes are on disk before the parser opens the path.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Projected points of two types, with values that take each of %g's forms.
TemplateData morphFixture()
{
    TemplateData data;
    // With %g's six digits 1234567 becomes 1.23457e+06, one third becomes 0.333333 and -7.5e-5
    // becomes -7.5e-05, while 0.0001 and 100000 stay in plain notation.
    data.getSplineData(design::MARGIN)->getProjCoordList() = {
        {1.0f, 0.5f, -2.25f}, {1234567.0f, 0.0001f, 1.0f / 3.0f}, {0.0f, -7.5e-5f, 100000.0f}};
    data.getSplineData(design::CUTTING_EDGE)->getProjCoordList() = {{-1.5e-7f, 12.5f, 3.0f}};
    // Source points are not what the writer saves.
    data.getSplineData(design::GROVERS)->getSourceList() = {{9.0f, 9.0f, 9.0f}};
    return data;
}

bool loadMorphFile(const QString &path, TemplateData &data)
{
    // If setFileName fails, load is not called and data stays as it was.
    TemplateParser *parser = TemplateParser::Instance();
    return parser->setFileName(path) && parser->load(data);
}

} // namespace

TEST(MorphTemplateTest, WritesTheGoldenFileAndReadsProjectedPointsBackAsSources)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tooth.xml");
    TemplateData data = morphFixture();
    ASSERT_TRUE(TemplateParser::Instance()->save(path, data));
    EXPECT_EQ(configtest::readFile(path), morphGolden("MorphTemplate.xml"));

    TemplateData back;
    back.matrix()(0, 3) = 7.0f; // no Matrix in a saved file: the matrix stays
    ASSERT_TRUE(loadMorphFile(path, back));
    EXPECT_EQ(back.matrix()(0, 3), 7.0f);
    for (int t = design::kFirstMorphType; t <= design::kLastMorphType; ++t) {
        SCOPED_TRACE(t);
        // GROVERS has only source points in the fixture, so its written list is empty and the list
        // read back has to be empty as well.
        const auto written = data.getSplineData(MorphPointType(t))->getProjCoordList();
        const auto read = back.getSplineData(MorphPointType(t))->getSourceList();
        // Stops here on a mismatch, because the loop below uses the indices of read to subscript
        // written.
        ASSERT_EQ(read.size(), written.size());
        // The tolerance is relative because the text keeps only six digits: 1234567 comes back as
        // 1234570, off by 3 where about 12 is allowed. A written 0 has no tolerance and must
        // return exactly.
        for (size_t i = 0; i < read.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(read[i][k], written[i][k], std::fabs(written[i][k]) * 1e-5f);
    }
}

TEST(MorphTemplateTest, EmptyTemplateWritesNineEmptySections)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.xml");
    TemplateData data;
    ASSERT_TRUE(TemplateParser::Instance()->save(path, data));
    EXPECT_EQ(configtest::readFile(path), morphGolden("MorphTemplateEmpty.xml"));
}

TEST(MorphTemplateTest, UnwritablePathFails)
{
    QTemporaryDir dir;
    TemplateData data = morphFixture();
    // The parent folders do not exist, and save has to report that instead of creating them.
    EXPECT_FALSE(TemplateParser::Instance()->save(dir.filePath("no/such/folder/t.xml"), data));
}

TEST(MorphTemplateTest, ReaderMatchesNamesAndDropsBadPoints)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("read.xml");
    ASSERT_TRUE(writeMorphBytes(path, morphGolden("MorphTemplateRead.xml")));
    TemplateData data;
    data.getSplineData(design::MARGIN)->getProjCoordList() = {{5, 5, 5}}; // projections stay
    data.getSplineData(design::VESTIBULAR)->getSourceList() = {{1, 1, 1}}; // emptied, no section
    // Bad points do not fail the load: it returns true and those points are left out.
    ASSERT_TRUE(loadMorphFile(path, data));

    // Rows from Column0..2 and pos; the fourth row as it was.
    const float expected[4][4] = {{1, 4, 7, 10}, {2, 5, 8, 11}, {3, 6, 9, 0}, {0, 0, 0, 1}};
    // Each element fills a matrix column: Column0 gives 1, 2, 3 down the first one and pos gives
    // 10, 11, 0 down the last.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(data.matrix()(r, c), expected[r][c]) << r << "," << c;

    struct Case
    {
        MorphPointType type;
        std::vector<MP> points;
    } cases[] = {
        // OBJECT / MARGIN is found; the empty z, NaN and inf are dropped, "abc" reads as 0;
        // any sibling element of the control points counts.
        {design::MARGIN, {{1, 2, 3}, {4, 5, 0}, {6, 7, 8}}},
        {design::BUCCAL_CUSP, {}}, // its name attribute is spelled NAME
        {design::LINGUAL_CUSP, {{-1, -2, -3}}},
        {design::VESTIBULAR, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        const auto spline = data.getSplineData(c.type);
        EXPECT_EQ(spline->getSourceList(), c.points);
    }
    EXPECT_EQ(data.getSplineData(design::MARGIN)->getProjCoordList(), std::vector<MP>({{5, 5, 5}}));
}

// A failed load still empties the source lists, so the point set beforehand must be gone and a
// caller cannot go on with old points.
TEST(MorphTemplateTest, MissingMalformedOrDeepFileFails)
{
    QTemporaryDir dir;
    const QString malformed = dir.filePath("bad.xml"), deep = dir.filePath("deep.xml");
    ASSERT_TRUE(writeMorphBytes(malformed, "<Data><Object name=\"Margin\">"));
    ASSERT_TRUE(writeMorphBytes(deep, zytest::deeplyNestedXml(100000, "Data", "Object")));
    for (const QString &path : {dir.filePath("missing.xml"), malformed, deep}) {
        SCOPED_TRACE(path.toStdString());
        TemplateData data;
        data.getSplineData(design::MARGIN)->getSourceList() = {{1, 1, 1}};
        // Created anew for each path, so a message logged for one file cannot satisfy the check
        // for the next.
        zytest::MessageCapture log;
        // The result is left unchecked, unlike in loadMorphFile, so that load runs for the missing
        // file too.
        TemplateParser::Instance()->setFileName(path);
        EXPECT_FALSE(TemplateParser::Instance()->load(data));
        EXPECT_TRUE(data.getSplineData(design::MARGIN)->getSourceList().empty());
        EXPECT_TRUE(log.contains("XMLBase::readFile"));
    }
}

namespace {

struct MorphMatrixCase
{
    const char *name;
    // Pasted unescaped into an XML attribute, so it must not hold quotes or markup.
    const char *pos;  // the x of the pos column as written
    bool applied;     // the placement replaces the matrix
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const MorphMatrixCase &c, std::ostream *os)
{
    *os << c.name;
}

class MorphTemplateMatrix : public ::testing::TestWithParam<MorphMatrixCase>
{
};

TEST_P(MorphTemplateMatrix, OnlyAFinitePlacementIsTaken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("placed.xml");
    ASSERT_TRUE(writeMorphBytes(path, QByteArray("<Data><Matrix><Column0 x=\"1\" y=\"0\" z=\"0\"/>"
                                                 "<Column1 x=\"0\" y=\"1\" z=\"0\"/><Column2 x=\"0\" y=\"0\" z=\"1\"/>"
                                                 "<pos x=\"") +
                                          GetParam().pos + "\" y=\"2\" z=\"3\"/></Matrix></Data>"));
    TemplateData data;
    // This cell takes pos y, which is a finite 2 in each case. Finding 7 afterwards shows that a
    // bad x rejects the whole placement and not just its own cell.
    data.matrix()(1, 3) = 7.0f;
    ASSERT_TRUE(loadMorphFile(path, data));
    EXPECT_EQ(data.matrix()(1, 3), GetParam().applied ? 2.0f : 7.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(data.matrix()(r, c))) << r << "," << c;
}

// -1e39 is a valid double but lies beyond the float range of about 3.4e38, so it has to be refused
// like a written infinity.
INSTANTIATE_TEST_SUITE_P(Table, MorphTemplateMatrix,
                         ::testing::Values(MorphMatrixCase{"Finite", "5", true}, MorphMatrixCase{"Inf", "inf", false},
                                           MorphMatrixCase{"BeyondFloat", "-1e39", false},
                                           MorphMatrixCase{"NaN", "nan", false}),
                         [](const ::testing::TestParamInfo<MorphMatrixCase> &info) {
                             // The name becomes part of the test name, so it must be unique and
                             // made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

} // namespace
