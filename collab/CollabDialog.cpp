/*
 * Lets the user find others logged in to the server and start, join or leave a collaboration
 * session with them. RequestUserList starts the download, OnUserListReceived turns the answer into
 * the member list, and the dialog opens when that list holds somebody else. The buttons then pass
 * the session name, port and display names to the controller, which does the session work; its
 * phase decides which buttons are enabled. The small windows at the end show progress and
 * questions, and hand the user's answers to the session or the controller.
 */
#include "collab/CollabDialog.h"

#include "app/AppDialogs.h"
#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "collab/CollabUserListRequest.h"
#include "platform/DialogService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <strings.h>

namespace
{

constexpr UINT kDefaultPort = 1459;
const char* const kCaption = "Collaboration";

// Strips white space at both ends, including the CR left by a CRLF line end; text that is all
// white space becomes empty.
std::string Trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\n\v\f");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// ---- user records ----

std::string CCollabUserRecord::DisplayName() const
{
    // The first word goes to the end, so a record parsed from "Smith^John" is displayed as "John
    // Smith". A record without words still gets a text, which also covers the user's own name when
    // the list had no line for this machine.
    if (otherWords.empty() && firstWord.empty())
        return "User name unavailable";
    if (!otherWords.empty())
        return otherWords + " " + firstWord;
    return firstWord;
}

// Collects the addresses of this machine, by which ParseCollabUserList recognises the user's own
// line. IPv6 addresses are left out because the records hold four address bytes.
std::vector<CIPAddress> LocalIPv4Addresses()
{
    std::vector<CIPAddress> addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        CIPAddress ip;
        if (ip.Parse(address.toString().toStdString().c_str()))
            addresses.push_back(ip);
    }
    return addresses;
}

