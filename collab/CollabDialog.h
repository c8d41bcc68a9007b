// The collaboration dialog: the users signed on to the same server, a session name, and the
// buttons that create, join, invite or disconnect. Also the small windows of the session
// controller: calling, invited, waiting for approval, and the approval question.
#pragma once

#include "app/IPAddress.h"
#include "platform/WinTypes.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class CCollabController;

// One signed-on user of the list.
struct CCollabUserRecord {
    std::string otherWords;
    std::string firstWord;
    CIPAddress address;

    std::string DisplayName() const;
};

// The answer of the user list, read: the other users sorted, this machine's own line apart.
struct CCollabUserList {
    std::vector<CCollabUserRecord> users;
    bool hasOwn = false;
    CCollabUserRecord own;
    bool serverPortKnown = false;
    UINT serverPort = 0;
};

// Reads the answer text against this machine's own addresses.
CCollabUserList ParseCollabUserList(const std::string& answer, const std::vector<CIPAddress>& own);
// This machine's IPv4 addresses, from its network interfaces.
std::vector<CIPAddress> LocalIPv4Addresses();
// Stable: named users by their first word, case-insensitively; unnamed ones last.
void SortCollabUsers(std::vector<CCollabUserRecord>& users);

class CCollabDialog : public QDialog
{
public:
    explicit CCollabDialog(QWidget* parent = nullptr);
    ~CCollabDialog() override;

    void RequestUserList();
    // The user list's answer: 1 received, 2 failed, 3 no rights, 4 cancelled.
    void OnUserListReceived(int code, const std::string& answer);
    void ShowDialog();
    void HideDialog();
    void UpdateControls();
    bool IsShown() const { return m_shown; }
    bool IsRequestRunning() const { return m_requestRunning; }

    void OnCreate();
    void OnJoin();
    void OnInvite();

    const CCollabUserList& GetUsers() const { return m_list; }
    QListWidget* GetListBox() const { return m_listBox; }
    QLineEdit* GetNameEdit() const { return m_nameEdit; }
    QPushButton* GetCreateButton() const { return m_create; }
    QPushButton* GetJoinButton() const { return m_join; }
    QPushButton* GetInviteButton() const { return m_invite; }
    QPushButton* GetDisconnectButton() const { return m_disconnect; }

private:
    std::string ReadSessionName() const;
    UINT Port() const;
    CCollabController* Controller() const;

    bool m_requestRunning = false;
    CCollabUserList m_list;
    bool m_shown = false;
    QLineEdit* m_nameEdit = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_join = nullptr;
    QPushButton* m_invite = nullptr;
    QPushButton* m_disconnect = nullptr;
    QListWidget* m_listBox = nullptr;
    QLabel* m_nameLabel = nullptr;
};

// A window with a text and one or two buttons centred under it.
class CCollabTextDlg : public QDialog
{
public:
    CCollabTextDlg(const char* okText, const char* cancelText);
    void SetText(const std::string& text);
    std::string GetText() const;
    bool IsOpen() const { return m_open; }
    void Open();
    void Close();

protected:
    QLabel* m_text = nullptr;
    bool m_open = false;
};

// "Calling %s ...": Cancel ends the invitation.
class CCollabCallingDlg : public CCollabTextDlg
{
public:
    explicit CCollabCallingDlg(CCollabController* controller);
};

// An invitation: OK accepts, Cancel refuses.
class CCollabInviteDlg : public CCollabTextDlg
{
public:
    CCollabInviteDlg();
};

// Shown while a join request waits at the server or with the approving member.
class CCollabWaitingDlg : public CCollabTextDlg
{
public:
    CCollabWaitingDlg();
};

// A member asks to join: Yes or No.
class CCollabJoinDlg : public CCollabTextDlg
{
public:
    explicit CCollabJoinDlg(CCollabController* controller);
    void Show(const std::string& userName, int member);
    int GetMember() const { return m_member; }

private:
    void Answer(bool approved);

    CCollabController* m_controller;
    int m_member = -1;
};
