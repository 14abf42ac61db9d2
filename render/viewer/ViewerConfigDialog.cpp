/*
 * Edits a working copy of one viewer's light settings and hands it to ViewerConfigFilter for
 * storage and display. The constructor builds the widgets, connects them and then fills them from
 * the file. The colour and brightness slots write to the working copy at once, while the direction
 * lives as text in its field until saving parses it. Nothing reaches the file or the viewer before
 * the save button is pressed.
 */
#include "viewer/ViewerConfigDialog.h"
#include "foundation/ProgramFolder.h"
#include "viewer/IViewer.h"
#include "viewer/QColorLineEdit.h"
#include "viewer/RenderUtil.h"
#include "viewer/ViewerConfig.h"
#include <QColorDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The developer rows show only in debug builds with the marker file in the program folder.
bool viewerConfigDeveloperRows()
{
#ifdef NDEBUG
    return false;
#else
    return QFileInfo::exists(core::programPath(QStringLiteral("out.debug")));
#endif
}

// The field's Base colour is more than decoration: slotColorClicked reads it back as the starting
// colour of the picker.
void viewerConfigShowColour(QColorLineEdit *field, const QColor &colour)
{
    QPalette palette = field->palette();
    palette.setBrush(QPalette::All, QPalette::Base, colour);
    field->setPalette(palette);
    field->setText(QString::asprintf("%d,%d,%d", colour.red(), colour.green(), colour.blue()));
}

} // namespace

struct ViewerConfigDialog::PImpl
{
    // Not owned, and used by the slots for as long as the dialog lives. With null, GetView does
    // nothing and saving writes the file without a viewer to apply it to.
    core::IViewer *viewer = nullptr;
    QString name;
    ViewerConfig config;
    QSlider *slider = nullptr;
    QColorLineEdit *colour = nullptr;
    QLineEdit *direction = nullptr;
    QPushButton *getView = nullptr;
    QPushButton *save = nullptr;
    QPushButton *close = nullptr;
};

ViewerConfigDialog::ViewerConfigDialog(core::IViewer *viewer, const QString &name, QWidget *parent,
                                       Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::WindowStaysOnTopHint), m_impl(std::make_shared<PImpl>())
{
    setFixedWidth(400);
    setWindowTitle(tr("Viewer Config"));
    PImpl &d = *m_impl;
    d.viewer = viewer;
    d.name = name;
    d.slider = new QSlider(Qt::Horizontal);
    // Set before the file is loaded, so a stored value outside 1..100 is limited when it reaches
    // the slider.
    d.slider->setRange(1, 100);
    d.colour = new QColorLineEdit();
    // Typed text would have no effect, because saving takes the colour from the working copy and
    // not from this field.
    d.colour->setReadOnly(true);
    d.direction = new QLineEdit();
    d.getView = new QPushButton(tr("GetView"));
    d.save = new QPushButton(tr("Save/Preview"));
    d.close = new QPushButton(tr("Close"));

    auto *grid = new QGridLayout();
    auto *colourLabel = new QLabel(tr("LightColor"));
    auto *directionLabel = new QLabel(tr("LightDirection"));
    grid->addWidget(colourLabel, 0, 0);
    grid->addWidget(d.colour, 0, 1);
    grid->addWidget(directionLabel, 1, 0);
    grid->addWidget(d.direction, 1, 1, 1, 2);
    grid->addWidget(d.getView, 2, 1);
    grid->addWidget(new QLabel(tr("Bright")), 4, 0);
    grid->addWidget(d.slider, 4, 1, 1, 2);
    const bool developer = viewerConfigDeveloperRows();
    // Only these four are hidden. The direction field still works while hidden: GetView fills it
    // and saving reads it.
    for (QWidget *w : {static_cast<QWidget *>(colourLabel), static_cast<QWidget *>(d.colour),
                       static_cast<QWidget *>(directionLabel), static_cast<QWidget *>(d.direction)})
        w->setVisible(developer);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(60);
    buttons->addWidget(d.save);
    buttons->addWidget(d.close);
    auto *layout = new QVBoxLayout();
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The widgets were made without a parent; installing the layout makes the dialog their parent,
    // which then deletes them.
    setLayout(layout);

    connect(d.colour, SIGNAL(clicked()), this, SLOT(slotColorClicked()));
    connect(d.save, SIGNAL(clicked()), this, SLOT(slotSaveFile()));
    connect(d.close, SIGNAL(clicked()), this, SLOT(close()));
    // Connected before the load below, so a stored 250 moves the slider to 100 and the signal
    // corrects the working copy to 100 as well.
    connect(d.slider, SIGNAL(valueChanged(int)), this, SLOT(slotSpeclarValue(int)));
    connect(d.getView, SIGNAL(clicked()), this, SLOT(slotGetView()));

    if (ViewerConfigFilter::loadConfigFile(viewer, name, d.config)) {
        const ViewerConfig &c = d.config;
        viewerConfigShowColour(d.colour, QColor(c.lightColor[0], c.lightColor[1], c.lightColor[2]));
        d.direction->setText(QString::asprintf("%1.2f, %1.2f, %1.2f, %1.2f", double(c.lightDir[0]),
                                               double(c.lightDir[1]), double(c.lightDir[2]), 0.0));
        d.slider->setValue(c.shiness);
    }
}

