#pragma once

#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

// Every failure the tool expects to meet (an archive that is no zip, a
// document that does not parse, a temporary file that cannot be locked, an
// invalid expression) is one Failure: what kind of failure it is, what it
// concerns, and what happened. Code raises it as a FailureError, or returns
// it; only the message catalogue (util/report/messages.h) turns it into a line.
// A failure of a system call carries its errno besides, so that code which
// must tell one cause from another reads the number, not the words.
//
// Running out of memory (std::bad_alloc) and faults of the program
// (std::logic_error and the like) are no Failure: they end the run.
enum class FailureKind {
  kZipUnreadable,      // not a readable zip archive, or an entry that cannot be read
  kZipUnwritable,      // a new archive cannot be written to its file (a full disk, an I/O error)
  kArchiveUnsafe,      // the archive cannot be rewritten safely, or is left alone on purpose
  kDocumentInvalid,    // a document does not parse or cannot be serialized
  kDocumentTooLarge,   // a document would exceed what can be read back
  kEncodingRefused,    // a stored document in an encoding that cannot be repaired safely
  kNotPrintable,       // a document that is not UTF-8 cannot be shown
  kGalleryJson,        // a .metadata entry is no JSON document
  kGalleryEncoding,    // a .metadata entry is not UTF-8 text
  kGalleryValue,       // a .metadata value has the wrong type or exceeds a bound
  kInvalidOption,      // an option's value cannot be used (an expression, a count)
  kValueRefused,       // a value cannot be used for this archive alone (an expression its path makes
                       // invalid, a text that is not UTF-8)
  kValueUnfit,         // an expression gave one archive a value its element cannot hold
  kOutputClosed,       // standard output cannot be written
  kJournalUnwritable,  // the run's journal cannot be written: nothing more may be renamed
};

struct Failure {
  FailureKind kind;
  // The archive, entry or file the failure concerns; empty when the code
  // that raised it did not know (the caller that knows fills it in).
  std::string subject;
  // What happened, in words that read after "subject: ".
  std::string detail;
  // The errno of the system call that failed; 0 when no call failed.
  int error = 0;

  // "{subject}: {detail}", or the detail alone while there is no subject.
  std::string Describe() const { return subject.empty() ? detail : subject + ": " + detail; }
};

// True for failures after which the run cannot usefully go on with other
// archives: every one would fail the same way.
inline bool EndsRun(FailureKind kind) {
  return kind == FailureKind::kInvalidOption || kind == FailureKind::kOutputClosed ||
         kind == FailureKind::kJournalUnwritable;
}

// The exception that carries a Failure.
class FailureError : public std::exception {
 public:
  explicit FailureError(Failure failure) : failure_(std::move(failure)), text_(failure_.Describe()) {}

  const Failure& failure() const { return failure_; }
  const char* what() const noexcept override { return text_.c_str(); }

  // Names the subject when the raiser could not; a subject already named is kept.
  void NameSubjectIfUnnamed(const std::string& subject) {
    if (!failure_.subject.empty()) return;
    failure_.subject = subject;
    text_ = failure_.Describe();
  }

 private:
  Failure failure_;
  std::string text_;
};

// The words of an errno, the one place where the number becomes text.
inline std::string SystemErrorText(int error) { return std::strerror(error); }

[[noreturn]] inline void RaiseFailure(Failure failure) { throw FailureError(std::move(failure)); }

[[noreturn]] inline void RaiseFailure(FailureKind kind, std::string subject, std::string detail) {
  RaiseFailure(Failure{kind, std::move(subject), std::move(detail)});
}

// A system call failed with `error`: "{what}: {the error's words}", or the
// words alone when `what` is empty.
inline Failure SystemFailure(FailureKind kind, std::string subject, std::string_view what, int error) {
  std::string detail = what.empty() ? SystemErrorText(error) : std::string(what) + ": " + SystemErrorText(error);
  return Failure{kind, std::move(subject), std::move(detail), error};
}

[[noreturn]] inline void RaiseSystemFailure(FailureKind kind, std::string subject, std::string_view what, int error) {
  RaiseFailure(SystemFailure(kind, std::move(subject), what, error));
}
