/*
 * Reads a JSON file of three axis ranges into a shared JigCenterData, whose isInRange then tests
 * points against them. The constructor only settles the path; getJigData opens, size-checks,
 * parses and converts the file anew on each call. The first step that fails records its reason,
 * logs it and ends the call with null, so test the pointer before asking lastError.
 */
#include "calibration/ZyCNCJigParser.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <json/json.h>

namespace ZyCNC {

namespace {

// min or max of one range: a number, or a bool as 1 or 0; missing or null reads as 0.
bool limit(const Json::Value &range, const char *key, float &out)
{
    const Json::Value &v = range[key];
    if (v.isNull()) {
        out = 0.0f;
        return true;
    }
    if (v.isBool()) {
        out = v.asBool() ? 1.0f : 0.0f;
        return true;
    }
    if (!v.isNumeric())
        return false;
    out = static_cast<float>(v.asDouble());
    return true;
}

// An absent range becomes 0 to 0, not unlimited; {"max": 5} gives 0 to 5. The isObject test must
// precede limit, because jsoncpp looks up keys only in objects or null.
bool range(const Json::Value &root, const char *key, float &min, float &max)
{
    const Json::Value &r = root[key];
    if (r.isNull()) {
        min = max = 0.0f;
        return true;
    }
    return r.isObject() && limit(r, "min", min) && limit(r, "max", max);
}

} // namespace

// Both bounds are inclusive, so a 0 to 0 axis accepts just 0; a min above its max rejects every
// point.
bool JigCenterData::isInRange(float x, float y, float z) const
{
    // Written so that NaN compares false.
    return x >= minX && x <= maxX && y >= minY && y <= maxY && z >= minZ && z <= maxZ;
}

class ZyCNCJigParser::Imple
{
public:
    explicit Imple(ZyCNCJigParser *o) : owner(o) {}

    std::shared_ptr<JigCenterData> fail(const QString &why) const
    {
        error = why;
        qDebug("jig centre file %s: %s", qPrintable(path), qPrintable(why));
        return nullptr;
    }

    ZyCNCJigParser *owner;
    QString path;
    mutable QString error;
};

ZyCNCJigParser::ZyCNCJigParser(const QString &path) : d(std::make_shared<Imple>(this))
{
    // Checked once, here: a file created later is not picked up, and getJigData keeps reporting
    // "no file".
    if (QFileInfo(path).isFile())
        d->path = path;
}

ZyCNCJigParser::~ZyCNCJigParser() = default;

QString ZyCNCJigParser::path() const { return d->path; }

QString ZyCNCJigParser::lastError() const { return d->error; }

std::shared_ptr<JigCenterData> ZyCNCJigParser::getJigData() const
{
    d->error.clear();
    if (d->path.isEmpty())
        return d->fail(QStringLiteral("no file"));
    QFile file(d->path);
    if (!file.open(QIODevice::ReadOnly))
        return d->fail(QStringLiteral("cannot be opened"));
    // The one extra byte tells a file of exactly kMaxFileSize, which passes, from a longer one,
    // without loading the rest.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        return d->fail(QStringLiteral("too large"));
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors);
    } catch (const std::exception &e) {
        // jsoncpp throws past its nesting limit instead of reporting an error
        errors = e.what();
    }
    if (!parsed)
        return d->fail(QStringLiteral("not JSON: ") + QString::fromStdString(errors).trimmed());
    if (!root.isObject())
        return d->fail(QStringLiteral("the top level is not an object"));
    auto data = std::make_shared<JigCenterData>();
    if (!range(root, "JigX", data->minX, data->maxX) || !range(root, "JigY", data->minY, data->maxY) ||
        !range(root, "JigZ", data->minZ, data->maxZ))
        return d->fail(QStringLiteral("a range or limit has the wrong type"));
    return data;
}

} // namespace ZyCNC
