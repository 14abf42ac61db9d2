/*
 * Draws text through FTGL from font files found by name. Setters only record values and, where the
 * face is affected, clear the load flags; the next draw goes through readyToDraw and loadFont,
 * which opens the face and applies its size. File bytes and the index of system fonts are shared
 * by the whole process, each behind its own mutex, while every UText opens a face of its own.
 */
#include "geometry/UText.h"
#include "geometry/WindowRaster.h"
#include "foundation/ProgramFolder.h"
#include <FTGL/ftgl.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <map>

namespace {

// The faces larger than this are refused rather than read whole into memory.
constexpr qint64 kUTextMaxFontBytes = 64 * 1024 * 1024;

// FTGL reads a memory face straight from this buffer without copying it, so the bytes must outlive
// the fonts made from them. Entries are not removed from the cache for that reason.
struct CachedFontFile
{
    std::shared_ptr<unsigned char[]> bytes;
    int length = 0;
};

QMutex &fontCacheMutex()
{
    static QMutex mutex;
    return mutex;
}

std::map<QString, CachedFontFile> &fontCache()
{
    static std::map<QString, CachedFontFile> cache;
    return cache;
}

// Guards the system font index. The mutex is not recursive, so code holding it must not call
// findFontFile or systemFontFolders.
QMutex &fontFolderMutex()
{
    static QMutex mutex;
    return mutex;
}

// File names lower-cased to their first path below the system font folders.
struct SystemFontIndex
{
    bool filled = false;
    QStringList folders;
    std::map<QString, QString> files;
};

SystemFontIndex &systemFontIndex()
{
    static SystemFontIndex index;
    return index;
}

void fillSystemFontIndex(SystemFontIndex &index)
{
    if (index.filled)
        return;
    // The scan happens once, so fonts installed while the program runs are not found.
    index.filled = true;
    QStringList candidates = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    candidates << QStringLiteral("/usr/local/share/fonts") << QStringLiteral("/usr/share/fonts");
    for (const QString &folder : candidates) {
        const QString clean = QDir::cleanPath(folder);
        if (!QFileInfo(clean).isDir() || index.folders.contains(clean))
            continue;
        index.folders << clean;
        QDirIterator it(clean, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            // emplace leaves an existing key alone, so when two folders hold the same file name
            // the one scanned earlier wins.
            index.files.emplace(it.fileName().toLower(), path);
        }
    }
}

// The entry of a folder whose name equals name without case; empty when there is none.
QString searchFontFolders(const QString &name, const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QString &entry : dir.entryList(QDir::Files)) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return QDir::toNativeSeparators(dir.filePath(entry));
        }
    }
    return QString();
}

// The free faces that stand in for a face file the system does not ship.
QString fontSubstitute(const QString &name)
{
    if (name.compare(QLatin1String("msyh.ttf"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("wqy-microhei.ttc");
    return QString();
}

} // namespace

// loaded means that the face is open and sized, failed that the last attempt did not work; the two
// are never true together. font can be set while both are false, when only the size has changed.
struct UText::PImpl
{
    std::shared_ptr<FTPixmapFont> font;
    int fontSize = 24;
    // Each new object looks up its default face here, and the first one also pays for the scan of
    // the system folders. A null result surfaces later as a failure in loadFont.
    QString fontFile = UText::findFontFile(QStringLiteral("MSYH.TTF"));
    core::Color4<float> color{1, 1, 1, 1};
    core::Point3<float> position{0, 0, 0};
    bool loaded = false;
    std::string narrowText;
    std::wstring text;
    QString faceFile;
    bool failed = false;
    bool emptyLogged = false;
};

UText::UText() : d(std::make_shared<PImpl>()) {}

void UText::setText(const std::wstring &text)
{
    d->text = text;
    d->emptyLogged = false;
}

void UText::setText(const std::string &text)
{
    d->narrowText = text;
    setText(QString::fromStdString(text).toStdWString());
}

void UText::setFontFile(const QString &name)
{
    d->fontFile = findFontFile(name);
    d->loaded = false;
    d->failed = false;
}

void UText::setFontSize(int size)
{
    d->fontSize = size;
    // The open face is kept, so the next load only applies the new size. Clearing failed permits a
    // new attempt after an earlier error.
    d->loaded = false;
    d->failed = false;
}

void UText::setColor(const core::Color4<float> &color) { d->color = color; }
void UText::setPosition(const core::Point3<float> &position) { d->position = position; }
const QString &UText::fontFile() const { return d->fontFile; }
const QString &UText::faceFile() const { return d->faceFile; }
int UText::fontSize() const { return d->fontSize; }
const std::wstring &UText::text() const { return d->text; }

QStringList UText::systemFontFolders()
{
    QMutexLocker lock(&fontFolderMutex());
    SystemFontIndex &index = systemFontIndex();
    fillSystemFontIndex(index);
    return index.folders;
}

QString UText::findFontFile(const QString &name)
{
    // Only bare file names are accepted, which keeps the lookup inside the font folders.
    if (name.isEmpty() || name.contains('/') || name.contains('\\'))
        return QString();
    // The program's folder is listed anew on each call and without its subfolders, unlike the
    // system folders, which are indexed once and recursively.
    const QString own = searchFontFolders(name, {core::programPath(QStringLiteral("Resource/fonts"))});
    if (!own.isEmpty())
        return own;
    QMutexLocker lock(&fontFolderMutex());
    SystemFontIndex &index = systemFontIndex();
    fillSystemFontIndex(index);
    auto it = index.files.find(name.toLower());
    if (it == index.files.end()) {
        const QString substitute = fontSubstitute(name);
        // The substitute is already in lower case like the index keys, and it is sought only among
        // the system fonts.
        if (!substitute.isEmpty())
            it = index.files.find(substitute);
    }
    if (it == index.files.end())
        return QString();
    return QDir::toNativeSeparators(it->second);
}

std::shared_ptr<FTPixmapFont> UText::openCachedFont(const QString &path)
{
    // The lock is held through the read, so two threads asking for the same file cannot both load
    // it.
    QMutexLocker lock(&fontCacheMutex());
    const QString key = path.toLower();
    auto &cache = fontCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            qDebug("ERROR: Unable to open file %s\n", qPrintable(path));
            return nullptr;
        }
        const qint64 size = file.size();
        // The upper limit of 67108864 bytes also guarantees that the size fits the int stored
        // below.
        if (size <= 0 || size > kUTextMaxFontBytes) {
            qDebug("ERROR: Unable to open file %s\n", qPrintable(path));
            return nullptr;
        }
        CachedFontFile entry;
        entry.bytes.reset(new unsigned char[size_t(size)]);
        // A short read returns before anything is cached, so a later call reads the file again.
        if (file.read(reinterpret_cast<char *>(entry.bytes.get()), size) != size) {
            qDebug("ERROR: Unable to open file %s\n", qPrintable(path));
            return nullptr;
        }
        entry.length = int(size);
        it = cache.insert_or_assign(key, entry).first;
    }
    // Each call makes a separate font object over the shared bytes, so setting a size on one does
    // not disturb another.
    auto font = std::make_shared<FTPixmapFont>(it->second.bytes.get(), size_t(it->second.length));
    if (font->Error() != 0) {
        qDebug("ERROR: Unable to open face %s\n", qPrintable(path));
        return nullptr;
    }
    return font;
}

