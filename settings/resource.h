// The data resources: the loader, the model lookup and the model's descriptor lists, the
// paper-table queries, string loading with the language offset, and two calculations on
// model data.
#pragma once
#include "platform/engine/ddi.h"
#include "platform/kernel/types.h"
#include "settings/records.h"

// ---- Loader

// A new zero-filled block holding a copy of the resource (free it with QvSysFree), exactly the
// resource's size, stored in *size when size is given; NULL when the resource is missing,
// empty or cannot be copied.
PVOID QVGetResource(HMODULE module, WORD id, WORD type, PDWORD size = nullptr);
// The model record of an id with its size; NULL when missing or shorter than its header.
ModelRecord* QVGetModelRecord(HMODULE module, WORD id, PDWORD size);
// The paper table; NULL when missing or shorter than its rows.
PaperResource* QVGetPaperResource(HMODULE module);
// The id of the first model record (ids 1 to 51) named exactly modelName, or -1.
LONG QVGetPrinterID(HMODULE module, LPCSTR modelName);

// ---- Languages and strings

struct QVLangRow {
  SHORT sPrimary;   // primary language
  SHORT sSub;       // sublanguage, 0 for any
};
// The languages of the local-language string table, ending with (-1, -1).
extern const QVLangRow QVTableLangID[];
BOOL QVLangIsSupport(void);
BOOL QVLangIsSupportString(void);
// Loads string id + 10000 (flag set) or id + 20000 (flag clear); the length.
INT QVLoadString(HMODULE module, UINT id, LPWSTR buffer, INT capacity, BOOL flag);
// Loads string id itself; the length.
INT QVLoadComString(HMODULE module, UINT id, LPWSTR buffer, INT capacity);

// ---- Paper table

// Size in 0.1 mm; either output may be NULL. 1 found, 0 not.
BOOL QVGetPaperMMSize(WORD paperId, const PaperResource* paper, PWORD width, PWORD length);
// flag 1: the short name (up to 7 characters), flag 0: the selection parameter (up to 5);
// text needs room for 8 characters and is terminated; *length gets the text's length.
BOOL QVGetPaperSelectCommand(WORD paperId, const PaperResource* paper, LPSTR text, PWORD length, BOOL flag);
// The paper's display name through QVLoadString. 1 found.
BOOL QVGetPaperNameString(HMODULE module, WORD paperId, const PaperResource* paper, LPWSTR buffer,
                          INT capacity, BOOL flag);
// Printable size in dots at dpi (at most 600). 1 found, 0 not or a dpi out of range.
BOOL QVGetPaperImageSize(WORD paperId, const PaperResource* paper, PDWORD width, PDWORD height, LONG dpi);
// The id of the first row whose selection parameter reads as code; 0 when none. The scratch
// text is not needed: the parameter is read from a buffer of its own.
WORD QVChangePaperSelectCommand(BYTE code, const PaperResource* paper, LPSTR scratch);

// ---- Calculations

// Reduction percentage for pages per sheet 2 or 4 (all sizes 0.1 mm); 100 otherwise.
LONG QVGetUpRatio(SHORT orientation, LONG width, LONG length, LONG left, LONG top, LONG right, LONG bottom,
                  LONG pages);
// The default device halftone info of every model.
extern const DEVHTINFO DefDevHTInfo;
// The halftone cell size for the resolutions; 2 less when flag is set.
LONG PickDefaultHTPatSize(LONG xdpi, LONG ydpi, BOOL flag);

// ---- Font substitution

// A new block of *count TTSubstEntry records from the default pairs of tableId (1 or 1026;
// others name a table that does not ship); NULL and *count 0 when none.
TTSubstEntry* QVGetDefaultSubstTable(HMODULE module, HANDLE printer, WORD tableId, PDWORD count);

// ---- Model descriptor lists
// A model record is read only within its real size: an entry that does not lie wholly inside
// the record is absent.

// Capability bit byteNo.bit of the header (76.5 is byteNo 76, bit 5).
BOOL QVModelFlag(const ModelRecord* model, UINT byteNo, UINT bit);
// Number of the list's entries that lie inside the record (the stored count when valid).
UINT QVModelListCount(const ModelRecord* model, DWORD size, ModelListId list);
// Entry i of the list (cast it to the list's entry record), its size in *entryBytes when given;
// NULL when absent.
const void* QVModelListEntry(const ModelRecord* model, DWORD size, ModelListId list, UINT i,
                             PDWORD entryBytes = nullptr);
// Word w of an entry that QVModelListEntry returned (w below its size in words).
WORD QVModelEntryWord(const void* entry, UINT w);
// Paper j of a paper-source entry, member j of a unit entry (j below their count).
WORD QVModelSourcePaper(const ModelSourceEntry* entry, UINT j);
WORD QVModelUnitMember(const ModelUnitEntry* entry, UINT j);
// Memory size i in KB. 1 found.
BOOL QVModelMemorySize(const ModelRecord* model, DWORD size, UINT i, PDWORD kb);
