#pragma once
#include "dental/ConfigParserBase.h"
#include <QString>
#include <array>
#include <map>
#include <memory>

namespace design {

// One tooth numbering notation: a label and an index for each tooth id 1 to 32.
struct ZY3D_CONFIG_EXPORT NotationData
{
    static constexpr int kTeeth = 32;
    int id = 0;
    QString shortText;
    QString name;
    std::array<QString, kTeeth> labels;
    std::array<int, kTeeth> indexes{};
};

// The process-wide table of tooth numbering notations (Notation.config) and the fixed relations
// of the tooth ids 1 to 32 (Universal order: 1-16 upper arch, 17-32 lower arch).
class ZY3D_CONFIG_EXPORT TeethNotation : public ConfigParserBase
{
public:
    enum JawType : int { NoJaw = 0, UpperJaw = 1, LowerJaw = 2 };
    enum ToothType : int { CentralIncisor = 0, LateralIncisor = 1, Canine = 2, Premolar = 3, Molar = 4 };
    using NotationMap = std::map<int, std::unique_ptr<NotationData>>;

    static TeethNotation *getInstance();

    bool load() override;

    const NotationMap &getNotationList() const;
    int getNotationType() const;
    void setNotationType(int notation);
    // "<name>(<short>)"; empty for a notation that is not loaded.
    QString getNotationName(int notation) const;
    QString getToothNumber(quint64 tooth, int notation, bool withShort) const;
    QString getToothNumber(quint64 tooth, bool withShort) const;
    int getToothId(quint64 index) const;
    // -1 when the current notation is not loaded or the id is no tooth.
    int getToothIndex(quint64 tooth) const;

    static JawType checkToothJawType(quint64 tooth);
    static ToothType getToothType(quint64 tooth);
    static int getPairNumber(int tooth);
    static int getOppositeNumber(int tooth);
    static void getAdjacentNumber(int tooth, int &first, int &second);
    static void getBridgeAdjacentNumber(int firstTooth, int lastTooth, int &first, int &second);

private:
    friend class TeethNotationTest;
    TeethNotation();
    ~TeethNotation() override;
    void clear();
    const NotationData *current() const;

    static TeethNotation *p_instance_;
    int m_notationType = 1;
    NotationMap m_notations;
};

} // namespace design