CCollabUserList ParseCollabUserList(const std::string& answer, const std::vector<CIPAddress>& own)
{
    CCollabUserList list;
    std::size_t at = 0;
    // Text after the last LF is not a line.
    for (std::size_t end; (end = answer.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = answer.substr(at, end - at);
        // The split is at the first blank of the untrimmed line, so a line that starts with a
        // blank has an empty key and is dropped below.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        const std::string key = Lower(Trim(line.substr(0, blank)));
        std::string value = Trim(line.substr(blank + 1));
        if (key.empty())
            continue;
        if (key == "serverport") {
            unsigned long port = 0;
            // A value that doesn't start with a number leaves serverPortKnown unset, and Port()
            // then falls back to the default.
            if (std::sscanf(value.c_str(), "%lu", &port) == 1) {
                list.serverPortKnown = true;
                list.serverPort = static_cast<UINT>(port);
            }
            continue;
        }
        CIPAddress address;
        if (!address.Parse(key.c_str()))
            continue;
        // Carets separate the words of a name. Trimming again afterwards removes blanks that came
        // from carets at either end.
        std::replace(value.begin(), value.end(), '^', ' ');
        value = Trim(value);
        CCollabUserRecord record;
        record.address = address;
        std::size_t word = 0;
        bool first = true;
        while (word < value.size()) {
            const std::size_t start = value.find_first_not_of(' ', word);
            if (start == std::string::npos)
                break;
            // find returns npos for the last word; min turns that into the end of the value, which
            // also ends the loop.
            const std::size_t stop = std::min(value.find(' ', start), value.size());
            const std::string piece = value.substr(start, stop - start);
            if (first)
                record.firstWord = piece;
            else
                record.otherWords += piece + " ";
            first = false;
            word = stop;
        }
        // Each further word was added with a blank after it; the last blank goes.
        if (!record.otherWords.empty())
            record.otherWords.pop_back();
        const BYTE bytes[4] = { address.a, address.b, address.c, address.d };
        const bool isOwn = std::any_of(
            own.begin(), own.end(), [&](const CIPAddress& mine) { return mine.IsEqual(bytes); });
        // The user's own line is kept apart so that nobody can pick themselves from the list. If
        // several lines match local addresses, the last one wins.
        if (isOwn) {
            list.own = record;
            list.hasOwn = true;
        } else {
            list.users.push_back(record);
        }
    }
    SortCollabUsers(list.users);
    return list;
}

void SortCollabUsers(std::vector<CCollabUserRecord>& users)
{
    // Orders by first word without regard to case, with nameless records last: "smith", "" and
    // "Adams" become "Adams", "smith", "". Two nameless records compare as equal, as a strict
    // ordering requires, and the stable sort keeps them in the server's order.
    std::stable_sort(
        users.begin(), users.end(), [](const CCollabUserRecord& a, const CCollabUserRecord& b) {
            if (a.firstWord.empty() || b.firstWord.empty())
                return !a.firstWord.empty() && b.firstWord.empty();
            return strcasecmp(a.firstWord.c_str(), b.firstWord.c_str()) < 0;
        });
}

// ---- the dialog ----

CCollabDialog::CCollabDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(" Collaboration");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Users logged in to server:", this));
    m_listBox = new QListWidget(this);
    layout->addWidget(m_listBox);
    m_nameLabel = new QLabel("Enter session name:", this);
    layout->addWidget(m_nameLabel);
    m_nameEdit = new QLineEdit(this);
    layout->addWidget(m_nameEdit);
    auto* buttons = new QHBoxLayout;
    m_create = new QPushButton("Create new session", this);
    m_join = new QPushButton("Join existing session", this);
    m_invite = new QPushButton("Invite user from list", this);
    m_disconnect = new QPushButton("Disconnect", this);
    auto* cancel = new QPushButton("Cancel", this);
    for (QPushButton* button : { m_create, m_join, m_invite, m_disconnect, cancel })
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(m_create, &QPushButton::clicked, this, [this] { OnCreate(); });
    connect(m_join, &QPushButton::clicked, this, [this] { OnJoin(); });
    connect(m_invite, &QPushButton::clicked, this, [this] { OnInvite(); });
    connect(m_listBox, &QListWidget::itemDoubleClicked, this, [this] { OnInvite(); });
    connect(m_disconnect, &QPushButton::clicked, this, [] {
        if (CCollabManager* manager = GetCollabManager())
            manager->GetSession()->PostEndSession(1);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { HideDialog(); });
}

CCollabDialog::~CCollabDialog() = default;

CCollabController* CCollabDialog::Controller() const
{
    CCollabManager* manager = GetCollabManager();
    return manager ? manager->GetController() : nullptr;
}

// Starts one download at a time; a call while one is running does nothing. The result arrives
// through OnUserListReceived, which clears the flag whatever the code is.
void CCollabDialog::RequestUserList()
{
    if (m_requestRunning)
        return;
    const std::string host = AppSessions().GetServerHost();
    if (host.empty()) {
        AppDialogs().MessageBox("You should log in to a server first.", kCaption, MB_OK);
        return;
    }
    char address[1100];
    std::snprintf(address, sizeof address, "%s://%s:%d%s", AppSessions().GetServerScheme().c_str(),
        host.c_str(), static_cast<int>(AppSessions().GetServerPort()), "/collab/collablist.jsp");
    auto* request = new (std::nothrow) CCollabUserListRequest();
    if (!request) {
        AppDialogs().MessageBox("Error: memory exhausted.", kCaption, MB_OK);
        return;
    }
    // Set before Start, so that an answer delivered during that call would not have its cleared
    // flag overwritten.
    m_requestRunning = true;
    request->Start(address);
}

void CCollabDialog::OnUserListReceived(int code, const std::string& answer)
{
    m_requestRunning = false;
    // Code 1 carries a list and code 2 is reported as a failed download; other codes end the
    // request without a message.
    if (code == 2) {
        AppDialogs().MessageBox(
            "Error: was not able to download user list from server.", kCaption, MB_OK);
        return;
    }
    if (code != 1)
        return;
    m_list = ParseCollabUserList(answer, LocalIPv4Addresses());
    if (m_list.users.empty()) {
        AppDialogs().MessageBox(
            "You are the only user logged into the server.\nCollaboration requires "
            "the peer user to log in before establishing the session.",
            kCaption, MB_OK);
        return;
    }
    // Rows are added in the order of m_list.users, and OnInvite uses the row number as an index
    // into that vector. Sorting or filtering the box alone would invite the wrong user.
    m_listBox->clear();
    for (const CCollabUserRecord& user : m_list.users)
        m_listBox->addItem(QString::fromStdString(user.DisplayName()));
    UpdateControls();
    ShowDialog();
}

void CCollabDialog::ShowDialog()
{
    show();
    m_shown = true;
}

void CCollabDialog::HideDialog()
{
    hide();
    m_shown = false;
}

void CCollabDialog::UpdateControls()
{
    // Without a controller the phase counts as 0, so a phase other than 0 implies that the pointer
    // is not null. The conditions below rely on this.
    CCollabController* controller = Controller();
    const int phase = controller ? controller->GetPhase() : 0;
    const bool idle = phase == 0;
    m_create->setEnabled(idle);
    m_join->setEnabled(idle);
    // Inviting is possible when idle with users listed, which creates a session first, or in a
    // running session that goes through the server and has no invitation open. In phase 3, for
    // example, Invite is off and Disconnect is on.
    m_invite->setEnabled((m_listBox->count() > 0 && idle)
        || (phase == 4 && !controller->IsDirectConnection() && !controller->IsInviting()));
    m_disconnect->setEnabled(controller && phase > 1);
    m_nameEdit->setEnabled(idle);
    if (idle) {
        m_nameEdit->clear();
        m_nameLabel->setText("Enter session name:");
    } else {
        m_nameEdit->setText(QString::fromStdString(controller->GetSessionName()));
        m_nameLabel->setText("You are member of session:");
    }
}

std::string CCollabDialog::ReadSessionName() const
{
    // Trimmed and lower-cased, so " Demo" and "demo" name the same session for all who type it.
    return Lower(Trim(m_nameEdit->text().toStdString()));
}

UINT CCollabDialog::Port() const
{
    return m_list.serverPortKnown ? m_list.serverPort : kDefaultPort;
}

void CCollabDialog::OnCreate()
{
    // An empty name stops here with the dialog still open, so the user can correct it.
    const std::string name = ReadSessionName();
    if (name.empty()) {
        AppDialogs().MessageBox("Enter a session name first.", "Error", MB_OK);
        return;
    }
    HideDialog();
    if (CCollabController* controller = Controller())
        controller->CreateSession(Port(), name, m_list.own.DisplayName());
}

void CCollabDialog::OnJoin()
{
    const std::string name = ReadSessionName();
    if (name.empty()) {
        AppDialogs().MessageBox("Enter a session name first.", "Error", MB_OK);
        return;
    }
    HideDialog();
    if (CCollabController* controller = Controller())
        controller->JoinSession(name, Port(), m_list.own.DisplayName());
}

void CCollabDialog::OnInvite()
{
    // currentRow is -1 when nothing is selected. The upper bound is tested against m_list because
    // that is what gets indexed.
    const int row = m_listBox->currentRow();
    if (row < 0 || row >= static_cast<int>(m_list.users.size())) {
        AppDialogs().MessageBox("You should select a name from the list.", kCaption, MB_OK);
        return;
    }
    HideDialog();
    const std::string name = ReadSessionName();
    const CCollabUserRecord& user = m_list.users[static_cast<std::size_t>(row)];
    CCollabController* controller = Controller();
    if (!controller)
        return;
    // In a running session the user is invited into it; otherwise a session is created first.
    // Unlike create and join, this path passes on an empty session name. A direct connection is
    // tried first only if the CollabDirect setting is not 0.
    if (controller->GetPhase() == 4)
        controller->InviteUser(user.DisplayName(), user.address.Format());
    else
        controller->CreateAndInvite(m_list.own.DisplayName(), user.DisplayName(),
            user.address.Format(), AppProfile().GetProfileInt("General", "CollabDirect", 0) != 0,
            Port(), name);
}

// ---- small windows ----

CCollabTextDlg::CCollabTextDlg(const char* okText, const char* cancelText)
{
    setWindowTitle("Collaboration");
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    layout->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // A null text leaves its button out, so the derived windows choose between two buttons, one or
    // none.
    if (okText) {
        auto* ok = new QPushButton(okText, this);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(ok);
    }
    if (cancelText) {
        auto* cancel = new QPushButton(cancelText, this);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(cancel);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
}

void CCollabTextDlg::SetText(const std::string& text)
{
    m_text->setText(QString::fromStdString(text));
    adjustSize();
}

std::string CCollabTextDlg::GetText() const
{
    return m_text->text().toStdString();
}

void CCollabTextDlg::Open()
{
    show();
    m_open = true;
}

void CCollabTextDlg::Close()
{
    // Hiding does not emit rejected, so closing a window from code is not taken for the user's
    // Cancel or No.
    hide();
    m_open = false;
}

CCollabCallingDlg::CCollabCallingDlg(CCollabController*)
    : CCollabTextDlg(nullptr, "Cancel")
{
    // Escape and the window's close button also end in rejected, so they cancel the invitation
    // just as the Cancel button does.
    connect(this, &QDialog::rejected, this, [] {
        if (CCollabManager* manager = GetCollabManager())
            manager->GetSession()->PostCancelInvitation();
    });
}

CCollabInviteDlg::CCollabInviteDlg()
    : CCollabTextDlg("OK", "Cancel")
{
    m_text->setText("Accept?");
}

CCollabWaitingDlg::CCollabWaitingDlg()
    : CCollabTextDlg(nullptr, nullptr)
{
    m_text->setText("Waiting for the approval of the session's members ...");
}

CCollabJoinDlg::CCollabJoinDlg(CCollabController* controller)
    : CCollabTextDlg("Yes", "No")
    , m_controller(controller)
{
    connect(this, &QDialog::accepted, this, [this] { Answer(true); });
    connect(this, &QDialog::rejected, this, [this] { Answer(false); });
}

void CCollabJoinDlg::Show(const std::string& userName, int member)
{
    // Stored before anything can be answered, since the answer concerns this member.
    m_member = member;
    char text[1100];
    if (userName.empty())
        std::snprintf(text, sizeof text, "A user wants to join the collaboration.");
    else
        std::snprintf(
            text, sizeof text, "User %s wants to join the collaboration.", userName.c_str());
    SetText(text);
    // Scripted runs get the result from RunModal and answer at once; otherwise the window opens
    // without blocking and the button signals call Answer later.
    if (CDialogService::IsScripted()) {
        // A test answers it as it would a modal question.
        const int result = CDialogService::RunModal(this);
        Answer(result == IDOK || result == QDialog::Accepted || result == IDYES);
        return;
    }
    Open();
}

void CCollabJoinDlg::Answer(bool approved)
{
    // Hidden first, because the controller owns the approval dialogs and lets this one go on the
    // answer. No member may be used after SendJoinApproval.
    Close();
    m_controller->SendJoinApproval(this, approved);
}
