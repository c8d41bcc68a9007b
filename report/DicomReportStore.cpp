/*
 * Collects the report objects read from DICOM datasets, study by study, and turns each study's set
 * into one text of key=value lines. The Add methods find or make the study's record and parse the
 * dataset at once, so a bad one fails there and not when the text is written. WriteAll takes all
 * records out of the store and delivers each to the report of the matching open study, while
 * GetText writes the same text and leaves the record in place. The record list is shared under
 * m_mutex; WriteAll holds it just for taking the list.
 */
#include "report/DicomReportStore.h"

#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/HVException.h"
#include "app/LockResult.h"
#include "base/TextCompare.h"
#include "base/TextEncoding.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "report/DicomReportText.h"
#include "report/ExternalSrReport.h"
#include "report/InterpretationDocument.h"
#include "report/Report.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <algorithm>
#include <climits>
#include <set>

namespace
{

const DcmTagKey kDictationSoundTag(0xF215, 0xBA31);
const DcmTagKey kDictationSequenceTag(0xF215, 0xBA83);

// A document's lines reach the text whole or not at all.
template <typename Write> void WriteWhole(CReportTextWriter& out, Write write)
{
    // The lines go to a writer of their own and are joined to the text after the last one
    // succeeded. An HVException drops them silently; any other exception passes on to the caller.
    CReportTextWriter part;
    try {
        write(part);
    } catch (const HVException&) {
        return;
    }
    out.Append(part.Text());
}

} // namespace

// ---- Documents ----

CDicomReportObject::CDicomReportObject(const DcmItem& dataset)
    : m_pDataset(std::make_unique<DcmItem>(dataset))
{
}

CDicomReportObject::~CDicomReportObject() = default;

// Checks everything before it stores anything, so both UIDs are set or neither is. A missing
// element and an empty one have separate messages.
void CDicomReportObject::ReadIdentity()
{
    const char* file = m_fileName.c_str();
    if (!m_pDataset)
        ThrowReportError("File contains no dataset (%s)\n", file);
    if (!m_pDataset->tagExists(DCM_StudyInstanceUID))
        ThrowReportError("Could not retrieve Study Instance UID from file %s\n", file);
    if (!m_pDataset->tagExists(DCM_SOPInstanceUID))
        ThrowReportError("Could not retrieve SOP Instance UID from file %s\n", file);
    OFString study;
    OFString sop;
    m_pDataset->findAndGetOFString(DCM_StudyInstanceUID, study);
    m_pDataset->findAndGetOFString(DCM_SOPInstanceUID, sop);
    if (study.empty())
        ThrowReportError("Study Instance UID is NULL in file %s\n", file);
    if (sop.empty())
        ThrowReportError("SOP Instance UID is NULL in file %s\n", file);
    m_studyUid = study.c_str();
    m_sopUid = sop.c_str();
}

void CDictationDocument::Read()
{
    ReadIdentity();
    DcmSequenceOfItems* sequence = nullptr;
    // The pointer leads into the dataset and is good just as long as that lives. A missing
    // sequence is no error: the document is kept and simply yields no dictation lines.
    if (GetDataset()->findAndGetSequence(kDictationSequenceTag, sequence, OFFalse).good())
        m_pSequence = sequence;
}

// ---- One study ----

CDicomStudyReports::CDicomStudyReports(std::string studyUid)
    : m_studyUid(std::move(studyUid))
{
}

CDicomStudyReports::~CDicomStudyReports() = default;

void CDicomStudyReports::SetDictationDocument(const DcmItem& dataset)
{
    // A study has one dictation document, and a later one replaces it. The old one goes first, so
    // if the new one cannot be read the study is left with none.
    m_pDictation.reset();
    auto document = std::make_unique<CDictationDocument>(dataset);
    document->Read();
    m_pDictation = std::move(document);
}

// Tries the dataset as an interpretation and, if that throws, as an external report. The first
// error is forgotten; when both readings fail, the caller gets the second one's code and text.
void CDicomStudyReports::AddInterpretationOrExternal(const DcmItem& dataset)
{
    auto document = std::make_unique<CInterpretationDocument>(dataset);
    try {
        document->Read();
        InsertByInstanceNumber(std::move(document));
        return;
    } catch (const HVException&) {
        document.reset();
    }
    auto external = std::make_unique<CExternalSrReport>();
    // The lenient reading takes a copy of its own: the strict one may have left its mark.
    DcmItem copy(dataset);
    try {
        external->Read(copy);
    } catch (const HVException& caught) {
        HVException error;
        // The text is passed as an argument and not as the format, so a percent sign in it does no
        // harm.
        error.FormatWithCode(caught.m_code, "%s", caught.m_text);
        throw error;
    }
    m_externals.push_back(std::move(external));
}

