// The viewer's exported services by name.
#pragma once

// The address of the export of that name; null for a name the viewer does not export.
void* FindHostExport(const char* name);
int HostExportCount();
