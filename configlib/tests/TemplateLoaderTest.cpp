/*
 * Builds a template folder on disk once, then runs the singleton TemplateLoader on it and checks
 * paths, library lists, morph matrices, loaded meshes and the notation cache. The config and morph
 * texts below are written beside generated tooth meshes, and the expected values in the tests are
 * taken from them. Failures are checked through both the return value and the captured log text.
 * The loader outlives a single test, so its mesh type and cached notation teeth carry over from
 * one test to the next.
 */
#include "DentalMeshes.h"
#include "DentalTestFolder.h"
#include "dental/TemplateData.h"
#include "dental/TemplateLoader.h"
#include "mesh/CTriMesh.h"
#include "mesh/UMFile.h"
#include "zytest/DeepXml.h"
#include "zytest/MessageCapture.h"
#include <QDir>

using dentaltest::DentalFolder;
using design::TemplateData;
using design::TemplateLoader;

namespace {

// Only ids 7 and -3 of the crown section end up in the library list: a missing, zero or
// non-numeric id drops the entry, and so does a name or prefix that climbs out of the folder. Ids
// "7" and "07" collide on purpose. Implant entries count whatever their tag, so the "item" is
// listed too. The first Notation entry supplies the Standard folder and the prefix N that
// notationFile spells out.
const char kLibraryConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Library>
    <Crown>
        <type id="7" name="Anatomic" prefix="A_" title="Anatomic crowns"/>
        <!-- a comment among the entries -->
        <type name="NoId" prefix="X_"/>
        <type id="0" name="Zero"/>
        <type id="abc" name="NotANumber"/>
        <type id="07" name="Seven" title="Leading zero"/>
        <type id="-3" name="Negative" prefix="N_" title="Negative id"/>
        <type id="8" name="../../../x" prefix="A_" title="Leaves the folder"/>
        <type id="10" name="Anatomic" prefix="../../../../y" title="Prefix leaves the folder"/>
    </Crown>
    <Pontic>
        <type id="7" name="Bridge" prefix="B_" title="Bridge pontics"/>
        <type id="9" name="Coping" prefix="C_" title="Coping pontics"/>
    </Pontic>
    <Implant>
        <entry id="1" name="Fixture" title="Fixture A"/>
        <entry id="0" name="Skipped"/>
        <item id="2" name="Second" title="Fixture B"/>
    </Implant>
    <Notation>
        <type name="Standard" prefix="N"/>
        <type name="Other" prefix="O"/>
    </Notation>
</Library>
)";

// The diagonal 1, 0.5, 2 has three different values, so a mixed-up column or row would show. There
// is no pos element, which must read as a zero translation. The two control points account for the
// list sizes of 2 expected of the margin spline.
const char kCrownMorph[] = R"(<Data>
    <Matrix>
        <Column0 x="1" y="0" z="0"/>
        <Column1 x="0" y="0.5" z="0"/>
        <Column2 x="0" y="0" z="2"/>
    </Matrix>
    <Object type="TSysSpline" name="Margin">
        <ControlPoints>
            <Object type="TSysVertex"><Vector x="1.05" y="0" z="0" name="p"/></Object>
            <Object type="TSysVertex"><Vector x="0" y="0.85" z="0" name="p"/></Object>
        </ControlPoints>
    </Object>
</Data>
)";

QString templateFile(const QString &relative)
{
    // Native separators are needed because the result is compared with paths from the loader as
    // plain text. An empty argument gives the template folder itself with its trailing separator.
    return QDir::toNativeSeparators(DentalFolder::instance().folder().filePath("Resource/template/" + relative));
}

bool saveTooth(const QString &relative, core::Mesh &mesh)
{
    const QString path = templateFile(relative);
    // mkpath also succeeds when the folder already exists, so several teeth can be saved into one
    // folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return core::SaveUM(path.toLocal8Bit().constData(), &mesh, nullptr) == 0;
}

QString notationFile(int n)
{
    // Relative to the template folder, because putTemplateBytes and removeTemplateFile take it in
    // that form as well.
    return QString("Notation/Standard/N%1.um").arg(n);
}

} // namespace

