// The conversion of one file, and the routines it is built from.
#pragma once

#include <functional>
#include <memory>

#include "engine/records.h"
#include "platform/imaging/imaging.h"

enum class ConvertResult {
    Written,  // the output file holds the new picture
    Skipped,  // the output existed and the user chose to leave it
    Failed,   // nothing was written; an existing output is untouched
};

struct ConvertOutcome {
    ConvertResult result = ConvertResult::Failed;
    CString outputPath;  // empty when no output name could be made
    CString reason;      // why it failed, in plain words; empty otherwise
};

// The question asked through MessageBox before an existing output is replaced; %s is the path.
inline constexpr const char kOverwriteQuestion[] =
    "下面文件已经存在，点击[OK]覆盖它，点击[Cancel]忽略跳过!\r\n\t%s";
inline constexpr const char kOverwriteCaption[] = "提示";

// Loads the source, scales it to ComputeTargetSize's result, carries the property items over
// when keepExif is set, and saves it as outputDir/baseName.extension with the encoder of
// formatText. Asks (MessageBox, no owner) before replacing an existing output. The save is
// atomic: a failure never leaves a partial file nor damages an existing one. Never throws.
ConvertOutcome ConvertFile(ConvertJob job);

// Whether a conversion that has named its output goes on to write it (true) or leaves the output
// as it is, the file skipped (false). Asked once per conversion that gets as far as its output
// name: after the source's property items were read, before any pixel is.
using WriteDecision = std::function<bool(const CString& outputPath)>;

// The decision of a file converted alone: an output that exists is replaced only when the user
// answers OK to kOverwriteQuestion (MessageBox, no owner).
bool AskBeforeReplacing(const CString& outputPath);

// ConvertFile with decide in place of AskBeforeReplacing: a batch that converts several files at
// once keeps its questions and its outputs in order through it (engine/batchorder.h). An
// exception out of decide fails the file.
ConvertOutcome ConvertFile(ConvertJob job, const WriteDecision& decide);

// outputDir, "/", BaseNamePart(sourcePath) and ExtensionForFormat(formatText); empty when
// outputDir is empty, so that nothing is ever written at the root.
CString OutputPathFor(const CString& sourcePath, const CString& outputDir,
                      const CString& formatText);

// ".jpg", ".bmp", ".gif", ".png", ".tif" or ".ico" by exact comparison; ".jpg" for anything else.
CString ExtensionForFormat(const CString& formatText);
// True for the formats whose encoder writes the EXIF items it is given (JPEG, PNG, TIFF).
bool FormatHoldsExif(const CString& formatText);
// The part after the last '/', searched by characters; the whole path when there is none.
CString FileNamePart(const CString& path);
// The part of FileNamePart before its last '.'; empty when the file name holds no '.'.
CString BaseNamePart(const CString& path);

// The path in terminated UTF-16 (CP_ACP). False, leaving buffer empty, when nothing results.
bool ToWidePath(const CString& text, std::unique_ptr<WCHAR[]>& buffer);

// A block from GdipGetAllPropertyItems: the records, then the values they point to.
using PropertyBuffer = std::unique_ptr<unsigned char[]>;

// Loads the source by itself and copies all its property items into a new buffer. count is 0
// when the service filled nothing. False only when abandoned on a raised failure (no buffer).
bool CapturePropertyItems(const CString& sourcePath, PropertyBuffer& buffer, UINT& count);

// The class id of the installed encoder whose MIME type equals mimeType exactly; false (clsid
// untouched) when none does.
bool GetEncoderClsid(const CString& mimeType, CLSID* clsid);
