// The CD contents of a medium with 1,000 studies, offscreen:
//  - reading the DICOMDIR into rows and laying out the list of all of them (goal: 1 s);
//  - a sort by each column, the list laid out again (goal: 50 ms).
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "data/DicomDirStudies.h"
#include "frames/DicomDirRows.h"
#include "frames/GridListCtrl.h"
#include "tests/support/DicomDirMedium.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{

constexpr int kStudies = 1000;
// Both goals are in microseconds, while these benchmarks report milliseconds, so PrintRatios
// divides by 1e3 first: a read of 400 ms gives 1e6 / 1e3 / 400 = 2.5.
constexpr double kReadGoalUs = 1e6;
constexpr double kSortGoalUs = 50e3;
// The index is the column number given to SortByColumn, so this list and the range 0 to 6 of the
// sort benchmark must stay in step.
const char* const kColumnNames[]
    = { "PatientName", "PatientID", "Date", "AccessionNo", "Description", "Modality", "Imgs" };

// 1,000 studies of 250 patients, made once by dcmmkdir.
const std::string& MediumProgram()
{
    // The static makes the medium on the first call; later benchmarks in the same run get the same
    // program path without running dcmmkdir again.
    static const std::string program = [] {
        namespace fs = std::filesystem;
        // Inside this run's home, which goes when the run ends.
        const char* home = std::getenv("QUORBEX_HOME");
        const fs::path folder
            = fs::path(home ? home : fs::temp_directory_path().string()) / "dicomdir";
        std::vector<MediumFile> files;
        for (int i = 0; i < kStudies; ++i) {
            MediumFile f;
            char id[32];
            // Four studies in a row share a folder: i = 5 gives P001\S02O0001. Both parts stay
            // within the 8 characters that DICOM allows for a component of a file ID.
            std::snprintf(id, sizeof id, "P%03d\\S%02dO0001", i / 4, i % 4 + 1);
            f.fileId = id;
            f.patientName = "Patient" + std::to_string(i / 4) + "^Given";
            f.patientId = "ID" + std::to_string((i * 7919) % 100000);
            f.studyUid = "1.2.826.0.1.3680043.2.93.88." + std::to_string(i + 1);
            char date[16];
            // The day stops at 28, so the date is valid in every month: i = 30 gives 20060703.
            std::snprintf(date, sizeof date, "20%02d%02d%02d", i % 24, i % 12 + 1, i % 28 + 1);
            f.studyDate = date;
            f.studyTime = "101010";
            // The remainder scatters the numbers, so creation order is not already sorted order: i
            // = 10 gives 1047290 % 1000003 = 47287. The product still fits an int for 1,000
            // studies.
            f.accession = "ACC" + std::to_string((i * 104729) % 1000003);
            // Only 37 different texts, so sorting by this column meets many equal values.
            f.description = "Description " + std::to_string(i % 37);
            f.modality = i % 3 ? "CT" : "MR";
            files.push_back(f);
        }
        if (!MakeMedium(folder, files))
            std::fprintf(stderr, "dcmmkdir failed\n");
        return PlaceProgramLink(folder);
    }();
    return program;
}

void BM_ReadAndListTheStudies(benchmark::State& state)
{
    const std::string& program = MediumProgram();
    for (auto _ : state) {
        // A new list each time, so no iteration profits from rows loaded by the one before.
        CGridListCtrl list;
        LoadDicomDirStudies(list, program);
        list.SetupDefaultColumns();
        list.RefreshRows();
        list.SetPageSize(0);
        if (list.GetDisplayRowCount() != kStudies)
            state.SkipWithError("not every study was listed");
    }
}

void BM_SortByColumn(benchmark::State& state)
{
    const int column = static_cast<int>(state.range(0));
    CGridListCtrl list;
    LoadDicomDirStudies(list, MediumProgram());
    list.SetupDefaultColumns();
    list.RefreshRows();
    list.SetPageSize(0);
    bool ascending = true;
    for (auto _ : state) {
        // The direction flips after each sort, so the list is not asked again for the order it
        // already has.
        list.SortByColumn(column, ascending, column);
        ascending = !ascending;
    }
    state.SetLabel(kColumnNames[column]);
}

BENCHMARK(BM_ReadAndListTheStudies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByColumn)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

class CGoalReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        std::printf("\nGoals (ratio at least 1.0):\n");
        const double read = Time("BM_ReadAndListTheStudies");
        if (read > 0)
            std::printf("  1 s / read and list 1,000 studies  %6.2f  (%.1f ms)\n",
                kReadGoalUs / 1e3 / read, read);
        // Seven runs, one per column, share this name; the printed line marks the figure as the
        // last one's. A sort of 12.5 ms gives 50 / 12.5 = 4.
        const double sort = Time("BM_SortByColumn");
        if (sort > 0)
            std::printf("  50 ms / sort of 1,000 rows (last)  %6.2f  (%.1f ms)\n",
                kSortGoalUs / 1e3 / sort, sort);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CGoalReporter>(argc, argv);
}
