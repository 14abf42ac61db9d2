/*
 * Shows an HTML document as a scene item and reports presses and double clicks as signals. The
 * constructor installs a document of its own, setHtml refills and measures it, and the hover
 * handlers share a flag that pairs each cursor push with one pop.
 */
#include "geometry/URichTextItem.h"
#include "viewer/IGraphPosition.h"
#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QGraphicsSceneMouseEvent>
#include <QTextDocument>

namespace core {

URichTextItem::URichTextItem(IViewer *viewer, QGraphicsItem *parent) : QGraphicsTextItem(parent)
{
    m_graphPosition = std::make_shared<IGraphPosition>(viewer, this);
    setAcceptHoverEvents(true);
    m_document = new QTextDocument();
    setDocument(m_document);
    QFont font(QStringLiteral("Microsoft Yahei"));
    font.setPixelSize(12);
    m_document->setDefaultFont(font);
    // With the 12 pixel font the margin is 9 pixels on each side, and the size measured in setHtml
    // includes it.
    m_document->setDocumentMargin(0.75 * font.pixelSize());
}

URichTextItem::~URichTextItem()
{
    if (m_cursorPushed)
        QApplication::restoreOverrideCursor();
    // The item stops using the document before it goes.
    QTextDocument *document = m_document;
    m_document = nullptr;
    setDocument(new QTextDocument(this));
    // The document was created without a parent, so it has to be deleted by hand; its replacement
    // belongs to the item.
    delete document;
    m_graphPosition.reset();
}

void URichTextItem::setHtml(const QString &html)
{
    m_document->clear();
    m_document->setHtml(html);
    const QSizeF size = m_document->size();
    m_width = int(size.width());
    m_height = int(size.height());
}

QString URichTextItem::escapedText(const QString &text)
{
    return text.toHtmlEscaped();
}

void URichTextItem::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    // One push per enter, popped at the leave or when the item goes.
    if (!m_cursorPushed) {
        // Override cursors form an application-wide stack, so an unmatched push would leave the
        // hand showing everywhere.
        QApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
        m_cursorPushed = true;
    }
    QGraphicsTextItem::hoverEnterEvent(event);
}

void URichTextItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    if (m_cursorPushed) {
        QApplication::restoreOverrideCursor();
        m_cursorPushed = false;
    }
    QGraphicsTextItem::hoverLeaveEvent(event);
}

void URichTextItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsTextItem::mousePressEvent(event);
    emit clicked(int(event->buttons()), int(event->modifiers()));
}

void URichTextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsTextItem::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

} // namespace core
