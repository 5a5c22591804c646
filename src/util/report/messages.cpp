/*
 * Turns the events of a run into the lines its user reads and, on the way, into notes for the
 * archive's record and its failure scope. Progress and results go to the log on standard output,
 * command-line and run errors to standard error. The notes land in the record opened when an
 * archive is announced, so that call has to come before the others about the same archive. A
 * completed rewrite is noted in a dry run too, while its line is held back; the preview functions
 * at the end write the lines that take its place.
 */
#include "util/report/messages.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>

#include "util/dry_run.h"
#include "util/report/archive_failures.h"
#include "util/report/archive_record.h"
#include "util/report/log.h"

namespace {

// Passing true makes the line independent of the verbose flag. It is still left out when log lines
// are turned off in favour of a report for scripts.
void Show(const std::string& line) { DbgOut(line, true); }

// A rewrite that succeeded becomes a step of the archive's record. In a dry
// run nothing was written, so its line is not shown here: the dry run's own
// lines tell what would be done once the archive is through.
bool Step(RecordedStep::Kind kind) {
  // Noted before the dry-run test, so that a dry run records the step as well. Callers therefore
  // have to call Step even when they expect no line, and must have planned the rewrite first:
  // without a plan no step is added.
  NoteRecordedStep(kind);
  return !PreviewingRewrites();
}

// A failure line, noted as a failure of the archive under way.
void TellFailure(const std::string& line) {
  // Two separate marks: this one tells the innermost archive scope, while LogFailure counts the
  // failure for the whole run and its exit status.
  NoteArchiveFailure();
  LogFailure(line);
}

// A failure line, noted in the archive's record as well.
void ShowFailure(const Failure& failure, const std::string& line) {
  // The record keeps the first failure it is given, so a later one still gets its line and its
  // count but does not replace the cause already noted.
  NoteFailure(failure);
  TellFailure(line);
}

// The archive named once, in front, unless the text already begins with it.
std::string NamingArchive(const std::string& archive, std::string_view text) {
  // With archive "a.cbz", the text "out of memory" becomes "a.cbz: out of memory", while "a.cbz:
  // cannot be read" stays as it is. The colon and space are part of the test, so a text that
  // merely starts with the same letters is still prefixed. An empty archive name leaves the text
  // alone.
  if (archive.empty() || text.starts_with(archive + ": ")) return std::string(text);
  return archive + ": " + std::string(text);
}

// "uid 1000 (dana)" or "gid 100 (users)", the name left out where the
// system has none for the id. A lookup that cannot take its buffer leaves
// the name out too: the id alone still says what the file became.
template <typename Entry, typename Id, typename Lookup>
std::string IdShown(std::string_view kind, Id id, Lookup lookup, char* Entry::*name) {
  std::string shown = std::string(kind) + " " + std::to_string(id);
  Entry entry{};
  Entry* found = nullptr;
  // The lookup stores the entry's strings in this buffer and lets the entry point into it, so the
  // name has to be copied into the result before the buffer goes away.
  std::string buffer(16384, '\0');
  // Both tests are needed: an id without an entry gives a return value of 0 with found left null,
  // while a lookup that failed gives an error number.
  if (lookup(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    shown += " (" + std::string(found->*name) + ")";
  }
  return shown;
}

std::string OwnerShown(uid_t uid) { return IdShown<passwd>("uid", uid, ::getpwuid_r, &passwd::pw_name); }
std::string GroupShown(gid_t gid) { return IdShown<group>("gid", gid, ::getgrgid_r, &group::gr_name); }

}  // namespace

void RunStarting() { Show("환영합니다! ComicInfo.XML 생성기를 시작합니다."); }
void TagsGiven(const std::string& tags) { Show("입력된 태그: " + tags); }
void TargetArchive(const std::string& archive) {
  // Opened before the line is written, so that whatever the processing notes from here on belongs
  // to this archive.
  BeginArchiveRecord(archive);
  Show("대상 파일: " + archive);
}
void RootFolder(const std::string& folder) { Show("입력 폴더: " + folder); }
void ArchiveFound(const std::string& archive) {
  BeginArchiveRecord(archive);
  Show("파일 발견: " + archive);
}
void NotAFolder(std::string_view prog, const std::string& folder) { ErrOut(prog, folder + ": not a folder"); }
void NoSuchPath(std::string_view prog, const std::string& path) { ErrOut(prog, path + ": no such file or folder"); }
void PathNotExamined(std::string_view prog, const std::string& path, const std::string& reason) {
  ErrOut(prog, path + ": cannot be examined (" + reason + ")");
}
void ArchiveMissingBesideRoot(std::string_view prog, const std::string& archive) {
  ErrOut(prog, archive + ": no such file or folder (--in); nothing under --root is processed either");
}
void FolderUnlistable(std::string_view prog, const std::string& folder, const std::string& error) {
  ErrOut(prog, folder + ": cannot be listed (" + error + "); the archives in it are not processed");
}
void CommandLineRefused(std::string_view prog, std::string_view error) { ErrOut(prog, error); }

void ArchiveFailed(std::string_view prog, const std::string& archive, const Failure& failure) {
  // Noted in the record but, unlike ShowFailure, neither counted by the log nor marked in the
  // archive's failure scope; the line goes to standard error.
  NoteFailure(failure);
  ErrOut(prog, NamingArchive(archive, failure.Describe()));
}

// Standard error is used because the loss being told is that of standard output.
void LogLinesLost(std::string_view prog, const Failure& failure) { ErrOut(prog, failure.Describe()); }

void RunOutOfMemory(std::string_view prog, const std::string& archive) {
  ErrOut(prog, NamingArchive(archive, "out of memory"));
}

void RunFault(std::string_view prog, std::string_view description, const std::string& archive) {
  ErrOut(prog, NamingArchive(archive, description));
}

// Builds the text without writing it: 3, 12 and "a.cbz" give "[3/12] a.cbz".
std::string ArchiveProgress(std::size_t number, std::size_t total, std::string_view archive) {
  std::ostringstream text;
  text << '[' << number << '/' << total << "] " << archive;
  return text.str();
}

namespace {

// Appends text and numbers to a fixed buffer, cutting at its end: no
// allocation, no lock and no locale, so that a signal handler may use it.
class FixedText {
 public:
  // Keeps a view of the caller's buffer, which must outlive this object. No terminating zero is
  // written; size() tells how much was filled.
  explicit FixedText(std::span<char> buffer) : buffer_(buffer) {}
  FixedText& operator<<(std::string_view text) {
    // size_ never exceeds the buffer's size, so the subtraction cannot wrap. With 250 of 256 bytes
    // filled, a text of 10 bytes is cut to 6, and later texts add nothing.
    const std::size_t taken = std::min(text.size(), buffer_.size() - size_);
    std::copy_n(text.data(), taken, buffer_.data() + size_);
    size_ += taken;
    return *this;
  }
  FixedText& operator<<(unsigned long long number) {
    // The largest 64-bit number has 20 digits, so the conversion always fits and its error code
    // need not be looked at.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return *this << std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
  }
  std::size_t size() const { return size_; }

