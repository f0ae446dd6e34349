#include "kovra-occt/src/exchange.hpp"

#include "kovra-occt/src/brep_prescan.hpp"
#include "kovra-occt/src/exchange_kernel.hpp"
#include "kovra-occt/src/kernel.hpp"

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_CurveRepresentation.hxx>
#include <BRep_PointRepresentation.hxx>
#include <BRep_TEdge.hxx>
#include <BRep_TFace.hxx>
#include <BRep_TVertex.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IFSelect_WorkLibrary.hxx>
#include <Interface_Check.hxx>
#include <Interface_EntityIterator.hxx>
#include <Interface_Graph.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Interface_Protocol.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_ErrorHandler.hxx>
#include <StepData_StepModel.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <XSControl_WorkSession.hxx>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <vector>

namespace kovra::occt {

namespace {

// The STEP translator keeps its settings and session in process-wide state.
std::mutex& step_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Removes a file when it goes out of scope (unless released).
class FileRemover {
public:
  explicit FileRemover(std::string path) : path_(std::move(path)) {}
  ~FileRemover() {
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }
  FileRemover(const FileRemover&) = delete;
  FileRemover& operator=(const FileRemover&) = delete;
  void release() { path_.clear(); }

private:
  std::string path_;
};

// Creates a new sibling of `path` that did not exist before (mode 0666 less the umask);
// an empty text when none can be made.
std::string create_sibling(const std::string& path) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    std::string candidate = path + suffix;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) {
      return {};
    }
  }
  return {};
}

bool flush_to_disk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

void occt_step_write(const TopoDS_Shape& shape, const std::string& path) {
  const std::string temporary = create_sibling(path);
  if (temporary.empty()) {
    occt_fail("STEP nejde zapsat");
  }
  FileRemover remover(temporary);
  {
    std::lock_guard lock(step_mutex());
    STEPControl_Writer writer;
    writer.Transfer(shape, STEPControl_AsIs, Standard_True);
    if (writer.Write(temporary.c_str()) != IFSelect_RetDone) {
      occt_fail("STEP nejde zapsat");
    }
  }
  if (!flush_to_disk(temporary) || std::rename(temporary.c_str(), path.c_str()) != 0) {
    occt_fail("STEP nejde zapsat");
  }
  remover.release();
}

// Whether the reader took every record of the file as it stands: no syntax error, every
// reference resolved, every argument of the kind its entity declares. The reader keeps a record
// it could not fill with the fields it did fill and the rest left empty, and the translator takes
// those fields for granted (an axis placement whose point is missing crashed it), so a file with
// any such record is refused as a whole instead of being transferred in part.
bool occt_step_records_sound(const opencascade::handle<StepData_StepModel>& model) {
  if (model.IsNull() || model->GlobalCheck()->HasFailed()) {
    return false;
  }
  for (Standard_Integer i = 1; i <= model->NbEntities(); ++i) {
    if (model->IsErrorEntity(i)) {
      return false;
    }
  }
  return true;
}