void CDicomStudyReports::InsertByInstanceNumber(std::unique_ptr<CInterpretationDocument> document)
{
    // Numbered documents in number order, those without a number after them.
    const std::optional<long> number = document->GetInstanceNumber();
    auto at = m_interpretations.end();
    if (number) {
        // Finds the first document with a higher number or none. With 1, 3 and an unnumbered one
        // listed, a 2 goes before the 3, and a second 3 goes after the first but before the
        // unnumbered one.
        at = std::find_if(m_interpretations.begin(), m_interpretations.end(),
            [&](const std::unique_ptr<CInterpretationDocument>& listed) {
                const std::optional<long> other = listed->GetInstanceNumber();
                return !other || *other > *number;
            });
    }
    m_interpretations.insert(at, std::move(document));
}

void CDicomStudyReports::WriteDictationLines(CReportTextWriter& out)
{
    DcmSequenceOfItems* sequence = m_pDictation ? m_pDictation->GetSequence() : nullptr;
    if (!sequence)
        return;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        // Each item is written whole by itself, so a bad one costs its own lines. The index is the
        // item's place in the sequence and is not closed up: if item 1 fails, sound0 and sound2
        // remain.
        WriteWhole(out, [&](CReportTextWriter& part) {
            const std::optional<std::string> uid = ReadElementText(item, DCM_SOPInstanceUID);
            if (!uid)
                ThrowReportError("Missing SOP Instance UID from dictation item;");
            const Uint8* bytes = nullptr;
            unsigned long count = 0;
            if (item->findAndGetUint8Array(kDictationSoundTag, bytes, &count, OFFalse).bad()
                || !bytes || count == 0)
                ThrowReportError("Invalid Sound Element\n");
            const std::string index = std::to_string(i);
            part.Value("sound" + index + "_sopiuid", uid);
            part.Always("sound" + index, EncodeBinaryText(bytes, count));
        });
    }
}

// Puts the counts first, then interpretations, externals and dictations, and at the end the values
// for the study as a whole. A count line is left out when there is nothing to count, but the
// status line is always there.
std::string CDicomStudyReports::WriteText()
{
    CReportTextWriter out;
    if (!m_interpretations.empty())
        out.Append("numofinterpretations=" + std::to_string(m_interpretations.size()) + "\n");
    if (!m_externals.empty())
        out.Append("numofexternals=" + std::to_string(m_externals.size()) + "\n");

    // Each document's key is its Instance Number; one without a number of its own (none, not
    // a whole number, or one an earlier document took) follows the highest.
    std::set<long> used;
    std::vector<long> keys;
    for (const auto& document : m_interpretations) {
        const std::optional<long> number = document->GetInstanceNumber();
        // -1 marks a document that still needs a key. insert reports false for a number already
        // taken, so of two equal numbers the first in the list keeps it.
        keys.push_back(number && *number >= 0 && used.insert(*number).second ? *number : -1);
    }
    long next = used.empty() ? 0 : *used.rbegin() + 1;
    // Runs after all own numbers are known, so a key given here cannot take one from a later
    // document. Numbers 2, 2, 5 and none become the keys 2, 6, 5 and 7.
    for (long& key : keys) {
        if (key >= 0)
            continue;
        while (next > INT_MAX || used.count(next))
            next = next > INT_MAX ? 0 : next + 1;
        key = next;
        used.insert(next);
    }
    for (std::size_t n = 0; n < m_interpretations.size(); ++n) {
        CInterpretationDocument& document = *m_interpretations[n];
        WriteWhole(out, [&](CReportTextWriter& part) {
            document.WriteLines(part, keys[n], m_studyUid);
        });
    }
    for (std::size_t k = 0; k < m_externals.size(); ++k) {
        CExternalSrReport& external = *m_externals[k];
        WriteWhole(out, [&](CReportTextWriter& part) {
            external.WriteLines(part, static_cast<int>(k));
        });
    }
    WriteDictationLines(out);

    long status = 0;
    const std::optional<std::string>* latestDate = nullptr;
    const std::optional<std::string>* latestTime = nullptr;
    for (const auto& document : m_interpretations) {
        const long value = document->GetStatus();
        // The study's status is the lowest one that is not 0, so the least advanced document
        // decides: 100, 0 and 60 give 60. It stays 0 when no document has a status.
        if (value != 0 && (status == 0 || value < status))
            status = value;
        const auto& date = document->GetLastModifiedDate();
        const auto& time = document->GetLastModifiedTime();
        if (!date)
            continue;
        // Dates and times are compared as text, which sorts correctly for DICOM's year-first form.
        // On the same date a document with a time beats one without, and a later time beats an
        // earlier one; a document without a date is passed over even if it has a time.
        const bool later = !latestDate || **latestDate < *date
            || (**latestDate == *date && time && (!*latestTime || **latestTime < *time));
        if (later) {
            latestDate = &date;
            latestTime = &time;
        }
    }
    out.Append("status=" + std::to_string(status) + "\n");
    if (latestDate) {
        out.Always("ldate", **latestDate);
        if (*latestTime)
            out.Always("ltime", **latestTime);
    }
    return out.Text();
}

