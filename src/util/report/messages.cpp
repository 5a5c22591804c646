#include "util/report/messages.h"

#include <cerrno>
#include <cmath>
#include <iostream>
#include <sstream>

#include "util/report/archive_record.h"
#include "util/report/log.h"
#include "util/rewrite/rewrite_preview.h"

namespace {

void Show(const std::string& line) { DbgOut(line, true); }

// A rewrite that succeeded becomes a step of the archive's record. In a dry
// run nothing was written, so its line is not shown here: the dry run's own
// lines tell what would be done once the archive is through.
bool Step(RecordedStep::Kind kind) {
  NoteRecordedStep(kind);
  return !PreviewingRewrites();
}

// A failure line, noted in the archive's record as well.
void ShowFailure(const Failure& failure, const std::string& line) {
  NoteFailure(failure);
  LogFailure(line);
}

// The archive named once, in front, unless the text already begins with it.
std::string NamingArchive(const std::string& archive, std::string_view text) {
  if (archive.empty() || text.starts_with(archive + ": ")) return std::string(text);
  return archive + ": " + std::string(text);
}

}  // namespace

void RunStarting() { Show("환영합니다! ComicInfo.XML 생성기를 시작합니다."); }
void TagsGiven(const std::string& tags) { Show("입력된 태그: " + tags); }
void TargetArchive(const std::string& archive) {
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
void FolderUnlistable(std::string_view prog, const std::string& folder, const std::string& error) {
  ErrOut(prog, folder + ": cannot be listed (" + error + "); the archives in it are not processed");
}
void CommandLineRefused(std::string_view prog, std::string_view error) { ErrOut(prog, error); }

void ArchiveFailed(std::string_view prog, const std::string& archive, const Failure& failure) {
  NoteFailure(failure);
  ErrOut(prog, NamingArchive(archive, failure.Describe()));
}

void LogLinesLost(std::string_view prog, const Failure& failure) { ErrOut(prog, failure.Describe()); }

void RunOutOfMemory(std::string_view prog, const std::string& archive) {
  ErrOut(prog, NamingArchive(archive, "out of memory"));
}

void RunFault(std::string_view prog, std::string_view description, const std::string& archive) {
  ErrOut(prog, NamingArchive(archive, description));
}

std::string ArchiveProgress(std::size_t number, std::size_t total, std::string_view archive) {
  std::ostringstream text;
  text << '[' << number << '/' << total << "] " << archive;
  return text.str();
}

void RunSummary(std::size_t found, std::size_t changed, std::size_t unchanged, std::size_t failed, double seconds) {
  const long long tenths = std::llround(seconds * 10);
  std::ostringstream taken;
  if (tenths < 600) {
    taken << tenths / 10 << '.' << tenths % 10 << "초";
  } else {
    taken << tenths / 600 << "분 " << tenths % 600 / 10 << "초";
  }
  std::cerr << "아카이브 " << found << "개 발견: 업데이트/생성 " << changed << "개, 변경 없음 " << unchanged
            << "개, 실패 " << failed << "개 (" << taken.str() << ")\n"
            << std::flush;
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
  ShowFailure({FailureKind::kDocumentTooLarge, "", line}, line);
}

void XmlAmpersandsFixed(std::size_t ampersands) {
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

void ZipUpdateFailed(const Failure& failure) { ShowFailure(failure, "ZIP 파일 업데이트 오류: " + failure.Describe()); }
void FlattenFailed(const Failure& failure) {
  ShowFailure(failure, "아카이브 구조 변경 중 오류 발생: " + failure.Describe());
}

void ComicInfoCreationFailed(const Failure& failure) {
  ShowFailure(failure, "ComicInfo.xml 생성 중 오류 발생: " + failure.Describe());
}

void ComicInfoNotWellFormed(const Failure& failure, bool bare_ampersand) {
  std::string line = "XML 파싱 오류: " + failure.Describe();
  if (bare_ampersand) line += " (a bare \"&\" breaks the document: --fix-xml repairs it)";
  ShowFailure(failure, line);
}

void ComicInfoUpdateFailed(const Failure& failure) {
  ShowFailure(failure, "ComicInfo.xml 수정 중 오류 발생: " + failure.Describe());
}

void MetadataNotFound(const std::string& archive) { Show(".metadata 파일을 찾을 수 없습니다: " + archive); }
void MetadataUnreadable(const std::string& archive) { Show(".metadata 파일을 읽을 수 없습니다: " + archive); }
void MetadataJsonInvalid(const Failure& failure) { ShowFailure(failure, "JSON 파싱 오류: " + failure.Describe()); }

void MetadataConversionFailed(const Failure& failure) {
  Failure told = failure;
  // The encoding's own text says what the bytes are not; the line says whose bytes.
  if (failure.kind == FailureKind::kGalleryEncoding) told.detail = ".metadata is " + failure.detail;
  ShowFailure(told, ".metadata 변환 중 오류 발생: " + told.Describe());
}

void MetadataProcessing(const std::string& archive) { Show(".metadata 처리 중: " + archive); }
void MetadataCreationFailed(const std::string& archive) {
  const std::string line = "ComicInfo.xml 생성 실패: " + archive;
  ShowFailure({FailureKind::kDocumentInvalid, archive, "ComicInfo.xml could not be built from .metadata"}, line);
}
void MetadataValuesNotApplied(const Failure& failure) {
  ShowFailure(failure, "XML 수정 중 오류: " + failure.Describe());
}
void MetadataStoreFailed(const std::string& archive) { LogFailure("CBZ에 ComicInfo.xml 추가 실패: " + archive); }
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

void PlannedFlattening(const std::string& archive) { Show("[미리보기] 아카이브 폴더 구조 제거 예정: " + archive); }

void PlannedEntryRenaming(const std::string& from, const std::optional<std::string>& to) {
  Show(to ? "[미리보기]   이름 변경: " + from + " → " + *to : "[미리보기]   제외: " + from);
}

void PlannedUpdate(const std::string& archive, const std::string& entry) {
  Show("[미리보기] ComicInfo.xml 업데이트 예정: " + archive + " (경로: " + entry + ")");
}

void PlannedCreation(const std::string& archive) { Show("[미리보기] ComicInfo.xml 생성 예정: " + archive); }
void PlannedRepair(const std::string& archive) { Show("[미리보기] ComicInfo.xml 특수문자 수정 예정: " + archive); }

void PlannedStore(const std::string& archive, const std::optional<std::string>& document) {
  Show("[미리보기] ComicInfo.xml이 CBZ에 추가될 예정: " + archive);
  if (document) WriteReportLine(*document);
}

void PlannedAmpersandEscapes(std::size_t ampersands) {
  Show("[미리보기]   이스케이프할 & 문자: " + std::to_string(ampersands) + "개");
}

void PlannedElementChange(const std::string& element, const std::optional<std::string>& before,
                          const std::optional<std::string>& after) {
  if (!before) {
    Show("[미리보기]   " + element + " 추가: " + Quoted(*after));
  } else if (!after) {
    Show("[미리보기]   " + element + " 삭제: " + Quoted(*before));
  } else {
    Show("[미리보기]   " + element + ": " + Quoted(*before) + " → " + Quoted(*after));
  }
}

void DryRunSummary(std::size_t archives, std::size_t updated, std::size_t created, std::size_t unchanged,
                   std::size_t failed) {
  Show("[미리보기] 아카이브 " + std::to_string(archives) + "개: 업데이트 예정 " + std::to_string(updated) +
       "개, 생성 예정 " + std::to_string(created) + "개, 변경 없음 " + std::to_string(unchanged) + "개, 실패 " +
       std::to_string(failed) + "개 (아무것도 쓰지 않았습니다)");
}

void DryRunPatternUnmatched(const std::string& option, std::size_t archives) {
  Show("[미리보기] " + option + " 패턴이 일치하지 않은 아카이브: " + std::to_string(archives) + "개");
}
