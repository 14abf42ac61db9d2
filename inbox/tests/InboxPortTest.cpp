// The inbox's port: the default, the setting that moves it, and the warning when it is held.
#include "NCFileServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <gtest/gtest.h>

#include <optional>

using Zy3d::net::NCFileServer;
using Zy3d::net::configuredInboxPort;
using Zy3d::net::kInboxPortVariable;

namespace {

// Sets the port variable (or unsets it) for one test, and restores it.
class PortVariable
{
public:
    // The initializers save the old state before the body changes it. Whether the variable was set
    // is kept apart from its value, because qgetenv gives an empty array both for an unset
    // variable and for an empty one.
    explicit PortVariable(const std::optional<QByteArray>& value)
        : had_(qEnvironmentVariableIsSet(kInboxPortVariable)), old_(qgetenv(kInboxPortVariable))
    {
        if (value)
            qputenv(kInboxPortVariable, *value);
        else
            qunsetenv(kInboxPortVariable);
    }
    ~PortVariable()
    {
        if (had_)
            qputenv(kInboxPortVariable, old_);
        else
            qunsetenv(kInboxPortVariable);
    }

private:
    bool had_;
    QByteArray old_;
};

QStringList g_warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

TEST(InboxPort, TakenFromTheSettingOnlyWhenItIsAPortNumber)
{
    const struct
    {
        std::optional<QByteArray> value;
        quint16 port;
    } cases[] = {
        {std::nullopt, 6636}, {QByteArray("7001"), 7001}, {QByteArray(" 7002 "), 7002},
        {QByteArray("65535"), 65535}, {QByteArray(""), 6636}, {QByteArray("0"), 6636},
        {QByteArray("65536"), 6636}, {QByteArray("-1"), 6636}, {QByteArray("66x"), 6636},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case starts from the environment the test found.
        PortVariable variable(c.value);
        EXPECT_EQ(configuredInboxPort(), c.port) << (c.value ? c.value->constData() : "<unset>");
    }
}

TEST(InboxPort, AServerWithoutAPortListensOnTheSettingsPort)
{
    // The probe lets the system pick a free port, then releases it so that the server can bind it.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::AnyIPv4, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    // Set before the server is built, so that the setting is in place whenever the server reads
    // it.
    PortVariable variable(QByteArray::number(port));
    QTemporaryDir cache;
    NCFileServer server(cache.path());
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.serverPort(), port);
}

TEST(InboxPort, APortHeldByAnotherProgramIsAWarning)
{
    QLoggingCategory::setFilterRules(QStringLiteral("zy.inbox.debug=false"));
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
    QTemporaryDir cache;
    NCFileServer server(cache.path(), other.serverPort());
    g_warnings.clear();
    // The handler is in place only around start(), so the warnings counted below come from that
    // call. A message handler is a plain function without a context argument, which is why it
    // collects into a global.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    const bool started = server.start();
    qInstallMessageHandler(previous);
    EXPECT_FALSE(started);
    ASSERT_EQ(g_warnings.size(), 1);
    // Only the beginning is compared, since the reason after the colon may vary with the system.
    EXPECT_TRUE(g_warnings.first().startsWith(
        QStringLiteral("the NC inbox is not listening on port %1: ").arg(other.serverPort())))
        << g_warnings.first().toStdString();
}

}  // namespace
