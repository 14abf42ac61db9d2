/*
 * Holds an INI file as a list of lines, each with its own line end, so that joining them again
 * gives back the bytes that were loaded. Lookups and edits go the same way: find the section's
 * range, index its key lines, then cut out or replace the part after the equals sign. No index is
 * kept between calls, and edits stay in memory until save, so an update of an existing file is
 * load, setValues, save.
 */
#include "TesterIni.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace tester {

namespace {

// Text after the bracket is ignored: "[ Axis ] ; note" gives "Axis". A header without "]" gives an
// empty name but still ends the section before it, because isSectionLine looks only at the "[".
QByteArray sectionName(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    if (!t.startsWith('['))
        return QByteArray();
    const int close = t.indexOf(']');
    return close < 0 ? QByteArray() : t.mid(1, close - 1).trimmed();
}

bool isSectionLine(const QByteArray &text) { return text.trimmed().startsWith('['); }

bool isComment(const QByteArray &trimmed) { return trimmed.startsWith(';') || trimmed.startsWith('#'); }

bool sameName(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

IniFile::Load IniFile::load(const QString &path)
{
    // Cleared first, so a load that fails leaves no lines in memory, not those of the earlier
    // file.
    m_lines.clear();
    QFile file(path);
    if (!file.exists())
        return Load::Missing;
    if (file.size() > kMaxFileBytes)
        return Load::TooLarge;
    if (!file.open(QIODevice::ReadOnly))
        return Load::ReadFailed;
    // One byte more than allowed is asked for, which shows a file that grew after the size check.
    const QByteArray all = file.read(kMaxFileBytes + 1);
    if (all.size() > kMaxFileBytes)
        return Load::TooLarge;
    int start = 0;
    while (start < all.size()) {
        const int lf = all.indexOf('\n', start);
        Line line;
        if (lf < 0) {
            line.text = all.mid(start);
            start = all.size();
        } else {
            line.text = all.mid(start, lf - start);
            line.end = "\n";
            start = lf + 1;
        }
        if (line.text.endsWith('\r')) {
            line.text.chop(1);
            line.end.prepend('\r');
        }
        m_lines.append(line);
    }
    return Load::Ok;
}

QByteArray IniFile::bytes() const
{
    QByteArray out;
    for (const Line &l : m_lines)
        out += l.text + l.end;
    return out;
}

bool IniFile::save(const QString &path) const
{
    const QByteArray out = bytes();
    if (out.size() > kMaxFileBytes)
        return false;  // a file the next load would refuse
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // After a short write commit is not reached, and QSaveFile then leaves the old file in place.
    return file.write(out) == out.size() && file.commit();
}

// The first section of that name counts. With "[A]", "x=1", "[B]" the range of A has header 0 and
// end 2; for a last section, end is the number of lines.
void IniFile::sectionRange(const QByteArray &section, int &header, int &end) const
{
    header = -1;
    end = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (!isSectionLine(m_lines[i].text))
            continue;
        if (header >= 0) {
            end = i;
            return;
        }
        if (sameName(sectionName(m_lines[i].text), section))
            header = i;
    }
    if (header >= 0)
        end = m_lines.size();
}

QHash<QByteArray, int> IniFile::keyLines(int from, int to) const
{
    QHash<QByteArray, int> keys;
    for (int i = from; i < to; ++i) {
        const QByteArray &t = m_lines[i].text;
        const int eq = t.indexOf('=');
        if (eq < 0 || isComment(t.trimmed()))
            continue;
        // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c".
        const QByteArray key = t.left(eq).trimmed().toLower();
        if (!keys.contains(key))
            keys.insert(key, i);
    }
    return keys;
}

QByteArray IniFile::valueAt(int line) const
{
    const QByteArray &t = m_lines[line].text;
    // The line must hold a "=", as those from keyLines do. Outer blanks are trimmed before the
    // cut, so they do not use up the limit.
    return t.mid(t.indexOf('=') + 1).trimmed().left(kMaxValueChars);
}

bool IniFile::hasSection(const QByteArray &section) const
{
    int header, end;
    sectionRange(section, header, end);
    return header >= 0;
}

bool IniFile::value(const QByteArray &section, const QByteArray &key, QByteArray &value) const
{
    const QHash<QByteArray, QByteArray> all = sectionValues(section);
    const auto it = all.find(key.toLower());
    if (it == all.end())
        return false;
    value = it.value();
    return true;
}

QHash<QByteArray, QByteArray> IniFile::sectionValues(const QByteArray &section) const
{
    QHash<QByteArray, QByteArray> out;
    int header, end;
    sectionRange(section, header, end);
    if (header < 0)
        return out;
    const QHash<QByteArray, int> keys = keyLines(header + 1, end);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        out.insert(it.key(), valueAt(it.value()));
    return out;
}

QByteArray IniFile::newLineEnd() const
{
    // A bare CR (only a last line can end so) is no line end to copy: its line reads on into the next.
    for (const Line &l : m_lines)
        if (l.end.endsWith('\n'))
            return l.end;
    return "\n";
}

void IniFile::setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    setValues(section, {{key, value}});
}

// Existing keys are changed at once, new ones gathered and inserted after the loop: an insert
// inside it would shift the line numbers held in keys. When a key comes twice in values, the later
// value stays.
void IniFile::setValues(const QByteArray &section, const QVector<QPair<QByteArray, QByteArray>> &values)
{
    int header, end;
    sectionRange(section, header, end);
    const QHash<QByteArray, int> keys = header >= 0 ? keyLines(header + 1, end) : QHash<QByteArray, int>();
    QVector<Line> added;
    QHash<QByteArray, int> addedAt;  // lower-case key -> index in added
    const QByteArray eol = newLineEnd();
    for (const auto &kv : values) {
        const QByteArray lower = kv.first.toLower();
        const auto line = keys.find(lower);
        if (line != keys.end()) {
            // The key's spelling and the blanks around "=" stay as the technician wrote them.
            QByteArray &t = m_lines[line.value()].text;
            int keep = t.indexOf('=') + 1;
            while (keep < t.size() && (t[keep] == ' ' || t[keep] == '\t'))
                ++keep;
            t = t.left(keep) + kv.second;
        } else if (addedAt.contains(lower)) {
            added[addedAt.value(lower)].text = kv.first + '=' + kv.second;
        } else {
            addedAt.insert(lower, added.size());
            added.append({kv.first + '=' + kv.second, eol});
        }
    }
    if (added.isEmpty())
        return;
    // Without this, the first appended line would run on from a last line that has no LF.
    auto endLastLine = [this, &eol] {
        if (!m_lines.isEmpty() && !m_lines.last().end.endsWith('\n'))
            m_lines.last().end = eol;
    };
    if (header < 0) {
        endLastLine();
        m_lines.append({'[' + section + ']', eol});
        m_lines += added;
        return;
    }
    // After the section's last key or header, so that blank lines before the next section stay there.
    int at = end;
    while (at > header + 1 && m_lines[at - 1].text.trimmed().isEmpty())
        --at;
    if (at == m_lines.size())
        endLastLine();
    m_lines.insert(at, added.size(), Line());
    std::copy(added.begin(), added.end(), m_lines.begin() + at);
}

} // namespace tester
