// The study document: opens a study file, a list of local files or a descriptor the server
// sent, keeps the open studies in display order, and files the images that load requests read.
// One document lives for the whole run; closing resets it to an empty one.
#pragma once

#include "platform/WinTypes.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class CDcvImage;
class CDcvStudy;
struct CImageRecord;

class CDicomDoc
{
public:
    CDicomDoc() = default;
    // Removes the temporary descriptor files this document wrote; the studies stay with
    // whoever closes them (DeleteContents).
    ~CDicomDoc();
    CDicomDoc(const CDicomDoc&) = delete;
    CDicomDoc& operator=(const CDicomDoc&) = delete;

    // Opening and closing.
    BOOL OnOpenDocument(const std::string& path);
    int OpenStudy(const char* fileList);
    BOOL OnSaveDocument(const std::string& path);
    void OnCloseDocument();
    void DeleteContents();

    int ReadDescriptorFile(std::FILE* file);
    int OpenFileList(const char* text);
    // Writes a descriptor the server sent into a private temporary study file and returns
    // the command that opens it ("[open(\"path\")]"), to be freed with free(); null when no
    // study file is open, the text is null or the file cannot be written.
    char* WriteDescriptorFile(const char* text);
    void SetDescriptorText(const char* text) { m_descriptorText = text ? text : ""; }
    const std::string& GetDescriptorText() const { return m_descriptorText; }

    // The study list, guarded by "IMAGELIST". Changes also take a small guard of the list's
    // own, so that the interface thread can copy the list without waiting for "IMAGELIST"
    // (its wait serves private messages) while a load worker adds a study.
    CDcvStudy* CreateStudy(const CImageRecord* record, const std::string& radiologists);
    CDcvStudy* CreateStudy(const CImageRecord* record) { return CreateStudy(record, {}); }
    void AddStudy(CDcvStudy* study);
    void RemoveStudy(CDcvStudy* study);
    int GetStudyIndex(const CDcvStudy* study) const;
    std::vector<CDcvStudy*> GetStudies() const;
    int GetStudyCount() const;

    // Called by the image load task on its worker thread; null when the image belongs to a
    // closed study or cannot be filed.
    CDcvImage* AddLoadedImage(const char* id, int loadNumber, int frameNumber, int fullPixelMode,
        int thumbPixelMode, const CImageRecord* record, WORD generation, BOOL frameStarted);
    void MarkLoadHandled() { m_loadHandled = TRUE; }
    // On the user-interface thread: files an object that could not be loaded as a failed image,
    // in its own series when its study and series were read, else in the unreadable series of
    // the first study. While no study exists it waits for FilePendingFailures. Null when
    // nothing was filed now.
    CDcvImage* FileFailedObject(const std::string& id, int loadNumber, const CImageRecord* identity,
        const std::string& failure);
    // Files the failures that waited for a study; with force, one is made for them when the
    // study has no image at all.
    std::vector<CDcvImage*> FilePendingFailures(BOOL force);

    BOOL IsStudyOpen() const { return m_studyOpen; }
    // From the moment a close can no longer be refused until the studies are gone: the views
    // drop what they show of them instead of laying it out again.
    void MarkClosing() { m_closing = TRUE; }
    BOOL IsClosing() const { return m_closing; }
    const std::string& GetStudyFolder() const { return m_studyFolder; }
    const std::string& GetPathName() const { return m_pathName; }
    BOOL IsLoadHandled() const { return m_loadHandled; }

    // The pending loads the open waits for, and the last count it showed.
    static LONG PendingLoadCount();

private:
    void StopAndDrain();
    void ShowOpenFailure(int result) const;
    // True when the path was one of this document's temporary files (now removed).
    bool RemoveTemporaryFile(const std::string& path);

    BOOL m_studyOpen = FALSE;
    BOOL m_closing = FALSE;
    std::vector<CDcvStudy*> m_studies;
    mutable std::mutex m_studiesGuard; // held only to change or copy m_studies
    struct CPendingFailure {
        std::string id;
        int loadNumber = 0;
        std::string failure;
    };
    std::vector<CPendingFailure> m_pendingFailures; // user-interface thread only
    std::string m_studyFolder;
    std::string m_descriptorText;
    BOOL m_loadHandled = FALSE;
    BOOL m_collaboration = FALSE;
    BOOL m_openedInCollaboration = FALSE;
    BOOL m_collaborationConnected = FALSE;
    std::string m_pathName;
    std::vector<std::string> m_temporaryFiles; // descriptor files written for the server
};
