#pragma once
// The tester's own INI file: sections and keys matched without regard to case, values updated in
// place with every other line kept byte for byte (comments, other sections, key order, CR LF),
// missing keys appended to their section in write order, a missing section created at the end.
// Unlike QSettings it never percent-encodes "[" or "]" in key names and never reorders keys.

#include <QByteArray>
#include <QHash>
#include <QPair>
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
    // Written whole and atomically; false, with nothing written, past kMaxFileBytes (which load
    // would refuse).
    bool save(const QString &path) const;

    bool hasSection(const QByteArray &section) const;
    // False when the section or the key is missing; value gets at most kMaxValueChars characters.
    bool value(const QByteArray &section, const QByteArray &key, QByteArray &value) const;
    // Every key of a section with its value as value() gives it, keys in lower case; the first
    // of a key written twice counts.
    QHash<QByteArray, QByteArray> sectionValues(const QByteArray &section) const;
    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    // setValue for each pair in order, the section and its keys found once.
    void setValues(const QByteArray &section, const QVector<QPair<QByteArray, QByteArray>> &values);

    QByteArray bytes() const;

private:
    struct Line {
        QByteArray text;  // without its line end
        QByteArray end;   // "\r\n", "\n" or "" for a last line without one
    };
    // [first, last) of a section's lines after its header; first == -1 when missing.
    void sectionRange(const QByteArray &section, int &header, int &end) const;
    // The key lines of [from, to): lower-case key -> its first line.
    QHash<QByteArray, int> keyLines(int from, int to) const;
    QByteArray valueAt(int line) const;
    // "\r\n" when the file's lines end so, otherwise "\n".
    QByteArray newLineEnd() const;

    QVector<Line> m_lines;
};

} // namespace tester
