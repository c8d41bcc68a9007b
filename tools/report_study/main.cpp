// qb_report_study FOLDER
// Writes the report study (tools/report_study/ReportStudy.h) into the folder.
#include "tools/report_study/ReportObjects.h"
#include "tools/report_study/ReportStudy.h"
#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// The UIDs follow from the series number alone: series 4 gives the study UID plus ".4", and its
// one instance adds ".1" to that. The Instance Number is not part of them, so two objects given
// the same series number would share one instance UID.
CObjectIdentity Identity(int series, const char* instanceNumber)
{
    CObjectIdentity id;
    id.study = ReportStudy::kStudyUid;
    id.seriesNumber = series;
    id.series = id.study + "." + std::to_string(series);
    id.instance = id.series + ".1";
    id.instanceNumber = instanceNumber;
    return id;
}

// Takes the object over and frees it on return. A null pointer counts as a failed write, and
// SaveReportObject is then not called.
bool Save(std::unique_ptr<DcmFileFormat> file, const std::string& path)
{
    return file && SaveReportObject(*file, path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qb_report_study FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);

    DcmFileFormat image;
    CSyntheticSlice slice;
    slice.study = ReportStudy::kStudyUid;
    slice.patientName = "Doe^Jane";
    FillSyntheticSlice(image.getDataset(), slice);
    // The sample count has to match the rows and columns of the slice, which keep their defaults
    // here.
    PutSyntheticPixels(image.getDataset(), std::vector<std::uint16_t>(64 * 64, 900));
    bool ok = SaveSyntheticSlice(image, folder + "/image.dcm");

    // Served by series number: the tenth addendum first, the report last.
    CInterpretationSr report;
    report.id = Identity(4, "1");
    report.statusId = "TRANSCRIBED";
    report.status = "80";
    report.lastDate = "20260301";
    report.lastTime = "101500";
    report.finding = ReportStudy::kFinding;
    report.impression = ReportStudy::kImpression;
    report.author = "Smith^Ann";
    // Save stands before "&& ok", so an earlier failure does not keep the later files from being
    // tried, and ok stays false once any write fails.
    ok = Save(MakeInterpretationSr(report), folder + "/report.dcm") && ok;

    CInterpretationSr second;
    second.id = Identity(3, "2");
    second.typeId = "AMENDMENT";
    second.statusId = "RECORDED";
    second.status = "60";
    second.lastDate = "20260305";
    second.lastTime = "080000";
    second.finding = ReportStudy::kSecondAddendum;
    second.author = "Smith^Ann";
    ok = Save(MakeInterpretationSr(second), folder + "/addendum2.dcm") && ok;

    CInterpretationSr tenth;
    // Compared as text, "10" sorts before "2"; only a numeric comparison puts this addendum last.
    tenth.id = Identity(2, "10");
    tenth.typeId = "AMENDMENT";
    tenth.statusId = "CREATED";
    tenth.finding = ReportStudy::kTenthAddendum;
    // The same UID is given to the wave in the dictation object below, which ties the addendum to
    // its sound.
    tenth.dictationUid = ReportStudy::kDictationUid;
    ok = Save(MakeInterpretationSr(tenth), folder + "/addendum10.dcm") && ok;

    CForeignSr foreign;
    foreign.id = Identity(5, "1");
    foreign.observer = ReportStudy::kForeignObserver;
    foreign.finding = ReportStudy::kForeignFinding;
    foreign.imageClass = UID_CTImageStorage;
    // Must equal the instance UID that the slice above gets, or the reference points at no image
    // of the study.
    foreign.imageInstance = ReportStudy::kImageUid;
    foreign.diameter = "12";
    ok = Save(MakeForeignSr(foreign), folder + "/foreign.dcm") && ok;

    ok = Save(MakeDictationObject(Identity(6, "1"),
                  { { ReportStudy::kDictationUid, MakeToneWave(ReportStudy::kDictationMs) } }),
             folder + "/dictation.dcm")
        && ok;
    if (!ok) {
        std::fprintf(stderr, "qb_report_study: could not write %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
