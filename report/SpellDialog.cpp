/*
 * Asks the user about one unknown word and holds the answer until the caller has read it. Each
 * button ends the dialog with its own result code through done(), and GetReplacement is read from
 * the line edit afterwards. The suggestion list feeds the line edit, and the line edit's text
 * decides whether Change is enabled, so picking and typing take the same path.
 */
#include "report/SpellDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CSpellDialog::CSpellDialog(const QString& word, const std::vector<QString>& suggestions,
    bool canChange, QWidget* parent)
    : QDialog(parent)
    , m_word(word)
    , m_canChange(canChange)
{
    setWindowTitle(" Spelling");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Not in dictionary:", this), 0, 0);
    m_pWordLabel = new QLabel(word, this);
    // A QLabel guesses the format by default; plain text shows the word as written even if it
    // looks like markup.
    m_pWordLabel->setTextFormat(Qt::PlainText);
    grid->addWidget(m_pWordLabel, 0, 1);
    grid->addWidget(new QLabel("Change to:", this), 1, 0);
    m_pReplacement = new QLineEdit(this);
    grid->addWidget(m_pReplacement, 1, 1);
    grid->addWidget(new QLabel("Suggestions:", this), 2, 0, Qt::AlignTop);
    m_pSuggestions = new QListWidget(this);
    for (const QString& suggestion : suggestions)
        m_pSuggestions->addItem(suggestion);
    grid->addWidget(m_pSuggestions, 2, 1);

    auto* buttons = new QVBoxLayout();
    const auto button = [&](const char* caption, int result) {
        auto* b = new QPushButton(caption, this);
        // The handler copies result because it runs after this constructor's locals are gone.
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(b);
        return b;
    };
    button("&Ignore", kIgnore)->setDefault(!canChange || suggestions.empty());
    button("I&gnore All", kIgnoreAll);
    m_pChange = button("&Change", kChange);
    button("&Add", kAdd);
    button("Close", kClose);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 3, 1);

    connect(m_pSuggestions, &QListWidget::currentTextChanged, m_pReplacement,
        &QLineEdit::setText);
    connect(m_pSuggestions, &QListWidget::itemDoubleClicked, this, [this] {
        if (m_canChange)
            done(kChange);
    });
    connect(m_pReplacement, &QLineEdit::textChanged, this,
        [this](const QString& text) { m_pChange->setEnabled(m_canChange && !text.isEmpty()); });
    // Selecting the row fires currentTextChanged, which fills the line edit, so the connections
    // above must exist by now.
    if (!suggestions.empty())
        m_pSuggestions->setCurrentRow(0);
    // Without suggestions no signal has fired yet, so the state of Change is set here directly.
    m_pChange->setEnabled(m_canChange && !m_pReplacement->text().isEmpty());
    m_pChange->setDefault(m_pChange->isEnabled());
}

std::vector<QString> CSpellDialog::GetSuggestions() const
{
    std::vector<QString> list;
    for (int i = 0; i < m_pSuggestions->count(); ++i)
        list.push_back(m_pSuggestions->item(i)->text());
    return list;
}

QString CSpellDialog::GetReplacement() const { return m_pReplacement->text(); }

void CSpellDialog::SetReplacement(const QString& text) { m_pReplacement->setText(text); }
