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
