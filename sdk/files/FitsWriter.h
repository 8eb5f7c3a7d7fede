// The FITS writer's file operations over a claimed record (FitsWriterRecord.h): create a series
// file with its primary image and header keywords, write frames, complete and close it. Each holds
// the record's lock; failures are logged through FitsReportStatus and returned.
#pragma once

#include <cstdint>

#include "files/FitsWriterRecord.h"

// Creates `fileName` (taken literally, an old file of that name removed) with a primary image of
// `pixelDataType` (CFITSIO code 20, 40, 21, 41 or 42) shaped by the record's read and acquisition
// modes, and writes the header. 0, or the CFITSIO status that left the record without a file.
int32_t FitsOpen(TFitsWriterRecord* record, const char* fileName, int32_t pixelDataType);
int32_t FitsCreateFile(TFitsWriterRecord* record, const char* fileName, int32_t pixelDataType);

// Writes frame `frameIndex` of the open file from `pixels` (of the record's pixel data type).
// At most `pixelCount` values are read; a shorter buffer leaves the rest of the frame 0. 0 when
// written or when no file is open; else the CFITSIO status.
int32_t FitsWriteFrame(TFitsWriterRecord* record, const void* pixels, uint64_t pixelCount,
                       int32_t frameIndex);
int32_t FitsWriteImageFrame(TFitsWriterRecord* record, const void* pixels, uint64_t pixelCount,
                            int32_t frameIndex);
// Writes the record's FastKineticsLength frames from one buffer, from frame 0; as above.
int32_t FitsWriteSeries(TFitsWriterRecord* record, const void* pixels, uint64_t pixelCount);
int32_t FitsWriteImageSeries(TFitsWriterRecord* record, const void* pixels, uint64_t pixelCount);

// Rewrites the header, fixes the frame axis and NUMKIN to the frames written, closes the file
// and empties the record's tracks. Nothing without an open file. 0, or the first CFITSIO status.
int32_t FitsClose(TFitsWriterRecord* record);
int32_t FitsCloseFile(TFitsWriterRecord* record);

// The IRIG table extension of a closing file, when the record has IRIG data; 0 or the status.
int32_t FitsWriteIrigTable(TFitsWriterRecord* record);
void FitsClearIrigRecords(TFitsWriterRecord* record);

// The header keyword writer: every acquisition keyword from the record, updated in place when
// the header holds it. Runs in the "C" locale on the calling thread only. The caller holds the
// record's lock. Result: the status of the writer's own keywords (0 when all were written).
int32_t FitsWriteHeaderKeywords(TFitsWriterRecord* record, fitsfile* file);
// The delay-generator keywords; the status of the group.
int32_t FitsWriteGateKeywords(const TFitsWriterRecord* record, fitsfile* file);
// USERTXT1 to USERTXT4, each tried on its own; always 0.
int32_t FitsWriteUserText(const TFitsWriterRecord* record, fitsfile* file);
// The process-wide extra keywords (ExtraKeywords).
void FitsWriteExtraKeywords(fitsfile* file);

// Text helpers of the extra keywords: in place, as isspace judges blanks.
void TrimLeadingBlanks(char* text);
void TrimTrailingBlanks(char* text);
void TrimBlanks(char* text);
// Removes one enclosing pair of single quotes; true when it did.
bool StripQuotes(char* text);
