/*
 * Sends messages through Qt's logging while a MessageCapture lives and checks what it recorded:
 * type, text, category and order. A capture takes the messages from its construction to its
 * destruction, and captures nest, with the innermost one recording.
 */
#include "zytest/MessageCapture.h"
#include <QDebug>
#include <QLoggingCategory>
#include <gtest/gtest.h>
#include <thread>

using zytest::MessageCapture;

TEST(MessageCapture, RecordsTypesAndTextsInOrder)
{
    MessageCapture capture;
    qDebug("first %d", 1);
    qWarning("second");
    ASSERT_EQ(capture.messages().size(), 2);
    EXPECT_EQ(capture.messages()[0].type, QtDebugMsg);
    EXPECT_EQ(capture.lines(), QStringList({"first 1", "second"}));
    // Given a type, lines() returns only the messages of that type.
    EXPECT_EQ(capture.lines(QtWarningMsg), QStringList({"second"}));
    EXPECT_EQ(capture.count("second"), 1);
    EXPECT_TRUE(capture.contains("irst"));
    capture.clear();
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(MessageCapture, RecordsEachMessagesCategory)
{
    static const QLoggingCategory own("zy.capture.test");
    MessageCapture capture;
    qCWarning(own, "named");
    qWarning("plain");
    ASSERT_EQ(capture.messages().size(), 2);
    EXPECT_EQ(capture.messages()[0].category, QByteArray("zy.capture.test"));
    EXPECT_EQ(capture.messages()[1].category, QByteArray("default"));
}

TEST(MessageCapture, InnerCaptureRecordsAndOuterResumesAfterIt)
{
    MessageCapture outer;
    {
        MessageCapture inner;
        qDebug("inner");
        EXPECT_EQ(inner.lines(), QStringList({"inner"}));
    }
    qDebug("outer");
    // The message sent during the inner capture doesn't show up here, so nested captures don't
    // share their records.
    EXPECT_EQ(outer.lines(), QStringList({"outer"}));
}

TEST(MessageCapture, RecordsMessagesOfOtherThreads)
{
    MessageCapture capture;
    std::thread worker([] { qDebug("from worker"); });
    // Joining first makes sure that the message was sent before the list is read.
    worker.join();
    EXPECT_EQ(capture.lines(), QStringList({"from worker"}));
}
