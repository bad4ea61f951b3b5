// The key=value record codec on any text: FPC_ParseFile reads the text as
// a stream into a record; when it reads a complete block, writing the
// record with FPC_SaveFile and reading it back gives a complete block, and
// the same record whenever its texts are ones the format can carry; after
// one such round the record is a fixed point in any case.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseutil/file_parse_code.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Record {
  char name[40];
  char note[600];  // longer than a line: a value fills at most a line's worth
  uint8_t small;
  uint16_t medium;
  int32_t large;
};

const FileParseCode kTable[] = {
    {"[Record]", 0, 0, 8, eFPCStart},
    {"Name", offsetof(Record, name), sizeof(Record::name), 4, eFPCText},
    {"Note", offsetof(Record, note), sizeof(Record::note), 4, eFPCText},
    {"Small", offsetof(Record, small), 1, 5, eFPCInteger},
    {"Medium", offsetof(Record, medium), 2, 6, eFPCInteger},
    {"Large", offsetof(Record, large), 4, 5, eFPCInteger},
    {"[End]", 0, 0, 5, eFPCEnd},
};

// FPC_ParseFile over the bytes, into a zeroed record.
int Parse(const void* bytes, size_t size, Record* record) {
  std::memset(record, 0, sizeof *record);
  FILE* stream = fmemopen(const_cast<void*>(bytes), size, "r");
  if (!stream) std::abort();
  const int result = FPC_ParseFile(kTable, stream, record);
  std::fclose(stream);
  return result;
}

// The record written and read back.
void WriteAndRead(const Record& record, Record* back) {
  char* written = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&written, &length);
  if (!out) std::abort();
  FUZZ_CHECK(FPC_SaveFile(kTable, out, &record, "saved") == 1);
  std::fclose(out);
  FUZZ_CHECK(Parse(written, length, back) == 1);
  std::free(written);
}

// Whether the text field can carry its text through the format, which has
// no escapes: a line break is written as "||", and the line end read takes
// the last line break of a value with it.  So a '|' and a line break
// ending the text cannot come back.
bool Carried(const char* field, size_t size) {
  const size_t n = ::strnlen(field, size);
  if (std::memchr(field, '|', n)) return false;
  return n == 0 || (field[n - 1] != '\r' && field[n - 1] != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Record first;
  if (Parse(data, size, &first) != 1) return 0;
  Record second, third;
  WriteAndRead(first, &second);
  WriteAndRead(second, &third);
  // After one round the record is a fixed point; the first round keeps it
  // whole when its texts are ones the format carries.
  FUZZ_CHECK(std::memcmp(&second, &third, sizeof second) == 0);
  if (Carried(first.name, sizeof first.name) && Carried(first.note, sizeof first.note))
    FUZZ_CHECK(std::memcmp(&first, &second, sizeof first) == 0);
  return 0;
}
