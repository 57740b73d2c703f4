/*
 * Holds the fixed file names, folder names, message texts and string table ids the pipeline
 * shares, all as compile-time constants with no code of their own. Texts that begin with a space
 * are meant to follow a file name, while the rest stand as whole messages or results. The two
 * entries with %d are printf-style formats that take a single int count.
 */
#pragma once
// Texts the pipeline writes into lists, status lines and the status bar.
namespace plotdesk::pipeline_text {

inline constexpr const char* kMarkerFile = "QKTCC.TXT";
// In the program folder.
inline constexpr const char* kSendRecordFile = "SendRecord.log";
// Lives in the program folder, beside the send record.
inline constexpr const char* kUnfinishedFolder = "Unfinished_Folder";
// In the dispose folder; names beginning with a dot are never scanned as jobs.
inline constexpr const char* kStagingFolder = ".staging";
// Both names begin with a dot, so any file with these names in the dispose folder falls under the
// same no-scan rule as the staging folder.
inline constexpr const char* kCommitPrefix = ".commit_";
inline constexpr const char* kCommitNote = ".source";

// Appended to a file name, e.g. "A.PLT" gives "A.PLT is Disposing ... ...".
inline constexpr const char* kIsDisposing = " is Disposing ... ...";
inline constexpr const char* kIsPrinting = " is printing ... ...";
inline constexpr const char* kFileMissing = "File don't exist.";
inline constexpr const char* kConversionFail = "File Conversion Fail.";
inline constexpr const char* kDisposeFail = "File Dispose fail.";
inline constexpr const char* kSavedDisposedOk = "Saved Disposed-File Success";
inline constexpr const char* kSavedDisposedFail = "Saved Disposed-File Fail";
inline constexpr const char* kBackupOk = "Backup File Success";
inline constexpr const char* kBackupFail = "Backup File Fail";
inline constexpr const char* kPrintFileMissing = "Print File isn't Exist!";
inline constexpr const char* kCancelByUser = "Transfer Cancel By User.";
inline constexpr const char* kRecordBackupOk = "Backup File Successed";
inline constexpr const char* kRecordDeleteOk = "Delete File Successed";
inline constexpr const char* kRecordDeleteFail = "Delete File Fail";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kFail = "Fail";
// Formats with an int count, e.g. 3 gives "Printed Files: 3".
inline constexpr const char* kPrintedFiles = "Printed Files: %d";
inline constexpr const char* kWatcherFiles = "Watcher Files: %d";
inline constexpr const char* kWatcherDirFail = "Watcher Dir Fail!";
inline constexpr const char* kWatchStarted = "Directory Watch Started.";
inline constexpr const char* kWatchFailed = "Directory Watch failed.";
inline constexpr const char* kWatchStopped = "Directory Watch Stopped.";
inline constexpr const char* kBackupDirFailDeleted = "Backup Dir Fail, File Deleted";
// Ends with a colon and space, so further text follows it.
inline constexpr const char* kSentBefore = " was sent before: ";
inline constexpr const char* kDisposedBefore = " was disposed before and could not be backed up; it stays";
inline constexpr const char* kIsDeleting = " is Deleting ... ...";
inline constexpr const char* kIsDeleted = " is Deleted.";
inline constexpr const char* kDeleteFail = " is Delete Fail.";

// String table ids of the message boxes.
inline constexpr int kDisposeThreadFailId = 128;
inline constexpr int kPrintThreadFailId = 129;
inline constexpr int kPromptCaptionId = 174;

}  // namespace plotdesk::pipeline_text
