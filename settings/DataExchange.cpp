/*
 * Moves values one way per exchange: m_bSaveAndValidate decides whether a DDX function fills its
 * control or reads it back. The functions share the failure flag in CDataExchange; after the first
 * Fail() the DDX calls return at once and leave their variables alone, so a caller can list them
 * in order and ask Failed() at the end. A range check belongs after the DDX_Text() that read the
 * number.
 */
#include "settings/DataExchange.h"

#include "app/AppDialogs.h"
#include "platform/TextCodec.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace
{

constexpr const char* kNotAnInteger = "Please enter an integer.";
constexpr const char* kIntegerRange = "Please enter an integer between %1 and %2.";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match is replaced; kIntegerRange holds each of its markers once.
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

CDataExchange::CDataExchange(QWidget* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate)
    , m_pDialog(dialog)
{
}

void CDataExchange::Fail(QWidget* control, const std::string& message)
{
    if (m_failed)
        return;
    // Set before the box appears, so a further failure reported while it is open returns above.
    m_failed = true;
    AppDialogs().MessageBoxOwned(
        m_pDialog ? m_pDialog->window() : nullptr, message.c_str(), nullptr, MB_ICONEXCLAMATION);
    if (control) {
        control->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
    }
}

bool ParseWholeNumber(const std::string& text, int& value)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    char* end = nullptr;
    // strtol() sets errno on overflow but does not clear it on success. "12 " gives 12, while "",
    // "12a" and numbers beyond int are refused with value left untouched.
    errno = 0;
    const long number = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    value = static_cast<int>(number);
    return true;
}

void DDX_Text(CDataExchange& dx, QLineEdit* edit, int& value)
{
    if (dx.Failed() || !edit)
        return;
    if (dx.Loading()) {
        edit->setText(QString::number(value));
        return;
    }
    // A local takes the parsed number so that a refused text leaves the caller's value as it was.
    int read = 0;
    if (!ParseWholeNumber(QStringToAnsi(edit->text()), read)) {
        dx.Fail(edit, kNotAnInteger);
        return;
    }
    value = read;
}

void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::string& value)
{
    if (dx.Failed() || !edit)
        return;
    if (dx.Loading())
        edit->setText(AnsiToQString(value));
    else
        value = QStringToAnsi(edit->text());
}

void DDV_MaxChars(CDataExchange& dx, QLineEdit* edit, int count)
{
    if (dx.Loading() && edit && count > 0)
        edit->setMaxLength(count);
}

void DDV_MinMaxInt(CDataExchange& dx, QLineEdit* edit, int value, int minimum, int maximum)
{
    // Saving() turns false after a failure, so a text that DDX_Text() already refused gets no
    // second message. Both bounds are allowed; DDX_Text() stores the number before this check, so
    // the caller must rely on Failed().
    if (!dx.Saving() || (value >= minimum && value <= maximum))
        return;
    std::string text = ReplaceAll(kIntegerRange, "%1", std::to_string(minimum));
    dx.Fail(edit, ReplaceAll(text, "%2", std::to_string(maximum)));
}

void DDX_Check(CDataExchange& dx, QAbstractButton* box, int& value)
{
    if (dx.Failed() || !box)
        return;
    if (dx.Loading())
        box->setChecked(value != 0);
    else
        value = box->isChecked() ? 1 : 0;
}

void SetRadioChecked(QAbstractButton* button, bool checked)
{
    if (!button)
        return;
    // An exclusive radio refuses to be unchecked on its own.
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
}

void DDX_Radio(CDataExchange& dx, const std::vector<QAbstractButton*>& group, int& index)
{
    if (dx.Failed())
        return;
    if (dx.Loading()) {
        // An index of -1 matches no button and so clears the whole group.
        for (std::size_t i = 0; i < group.size(); ++i)
            SetRadioChecked(group[i], static_cast<int>(i) == index);
        return;
    }
    index = -1;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (group[i] && group[i]->isChecked()) {
            // Null entries are skipped but keep their place in the numbering.
            index = static_cast<int>(i);
            break;
        }
}

void DDX_CBIndex(CDataExchange& dx, QComboBox* combo, int& index)
{
    if (dx.Failed() || !combo)
        return;
    if (dx.Loading())
        combo->setCurrentIndex(index);
    else
        index = combo->currentIndex();
}
