#include "TesterIni.h"

#include <QFile>
#include <QSaveFile>

namespace tester {

namespace {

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
    m_lines.clear();
    QFile file(path);
    if (!file.exists())
        return Load::Missing;
    if (file.size() > kMaxFileBytes)
        return Load::TooLarge;
    if (!file.open(QIODevice::ReadOnly))
        return Load::ReadFailed;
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray out = bytes();
    return file.write(out) == out.size() && file.commit();
}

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

int IniFile::findKey(int from, int to, const QByteArray &key) const
{
    for (int i = from; i < to; ++i) {
        const QByteArray &t = m_lines[i].text;
        const int eq = t.indexOf('=');
        if (eq < 0 || isComment(t.trimmed()))
            continue;
        if (sameName(t.left(eq).trimmed(), key))
            return i;
    }
    return -1;
}

bool IniFile::hasSection(const QByteArray &section) const
{
    int header, end;
    sectionRange(section, header, end);
    return header >= 0;
}

bool IniFile::value(const QByteArray &section, const QByteArray &key, QByteArray &value) const
{
    int header, end;
    sectionRange(section, header, end);
    if (header < 0)
        return false;
    const int i = findKey(header + 1, end, key);
    if (i < 0)
        return false;
    const QByteArray &t = m_lines[i].text;
    value = t.mid(t.indexOf('=') + 1).trimmed().left(kMaxValueChars);
    return true;
}

QByteArray IniFile::newLineEnd() const
{
    for (const Line &l : m_lines)
        if (!l.end.isEmpty())
            return l.end;
    return "\n";
}

void IniFile::setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    int header, end;
    sectionRange(section, header, end);
    if (header >= 0) {
        const int i = findKey(header + 1, end, key);
        if (i >= 0) {
            // The key's spelling and the blanks around "=" stay as the technician wrote them.
            QByteArray &t = m_lines[i].text;
            int keep = t.indexOf('=') + 1;
            while (keep < t.size() && (t[keep] == ' ' || t[keep] == '\t'))
                ++keep;
            t = t.left(keep) + value;
            return;
        }
    }
    const QByteArray eol = newLineEnd();
    auto endLastLine = [this, &eol] {
        if (!m_lines.isEmpty() && m_lines.last().end.isEmpty())
            m_lines.last().end = eol;
    };
    if (header < 0) {
        endLastLine();
        m_lines.append({'[' + section + ']', eol});
        m_lines.append({key + '=' + value, eol});
        return;
    }
    // After the section's last key or header, so that blank lines before the next section stay there.
    int at = end;
    while (at > header + 1 && m_lines[at - 1].text.trimmed().isEmpty())
        --at;
    if (at == m_lines.size())
        endLastLine();
    m_lines.insert(at, {key + '=' + value, eol});
}

} // namespace tester
