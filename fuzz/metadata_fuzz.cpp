// Gallery metadata text -> ComicInfo document. Every document that comes out
// must read back as XML with the ComicInfo root.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "comicinfo/gallery_metadata.h"
#include "comicinfo/xml_parse.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Failures are logged on standard output; keep the fuzzer's own output readable.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string document = GalleryMetadataToComicInfoXML(text, "fuzz.cbz", "1", "-1", "");
  if (document.empty()) return 0;
  const XmlParseResult parsed = ParseXmlDocument(document);
  if (parsed.status != XmlParseStatus::kOk || parsed.root.name != "ComicInfo") __builtin_trap();
  return 0;
}
