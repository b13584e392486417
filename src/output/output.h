// Stream outputs: what the session hands its encoded packets to.
//
//   NetworkStream  CreateRTMPPublisher(host)            publish to [Publish] URL/PlayPath
//                  CreateDelayedPublisher(host, secs)   the same, held back by secs
//                  CreateNullNetwork()                  discard (recording only)
//   VideoFileStream CreateFLVFileStream(host, path)     FLV recording
//                   CreateMP4FileStream(host, path)     MP4 recording
//   EncMetaData(enc, pend, bFLVFile, format)            the onMetaData object
//
// The session implements OutputHost (output_host.h): the encoders' header packets, the
// output format, the failure text, the media clock the publisher's send delay counts from,
// the video rate a slow link asks for (link_rate.h), and the main window, which gets
// WindowMessage::OutputFailed (0x401; wParam 1 = could not connect, 0 = connection lost).
// Packets are FLV tag bodies (video/encoder.h) handed over in timestamp order; the outputs
// copy what they keep.
#pragma once

#include "output/delayed_publisher.h"
#include "output/metadata.h"
#include "output/network_stream.h"
#include "output/output_host.h"
#include "output/rtmp_log.h"
#include "output/rtmp_publisher.h"
#include "output/video_file_stream.h"