// Whether the records of a model, loaded but not yet checked, are free of reference cycles and of
// reference chains deeper than kStepMaxReferenceDepth. The kernel follows a record's references by
// recursion in many places: an oriented edge, face or shell asks its element for its bounds, the
// reader's check asks every edge of a loop for its vertices, the translator builds a trimmed,
// offset or replicated curve or surface from its basis and a mapped item from the representation
// it maps. A cycle there never ends (a stack overflow, or a loop that does not stop), and a long
// enough chain overflows the stack as surely. A record that contains itself, however indirectly,
// describes nothing, so any cycle is refused. The walk goes over the references as the kernel
// resolved them, not as the text spells them: the reader binds a reference to a name that no
// record carries to whatever record sits at that position, which can close a cycle the text does
// not show.
bool occt_step_references_sound(const opencascade::handle<Interface_InterfaceModel>& model,
                                const opencascade::handle<Interface_Protocol>& protocol) {
  const Interface_Graph graph(model, protocol, Standard_False);
  const std::size_t n = static_cast<std::size_t>(std::max(graph.Size(), 0));
  // Each record's references, record i's from first[i] on (numbers as the graph counts, from 1).
  std::vector<std::size_t> first(n + 2, 0);
  std::vector<std::uint32_t> references;
  for (std::size_t i = 1; i <= n; ++i) {
    first[i] = references.size();
    const opencascade::handle<Standard_Transient>& entity = graph.Entity(static_cast<Standard_Integer>(i));
    if (entity.IsNull()) {
      continue;
    }
    for (Interface_EntityIterator it = graph.Shareds(entity); it.More(); it.Next()) {
      const Standard_Integer target = graph.EntityNumber(it.Value());
      if (target > 0) {
        references.push_back(static_cast<std::uint32_t>(target));
      }
    }
  }
  first[n + 1] = references.size();

  // A depth-first walk without recursion: a record still on the walk's path that is reached
  // again closes a cycle; a record's depth is one more than that of its deepest reference.
  enum : std::uint8_t { unvisited, on_path, done };
  std::vector<std::uint8_t> state(n + 1, unvisited);
  std::vector<std::uint32_t> depth(n + 1, 0);
  struct Frame {
    std::uint32_t record;
    std::size_t next;
  };
  std::vector<Frame> path;
  for (std::size_t root = 1; root <= n; ++root) {
    if (state[root] != unvisited) {
      continue;
    }
    state[root] = on_path;
    path.push_back({static_cast<std::uint32_t>(root), first[root]});
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.next == first[top.record + 1]) {
        const std::uint32_t finished = depth[top.record] + 1;
        if (finished > kStepMaxReferenceDepth) {
          return false;
        }
        state[top.record] = done;
        depth[top.record] = finished;
        path.pop_back();
        if (!path.empty()) {
          depth[path.back().record] = std::max(depth[path.back().record], finished);
        }
        continue;
      }
      const std::uint32_t target = references[top.next++];
      if (state[target] == on_path) {
        return false;
      }
      if (state[target] == done) {
        depth[top.record] = std::max(depth[top.record], depth[target]);
        continue;
      }
      if (path.size() >= kStepMaxReferenceDepth) {
        return false;
      }
      state[target] = on_path;
      path.push_back({target, first[target]});
    }
  }
  return true;
}

// Whether the tokens of a file's data sections are ones the exchange format has, in the places it
// has them: every word outside texts, comments, numbers and enumerations names a record's or a
// typed argument's type and is followed by its argument list, every enumeration is closed by its
// dot, and no argument of a list is left out (an unset one is written "$"). The kernel's parser
// takes a list whose first argument is left out (or a stray word it skips) followed by a nested
// list, inside another list, for a record it never makes, and then hands the model a null entity
// (a crash, not an error). The scan runs over
// the file in parts, before the kernel sees it; what lies outside the data sections (a file that
// is not STEP at all) is left for the reader to refuse.
class StepTokenScan {
public:
  void feed(char c) {
    for (;;) {
      switch (state_) {
      case State::normal:
        return normal(c);
      case State::text:
        if (c == '\'') {
          state_ = State::text_quote;
        }
        return;
      case State::text_quote: // '' inside a text is a quote; anything else ends the text
        if (c == '\'') {
          state_ = State::text;
          return;
        }
        state_ = State::normal;
        continue;
      case State::binary:
        if (c == '"') {
          state_ = State::normal;
        }
        return;
      case State::slash:
        if (c == '*') {
          state_ = State::comment;
          return;
        }
        state_ = after_comment_;
        continue;
      case State::comment:
        if (c == '*') {
          state_ = State::comment_star;
        }
        return;
      case State::comment_star:
        state_ = c == '/' ? after_comment_ : (c == '*' ? State::comment_star : State::comment);
        return;
      case State::hash:
        if (is_digit(c)) {
          return;
        }
        state_ = State::normal;
        continue;
      case State::sign:
        if (is_digit(c) || c == '.') {
          state_ = State::number;
          return;
        }
        state_ = State::normal;
        continue;
      case State::dot:
        if (is_digit(c)) {
          state_ = State::number;
          return;
        }
        if (is_word_start(c)) {
          state_ = State::enumeration;
          return;
        }
        fail();
        state_ = State::normal;
        continue;
      case State::number:
        if (is_digit(c) || c == '.') {
          return;
        }
        if (c == 'E' || c == 'e') {
          state_ = State::exponent;
          return;
        }
        state_ = State::normal;
        continue;
      case State::exponent:
        if (is_digit(c) || c == '+' || c == '-') {
          return;
        }
        state_ = State::normal;
        continue;
      case State::enumeration:
        if (is_word_char(c)) {
          return;
        }
        if (c != '.') {
          fail();
        }
        state_ = State::normal;
        return;
      case State::word:
        if (is_word_char(c) || c == '-') {
          if (word_.size() < kLongestSectionWord) {
            word_.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
          } else {
            long_word_ = true;
          }
          return;
        }
        state_ = State::after_word;
        continue;
      case State::after_word:
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
          return;
        }
        if (c == '/') {
          after_comment_ = State::after_word;
          state_ = State::slash;
          return;
        }
        end_word(c);
        state_ = State::normal;
        if (c == '(') {
          last_ = '(';
          return;
        }
        if (c == ';') {
          last_ = ';';
          return;
        }
        continue;
      }
    }
  }

  // Whether nothing out of place was seen in a data section, and the file ended outside a word.
  bool sound() {
    if (state_ == State::word || state_ == State::after_word) {
      end_word('\0');
    }
    if (state_ == State::enumeration || state_ == State::dot) {
      fail();
    }
    return sound_;
  }

