/*
 * Keeps plug-in windows in the cells of a page. A primary container has a window whose first child
 * is the plug-in's own; a mirror container has no plug-in and passes work on to the panel it
 * stands for. The creation functions build the container's window first, let the module fill it,
 * then put the container into the cell and list it with the application. From then on window
 * events and plug-in messages drive Activate, Close and the colour, while ForwardToPlugin and the
 * drop methods send messages the other way.
 */
#include "plugins/PluginContainer.h"

#include "app/AppActive.h"
#include "app/AppFrames.h"
#include "app/AppPlugins.h"
#include "base/StateText.h"
#include "collab/CollabManager.h"
#include "collab/CollabViewerChannel.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginModule.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanelView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>

#include "plugins/QBPlugin.h"

namespace
{

// Red, green and teal for a primary container; blue for a mirror one.
constexpr COLORREF kPrimaryColours[3] = { 0x000000AA, 0x0000AA00, 0x00AAAA00 };
constexpr COLORREF kMirrorColour = 0x00AA3333;

// A page counts as a mirror when it has a page set but is not in the display set; no page gives
// false.
bool IsMirrorPage(const CGridPage* page)
{
    return page && page->GetPageSet() && !page->IsInDisplaySet();
}

// The container's window: the plug-in's window is its first child, kept to its size.
class CPluginContainerView : public CQBPanelView
{
public:
    CPluginContainerView(CPluginContainer* container, QWidget* parent)
        : CQBPanelView(container, parent)
        , m_pContainer(container)
    {
    }
    // The container's destructor calls this, as the window can outlive it; the handlers below test
    // the pointer for that reason.
    void Forget() { m_pContainer = nullptr; }

protected:
    bool event(QEvent* event) override
    {
        if (QBPluginMessage* record = QBPluginEvent::RecordOf(event)) {
            record->result = 0;
            if (!m_pContainer)
                return true;
            if (record->message == WM_APP_PLUGINACTIVATE)
                m_pContainer->Activate();
            else if (record->message == WM_APP_PLUGINCLOSE)
                m_pContainer->Close();
            // Close may have deleted the container by now, so nothing of it is read after the
            // call.
            return true;
        }
        return CQBPanelView::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        CQBPanelView::resizeEvent(event);
        if (QWidget* plugin = m_pContainer ? m_pContainer->GetPluginWindow() : nullptr) {
            plugin->setGeometry(rect());
            plugin->update();
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!m_pContainer)
            return;
        if (event->button() == Qt::LeftButton)
            m_pContainer->Activate();
        else if (event->button() == Qt::RightButton)
            m_pContainer->CycleColour();
    }
    void mouseReleaseEvent(QMouseEvent*) override { }
    void mouseMoveEvent(QMouseEvent*) override { }

private:
    CPluginContainer* m_pContainer;
};

} // namespace

CPluginContainer::CPluginContainer(BOOL mirror)
    : CQBPanel(mirror ? kMirrorColour : kPrimaryColours[0])
    , m_mirror(mirror)
{
}

// Takes the container off the list and out of the active slot, makes its window forget it, then
// deletes the plug-in's window and the linked panel. The linked panel belongs to this container;
// the member is cleared before the delete so that nothing run by it can reach a dying panel.
CPluginContainer::~CPluginContainer()
{
    AppPlugins().UnregisterPluginContainer(this);
    // Whatever deletes a container (a new one in its cell, a rebuilt page), nothing may route to it.
    if (AppActive().m_pActivePanel == this)
        AppActive().SetActivePanel(nullptr, FALSE);
    if (auto* view = dynamic_cast<CPluginContainerView*>(GetWindowHost()))
        view->Forget();
    delete GetPluginWindow();
    if (m_pLinked) {
        CQBPanel* linked = m_pLinked;
        m_pLinked = nullptr;
        delete linked;
    }
}

