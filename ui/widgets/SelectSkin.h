#pragma once
#include "UIGlobal.h"
#include <QDialog>
#include <QSet>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QPushButton;

// Builds the whole style sheet of a skin: its main sheet, then every "skin_" sheet beside it.
class ZY3D_UI_EXPORT SkinFilter
{
public:
    static QString GetSkinString(const QString &styleSheetPath);
};

// Lists the style sheets below a folder; clicking one applies it to the program at once as a
// preview. Close or Escape put the current skin back.
class ZY3D_UI_EXPORT QSelectSkin : public QDialog
{
    Q_OBJECT
public:
    explicit QSelectSkin(QWidget *parent = nullptr);
    virtual ~QSelectSkin();

    void findAllSkin();
    void setSkinPath(const QString &folder);
    void setCurrentSkin(const QString &styleSheetPath);

    QListWidget *list() const { return m_list; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *closeButton() const { return m_close; }

signals:
    void signalUnSkin();
    void signalUseSkin(QString styleSheetPath);
    void signalRefreshRender(QString styleSheetPath);

protected:
    virtual void reject() override;

private slots:
    void slotOk();
    void slotCancel();
    void slotUnSkin();
    void slotSelectItem(QListWidgetItem *item);

private:
    bool findAllQssFile(const QString &folder);
    void initWidget();

    QListWidget *m_list = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_close = nullptr;
    QString m_skinPath;
    QString m_currentSkin;
    QSet<QString> m_visited;
};
