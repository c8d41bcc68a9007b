/*
 * Runs the tabbed settings sheet: it owns the pages, adds those chosen by a bit mask as tabs, and
 * passes OK, Cancel and reset on to them. Construction attaches the pages and fills the tabs, but
 * no page is activated until the first showEvent. From then on OnTabChanged switches pages, asking
 * the old one through OnKillActive, which may refuse. Pages write to the shared record, which the
 * sheet does not own, so it has to outlive the sheet's use.
 */
#include "settings/PropCustomize.h"

#include "platform/TextCodec.h"
#include "settings/PropAdvanced.h"
#include "settings/PropCacheDir.h"
#include "settings/PropColors.h"
#include "settings/PropDcmFields.h"
#include "settings/PropHashMarks.h"
#include "settings/PropImages.h"
#include "settings/PropLayout.h"
#include "settings/PropMonitors.h"
#include "settings/PropPrefetch.h"
#include "settings/PropSettings.h"
#include "settings/PropSpine.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

struct Page {
    UINT bit;
    // Used by PageNames only; the tab itself shows the page's GetCaption.
    const char* name;
};

// The order of the tabs. The Prefetch and Cache pages have no bit of their own.
const Page kPages[] = { { 0x001, "Settings" }, { 0x002, "View" }, { 0x004, "Layout" },
    { 0x008, "Images" }, { 0x010, "Dicom fields" }, { 0x020, "Hash marks" }, { 0x100, "Colors" },
    { 0x200, "Advanced" }, { 0x400, " Spine" }, { CPropCustomize::kTestPrefetchPage, "Prefetch" },
    { CPropCustomize::kTestCachePage, "Cache" } };

} // namespace

CPropCustomize::CPropCustomize(const std::string& caption, CCustomizeSettings* record, int modality,
    UINT mask, QWidget* parent, int initialPage)
    : CQBDialog(parent)
    , m_pSettings(std::make_unique<CPropSettings>())
    , m_pMonitors(std::make_unique<CPropMonitors>())
    , m_pLayout(std::make_unique<CPropLayout>())
    , m_pImages(std::make_unique<CPropImages>())
    , m_pDcmFields(std::make_unique<CPropDcmFields>())
    , m_pHashMarks(std::make_unique<CPropHashMarks>())
    , m_pPrefetch(std::make_unique<CPropPrefetch>())
    , m_pCacheDir(std::make_unique<CPropCacheDir>())
    , m_pColors(std::make_unique<CPropColors>())
    , m_pAdvanced(std::make_unique<CPropAdvanced>())
    , m_pSpine(std::make_unique<CPropSpine>())
    , m_pRecord(record)
    , m_modality(modality)
    , m_initialPage(initialPage)
{
    setWindowTitle(AnsiToQString(caption));
    auto* layout = new QVBoxLayout(this);
    m_pTabs = new QTabWidget(this);
    // One scrolling row of tabs.
    m_pTabs->setUsesScrollButtons(true);
    m_pTabs->tabBar()->setExpanding(false);
    layout->addWidget(m_pTabs);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName(QString::number(IDCANCEL));
    m_pResetAll = new QPushButton("&Apply", this);
    m_pResetAll->setObjectName(QString::number(kResetAllId));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_pResetAll);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { Close(); });
    connect(m_pResetAll, &QPushButton::clicked, this, [this] { OnResetAll(); });
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int index) { OnTabChanged(index); });
    // Comes last because pages may read the record while being attached, and because adding tabs
    // emits currentChanged, which OnTabChanged ignores until m_initialised is set.
    AddPages(mask);
}

// The pages go before the window, in the reverse order of their making.
CPropCustomize::~CPropCustomize()
{
    // Taking the pages out of the tabs changes the current tab: nothing is shown any more.
    disconnect(m_pTabs, nullptr, this, nullptr);
    m_pShown = nullptr;
    // m_added holds plain pointers to the pages, so it is emptied before they go. A deleted widget
    // leaves its Qt parent, so the tab widget does not delete a page again.
    m_added.clear();
    m_pSpine.reset();
    m_pAdvanced.reset();
    m_pColors.reset();
    m_pCacheDir.reset();
    m_pPrefetch.reset();
    m_pHashMarks.reset();
    m_pDcmFields.reset();
    m_pImages.reset();
    m_pLayout.reset();
    m_pMonitors.reset();
    m_pSettings.reset();
}

