#pragma once
#include "MeshFile.h"
#include "mesh/Point3.h"
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

namespace core {
class IEventHandler;
class IViewer;
class Node;
}

namespace meshview {

// A surface point picked under the pointer.
struct Pick
{
    bool hit = false;
    int face = -1;
    core::Point3<float> point;  // scene coordinates
    QPoint clicked;             // widget pixel, y down
    QPoint projected;           // where the point projects back to, widget pixel
};

struct ViewOptions
{
    // Errors go to standard error only, never into a message box.
    bool noGuiErrors = false;
    QString snapshotFolder;
};

// The viewer window: the toolkit's GL widget viewer with its trackball, the information panel,
// picking by double click, snapshots, and a progress bar while a file is read.
class MeshViewWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MeshViewWindow(const ViewOptions &options);
    ~MeshViewWindow() override;

    core::IViewer *viewer() const { return m_viewer; }
    // Reads the files one after the other and shows every one that could be read, in place of
    // the shown ones when replace is set; false when one could not (its message has been given).
    bool openFiles(const QStringList &paths, bool replace);
    bool isLoading() const { return m_loading; }
    bool hasModel() const { return !m_shown.isEmpty(); }
    void picked(const Pick &pick);
    // Called after each frame.
    void frameDrawn();

public slots:
    void chooseFiles();
    void saveSnapshot();
    void togglePanel();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report(const QString &message);
    void showProgress(int position, const QString &text);
    // The load's one bar: each stage of each file has its share, the first frame the last one.
    void beginStage(LoadStage stage);
    void setBar(int value, bool now);
    void endLoad();
    LoadStages stagesToThisThread();
    friend class ProgressReceiver;

    ViewOptions m_options;
    core::IViewer *m_viewer = nullptr;
    std::shared_ptr<core::Node> m_models;
    std::shared_ptr<core::IEventHandler> m_frameHandler;
    std::unique_ptr<QObject> m_progressReceiver;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QStringList m_shown;
    bool m_loading = false;
    bool m_awaitFrame = false;  // the load ends with the first frame drawn after it
    LoadStage m_stage = LoadStage::Read;
    QString m_stageFile;
    int m_fileIndex = 0;
    int m_fileCount = 1;
    int m_bar = 0;
    QElapsedTimer m_barSet;
    bool m_closeWanted = false;
    bool m_announced = false;
    bool m_panel = true;
};

} // namespace meshview
