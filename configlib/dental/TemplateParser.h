#pragma once
#include "appconfig/ConfigExport.h"
#include "appconfig/Parser.h"
#include <QDomElement>
#include <QString>

class QXmlStreamWriter;

namespace design {

class SplineData;
class TemplateData;

// The morph-template file of a tooth template: one Object section of control points per morph
// point type and an optional placement Matrix. The reader fills the source points; the writer
// saves the projected points and no matrix.
class ZY3D_CONFIG_EXPORT TemplateParser : public Parser
{
public:
    TemplateParser();
    TemplateParser(const TemplateParser &other);
    TemplateParser &operator=(const TemplateParser &other);
    ~TemplateParser() override;

    static TemplateParser *Instance();

    bool load() override;
    bool save() override;

    // Reads the bound file; false when it cannot be read.
    bool load(TemplateData &data);
    // Writes a new file; false when it cannot be opened or written.
    bool save(const QString &path, TemplateData &data);

private:
    // One section's control points into a type's source points, or a type's projected points out.
    void doReadData(const QDomElement &section, SplineData *spline);
    void doSaveData(QXmlStreamWriter &out, SplineData *spline);
};

} // namespace design
