// Record jars, the one text file format of the system: records separated by "%%" lines,
// fields of the form "Name: value" with continuation lines, "//" comments and a
// free-text section. Values stay raw bytes here; decode and encode give them meaning.
//
// Thread safety: Read and Jar::Write keep no state and may run on many threads at once.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veskar::recordjar {

// Field name (as FieldKey gives it) to raw value bytes.
using Record = std::unordered_map<std::string, std::string>;

// The form in which Read holds a field name: ASCII letters upper-cased, every other byte
// as it is. Only ASCII letters change case, so two names are the same field exactly when
// the writer writes them alike ("KEY" and "\u212AEY", with the Kelvin sign, stay two
// fields) and a rewritten file reads back as it was.
std::string FieldKey(std::string_view name);

// The records of one file, in file order.
class Jar : public std::vector<Record> {
 public:
  using std::vector<Record>::vector;
  // Writes every record to out in the normal layout: freetext names the field written
  // as the free-text section, ordering the fields written first. Errors are ignored.
  void Write(std::ostream& out, std::string_view freetext,
             std::span<const std::string> ordering) const;
};

// Reads every record of in. freetext names the field (in any case) that receives each
// record's free-text section. Never fails: bad lines are absorbed, a read error ends the input.
Jar Read(std::istream& in, std::string_view freetext);

}  // namespace veskar::recordjar
