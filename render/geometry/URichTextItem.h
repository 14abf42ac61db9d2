#pragma once
#include "foundation/RenderExport.h"
#include <QGraphicsTextItem>
#include <memory>

class QTextDocument;

namespace core {

class IGraphPosition;
class IViewer;

// A graphics-scene text item showing an HTML document over the 3D view; its graph position
// keeps it at an anchor of the viewer's window.
class ZY_RENDER_EXPORT URichTextItem : public QGraphicsTextItem
{
    Q_OBJECT
public:
    explicit URichTextItem(IViewer *viewer, QGraphicsItem *parent = nullptr);
    // Pops the hover cursor when the item goes while the pointer is over it.
    ~URichTextItem() override;

    // Callers may set its default font, text option and margin before setting the text.
    QTextDocument *document() const { return m_document; }
    // Replaces the document's content and stores its size (truncated) as width and height.
    void setHtml(const QString &html);
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::shared_ptr<IGraphPosition> getGraphPosition() const { return m_graphPosition; }

    // A text from outside (a file or mesh name) as markup that shows it literally.
    static QString escapedText(const QString &text);

signals:
    void clicked(int buttons = 0, int modifiers = 0);
    void doubleClicked();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    QTextDocument *m_document = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_cursorPushed = false;
    std::shared_ptr<IGraphPosition> m_graphPosition;
};

} // namespace core
