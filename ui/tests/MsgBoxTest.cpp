#include "MsgBox.h"
#include "UiTestUtil.h"
#include "appconfig/LanguageLoader.h"
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class MessageBoxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LanguageLoader::instance()->load(QStringLiteral("english"), true, uitest::shippedResources());
    }

    QVector<MsgBoxRequest> requests;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    MsgBox::ScopedAnswerer answerer{[this](const MsgBoxRequest &r) {
        requests.push_back(r);
        return answer;
    }};
};

} // namespace

TEST_F(MessageBoxes, EveryKindCarriesTheTranslatedTitleAndIsAnswered)
{
    QWidget parent;
    answer = QMessageBox::No;
    EXPECT_EQ(MsgBox::critical(&parent, "c", QMessageBox::Ok, QMessageBox::NoButton), QMessageBox::No);
    EXPECT_EQ(MsgBox::information(&parent, "i", QMessageBox::Ok, QMessageBox::Ok), QMessageBox::No);
    EXPECT_EQ(MsgBox::question(&parent, "q", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::No);
    EXPECT_EQ(MsgBox::warning(&parent, "w", QMessageBox::Ok, QMessageBox::NoButton), QMessageBox::No);
    ASSERT_EQ(requests.size(), 4);
    const MsgBoxRequest::Kind kinds[] = {MsgBoxRequest::Critical, MsgBoxRequest::Information,
                                         MsgBoxRequest::Question, MsgBoxRequest::Warning};
    const char *texts[] = {"c", "i", "q", "w"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].kind, kinds[i]);
        EXPECT_EQ(requests[i].title, QStringLiteral("Message"));
        EXPECT_EQ(requests[i].text, QString::fromLatin1(texts[i]));
        EXPECT_EQ(requests[i].parent, &parent);
    }
    EXPECT_EQ(requests[2].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(requests[2].defaultButton, QMessageBox::Yes);
}

TEST_F(MessageBoxes, TitleFollowsTheLoadedLanguage)
{
    LanguageLoader::instance()->load(QStringLiteral("chinese"), true, uitest::shippedResources());
    MsgBox::information("x", QMessageBox::Ok, QMessageBox::NoButton);
    LanguageLoader::instance()->load(QStringLiteral("russian"), true, uitest::shippedResources());
    MsgBox::information("x", QMessageBox::Ok, QMessageBox::NoButton);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].title, QString::fromUtf8("提示"));
    EXPECT_EQ(requests[1].title, QString::fromUtf8("Сообщение"));
}

TEST_F(MessageBoxes, WithoutParentAndNoActiveWindowTheBoxHasNoParent)
{
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    MsgBox::warning("w", QMessageBox::Ok, QMessageBox::NoButton);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].parent, nullptr);
}

TEST_F(MessageBoxes, TheRealModalBoxShowsTitleTextAndReturnsTheClickedButton)
{
    MsgBox::ScopedAnswerer modal{MsgBox::Answerer()};
    QString shownTitle, shownText;
    // Click "No" on the modal box once it is up.
    QTimer::singleShot(0, [&] {
        QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownTitle = box->windowTitle();
        shownText = box->text();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(MsgBox::question(nullptr, "Stop the job?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::No);
    EXPECT_EQ(shownTitle, QStringLiteral("Message"));
    EXPECT_EQ(shownText, QStringLiteral("Stop the job?"));
}
