/*
 * Opens modal message boxes and dialogs and lets a ModalCatcher close them, since exec() would
 * otherwise wait for a user. The catcher must exist before the box opens. It notes each window
 * with its title and the answer given, which the tests read through count(), last() and seen(),
 * oldest first.
 */
#include "zytest/ModalCatcher.h"
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using zytest::ModalCatcher;

TEST(ModalCatcher, AnswersMessageBoxesWithTheChosenButton)
{
    ModalCatcher catcher;
    // The choice is set before the call, because question() returns only after the box is
    // answered.
    catcher.setButton(QMessageBox::No);
    const auto result = QMessageBox::question(nullptr, "Delete", "Delete the file?",
                                              QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(result, QMessageBox::No);
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_EQ(catcher.last().className, "QMessageBox");
    EXPECT_EQ(catcher.last().title, "Delete");
    EXPECT_EQ(catcher.last().text, "Delete the file?");
    EXPECT_EQ(catcher.last().answer, "No");
    EXPECT_EQ(catcher.last().icon, QMessageBox::Question);
}

TEST(ModalCatcher, DefaultAnswerAndButtonText)
{
    ModalCatcher catcher;
    EXPECT_EQ(QMessageBox::warning(nullptr, "Error", "Broken.", QMessageBox::Ok), QMessageBox::Ok);
    QMessageBox box(QMessageBox::Information, "Pick", "Which?");
    box.addButton("Left", QMessageBox::AcceptRole);
    QAbstractButton *right = box.addButton("Right", QMessageBox::RejectRole);
    // Buttons added with a role have no standard button value, so this one is chosen by its text.
    catcher.setButtonText("Right");
    box.exec();
    EXPECT_EQ(box.clickedButton(), right);
    ASSERT_EQ(catcher.count(), 2);
    EXPECT_EQ(catcher.seen()[0].answer, "OK");
    EXPECT_EQ(catcher.seen()[1].answer, "Right");
}

TEST(ModalCatcher, AcceptsOrRejectsOtherDialogs)
{
    ModalCatcher catcher;
    QDialog dialog;
    dialog.setWindowTitle("Settings");
    // Without a setting a plain dialog is rejected; the same dialog can then be run again with the
    // other answer.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    catcher.setAcceptDialogs(true);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_EQ(catcher.count(), 2);
    EXPECT_EQ(catcher.seen()[0].title, "Settings");
    EXPECT_EQ(catcher.seen()[0].answer, "reject");
    EXPECT_EQ(catcher.seen()[1].answer, "accept");
}

TEST(ModalCatcher, CustomHandler)
{
    ModalCatcher catcher;
    // The handler gets the window as a QWidget, so the cast holds only for windows that are
    // dialogs. done(42) ends exec() with 42, and the window is still counted.
    catcher.setHandler([](QWidget *w) { static_cast<QDialog *>(w)->done(42); });
    QDialog dialog;
    EXPECT_EQ(dialog.exec(), 42);
    EXPECT_EQ(catcher.count(), 1);
}
