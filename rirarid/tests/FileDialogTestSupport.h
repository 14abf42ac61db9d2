/*
 * Puts a fake platform and a message-box answerer in place before a test and takes them away after
 * it, so the dialog sees just the folders the test makes. The static helpers reach the dialog's
 * widgets through Qt's child lookup and read them as a user would see them. Listings run on
 * threads that are children of the dialog, so a test triggers one, waits with waitIdle, and reads
 * the table after that. The hooks can be changed in the middle of a test, since they go through
 * the platform in use.
 */
#pragma once
// The file dialog under test: a temporary program folder, home folder, volume, gvfs folder and
// mount table, message boxes answered and recorded, listings waited for.
#include "MsgBox.h"
#include "SettingsTestSupport.h"
#include "panels/Zy3DFileDialog.h"
#include "panels/ZyNetShare.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <memory>

class FileDialogTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        makeFolder("home");
        makeFolder("vol");
        makeFolder("gvfs");
        ZyCNC::fileDialog::Platform platform;
        // Copied into the lambdas by value, as the platform calls them long after SetUp has
        // returned.
        const QString home = path("home"), volume = path("vol") + "/";
        platform.profileFolder = [home] { return home; };
        platform.volumeRoots = [volume] { return QStringList{volume}; };
        platform.gvfsFolder = path("gvfs");
        // Just a path: no call here writes the mount table.
        platform.mountsFile = path("mounts");
        // The platform replaced here is kept whole and put back in TearDown, which also drops any
        // hook a test has set.
        previous = ZyCNC::fileDialog::setPlatform(platform);
        answerer = std::make_unique<MsgBox::ScopedAnswerer>([this](const MsgBoxRequest &request) {
            boxes << request.text;
            return QMessageBox::Yes;
        });
    }
    void TearDown() override
    {
        // The answerer's callback holds this fixture and writes to boxes, so it goes first, before
        // the platform and the base fixture.
        answerer.reset();
        ZyCNC::fileDialog::setPlatform(previous);
        SettingsTest::TearDown();
    }

    // Change only the listing or the batch hook of the platform in use.
    using Hook = std::function<void(const QString &, const std::atomic<bool> &)>;
    static void setListingHook(Hook hook) { setHook(&ZyCNC::fileDialog::Platform::listingHook, std::move(hook)); }
    static void setBatchHook(Hook hook) { setHook(&ZyCNC::fileDialog::Platform::batchHook, std::move(hook)); }
    static void setHook(Hook ZyCNC::fileDialog::Platform::*which, Hook hook)
    {
        // Changes a copy of the current platform, so setting one hook leaves the other hook and
        // the folders as they were.
        ZyCNC::fileDialog::Platform platform = ZyCNC::fileDialog::platform();
        platform.*which = std::move(hook);
        ZyCNC::fileDialog::setPlatform(platform);
    }

    void writeSized(const QString &relative, qint64 bytes) { writeFile(relative, QByteArray(int(bytes), 'x')); }
    // Writes count files of a few bytes; format's %1 is each one's number in three digits.
    void writeNumbered(const char *format, int count)
    {
        // Numbers start at 0: "p%1.nc" with count 2 gives p000.nc and p001.nc.
        for (int i = 0; i < count; ++i)
            writeFile(QString(format).arg(i, 3, 10, QLatin1Char('0')), "M30");
    }

    static QString fdText(const char *id) { return text(id, "FileDialog"); }
    QString ini() const { return path("netShare.ini"); }
    // A missing key reads as an empty string, the same as an empty value.
    QString iniValue(const QString &key) const { return QSettings(ini(), QSettings::IniFormat).value(key).toString(); }

    static QList<FindAllFolderThread *> pool(Zy3DFileDialog &dialog)
    {
        return dialog.findChildren<FindAllFolderThread *>();
    }
    // Until every listing has handed its result over.
    static bool waitIdle(Zy3DFileDialog &dialog)
    {
        // qWaitFor keeps processing events, so results queued to the dialog are delivered
        // meanwhile. The threads are looked up again at each poll; a dialog with none counts as
        // idle at once. False means ten seconds ran out.
        return QTest::qWaitFor([&] {
            for (FindAllFolderThread *thread : pool(dialog))
                if (thread->isBusy())
                    return false;
            return true;
        }, 10000);
    }

    static UTableWidget *table(Zy3DFileDialog &dialog) { return dialog.findChild<UTableWidget *>("FileTableWidget"); }
    static QTreeWidget *tree(Zy3DFileDialog &dialog) { return dialog.findChild<QTreeWidget *>("FileBrowsTree"); }
    static UComboBox *pathBox(Zy3DFileDialog &dialog)
    {
        // The path box and the filter box are told apart by editability alone.
        for (UComboBox *box : dialog.findChildren<UComboBox *>())
            if (box->isEditable())
                return box;
        return nullptr;
    }
    static UComboBox *filterBox(Zy3DFileDialog &dialog)
    {
        for (UComboBox *box : dialog.findChildren<UComboBox *>())
            if (!box->isEditable())
                return box;
        return nullptr;
    }
    static QPushButton *button(Zy3DFileDialog &dialog, const char *id)
    {
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            if (b->text() == fdText(id))
                return b;
        return nullptr;
    }
    static QStringList column(Zy3DFileDialog &dialog, int col)
    {
        QStringList texts;
        UTableWidget *t = table(dialog);
        // An empty cell adds an empty string, so an index in the result is still the row number;
        // rowOf relies on this.
        for (int row = 0; row < t->rowCount(); ++row)
            texts << (t->item(row, col) ? t->item(row, col)->text() : QString());
        return texts;
    }
    static QStringList names(Zy3DFileDialog &dialog) { return column(dialog, 0); }
    static int rowOf(Zy3DFileDialog &dialog, const QString &name) { return names(dialog).indexOf(name); }
    static QStringList filterEntries(Zy3DFileDialog &dialog)
    {
        QStringList entries;
        for (int i = 0; i < filterBox(dialog)->count(); ++i)
            entries << filterBox(dialog)->itemText(i);
        return entries;
    }
    static QStringList netHosts(Zy3DFileDialog &dialog)
    {
        QStringList hosts;
        // The hosts hang below the third top-level item, which must exist.
        QTreeWidgetItem *root = tree(dialog)->topLevelItem(2);
        for (int i = 0; i < root->childCount(); ++i)
            hosts << root->child(i)->text(0);
        return hosts;
    }

    // Lists a folder the way setDirectory does and waits for the result.
    static bool list(Zy3DFileDialog &dialog, const QString &folder)
    {
        dialog.setDirectory(folder);
        return waitIdle(dialog);
    }
    // Types a path into the path box and presses Return.
    static void typeAndReturn(Zy3DFileDialog &dialog, const QString &typed)
    {
        // Does not wait: follow it with waitIdle before reading the table.
        pathBox(dialog)->setEditText(typed);
        QTest::keyClick(pathBox(dialog), Qt::Key_Return);
    }

    QStringList boxes; // texts of the message boxes shown
    ZyCNC::fileDialog::Platform previous;
    std::unique_ptr<MsgBox::ScopedAnswerer> answerer;
};
