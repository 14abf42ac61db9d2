/*
 * Checks the message box functions in two ways: with an answerer that replaces the box and records
 * each request, and with the real modal box clicked from a timer. There are two separate
 * answerers, one for standard buttons and one for boxes with free button texts that return an
 * index. Box titles come from the loaded language, so the fixture loads one before each test.
 */
#include "MsgBox.h"
#include "UiTestUtil.h"
#include "appconfig/LanguageLoader.h"
#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// While this fixture's answerer is in place, the standard button calls return at once instead of
// waiting for a user.
class MessageBoxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Loaded anew for each test because one of them leaves another language behind, and the
        // titles expected elsewhere are English.
        LanguageLoader::instance()->load(QStringLiteral("english"), true, uitest::shippedResources());
    }

    QVector<MsgBoxRequest> requests;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // Declared after the two members its lambda uses, so it is destroyed before them.
    MsgBox::ScopedAnswerer answerer{[this](const MsgBoxRequest &r) {
        requests.push_back(r);
        return answer;
    }};
};

} // namespace

TEST_F(MessageBoxes, EveryKindCarriesTheTranslatedTitleAndIsAnswered)
{
    QWidget parent;
    // No is not among the buttons of the Ok boxes, so getting it back proves that the answerer's
    // value is passed on unchanged.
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

// Two loads with a call after each show that the title is looked up at every call and not kept
// from the first one.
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
    // The null parent below is expected only while the program has no active window, so this is
    // made sure of first.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    MsgBox::warning("w", QMessageBox::Ok, QMessageBox::NoButton);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].parent, nullptr);
}

TEST_F(MessageBoxes, TheRealModalBoxShowsTitleTextAndReturnsTheClickedButton)
{
    // An empty answerer takes the place of the fixture's one, so the real box opens.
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
    // Yes is the default button, so a result of No can only come from the click.
    EXPECT_EQ(MsgBox::question(nullptr, "Stop the job?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::No);
    EXPECT_EQ(shownTitle, QStringLiteral("Message"));
    EXPECT_EQ(shownText, QStringLiteral("Stop the job?"));
}

TEST_F(MessageBoxes, TheButtonTextFormIsAnsweredWithTheIndexOfTheButton)
{
    QVector<MsgBoxRequest> choices;
    // Returns 1 where the default index is 0, so the result cannot be mistaken for the default.
    MsgBox::ScopedChoiceAnswerer choice{[&](const MsgBoxRequest &r) {
        choices.push_back(r);
        return 1;
    }};
    QWidget parent;
    EXPECT_EQ(MsgBox::question(&parent, "Worn: 3", {"Change", "Continue"}, 0, -1), 1);
    ASSERT_EQ(choices.size(), 1);
    // The fixture's own answerer is still in place but must not see requests of the button text
    // form.
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(choices[0].kind, MsgBoxRequest::Question);
    EXPECT_EQ(choices[0].title, QStringLiteral("Message"));
    EXPECT_EQ(choices[0].text, QStringLiteral("Worn: 3"));
    EXPECT_EQ(choices[0].buttonTexts, QStringList({"Change", "Continue"}));
    EXPECT_EQ(choices[0].defaultIndex, 0);
    EXPECT_EQ(choices[0].escapeIndex, -1);
    EXPECT_EQ(choices[0].parent, &parent);
}

TEST_F(MessageBoxes, TheRealButtonTextBoxReturnsTheIndexClicked)
{
    // Only the answerer for button texts is emptied; the one for standard buttons plays no part in
    // this call.
    MsgBox::ScopedChoiceAnswerer modal{MsgBox::ChoiceAnswerer()};
    QStringList shownButtons;
    bool defaultIsFirst = false;
    QTimer::singleShot(0, [&] {
        QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton *b : box->buttons())
            shownButtons << b->text();
        defaultIsFirst = box->defaultButton() && box->defaultButton()->text() == QStringLiteral("Change");
        for (QAbstractButton *b : box->buttons())
            if (b->text() == QStringLiteral("Continue"))
                b->click();
    });
    // The result 1 is the place of "Continue" in the list passed in, whatever order the box shows
    // its buttons in.
    EXPECT_EQ(MsgBox::question(nullptr, "Worn: 3", {"Change", "Continue"}, 0, -1), 1);
    // The order in which the box lists its buttons is not under test, so both sides are compared
    // sorted.
    shownButtons.sort();
    EXPECT_EQ(shownButtons, QStringList({"Change", "Continue"}));
    EXPECT_TRUE(defaultIsFirst);
}