void CPropCustomize::AddPages(UINT mask)
{
    setWindowIcon(QApplication::windowIcon());
    m_mask = mask;
    // Pages are attached whether or not the mask adds them. Prefetch and Cache get bit 0, so
    // OnResetAll and the modified mark, which both test the bit, pass them by.
    m_pSettings->AttachToSheet(this, 0x001);
    m_pMonitors->AttachToSheet(this, 0x002);
    m_pLayout->AttachToSheet(this, 0x004);
    m_pImages->AttachToSheet(this, 0x008);
    m_pDcmFields->AttachToSheet(this, 0x010);
    m_pHashMarks->AttachToSheet(this, 0x020);
    m_pPrefetch->AttachToSheet(this, 0);
    m_pCacheDir->AttachToSheet(this, 0);
    m_pColors->AttachToSheet(this, 0x100);
    m_pAdvanced->AttachToSheet(this, 0x200);
    m_pSpine->AttachToSheet(this, 0x400);

    // Must list the pages in the order of kPages, as the loop pairs both by position.
    CPropPage* const pages[] = { m_pSettings.get(), m_pMonitors.get(), m_pLayout.get(),
        m_pImages.get(), m_pDcmFields.get(), m_pHashMarks.get(), m_pColors.get(), m_pAdvanced.get(),
        m_pSpine.get(), m_pPrefetch.get(), m_pCacheDir.get() };
    int i = 0;
    for (const Page& page : kPages) {
        // The counter advances before the mask test to keep the pairing when a page is skipped.
        // Mask 0x101 gives Settings as tab 0 and Colors as tab 1, so tab indexes depend on the
        // mask.
        CPropPage* added = pages[i++];
        if (!(mask & page.bit))
            continue;
        m_added.push_back(added);
        m_pTabs->addTab(added, AnsiToQString(added->GetCaption()));
    }
}

std::vector<std::string> CPropCustomize::PageNames(UINT mask)
{
    std::vector<std::string> names;
    for (const Page& page : kPages)
        if (mask & page.bit)
            names.push_back(page.name);
    return names;
}

int CPropCustomize::GetPageCount() const
{
    return static_cast<int>(m_added.size());
}

CPropPage* CPropCustomize::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_added[index] : nullptr;
}

CPropPage* CPropCustomize::GetActivePage() const
{
    return m_pShown;
}

void CPropCustomize::showEvent(QShowEvent* event)
{
    CQBDialog::showEvent(event);
    if (m_initialised || m_added.empty())
        return;
    // Set before the first tab is chosen, since OnTabChanged does nothing without it.
    m_initialised = true;
    const int first = m_initialPage >= 0 && m_initialPage < GetPageCount() ? m_initialPage : 0;
    // Choosing the tab that is already current emits no signal, so the handler is called directly
    // in that case.
    if (m_pTabs->currentIndex() != first)
        m_pTabs->setCurrentIndex(first);
    else
        OnTabChanged(first);
    OnInitDialog();
}

BOOL CPropCustomize::OnInitDialog()
{
    for (CPropPage* page : m_added)
        if (page->IsCreated() && (m_mask & page->GetPageBit()))
            page->SetModified(TRUE);
    return TRUE;
}

void CPropCustomize::OnTabChanged(int index)
{
    if (!m_initialised || m_switchingBack)
        return;
    CPropPage* page = GetPage(index);
    if (!page || page == m_pShown)
        return;
    if (m_pShown && !m_pShown->OnKillActive()) {
        // The page that refused a value stays in front.
        m_switchingBack = true;
        // This emits currentChanged and re-enters the handler; the flag makes the inner call
        // return at once.
        m_pTabs->setCurrentWidget(m_pShown);
        m_switchingBack = false;
        return;
    }
    m_pShown = page;
    page->OnSetActive();
}

void CPropCustomize::SetActivePage(UINT bit)
{
    m_activeBit = bit;
    m_pResetAll->setText("Reset All");
}

void CPropCustomize::OnResetAll()
{
    if (m_activeBit == 0)
        return;
    for (CPropPage* page : m_added)
        if (page->GetPageBit() == m_activeBit) {
            page->ResetToDefaults();
            return;
        }
}

void CPropCustomize::OnOK()
{
    if (m_added.empty()) {
        CQBDialog::OnCancel();
        return;
    }
    // If the shown page refuses its values, the sheet stays open and no page's OnOK has run yet.
    if (m_pShown && !m_pShown->OnKillActive())
        return;
    // A page that was never created has null control pointers, which CPropAdvanced::OnOK, for one,
    // would use. Skipping it leaves its part of the record unchanged.
    for (CPropPage* page : m_added)
        if (page->IsCreated())
            page->OnOK();
    CQBDialog::OnOK();
}

void CPropCustomize::OnCancel()
{
    // Unlike OnOK, this also reaches pages that were never created, so a page's OnCancel must not
    // rely on its controls.
    for (CPropPage* page : m_added)
        page->OnCancel();
    CQBDialog::OnCancel();
}

int CPropCustomize::exec()
{
    // With no page added there is nothing to show: the answer is IDCANCEL and the window does not
    // open.
    if (m_added.empty())
        return IDCANCEL;
    return CQBDialog::exec();
}
