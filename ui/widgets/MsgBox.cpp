/*
 * Shows message boxes, or hands the question to an installed function that answers in their place.
 * The calls with standard buttons all pass through show(), which adds the common title, to
 * showTitled(), which fills a request and either asks the answerer or opens the box. The question
 * with free button texts takes its own path and has its own answerer, since its result is an
 * index. Both answerers are shared by the whole process and stay in force until replaced.
 */
#include "MsgBox.h"
#include "appconfig/LanguageLoader.h"
#include <QApplication>
#include <QPushButton>
#include <QVector>

namespace {
// Made on first use and empty until one is set, which means real boxes are shown. The reference
// lets the setter assign to it.
MsgBox::Answerer &answerer()
{
    static MsgBox::Answerer a;
    return a;
}

// Kept apart from the other because it returns a position in the list of texts, not a standard
// button.
MsgBox::ChoiceAnswerer &choiceAnswerer()
{
    static MsgBox::ChoiceAnswerer a;
    return a;
}
} // namespace

MsgBox::MsgBox() = default;
MsgBox::~MsgBox() = default;

// Returns the previous function so that a caller can put it back afterwards. Setting an empty one
// brings the real boxes back.
MsgBox::Answerer MsgBox::setAnswerer(Answerer a)
{
    Answerer before = answerer();
    answerer() = std::move(a);
    return before;
}

// Independent of setAnswerer(): code that must suppress every box has to set both.
MsgBox::ChoiceAnswerer MsgBox::setChoiceAnswerer(ChoiceAnswerer a)
{
    ChoiceAnswerer before = choiceAnswerer();
    choiceAnswerer() = std::move(a);
    return before;
}

// Returns the position of the clicked button in buttonTexts, or -1 if none of them was clicked.
// With three texts, a click on the last gives 2.
int MsgBox::question(QWidget *parent, const QString &text, const QStringList &buttonTexts, int defaultButton,
                     int escapeButton)
{
    MsgBoxRequest request;
    request.kind = MsgBoxRequest::Question;
    request.parent = parent;
    request.title = title();
    request.text = text;
    request.buttonTexts = buttonTexts;
    request.defaultIndex = defaultButton;
    request.escapeIndex = escapeButton;
    // The answerer gets the indices just as they were passed, without the range checks that the
    // real box applies below.
    if (choiceAnswerer())
        return choiceAnswerer()(request);

    QMessageBox box(QMessageBox::Question, request.title, text, QMessageBox::NoButton, parent);
    // Filled in the order of buttonTexts, so a position here is also the position in the caller's
    // list. The box owns the buttons.
    QVector<QPushButton *> buttons;
    for (const QString &buttonText : buttonTexts)
        buttons.push_back(box.addButton(buttonText, QMessageBox::ActionRole));
    // An index outside the list, such as -1, means no explicit choice, and the box keeps its own
    // behaviour. The same holds for the escape button.
    if (defaultButton >= 0 && defaultButton < buttons.size())
        box.setDefaultButton(buttons[defaultButton]);
    if (escapeButton >= 0 && escapeButton < buttons.size())
        box.setEscapeButton(buttons[escapeButton]);
    box.exec();
    // Must run while the box still exists. If no button was clicked the cast yields null, which is
    // not in the list, so the result is -1.
    return buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
}

// Looked up on each call and not stored, so the title follows what the language loader returns at
// that moment.
QString MsgBox::title()
{
    return LanguageLoader::instance()->lang(QStringLiteral("MessageBoxTitle"), QStringLiteral("Common"),
                                            QStringLiteral("NullValue"));
}

QMessageBox::StandardButton MsgBox::show(MsgBoxRequest::Kind kind, QWidget *parent, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
    return showTitled(kind, parent, title(), text, buttons, defaultButton);
}

// Open to callers that need their own title. Whatever the answerer returns is passed on unchecked,
// even if it is not among the offered buttons.
QMessageBox::StandardButton MsgBox::showTitled(MsgBoxRequest::Kind kind, QWidget *parent, const QString &boxTitle,
                                               const QString &text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    MsgBoxRequest request;
    request.kind = kind;
    request.parent = parent;
    request.title = boxTitle;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    if (answerer())
        return answerer()(request);

    // There is no default branch, so a compiler can warn when a new kind is added. Warning leaves
    // the switch and shares the final return, which also covers any unlisted value.
    switch (kind) {
    case MsgBoxRequest::Critical:
        return QMessageBox::critical(parent, request.title, text, buttons, defaultButton);
    case MsgBoxRequest::Information:
        return QMessageBox::information(parent, request.title, text, buttons, defaultButton);
    case MsgBoxRequest::Question:
        return QMessageBox::question(parent, request.title, text, buttons, defaultButton);
    case MsgBoxRequest::Warning:
        break;
    }
    return QMessageBox::warning(parent, request.title, text, buttons, defaultButton);
}

QMessageBox::StandardButton MsgBox::critical(QWidget *parent, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return show(MsgBoxRequest::Critical, parent, text, buttons, defaultButton);
}

// Without a parent argument the active window is used. It is null when no window of the program is
// active, and the box then opens without a parent.
QMessageBox::StandardButton MsgBox::critical(const QString &text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return show(MsgBoxRequest::Critical, QApplication::activeWindow(), text, buttons, defaultButton);
}

QMessageBox::StandardButton MsgBox::information(QWidget *parent, const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    return show(MsgBoxRequest::Information, parent, text, buttons, defaultButton);
}

QMessageBox::StandardButton MsgBox::information(const QString &text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    return show(MsgBoxRequest::Information, QApplication::activeWindow(), text, buttons, defaultButton);
}

// Told apart from the question with free texts by the third argument: standard buttons here, a
// list of strings there. This one returns the button itself, not an index.
QMessageBox::StandardButton MsgBox::question(QWidget *parent, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return show(MsgBoxRequest::Question, parent, text, buttons, defaultButton);
}

// The active window is determined at the time of the call, so the parent can differ from one
// question to the next.
QMessageBox::StandardButton MsgBox::question(const QString &text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return show(MsgBoxRequest::Question, QApplication::activeWindow(), text, buttons, defaultButton);
}

QMessageBox::StandardButton MsgBox::warning(QWidget *parent, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    return show(MsgBoxRequest::Warning, parent, text, buttons, defaultButton);
}

// As with the other short forms, the installed answerer sees the active window as the request's
// parent.
QMessageBox::StandardButton MsgBox::warning(const QString &text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    return show(MsgBoxRequest::Warning, QApplication::activeWindow(), text, buttons, defaultButton);
}
