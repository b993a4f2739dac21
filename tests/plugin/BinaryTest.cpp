// The bundle as a file: where it lies, what it exports, what it needs, and
// that a host can bind it completely at load time.

#include "plugin/OfxApi.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Sets drop duplicates and table order, neither of which matters to the tests that compare them.
struct DynamicInfo {
  std::set<std::string> exported;
  std::set<std::string> needed;
};

// A file that can't be opened gives an empty vector, and the first header read in dynamicInfo then
// throws.
std::vector<char> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the bytes out instead of casting the pointer, since a file offset need not be aligned for
// T. T must be trivially copyable.
template <class T>
T at(const std::vector<char>& file, std::size_t offset) {
  if (offset + sizeof(T) > file.size()) throw std::out_of_range("ELF read past the end");
  T value;
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

// The index counts bytes from the start of the string table, not entries. A string with no
// terminator stops at the end of the file.
std::string stringAt(const std::vector<char>& file, const Elf64_Shdr& table, std::size_t index) {
  const std::size_t offset = table.sh_offset + index;
  if (offset >= file.size()) throw std::out_of_range("ELF string past the end");
  return std::string(file.data() + offset, strnlen(file.data() + offset, file.size() - offset));
}

// The defined global symbols of the dynamic symbol table and the libraries
// the binary asks the loader for.
DynamicInfo dynamicInfo(const std::vector<char>& file) {
  const auto header = at<Elf64_Ehdr>(file, 0);
  std::vector<Elf64_Shdr> sections;
  // Steps by the entry size the file states. With no section headers both sets stay empty, which
  // the export test would report as a mismatch.
  for (int i = 0; i < header.e_shnum; ++i) {
    sections.push_back(at<Elf64_Shdr>(file, header.e_shoff + std::size_t(i) * header.e_shentsize));
  }
  DynamicInfo info;
  for (const Elf64_Shdr& section : sections) {
    // For the two section types read below, sh_link is the index of the string table that holds
    // their names; at() throws if the index is out of range.
    const Elf64_Shdr& strings = sections.at(section.sh_link);
    if (section.sh_type == SHT_DYNSYM) {
      // Entry 0 of an ELF symbol table is the reserved undefined symbol, so the walk starts at 1.
      for (std::size_t k = 1; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
        const auto symbol = at<Elf64_Sym>(file, section.sh_offset + k * sizeof(Elf64_Sym));
        // Global, weak and GNU-unique definitions are all visible to a host.
        if (symbol.st_shndx != SHN_UNDEF && ELF64_ST_BIND(symbol.st_info) != STB_LOCAL) {
          info.exported.insert(stringAt(file, strings, symbol.st_name));
        }
      }
    } else if (section.sh_type == SHT_DYNAMIC) {
      for (std::size_t k = 0; k < section.sh_size / sizeof(Elf64_Dyn); ++k) {
        const auto entry = at<Elf64_Dyn>(file, section.sh_offset + k * sizeof(Elf64_Dyn));
        if (entry.d_tag == DT_NEEDED) info.needed.insert(stringAt(file, strings, entry.d_un.d_val));
      }
    }
  }
  return info;
}

TEST(Binary, LiesWhereHostsLookForIt) {
  // Hosts build the binary's path from the bundle folder's name.
  EXPECT_EQ(std::filesystem::path(ORRELUX_PLUGIN_BINARY),
            std::filesystem::path(ORRELUX_BUNDLE_DIR) / "Contents" / "Linux-x86-64" / "Orrelux.ofx");
  EXPECT_TRUE(std::filesystem::is_regular_file(ORRELUX_PLUGIN_BINARY));
}

TEST(Binary, ExportsOnlyTheTwoEntryPoints) {
  const DynamicInfo info = dynamicInfo(readFile(ORRELUX_PLUGIN_BINARY));
  // Equality works both ways: a lost entry point fails, and so does any extra symbol that becomes
  // visible.
  EXPECT_EQ(info.exported, (std::set<std::string>{"OfxGetNumberOfPlugins", "OfxGetPlugin"}));
}

TEST(Binary, NeedsOnlyTheLanguageAndSystemRuntimes) {
  std::set<std::string> allowed = {"libc.so.6",     "libm.so.6",       "libstdc++.so.6",
                                   "libgcc_s.so.1", "libpthread.so.0", "ld-linux-x86-64.so.2"};
  // The sanitizer runtimes come with a sanitized build and nowhere else.
  if (ORRELUX_SANITIZED) allowed.insert({"libasan.so.8", "libubsan.so.1"});
  // Only a subset is required: a listed library may go unused, but an unlisted one fails by name.
  for (const std::string& library : dynamicInfo(readFile(ORRELUX_PLUGIN_BINARY)).needed) {
    EXPECT_TRUE(allowed.count(library)) << library;
  }
}

TEST(Binary, BindsEverySymbolAtLoad) {
  // RTLD_NOW resolves function symbols here too, so a missing one fails the load instead of the
  // first call to it. RTLD_LOCAL keeps the binary's symbols from serving libraries loaded later.
  void* binary = dlopen(ORRELUX_PLUGIN_BINARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(binary, nullptr) << dlerror();
  auto count = reinterpret_cast<OfxGetNumberOfPluginsFunction>(dlsym(binary, kOfxGetNumberOfPluginsSymbol));
  auto get = reinterpret_cast<OfxGetPluginFunction>(dlsym(binary, kOfxGetPluginSymbol));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(count(), 1);

  const OfxPlugin* plugin = get(0);
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(plugin->pluginApi, "OfxImageEffectPluginAPI");
  EXPECT_EQ(plugin->apiVersion, 1);
  EXPECT_STREQ(plugin->pluginIdentifier, "com.quorvane.planets");
  EXPECT_EQ(plugin->pluginVersionMajor, 0u);
  EXPECT_EQ(plugin->pluginVersionMinor, 17u);
  EXPECT_NE(plugin->setHost, nullptr);
  EXPECT_NE(plugin->mainEntry, nullptr);
  // A repeated query must return the same record, not a fresh one.
  EXPECT_EQ(get(0), plugin);
  for (int index : {1, -1, 2}) EXPECT_EQ(get(index), nullptr) << index;
  // Must come last, because the plug-in record and both functions may be unmapped with the binary.
  dlclose(binary);
}

}  // namespace
