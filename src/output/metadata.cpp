/*
 * Encodes the onMetaData properties as AMF0 through librtmp. Each helper takes the write position
 * and returns the next one, or null, which the calls after it pass along, so EncMetaData can leave
 * the check of its properties to the end. The OutputHost method supplies the host's current format
 * to the free function.
 */
#include "output/metadata.h"

#include <cstring>
#include <librtmp/amf.h>

#include "base/strings.h"

namespace {

// Borrows the text, so it must outlive the AVal; the cast is there for librtmp's non-const field.
AVal MakeAVal(const char* text) {
    return AVal{const_cast<char*>(text), static_cast<int>(std::strlen(text))};
}

// librtmp's encoders return null on overflow and take null as input; chaining them
// therefore stops at the first one that does not fit.
char* Number(char* enc, char* pend, const char* name, double value) {
    if (!enc)
        return nullptr;
    AVal n = MakeAVal(name);
    return AMF_EncodeNamedNumber(enc, pend, &n, value);
}

char* Text(char* enc, char* pend, const char* name, const char* value) {
    if (!enc)
        return nullptr;
    AVal n = MakeAVal(name);
    AVal v = MakeAVal(value);
    return AMF_EncodeNamedString(enc, pend, &n, &v);
}

char* Boolean(char* enc, char* pend, const char* name, bool value) {
    if (!enc)
        return nullptr;
    AVal n = MakeAVal(name);
    return AMF_EncodeNamedBoolean(enc, pend, &n, value ? 1 : 0);
}

} // namespace

char* EncodeAMFString(char* enc, char* pend, const char* text) {
    if (!enc)
        return nullptr;
    AVal v = MakeAVal(text);
    return AMF_EncodeString(enc, pend, &v);
}

char* EncMetaData(char* enc, char* pend, bool bFLVFile, const OutputFormat& format) {
    if (!enc)
        return nullptr;
    if (bFLVFile) {
        if (pend - enc < 5)
            return nullptr;
        *enc++ = AMF_ECMA_ARRAY;
        // The count must match the properties written below.
        enc = AMF_EncodeInt32(enc, pend, 14);
    } else {
        if (pend - enc < 1)
            return nullptr;
        *enc++ = AMF_OBJECT;
    }
    const char* audioCodec = EqualsI(format.audioCodec, "AAC") ? "mp4a" : "mp3 ";
    // These two come first, in this order: FLVFileStream patches their values at fixed offsets
    // when it closes the file.
    enc = Number(enc, pend, "duration", 0.0);
    enc = Number(enc, pend, "fileSize", 0.0);
    enc = Number(enc, pend, "width", double(format.width));
    enc = Number(enc, pend, "height", double(format.height));
    enc = Text(enc, pend, "videocodecid", "avc1");
    enc = Number(enc, pend, "videodatarate", double(format.videoBitRate));
    enc = Number(enc, pend, "framerate", double(format.fps));
    enc = Text(enc, pend, "audiocodecid", audioCodec);
    enc = Number(enc, pend, "audiodatarate", double(format.audioBitRate));
    enc = Number(enc, pend, "audiosamplerate", 44100.0);
    enc = Number(enc, pend, "audiosamplesize", 16.0);
    enc = Number(enc, pend, "audiochannels", 2.0);
    enc = Boolean(enc, pend, "stereo", true);
    enc = Text(enc, pend, "encoder", kEncoderName);
    // The object ends with an empty name (two zero bytes) and the end marker, 3 bytes in all.
    if (!enc || pend - enc < 3)
        return nullptr;
    *enc++ = 0;
    *enc++ = 0;
    *enc++ = AMF_OBJECT_END;
    return enc;
}

// Without the :: the name would find this three-argument method, which hides the free function.
char* OutputHost::EncMetaData(char* enc, char* pend, bool bFLVFile) {
    return ::EncMetaData(enc, pend, bFLVFile, GetOutputFormat());
}
