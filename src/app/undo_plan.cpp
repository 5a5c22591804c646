#include "app/undo_plan.h"

#include <algorithm>

#include "util/failure.h"

namespace {

// An entry of the archive being planned: a current one (by its index) or a
// document added back, under the name it has at this step of the undo.
struct Planned {
  std::optional<std::size_t> source;
  JournalName name;
  std::string data;
  bool removed = false;
};

// Names compare by their bytes; the flag matters only beyond ASCII, since a
// writer stores an ASCII name without it and a reader may decode it either way.
bool IsAscii(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool SameName(const JournalName& a, const JournalName& b) {
  return a.bytes == b.bytes && (a.utf8 == b.utf8 || IsAscii(a.bytes));
}

JournalName CurrentName(const ZipEntry& entry) {
  const ZipNameBytes name = entry.NameToWrite();
  return {std::string(name.bytes), name.utf8};
}

// A rewrite renamed its entries, then wrote its documents: the undo takes
// the documents back first, then the names.
void UndoRecord(const JournalRecord& record, std::vector<Planned>& planned, std::size_t& not_restored) {
  const std::vector<DocumentChange>& documents = record.change.documents;
  for (std::size_t at = documents.size(); at-- > 0;) {
    const DocumentChange& document = documents[at];
    for (Planned& entry : planned) {
      if (!entry.removed && SameName(entry.name, document.name)) entry.removed = true;
    }
    if (document.previous) planned.push_back({std::nullopt, document.name, *document.previous});
  }
  for (Planned& entry : planned) {
    const auto renamed = std::find_if(record.change.renamed.begin(), record.change.renamed.end(),
                                      [&](const RenamedEntry& pair) { return SameName(pair.after, entry.name); });
    if (renamed != record.change.renamed.end()) entry.name = renamed->before;
  }
  not_restored += record.change.dropped.size();
}

// What the undo replaces, as a rewrite's change: the current entries it
// renames, and the documents it removes or adds under their restored names,
// each with what stood there before the undo.
ArchiveChange InverseOf(const std::vector<ZipEntry>& entries, const std::vector<Planned>& planned,
                        const std::function<std::string(const std::string&)>& read) {
  ArchiveChange inverse;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const JournalName current = CurrentName(entries[index]);
    if (!SameName(planned[index].name, current)) inverse.renamed.push_back({current, planned[index].name});
  }
  const auto add_document = [&](const JournalName& name) {
    const bool known = std::any_of(inverse.documents.begin(), inverse.documents.end(),
                                   [&](const DocumentChange& document) { return SameName(document.name, name); });
    if (!known) inverse.documents.push_back({name, std::nullopt});
  };
  for (const Planned& entry : planned) {
    if (entry.source ? entry.removed : !entry.removed) add_document(entry.name);
  }
  for (DocumentChange& document : inverse.documents) {
    for (std::size_t index = 0; index < entries.size(); ++index) {
      if (planned[index].removed && SameName(planned[index].name, document.name))
        document.previous = read(entries[index].name);
    }
  }
  return inverse;
}

}  // namespace

UndoPlan PlanUndo(const std::vector<ZipEntry>& entries, std::span<const JournalRecord> records,
                  const std::function<std::string(const std::string& name)>& read) {
  std::vector<Planned> planned;
  for (std::size_t index = 0; index < entries.size(); ++index)
    planned.push_back({index, CurrentName(entries[index]), {}});
  UndoPlan plan;
  for (std::size_t at = records.size(); at-- > 0;) UndoRecord(records[at], planned, plan.not_restored);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (!planned[index].removed) plan.name_of.emplace_back(planned[index].name);
    if (planned[index].removed) plan.name_of.emplace_back(std::nullopt);
  }
  for (std::size_t at = entries.size(); at < planned.size(); ++at) {
    if (planned[at].removed) continue;
    if (plan.added || !(planned[at].name.utf8 || IsAscii(planned[at].name.bytes))) {
      RaiseFailure(FailureKind::kArchiveUnsafe, "",
                   "cannot be restored in one rewrite (its documents were replaced under several names); left "
                   "as it is");
    }
    plan.added = UndoPlan::Added{planned[at].name.bytes, planned[at].data};
  }
  plan.inverse = InverseOf(entries, planned, read);
  return plan;
}