private:
  enum class State : std::uint8_t {
    normal,
    text,
    text_quote,
    binary,
    slash,
    comment,
    comment_star,
    hash,
    sign,
    dot,
    number,
    exponent,
    enumeration,
    word,
    after_word,
  };
  static constexpr std::size_t kLongestSectionWord = 16; // "END-ISO-10303-21"

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_word_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool is_word_char(char c) { return is_word_start(c) || is_digit(c); }

  void normal(char c) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/') {
      // Blanks and comments stand between tokens; a lone slash is left for the reader.
    } else if (c == ',') {
      if (last_ == '(' || last_ == ',') {
        fail(); // an argument left out: an unset one is written "$"
      }
      last_ = ',';
      return;
    } else if (c == ')') {
      if (last_ == ',') {
        fail();
      }
      last_ = ')';
      return;
    } else if (c == '(') {
      last_ = '(';
      return;
    } else {
      last_ = 'x';
    }
    if (c == '\'') {
      state_ = State::text;
    } else if (c == '"') {
      state_ = State::binary;
    } else if (c == '/') {
      after_comment_ = State::normal;
      state_ = State::slash;
    } else if (c == '#') {
      state_ = State::hash;
    } else if (c == '+' || c == '-') {
      state_ = State::sign;
    } else if (c == '.') {
      state_ = State::dot;
    } else if (is_digit(c)) {
      state_ = State::number;
    } else if (is_word_start(c) || c == '!') {
      word_.clear();
      long_word_ = false;
      if (c != '!') {
        word_.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      }
      state_ = State::word;
    }
  }

  // A word ends at `next`, its first character after blanks and comments: the argument list of a
  // type, or the semicolon after a section's keyword.
  void end_word(char next) {
    const std::string_view w = long_word_ ? std::string_view{} : std::string_view{word_};
    if (next == ';' && (w == "DATA" || w == "HEADER" || w == "ISO-10303-21")) {
      in_data_ = w == "DATA";
      return;
    }
    if (next == ';' && (w == "ENDSEC" || w == "END-ISO-10303-21")) {
      in_data_ = false;
      return;
    }
    if (next == '(') {
      if (w == "DATA") {
        in_data_ = true; // a named data section: DATA(name, schemas);
      }
      return;
    }
    fail();
  }

  void fail() {
    if (in_data_) {
      sound_ = false;
    }
  }

  State state_ = State::normal;
  State after_comment_ = State::normal;
  std::string word_;
  bool long_word_ = false;
  char last_ = ';'; // the last punctuation of the data, 'x' after any other token
  bool in_data_ = false;
  bool sound_ = true;
};

