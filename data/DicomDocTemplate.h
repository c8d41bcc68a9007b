// Registers the study document for ".qbs" study files and opens them without a frame of its
// own: the main frames exist independently of the document.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>

class CDicomDoc;

class CDicomDocTemplate
{
public:
    static constexpr const char* kFileType = ".qbs";
    static constexpr const char* kRegisteredType = "Quorbex.Study.1";
    static constexpr const char* kFilterName = "Quorbex Study Files (*.qbs)";

    // The template of the application: one study document for the whole run, its own.
    CDicomDocTemplate();
    // A template over a document that someone else keeps.
    explicit CDicomDocTemplate(CDicomDoc* document);
    ~CDicomDocTemplate();
    CDicomDocTemplate(const CDicomDocTemplate&) = delete;
    CDicomDocTemplate& operator=(const CDicomDocTemplate&) = delete;

    // Opens the study file into the document; the request to show it is ignored. Null when
    // the open failed.
    CDicomDoc* OpenDocumentFile(const std::string& path, BOOL makeVisible);

    CDicomDoc* GetDocument() const { return m_document; }

private:
    std::unique_ptr<CDicomDoc> m_owned;
    CDicomDoc* m_document;
};
