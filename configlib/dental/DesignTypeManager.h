#pragma once
#include "appconfig/ConfigExport.h"
#include "scene/Color4.h"
#include <QString>

namespace design {

// The design types of a dental design and their groups: display names (language files),
// colours (the skin's colour file) and the number text of a tooth or bridge.
// A design id 1-32 is a tooth id; an id above 32 is bridge (id - 32).
class ZY3D_CONFIG_EXPORT DesignTypeManager
{
public:
    enum EDesignType : int {
        NoneType = 0,
        Coping = 1,
        Crown = 2,
        CopingPontic = 3,
        Bridge = 4,
        AnatCoping = 5,
        AnatPontic = 6,
        CrownPontic = 7,
        Inlay = 8,
        Onlay = 9,
        Veneer = 10,
        TempCrown = 11,
        TempPontic = 12,
        WaxupCrown = 13,
        WaxupAnatCoping = 14,
        WaxupPontic = 15,
        Template = 16,
        PlaceHolderType = 256,
    };
    enum EDesignTypeGroup : int {
        GroupCopingCrown = 1,
        GroupMiss = 2,
        GroupInlayVeneers = 3,
        GroupWaxup = 4,
        GroupBridge = 5,
        GroupOther = 6,
    };

    static QString getDesignTypeName(EDesignType type);
    static QString getDesignTypeGroupName(EDesignTypeGroup group);
    static QString getDesignName(EDesignType type, quint64 designId);
    static QString getDesignNumber(quint64 designId);
    static QString getDesignNumber(quint64 designId, int notation);
    static QString getDesignNumber(quint64 designId, int notation, bool withShort);
    static core::Color4<float> getDesignTypeColor(EDesignType type, bool diagram);

    static bool isNoneType(EDesignType type);
    static bool isBridgeType(EDesignType type);
    static bool isInlayType(EDesignType type);
    static bool isMissType(EDesignType type);
    static bool isPlaceHolderType(EDesignType type);
    static bool isSingleType(EDesignType type);
};

} // namespace design
