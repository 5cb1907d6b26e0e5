// SPDX-License-Identifier: MIT
#pragma once
// What tells pitchdemo's receipts and jobs from KT7150's, field by field,
// with one constant for each program.

namespace kt7150 {

// The date and time line: the locale's short date and long time with two
// spaces between them, or mm-dd-yyyy and hh:mm:ss with one.
enum class DateTimeFormat { Locale, Fixed };

// The parallel stream: the pieces' own bytes alone, or a print operation
// that appends CR LF after the pitch, the title's wide end and the body.
enum class ParallelLineEnds { PiecesOnly, Printed };

// A failing step ends the job with "Error ", or every step runs and the
// first failure is shown once the caption is back, the later ones in its
// details.
enum class AfterFailure { Stop, Resume };

// The port box is compared against the fixed names, mapped straight to port
// numbers; or against the names the window stored when it loaded, whose
// last digit is the port number.
enum class PortNameSource { Fixed, StoredByWindow };

// How the parallel device is opened; neither ever creates or empties it.
enum class ParallelAccess { ReadWrite, WriteOnly };

struct Behaviour {
  DateTimeFormat dateTime;
  ParallelLineEnds parallelLineEnds;
  AfterFailure afterFailure;
  PortNameSource portNames;
  ParallelAccess parallelAccess;
};

inline constexpr Behaviour kPitchdemoBehaviour{DateTimeFormat::Locale, ParallelLineEnds::PiecesOnly,
                                               AfterFailure::Stop, PortNameSource::Fixed,
                                               ParallelAccess::ReadWrite};
inline constexpr Behaviour kKT7150Behaviour{DateTimeFormat::Fixed, ParallelLineEnds::Printed,
                                            AfterFailure::Resume, PortNameSource::StoredByWindow,
                                            ParallelAccess::WriteOnly};

}  // namespace kt7150
