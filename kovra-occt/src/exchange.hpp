#pragma once
// STEP files and BRep text: exact solids in and out of the program.

#include "kovra-occt/src/shape.hpp"
#include "kovra-occt/src/step_reader.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kovra::occt {

// Largest STEP data that is read, from a file or from bytes.
inline constexpr std::size_t kStepMaxBytes = std::size_t{512} << 20;
// The longest chain of references between the records of a STEP file that is read (a record,
// a record it names, one that record names ...). The kernel follows such chains by recursion;
// real parts stay within a few dozen.
inline constexpr std::size_t kStepMaxReferenceDepth = 1000;

// Writes the shape as a STEP file (translator defaults, millimetres). The file is written to a
// temporary sibling, flushed and renamed over the target, so a failed write leaves an existing
// file as it was. "STEP nejde zapsat" when it cannot be written; label "zápis STEP".
[[nodiscard]] KernelResult<void> shape_step_write(ShapeRef shape, const std::string& path);

// Reads a STEP file into one shape (a compound when the file has several roots); lengths are
// converted to millimetres by the translator, so callers must not scale again. "STEP nejde
// přečíst" for a missing, unreadable or foreign file, "STEP soubor je příliš velký" above
// kStepMaxBytes, "STEP data jsou poškozená" when a record has a syntax error, an unresolved
// reference or an argument of the wrong kind, or the records refer to each other in a cycle or
// in a chain past kStepMaxReferenceDepth (the translator is never given such a file),
// "výsledek je prázdný tvar" when nothing transfers; label "čtení STEP".
// The kernel's STEP reader is not safe against every damaged file (some make it use memory it
// never wrote), so it never runs in this process: the file is read by the STEP reader helper
// (step_reader.hpp), which hands the shape back as BRep text, checked as a document's cached
// bodies are before the kernel reads it here. A helper that crashes, outlasts its time or
// outgrows its memory gives "STEP data jsou poškozená"; one that cannot be started "STEP nejde
// přečíst". The first form uses the helper beside the running program.
[[nodiscard]] KernelResult<ShapeHandle> shape_step_read(const std::string& path);
[[nodiscard]] KernelResult<ShapeHandle> shape_step_read(const std::string& path,
                                                        const StepReaderHelper& helper);

// The same for STEP data held in memory (the bytes a document keeps): they are written to a
// uniquely and exclusively created temporary file readable by the user only, which is removed
// after reading.
[[nodiscard]] KernelResult<ShapeHandle> shape_step_read_bytes(std::span<const char> bytes);
[[nodiscard]] KernelResult<ShapeHandle> shape_step_read_bytes(std::span<const char> bytes,
                                                              const StepReaderHelper& helper);

// The shape as BRep text (format version 3, without triangulations). Label "zápis BRep".
[[nodiscard]] KernelResult<std::string> shape_brep_write(ShapeRef shape);
// The same in its two halves: the text as the shape gives it, written on the thread that works on
// the shape (a later operation may change it in place), and that text settled into the form of
// shape_brep_write (read back into a shape of its own and written again), on any thread.
// shape_brep_settle(shape_brep_write_unsettled(s)) is shape_brep_write(s).
[[nodiscard]] KernelResult<std::string> shape_brep_write_unsettled(ShapeRef shape);
[[nodiscard]] KernelResult<std::string> shape_brep_settle(std::string unsettled);

// A shape from BRep text. Text from outside is checked: no shape gives "BRep data neobsahují
// tvar", text the kernel could not read in bounded time and memory (counts beyond the text,
// locations raised to huge powers, indices past their tables, a reader that stops making
// progress) "BRep data jsou poškozená", a shape that fails the validity analysis "BRep data
// neobsahují platný tvar"; kernel failures come as "čtení BRep: " and the kernel's message.
[[nodiscard]] KernelResult<ShapeHandle> shape_brep_read(std::string_view bytes);
// The same read with every check but the validity analysis: the text is read in bounded time
// and memory and its geometry is complete, but the shape may still be one the analysis refuses.
// Nothing but reading it (counts, edge lines, its text) may use it until shape_is_valid accepts it.
[[nodiscard]] KernelResult<ShapeHandle> shape_brep_read_validity_later(std::string_view bytes);

} // namespace kovra::occt
