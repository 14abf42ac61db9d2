/*
 * Offers the known languages in a combo box beside the version text, and writes a new choice to
 * the settings the moment the box changes. The two buttons therefore differ only in the dialog's
 * result: Cancel does not take a language change back. The constructor fills the box from the
 * language map, selects the configured entry and connects the signal last, so the slot sees later
 * changes alone.
 */
#include "panels/ZyHelpPage.h"
#include "appconfig/AppConfigParser.h"
#include "appconfig/LanguageLoader.h"
#include "settings/ZySettingsText.h"
#include "settings/ZySkinButton.h"
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

using ZyCNC::settings::lang;

class ZyHelpPage::Imple
{
public:
    QComboBox *languages = nullptr;
};

namespace {
QPushButton *dialogButton(QWidget *parent, const char *objectName, const QString &tip)
{
    auto button = ZyCNC::settings::skinButton(parent, objectName, tip);
    button->setMaximumHeight(32);
    return button;
}
} // namespace

ZyHelpPage::ZyHelpPage(QWidget *parent)
    : QDialog(parent)
    , d(std::make_shared<Imple>())
{
    setMinimumSize(300, 300);
    auto column = new QVBoxLayout(this);

    auto languageRow = new QHBoxLayout;
    languageRow->addWidget(new QLabel(lang("Language", "UI"), this));
    d->languages = new QComboBox(this);
    d->languages->setView(new QListView(d->languages));
    languageRow->addWidget(d->languages);
    column->addLayout(languageRow);

    auto versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel(lang("About.Ver", "App"), this));
    versionRow->addWidget(new QLabel(lang("About.Number", "App"), this));
    column->addLayout(versionRow);

    auto buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    auto apply = dialogButton(this, "apply", lang("ButtonOk", "Common"));
    auto cancel = dialogButton(this, "cancel", lang("ButtonCancel", "Common"));
    buttonRow->addWidget(apply);
    buttonRow->addWidget(cancel);
    column->addLayout(buttonRow);

    const QString configured = design::AppConfigParser::getInstance()->getLanguage();
    const LanguageLoader::LangMap languages = LanguageLoader::instance()->getLangMap();
    // Stays -1, an empty selection, when the configured language is not in the map.
    int selected = -1;
    for (auto it = languages.cbegin(); it != languages.cend(); ++it) {
        // The title is what the user sees; the identifier travels as item data, from which
        // slotCurrentIndexChanged reads it back.
        d->languages->addItem(it.value(), it.key());
        // Case is ignored, so an identifier written differently in the settings still finds its
        // entry. The item just added is the last one, hence count() - 1.
        if (it.key().compare(configured, Qt::CaseInsensitive) == 0)
            selected = d->languages->count() - 1;
    }
    d->languages->setCurrentIndex(selected);

    // Connected after filling: the first selection stores nothing.
    connect(d->languages, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZyHelpPage::slotCurrentIndexChanged);
    connect(apply, &QPushButton::clicked, this, &ZyHelpPage::apply_clicked);
    connect(cancel, &QPushButton::clicked, this, &ZyHelpPage::cancel_clicked);

    // Not resizable, like the suite's other dialogs: the window manager draws a resizable window's
    // grip strip, light on the dark skin, along its bottom edge.
    setFixedSize(minimumSize().expandedTo(sizeHint()));
}

ZyHelpPage::~ZyHelpPage() = default;

void ZyHelpPage::slotCurrentIndexChanged(int index)
{
    // Qt reports -1 when the selection is cleared; returning here keeps an empty identifier from
    // being stored.
    if (index < 0 || index >= d->languages->count())
        return;
    // The identifier, never the title: the translation service opens the file it names.
    const QString language = d->languages->itemData(index).toString();
    auto settings = design::AppConfigParser::getInstance();
    settings->setLanguage(language, false);
    // Saved before the loader is called, so the choice is handed to the settings file whatever the
    // load does.
    settings->save();
    LanguageLoader::instance()->load(settings->getLanguage(), false, QString());
}

void ZyHelpPage::apply_clicked()
{
    // Nothing is left to store here, because the slot has already saved the language.
    accept();
}

void ZyHelpPage::cancel_clicked()
{
    reject();
}
