/*
 * Builds a text picture of the visible widgets from scratch on each timer tick and replaces the
 * map file with it. The walk goes from the top-level windows to their descendants, and item views
 * add their rows. One function formats the widget and item lines, so their columns stay the same.
 * Nothing but the file name is kept between ticks.
 */
#include "WidgetMap.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

namespace ZyCNCApp {

namespace {

// Tabs separate the columns and a newline ends the record, so neither may survive inside a value:
// "Start\tF5" becomes "Start F5".
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString widgetText(const QWidget *w)
{
    if (auto b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    if (auto p = qobject_cast<const QProgressBar *>(w))
        return QString::number(p->value());
    // Other widget types have no text here unless they are windows, which give their title.
    return w->isWindow() ? w->windowTitle() : QString();
}

QString line(const char *kind, const QWidget *window, const QString &name, const char *className, const QRect &r,
             bool enabled, const QString &text)
{
    // The first arg call fills %1 to %4 together; each later one fills the lowest marker left, so
    // the order of the chain decides the columns.
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\n")
        .arg(QLatin1String(kind), QLatin1String(window->metaObject()->className()), oneLine(name),
             QLatin1String(className))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(enabled ? 1 : 0)
        .arg(oneLine(text));
}

// Covers the rows directly under the view's root index, first column only; children of expanded
// tree rows are not visited.
void addItems(const QAbstractItemView *view, QString &out)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        const QRect local = view->visualRect(index);
        // Rows scrolled out of sight are left out. In a viewport 200 pixels high, scrolled to the
        // top with rows of 20, rows 0 to 9 are written.
        if (!local.isValid() || !view->viewport()->rect().intersects(local))
            continue;
        // visualRect counts from the viewport's corner, not the view's, so the viewport has to do
        // the mapping; headers and frames would shift the result otherwise.
        const QRect global(view->viewport()->mapToGlobal(local.topLeft()), local.size());
        out += line("item", view->window(), view->objectName(), view->metaObject()->className(), global, true,
                    index.data().toString());
    }
}

} // namespace

QString widgetMapFromEnvironment()
{
    return qEnvironmentVariable("ZYCNC_WIDGET_MAP");
}

QString widgetMapText()
{
    const QWidget *modal = QApplication::activeModalWidget();
    QString out = QStringLiteral("modal\t%1\n").arg(modal ? QLatin1String(modal->metaObject()->className()) : QString());
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        QList<QWidget *> widgets{top};
        widgets += top->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            // isVisible is also false when an ancestor is hidden, which drops the pages behind the
            // current tab.
            if (!w->isVisible())
                continue;
            const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
            out += line("widget", top, w->objectName(), w->metaObject()->className(), global, w->isEnabled(),
                        widgetText(w));
            // A message box's buttons by their role: their texts depend on the language.
            auto box = qobject_cast<const QMessageBox *>(top);
            // Such a button gets this line besides its plain one; Yes gives 16384 in every
            // language. Buttons that are not standard ones report NoButton and get no second line.
            auto button = qobject_cast<QAbstractButton *>(w);
            if (box && button && box->standardButton(button) != QMessageBox::NoButton)
                out += line("boxbutton", top, w->objectName(), w->metaObject()->className(), global,
                            w->isEnabled(), QString::number(int(box->standardButton(button))));
            if (auto view = qobject_cast<const QAbstractItemView *>(w))
                addItems(view, out);
        }
    }
    return out;
}

void startWidgetMap(const QString &file)
{
    if (file.isEmpty())
        return;
    auto timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [file] {
        // The save file replaces the old map only on commit, so a reader finds a whole map, never
        // half of one. When opening fails, the old map stays and the next tick tries again.
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(widgetMapText().toUtf8());
            out.commit();
        }
    });
    timer->start(500);
}

} // namespace ZyCNCApp
