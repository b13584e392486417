// The stream metadata object ("onMetaData" content) shared by the RTMP stream and the FLV
// file: 14 AMF0 properties, as an ECMA array in files and an anonymous object on the wire.
#pragma once

#include <cstddef>

#include "output/output_host.h"

// The encoder name every recording and stream carries.
inline constexpr char kEncoderName[] = "Pelvaro v0.452a";

// Writes the metadata object for `format` into [enc, pend); returns the position after it,
// or null when the buffer is too small.
char* EncMetaData(char* enc, char* pend, bool bFLVFile, const OutputFormat& format);

// AMF0 string ("\x02", 16-bit length, bytes) at enc; null when it does not fit.
char* EncodeAMFString(char* enc, char* pend, const char* text);
