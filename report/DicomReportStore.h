// Reports kept in DICOM objects: the SR documents and the program's dictation objects that a
// study's files carry. The image loader hands each such dataset to the application's store,
// which keeps what it read per Study Instance UID; at the end of the load the store writes
// each study's findings as one report text, in the line format of the server's report answer,
// and hands it to that study's report.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CExternalSrReport;
class CInterpretationDocument;
class CReportTextWriter;
class DcmItem;
class DcmSequenceOfItems;

// A document read from its own copy of a dataset the loader handed over.
class CDicomReportObject
{
public:
    explicit CDicomReportObject(const DcmItem& dataset);
    virtual ~CDicomReportObject();
    CDicomReportObject(const CDicomReportObject&) = delete;
    CDicomReportObject& operator=(const CDicomReportObject&) = delete;

    // Throws HVException when the dataset is not of the document's kind.
    virtual void Read() = 0;

    const std::string& GetStudyUid() const { return m_studyUid; }
    const std::string& GetSopUid() const { return m_sopUid; }

protected:
    // The Study and SOP Instance UIDs, which every document must have.
    void ReadIdentity();
    DcmItem* GetDataset() const { return m_pDataset.get(); }

private:
    std::unique_ptr<DcmItem> m_pDataset;
    std::string m_fileName; // the loader names no file
    std::string m_studyUid;
    std::string m_sopUid;
};

// The program's dictation object: each item of its dictation sequence is one recorded sound.
class CDictationDocument : public CDicomReportObject
{
public:
    using CDicomReportObject::CDicomReportObject;
    void Read() override;
    // Null when the object carries no dictation sequence.
    DcmSequenceOfItems* GetSequence() const { return m_pSequence; }

private:
    DcmSequenceOfItems* m_pSequence = nullptr; // inside the dataset copy
};

// What the objects of one study hold.
class CDicomStudyReports
{
public:
    explicit CDicomStudyReports(std::string studyUid);
    ~CDicomStudyReports();
    CDicomStudyReports(const CDicomStudyReports&) = delete;
    CDicomStudyReports& operator=(const CDicomStudyReports&) = delete;

    // Our own report or addendum, listed by Instance Number; else a report of another source.
    void AddInterpretationOrExternal(const DcmItem& dataset);
    // The latest dictation object replaces an earlier one.
    void SetDictationDocument(const DcmItem& dataset);

    // The report text of the study. A part that cannot be written (a dictation item without
    // its UID or sound) is left out; the rest is written.
    std::string WriteText();
    // Hands the text to the report of the open study with this UID, as a report answer with
    // the lock state "cd_report"; nothing happens when no such study is open.
    void DeliverToReport();

    const std::string& GetStudyUid() const { return m_studyUid; }
    const std::vector<std::unique_ptr<CInterpretationDocument>>& GetInterpretations() const
    {
        return m_interpretations;
    }
    const std::vector<std::unique_ptr<CExternalSrReport>>& GetExternals() const
    {
        return m_externals;
    }
    const CDictationDocument* GetDictation() const { return m_pDictation.get(); }

private:
    void InsertByInstanceNumber(std::unique_ptr<CInterpretationDocument> document);
    void WriteDictationLines(CReportTextWriter& out);

    std::string m_studyUid;
    std::vector<std::unique_ptr<CInterpretationDocument>> m_interpretations;
    std::vector<std::unique_ptr<CExternalSrReport>> m_externals;
    std::unique_ptr<CDictationDocument> m_pDictation;
};

class CDicomReportStore
{
public:
    CDicomReportStore();
    ~CDicomReportStore();

    // Called by the loader's workers. Both throw HVException when the dataset cannot be read;
    // the study's record stays.
    void AddSrDocument(const std::string& studyUid, DcmItem* dataset);
    void AddDictationDocument(const std::string& studyUid, DcmItem* dataset);

    // Every record's text to its study's report, then the records go.
    void WriteAll();
    void RemoveAll();

    // The study's report text as it would be delivered now; nothing when no object of the
    // study came.
    std::optional<std::string> GetText(const std::string& studyUid);
    // The record of the study (UIDs compared without case); null when none. For looking at
    // while no loader adds.
    const CDicomStudyReports* Find(const std::string& studyUid) const;

private:
    CDicomStudyReports& FindOrAdd(const std::string& studyUid);
    CDicomStudyReports* FindLocked(const std::string& studyUid) const;

    // The loader's workers add while the user-interface thread may write or clear.
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<CDicomStudyReports>> m_records;
};
