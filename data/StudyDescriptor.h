// Study descriptors: the short texts that say which study to open, where its images come from
// and in which mode. The parser sets the session values of the application, picks the program
// mode and queues one load request per study section or image address.
#pragma once

#include "platform/WinTypes.h"

#include <cstdio>
#include <functional>
#include <string>

class CDicomDoc;
class CImageLoadJob;

// Results of ParseStudyDescriptor.
enum StudyDescriptorResult : int {
    kDescriptorTaken = 0,
    kDescriptorInvalid = 1, // invalid, refused, or the parse was stopped
    kDescriptorNoCompression = 2,
};

// Load passes.
enum DescriptorPass : int {
    kPassOpen = 0, // the user opens a study
    kPassPrefetchCheck = 1, // prefetch: is the study in the cache?
    kPassPrefetchFetch = 2, // prefetch: fetch it
};
// `text` is NUL-ended and owned by the caller; `document` is null for the prefetch passes.
int ParseStudyDescriptor(const char* text, CDicomDoc* document, int pass, BOOL listForm);

// Reads the whole open file and parses it. 1 when it cannot be read in full.
int ReadStudyDescriptor(std::FILE* file, CDicomDoc* document, int pass);

// The key of a study in the opened study keys: the "f=" parameter of the address, else its
// last parameter, else the whole address.
std::string StudyKeyFromUrl(const std::string& address);

// Where the parser's load jobs go. By default the application's "StartScheduler"; a sink set
// here takes them instead (and owns them), so that a caller can see what a parse queued.
using StudyJobSink = std::function<void(CImageLoadJob*)>;
void SetStudyJobSink(StudyJobSink sink);
