/*
 * Puts a TesterDialog on the session that SimulatedTester manages and records the text and default
 * button of each message box as it answers it. A test plugs in a machine, calls makeDialog and
 * then connectTo, in that order, because connecting uses the session that makeDialog creates.
 * After that it clicks buttons by object name and compares the lines the controller received.
 */
#pragma once
// The dialog offscreen on a tester session over simulated controllers, with every box answered.

#include "TesterFixture.h"

#include "TesterDialog.h"
#include "ui_TesterDialog.h"

#include "MsgBox.h"

#include <QPushButton>

#include <functional>

namespace testerTest {

class DialogTest : public SimulatedTester {
protected:
    void SetUp() override
    {
        SimulatedTester::SetUp();
        // The text is stored before answerWith runs, so an answer can depend on boxes.size().
        answerer = std::make_unique<MsgBox::ScopedAnswerer>([this](const MsgBoxRequest &r) {
            boxes.push_back(r.text);
            defaults.push_back(r.defaultButton);
            return answerWith ? answerWith(r) : boxAnswer;
        });
    }
    void TearDown() override
    {
        // The dialog goes first: it holds a raw pointer to the session, and a box raised while it
        // closes still finds the answerer.
        dialog.reset();
        answerer.reset();
        SimulatedTester::TearDown();
    }
    tester::TesterDialog &makeDialog()
    {
        makeSession();
        session->setDataFolder(folder.path());
        dialog = std::make_unique<tester::TesterDialog>(session.get());
        dialog->show();
        return *dialog;
    }
    Ui::TesterDialog &ui() { return *dialog->ui(); }
    void click(const char *button)
    {
        auto *b = dialog->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    // Lines that arrive for a while after the expected count are counted too.
    std::vector<std::string> linesAfter(ZySim::Machine &m, std::size_t expected)
    {
        spinUntil([&] { return program(m).size() >= expected; }, 5000);
        spinFor(40);
        return program(m);
    }

    std::unique_ptr<MsgBox::ScopedAnswerer> answerer;
    QStringList boxes;
    QList<QMessageBox::StandardButton> defaults;
    QMessageBox::StandardButton boxAnswer = QMessageBox::Ok;
    std::function<QMessageBox::StandardButton(const MsgBoxRequest &)> answerWith;
    std::unique_ptr<tester::TesterDialog> dialog;
};

} // namespace testerTest
