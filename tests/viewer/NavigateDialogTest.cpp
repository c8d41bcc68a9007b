// The address typed in the navigate dialog reaches its text only on OK.
#include "viewer/NavigateDialog.h"
#include "platform/DialogService.h"
#include "viewer/ViewerHost.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace
{

TEST(CNavigateDlg, TheTypedAddressIsTakenOnOkAndDroppedOnCancel)
{
    struct Case {
        bool ok;
        const char* expected;
    };
    const Case cases[] = { { true, "http://server/cases/" }, { false, "kept" } };
    for (const Case& c : cases) {
        CScriptedDialogs dialogs;
        // Runs in place of a user while the dialog is modal: it finds the edit by its object name,
        // types, then closes the dialog.
        dialogs.AnswerDialog([&](QDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>("3686");
            // ASSERT cannot be used here, because it returns no value and this lambda returns an
            // int.
            EXPECT_NE(edit, nullptr);
            if (edit)
                edit->setText("http://server/cases/");
            if (c.ok) {
                dialog.accept();
                return int(QDialog::Accepted);
            }
            dialog.reject();
            return int(QDialog::Rejected);
        });
        CNavigateDlg dialog;
        EXPECT_EQ(dialog.windowTitle(), " Navigate");
        // Set beforehand, so that a cancel which wrote the typed text, or cleared the old one,
        // would show.
        dialog.m_text = "kept";
        const int result = ViewerFrames().DoModalDialog(&dialog);
        EXPECT_EQ(result, c.ok ? IDOK : IDCANCEL);
        EXPECT_EQ(dialog.m_text, c.expected);
    }
}

} // namespace
