/*
 * Loads the default skin's UI.config into the shared UIAttribute record. The first call of
 * instance() creates the reader, whose constructor runs load, so code that needs the record's
 * values must ask for the reader first. Tables pair the file's tags with record fields, and one
 * template copies them.
 */
#include "XMLParser.h"
#include "MainWindow.h"
#include "appconfig/ProgramFolder.h"
#include <QDir>
#include <QDomElement>

namespace design {

namespace {

// Pairs a tag with a pointer to the UIAttribute field it fills; a further setting of the same kind
// needs just one more table row.
struct Field
{
    const char *tag;
    QString UIAttribute::*member;
};

const Field kDialogFields[] = {
    {"TOP_LEFT", &UIAttribute::topLeft},       {"TOP", &UIAttribute::top},
    {"TOP_RIGHT", &UIAttribute::topRight},     {"LEFT", &UIAttribute::left},
    {"BOTTOM_LEFT", &UIAttribute::bottomLeft}, {"BOTTOM", &UIAttribute::bottom},
    {"BOTTOM_RIGHT", &UIAttribute::bottomRight}, {"RIGHT", &UIAttribute::right},
    {"BACKGROUND", &UIAttribute::background},
};

// "RESOTRE" is the file's own spelling.
const Field kComponentFields[] = {
    {"MINIMIZE", &UIAttribute::minimize}, {"MAXSIZE", &UIAttribute::maximize},
    {"RESOTRE", &UIAttribute::restore},   {"HELP", &UIAttribute::help},
    {"CLOSE", &UIAttribute::close},
};

// Copies the "value" attribute of the first child named tag (any letter case) into out.
void readValue(XMLBase &xml, const QDomElement &parent, const char *tag, QString &out)
{
    // When the child is missing, out keeps the value it had.
    QDomElement child;
    if (xml.getChildElement(parent, QString::fromLatin1(tag), child))
        xml.getAttribValue(child, QStringLiteral("value"), out);
}

// N is deduced from the array, so the tables need no count or end marker.
template <size_t N>
void readFields(XMLBase &xml, const QDomElement &parent, const Field (&fields)[N], UIAttribute *ui)
{
    for (const Field &f : fields)
        readValue(xml, parent, f.tag, ui->*f.member);
}

} // namespace

// The result is ignored: a reader exists even when the file cannot be used.
XMLParser::XMLParser()
{
    load();
}

XMLParser::~XMLParser() = default;

namespace {
XMLParser *g_reader = nullptr;  // never destroyed while the program runs
} // namespace

XMLParser *XMLParser::instance()
{
    if (!g_reader)
        g_reader = new XMLParser;
    return g_reader;
}

// Pointers from earlier instance() calls become invalid, and the next call reads the file again.
// The UIAttribute record is not cleared.
void XMLParser::resetInstance()
{
    delete g_reader;
    g_reader = nullptr;
}

bool XMLParser::load()
{
    // Set before anything can fail, so skinFolder is usable even when load returns false.
    skinFolder = core::sharedFilePath(QStringLiteral("Resource/skins/default")) + QDir::separator();
    setFileName(QDir::toNativeSeparators(skinFolder + QStringLiteral("UI.config")));
    readFile();

    const QDomElement root = getRootElement();
    if (root.isNull())
        return false;
    // Exact letter case here, unlike every other element of the file.
    const QDomElement common = root.firstChildElement(QStringLiteral("COMMON"));
    if (common.isNull())
        return false;

    UIAttribute *ui = UIAttribute::instance();
    readValue(*this, common, "PATH", ui->path);

    // DIALOG lies inside COMMON, while COMPONENT and STRING lie directly under the root. Each of
    // the three may be missing without making load fail.
    QDomElement dialog;
    if (getChildElement(common, QStringLiteral("DIALOG"), dialog))
        readFields(*this, dialog, kDialogFields, ui);
    QDomElement component;
    if (getChildElement(root, QStringLiteral("COMPONENT"), component))
        readFields(*this, component, kComponentFields, ui);

    QDomElement strings;
    if (getChildElement(root, QStringLiteral("STRING"), strings))
        readValue(*this, strings, "TITLE", ui->title);
    return true;
}

bool XMLParser::save()
{
    return true;
}

} // namespace design