ViewerConfigDialog::~ViewerConfigDialog() = default;

QSlider *ViewerConfigDialog::brightnessSlider() const { return m_impl->slider; }
QColorLineEdit *ViewerConfigDialog::colorField() const { return m_impl->colour; }
QLineEdit *ViewerConfigDialog::directionField() const { return m_impl->direction; }
QPushButton *ViewerConfigDialog::saveButton() const { return m_impl->save; }
QPushButton *ViewerConfigDialog::closeButton() const { return m_impl->close; }
QPushButton *ViewerConfigDialog::getViewButton() const { return m_impl->getView; }

void ViewerConfigDialog::slotSaveFile()
{
    PImpl &d = *m_impl;
    const QStringList parts = d.direction->text().split(QLatin1Char(','), Qt::KeepEmptyParts);
    // With fewer than three parts, as in an empty field, the direction already in the working copy
    // is kept. Parts after the third are ignored.
    if (parts.size() >= 3) {
        for (int i = 0; i < 3; ++i)
            d.config.lightDir[i] = parts[i].toFloat();
    }
    // Read from the slider again because the signal comes only on a change: a loaded 0 leaves the
    // slider at its minimum of 1, and the working copy would still say 0.
    d.config.shiness = d.slider->value();
    if (!ViewerConfigFilter::saveConfigFile(d.viewer, d.name, d.config)) {
        QMessageBox::warning(this, tr("Viewer Config"),
                             tr("The settings could not be saved to %1.").arg(ViewerConfigFilter::configPath(d.name)));
        // The viewer and the defaults for new materials stay as they were, while the working copy
        // keeps the edits for another try.
        return;
    }
    ViewerConfigFilter::applyViewer(d.viewer, d.config);
    // Materials made from now on start with these highlight values.
    core::RenderUtil::gSpecularFactor = float(d.config.shiness) / 100.0f;
    // The same number as kViewerConfigShininess, which applyViewer has just given to the existing
    // drawables.
    core::RenderUtil::gShininess = 128.0f;
}

void ViewerConfigDialog::slotColorClicked()
{
    PImpl &d = *m_impl;
    const QColor colour = QColorDialog::getColor(d.colour->palette().color(QPalette::Base), this);
    // A cancelled picker returns an invalid colour, and the old one stays.
    if (!colour.isValid())
        return;
    viewerConfigShowColour(d.colour, colour);
    d.config.lightColor[0] = static_cast<unsigned char>(colour.red());
    d.config.lightColor[1] = static_cast<unsigned char>(colour.green());
    d.config.lightColor[2] = static_cast<unsigned char>(colour.blue());
}

void ViewerConfigDialog::slotSpeclarValue(int value)
{
    m_impl->config.shiness = value;
}

void ViewerConfigDialog::slotGetView()
{
    PImpl &d = *m_impl;
    if (!d.viewer)
        return;
    core::Point3<float> eye, centre, up;
    d.viewer->getLookAt(eye, centre, up);
    // Only the up vector is used, negated: an up of (0, 1, 0) gives a y of -1.000000. This fills
    // the text field alone, so the direction takes effect on saving. Six decimals match what
    // saveConfigFile writes.
    d.direction->setText(QString::asprintf("%1.6f, %1.6f, %1.6f, 0.0", double(-up[0]), double(-up[1]), double(-up[2])));
}