// The template folder: config.xml, the 32 notation teeth, crown and pontic teeth 11.
class TemplateLoaderTest : public ::testing::Test
{
protected:
    // Crown teeth differ by what they have: 11 has mesh and morph template, 12 only a mesh, 13
    // only an empty mesh, and 14 to 18 only an XML file that is unusable in its own way. The tests
    // pick tooth numbers by these roles, so changing a file here changes what they prove.
    static void SetUpTestSuite()
    {
        DentalFolder &folder = DentalFolder::instance();
        ASSERT_TRUE(folder.putTemplateBytes("config.xml", kLibraryConfig));
        for (int n = 1; n <= 32; ++n) {
            // The third radius runs from 0.61 for tooth 1 to 0.92 for tooth 32, so no two notation
            // teeth have the same shape.
            auto tooth = dentaltest::ellipsoidTooth(2, {0.5f, 0.4f, 0.6f + 0.01f * n});
            ASSERT_TRUE(saveTooth(notationFile(n), *tooth));
        }
        auto crown = dentaltest::ellipsoidTooth();
        ASSERT_TRUE(saveTooth("Crown/Anatomic/A_11.um", *crown));
        ASSERT_TRUE(folder.putTemplateBytes("Crown/Anatomic/A_11.xml", kCrownMorph));
        ASSERT_TRUE(saveTooth("Crown/Anatomic/A_12.um", *crown)); // no morph template
        core::Mesh empty;
        ASSERT_TRUE(saveTooth("Crown/Anatomic/A_13.um", empty));
        ASSERT_TRUE(folder.putTemplateBytes("Crown/Anatomic/A_14.xml", "<Data><Matrix>"));
        ASSERT_TRUE(folder.putTemplateBytes("Crown/Anatomic/A_15.xml", zytest::deeplyNestedXml(100000, "Data")));
        ASSERT_TRUE(folder.putTemplateBytes("Crown/Anatomic/A_16.xml", "<Data><matrix/></Data>"));
        // "-1e39" is a finite double but lies beyond the float range of about 3.4e38, so it has to
        // be refused just like a literal "inf".
        for (auto bad : {std::make_pair("Crown/Anatomic/A_17.xml", "inf"), std::make_pair("Crown/Anatomic/A_18.xml", "-1e39")})
            ASSERT_TRUE(folder.putTemplateBytes(bad.first, QByteArray("<Data><Matrix><Column0 x=\"1\" y=\"0\" z=\"0\"/>"
                                                                      "<pos x=\"") + bad.second + "\"/></Matrix></Data>"));
        ASSERT_TRUE(saveTooth("Pontic/Coping/C_11.um", *crown));
        TemplateLoader::getInstance()->setResourcePath(folder.folder().filePath("Resource/"));
    }
};

TEST_F(TemplateLoaderTest, PathsFollowTheLibraryEntries)
{
    TemplateLoader *loader = TemplateLoader::getInstance();
    const QString t = loader->getTemplatePath();
    EXPECT_EQ(t, templateFile(""));
    struct Case
    {
        std::uint64_t id;
        int number;
        bool pontic;
        // Null means that an empty path is expected. An unknown id is different: name and prefix
        // are then empty, which leaves the doubled separator in "Crown//11.xml".
        const char *xml;
    } cases[] = {
        {7, 11, false, "Crown/Anatomic/A_11.xml"},
        {7, 11, true, "Pontic/Bridge/B_11.xml"},
        {0x100000007ull, 3, false, "Crown/Anatomic/A_3.xml"}, // the low 32 bits
        {0xFFFFFFFDull, 28, false, "Crown/Negative/N_28.xml"}, // read as a signed number
        {5, 11, false, "Crown//11.xml"},                         // no such entry
        {8, 11, false, nullptr},                                 // its name leaves the folder
        {10, 11, false, nullptr},                                // its prefix leaves the folder
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(loader->getTemplateConfigFilename(c.id, c.number, c.pontic),
                  c.xml ? QDir::toNativeSeparators(t + c.xml) : QString());
    }
    // Id 7 resolves to the Anatomic entry here, although the library list lets the later "07"
    // entry rename it to Seven.
    EXPECT_EQ(loader->getTemplateFilename(7, 11), templateFile("Crown/Anatomic/A_11.um"));
}

TEST_F(TemplateLoaderTest, LibrariesListUsableEntries)
{
    TemplateLoader *loader = TemplateLoader::getInstance();
    TemplateLoader::LibraryMap map;
    loader->getTemplateLibraryInfo(map, false);
    // The size is checked before the lookups, since operator[] would add a missing key.
    ASSERT_EQ(map.size(), 2u);
    // "07" reads as 7 too and replaces only the attributes it has.
    EXPECT_EQ(map[7].name, "Seven");
    EXPECT_EQ(map[7].prefix, "A_");
    EXPECT_EQ(map[7].title, "Leading zero");
    EXPECT_FALSE(map[7].pontic);
    // The key is -3 sign-extended to 64 bits, not the 32-bit pattern 0xFFFFFFFD used in the path
    // test.
    EXPECT_EQ(map[std::uint64_t(std::int64_t(-3))].name, "Negative");

    loader->getTemplateLibraryInfo(map, true);
    // The map is added to, not cleared: -3 stays from the crowns, 9 is new, and 7 is overwritten
    // by the pontic entry with the same id.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_TRUE(map[7].pontic);
    EXPECT_EQ(map[7].name, "Bridge");
    EXPECT_EQ(map[9].title, "Coping pontics");

    // Starting with three elements shows that this call, unlike the map version, discards the old
    // contents.
    std::vector<TemplateLoader::ImplantLibraryInfo> implants(3);
    loader->getImplantLibraryInfo(implants);
    ASSERT_EQ(implants.size(), 2u);
    EXPECT_EQ(implants[0].name, "Fixture");
    EXPECT_EQ(implants[1].title, "Fixture B");
}

