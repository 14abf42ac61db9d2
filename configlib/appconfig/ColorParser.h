#pragma once
#include "appconfig/SkinFileParser.h"
#include "scene/Color4.h"
#include <QString>
#include <memory>

// The skin's named colours (<style sheet>_color.config beside the style sheet).
class ZY3D_CONFIG_EXPORT ColorParser : public SkinFileParser
{
public:
    static ColorParser &instance();

    void setQssFileName(const QString &qssPath);
    // The colour of the name (any letter case); opaque white while no colour file is bound, and
    // for a name the file does not give well formed.
    core::Color4<float> findColor(const QString &name);

private:
    ColorParser();
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};
