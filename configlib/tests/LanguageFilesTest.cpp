// Every text id the sources ask LanguageLoader::lang for must be in every shipped language file.
#include "ConfigTestUtil.h"
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

namespace {

struct TextId
{
    QString module;
    QString id;
    QString where;
};

const QStringList kDeliverables = {"render", "nurbs", "planner", "driver", "inbox", "configlib",
                                   "ui", "rirarid", "simulator", "tester", "app"};

// lang("Id", "Module", ...), also with the literals wrapped in QString(...) or QStringLiteral(...).
QVector<TextId> scanSources()
{
    static const QRegularExpression call(
        R"re(\blang\s*\(\s*(?:QString(?:Literal)?\s*\(\s*)?"([^"\\]*)"\s*\)?\s*,\s*)re"
        R"re((?:QString(?:Literal)?\s*\(\s*)?"([^"\\]*)")re");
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
            const QString text = QString::fromUtf8(configtest::readFile(path));
            auto match = call.globalMatch(text);
            while (match.hasNext()) {
                const auto m = match.next();
                const int line = text.leftRef(m.capturedStart()).count(QLatin1Char('\n')) + 1;
                ids.push_back({m.captured(2), m.captured(1),
                               path.mid(configtest::sourceDir().size() + 1) + ":"
                                   + QString::number(line)});
            }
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

TEST(LanguageFiles, ShippedForTheLanguagesOfTheDefaultSettings)
{
    const QStringList files = languageFiles();
    for (const char *language : {"chinese", "english", "russian"}) {
        const QString path =
            configtest::sourceDir() + "/resources/Resource/languages/" + language + ".lang";
        ASSERT_TRUE(files.contains(path)) << language;
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        EXPECT_EQ(settings.status(), QSettings::NoError) << language;
        EXPECT_EQ(settings.value("Zy3D.Language/ID").toString(), QString(language));
        EXPECT_FALSE(settings.value("Zy3D.Language/Title").toString().isEmpty()) << language;
    }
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
            const QString text = settings.value("Zy3D." + t.module + "/" + t.id)
                                     .toStringList()
                                     .join(", ");
            EXPECT_FALSE(text.isEmpty())
                << "missing [Zy3D." << t.module.toStdString() << "] " << t.id.toStdString()
                << " in " << QFileInfo(path).fileName().toStdString() << " (asked at "
                << t.where.toStdString() << ")";
        }
    }
}

} // namespace
