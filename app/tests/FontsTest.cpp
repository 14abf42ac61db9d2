// The suite's Chinese texts need a font with Chinese glyphs on the computer: without one every
// character is drawn as the same empty box.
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