void CDicomStudyReports::DeliverToReport()
{
    const std::string text = WriteText();
    CDicomDoc* document = AppDocument().m_pStudyDoc;
    if (!document)
        return;
    CDcvStudy* study = nullptr;
    for (CDcvStudy* open : document->GetStudies()) {
        // UIDs are matched without regard to case, as in FindLocked. If the study is not open or
        // has no report, the text is dropped.
        if (CompareNoCase(open->GetStudyKey(), m_studyUid) == 0) {
            study = open;
            break;
        }
    }
    CReport* report = study ? study->GetReport() : nullptr;
    if (!report)
        return;
    report->SetLockState("", "cd_report", 0);
    // The report takes the text through its parser first; the lock result and the panel update
    // below work on what it has read, so they must follow.
    report->ParseServerReport(text.c_str(), FALSE);
    report->m_dicom = TRUE;
    // The lock result writes the dictations' working files and refreshes the report's views.
    AppStudyDoc().OnStudyLockResult(
        new CLockResult(AppTransfers().m_studyGeneration.load(), report, FALSE), FALSE, FALSE);
    AppCards().UpdateReportPanels(1, 1, 1);
}

// ---- The store ----

CDicomReportStore::CDicomReportStore() = default;
CDicomReportStore::~CDicomReportStore() = default;

// The caller must hold m_mutex. The pointer stays good until WriteAll or RemoveAll takes the
// records away.
CDicomStudyReports* CDicomReportStore::FindLocked(const std::string& studyUid) const
{
    for (const auto& record : m_records)
        if (CompareNoCase(record->GetStudyUid(), studyUid) == 0)
            return record.get();
    return nullptr;
}

// Needs the lock as well. Records sit behind unique_ptr, so the reference survives the list
// growing.
CDicomStudyReports& CDicomReportStore::FindOrAdd(const std::string& studyUid)
{
    if (CDicomStudyReports* found = FindLocked(studyUid))
        return *found;
    m_records.push_back(std::make_unique<CDicomStudyReports>(studyUid));
    return *m_records.back();
}

void CDicomReportStore::AddSrDocument(const std::string& studyUid, DcmItem* dataset)
{
    std::lock_guard lock(m_mutex);
    CDicomStudyReports& record = FindOrAdd(studyUid);
    if (!dataset)
        ThrowReportError("File contains no dataset (%s)\n");
    // If the dataset cannot be read, the exception goes to the caller but the study's record
    // stays, and GetText then returns a text for it instead of nothing.
    record.AddInterpretationOrExternal(*dataset);
}

void CDicomReportStore::AddDictationDocument(const std::string& studyUid, DcmItem* dataset)
{
    std::lock_guard lock(m_mutex);
    CDicomStudyReports& record = FindOrAdd(studyUid);
    if (!dataset)
        ThrowReportError("File contains no dataset (%s)\n");
    record.SetDictationDocument(*dataset);
}

void CDicomReportStore::WriteAll()
{
    std::vector<std::unique_ptr<CDicomStudyReports>> records;
    {
        std::lock_guard lock(m_mutex);
        // Delivery works on this local list with the lock released, so it does not block the store
        // while the application updates its views. Documents added meanwhile start new records and
        // wait for the next call.
        records.swap(m_records);
    }
    // One study's failure costs that study's text only.
    for (const auto& record : records) {
        try {
            record->DeliverToReport();
        } catch (const HVException&) {
        } catch (const std::exception&) {
        }
    }
}

void CDicomReportStore::RemoveAll()
{
    // Declared before the lock, so it is destroyed after it: the records are freed once the mutex
    // is open again.
    std::vector<std::unique_ptr<CDicomStudyReports>> records;
    std::lock_guard lock(m_mutex);
    records.swap(m_records);
}

// Empty for a study the store does not hold, which includes one that WriteAll has already
// delivered. A record without documents still gives a text, with a status of 0.
std::optional<std::string> CDicomReportStore::GetText(const std::string& studyUid)
{
    std::lock_guard lock(m_mutex);
    CDicomStudyReports* record = FindLocked(studyUid);
    if (!record)
        return std::nullopt;
    return record->WriteText();
}

const CDicomStudyReports* CDicomReportStore::Find(const std::string& studyUid) const
{
    std::lock_guard lock(m_mutex);
    return FindLocked(studyUid);
}
