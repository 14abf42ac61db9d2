// Every text id the sources ask LanguageLoader::lang for must be in every shipped language file.
#include "ConfigTestUtil.h"
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

namespace {

// One lookup found in the sources; where holds "path:line" and serves only the failure message.
struct TextId
{
    QString module;
    QString id;
    QString where;
};

// Folders under the source root that are scanned. Lookups in a folder not listed here go
// unchecked, so a new one has to be added.
const QStringList kDeliverables = {"render", "nurbs", "planner", "driver", "inbox", "configlib",
                                   "ui", "rirarid", "simulator", "tester", "app"};

// lang("Id", "Module", ...), also with the literals wrapped in QString(...) or QStringLiteral(...),
// and ids marked with ZY_LANG_ID("Id", "Module") where the lookup goes through a variable.
QVector<TextId> idsIn(const QString &text, const QString &where)
{
    // Capture 1 is the id and capture 2 the module. The word boundary keeps out slang( and the
    // match is case sensitive, which keeps out setLang(. White space may include line breaks, so a
    // call can span lines. An id passed as a variable doesn't match, hence the ZY_LANG_ID mark.
    static const QRegularExpression call(
        R"re(\b(?:lang|ZY_LANG_ID)\s*\(\s*(?:QString(?:Literal)?\s*\(\s*)?"([^"\\]*)"\s*\)?\s*,\s*)re"
        R"re((?:QString(?:Literal)?\s*\(\s*)?"([^"\\]*)")re");
    QVector<TextId> ids;
    auto match = call.globalMatch(text);
    while (match.hasNext()) {
        const auto m = match.next();
        // Counts the line breaks before the match and adds one, so a call on the first line gets
        // 1.
        const int line = text.leftRef(m.capturedStart()).count(QLatin1Char('\n')) + 1;
        ids.push_back({m.captured(2), m.captured(1), where + ":" + QString::number(line)});
    }
    return ids;
}

QVector<TextId> scanSources()
{
    QVector<TextId> ids;
    for (const QString &deliverable : kDeliverables) {
        const QString root = configtest::sourceDir() + QLatin1Char('/') + deliverable;
        QDirIterator it(root, {"*.cpp", "*.h", "*.hpp", "*.cc"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Tests look up made-up ids in files of their own.
            if (path.contains(QLatin1String("/tests/")))
                continue;
            // The path is cut to the part after the source folder and its slash, which keeps
            // messages short.
            ids += idsIn(QString::fromUtf8(configtest::readFile(path)),
                         path.mid(configtest::sourceDir().size() + 1));
        }
    }
    return ids;
}

QStringList languageFiles()
{
    QDir dir(configtest::sourceDir() + "/resources/Resource/languages");
    QStringList files;
    for (const QString &name : dir.entryList({"*.lang"}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

TEST(LanguageFiles, ScanFindsTheFormsOfLookup)
{
    // Three lookups that must be found, then three calls that must not: one with a variable id,
    // and two whose names only resemble lang.
    const QString sample = "a = loader->lang(\"ButtonClose\", \"UI\", \"NullValue\");\n"
                           "LanguageLoader::instance()->lang(QString(\"Var.ID\"),\n"
                           "    QStringLiteral(\"Project\"), def);\n"
                           "{0, ZY_LANG_ID(\"SYSError\", \"Msg\")},\n"
                           "loader->lang(id, \"Msg\"); slang(\"x\", \"y\"); setLang(\"a\", \"b\");\n";
    const QVector<TextId> ids = idsIn(sample, "sample");
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0].module + "/" + ids[0].id, QString("UI/ButtonClose"));
    EXPECT_EQ(ids[1].module + "/" + ids[1].id, QString("Project/Var.ID"));
    EXPECT_EQ(ids[2].module + "/" + ids[2].id, QString("Msg/SYSError"));
    EXPECT_EQ(ids[2].where, QString("sample:4"));
}

TEST(LanguageFiles, ShippedForTheLanguagesOfTheDefaultSettings)
{
    const QStringList files = languageFiles();
    for (const char *language : {"chinese", "english", "russian"}) {
        const QString path =
            configtest::sourceDir() + "/resources/Resource/languages/" + language + ".lang";
        ASSERT_TRUE(files.contains(path)) << language;
        QSettings settings(path, QSettings::IniFormat);
        // Must come before the first read, since QSettings would otherwise not decode the file as
        // UTF-8.
        settings.setIniCodec("UTF-8");
        EXPECT_EQ(settings.status(), QSettings::NoError) << language;
        // The ID inside the file has to equal the file's base name.
        EXPECT_EQ(settings.value("Zy3D.Language/ID").toString(), QString(language));
        EXPECT_FALSE(settings.value("Zy3D.Language/Title").toString().isEmpty()) << language;
    }
}

TEST(LanguageFiles, EveryLanguageHasTheSameTexts)
{
    // Compares key names only, since the texts differ by language. The identity keys are dropped,
    // and sorting makes the order of entries irrelevant.
    auto keysOf = [](const QString &path) {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        QStringList keys = settings.allKeys();
        keys.removeAll("Zy3D.Language/ID");
        keys.removeAll("Zy3D.Language/Title");
        keys.sort();
        return keys;
    };
    const QString dir = configtest::sourceDir() + "/resources/Resource/languages/";
    const QStringList english = keysOf(dir + "english.lang");
    // English is the reference, and both a missing and an extra key fail the comparison.
    for (const QString &path : languageFiles())
        EXPECT_EQ(keysOf(path), english) << QFileInfo(path).fileName().toStdString();
}

TEST(LanguageFiles, HoldEveryTextIdTheSourcesAskFor)
{
    const QVector<TextId> ids = scanSources();
    // The scan must see at least the library's own lookups.
    ASSERT_FALSE(ids.isEmpty());
    for (const QString &path : languageFiles()) {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        for (const TextId &t : ids) {
            // QSettings reads a text with unquoted commas as a list, and a list of several parts
            // would turn into an empty string through toString. Joining the parts keeps such a
            // text from looking missing. For UI and ButtonClose the key is "Zy3D.UI/ButtonClose".
            const QString text = settings.value("Zy3D." + t.module + "/" + t.id)
                                     .toStringList()
                                     .join(", ");
            // An entry with no text fails just like an absent one. The check isn't fatal, so one
            // run reports all the gaps.
            EXPECT_FALSE(text.isEmpty())
                << "missing [Zy3D." << t.module.toStdString() << "] " << t.id.toStdString()
                << " in " << QFileInfo(path).fileName().toStdString() << " (asked at "
                << t.where.toStdString() << ")";
        }
    }
}

} // namespace
