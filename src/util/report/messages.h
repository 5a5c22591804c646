#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/failure.h"

// Every line the tool writes to its log or to standard error, one function
// each, so that the wording can be read and reviewed in one place. Code
// elsewhere raises or returns a Failure and calls the function that tells of
// it; nothing else formats a log line. Functions that take a Failure write
// its Describe() text after their own words.

// The run (app/run_archives.cpp, app/main.cpp, app/command_line.cpp).
void RunStarting();  // with --verbose
void TagsGiven(const std::string& tags);
void TargetArchive(const std::string& archive);  // the --in archive
void RootFolder(const std::string& folder);
void ArchiveFound(const std::string& archive);
void NotAFolder(std::string_view prog, const std::string& folder);
void NoSuchPath(std::string_view prog, const std::string& path);
// A path given on the command line that could not be examined (an I/O error,
// no permission on the way): not the same as nothing there.
void PathNotExamined(std::string_view prog, const std::string& path, const std::string& reason);
// The --in path names nothing while the --root path exists: nothing is processed.
void ArchiveMissingBesideRoot(std::string_view prog, const std::string& archive);
// A folder under --root that could not be listed; the run goes on without it.
void FolderUnlistable(std::string_view prog, const std::string& folder, const std::string& error);
void CommandLineRefused(std::string_view prog, std::string_view error);

// What a run over a folder shows on standard error when that is a terminal
// (app/run_progress.cpp): the archive under way, and at the end one summary.
// The progress text is drawn over itself, so it is returned, not written.
std::string ArchiveProgress(std::size_t number, std::size_t total, std::string_view archive);
void RunSummary(std::size_t found, std::size_t changed, std::size_t unchanged, std::size_t failed, double seconds);
// The summary line of a run stopped by a signal, with "중단됨" (interrupted)
// after its time, line break included, put into `buffer` (cut at its end)
// without allocating or locking, so that the interruption handler can write
// it; returns its length. `tenths` is the time the run took, in tenths of a
// second.
std::size_t InterruptedRunSummary(std::span<char> buffer, std::size_t found, std::size_t changed, std::size_t unchanged,
                                  std::size_t failed, long long tenths);

// A failure that ends the archive's processing (or the run, when EndsRun),
// on standard error. The archive is named in front unless the failure's text
// already begins with it.
void ArchiveFailed(std::string_view prog, const std::string& archive, const Failure& failure);
// Log lines were lost (TakeLogLoss) and no archive's processing told of it:
// the failure's text alone, on standard error.
void LogLinesLost(std::string_view prog, const Failure& failure);
// Memory ran out or the program met a fault of its own; the run ends. The
// archive, when one was being processed, is named as ArchiveFailed names it.
void RunOutOfMemory(std::string_view prog, const std::string& archive = {});
void RunFault(std::string_view prog, std::string_view description, const std::string& archive = {});

// The stages of one archive (app/process_archive_file.cpp).
void ArchiveFlattened(const std::string& archive);
void ComicInfoFound(const std::string& archive, const std::string& entry);
void ComicInfoMissing(const std::string& archive);
void ComicInfoUpdated(const std::string& archive, const std::string& entry);
void ComicInfoCreated(const std::string& archive);
void ComicInfoRepaired(const std::string& archive);

// The report of the --fix-xml check, one line per finding in the order found.
void XmlWellFormed();
void XmlParseError(const std::string& error);
void XmlNotUtf8();
void XmlNothingToFix();
// A failure: the repair was refused since its result could not be read back.
void XmlRepairTooLarge(std::size_t ampersands, std::size_t repaired_size, std::size_t limit);
void XmlAmpersandsFixed(std::size_t ampersands);
void XmlNowWellFormed();
void XmlRemainingIssues(const std::string& error);

