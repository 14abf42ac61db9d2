/*
 * Drives the notify stream, its level and its replaceable handler through their public calls, then
 * reads back what a handler received. The fixture swaps in a handler that stores each delivered
 * message, and puts the earlier handler back afterwards. Level, handler and environment variables
 * belong to the whole process, so set-up and tear-down clear both variables and run
 * initNotifyLevel to keep one test from leaking into the next. Text streamed into notify(severity)
 * reaches the handler as one message when std::endl ends it, provided the level lets it through.
 */
#include "foundation/Notify.h"
#include <QMutex>
#include <QMutexLocker>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

using namespace core;

namespace {
class RecordingHandler : public NotifyHandler
{
public:
    void notify(NotifySeverity severity, const char *message) override
    {
        // Eight threads write through this handler in the last test, so the append is guarded here
        // and does not depend on the caller to serialise deliveries.
        QMutexLocker lock(&mutex);
        messages.emplace_back(severity, message);
    }
    QMutex mutex;
    std::vector<std::pair<NotifySeverity, std::string>> messages;
};

// Every test starts from the default level with a recording handler and no level variables.
class NotifyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A variable left over from the shell that started the tests would change the default
        // level, so both are removed before initNotifyLevel reads them.
        unsetenv("RENDER_NOTIFY_LEVEL");
        unsetenv("RENDERNOTIFYLEVEL");
        previous = getNotifyHandler();
        setNotifyHandler(handler);
        initNotifyLevel();
    }
    void TearDown() override
    {
        unsetenv("RENDER_NOTIFY_LEVEL");
        unsetenv("RENDERNOTIFYLEVEL");
        // Undoes a level set by the test itself, such as ALWAYS, which would otherwise silence the
        // tests that follow.
        initNotifyLevel();
        setNotifyHandler(previous);
    }

    // The level chosen by the variables, and what initNotifyLevel printed.
    NotifySeverity levelFor(const char *renderValue, const char *oldValue, std::string *printed)
    {
        // A null value leaves the variable unset, while an empty string sets it to nothing;
        // initNotifyLevel treats the two differently.
        if (renderValue)
            setenv("RENDER_NOTIFY_LEVEL", renderValue, 1);
        if (oldValue)
            setenv("RENDERNOTIFYLEVEL", oldValue, 1);
        std::ostringstream out;
        std::streambuf *old = std::cout.rdbuf(out.rdbuf());
        initNotifyLevel();
        // std::cout must get its own buffer back before out is destroyed, or later output would go
        // through a dangling pointer.
        std::cout.rdbuf(old);
        if (printed)
            *printed = out.str();
        unsetenv("RENDER_NOTIFY_LEVEL");
        unsetenv("RENDERNOTIFYLEVEL");
        return getNotifyLevel();
    }

    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<NotifyHandler> previous;
};
} // namespace

TEST_F(NotifyTest, DefaultLevelDeliversNoticeAndAbove)
{
    EXPECT_EQ(getNotifyLevel(), NOTICE);
    notify(WARN) << "w" << std::endl;
    notify(NOTICE) << "n " << 3 << std::endl;
    notify(INFO) << "i" << std::endl;
    notify(DEBUG_INFO) << "d" << std::endl;
    ASSERT_EQ(handler->messages.size(), 2u);
    EXPECT_EQ(handler->messages[0], std::make_pair(WARN, std::string("w\n")));
    EXPECT_EQ(handler->messages[1], std::make_pair(NOTICE, std::string("n 3\n")));
    EXPECT_TRUE(isNotifyEnabled(NOTICE));
    EXPECT_FALSE(isNotifyEnabled(INFO));
}

TEST_F(NotifyTest, LevelWordsFromEnvironment)
{
    const struct
    {
        const char *render;
        const char *old;
        NotifySeverity level;
    } cases[] = {
        {"debug", nullptr, DEBUG_INFO},   {"WARNING", nullptr, WARN},
        {"info,fatal", nullptr, FATAL},   {"debug_fp", nullptr, DEBUG_FP},
        {"Info", nullptr, INFO},          {nullptr, "always", ALWAYS},
        {"notice", "fatal", NOTICE},
    };
    for (const auto &c : cases) {
        std::string printed;
        EXPECT_EQ(levelFor(c.render, c.old, &printed), c.level)
            << (c.render ? c.render : "") << " / " << (c.old ? c.old : "");
        EXPECT_EQ(printed, "");
    }
}

TEST_F(NotifyTest, EmptyVariableHidesTheOldOneAndWarns)
{
    std::string printed;
    EXPECT_EQ(levelFor("", "FATAL", &printed), NOTICE);
    EXPECT_EQ(printed, "Warning: invalid RENDER_NOTIFY_LEVEL set ()\n");
    EXPECT_EQ(levelFor("loud", nullptr, &printed), NOTICE);
    // The warning gives the word in capitals. Each call overwrites printed, so nothing of the
    // first case remains here.
    EXPECT_EQ(printed, "Warning: invalid RENDER_NOTIFY_LEVEL set (LOUD)\n");
}

TEST_F(NotifyTest, UnflushedTextJoinsTheNextMessage)
{
    notify(WARN) << "first ";
    EXPECT_TRUE(handler->messages.empty());
    notify(WARN) << "second" << std::endl;
    ASSERT_EQ(handler->messages.size(), 1u);
    EXPECT_EQ(handler->messages[0].second, "first second\n");
}

TEST_F(NotifyTest, AlwaysLevelDropsEverythingElse)
{
    setNotifyLevel(ALWAYS);
    notify(FATAL) << "f" << std::endl;
    notify(ALWAYS) << "a" << std::endl;
    ASSERT_EQ(handler->messages.size(), 1u);
    EXPECT_EQ(handler->messages[0].second, "a\n");
}

TEST_F(NotifyTest, InitKeepsAnInstalledHandlerAndEmptyHandlerSilences)
{
    initNotifyLevel();
    EXPECT_EQ(getNotifyHandler(), handler);
    setNotifyHandler(nullptr);
    notify(WARN) << "dropped" << std::endl;
    EXPECT_TRUE(handler->messages.empty());
}

TEST_F(NotifyTest, StandardHandlerSplitsStderrAndStdout)
{
    setNotifyHandler(std::make_shared<StandardNotifyHandler>());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    notify(WARN) << "to err" << std::endl;
    notify(NOTICE) << "to out" << std::endl;
    // stdio may still hold text in its buffers, so both streams are flushed before the captures
    // are read.
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "to err\n");
    EXPECT_EQ(out, "to out\n");
}

TEST_F(NotifyTest, ThreadsWritingAtOnceDeliverWholeMessages)
{
    constexpr int threads = 8;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                notify(WARN) << "thread " << t << " message " << i << " end" << std::endl;
        });
    for (auto &w : workers)
        w.join();
    // 8 threads of 200 messages give 1600 entries; two messages run together would lower the
    // count.
    ASSERT_EQ(handler->messages.size(), size_t(threads * perThread));
    std::vector<int> next(threads, 0);
    for (const auto &m : handler->messages) {
        int t = -1;
        int i = -1;
        char tail[8] = {};
        // The scan only recovers t and i, and %3s stops after "end", which fits the 8-byte tail.
        // Stray text is found by the exact comparison that follows.
        ASSERT_EQ(std::sscanf(m.second.c_str(), "thread %d message %d %3s", &t, &i, tail), 3)
            << m.second;
        ASSERT_EQ(m.second, "thread " + std::to_string(t) + " message " + std::to_string(i)
                                + " end\n");
        EXPECT_EQ(i, next[t]++);  // each thread's messages arrive whole and in order
    }
}