 private:
  std::span<char> buffer_;
  std::size_t size_ = 0;
};

// The summary line, the time as "{s}.{t}초" or "{m}분 {s}초", `after_time`
// inside the parentheses after it.
std::size_t FormatRunSummary(std::span<char> buffer, std::size_t found, std::size_t changed, std::size_t unchanged,
                             std::size_t failed, long long tenths, std::string_view after_time) {
  // Clamped before the cast, since a negative time would otherwise turn into a huge unsigned
  // number.
  const auto whole = static_cast<unsigned long long>(std::max(tenths, 0LL));
  FixedText text(buffer);
  text << "아카이브 " << found << "개 발견: 업데이트/생성 " << changed << "개, 변경 없음 " << unchanged << "개, 실패 "
       << failed << "개 (";
  // The time is in tenths of a second, so 600 is one minute. 599 shows as "59.9초"; 754 shows as
  // "1분 15초", from 754 / 600 = 1 and 154 / 10 = 15. From a minute on the tenths are cut off, not
  // rounded.
  if (whole < 600) {
    text << whole / 10 << "." << whole % 10 << "초";
  } else {
    text << whole / 600 << "분 " << whole % 600 / 10 << "초";
  }
  text << after_time << ")\n";
  return text.size();
}

// Holds the longest summary without a cut: the fixed Korean text takes three bytes a syllable, and
// even with four counts of 20 digits and the longest time the line stays below 200 bytes. Check
// this again when the wording grows.
constexpr std::size_t kSummaryBytes = 256;

}  // namespace

void RunSummary(std::size_t found, std::size_t changed, std::size_t unchanged, std::size_t failed, double seconds) {
  std::array<char, kSummaryBytes> line{};
  // Rounding to tenths comes before the choice of format, so 59.96 seconds become 600 tenths and
  // show as "1분 0초", never as "60.0초".
  const std::size_t size = FormatRunSummary(line, found, changed, unchanged, failed, std::llround(seconds * 10), "");
  // Written straight to standard error rather than through the log, so the line has no time stamp
  // or program name and appears even when log lines are turned off.
  std::cerr << std::string_view(line.data(), size) << std::flush;
}

// Fills the caller's buffer and returns the length, leaving the write to the caller, so that it
// can serve a signal handler. The time comes as whole tenths, and the mark lands inside the
// parentheses, as in "(12.3초, 중단됨)". A buffer that is too small loses the end of the line, its
// line break first.
std::size_t InterruptedRunSummary(std::span<char> buffer, std::size_t found, std::size_t changed, std::size_t unchanged,
                                  std::size_t failed, long long tenths) {
  return FormatRunSummary(buffer, found, changed, unchanged, failed, tenths, ", 중단됨");
}

void ArchiveFlattened(const std::string& archive) {
  if (Step(RecordedStep::Kind::kFlattened)) Show("아카이브 폴더 구조 제거 완료: " + archive);
}

void ComicInfoFound(const std::string& archive, const std::string& entry) {
  Show("comicinfo.xml 발견됨: " + archive + " (경로: " + entry + ")");
}

void ComicInfoMissing(const std::string& archive) { Show("comicinfo.xml 없음: " + archive); }

void ComicInfoUpdated(const std::string& archive, const std::string& entry) {
  if (Step(RecordedStep::Kind::kUpdated)) Show("ComicInfo.xml 업데이트됨: " + archive + " (경로: " + entry + ")");
}

void ComicInfoCreated(const std::string& archive) {
  if (Step(RecordedStep::Kind::kCreated)) Show("ComicInfo.xml 생성됨: " + archive);
}
void ComicInfoRepaired(const std::string& archive) {
  if (Step(RecordedStep::Kind::kRepaired)) Show("ComicInfo.xml 특수문자 수정 완료: " + archive);
}

void XmlWellFormed() { Show("XML is well-formed."); }
void XmlParseError(const std::string& error) { Show("Parse error: " + error); }
void XmlNotUtf8() { Show("Cannot decode XML (expected UTF-8)."); }
void XmlNothingToFix() { Show("No fixable issues found."); }

void XmlRepairTooLarge(std::size_t ampersands, std::size_t repaired_size, std::size_t limit) {
  const std::string line = "Cannot fix " + std::to_string(ampersands) +
                           " unescaped & character(s): the repaired document " + "would take " +
                           std::to_string(repaired_size) + " bytes, more than the " + std::to_string(limit) +
                           " bytes that can be read back.";
  // The same text serves as the line and as the failure's detail. The subject is left empty, so
  // the recorded failure does not name the archive itself.
  ShowFailure({FailureKind::kDocumentTooLarge, "", line}, line);
}

void XmlAmpersandsFixed(std::size_t ampersands) {
  // The count is set, not added up: a second call for the same archive replaces the first. The
  // line below does not go through Step, so it shows in a dry run too.
  NoteAmpersandsEscaped(ampersands);
  Show("Fixed " + std::to_string(ampersands) + " unescaped & character(s).");
}

void XmlNowWellFormed() { Show("XML is now well-formed."); }
void XmlRemainingIssues(const std::string& error) { Show("Remaining issues after fix: " + error); }

void HardLinksKeepOldContent(const std::string& archive, unsigned long other_names) {
  // The program's name as the command line gave it, as ErrOut lines show it.
  WarnOut(program_invocation_short_name,
          archive + ": has " + std::to_string(other_names) + " other names (hard links); they keep the old content");
}

void OwnershipNotKept(const std::string& archive, uid_t uid_before, gid_t gid_before, uid_t uid_now, gid_t gid_now) {
  const bool owner = uid_now != uid_before;
  const bool group = gid_now != gid_before;
  // At least one id must differ when this is called, because the last branch names the group
  // without testing it.
  const std::string lost = owner && group ? "owner and group" : owner ? "owner" : "group";
  // Both ids are shown before and after even when just one was lost, so that the line gives the
  // full ownership to restore.
  WarnOut(program_invocation_short_name, archive + ": its " + lost + " could not be kept; it now belongs to " +
                                             OwnerShown(uid_now) + ", " + GroupShown(gid_now) + " instead of " +
                                             OwnerShown(uid_before) + ", " + GroupShown(gid_before));
}

void UndoStarting(const std::string& run) { Show("실행 되돌리기: " + run); }
void ArchiveRestored(const std::string& archive, std::size_t not_restored) {
  // Zero gives the short line; any other count adds the note about the entries that a flattening
  // removed and the undo does not bring back.
  if (not_restored == 0) {
    Show("되돌림: " + archive);
    return;
  }
  Show("되돌림: " + archive + " (구조 변경 때 뺀 항목 " + std::to_string(not_restored) +
       "개(폴더 항목, macOS 부속 파일)는 되살리지 않음)");
}
void ArchiveChangedSince(const std::string& archive) {
  // Counts as a failure of the run although the archive is left alone on purpose. There is no
  // Failure object here, so the archive's record gets no cause.
  TellFailure("되돌리지 않음: " + archive + " (그 실행 뒤에 바뀌었거나 교체되었습니다; 그대로 둡니다)");
}
void UndoFailed(const Failure& failure) { TellFailure("되돌리기 오류: " + failure.Describe()); }
void NoKeptRun(std::string_view prog, const std::string& run, const std::string& folder) {
  ErrOut(prog, "no kept run named " + run + " in " + folder + " (--list-runs lists them)");
}
void JournalFailed(std::string_view prog, const Failure& failure) { ErrOut(prog, failure.Describe()); }
// Printed as a document, not logged: the text has no time stamp and does not depend on whether log
// lines are shown. PrintText throws while a scope holds lines back, so the listing must be made
// outside such a scope.
void KeptRunsFolder(const std::string& folder) { PrintText("실행 기록 폴더: " + folder); }
void KeptRunListed(const std::string& id, const std::string& started, std::size_t archives,
                   const std::string& command) {
  PrintText(id + "  " + started + "  " + std::to_string(archives) + "개 아카이브  " + command);
}
void JournalOptionAlone(std::string_view prog, std::string_view option, std::string_view other) {
  ErrOut(prog, "argument " + std::string(option) + ": not allowed with " + std::string(other));
}

void ZipUpdateFailed(const Failure& failure) { ShowFailure(failure, "ZIP 파일 업데이트 오류: " + failure.Describe()); }
void FlattenFailed(const Failure& failure) {
  ShowFailure(failure, "아카이브 구조 변경 중 오류 발생: " + failure.Describe());
}

void ComicInfoCreationFailed(const Failure& failure) {
  ShowFailure(failure, "ComicInfo.xml 생성 중 오류 발생: " + failure.Describe());
}

void ComicInfoNotWellFormed(const Failure& failure, bool bare_ampersand) {
  std::string line = "XML 파싱 오류: " + failure.Describe();
  // The hint is added to the line alone; the failure noted in the record stays as it was given.
  if (bare_ampersand) line += " (a bare \"&\" breaks the document: --fix-xml repairs it)";
  ShowFailure(failure, line);
}

void ComicInfoUpdateFailed(const Failure& failure) {
  ShowFailure(failure, "ComicInfo.xml 수정 중 오류 발생: " + failure.Describe());
}

// A missing or unreadable .metadata is told as a plain line, so by itself it does not make the run
// count as failed.
void MetadataNotFound(const std::string& archive) { Show(".metadata 파일을 찾을 수 없습니다: " + archive); }
void MetadataUnreadable(const std::string& archive) { Show(".metadata 파일을 읽을 수 없습니다: " + archive); }
void MetadataJsonInvalid(const Failure& failure) { ShowFailure(failure, "JSON 파싱 오류: " + failure.Describe()); }

void MetadataConversionFailed(const Failure& failure) {
  // Changed in a copy, which then goes to both the record and the line, so that the two tell the
  // same detail.
  Failure told = failure;
  // The encoding's own text says what the bytes are not; the line says whose bytes.
  if (failure.kind == FailureKind::kGalleryEncoding) told.detail = ".metadata is " + failure.detail;
  ShowFailure(told, ".metadata 변환 중 오류 발생: " + told.Describe());
}

void MetadataProcessing(const std::string& archive) { Show(".metadata 처리 중: " + archive); }
void MetadataCreationFailed(const std::string& archive) {
  const std::string line = "ComicInfo.xml 생성 실패: " + archive;
  // No Failure is handed in, so one is built here: its English detail goes to the record, while
  // the Korean line goes to the log.
  ShowFailure({FailureKind::kDocumentInvalid, archive, "ComicInfo.xml could not be built from .metadata"}, line);
}
void MetadataValuesNotApplied(const Failure& failure) {
  ShowFailure(failure, "XML 수정 중 오류: " + failure.Describe());
}
// Marks the scope and the run as failed but notes no cause in the record, which keeps whatever
// failure was noted before.
void MetadataStoreFailed(const std::string& archive) { TellFailure("CBZ에 ComicInfo.xml 추가 실패: " + archive); }
void MetadataStored(const std::string& archive) {
  if (Step(RecordedStep::Kind::kStored)) Show("ComicInfo.xml이 CBZ에 추가됨: " + archive);
}
void MetadataFailed(const Failure& failure) {
  ShowFailure(failure, ".metadata 처리 중 오류 발생: " + failure.Describe());
}

namespace {

// Texts from a document, quoted so that an empty or blank one shows.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// From here on the functions write preview lines and note nothing: the steps they describe are
// recorded through Step.
void PlannedFlattening(const std::string& archive) { Show("[미리보기] 아카이브 폴더 구조 제거 예정: " + archive); }

void PlannedEntryRenaming(const std::string& from, const std::optional<std::string>& to) {
  // An absent new name means that the flattening drops the entry.
  Show(to ? "[미리보기]   이름 변경: " + from + " → " + *to : "[미리보기]   제외: " + from);
}

void PlannedUpdate(const std::string& archive, const std::string& entry) {
  Show("[미리보기] ComicInfo.xml 업데이트 예정: " + archive + " (경로: " + entry + ")");
}

void PlannedCreation(const std::string& archive) { Show("[미리보기] ComicInfo.xml 생성 예정: " + archive); }
void PlannedRepair(const std::string& archive) { Show("[미리보기] ComicInfo.xml 특수문자 수정 예정: " + archive); }

void PlannedStore(const std::string& archive, const std::optional<std::string>& document) {
  Show("[미리보기] ComicInfo.xml이 CBZ에 추가될 예정: " + archive);
  // Sent as a report line because Show would add a time stamp and pass the document through
  // TerminalSafe. It also appears when log lines are turned off.
  if (document) WriteReportLine(*document);
}

void PlannedAmpersandEscapes(std::size_t ampersands) {
  Show("[미리보기]   이스케이프할 & 문자: " + std::to_string(ampersands) + "개");
}

void PlannedElementChange(const std::string& element, const std::optional<std::string>& before,
                          const std::optional<std::string>& after) {
  // At least one of the two values must be present, since each branch reads the other without a
  // test. Absent before means added, absent after means removed; an element that is present but
  // empty is neither and shows as "".
  if (!before) {
    Show("[미리보기]   " + element + " 추가: " + Quoted(*after));
  } else if (!after) {
    Show("[미리보기]   " + element + " 삭제: " + Quoted(*before));
  } else {
    Show("[미리보기]   " + element + ": " + Quoted(*before) + " → " + Quoted(*after));
  }
}

// The counts are shown as given: nothing here checks that the four outcomes add up to the number
// of archives.
void DryRunSummary(std::size_t archives, std::size_t updated, std::size_t created, std::size_t unchanged,
                   std::size_t failed) {
  Show("[미리보기] 아카이브 " + std::to_string(archives) + "개: 업데이트 예정 " + std::to_string(updated) +
       "개, 생성 예정 " + std::to_string(created) + "개, 변경 없음 " + std::to_string(unchanged) + "개, 실패 " +
       std::to_string(failed) + "개 (아무것도 쓰지 않았습니다)");
}

void DryRunPatternUnmatched(const std::string& option, std::size_t archives) {
  Show("[미리보기] " + option + " 패턴이 일치하지 않은 아카이브: " + std::to_string(archives) + "개");
}