// Scans the file's tokens (StepTokenScan); a file that cannot be opened is left for the reader.
bool occt_step_tokens_sound(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return true;
  }
  StepTokenScan scan;
  std::vector<char> buffer(std::size_t{1} << 20);
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      scan.feed(buffer[i]);
    }
  }
  std::fclose(file);
  return scan.sound();
}

// Loads the file into the reader's session as the reader's own ReadFile does, with the references
// walked (occt_step_references_sound) before the session's check, which recurses along them, ever
// sees the model.
void occt_step_load(STEPControl_Reader& reader, const std::string& path) {
  const opencascade::handle<XSControl_WorkSession> session = reader.WS();
  opencascade::handle<Interface_InterfaceModel> model;
  int status = 1;
  try {
    OCC_CATCH_SIGNALS
    status = session->WorkLibrary()->ReadFile(path.c_str(), model, session->Protocol());
  } catch (const Standard_Failure&) {
    status = 1;
  }
  if (status != 0 || model.IsNull()) {
    occt_fail("STEP nejde přečíst");
  }
  if (!occt_step_references_sound(model, session->Protocol())) {
    occt_fail("STEP data jsou poškozená");
  }
  session->SetModel(model);
  session->SetLoadedFile(path.c_str());
  session->InitTransferReader(4);
}

ShapeHandle occt_step_read(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    occt_fail("STEP nejde přečíst");
  }
  if (size > kStepMaxBytes) {
    occt_fail("STEP soubor je příliš velký");
  }
  if (!occt_step_tokens_sound(path)) {
    occt_fail("STEP data jsou poškozená");
  }
  TopoDS_Shape shape;
  {
    std::lock_guard lock(step_mutex());
    STEPControl_Reader reader;
    occt_step_load(reader, path);
    if (!occt_step_records_sound(reader.StepModel())) {
      occt_fail("STEP data jsou poškozená");
    }
    reader.TransferRoots();
    shape = reader.OneShape();
  }
  return occt_wrap_result_shape(shape);
}

ShapeHandle occt_step_read_bytes(std::span<const char> bytes, const StepReaderHelper& helper) {
  if (bytes.size() > kStepMaxBytes) {
    occt_fail("STEP soubor je příliš velký");
  }
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) {
    folder = "/tmp";
  }
  std::string name = (folder / "kovra-step-XXXXXX").string();
  // mkstemp creates the file exclusively, with a name nobody could predict, readable by the
  // user only (0600).
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    occt_fail("dočasný soubor STEP nejde vytvořit");
  }
  FileRemover remover(name);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ::close(fd);
      occt_fail("dočasný soubor STEP nejde vytvořit");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    occt_fail("dočasný soubor STEP nejde vytvořit");
  }
  KernelResult<ShapeHandle> read = shape_step_read(name, helper);
  if (!read) {
    throw BridgeError(read.error());
  }
  return std::move(*read);
}

bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The text with every number written "-0" written as 0 is. Numbers stand between blanks (a shape
// reference is a sign and an index from 1, so no other token reads "-0"); those of the
// locations' matrices stand right-aligned in columns, where the sign gives way to a blank.
std::string brep_zeros_unsigned(const std::string& text) {
  const std::size_t locations = text.find("\nLocations ");
  const std::size_t locations_end = text.find("\nCurve2ds ", locations == std::string::npos ? 0 : locations);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '0' && (i == 0 || is_blank(text[i - 1])) &&
        (i + 2 == text.size() || is_blank(text[i + 2]))) {
      if (locations != std::string::npos && i > locations && i < locations_end) {
        out.push_back(' ');
      }
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The positions of the "checked" flag of every shape in the text's shape table, or none when the
// table is not laid out as the kernel writes it. Each shape is written as its type ("Ve", "Ed",
// "Wi", "Fa", "Sh", "So", "CS", "Co"), its geometry, its seven flags (free, modified, checked,
// orientable, closed, infinite, convex) as seven digits on a line of their own, and its
// sub-shapes, ended by "*". No line of the geometry is seven such digits but a vertex's first,
// its tolerance, which is passed over.
std::optional<std::vector<std::size_t>> brep_checked_flags(std::string_view text) {
  const std::size_t table = text.find("\nTShapes ");
  if (table == std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t at = table + 1;
  const auto next_line = [&]() -> std::optional<std::string_view> {
    if (at >= text.size()) {
      return std::nullopt;
    }
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    return line;
  };
  const auto header = next_line();
  unsigned long count = 0;
  if (!header || std::sscanf(std::string(header->substr(8)).c_str(), "%lu", &count) != 1) {
    return std::nullopt;
  }
  constexpr std::string_view kTypes[] = {"Ve", "Ed", "Wi", "Fa", "Sh", "So", "CS", "Co"};
  std::vector<std::size_t> flags;
  for (unsigned long shape = 0; shape < count; ++shape) {
    const auto type = next_line();
    if (!type || std::find(std::begin(kTypes), std::end(kTypes), *type) == std::end(kTypes)) {
      return std::nullopt;
    }
    if (*type == "Ve" && !next_line()) {
      return std::nullopt;
    }
    for (;;) {
      const std::size_t line_start = at;
      const auto line = next_line();
      if (!line) {
        return std::nullopt;
      }
      if (line->size() == 7 && line->find_first_not_of("01") == std::string_view::npos) {
        flags.push_back(line_start + 2);
        break;
      }
    }
    for (;;) {
      const auto line = next_line();
      if (!line) {
        return std::nullopt;
      }
      if (line->ends_with('*')) {
        break;
      }
    }
  }
  return flags;
}

// The kernel's text with the "checked" flag of every shape clear and no zero signed. The flag is
// set by some of the kernel's algorithms (an update of a face's ends on its curves), cleared by
// any later change to a shape and never set by the kernel's reader, so it tells what happened to
// the shape in this run, not what the shape is: written clear, a reader works out for itself what
// the flag would have spared it. The other flags say what the shape is and stay as they stand.
std::string brep_settled(const std::string& written) {
  std::string text = brep_zeros_unsigned(written);
  if (const auto flags = brep_checked_flags(text)) {
    for (const std::size_t at : *flags) {
      text[at] = '0';
    }
  }
  return text;
}

std::string brep_text(const TopoDS_Shape& shape) {
  std::ostringstream stream;
  BRepTools::Write(shape, stream, Standard_False, Standard_False, TopTools_FormatVersion_VERSION_3);
  return brep_settled(std::move(stream).str());
}

// A shape's text (brep_text) as it is once read back into a shape and written again. Reading does not restore
// a shape to its last bit: it makes every direction a unit vector again and the third axis of a frame again
// from the other two, which moves a direction computed by a rotation by a unit in the last place and gives a
// zero the other sign. Written as it comes from an evaluation, a solid would then give other text than the
// same solid read back from it, and a document opened and saved again unchanged would rewrite every cached
// body. Read back once, the text stays the same however often it is read and written again. Should the text
// not read (it always does), it is kept as first written.
std::string occt_brep_settle(std::string text) {
  TopoDS_Shape back;
  try {
    std::istringstream stream{text};
    BRep_Builder builder;
    BRepTools::Read(back, stream, builder);
  } catch (const Standard_Failure&) {
    return text;
  }
  if (back.IsNull()) {
    return text;
  }
  return brep_text(back);
}

// The kernel reader's work bound: it polls this between records and stops once its stream has
// failed (it would go on reading nothing), after more records than the text could hold, or when
// the caller's job is cancelled.
class BrepReadBound final : public Message_ProgressIndicator {
public:
  BrepReadBound(const std::istream& stream, std::size_t text_size, const CancelFlag* cancel)
      : stream_(stream), limit_(4 * text_size + 1024), cancel_(cancel) {}
  Standard_Boolean UserBreak() override {
    if (!broken_ && (stream_.fail() || ++polls_ > limit_ || occt_cancel_flag_test(cancel_)))
      broken_ = true;
    return broken_;
  }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}
  void Reset() override {}
  [[nodiscard]] bool broken() const noexcept { return broken_; }

private:
  const std::istream& stream_;
  std::size_t limit_;
  std::size_t polls_ = 0;
  const CancelFlag* cancel_;
  bool broken_ = false;
};

bool polygon_fits(const opencascade::handle<Poly_PolygonOnTriangulation>& polygon,
                  const opencascade::handle<Poly_Triangulation>& triangulation) {
  if (polygon.IsNull() || triangulation.IsNull()) {
    return false;
  }
  for (Standard_Integer i = 1; i <= polygon->NbNodes(); ++i) {
    const Standard_Integer node = polygon->Node(i);
    if (node < 1 || node > triangulation->NbNodes()) {
      return false;
    }
  }
  return true;
}

// Whether every geometry the text's shapes name was there: the reader leaves a null curve,
// surface or mesh where an index points past its table (and the analyses that follow would
// dereference it).
bool occt_brep_geometry_complete(const TopoDS_Shape& shape) {
  TopTools_IndexedMapOfShape vertices;
  TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
  for (Standard_Integer i = 1; i <= vertices.Extent(); ++i) {
    const auto tvertex = opencascade::handle<BRep_TVertex>::DownCast(vertices(i).TShape());
    if (tvertex.IsNull()) {
      return false;
    }
    for (const opencascade::handle<BRep_PointRepresentation>& point : tvertex->Points()) {
      if ((point->IsPointOnCurve() && point->Curve().IsNull()) ||
          (point->IsPointOnCurveOnSurface() && (point->PCurve().IsNull() || point->Surface().IsNull())) ||
          (point->IsPointOnSurface() && point->Surface().IsNull())) {
        return false;
      }
    }
  }
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  for (Standard_Integer i = 1; i <= edges.Extent(); ++i) {
    const auto tedge = opencascade::handle<BRep_TEdge>::DownCast(edges(i).TShape());
    if (tedge.IsNull()) {
      return false;
    }
    // The analyses take an edge's curve in space for granted unless the edge is degenerated.
    bool in_space = tedge->Degenerated();
    for (const opencascade::handle<BRep_CurveRepresentation>& curve : tedge->Curves()) {
      if (curve->IsCurve3D() && !curve->Curve3D().IsNull()) {
        in_space = true;
      }
      const bool broken =
          (curve->IsCurve3D() && curve->Curve3D().IsNull() && !tedge->Degenerated()) ||
          (curve->IsCurveOnSurface() && (curve->PCurve().IsNull() || curve->Surface().IsNull())) ||
          (curve->IsCurveOnClosedSurface() && curve->PCurve2().IsNull()) ||
          (curve->IsRegularity() && (curve->Surface().IsNull() || curve->Surface2().IsNull())) ||
          (curve->IsPolygon3D() && curve->Polygon3D().IsNull()) ||
          (curve->IsPolygonOnTriangulation() &&
           !polygon_fits(curve->PolygonOnTriangulation(), curve->Triangulation())) ||
          (curve->IsPolygonOnClosedTriangulation() &&
           !polygon_fits(curve->PolygonOnTriangulation2(), curve->Triangulation())) ||
          (curve->IsPolygonOnSurface() && (curve->Polygon().IsNull() || curve->Surface().IsNull())) ||
          (curve->IsPolygonOnClosedSurface() && curve->Polygon2().IsNull());
      if (broken) {
        return false;
      }
    }
    if (!in_space) {
      return false;
    }
  }
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  for (Standard_Integer i = 1; i <= faces.Extent(); ++i) {
    const auto tface = opencascade::handle<BRep_TFace>::DownCast(faces(i).TShape());
    if (tface.IsNull() || (tface->Surface().IsNull() && tface->Triangulation().IsNull())) {
      return false;
    }
  }
  return true;
}

// `checked_valid`: the shape must pass the validity analysis (the cached bodies of a document
// are results the program made, so a broken one was damaged on the way); a shape handed back by
// the STEP reader helper is what the file describes, valid or not, as it would be read here.
ShapeHandle occt_brep_read(std::string_view bytes, bool checked_valid) {
  // Without the format's header line the kernel's reader finds nothing (and says so on the
  // console); such text holds no shape.
  if (bytes.find("CASCADE Topology V") == std::string_view::npos) {
    occt_fail("BRep data neobsahují tvar");
  }
  // The kernel's reader trusts its text: what it could not read in bounded time and memory, or
  // would index past its tables with, it never sees.
  if (!brep_prescan(bytes).ok) {
    occt_fail("BRep data jsou poškozená");
  }
  std::istringstream stream{std::string(bytes)};
  // A read that fails ends the reading at once: some of the kernel's loops would otherwise go on
  // reading nothing from the failed stream, where no work bound is polled.
  stream.exceptions(std::ios::failbit | std::ios::badbit);
  TopoDS_Shape shape;
  BRep_Builder builder;
  opencascade::handle<BrepReadBound> bound = new BrepReadBound(stream, bytes.size(), occt_cancel_flag_get());
  try {
    BRepTools::Read(shape, stream, builder, bound->Start());
  } catch (const Standard_Failure&) {
    // The reader's own refusals (an index past a table, shapes that cannot be put together).
    occt_fail("BRep data jsou poškozená");
  } catch (const std::ios_base::failure&) {
    occt_fail("BRep data jsou poškozená");
  }
  if (bound->broken()) {
    if (occt_cancel_flag_test(occt_cancel_flag_get())) {
      occt_fail("zrušeno");
    }
    occt_fail("BRep data jsou poškozená");
  }
  if (shape.IsNull()) {
    occt_fail("BRep data neobsahují tvar");
  }
  if (!occt_brep_geometry_complete(shape)) {
    occt_fail("BRep data jsou poškozená");
  }
  // Cached bodies come from document files: a broken one must never be used.
  if (checked_valid && !occt_shape_valid(shape)) {
    occt_fail("BRep data neobsahují platný tvar");
  }
  return occt_wrap_result_shape(shape);
}

} // namespace

ShapeHandle occt_step_read_in_this_process(const std::string& path) {
  return occt_step_read(path);
}

ShapeHandle occt_brep_read_handed_back(std::string_view text) {
  return occt_brep_read(text, false);
}

KernelResult<void> shape_step_write(ShapeRef shape, const std::string& path) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("zápis STEP", [&] { occt_step_write(s.shape, path); });
}