TEST_F(TemplateLoaderTest, ArchMatrixOfTheMorphTemplate)
{
    TemplateLoader *loader = TemplateLoader::getInstance();
    const design::TranslateArchMatrix m = loader->getTemplateTranslateArchMatrix(7, 11, false);
    EXPECT_TRUE(m.found);
    EXPECT_EQ(m.column1[1], 0.5f);
    EXPECT_EQ(m.column2[2], 2.0f);
    for (float p : m.pos)
        EXPECT_EQ(p, 0.0f);

    struct Case
    {
        int number;
        const char *log;
    } cases[] = {
        {12, "TemplateLoader.GetTemplateTranslateArchMatrix: FileName-->OpenFailed"},
        {14, "TemplateLoader.GetTemplateTranslateArchMatrix: DomDocument-->Failed"},
        {15, "TemplateLoader.GetTemplateTranslateArchMatrix: DomDocument-->Failed"},
        {16, "IsCoping=0"}, // Matrix is matched exactly
        {17, "TemplateLoader.GetTemplateTranslateArchMatrix: Matrix-->NotFinite"},
        {18, "TemplateLoader.GetTemplateTranslateArchMatrix: Matrix-->NotFinite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        zytest::MessageCapture log;
        const design::TranslateArchMatrix none = loader->getTemplateTranslateArchMatrix(7, c.number, false);
        EXPECT_FALSE(none.found);
        // Templates 17 and 18 hold a valid Column0 with x = 1 before the bad pos, so a zero here
        // shows that nothing half-read is returned.
        EXPECT_EQ(none.column0[0], 0.0f);
        EXPECT_EQ(none.pos[0], 0.0f);
        EXPECT_TRUE(log.contains(c.log));
    }
}

TEST_F(TemplateLoaderTest, TemplatesReadWithTheirMorphPoints)
{
    TemplateLoader *loader = TemplateLoader::getInstance();
    // The mesh type is state of the shared loader, so a test that depends on it sets it first;
    // this one leaves it at true.
    loader->setTemplateMeshType(false);
    TemplateData data;
    auto drawable = loader->loadTemplate(7, 11, data);
    ASSERT_TRUE(drawable);
    auto mesh = drawable->asMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(data.matrix()(1, 1), 0.5f);
    auto margin = data.getSplineData(design::MARGIN);
    EXPECT_EQ(margin->getSourceList().size(), 2u);
    EXPECT_EQ(margin->getProjCoordList().size(), 2u);
    EXPECT_TRUE(core::MeshAllocator::HasPerFaceAttribute(*mesh, TemplateData::controlSphereAttributeName()));

    // Setup saves no mesh under Pontic/Bridge, so this load must succeed without a B_11.um.
    EXPECT_TRUE(loader->loadPonticTemplate(7, 11)->asMesh());
    // No entry has id 123; the coping mesh C_11.um is found regardless of the id.
    EXPECT_TRUE(loader->loadCopingPonticTemplate(123, 11));
    TemplateData again;
    EXPECT_TRUE(loader->loadTemplateData(7, 11, again));
    EXPECT_EQ(again.getSplineData(design::MARGIN)->getSourceList().size(), 2u);

    // Read as an OpenMesh mesh, the projection acts on nothing.
    loader->setTemplateMeshType(true);
    TemplateData triData;
    auto tri = loader->loadTemplate(7, 11, triData);
    ASSERT_TRUE(tri && tri->isTriMesh());
    EXPECT_TRUE(triData.getSplineData(design::MARGIN)->getProjCoordList().empty());
}

TEST_F(TemplateLoaderTest, MissingOrEmptyTemplatesFailWithALogLine)
{
    TemplateLoader *loader = TemplateLoader::getInstance();
    loader->setTemplateMeshType(false);
    struct Case
    {
        std::uint64_t id;
        int number;
        // Whether a mesh is still returned: a missing morph template is only logged, while a
        // missing or empty mesh file makes the load fail.
        bool mesh;
        const char *log;
    } cases[] = {
        {7, 12, true, "design::TemplateLoader::loadTemplate, xml miss: "},
        {7, 17, false, "design::TemplateLoader::loadTemplate, um miss: "},
        {5, 11, false, "design::TemplateLoader::loadTemplate, um miss: "},
        {7, 13, false, "um unreadable or empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        zytest::MessageCapture log;
        TemplateData data;
        EXPECT_EQ(loader->loadTemplate(c.id, c.number, data) != nullptr, c.mesh);
        EXPECT_TRUE(log.contains(c.log));
    }
    zytest::MessageCapture log;
    TemplateData data;
    // Here the morph template is all that is asked for, so its absence is a failure and not just a
    // log line.
    EXPECT_FALSE(loader->loadTemplateData(7, 12, data));
    EXPECT_TRUE(log.contains("design::TemplateLoader::loadTemplateData, xml miss: "));
    EXPECT_FALSE(loader->loadCopingPonticTemplate(0, 12));
}

// One sequence: the notation cache lives as long as the program.
TEST_F(TemplateLoaderTest, NotationCacheMissingToothAndColours)
{
    TemplateLoader *loader = TemplateLoader::getInstance();
    DentalFolder &folder = DentalFolder::instance();

    // The first load of a tooth returns the cached mesh itself and later loads return copies. The
    // checks below change the cache through this pointer, so no earlier test may load tooth 3.
    auto first = loader->loadNotation(3);
    ASSERT_TRUE(first);
    auto second = loader->loadNotation(3);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    first->setColor({1, 0, 0, 1});
    auto third = loader->loadNotation(3);
    // The copy has the default grey, 160/255, even though the cached mesh has just been turned
    // red.
    EXPECT_NEAR(third->getColor()[0], 160.0f / 255.0f, 1e-6f);
    EXPECT_EQ(first->getColor()[0], 1.0f); // the cached mesh keeps its colour

    // A missing tooth fails the jaw, in-process; once it is back the jaw loads.
    const QByteArray tooth20 = configtest::readFile(templateFile(notationFile(20)));
    // The jaw load stops at this gap, which leaves the later teeth uncached; the saved bytes put
    // the file back afterwards.
    ASSERT_TRUE(folder.removeTemplateFile(notationFile(20)));
    {
        zytest::MessageCapture log;
        EXPECT_FALSE(loader->loadAllNotation());
        EXPECT_TRUE(log.contains("Kelm Error! \n\n error code = Notation."));
        EXPECT_TRUE(log.contains("addJaw error."));
        EXPECT_TRUE(log.contains(notationFile(20).split('/').last()));
    }
    // Tooth 25 was not reached: its first load gives the cached mesh itself.
    auto cached25 = loader->loadNotation(25);
    ASSERT_TRUE(cached25);
    // This pointer is the cache entry, so the parameter affects every later copy of tooth 25.
    cached25->addPara("Scale", 0.8f);
    ASSERT_TRUE(folder.putTemplateBytes(notationFile(20), tooth20));
    EXPECT_TRUE(loader->loadAllNotation());
    EXPECT_FALSE(loader->loadNotation(40));

    // "Scale" 0.8 on the cached mesh: copies are enlarged 1.25 times about their centre.
    auto enlarged = loader->loadNotation(25);
    // The factor is 1 / 0.8 = 1.25, so a vertex 0.4 from the centre lands 0.5 from it. The cached
    // vertices stay as they were and serve as the reference.
    const core::Point3<float> centre = cached25->getMeshCenter(true);
    for (size_t i = 0; i < cached25->vert.size(); ++i)
        EXPECT_LT((enlarged->vert[i].P() - ((cached25->vert[i].P() - centre) * 1.25f + centre)).norm(), 1e-5f);
    auto unscaled = loader->loadNotation(24);
    auto cached24Copy = loader->loadNotation(24);
    EXPECT_EQ(unscaled->vert[0].P(), cached24Copy->vert[0].P());

    TemplateLoader::ColorMap colours;
    loader->backupNotationMeshInfo(colours);
    EXPECT_EQ(colours.size(), 32u);

    // Colours: tooth 3 recorded by the drawable base, the others only through core::Mesh's setter.
    loader->initNotationMesh();
    // The qualified call picks the base class setter, which records "_DirectColor_"; the backup
    // prefers that record to the mesh's own colour.
    first->core::Drawable::setColor({0.25f, 0.5f, 0.75f, 1.0f});
    loader->backupNotationMeshInfo(colours);
    EXPECT_EQ(colours[3][2], 0.75f);
    EXPECT_NEAR(colours[4][0], 160.0f / 255.0f, 1e-6f); // no "_DirectColor_": its own colour
    EXPECT_EQ(colours[4][3], 1.0f);

    // A map naming only tooth 3 is enough, and the new colour shows through first because it is
    // the cached mesh.
    loader->restoreNotationMeshInfo({{3, {1, 1, 0, 1}}});
    EXPECT_EQ(first->getColor()[1], 1.0f);
    EXPECT_EQ(first->getColor()[2], 0.0f);
}
