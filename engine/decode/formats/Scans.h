#pragma once

#include <string>

#include "engine/decode/walk/Walker.h"

// Each format's scan, a file each; the table in Formats.cpp names them.
namespace quillmark::decode {

// Compressed streams (Streams.cpp, with the codecs of Codecs.cpp).
void ScanStream(Walker& walker, const Input& input);
// Archives, and with `lzmaStream` a stream compressed as lzma, through libarchive (Archives.cpp).
void ScanArchive(Walker& walker, PeekedPull& bytes, const SeekSource* seek, const std::string& member, unsigned depth,
                 bool lzmaStream);
// rpm packages (Rpm.cpp).
void ScanRpm(Walker& walker, PeekedPull& bytes, const std::string& member, unsigned depth);
// PDF files (Pdf.cpp, with PdfText.cpp for the pages' text).
void ScanPdf(Walker& walker, const Input& input);
// OLE2 compound files (Compound.cpp, CompoundSectors.cpp, Lzfu.cpp).
void ScanCompound(Walker& walker, const Input& input);
// DjVu documents' page text (DjVu.cpp).
void ScanDjVu(Walker& walker, const Input& input);
// Mail (Mail.cpp, MailParts.cpp).
void ScanMail(Walker& walker, const Input& input);
// Outlook TNEF streams, winmail.dat (Tnef.cpp, with Properties.cpp and Lzfu.cpp).
void ScanTnef(Walker& walker, const Input& input);
// vCard and iCalendar objects: folded lines unfolded, quoted-printable values decoded (Cards.cpp).
void ScanCardOrCalendar(Walker& walker, const Input& input);
// Pages whose references and escapes may spell addresses (EncodedText.cpp).
void ScanMarkup(Walker& walker, const Input& input);

}  // namespace quillmark::decode
