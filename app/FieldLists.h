// The older overlay field lists of the profile (34 modality rows by 6 places of label records),
// kept until they are converted into overlay tag layouts.
#pragma once

// Fills the records with their defaults, then with what the profile stores in the newest of
// the older forms it holds, and writes them all back in the label form.
void LoadDicomFieldLists();
// The oldest form: field names per place in the modality sections.
void LoadDicomFieldLayout();
void SaveDicomFieldLayout();
// The numbering of the oldest forms: display places to stored places, stored modality rows to
// the modality table's rows.
void BuildFieldIndexMaps();
