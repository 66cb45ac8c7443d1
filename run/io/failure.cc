/*
 * Raises input and output failures as IoFailure exceptions and turns a caught one into the bytes
 * of its report. Fail and FailRead build the exception, the latter with the place of a bad data
 * line; FailureReport later combines its code, statement word and unit name with the text from
 * ErrorDescription. The fault and the system error stay out of the report.
 */
#include "run/io/failure.h"

#include <utility>

void Fail(int16_t code, const char* op, std::string_view unit_name) {
  // The unit name is copied because the view may not outlive the unwinding; op is kept as a
  // pointer, so it must be a string that lasts, such as the kOp constants.
  throw IoFailure{code, op, std::string(unit_name)};
}

void FailRead(int16_t code, std::string_view unit_name, DataLineFault fault) {
  throw IoFailure{code, kOpRead, std::string(unit_name), std::move(fault)};
}

std::string_view ErrorDescription(int16_t code) {
  switch (code) {
    case kErrValueRange: return "integer value out of range";
    case kErrBadInteger: return "invalid character in an integer field";
    case kErrSecondHash: return "second radix mark (#) in an integer field";
    case kErrBadRadix: return "radix outside 2 to 36 in an integer field";
    case kErrRewindDevice: return "a device cannot be rewound";
    case kErrReadAfterEnd: return "read after the end of the data without a rewind";
    case kErrLineTooLong: return "line longer than 130 characters";
    case kErrOpenInvalid: return "the system finds the open request invalid";
    case kErrAlreadyOpen: return "file is already open on another unit";
    case kErrAccess: return "access to the file refused";
    case kErrExists: return "file already exists";
    case kErrNotFound: return "file not found";
    case kErrNoHandles: return "too many open files";
    case kErrTooManyUnits: return "too many units connected";
    case kErrWriteRefused: return "write refused";
    case kErrDiskFull: return "no space left on the device";
    case kErrReadFailed: return "the system reported an error while reading";
    case kErrEndOfData: return "end of file encountered";
    case kErrMissingNumber: return "layout descriptor: number missing";
    case kErrNoParen: return "layout descriptor: missing opening parenthesis";
    case kErrZeroCount: return "layout descriptor: count or width of 0";
    case kErrBadRepeat: return "layout descriptor: repeat count not allowed here";
    case kErrSkipCount: return "layout descriptor: X without a count";
    case kErrDeepNesting: return "layout descriptor: parentheses nested too deep";
    case kErrUnclosed: return "layout descriptor: missing closing parenthesis";
    case kErrBadChar: return "layout descriptor: unexpected character";
    case kErrBigNumber: return "layout descriptor: number too large";
  }
  // The switch is over a plain int16_t, so a new enumerator without a case compiles and ends up
  // here.
  return "input or output failure";
}

std::string FailureReport(const IoFailure& failure) {
  std::string report = "\r\nrun-time error F";
  // std::to_string is needed: appending the int16_t directly would compile but add one character,
  // for 6501 typically "e" (6501 mod 256 is 101).
  report += std::to_string(failure.code);
  report += ": ";
  report += failure.op;
  report += '(';
  report += failure.unit_name;
  report += ")\r\n- ";
  report += ErrorDescription(failure.code);
  report += "\r\n";
  return report;
}
