// The kinds of record a rollback journal holds, one row each: its tag, the
// list it fills, what it may name, how it is written before its change, how
// the change is put back and how a completed run cleans it up. The journal's
// recording, its parser, its undo and its clean-up walk this table; a new
// kind of change is one row here (and its list in RollbackRecords). Not for
// use outside the engine.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/rollback_folder.h"
#include "engine/rollback_journal_format.h"

namespace rollback {

// One put-back of a journal's records (PutBack), shared by the kinds' undo
// steps.
struct PutBackRun {
  const JournalPlace& place;
  const RollbackRecords& records;
  const RollbackLog& log;
  // Names in the rollback folder not needed any more but not deletable yet.
  std::vector<std::wstring>* left;
  std::wstring* failed_file;  // may be null
  DWORD first_error = ERROR_SUCCESS;
  // Kept files moved back over their targets.
  std::vector<std::wstring> restored;

  // Logs that `name` was `what` (such as "not removed") with `error`, and
  // keeps the first such error with its target's path.
  void Fail(const std::wstring& name, const wchar_t* what, DWORD error);
};

// How a kind's records come to be written.
enum class RecordWriting {
  // By Open, from the folders it is given, before the journal exists.
  kAtOpen,
  // By RecordIntents and KeepTarget, from what the install folder holds.
  kByKeeping,
  // By RollbackJournal::Record, once per value, before the change is made.
  kByRecord,
};

struct RecordKind {
  const char* tag;
  std::vector<std::wstring> RollbackRecords::*records;
  // What a record may name, checked before it is written and when it is
  // read; `install` is the install folder without a trailing backslash.
  bool (*may_name)(const std::wstring& value, const std::wstring& install);
  // What writing a record of another value returns.
  DWORD refused;
  RecordWriting writing;
  // Puts the kind's changes back. The undo steps of all kinds run in table
  // order, then the steps after the files are back, in table order. Null
  // where a kind has none.
  void (*undo)(PutBackRun* run);
  void (*undo_after_files)(PutBackRun* run);
  // The names a record of the kind has in the rollback folder, which the
  // commit of a completed run deletes; null where it has none.
  std::vector<std::wstring> (*names_in_folder)(const std::wstring& value);
};

// Every kind, in the order of their undo.
const std::vector<RecordKind>& RecordKinds();

// The kind of `tag`; null for a tag that is not one.
const RecordKind* FindRecordKind(std::string_view tag);

}  // namespace rollback
