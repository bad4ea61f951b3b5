// What libmapgrid-baseutil exports: the plain-named functions unmangled, the
// typed ones mangled, and nothing of its internals.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "baseutil/memory.h"
#include "baseutil/platform.h"
#include "testsupport/exported_symbols.h"

namespace {

TEST(BaseutilExports, PlainTypedAndNothingElse) {
  const std::string library = Platform_ModulePath(reinterpret_cast<const void*>(&custom_malloc));
  mapgrid::test::ExportedSymbols symbols = mapgrid::test::ReadExportedSymbols(library);
  ASSERT_TRUE(symbols.ok) << "cannot read the symbols of " << library;

  const std::set<std::string> plain = {
      "FileDoesDirExist", "GetDataVersion",  "iComputeChecksum",        "custom_malloc",
      "custom_realloc",   "custom_free",     "custom_strdup",           "MessageScreen",
      "MessageScreen_SetHandler",            "MessageScreen_ConsoleHandler",
  };
  EXPECT_EQ(symbols.plain, plain);

  for (const char* typed : {
           "FileOpen(char const*, int, int)",
           "FileClose(_IO_FILE*)",
           "FileRead(_IO_FILE*, void*, unsigned int, int)",
           "FileWrite(_IO_FILE*, void const*, unsigned int)",
           "FileSeek(_IO_FILE*, long, int)",
           "FileTell(_IO_FILE*)",
           "FileLength(_IO_FILE*)",
           "FileLength(char const*)",
           "FileFlush(_IO_FILE*)",
           "FileReadNextLine(_IO_FILE*, char*, unsigned int)",
           "FileExists(char const*)",
           "FileErase(char const*)",
           "FileOpenForRead(char const*, char const*)",
           "FileAppendSlash(char*)",
           "FileStripName(char*)",
           "FileNameSplit(char const*, char*, char*, char*, char*)",
           "LoadFile(char const*, void**)",
           "CalcIndex(char const*)",
           "critSec::Enter()",
           "critSec::Exit()",
           "SingleWriterMultiReader::WaitToRead()",
           "SingleWriterMultiReader::WaitToWrite()",
           "SingleWriterMultiReader::Done()",
           "StaticDataHolder::Setup()",
           "StaticDataHolder::SetupTS()",
       })
    EXPECT_EQ(symbols.demangled.count(typed), 1u) << typed << " is not exported";

  // Everything else that is exported belongs to the interface's classes and
  // functions; no helper, detail namespace or anonymous namespace leaks out.
  const char* interfacePrefixes[] = {
      "File", "LoadFile(", "CalcIndex(", "Platform_", "critSec::", "SingleWriterMultiReader::",
      "StaticDataHolder::", "typeinfo for StaticDataHolder", "typeinfo name for StaticDataHolder",
      "vtable for StaticDataHolder", "TGLongPoint", "TGDoublePoint", "TGLongRect",
      "typeinfo for TG", "typeinfo name for TG", "vtable for TG",
  };
  for (const std::string& name : symbols.demangled) {
    bool known = false;
    for (const char* prefix : interfacePrefixes) known = known || name.rfind(prefix, 0) == 0;
    EXPECT_TRUE(known) << "unexpected export: " << name;
    EXPECT_EQ(name.find("detail"), std::string::npos) << name;
    EXPECT_EQ(name.find("anonymous"), std::string::npos) << name;
  }
}

}  // namespace
