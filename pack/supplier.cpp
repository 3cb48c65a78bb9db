/*
 * Collects the tag strings in table order, hands them to the SOR tag scanner and maps the matched
 * index back to its code, layout flag and message; with no match the default Supplier comes back.
 */
#include "pack/supplier.h"

#include "formats/sor/sor_format.h"

namespace pack {

Supplier detectSupplier(const formats::ByteReader& file) {
  std::array<std::string_view, supplierTags.size()> tags{};
  for (std::size_t i = 0; i < supplierTags.size(); ++i) tags[i] = supplierTags[i].tag;
  const auto match = formats::scanSupplierTag(file, tags);
  if (!match) return {};
  const SupplierTag& found = supplierTags[match->tagIndex];
  return {found.code, found.oldLayout, found.message};
}

}  // namespace pack
