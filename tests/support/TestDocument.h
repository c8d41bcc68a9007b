// The open study document as the viewer and the study model see it, set by a test without
// anything a real opening does. Each test main gives its side: the application object's document
// where it links the application, the stub study host's elsewhere.
#pragma once

class CDicomDoc;

// Null: no document.
void SetTestDocument(CDicomDoc* document);
