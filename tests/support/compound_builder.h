#pragma once
// OLE2 compound files made in memory through libgsf, for the reader's tests: named streams
// with the given bytes. Tests that use it link libgsf.

#include <gsf/gsf.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vardelo::workbook::test {

inline std::vector<std::uint8_t> compoundFile(const std::vector<std::pair<std::string, std::string>>& streams) {
  gsf_init();
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* root = gsf_outfile_msole_new(sink);
  for (const auto& [name, data] : streams) {
    GsfOutput* child = gsf_outfile_new_child(root, name.c_str(), FALSE);
    gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  gsf_output_close(GSF_OUTPUT(root));
  g_object_unref(root);
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
  std::vector<std::uint8_t> file(bytes, bytes + gsf_output_size(sink));
  g_object_unref(sink);
  return file;
}

}  // namespace vardelo::workbook::test
