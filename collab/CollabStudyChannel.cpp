#include "collab/CollabStudyChannel.h"

#include "app/QBApp.h"
#include "base/LockHolder.h"
#include "base/StateText.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"

std::string CCollabStudyChannel::MakeGroupRef(const CDcvGroup* group)
{
    std::string text;
    CDcvStudy* study = group ? group->GetStudy() : nullptr;
    const int position = study ? study->IndexOfGroup(group) : -1;
    if (position < 0) {
        AppendStringToken(text, "none");
        return text;
    }
    AppendStringToken(text, study->GetStudyKey());
    AppendIntToken(text, position);
    return text;
}

CDcvGroup* CCollabStudyChannel::FindGroupByRef(const char*& cursor)
{
    std::string key;
    int position = 0;
    if (!cursor || !ParseStringToken(cursor, key) || key == "none"
        || !ParseIntToken(cursor, position) || !g_app.m_pStudyDoc)
        return nullptr;
    CAppLockHolder lock(g_app.m_pImageListMutex);
    for (CDcvStudy* study : g_app.m_pStudyDoc->GetStudies()) {
        if (study->GetStudyKey() != key)
            continue;
        return position >= 0 && position < study->GetGroupCount() ? study->GetGroup(position)
                                                                  : nullptr;
    }
    return nullptr;
}
