// What the screens need to speak the suite's languages: a font with Chinese glyphs (without one
// every character is drawn as the same empty box), and Qt's own texts in the chosen language.
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QRawFont>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QImage drawn(const QString &text)
{
    QLabel label(text);
    label.setStyleSheet(QStringLiteral("background: white; color: black; font-size: 24px;"));
    label.adjustSize();
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 128;
    return count;
}

} // namespace

TEST(ChineseTexts, AFontWithChineseGlyphsIsInstalledAndDrawsEachCharacterAsItself)
{
    const QStringList families = QFontDatabase().families(QFontDatabase::SimplifiedChinese);
    ASSERT_FALSE(families.isEmpty()) << "no font with the Chinese writing system";

    const QString text = QString::fromUtf8("加工已完成");  // "machining complete", a text of the job page
    const QImage whole = drawn(text);
    const QString shot = QDir::current().absoluteFilePath(QStringLiteral("chinese-label.png"));
    whole.save(shot);
    std::printf("screenshot: %s\n", qPrintable(shot));
    EXPECT_GT(inkedPixels(whole), 0);

    // Missing glyphs all come out as one and the same box.
    QSet<QByteArray> shapes;
    for (const QChar c : text) {
        const QImage one = drawn(QString(c));
        EXPECT_GT(inkedPixels(one), 0) << qPrintable(QString(c));
        shapes.insert(QByteArray(reinterpret_cast<const char *>(one.constBits()), int(one.sizeInBytes())));
    }
    EXPECT_EQ(shapes.size(), text.size());
    const QRawFont raw = QRawFont::fromFont(QFont(families.first()), QFontDatabase::SimplifiedChinese);
    for (const QChar c : text)
        EXPECT_TRUE(raw.supportsCharacter(c)) << qPrintable(families.first());
}

#include "Startup.h"
#include "appconfig/LanguageLoader.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTranslator>

namespace {

struct QtTextCase
{
    const char *language;
    const char *yes;  // the Yes button's text, without its shortcut mark
};

class QtTexts : public ::testing::TestWithParam<QtTextCase>
{
};

} // namespace

// Message boxes ask with Qt's own Yes and No: they speak the language of the suite's texts.
TEST_P(QtTexts, TheYesButtonSpeaksTheChosenLanguage)
{
    LanguageLoader::instance()->load(QString::fromLatin1(GetParam().language), true,
                                     QStringLiteral(ZY_SOURCE_DIR "/resources"));
    QTranslator *translator = ZyCNCApp::installQtTranslation();
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    const QString yes = box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&'));
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_TRUE(yes.startsWith(QString::fromUtf8(GetParam().yes))) << yes.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, QtTexts,
                         ::testing::Values(QtTextCase{"chinese", "是"}, QtTextCase{"russian", "Да"},
                                           QtTextCase{"english", "Yes"}));
