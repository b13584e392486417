// Finishing recordings that a crash left unfinished. A recording still has its journal
// beside it (recording_journal.h) while it is being written; one found at start belongs to
// a recording whose writer never closed it.
//
// MP4: the file is cut after the last sample the journal lists, and the moov box built
// from the journal is appended and the mdat size patched, so the file is what a normal
// close at that point would have written. FLV: the file is cut after its last whole tag,
// and the metadata's duration and fileSize are patched as a close does.
//
// A file that is not one of ours, or whose journal does not describe it, is refused and
// left untouched (with its journal). A recording that holds no media is removed.
#pragma once

#include <string>
#include <vector>

enum class RepairResult {
    Repaired,        // finished; the journal is gone
    AlreadyComplete, // the file was finished after all; only the stale journal was removed
    NothingRecorded, // no media in it: file and journal removed
    Refused,         // not touched
};

struct RepairReport {
    std::string recording;
    RepairResult result = RepairResult::Refused;
    std::string message; // one line for the host (what was done, or why not)
};

// `path` is the recording or its journal.
RepairReport RepairRecording(const std::string& path);

// Every recording with a journal in `folder`.
std::vector<RepairReport> RepairRecordingsIn(const std::string& folder);

// The start-up scan: the current profile's [Publish] "SavePath" and the program's own
// savefiles folder. Each result is logged (refusals as warnings).
std::vector<RepairReport> RepairUnfinishedRecordings();