// A rewrite replaced an archive that had other hard links: the rename gave
// the name a new file, and the other names keep the old one. On standard
// error, under the program's name; no failure.
void HardLinksKeepOldContent(const std::string& archive, unsigned long other_names);
// A rewrite replaced an archive whose owner or group the running user could
// not give the new file: it now belongs to the user (or the folder's group).
// On standard error, under the program's name, with the ids and, where the
// system knows them, the names; no failure.
void OwnershipNotKept(const std::string& archive, uid_t uid_before, gid_t gid_before, uid_t uid_now, gid_t gid_now);

// Failures of the operations that log their own (AddFileToZip,
// FlattenZipArchive, CreateComicInfoXML, ModComicInfoXML).
void ZipUpdateFailed(const Failure& failure);
void FlattenFailed(const Failure& failure);
void ComicInfoCreationFailed(const Failure& failure);
// `bare_ampersand`: the document breaks at a bare "&", which --fix-xml repairs.
void ComicInfoNotWellFormed(const Failure& failure, bool bare_ampersand = false);
void ComicInfoUpdateFailed(const Failure& failure);

// The runs' journal (app/journaled_run.cpp, app/undo_run.cpp).
void UndoStarting(const std::string& run);
// `not_restored`: entries a flattening left out, which are not brought back.
void ArchiveRestored(const std::string& archive, std::size_t not_restored);
// A failure: the archive is not the file the run left, and is left alone.
void ArchiveChangedSince(const std::string& archive);
void UndoFailed(const Failure& failure);
void NoKeptRun(std::string_view prog, const std::string& run, const std::string& folder);
// The journal folder cannot be used; on standard error.
void JournalFailed(std::string_view prog, const Failure& failure);
// --list-runs, on standard output: the folder, then one line per kept run.
void KeptRunsFolder(const std::string& folder);
void KeptRunListed(const std::string& id, const std::string& started, std::size_t archives, const std::string& command);
// An option that a run over the journal does not take with it.
void JournalOptionAlone(std::string_view prog, std::string_view option, std::string_view other);

// The gallery metadata conversion (MetadataToComicInfoXML).
void MetadataNotFound(const std::string& archive);
void MetadataUnreadable(const std::string& archive);
void MetadataJsonInvalid(const Failure& failure);
// A failure of a kind other than kGalleryJson: the archive cannot be read,
// the text is not UTF-8 (kGalleryEncoding), or a value cannot be converted.
void MetadataConversionFailed(const Failure& failure);

// Metadata mode (ProcessMetadataToCBZ).
void MetadataProcessing(const std::string& archive);
void MetadataCreationFailed(const std::string& archive);
void MetadataValuesNotApplied(const Failure& failure);
void MetadataStoreFailed(const std::string& archive);
void MetadataStored(const std::string& archive);
void MetadataFailed(const Failure& failure);

// A dry run (app/dry_run_report.cpp): what an archive's processing would do,
// told once the archive is through, and the run's counts at its end.
void PlannedFlattening(const std::string& archive);
// An entry the flattening would rename to `to`, or drop when `to` is absent.
void PlannedEntryRenaming(const std::string& from, const std::optional<std::string>& to);
void PlannedUpdate(const std::string& archive, const std::string& entry);
void PlannedCreation(const std::string& archive);
void PlannedRepair(const std::string& archive);
// Metadata mode: the line, then the document itself on standard output
// unless --print has shown it already (none given).
void PlannedStore(const std::string& archive, const std::optional<std::string>& document);
void PlannedAmpersandEscapes(std::size_t ampersands);
// An element set to a new text, added (no `before`) or removed (no `after`).
void PlannedElementChange(const std::string& element, const std::optional<std::string>& before,
                          const std::optional<std::string>& after);
void DryRunSummary(std::size_t archives, std::size_t updated, std::size_t created, std::size_t unchanged,
                   std::size_t failed);
// A value option's expression matched nothing in this many archives.
void DryRunPatternUnmatched(const std::string& option, std::size_t archives);
