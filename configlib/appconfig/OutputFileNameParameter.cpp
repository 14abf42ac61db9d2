/*
 * Turns a template with $(key) tokens into a file name or a readable caption. translate and
 * translate2text both run through expand, which finds the token's type in m_keys and takes the
 * replacement from m_values or m_texts. setValue stores values raw; they are cleaned when a file
 * name is built. The display names are fetched once, in the constructor, so the process-wide
 * language loader has to be loaded before an object is made.
 */
#include "appconfig/OutputFileNameParameter.h"
#include "appconfig/LanguageLoader.h"
#include <QRegularExpression>
#include <algorithm>

namespace design {

OutputFileNameParameter::OutputFileNameParameter()
{
    m_keys = {{VarId, QStringLiteral("vId")},
              {VarNumber, QStringLiteral("vNumber")},
              {VarQuick, QStringLiteral("vQuick")},
              {VarToothId, QStringLiteral("vToothId")},
              {VarToothIdText, QStringLiteral("vToothIdText")},
              {VarCustName, QStringLiteral("vCustName")},
              {VarCDate, QStringLiteral("vCDate")},
              {VarCTime, QStringLiteral("vCTime")}};
    const std::shared_ptr<LanguageLoader> loader = LanguageLoader::instance();
    // With no language file open, or with a text missing from it, the display name is the literal
    // NullValue and not the id.
    m_texts = {{VarId, loader->lang("Var.ID", "Project", "NullValue")},
               {VarNumber, loader->lang("Var.Number", "Project", "NullValue")},
               {VarQuick, loader->lang("Var.Quick", "Project", "NullValue")},
               {VarToothId, loader->lang("Var.ToothId", "Project", "NullValue")},
               {VarToothIdText, loader->lang("Var.ToothIdText", "Project", "NullValue")},
               {VarCustName, loader->lang("Var.CustName", "Project", "NullValue")},
               {VarCDate, loader->lang("Var.Date", "Project", "NullValue")},
               {VarCTime, loader->lang("Var.Time", "Project", "NullValue")}};
}

OutputFileNameParameter::OutputFileNameParameter(const OutputFileNameParameter &other) = default;
OutputFileNameParameter &
OutputFileNameParameter::operator=(const OutputFileNameParameter &other) = default;
OutputFileNameParameter::OutputFileNameParameter(OutputFileNameParameter &&other) noexcept
    : m_keys(std::move(other.m_keys)), m_texts(std::move(other.m_texts)),
      m_values(std::move(other.m_values))
{
    // A moved-from map is valid but its content is unspecified. Clearing makes the source empty,
    // so its expand knows no variable and leaves tokens as written.
    other.m_keys.clear();
    other.m_texts.clear();
    other.m_values.clear();
}
OutputFileNameParameter &OutputFileNameParameter::operator=(OutputFileNameParameter &&other) noexcept
{
    // Without this test, moving an object onto itself would end with its own maps cleared.
    if (this != &other) {
        m_keys = std::move(other.m_keys);
        m_texts = std::move(other.m_texts);
        m_values = std::move(other.m_values);
        other.m_keys.clear();
        other.m_texts.clear();
        other.m_values.clear();
    }
    return *this;
}
OutputFileNameParameter::~OutputFileNameParameter() = default;

void OutputFileNameParameter::setValue(ParameterType type, const QString &value)
{
    m_values[type] = value;
}

void OutputFileNameParameter::clearValueMap()
{
    m_values.clear();
}

QString OutputFileNameParameter::fileNameSafe(const QString &value)
{
    QString safe;
    safe.reserve(value.size());
    for (const QChar c : value) {
        // The category test also catches 0x7F to 0x9F, which the comparison with 0x20 misses.
        const bool control = c.unicode() < 0x20 || c.category() == QChar::Other_Control;
        safe += (control || c == QLatin1Char('/') || c == QLatin1Char('\\')) ? QLatin1Char('_') : c;
    }
    // By now ../a has become .._a, and this step makes it __a. Three dots become an underscore and
    // a single dot.
    while (safe.contains(QLatin1String("..")))
        safe.replace(QLatin1String(".."), QLatin1String("_"));
    // Otherwise the stripping below would turn a lone dot into an empty value.
    if (safe == QLatin1String("."))
        safe = QStringLiteral("_");
    // A value's leading dot would make the file hidden.
    int dots = 0;
    while (dots < safe.size() && safe[dots] == QLatin1Char('.'))
        ++dots;
    // No pair of dots is left, so at most one is cut: .abc gives abc. This also keeps two adjacent
    // values from forming a double dot where they meet.
    return safe.mid(dots);
}

QString OutputFileNameParameter::expand(const QString &fileTemplate, const TextMap &replacements,
                                        bool forFileName) const
{
    // The key may not contain parentheses, so in $($(vId) the match is the inner token.
    static const QRegularExpression token(QStringLiteral("\\$\\(([^()]*)\\)"));
    QString result;
    int copied = 0;
    auto it = token.globalMatch(fileTemplate);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString key = m.captured(1);
        const auto known = std::find_if(m_keys.begin(), m_keys.end(), [&key](const auto &entry) {
            return entry.second.compare(key, Qt::CaseInsensitive) == 0;
        });
        if (known == m_keys.end())
            continue; // not a variable: stays as written
        // copied is the end of the last replaced token, so skipped tokens travel along with the
        // plain text. For $(x)-$(vId) with vId 7, the first match leaves copied at 0, the second
        // copies the five characters $(x)- and then adds 7.
        result += fileTemplate.midRef(copied, m.capturedStart() - copied);
        const auto value = replacements.find(known->first);
        // A known variable without a value is replaced by nothing, unlike an unknown one, which
        // stays visible.
        const QString text = value == replacements.end() ? QString() : value->second;
        // Only the inserted value is cleaned; the template's own text is copied as it is,
        // separators included.
        result += forFileName ? fileNameSafe(text) : text;
        copied = m.capturedEnd();
    }
    result += fileTemplate.midRef(copied);
    return result;
}

QString OutputFileNameParameter::translate(const QString &fileTemplate) const
{
    // With vNumber A1 and vToothId 16 the default template gives A1_16; with no values set, just
    // the underscore remains.
    return expand(fileTemplate.isEmpty() ? QStringLiteral("$(vNumber)_$(vToothId)") : fileTemplate,
                  m_values, true);
}

QString OutputFileNameParameter::translate2text(const QString &fileTemplate) const
{
    // There is no default template here, so an empty one gives an empty text.
    return expand(fileTemplate, m_texts, false);
}

const OutputFileNameParameter::TextMap &OutputFileNameParameter::getVarKeyMap() const
{
    return m_keys;
}

const OutputFileNameParameter::TextMap &OutputFileNameParameter::getVarTextMap() const
{
    return m_texts;
}

} // namespace design
