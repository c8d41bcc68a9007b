// The manager's card channels as it makes them, and its routing of the viewer's changes to the
// channels of the shared areas.
#pragma once

#include "collab/CollabCardPanelChannel.h"

#include <memory>
#include <vector>

class CCollabSession;

// The card channels in routing order: info, explorer, archive, cache, the study, thumbnail
// and inserted-images cards, monitor, dictation.
std::vector<std::unique_ptr<CCollabCardPanelChannel>> MakeCardChannels(CCollabSession* session);

class CCardPanel;
class CCollabManager;

// A card panel scrolled (the thumbnail panel tells the viewer channel); a card's frame was
// moved or sized, shown, hidden or activated; the thumbnail strip's column count changed.
void NotifyCardScrolled(CCollabManager* manager, CCardPanel* panel);
void NotifyCardMoved(CCollabManager* manager, CCardPanel* panel);
void NotifyCardSized(CCollabManager* manager, CCardPanel* panel);
void NotifyCardFrameShown(CCollabManager* manager, CCardPanel* panel);
void NotifyThumbColumns(CCollabManager* manager);

// While a session runs (phase 4) and another member holds the control, the user's input to
// the card panels (mouse, wheel, keys, menus, drops, their scroll bars and child windows) is
// dropped: the cards follow the holder. Installed on the application while a manager is set.
bool DropsCardPanelInput(const CCollabManager* manager);
void InstallCardInputGate(bool installed);
