#pragma once
#include "appconfig/ConfigExport.h"
#include <QString>
#include <map>

namespace design {

// Expands an output file-name template such as "$(vNumber)_$(vToothId)" into a file name, or
// into words for the user (each variable replaced by its translated name).
class ZY3D_CONFIG_EXPORT OutputFileNameParameter
{
public:
    // The variables in code order; a template writes one as "$(" key ")".
    enum ParameterType {
        VarId = 0,       // "vId"
        VarNumber,       // "vNumber"
        VarQuick,        // "vQuick"
        VarToothId,      // "vToothId"
        VarToothIdText,  // "vToothIdText"
        VarCustName,     // "vCustName"
        VarCDate,        // "vCDate"
        VarCTime         // "vCTime"
    };
    using TextMap = std::map<ParameterType, QString>;

    // Fetches the display names from the process-wide language loader.
    OutputFileNameParameter();
    OutputFileNameParameter(const OutputFileNameParameter &other);
    OutputFileNameParameter &operator=(const OutputFileNameParameter &other);
    OutputFileNameParameter(OutputFileNameParameter &&other) noexcept;
    OutputFileNameParameter &operator=(OutputFileNameParameter &&other) noexcept;
    ~OutputFileNameParameter();

    void setValue(ParameterType type, const QString &value);
    void clearValueMap();

    // The file name: every token replaced by its value in one pass (values are not expanded
    // again); a value cannot bring a folder separator, "..", or a control character into the
    // name. An empty template means "$(vNumber)_$(vToothId)".
    QString translate(const QString &fileTemplate) const;
    // The template in words: every token replaced by its display name.
    QString translate2text(const QString &fileTemplate) const;

    const TextMap &getVarKeyMap() const;
    const TextMap &getVarTextMap() const;

    // A value made fit to stand inside a file name.
    static QString fileNameSafe(const QString &value);

private:
    QString expand(const QString &fileTemplate, const TextMap &replacements, bool forFileName) const;

    TextMap m_keys;
    TextMap m_texts;
    TextMap m_values;
};

} // namespace design