KernelResult<ShapeHandle> shape_step_read(const std::string& path) {
  return shape_step_read(path, step_reader_beside_program());
}

KernelResult<ShapeHandle> shape_step_read_bytes(std::span<const char> bytes, const StepReaderHelper& helper) {
  return occt_guarded_op("čtení STEP", [&] { return occt_step_read_bytes(bytes, helper); });
}

KernelResult<ShapeHandle> shape_step_read_bytes(std::span<const char> bytes) {
  return shape_step_read_bytes(bytes, step_reader_beside_program());
}

KernelResult<std::string> shape_brep_write(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("zápis BRep", [&] { return occt_brep_settle(brep_text(s.shape)); });
}

KernelResult<std::string> shape_brep_write_unsettled(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("zápis BRep", [&] { return brep_text(s.shape); });
}

KernelResult<std::string> shape_brep_settle(std::string unsettled) {
  return occt_guarded_op("zápis BRep", [&] { return occt_brep_settle(std::move(unsettled)); });
}

KernelResult<ShapeHandle> shape_brep_read(std::string_view bytes) {
  return occt_guarded_op("čtení BRep", [&] { return occt_brep_read(bytes, true); });
}

KernelResult<ShapeHandle> shape_brep_read_validity_later(std::string_view bytes) {
  return occt_guarded_op("čtení BRep", [&] { return occt_brep_read(bytes, false); });
}

} // namespace kovra::occt