int UText::cachedFontCount()
{
    QMutexLocker lock(&fontCacheMutex());
    return int(fontCache().size());
}

bool UText::loadFont()
{
    if (d->loaded)
        return true;
    if (d->failed)
        return false;
    // A face of another file is dropped: a font change must take effect.
    if (d->font && d->faceFile != d->fontFile) {
        d->font.reset();
        d->faceFile.clear();
    }
    if (!d->font) {
        d->font = openCachedFont(d->fontFile);
        if (!d->font) {
            d->failed = true;
            return false;
        }
        d->faceFile = d->fontFile;
    }
    // The sign is tested before the cast because -1 would turn into a huge unsigned size. At 72
    // dots per inch a point is one pixel, so size 24 means 24 pixels.
    if (d->fontSize <= 0 || !d->font->FaceSize(unsigned(d->fontSize), 72)) {
        qDebug("ERROR: Unable to set font face size %d\n", d->fontSize);
        d->failed = true;
        return false;
    }
    const int dot = d->fontFile.lastIndexOf('.');
    // Type 1 fonts keep their metrics in a sibling file: a.pfb looks for a.afm. It is opened only
    // to see whether it exists, and its absence does not fail the load.
    if (dot >= 0 && d->fontFile.mid(dot) == QLatin1String(".pfb")) {
        const QString metrics = d->fontFile.left(dot) + QStringLiteral(".afm");
        QFile afm(metrics);
        if (afm.open(QIODevice::ReadOnly)) {
            afm.close();
            qDebug("Attaching font metrics from %s\n", qPrintable(metrics));
            d->font->Attach(QFile::encodeName(metrics).constData());
        }
    }
    d->loaded = true;
    return true;
}

bool UText::readyToDraw()
{
    // Testing the text first means that an empty one never opens a font file.
    if (d->text.empty()) {
        if (!d->emptyLogged)
            qDebug() << "UText: empty text, nothing drawn";
        d->emptyLogged = true;
        return false;
    }
    return loadFont();
}

void UText::draw()
{
    if (!readyToDraw())
        return;
    // Only three components are passed, so GL sets the current alpha to 1 and the stored alpha
    // plays no part here.
    glColor3fv(d->color.data());
    // If this point is clipped, GL marks the raster position invalid and the whole text is
    // dropped, not just the part outside.
    glRasterPos3f(d->position[0], d->position[1], d->position[2]);
    d->font->Render(d->text.c_str());
}

void UText::drawInWindow()
{
    if (!readyToDraw())
        return;
    // The named object lives until the function returns, so the scope covers the Render call.
    const core::WindowRasterScope window(d->color, d->position);
    d->font->Render(d->text.c_str());
}