void CPluginContainer::CreateWindow(CPageCell* cell)
{
    CGridPage* page = cell ? cell->GetPage() : nullptr;
    auto* parent = page ? dynamic_cast<QWidget*>(page->GetWindowHost()) : nullptr;
    auto* view = new CPluginContainerView(this, parent);
    if (cell) {
        const RECT r = cell->GetRect();
        view->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    view->hide();
}

QWidget* CPluginContainer::GetWindow() const
{
    return dynamic_cast<CQBPanelView*>(GetWindowHost());
}

// The plug-in must make its window a direct child of the container's window, as the first such
// child is taken for it. Null for a container without its plug-in.
QWidget* CPluginContainer::GetPluginWindow() const
{
    QWidget* window = GetWindow();
    if (!window)
        return nullptr;
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.front();
}

CPluginModule* CPluginContainer::FindPluginModule() const
{
    CPluginManager* manager = AppPlugins().m_pPluginManager.get();
    return manager && !m_pluginId.empty() ? manager->FindModule(m_pluginId) : nullptr;
}

// A mirror container stands for another panel: the one it holds itself, else its mirror panel.
// That may be of another class, so callers cast and test the result.
CQBPanel* CPluginContainer::GetEffectiveContainer() const
{
    if (!m_mirror)
        return const_cast<CPluginContainer*>(this);
    return m_pLinked ? m_pLinked : GetMirrorPanel();
}

void CPluginContainer::WriteState(std::string& text, int full)
{
    text.clear();
    auto* container = dynamic_cast<CPluginContainer*>(GetEffectiveContainer());
    QWidget* window = container ? container->GetPluginWindow() : nullptr;
    if (!window) {
        // Its plug-in is not here: the text it came with stays for a program that has it.
        text = container ? container->m_savedState : m_savedState;
        return;
    }
    char* state = nullptr;
    SendPluginMessage(window, WM_PLUGIN_GETSTATE, full ? 1 : 0, reinterpret_cast<LPARAM>(&state));
    // CreatePluginContainer reads these two tokens back in this order, id before state.
    AppendStringToken(text, container->m_pluginId);
    AppendStringToken(text, state ? state : "");
    // The text comes from the plug-in, so its module's own m_free has to release it.
    if (CPluginModule* module = container->FindPluginModule(); module && module->IsLoaded())
        module->m_free(state);
}

BOOL CPluginContainer::ReadState(const std::string&)
{
    // A container comes back through CreatePluginContainer, with its plug-in.
    return FALSE;
}

// A mirror container about to leave takes the panel out of the mirror cell and keeps it, hidden,
// in m_pLinked. AttachToCell can later put that panel into a cell; if that does not happen, the
// destructor deletes it.
void CPluginContainer::OnLeaveCell()
{
    if (!m_mirror)
        return;
    CPageCell* cell = GetCell();
    CPageCell* mirror = cell ? cell->GetMirrorCell() : nullptr;
    CQBPanel* panel = mirror ? mirror->GetContent() : nullptr;
    if (!panel)
        return;
    mirror->SetPanel(nullptr);
    m_pLinked = panel;
    panel->Show(FALSE);
}

// The container's plug-in window is asked first and the module's global window only if the answer
// is 0. A command also goes to the viewer channel, if there is a collaboration manager, whatever
// the answer was.
LRESULT CPluginContainer::ForwardToPlugin(UINT message, WPARAM wParam, LPARAM lParam)
{
    CPluginModule* module = FindPluginModule();
    if (!module)
        return 0;
    const LRESULT result = SendPluginMessage(GetPluginWindow(), message, wParam, lParam);
    if (CCollabManager* collab = message == WM_PLUGIN_COMMAND ? GetCollabManager() : nullptr)
        collab->GetViewerChannel()->SendPluginToolState(
            this, DWORD(wParam), reinterpret_cast<const BYTE*>(lParam));
    if (result != 0)
        return result;
    return SendPluginMessage(module->GlobalWindow(), message, wParam, lParam);
}

BOOL CPluginContainer::CanDropPanel(CImagePanel* panel)
{
    auto* container = dynamic_cast<CPluginContainer*>(GetEffectiveContainer());
    QWidget* window = container ? container->GetPluginWindow() : nullptr;
    // The last argument tells the two uses apart: 1 only asks whether the panel would be taken, 0
    // in DropPanel hands it over.
    return SendPluginMessage(window, WM_PLUGIN_DROPPANEL, reinterpret_cast<WPARAM>(panel), 1) != 0
        ? TRUE
        : FALSE;
}

void CPluginContainer::DropPanel(CImagePanel* panel)
{
    auto* container = dynamic_cast<CPluginContainer*>(GetEffectiveContainer());
    QWidget* window = container ? container->GetPluginWindow() : nullptr;
    SendPluginMessage(window, WM_PLUGIN_DROPPANEL, reinterpret_cast<WPARAM>(panel), 0);
}

// Moves the real panel into the cell: a primary container itself, or the panel a mirror one holds.
// A cell on a mirror page is swapped for its counterpart first. The caller gets back what
// ReplacePanel returns for the cell.
CQBPanel* CPluginContainer::AttachToCell(CPageCell* cell)
{
    if (!cell)
        return nullptr;
    if (IsMirrorPage(cell->GetPage())) {
        cell = cell->GetMirrorCell();
        if (!cell)
            return nullptr;
    }
    CQBPanel* move = m_mirror ? m_pLinked : this;
    CQBPanel* discard = m_mirror ? this : m_pLinked;
    if (CQBPanel* held = cell->GetContent())
        held->OnLeaveCell();
    CQBPanel* before = cell->ReplacePanel(move);
    // Cleared first because a mirror container deletes itself below, and its destructor would take
    // the moved panel with it. After that delete only locals may be used.
    m_pLinked = nullptr;
    if (discard)
        delete discard;
    return before;
}

void CPluginContainer::CycleColour()
{
    if (m_mirror)
        return;
    m_colourIndex = (m_colourIndex + 1) % 3;
    SetColor(kPrimaryColours[m_colourIndex]);
}

void CPluginContainer::Activate()
{
    AppActive().SetActivePanel(this, FALSE);
    ActivateInPage();
    AppFrames().RefreshToolbars(0);
}

// Both ways end this container's life, so a caller must not use it afterwards.
void CPluginContainer::Close()
{
    if (CPageCell* cell = GetCell(); cell && cell->GetContent() == this)
        cell->ReplaceAndDeletePanel(nullptr, TRUE);
    else
        delete this;
}

// The plug-in makes its window before the cell is changed: if it refuses, the container is deleted
// and the cell keeps what it had.
CPluginContainer* CreatePluginContainerInCell(
    CPageCell* cell, const std::string& pluginId, const std::string& text)
{
    CPluginManager* manager = AppPlugins().m_pPluginManager.get();
    if (!cell || !manager || IsMirrorPage(cell->GetPage()))
        return nullptr;
    CPluginModule* module = manager->FindModule(pluginId);
    if (!module)
        return nullptr;
    auto* container = new CPluginContainer(FALSE);
    container->m_pluginId = pluginId;
    container->CreateWindow(cell);
    if (!module->m_createWindow(text.c_str(), container->GetWindow())) {
        delete container;
        return nullptr;
    }
    // An image panel that leaves the cell goes to the plug-in before it is destroyed.
    if (auto* image = dynamic_cast<CImagePanel*>(cell->GetContent()))
        SendPluginMessage(
            container->GetPluginWindow(), WM_PLUGIN_DROPPANEL, reinterpret_cast<WPARAM>(image), 0);
    cell->ReplaceAndDeletePanel(container, TRUE);
    if (QWidget* window = container->GetWindow())
        window->setVisible(container->IsShown());
    AppPlugins().RegisterPluginContainer(container);
    container->Activate();
    return container;
}

CPluginContainer* CreatePluginPlaceholder(CPageCell* cell)
{
    if (!cell)
        return nullptr;
    auto* placeholder = new CPluginContainer(TRUE);
    placeholder->CreateWindow(cell);
    cell->ReplaceAndDeletePanel(placeholder, FALSE);
    if (QWidget* window = placeholder->GetWindow())
        window->setVisible(placeholder->IsShown());
    return placeholder;
}

// Rebuilds a container from the text WriteState made. On a mirror page only a placeholder keeping
// the text is made. Elsewhere, without the plug-in's module, the container is placed and listed
// but not activated, and keeps the text so that saving gives it back; a text lacking a token
// changes nothing.
CQBPanel* CreatePluginContainer(CPageCell* cell, const std::string& saved)
{
    if (!cell)
        return nullptr;
    if (IsMirrorPage(cell->GetPage())) {
        CPluginContainer* placeholder = CreatePluginPlaceholder(cell);
        if (placeholder)
            placeholder->m_savedState = saved;
        return placeholder;
    }
    const char* cursor = saved.c_str();
    std::string pluginId;
    std::string state;
    if (!ParseStringToken(cursor, pluginId) || !ParseStringToken(cursor, state))
        return nullptr;
    CPluginManager* manager = AppPlugins().m_pPluginManager.get();
    CPluginModule* module = manager ? manager->FindModule(pluginId) : nullptr;
    auto* container = new CPluginContainer(FALSE);
    container->m_pluginId = pluginId;
    container->CreateWindow(cell);
    if (module) {
        if (!module->m_createWindowState(state.c_str(), container->GetWindow())) {
            delete container;
            return nullptr;
        }
    } else {
        container->m_savedState = saved;
    }
    cell->ReplaceAndDeletePanel(container, FALSE);
    if (QWidget* window = container->GetWindow())
        window->setVisible(container->IsShown());
    AppPlugins().RegisterPluginContainer(container);
    if (module)
        container->Activate();
    return container;
}

void CloseModuleContainers(const std::string& uniqueId)
{
    // A copy, because closing a container takes it off the list being walked.
    const std::vector<CPluginContainer*> open = AppPlugins().m_pluginContainers;
    for (CPluginContainer* container : open) {
        if (container->GetPluginId() != uniqueId || !container->GetPluginWindow())
            continue;
        // Closing one may close others with it; only those still open go.
        if (std::find(AppPlugins().m_pluginContainers.begin(),
                AppPlugins().m_pluginContainers.end(), container)
            != AppPlugins().m_pluginContainers.end())
            container->Close();
    }
}
