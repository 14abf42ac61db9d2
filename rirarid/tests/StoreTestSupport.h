/*
 * Gives each test its own temporary program folder and helpers to create, write and read files in
 * it by relative path. SetUp points the program folder there and TearDown clears it; the folder
 * itself goes with the fixture object.
 */
#pragma once
// A temporary program folder for each test, so tests run side by side without sharing files.
#include "foundation/ProgramFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class StoreFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        core::setProgramFolder(tmp.path());
    }
    void TearDown() override { core::setProgramFolder(QString()); }

    QString path(const QString &relative) const { return QDir(tmp.path()).filePath(relative); }

    // A failed ASSERT here ends only this helper; the test that called it runs on, marked as
    // failed.
    void makeFolder(const QString &relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }

    void writeFile(const QString &relative, const QByteArray &bytes) const
    {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(relative);
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    static QByteArray readAll(const QString &absolute)
    {
        QFile f(absolute);
        // A file that cannot be opened reads as empty, so callers that need it to exist must check
        // for content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QByteArray readFile(const QString &relative) const { return readAll(path(relative)); }

    static QByteArray golden(const char *name)
    {
        return readAll(QDir(QStringLiteral(ZY_GOLDEN_DIR)).filePath(QString::fromLatin1(name)));
    }

    QTemporaryDir tmp;
};
