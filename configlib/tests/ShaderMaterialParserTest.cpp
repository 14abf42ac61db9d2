/*
 * Tests how the template folder is derived from the resource folder, and how a process-wide reader
 * fills a material from an XML file in that folder. The resource path set on the loader decides
 * which file the reader opens, so it is set first. The second test is one long sequence on the
 * single reader: later steps rely on the document that earlier ones left in memory.
 */
#include "ConfigTestUtil.h"
#include "zytest/TempProgramFolder.h"
#include "appconfig/ShaderMaterialParser.h"
#include "dental/TemplateLoader.h"
#include "scene/MaterialData.h"
#include "zytest/DeepXml.h"

using design::ShaderMaterialParser;
using design::TemplateLoader;

namespace {

// The Gold entry under Other comes first but is no Material, so it must not answer for the name.
// AmbientColor leaves out z and one vector is written in lower case, to pin the default of 0 and a
// lookup of vectors that ignores letter case.
const char *kMaterials = R"(<?xml version="1.0"?>
<Root>
  <Materials>
    <Other><Item name="Name" value="Gold"/></Other>
    <Material>
      <Item name="Name" value="Gold"/>
      <Property name="Shader" Shader="phong"/>
      <Property name="TextureFile" TextureFile="gold.png"/>
      <Property name="Shininess" Shininess="64"/>
      <Vector name="AmbientColor" x="0.1" y="0.2"/>
      <vector name="diffusecolor" x="0.5" y="0.6" z="0.7"/>
      <Vector name="SpecularColor" x="1" y="1" z="1"/>
    </Material>
    <Material>
      <Item name="Name" value="Plain"/>
    </Material>
  </Materials>
</Root>)";

TEST(TemplateLoader, FolderFollowsTheResourceFolder)
{
    TemplateLoader *loader = TemplateLoader::getInstance();
    EXPECT_EQ(loader, TemplateLoader::getInstance());
    loader->setResourcePath("/opt/suite/Resource/");
    EXPECT_EQ(loader->getTemplatePath(), QString("/opt/suite/Resource/template/"));
    // A missing final slash is added, so both spellings give the same folder.
    loader->setResourcePath("/opt/suite/Resource");
    EXPECT_EQ(loader->getTemplatePath(), QString("/opt/suite/Resource/template/"));
}

// The reader is process-wide and reads its file once: one test covers its life.
TEST(ShaderMaterialParser, FillsMaterialsByExactName)
{
    zytest::TempProgramFolder folder;
    ASSERT_TRUE(folder.writeFile("Resource/template/ShaderMaterials.xml", kMaterials));
    TemplateLoader::getInstance()->setResourcePath(folder.filePath("Resource/"));
    ShaderMaterialParser &parser = ShaderMaterialParser::Instance();
    EXPECT_EQ(&parser, &ShaderMaterialParser::Instance());
    EXPECT_EQ(parser.getFileName(), folder.filePath("Resource/template/ShaderMaterials.xml"));
    EXPECT_EQ(parser.shaderFolder(), folder.filePath("Resource/template/shader/"));

    core::MaterialData material;
    material.setShader("before");
    EXPECT_FALSE(parser.load("gold", material));  // letter case counts
    // A failed lookup leaves the shader set before untouched.
    EXPECT_EQ(material.shader(), QString("before"));
    ASSERT_TRUE(parser.load("Gold", material));
    EXPECT_EQ(material.name(), QString("Gold"));
    EXPECT_EQ(material.shader(), QString("phong"));
    EXPECT_EQ(material.textureFile(), QString("gold.png"));
    EXPECT_EQ(material.shininess(), 64.0f);
    EXPECT_EQ(material.ambientColor(), core::Color4<float>(0.1f, 0.2f, 0.0f, 1.0f));
    EXPECT_EQ(material.diffuseColor(), core::Color4<float>(0.5f, 0.6f, 0.7f, 1.0f));
    EXPECT_EQ(material.specularColor(), core::Color4<float>(1, 1, 1, 1));

    ASSERT_TRUE(parser.load("Plain", material));  // missing properties become empty
    EXPECT_EQ(material.shader(), QString());
    EXPECT_EQ(material.textureFile(), QString());
    EXPECT_EQ(material.ambientColor(), core::Color4<float>(0, 0, 0, 1));
    // The material still holds Gold's values when Plain is loaded: Plain has no Shininess, so 64
    // survives, whereas the strings and the ambient colour are reset.
    EXPECT_EQ(material.shininess(), 64.0f);

    // The file is read once; a file without Materials is seen only through an explicit load.
    ASSERT_TRUE(folder.writeFile("Resource/template/ShaderMaterials.xml", "<Root/>"));
    EXPECT_TRUE(parser.load("Gold", material));
    EXPECT_TRUE(parser.load());
    EXPECT_FALSE(parser.load("Gold", material));

    // Loading does not raise this flag: it is still false after the calls above.
    EXPECT_FALSE(parser.isInit());
    parser.setInit(true);
    EXPECT_TRUE(parser.isInit());

    // A deeply nested file is unreadable: the document read before stays.
    ASSERT_TRUE(folder.writeFile("Resource/template/ShaderMaterials.xml", zytest::deeplyNestedXml(100000, "Root")));
    EXPECT_TRUE(parser.load());
    EXPECT_FALSE(parser.getRootElement().isNull());
    EXPECT_EQ(parser.getRootElement().tagName(), QString("Root"));
    // Root is the tag name expected either way, so the missing child is what shows that the
    // earlier, empty Root is still held.
    EXPECT_TRUE(parser.getRootElement().firstChildElement().isNull());
}

} // namespace
