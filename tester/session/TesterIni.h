#pragma once
// The tester's own INI file: sections and keys matched without regard to case, values updated in
// place with every other line kept byte for byte (comments, other sections, key order, CR LF),
// missing keys appended to their section in write order, a missing section created at the end.
// Unlike QSettings it never percent-encodes "[" or "]" in key names and never reorders keys.

#include <QByteArray>
#include <QString>
#include <QVector>

namespace tester {

class IniFile
{
public:
    // A value is read up to this many characters.
    static constexpr int kMaxValueChars = 49;
    // A parameter file is a few kilobytes; anything far larger is not one.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    enum class Load { Ok, Missing, TooLarge, ReadFailed };
    Load load(const QString &path);
    // Written whole and atomically.
    bool save(const QString &path) const;

    bool hasSection(const QByteArray &section) const;
    // False when the section or the key is missing; value gets at most kMaxValueChars characters.
    bool value(const QByteArray &section, const QByteArray &key, QByteArray &value) const;
    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value);

    QByteArray bytes() const;

private:
    struct Line {
        QByteArray text;  // without its line end
        QByteArray end;   // "\r\n", "\n" or "" for a last line without one
    };
    // [first, last) of a section's lines after its header; first == -1 when missing.
    void sectionRange(const QByteArray &section, int &header, int &end) const;
    int findKey(int from, int to, const QByteArray &key) const;
    QByteArray newLineEnd() const;

    QVector<Line> m_lines;
};

} // namespace tester
